// navcli_judged_drive: navcli's drive run in this process, every frame of it
// judged as the demo walk judges its own (testsupport/navlib/routeframes.h):
// the pointer at the map's anchor and of its size, the route's band at it
// and ahead of it, and in the bird view none behind it.
//
//   navcli_judged_drive CASE [--frames DIR]
//
// Both cases drive the docs' route from Neudrossenfeld to Bindlach on
// north-bayreuth (13.6 km), imported from the shared data into a copy of the
// demo device; without the shared data they are skipped (exit 77, one line
// saying so). CASE is one of
//   long-bird-view  the route simulated (some 1,700 positions), in the bird
//                   view at the steepest tilt a user may store (84 degrees)
//   wrong-fix-log   the simulation's own file of the route (written by the
//                   navcli program first) replayed as a GPS log, in the plan
//                   view, with one wrong fix on a later part of the drive: the
//                   receiver loses the sky for 20 fixes, and its first fix after
//                   stands 250 m beside the road, matched to no street, inside
//                   the box of the route's element some 90 fixes further on
// The frames are judged in memory as navcli takes them; with --frames DIR
// navcli keeps them too (DIR/frame-MS.png, DIR/frames.txt).
//
// Prints navcli's lines, then "FRAMES taken judged failed" and a "FAIL:" line
// per failed check (the first 50 frames that failed among them). Exit status
// 0 when every check held, 1 when one failed, 2 on a usage error or a root it
// cannot make, 77 when the shared data is missing.
#include "navlib/imapcontrol.h"
#include "navlib/iroutemanager.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/maps/osmmapset.h"
#include "testsupport/navlib/routeframes.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/toolrun.h"
#include "testsupport/positioning/nmeawriter.h"
#include "tools/navcli/mapfolder.h"
#include "tools/navcli/routecommands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kSkipped = 77;

// The wrong fix of the log: the fixes before it that the receiver lost, its
// number in the simulation's file of the route, and where it stands: 254 m
// north-west of the road, off every street, inside the box that the ends of
// the route's element around the 1,100th fix span (its road bends away).
constexpr std::size_t kLostFixes = 20;
constexpr std::size_t kWrongFix = 1001;
constexpr double kWrongLongitude = 11.556441;
constexpr double kWrongLatitude = 49.986663;
// The simulation's file, beside the program.
constexpr const char* kSimulationFile = "Programme/Quorvel/Pathvane4/SimTemp.gps";

int usage(const char* why)
{
    std::fprintf(stderr,
        "navcli_judged_drive: %s\nusage: navcli_judged_drive long-bird-view|wrong-fix-log [--frames DIR]\n",
        why);
    return 2;
}

// An NMEA position field: degrees and minutes, `degrees` digits of degrees.
std::string nmeaAngle(double value, int degrees)
{
    const int whole = int(value);
    char text[32];
    if (degrees == 2)
        std::snprintf(text, sizeof text, "%02d%09.6f", whole, (value - whole) * 60.0);
    else
        std::snprintf(text, sizeof text, "%03d%07.4f", whole, (value - whole) * 60.0);
    return text;
}

// The log with its wrong fix: the kLostFixes fixes before it left out (a
// GGA sentence and the sentence after it each), its GGA sentence given the
// wrong position, its checksum made anew. Empty when the log has too few
// fixes.
std::string withWrongFix(const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    std::vector<std::size_t> fixes;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with("$GPGGA,") && lines[i].find('*') != std::string::npos)
            fixes.push_back(i);
    // Room after it for the drive to come back to the route and go on.
    if (fixes.size() < kWrongFix + 200)
        return {};
    // "$GPGGA,time,lat,N,lon,E,...*hh": fields 2 and 4 are the position.
    const std::string& wrong = lines[fixes[kWrongFix - 1]];
    std::vector<std::string> fields;
    const std::string body = wrong.substr(1, wrong.find('*') - 1);
    std::size_t from = 0;
    for (std::size_t comma; (comma = body.find(',', from)) != std::string::npos; from = comma + 1)
        fields.push_back(body.substr(from, comma - from));
    fields.push_back(body.substr(from));
    if (fields.size() < 6)
        return {};
    fields[2] = nmeaAngle(kWrongLatitude, 2);
    fields[4] = nmeaAngle(kWrongLongitude, 3);
    std::string changed;
    for (std::size_t f = 0; f < fields.size(); ++f)
        changed += (f ? "," : "") + fields[f];
    lines[fixes[kWrongFix - 1]] = "$" + changed + "*" + testsupport::NmeaWriter::checksum(changed);
    std::vector<bool> lost(lines.size(), false);
    for (std::size_t k = kWrongFix - 1 - kLostFixes; k < kWrongFix - 1; ++k) {
        lost[fixes[k]] = true;
        if (fixes[k] + 1 < lines.size())
            lost[fixes[k] + 1] = true;
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lost[i])
            out += lines[i] + "\r\n";
    return out;
}

bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return bool(in);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage("expected a case");
    const std::string name = argv[1];
    std::string frames;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = argv[++i];
        else
            return usage((std::string("unexpected argument ") + argv[i]).c_str());
    }
    if (name != "long-bird-view" && name != "wrong-fix-log")
        return usage(("no such case: " + name).c_str());
    const bool wrongFix = name == "wrong-fix-log";

    // The data first: without it the case is skipped before anything is made.
    const testsupport::OsmMapSet& set = testsupport::OsmMapSet::get(
        { "north-bayreuth.osm.gz", "", "north-bayreuth", "Deutschland=17", "Bayern=9" });
    if (set.skipped()) {
        std::printf("navcli_judged_drive: %s skipped: %s\n", name.c_str(), set.message().c_str());
        return kSkipped;
    }
    if (!set.ok()) {
        std::fprintf(stderr, "navcli_judged_drive: north-bayreuth: %s\n", set.message().c_str());
        return 2;
    }
    const testsupport::DemoDevice& device = testsupport::DemoDevice::instance();
    const testsupport::TempHostDir work;
    const std::string root = work.path() + "/root";
    if (!device.ok() || work.path().empty() || !device.copyInto(root)) {
        std::fprintf(stderr, "navcli_judged_drive: no copy of the demo device: %s\n", device.error().c_str());
        return 2;
    }
    std::error_code ec;
    fs::copy(set.dataFolder(), root + "/Storage Card/north-bayreuth", fs::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "navcli_judged_drive: north-bayreuth: %s\n", ec.message().c_str());
        return 2;
    }
    // From Neudrossenfeld, Neuenreuther Straße 17 to Bindlach (docs/navcli.md).
    std::vector<std::string> args = { "--root", root, "--dataset", "north-bayreuth", "drive", "--from",
        "11.49877", "50.01795", "--country", "Deutschland", "--city", "Bindlach", "--street", "Stöckigstraße",
        "--number", "2", "--virtual-clock", "--timeout", "3600" };
    if (wrongFix) {
        // The simulated drive writes its file of the route, which becomes
        // the log.
        const testsupport::ToolRun simulated = testsupport::runTool(NAVCLI_PATH, args, work.path());
        std::string log;
        const std::string wrong
            = simulated.status == 0 && readFile(root + "/" + kSimulationFile, log) ? withWrongFix(log) : "";
        std::ofstream out(root + "/wrong-fix.txt", std::ios::binary);
        out << wrong;
        out.close();
        if (wrong.empty() || !out) {
            std::fprintf(stderr,
                "navcli_judged_drive: no log of the route (the simulated drive ended with %d: %s)\n",
                simulated.status, simulated.err.c_str());
            return 2;
        }
        std::printf("navcli_judged_drive: fixes %zu to %zu lost, fix %zu at %.6f %.6f\n",
            kWrongFix - kLostFixes, kWrongFix - 1, kWrongFix, kWrongLongitude, kWrongLatitude);
        args.insert(args.end(), { "--log", root + "/wrong-fix.txt" });
    } else {
        args.insert(args.end(), { "--perspective", "--tilt", "84" });
    }
    if (!frames.empty())
        args.insert(args.end(), { "--frames", frames });
    args.insert(args.begin(), "navcli");
    std::fflush(stdout);

    std::vector<char*> argvOut;
    for (std::string& a : args)
        argvOut.push_back(a.data());
    argvOut.push_back(nullptr);
    int argcOut = int(args.size());
    std::unique_ptr<testsupport::DriveFrames> judge;
    int framesSeen = 0;
    const navcli::DriveFrameHook hook = [&](const navcli::DriveFrame& frame) {
        if (!judge)
            judge = std::make_unique<testsupport::DriveFrames>(frame.route, wrongFix);
        ++framesSeen;
        judge->frame(frame.map, frame.at, frame.guidance, frame.reached, frame.ms);
    };
    int status = navcli::takeRootOptions(argcOut, argvOut.data());
    if (status == 0)
        status = navcli::runRouteCommand(argcOut, argvOut.data(), hook);
    std::fflush(stdout);

    bool failed = false;
    const auto check = [&](bool ok, const std::string& what) {
        if (!ok) {
            std::printf("FAIL: %s\n", what.c_str());
            failed = true;
        }
    };
    const int judged = judge ? judge->judged() : 0;
    const std::size_t faults = judge ? judge->faults().size() : 0;
    std::printf("FRAMES\t%d\t%d\t%zu\n", framesSeen, judged, faults);
    check(status == 0, "the drive ended with " + std::to_string(status) + ", not at the destination");
    check(judged > 0, "no frame showed guidance");
    // The wrong fix must reach the map: the frame of it shows the pointer
    // off the route.
    if (wrongFix)
        check(judge && judge->offRoute() > 0, "no frame showed the wrong fix");
    check(faults == 0,
        std::to_string(faults) + " of " + std::to_string(judged)
            + " frames do not show the pointer at its anchor with the route at it and ahead");
    for (std::size_t i = 0; judge && i < judge->faults().size() && i < 50; ++i)
        check(false, "frame at " + judge->faults()[i]);
    std::fflush(stdout);
    return failed ? 1 : 0;
}
