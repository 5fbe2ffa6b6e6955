// triplogxls TMPFILE OUT.xls: turns a trip log's tab-separated text file into
// a spreadsheet with the trip log's spreadsheet writer (one text cell per
// non-empty field). triplogxls --demo DIR: drives two short trips through the
// trip log on a virtual clock, its text file and spreadsheet written into DIR
// (created when missing), and prints the paths of both. Paths are host paths.
// Exit 0 done, 1 the spreadsheet was not written from the whole text file,
// 2 usage or other error (an input that cannot be opened, an output that
// exists or cannot be written, or a folder that is missing). The trip log's
// trace lines are the program's, not the tool's: they stay off stderr unless
// TREKKO_DEBUG asks for them.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "navlib/logfacilityimpl.h"
#include "navlib/xlswriter.h"
#include "platform/files/deviceroot.h"
#include "platform/text/codepage.h"
#include "testsupport/platform/virtualclock.h"
#include "tools/common/debugtraces.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

namespace {

const char kUsage[] = "usage: triplogxls TMPFILE OUT.xls\n"
                      "       triplogxls --demo DIR\n";

// The absolute host path as a device path under the root "/": the folder
// resolved (links followed), the name kept. False when the folder is missing
// or a name cannot be spelt on the device.
bool devicePathOf(const std::string& hostPath, std::u16string& devicePath, std::string& absolute)
{
    const std::size_t slash = hostPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    char resolved[PATH_MAX];
    if (name.empty() || !::realpath(folder.c_str(), resolved) || !tools::isDeviceName(name))
        return false;
    absolute = std::string(resolved) + (resolved[1] ? "/" : "") + name;
    std::string device;
    for (char c : absolute) {
        if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20)
            return false;
        device += c == '/' ? '\\' : c;
    }
    devicePath = platform::fromUtf8(device);
    return true;
}

bool exists(const std::string& hostPath)
{
    struct stat st;
    return ::lstat(hostPath.c_str(), &st) == 0;
}

int convert(const std::string& textFile, const std::string& outFile)
{
    if (const char* problem = tools::fileProblem(textFile, false)) {
        std::fprintf(stderr, "triplogxls: %s: %s\n", textFile.c_str(), problem);
        return 2;
    }
    if (exists(outFile)) {
        std::fprintf(stderr, "triplogxls: %s: already exists\n", outFile.c_str());
        return 2;
    }
    std::u16string textDevice, outDevice;
    std::string textAbsolute, outAbsolute;
    if (!devicePathOf(textFile, textDevice, textAbsolute)) {
        std::fprintf(stderr, "triplogxls: %s: a path the device cannot spell\n", textFile.c_str());
        return 2;
    }
    if (!devicePathOf(outFile, outDevice, outAbsolute)) {
        std::fprintf(
            stderr, "triplogxls: %s: no such folder or a name the device cannot spell\n", outFile.c_str());
        return 2;
    }
    platform::setDeviceRoot("/");
    XlsWriter writer;
    if (writer.write(textDevice, outDevice) != 1) {
        std::fprintf(stderr, "triplogxls: %s: the spreadsheet could not be written from %s\n",
            outFile.c_str(), textFile.c_str());
        return exists(outFile) ? 1 : 2;
    }
    std::printf("%s\n", outFile.c_str());
    return 0;
}

GpsPositionInfo fix(double x, double y, int speed, const char16_t* street, const char16_t* place)
{
    GpsPositionInfo p;
    p.status = 2;
    p.x = float(x);
    p.y = float(y);
    p.speed = speed;
    p.street = street;
    p.place1 = place;
    return p;
}

