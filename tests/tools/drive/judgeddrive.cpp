// navcli_judged_drive: navcli's drive run in this process, every frame of it
// judged as the demo walk judges its own (testsupport/navlib/routeframes.h):
// the pointer at the map's anchor, the route's band at it and ahead of it,
// and in the bird view none behind it.
//
//   navcli_judged_drive CASE [--frames DIR]
//
// CASE is one of
//   long-bird-view  the docs' drive from Neudrossenfeld to Bindlach on
//                   north-bayreuth (13.6 km, some 1,700 positions), simulated,
//                   in the bird view at the steepest tilt a user may store
//                   (84 degrees); it needs the shared data and is skipped
//                   without it (exit 77, one line saying so)
//   wrong-fix-log   the demo drive replayed from the demo device's own GPS
//                   log, in the bird view, with one wrong fix on a later part
//                   of the drive: the receiver loses the sky for ten fixes (as
//                   under a bridge), and its first fix after stands where the
//                   log is 30 fixes later, some 300 m further along the route
// on a copy of the demo device (north-bayreuth imported from the shared
// data into it). The frames are judged in memory as navcli takes them; with
// --frames DIR navcli keeps them too (DIR/frame-MS.png, DIR/frames.txt).
//
// Prints navcli's lines, then "FRAMES taken judged failed" and a "FAIL:" line
// per failed check (the first frames that failed among them). Exit status 0
// when every check held, 1 when one failed, 2 on a usage error or a root it
// cannot make, 77 when the case's data is missing.
#include "navlib/imapcontrol.h"
#include "navlib/iroutemanager.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/maps/osmmapset.h"
#include "testsupport/navlib/routeframes.h"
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

// The demo device's log of the demo drive, and the wrong fix put into it:
// at this share of the log's fixes the receiver loses the sky for so many
// fixes, and the first after stands where the log is so many fixes later.
constexpr const char* kDemoLog = "Windows/GPS Log 1-6-2026 12-0.txt";
constexpr double kWrongFixShare = 0.55;
constexpr std::size_t kLostFixes = 10;
constexpr std::size_t kWrongFixAhead = 30;

int usage(const char* why)
{
    std::fprintf(stderr,
        "navcli_judged_drive: %s\nusage: navcli_judged_drive long-bird-view|wrong-fix-log [--frames DIR]\n",
        why);
    return 2;
}