// One trip from the start along a street to a stop and on to the end, a fix
// a second, at `speed` km/h eastwards.
bool driveTrip(LogFacilityImpl& log, testsupport::VirtualClock& clock, double lon, double lat, int speed,
    const char16_t* street, const char16_t* place, const char16_t* purpose)
{
    log.onPosition(fix(lon, lat, 0, street, place));
    if (!log.startLog(u"\\triplog.xls", u"Demo", u"12000", purpose, 0, true))
        return false;
    // About 0.0001 degrees of longitude a second is some 27 km/h at 48 degrees.
    const double step = 0.0001 * speed / 27.0;
    for (int i = 1; i <= 120; ++i) {
        clock.advance(1000);
        log.onPosition(fix(lon + step * i, lat, speed, street, place));
    }
    if (!log.addPoint(u"Stop", u"", u""))
        return false;
    clock.advance(300000);
    for (int i = 121; i <= 240; ++i) {
        clock.advance(1000);
        log.onPosition(fix(lon + step * i, lat, speed, u"Gro\u00dfe Stra\u00dfe", place));
    }
    return log.stopLog(u"Arrived", u"12004", u"");
}

int demo(const std::string& folder)
{
    const bool made = ::mkdir(folder.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) {
        std::fprintf(stderr, "triplogxls: %s: cannot create the folder\n", folder.c_str());
        return 2;
    }
    if (tools::hostKind(folder) != tools::HostKind::Folder) {
        std::fprintf(stderr, "triplogxls: %s: not a folder\n", folder.c_str());
        return 2;
    }
    const std::string sheet = folder + "/triplog.xls";
    const std::string text = sheet + ".tmp";
    if (exists(sheet) || exists(text)) {
        std::fprintf(stderr, "triplogxls: %s: holds a trip log already\n", folder.c_str());
        return 2;
    }
    platform::setDeviceRoot(folder);
    bool done = false;
    {
        testsupport::VirtualClock clock;
        LogFacilityImpl log;
        done = driveTrip(
                   log, clock, 11.5750, 48.1370, 36, u"M\u00fcllerstra\u00dfe", u"M\u00fcnchen", u"Client")
            && (clock.advance(3 * 3600 * 1000), true)
            && driveTrip(
                log, clock, 9.9930, 53.5510, 45, u"Stra\u00dfe des \u00c4lteren", u"L\u00fcbeck", u"Private");
    }
    if (!done || !exists(sheet)) {
        // Neither file was there before: what the run left of them goes,
        // so that the folder is as it was and a later run can start.
        std::remove(sheet.c_str());
        std::remove(text.c_str());
        if (made)
            ::rmdir(folder.c_str());
        std::fprintf(stderr, "triplogxls: %s: the trip log could not be written\n", sheet.c_str());
        return 2;
    }
    std::printf("%s\n%s\n", text.c_str(), sheet.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    tools::quietDebugTraces();
    const char* demoFolder = nullptr;
    const char* words[2] = { nullptr, nullptr };
    int wordCount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("  converts a trip log's tab-separated text file into a spreadsheet (OUT.xls\n"
                       "  must not exist), or with --demo writes two demo trips through the trip log\n"
                       "  into DIR and prints the paths of its text file and spreadsheet.\n"
                       "Exit status: 0 done, 1 the spreadsheet was not written from the whole text,\n"
                       "2 usage or other error.\n",
                stdout);
            return 0;
        }
        if (arg == "--demo" && i + 1 < argc && !demoFolder && argv[i + 1][0] != '\0') {
            demoFolder = argv[++i];
        } else if (wordCount < 2 && !arg.empty() && arg[0] != '-') {
            words[wordCount++] = argv[i];
        } else {
            return tools::usageError(
                "triplogxls", kUsage, "%s", tools::argumentFault(argc, argv, i, { { "--demo", 1 } }).c_str());
        }
    }
    if (demoFolder) {
        if (wordCount > 0)
            return tools::usageError("triplogxls", kUsage, "unexpected argument %s with --demo", words[0]);
        return demo(demoFolder);
    }
    if (wordCount < 2)
        return tools::usageError(
            "triplogxls", kUsage, wordCount == 0 ? "missing TMPFILE" : "missing OUT.xls");
    return convert(words[0], words[1]);
}