// A folder of its own under the system's temporary folder, removed with
// the object.
class WorkFolder {
public:
    WorkFolder()
    {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "judgeddrive-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~WorkFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The log with its wrong fix (above): the fixes before it left out (a GGA
// sentence and the sentence after it each), its GGA sentence given the
// position fields of the fix kWrongFixAhead later, its checksum made anew.
// Empty when the log has too few fixes.
std::string withWrongFix(const std::string& log, std::string& told)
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
    const std::size_t wrong = std::size_t(double(fixes.size()) * kWrongFixShare);
    if (wrong < kLostFixes || wrong + kWrongFixAhead >= fixes.size())
        return {};
    // "$GPGGA,time,lat,N,lon,E,...*hh": fields 2 to 5 are the position.
    const auto fields = [](const std::string& line) {
        std::vector<std::string> out;
        const std::string body = line.substr(1, line.find('*') - 1);
        std::size_t from = 0;
        for (std::size_t comma; (comma = body.find(',', from)) != std::string::npos; from = comma + 1)
            out.push_back(body.substr(from, comma - from));
        out.push_back(body.substr(from));
        return out;
    };
    std::vector<std::string> at = fields(lines[fixes[wrong]]);
    const std::vector<std::string> later = fields(lines[fixes[wrong + kWrongFixAhead]]);
    if (at.size() < 6 || later.size() < 6)
        return {};
    for (std::size_t f = 2; f <= 5; ++f)
        at[f] = later[f];
    std::string body;
    for (std::size_t f = 0; f < at.size(); ++f)
        body += (f ? "," : "") + at[f];
    lines[fixes[wrong]] = "$" + body + "*" + testsupport::NmeaWriter::checksum(body);
    std::vector<bool> lost(lines.size(), false);
    for (std::size_t k = wrong - kLostFixes; k < wrong; ++k) {
        lost[fixes[k]] = true;
        if (fixes[k] + 1 < lines.size())
            lost[fixes[k] + 1] = true;
    }
    told = "fixes " + std::to_string(wrong - kLostFixes + 1) + " to " + std::to_string(wrong) + " of "
        + std::to_string(fixes.size()) + " lost, fix " + std::to_string(wrong + 1) + " at the place of fix "
        + std::to_string(wrong + kWrongFixAhead + 1);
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
    const bool long_ = name == "long-bird-view";

    // The data first: a case whose data is missing is skipped before
    // anything is made.
    const testsupport::OsmMapSet* set = nullptr;
    if (long_) {
        set = &testsupport::OsmMapSet::get(
            { "north-bayreuth.osm.gz", "", "north-bayreuth", "Deutschland=17", "Bayern=9" });
        if (set->skipped()) {
            std::printf("navcli_judged_drive: %s skipped: %s\n", name.c_str(), set->message().c_str());
            return kSkipped;
        }
        if (!set->ok()) {
            std::fprintf(stderr, "navcli_judged_drive: north-bayreuth: %s\n", set->message().c_str());
            return 2;
        }
    }
    const testsupport::DemoDevice& device = testsupport::DemoDevice::instance();
    WorkFolder work;
    const std::string root = work.path() + "/root";
    if (!device.ok() || work.path().empty() || !device.copyInto(root)) {
        std::fprintf(stderr, "navcli_judged_drive: no copy of the demo device: %s\n", device.error().c_str());
        return 2;
    }

    std::vector<std::string> args = { "navcli", "--root", root };
    if (long_) {
        std::error_code ec;
        fs::copy(set->dataFolder(), root + "/Storage Card/north-bayreuth", fs::copy_options::recursive, ec);
        if (ec) {
            std::fprintf(stderr, "navcli_judged_drive: north-bayreuth: %s\n", ec.message().c_str());
            return 2;
        }
        // From Neudrossenfeld, Neuenreuther Straße 17 to Bindlach (docs/navcli.md).
        args.insert(args.end(),
            { "--dataset", "north-bayreuth", "drive", "--from", "11.49877", "50.01795", "--country",
                "Deutschland", "--city", "Bindlach", "--street", "Stöckigstraße", "--number", "2",
                "--perspective", "--tilt", "84" });
    } else {
        std::string log;
        std::string told;
        const std::string wrong
            = readFile(root + "/" + kDemoLog, log) ? withWrongFix(log, told) : std::string();
        std::ofstream out(root + "/wrong-fix.txt", std::ios::binary);
        out << wrong;
        out.close();
        if (wrong.empty() || !out) {
            std::fprintf(stderr, "navcli_judged_drive: the demo device's log cannot be read or written\n");
            return 2;
        }
        std::printf("navcli_judged_drive: the demo log with %s\n", told.c_str());
        // The demo drive (docs/navcli.md), which the demo device's log drives.
        args.insert(args.end(),
            { "--dataset", "demo-town", "drive", "--from", "8.50600", "49.50300", "--country", "Deutschland",
                "--city", "Mühlenau", "--street", "Hauptstraße", "--number", "25", "--log",
                root + "/wrong-fix.txt", "--perspective" });
    }
    args.insert(args.end(), { "--virtual-clock", "--timeout", "3600" });
    if (!frames.empty())
        args.insert(args.end(), { "--frames", frames });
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
            judge = std::make_unique<testsupport::DriveFrames>(frame.route);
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
    check(faults == 0,
        std::to_string(faults) + " of " + std::to_string(judged)
            + " frames do not show the pointer at its anchor with the route at it and ahead");
    for (std::size_t i = 0; judge && i < judge->faults().size() && i < 50; ++i)
        check(false, "frame at " + judge->faults()[i]);
    std::fflush(stdout);
    return failed ? 1 : 0;
}
