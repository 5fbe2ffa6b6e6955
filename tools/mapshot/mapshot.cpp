// mapshot LEVELLIST OUT.png --centre LON LAT --scale S [--tilt T] [--rotation DEG] [--variant 0|1]
//         [--labels FILE] [--route FILE [--guidance] [--position LON LAT [--previous LON LAT]]]
// Paints a map set as the map window shows it, on a headless screen, and
// saves the picture as a PNG. Prints the PNG path, the size and the world box
// in view. With --route, draws the legs of a route file over the map.
//         [--parking ID LEVEL ...] [--rds FILE [--tmc DIR]]
// With --parking and --rds, the traffic overlay colours car parks and draws
// the messages of an RDS group file; --rds prints one line per drawn item.
#include "foundation/linereader.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/storage/levellist.h"
#include "mapdisplay/mapcontrolcore.h"
#include "mapdisplay/mappainter.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/mapstyle.h"
#include "mapdisplay/registermapdisplay.h"
#include "mapdisplay/routedrawer.h"
#include "mapdisplay/trafficoverlay.h"
#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/files/program.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/winuser.h"
#include "testsupport/routecalc/routefixture.h"
#include "tools/common/debugtraces.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"
#include "tools/mapshot/routefile.h"
#include "traffic/rdstmcdecoder.h"
#include "traffic/tmcmessagemanager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Goes in front of the one-line messages main writes to stderr. Route file faults are the
// exception: they start with FILE:LINE instead.
const char kTool[] = "mapshot";
// The scales a view of mapshot takes, metres per pixel.
constexpr float kMinScale = 0.01f;
// Both limits serve twice: main refuses a --scale outside them, the ends themselves being allowed,
// and then hands them to the core as its own limits before it sets the scale.
constexpr float kMaxScale = 1000000.0f;
const char kUsage[]
    = "usage: mapshot [--root DIR] [--screen WxH] LEVELLIST OUT.png --centre LON LAT --scale S\n"
      "               [--tilt T] [--rotation DEG] [--variant 0|1] [--labels FILE]\n"
      "               [--route FILE [--guidance] [--position LON LAT [--previous LON LAT]]]\n"
      "               [--parking ID LEVEL ...] [--rds FILE [--tmc DIR]]\n";
// Printed after kUsage for --help only; a usage error is given kUsage alone. The ranges in it are
// plain text, so a change to kMinScale, kMaxScale or one of the checks in main's option loop has
// to be repeated here.
const char kHelp[] = "Paints the map set of a level list as the map window draws it and saves the\n"
                     "picture as a PNG of the screen's size (--screen 240x320|320x240|480x640,\n"
                     "default 240x320).\n"
                     "  LEVELLIST      the level list (.lvl); its folder becomes the device root,\n"
                     "                 or with --root DIR a device path inside DIR\n"
                     "  --centre LON LAT  the point in the middle of the view, in degrees\n"
                     "  --scale S      metres per pixel, 0.01 to 1000000\n"
                     "  --tilt T       the perspective view tilted by T degrees (0 to 84; 0 plan)\n"
                     "  --rotation DEG the view turned by DEG degrees\n"
                     "  --variant 0|1  the style variant (1 the alternative styles)\n"
                     "  --labels FILE  also writes one line per label drawn: kind, flags, text\n"
                     "                 (UTF-8) and the corners A, B, C, D of its box as eight\n"
                     "                 integers, tab-separated\n"
                     "  --route FILE   draws the route of FILE over the map: one route point a\n"
                     "                 line as \"LON LAT ELEMENT-ID\" (\"-\" as LON: no coordinates),\n"
                     "                 an optional \"shape LON LAT, LON LAT, ...\" line after it,\n"
                     "                 legs separated by an empty line; all legs in style 1002\n"
                     "  --guidance     only the first leg, in style 1001, cut at the position\n"
                     "  --position LON LAT  the position for --guidance\n"
                     "  --previous LON LAT  the position before it (default: the position); the\n"
                     "                 pointer is 21x21 pixels around it\n"
                     "  --parking ID LEVEL  (repeatable) colours the car parks of parking id ID\n"
                     "                 by occupancy level LEVEL (0 to 4; 0 draws nothing), from the\n"
                     "                 parking tables of the data set's tmc folder (\"tmc\" beside\n"
                     "                 the level list's folder)\n"
                     "  --rds FILE     decodes the RDS group file FILE (a host path) into a\n"
                     "                 message manager over the data set's tmc folder and draws\n"
                     "                 its messages (style 1003 blocking, 1004 the others)\n"
                     "  --tmc DIR      the folder of the static traffic tables (a device path\n"
                     "                 like LEVELLIST; default the program's tmc folder)\n"
                     "Without --root, --parking and --rds make the parent of the level list's\n"
                     "folder the device root.\n"
                     "Prints one line: the PNG path, the size WxH and the world box in view\n"
                     "(west, south, east, north), tab-separated; with --rds then one line per\n"
                     "drawn message: \"item\", its key (8 hex digits), 1 blocking or 0, and its\n"
                     "screen points as X,Y, separated by blanks.\n"
                     "Exit status: 0 painted; 1 the level list names no map, a map or style of\n"
                     "it is refused (one line naming the file), the route file is malformed\n"
                     "(FILE:LINE: message) or the traffic tables do not open; 2 usage error, a\n"
                     "level list, route or RDS file that cannot be opened, or a PNG or label\n"
                     "file that cannot be written.\n"
                     "Debug traces of the map display stay off stderr unless TREKKO_DEBUG is set.\n";

// The frame is only a parent for the map window, so each message gets the default handling.
LRESULT frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Empties the message queue and returns. PeekMessageW gives zero on an empty queue, where
// GetMessageW would wait for the next message and hang a tool that nobody operates. main calls it
// after steps that can leave messages behind: making the window, opening the map and painting.
void pump()
{
    MSG msg {};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The labels the last paint drew, one line each; false when the file cannot
// be written. Written whole through a temporary file renamed over the old one.
bool writeLabels(const MapControlCore& core, const char* path)
{
    // The lines are gathered in memory first, so that the file is replaced in one go. Without a
    // draw context the text stays empty, and an empty file is still written and counts as success.
    std::string text;
    if (mapdisplay::MapDrawContext* context = mapdisplay::MapDrawContext::from(core.drawContext())) {
        // Holds the numbers of a line only. The label text can have any length and is appended
        // straight to the string.
        char line[160];
        for (const MapLabel& label : context->state().labels.labels()) {
            const LabelBox& b = label.box;
            std::snprintf(line, sizeof line, "%u\t%u\t", unsigned(label.kind), unsigned(label.flags));
            text += line;
            text += platform::toUtf8(label.text);
            std::snprintf(line, sizeof line, "\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\n", long(b.a.x),
                long(b.a.y), long(b.b.x), long(b.b.y), long(b.c.x), long(b.c.y), long(b.d.x), long(b.d.y));
            text += line;
        }
    }
    return platform::replaceFileAtomically(path, text);
}

// Draws the route over every level, under the labels: at the painter's final
// level notice, which it gives when the paint's begin answer asks for level
// notices.
struct RouteLayer : SignalReceiver {
    // Bit 2, that is the value 4, of the answer to the begin notice.
    static constexpr std::uint32_t kAskLevelNotices = 1u << 2;

    // The bit is or-ed in, so bits already set in the answer are kept. Without it the painter
    // would send no level notices and onLevel would not run.
    void onBegin(PaintBeginEvent& event) { event.result |= kAskLevelNotices; }
    void onLevel(PaintLevelEvent& event)
    {
        // Notices for the other levels are passed over. Drawing at those too would paint the route
        // once per level, with later levels on top of it.
        if (event.levelKey != mapdisplay::kFinalLevelKey)
            return;
        // The lines are worked out again at each paint, so they belong to the view that is being
        // painted and nothing has to be kept between paints.
        for (const std::vector<POINT>& line : drawer->calculateRouteLines(guidance)) {
            // A line needs two points; an empty or single-point one is skipped and the rest are
            // still drawn.
            if (line.size() < 2)
                continue;
            std::vector<FloatPoint> points;
            points.reserve(line.size());
            for (const POINT& p : line)
                points.push_back(FloatPoint { float(p.x), float(p.y) });
            // The result is dropped on purpose of the loop: a line that cannot be drawn does not
            // keep the following ones from being tried.
            static_cast<void>(core->drawPolyline(points, guidance ? 1001 : 1002));
        }
    }

    // Both pointers are borrowed, and onLevel uses them without a check. main sets them before it
    // connects the signals, and what they point to must live as long as paints can happen.
    MapControlCore* core = nullptr;
    RouteDrawer* drawer = nullptr;
    bool guidance = false;
};

// The messages of an RDS group file, handed to the manager as the decoder
// completes them.
void feedGroups(ITmcMessageManager& manager, const std::string& text)
{
    // One decoder serves the whole text, because a traffic message can be spread over several
    // groups and its parts have to meet in the same decoder.
    RdsTmcDecoder decoder;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        // The position moves on by the count decode returns, so the loop relies on that count
        // being above 0 while bytes are left.
        at += decoder.decode(bytes + at, text.size() - at);
        // Asked after every decode call, so a finished message is taken out and passed on before
        // the decoder sees further bytes.
        if (decoder.hasMessage())
            static_cast<void>(manager.processMessage(*decoder.takeMessage()));
    }
}

// "tmc" beside the folder of a device path: "\a\maps\x.lvl" gives "\a\tmc".
std::u16string dataTmcFolder(const std::u16string& levelList)
{
    // Keeps the trailing separator, which the loop below strips. A name without any separator
    // gives npos + 1, which is 0, and so an empty folder.
    std::u16string folder = levelList.substr(0, levelList.find_last_of(u"\\/") + 1);
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/'))
        folder.pop_back();
    // For "\a\maps\x.lvl" the folder is now "\a\maps" and cut is 2, which leaves "\a" and gives
    // "\a\tmc". For "\maps\x.lvl" cut is 0 and the result is "\tmc". With no separator left the
    // result is "\tmc" as well.
    const std::size_t cut = folder.find_last_of(u"\\/");
    return (cut == std::u16string::npos ? std::u16string() : folder.substr(0, cut)) + u"\\tmc";
}

// The tmc folder inside the program's own folder, not beside it as in dataTmcFolder: a program
// "\a\p.exe" gives "\a\tmc". It holds the static traffic tables unless --tmc names another folder.
std::u16string programTmcFolder()
{
    const std::u16string program = platform::programPath();
    const std::size_t cut = program.find_last_of(u"\\/");
    return (cut == std::u16string::npos ? std::u16string() : program.substr(0, cut)) + u"\\tmc";
}

// What is wrong with the maps of a level list, as "FILE: why" (FILE as the
// list names it), or empty when nothing is found. With `openEach`, every map
// and style is also opened on its own, to name the one the map list refused.
std::string levelListFault(const std::u16string& levelList, const char* given, bool openEach)
{
    LineReader reader(levelList.c_str());
    if (!reader.isOpen())
        return std::string(given) + ": the level list cannot be read";
    const std::u16string folder = levellist::folderOf(levelList);
    std::u16string line;
    int maps = 0;
    // Counts from 1, since the number goes into the message for a line that does not parse.
    for (int number = 1;; ++number) {
        reader.readLine(line, levellist::kLineCapacity);
        // Tested before the parse, so the line that closes the map lines is neither judged as a
        // map line nor counted in maps.
        if (levellist::endsMapLines(line))
            break;
        levellist::MapLine fields;
        if (!levellist::parseMapLine(line, fields))
            return std::string(given) + ": line " + std::to_string(number) + " is no map line";
        ++maps;
        // The quick check stops here for each line: it looks at the syntax and the count, and
        // opens no map or style.
        if (!openEach)
            continue;
        // Each map gets a cache and a database of its own, so the outcome for one file does not
        // depend on the maps before it.
        const BlockCacheHandle cache = BlockCache::create(512);
        const MapDatabasePtr map = cache ? MapDatabase::create(cache) : MapDatabasePtr();
        if (!map)
            return "out of memory";
        // The database's own reason is preferred; the fixed text stands in when it gives none. The
        // first file refused ends the search, so one file is named even if several are bad.
        if (!map->open(folder + fields.map))
            return platform::toUtf8(fields.map) + ": "
                + (map->openFault() ? map->openFault() : "the map does not open");
        map->close();
        MapStyle style;
        if (!style.load(folder + fields.style))
            return platform::toUtf8(fields.style) + ": the style file is refused";
    }
    if (maps == 0)
        return std::string(given) + ": names no map";
    // With openEach this point is reached when each map and style opened on its own although the
    // list as a whole was refused. The answer must then still not be empty, so the list itself is
    // named.
    return openEach ? std::string(given) + ": the map does not open" : std::string();
}

// Tells whether LEVELLIST is a device path or a host path. Both spellings count, "--root DIR" and
// "--root=DIR"; 7 is the length of "--root=".
bool rootGiven(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--root") == 0 || std::strncmp(argv[i], "--root=", 7) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    // Looked for before anything else is parsed, so --help works at any place on the line, even
    // next to wrong or missing arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    tools::quietDebugTraces();
    // Has to be asked before takePlatformOptions, which takes --root and --screen out of the
    // arguments; the loop below does not know them and would refuse them.
    const bool withRoot = rootGiven(argc, argv);
    std::string platformError;
    if (!platform::takePlatformOptions(argc, argv, &platformError))
        return tools::usageError(kTool, kUsage, "%s", platformError.c_str());

    const char* levelList = nullptr;
    const char* out = nullptr;
    const char* labelFile = nullptr;
    const char* routeFile = nullptr;
    bool guidance = false, havePosition = false, havePrevious = false;
    FloatPoint position {}, previous {};
    // variant is a float only because parseFloat reads it; the loop lets nothing but exactly 0 or
    // 1 through.
    float lon = 0.0f, lat = 0.0f, scale = 0.0f, tilt = 0.0f, rotation = 0.0f, variant = 0.0f;
    bool haveCentre = false, haveScale = false;
    std::vector<std::pair<std::uint32_t, int>> parking;
    const char* rdsFile = nullptr;
    const char* tmcDir = nullptr;
    // Used only to word the message for a bad argument. The loop does its own parsing, so a new
    // option that takes values needs an entry here and a branch there. --guidance takes none and
    // is not listed.
    const std::initializer_list<tools::OptionArity> options = { { "--centre", 2 }, { "--scale", 1 },
        { "--tilt", 1 }, { "--rotation", 1 }, { "--variant", 1 }, { "--labels", 1 }, { "--route", 1 },
        { "--position", 2 }, { "--previous", 2 }, { "--parking", 2 }, { "--rds", 1 }, { "--tmc", 1 } };
    // Each branch sets ok and, in used, the number of values it took. An option with too few
    // values after it, or a second --centre, --scale, --labels, --route, --rds or --tmc, matches
    // no branch of its own and ends in the last else as a fault. For --tilt, --rotation,
    // --variant, --position and --previous the last one given counts.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        bool ok = true;
        int used = 0;
        if (arg == "--centre" && i + 2 < argc && !haveCentre) {
            ok = tools::parseFloat(argv[i + 1], lon) && tools::parseFloat(argv[i + 2], lat) && lon >= -180.0f
                && lon <= 180.0f && lat >= -90.0f && lat <= 90.0f;
            haveCentre = true;
            used = 2;
        } else if (arg == "--scale" && i + 1 < argc && !haveScale) {
            ok = tools::parseFloat(argv[i + 1], scale);
            // A number out of range gets a message that names the range, while a word that is no
            // number goes on to the general message below. Written as a negated "inside" test, it
            // also refuses NaN, which fails both comparisons.
            if (ok && !(scale >= kMinScale && scale <= kMaxScale))
                return tools::usageError(kTool, kUsage, "--scale: %s is outside %g to %g metres per pixel",
                    argv[i + 1], double(kMinScale), double(kMaxScale));
            haveScale = true;
            used = 1;
        } else if (arg == "--tilt" && i + 1 < argc) {
            ok = tools::parseFloat(argv[i + 1], tilt) && tilt >= 0.0f && tilt <= 84.0f;
            used = 1;
        } else if (arg == "--rotation" && i + 1 < argc) {
            ok = tools::parseFloat(argv[i + 1], rotation);
            used = 1;
        } else if (arg == "--variant" && i + 1 < argc) {
            ok = tools::parseFloat(argv[i + 1], variant) && (variant == 0.0f || variant == 1.0f);
            used = 1;
        } else if (arg == "--labels" && i + 1 < argc && !labelFile) {
            labelFile = argv[i + 1];
            ok = labelFile[0] != '\0';
            used = 1;
        } else if (arg == "--route" && i + 1 < argc && !routeFile) {
            routeFile = argv[i + 1];
            ok = routeFile[0] != '\0';
            used = 1;
        } else if (arg == "--parking" && i + 2 < argc) {
            float level = 0.0f;
            char* end = nullptr;
            const unsigned long long value = std::strtoull(argv[i + 1], &end, 10);
            // strtoull would accept leading blanks and a sign, so the first character must be a
            // digit. A number too large for it comes back as the greatest value and fails the
            // 32-bit limit. The level must be whole: 2 passes, 2.5 differs from its floor and is
            // refused.
            ok = argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9' && *end == '\0' && value <= 0xFFFFFFFFull
                && tools::parseFloat(argv[i + 2], level) && level >= 0.0f && level <= 4.0f
                && level == std::floor(level);
            // The pairs keep the order of the command line and are handed to the overlay in that
            // order, also when an id is given twice.
            parking.emplace_back(std::uint32_t(value), int(level));
            used = 2;
        } else if (arg == "--rds" && i + 1 < argc && !rdsFile) {
            rdsFile = argv[i + 1];
            ok = rdsFile[0] != '\0';
            used = 1;
        } else if (arg == "--tmc" && i + 1 < argc && !tmcDir) {
            tmcDir = argv[i + 1];
            ok = tmcDir[0] != '\0';
            used = 1;
        } else if (arg == "--guidance") {
            guidance = true;
        } else if ((arg == "--position" || arg == "--previous") && i + 2 < argc) {
            // The two options share one branch; only the target and the flag differ. x is the
            // longitude and y the latitude.
            FloatPoint& p = arg == "--position" ? position : previous;
            ok = tools::parseFloat(argv[i + 1], p.x) && tools::parseFloat(argv[i + 2], p.y) && p.x >= -180.0f
                && p.x <= 180.0f && p.y >= -90.0f && p.y <= 90.0f;
            (arg == "--position" ? havePosition : havePrevious) = true;
            used = 2;
        } else if (arg.empty() || arg[0] != '-' || arg == "-") {
            // Words that do not begin with a dash, and a lone "-", are file names: the first is
            // LEVELLIST, the second OUT.png, and a third is a fault.
            if (!levelList)
                levelList = argv[i];
            else if (!out)
                out = argv[i];
            else
                ok = false;
        } else {
            ok = false;
        }
        // Checked before i moves on, so argumentFault is given the place of the option itself and
        // not that of its last value.
        if (!ok)
            return tools::usageError(
                kTool, kUsage, "%s", tools::argumentFault(argc, argv, i, options).c_str());
        i += used;
    }
    if (!levelList || !out)
        return tools::usageError(kTool, kUsage, "needs LEVELLIST and OUT.png");
    if (!haveCentre)
        return tools::usageError(kTool, kUsage, "needs --centre LON LAT");
    if (!haveScale)
        return tools::usageError(kTool, kUsage, "needs --scale S");
    if ((guidance || havePosition) && !routeFile)
        return tools::usageError(kTool, kUsage, "--guidance and --position need --route FILE");
    // Together with the check above this ties --previous to --route as well, since --position
    // already needs it.
    if (havePrevious && !havePosition)
        return tools::usageError(kTool, kUsage, "--previous needs --position");
    if (!havePrevious)
        previous = position;
    if (tmcDir && !rdsFile)
        return tools::usageError(kTool, kUsage, "--tmc needs --rds FILE");
    // Decides more than whether the overlay is made: without --root it also moves the device root
    // up one folder, so that the tmc folder can be reached.
    const bool overlay = rdsFile || !parking.empty();
    std::string rdsText;
    if (rdsFile) {
        std::ifstream in(rdsFile, std::ios::binary);
        std::error_code ec;
        // On some systems a directory can be opened as a stream and fails only when read, so it is
        // ruled out by name. The error_code form keeps is_directory from throwing.
        if (!in || std::filesystem::is_directory(rdsFile, ec)) {
            std::fprintf(stderr, "%s: %s: the RDS file cannot be opened\n", kTool, rdsFile);
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        rdsText = text.str();
    }

    // Read and parsed before any window exists, so a bad route file ends the run early. A file
    // that cannot be opened gives status 2, a malformed one status 1.
    std::vector<RouteElementVector> legs;
    if (routeFile) {
        std::ifstream in(routeFile, std::ios::binary);
        std::error_code ec;
        if (!in || std::filesystem::is_directory(routeFile, ec)) {
            std::fprintf(stderr, "%s: %s: the route file cannot be opened\n", kTool, routeFile);
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::size_t line = 0;
        std::string fault;
        if (!mapshot::parseRouteFile(text.str(), legs, line, fault)) {
            std::fprintf(stderr, "%s:%zu: %s\n", routeFile, line, fault.c_str());
            return 1;
        }
    }

    std::u16string device;
    if (withRoot) {
        device = platform::fromUtf8(levelList);
    } else {
        // Without --root the name is a host path. It is made absolute first, so that a bare
        // "x.lvl" also has a folder that can become the root.
        std::error_code ec;
        const std::filesystem::path host = std::filesystem::absolute(levelList, ec);
        if (ec || !tools::useFileFolderAsRoot(host.string(), device)) {
            std::fprintf(stderr, "%s: %s: the name cannot be used on the device\n", kTool, levelList);
            return 2;
        }
        // Example: for /d/maps/x.lvl the root is /d/maps so far. Moving it up makes the root /d
        // and the device path "\maps\x.lvl", from which dataTmcFolder gets "\tmc", the host folder
        // /d/tmc.
        if (overlay) {
            // The data set's tmc folder lies beside the level list's folder.
            const std::filesystem::path folder = std::filesystem::path(platform::deviceRoot());
            const std::string name = folder.filename().string();
            // The old root becomes a folder name in the device path, so it needs a parent, a name
            // of its own and one the device accepts. The top of a file system has no name and is
            // refused.
            if (!folder.has_parent_path() || name.empty() || !tools::isDeviceName(name)) {
                std::fprintf(stderr, "%s: %s: the name cannot be used on the device\n", kTool, levelList);
                return 2;
            }
            platform::setDeviceRoot(folder.parent_path().string());
            device = u"\\" + platform::fromUtf8(name) + device;
        }
    }

    {
        // A level list that is missing or no file is an input that cannot be
        // opened.
        std::string host;
        // Null when the file can be used, otherwise the reason as text. With either way of naming
        // the list, the check is made on the host file the device path leads to.
        const char* problem = platform::mapDevicePath(device, host) == platform::PathStatus::Ok
            ? tools::fileProblem(host, false)
            : "not a device path";
        if (problem) {
            std::fprintf(stderr, "%s: %s: %s\n", kTool, levelList, problem);
            return 2;
        }
    }
    platform::cesfs::registerModule();
    registerMapDisplay();
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    WNDCLASSW wc {};
    wc.lpfnWndProc = frameProc;
    wc.lpszClassName = u"MapshotFrame";
    RegisterClassW(&wc);
    // The frame spans the whole screen, and as a popup without border or caption its client area
    // has that full size.
    const HWND frame = CreateWindowExW(0, u"MapshotFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
        nullptr, nullptr, nullptr, nullptr);
    if (!frame) {
        std::fprintf(stderr, "%s: the window cannot be made\n", kTool);
        return 2;
    }
    int status = 0;
    {
        // Declared ahead of the drawer and the layer, which hold pointers to it, and so destroyed
        // after them. The block around them ends before the frame is destroyed on the normal way
        // out.
        MapControlCore core;
        // Made only for a route, once the map is open.
        std::optional<RouteDrawer> drawer;
        RouteLayer layer;
        TrafficOverlayPtr traffic;
        TmcMessageManagerPtr manager;
        if (!core.create(frame, nullptr, WS_CHILD | WS_VISIBLE, false)) {
            std::fprintf(stderr, "%s: the map window cannot be made\n", kTool);
            DestroyWindow(frame);
            return 2;
        }
        pump();
        // The quick pass, which opens no map: a list without maps or with a broken line gets its
        // own message, and openMap is not tried.
        const std::string emptyList = levelListFault(device, levelList, false);
        if (!emptyList.empty()) {
            std::fprintf(stderr, "%s: %s\n", kTool, emptyList.c_str());
            status = 1;
        } else if (!core.openMap(device)) {
            // The slow pass opens every map and style in turn until one fails, so it runs only
            // after openMap has refused the list.
            std::fprintf(stderr, "%s: %s\n", kTool, levelListFault(device, levelList, true).c_str());
            status = 1;
        } else {
            pump();
            // The limits come before the scale, so the core already works with the range that
            // --scale was checked against.
            core.setScaleLimits(kMinScale, kMaxScale);
            core.centreOn(FloatPoint { lon, lat });
            core.setScale(scale);
            // A tilt of 0 keeps the plan view. The view takes whole degrees: 30.6 becomes 31,
            // while 0.4 becomes 0 but still switches to the perspective view.
            if (tilt > 0.0f) {
                core.setViewKind(1);
                if (Projection* view = core.currentView())
                    static_cast<void>(view->setTilt(int(std::lround(tilt))));
                core.releaseView(true);
            }
            // After the view kind: the perspective starts unrotated.
            core.setRotation(rotation);
            if (variant != 0.0f)
                static_cast<void>(core.selectStyleVariant(1));
            if (routeFile) {
                drawer.emplace();
                drawer->setMapWindow(&core);
                drawer->setEngine(RouteDrawer::EnginePtr(core.getEngine()));
                // The right and bottom edges of a RECT lie outside it, so -10 to 11 covers 21
                // pixels each way, with 10 on either side of the middle one.
                drawer->setPointerRect(RECT { -10, -10, 11, 11 });
                drawer->setPositions(position, previous);
                std::vector<RouteCalcResult> results;
                for (RouteElementVector& leg : legs) {
                    // The leg is moved into the result and is empty afterwards; legs is not read
                    // again.
                    results.push_back(
                        RouteCalcResult::ok(0, 0, testsupport::RouteFixture::fromElements(std::move(leg)),
                            RouteCalcResult::kRouteFound, RoutePointPtr(), RoutePointPtr()));
                    // Stands after the push, so guidance keeps exactly the first leg. There is one
                    // to keep, because parseRouteFile refuses a file without a route point.
                    if (guidance)
                        break;
                }
                drawer->SetRoute(results);
                // Filled in before the signals are connected, so no notice can find the layer
                // without its core or drawer.
                layer.core = &core;
                layer.drawer = &*drawer;
                layer.guidance = guidance;
                core.m_PaintBegin.connect(&layer, &RouteLayer::onBegin);
                core.m_PaintLevel.connect(&layer, &RouteLayer::onLevel);
            }
            if (overlay) {
                traffic = CreateTrafficOverlay();
                if (!traffic) {
                    std::fprintf(stderr, "%s: out of memory\n", kTool);
                    status = 2;
                } else {
                    traffic->attach(&core);
                    traffic->setDataFolder(dataTmcFolder(device));
                    for (const auto& [id, level] : parking)
                        traffic->updateParking(id, level);
                }
            }
            // With status still 0 and an RDS file given, the overlay exists: rdsFile alone turns
            // overlay on, and a failure to make it sets status to 2.
            if (status == 0 && rdsFile) {
                const BlockCacheHandle cache = BlockCache::create(512);
                manager = CreateTmcMessageManager();
                // --tmc replaces only the folder of the static tables; the data set's own folder
                // is still derived from the level list.
                const std::u16string tables = tmcDir ? platform::fromUtf8(tmcDir) : programTmcFolder();
                if (!cache || !manager) {
                    std::fprintf(stderr, "%s: out of memory\n", kTool);
                    status = 2;
                } else if (!manager->openWith(dataTmcFolder(device), tables, cache)) {
                    std::fprintf(stderr, "%s: %s: the traffic tables do not open\n", kTool,
                        platform::toUtf8(tables).c_str());
                    status = 1;
                } else {
                    // Connected before the groups are fed, so the overlay is already listening
                    // when the first message is processed.
                    traffic->connectMessages(manager);
                    feedGroups(*manager, rdsText);
                }
            }
        }
        if (status == 0) {
            // The whole window is marked for painting, and UpdateWindow has a paint still pending
            // done at once. The picture, the labels and the screen points read below all come from
            // this painting, so it has to be finished first.
            core.invalidate();
            pump();
            UpdateWindow(core.getHwnd());
            pump();
            // The files come before the output: the PNG, then the labels, and only when both are
            // written the line on stdout. A failed run therefore prints no result line.
            if (!platform::ui::saveWindowPng(core.getHwnd(), out)) {
                std::fprintf(stderr, "%s: %s: the PNG cannot be written\n", kTool, out);
                status = 2;
            } else if (labelFile && !writeLabels(core, labelFile)) {
                std::fprintf(stderr, "%s: %s: the label file cannot be written\n", kTool, labelFile);
                status = 2;
            } else {
                RECT client {};
                GetClientRect(core.getHwnd(), &client);
                // West before east and south before north, whichever corners
                // the view reports.
                const FloatBox box = core.getViewRect();
                std::printf("%s\t%ldx%ld\t%.5f\t%.5f\t%.5f\t%.5f\n", out, long(client.right - client.left),
                    long(client.bottom - client.top), double(std::min(box.lowerX, box.upperX)),
                    double(std::min(box.lowerY, box.upperY)), double(std::max(box.lowerX, box.upperX)),
                    double(std::max(box.lowerY, box.upperY)));
                // traffic is not null here, since rdsFile turns the overlay on and status is 0.
                if (rdsFile)
                    for (const auto& [key, item] : traffic->itemSet().items()) {
                        // An item with fewer than two screen points makes no line on the map, so
                        // it is not listed as drawn.
                        if (item.screenPoints.size() < 2)
                            continue;
                        std::printf("item %08X %d", unsigned(key), item.isBlocking ? 1 : 0);
                        for (const POINT& p : item.screenPoints)
                            std::printf(" %ld,%ld", long(p.x), long(p.y));
                        std::printf("\n");
                    }
            }
        }
        // Also runs after a failure above, when either object may not have been made, hence the
        // null checks. The overlay lets go of the manager and then of the core while both still
        // exist; the manager is closed last.
        if (traffic) {
            if (manager)
                traffic->disconnectMessages(manager);
            traffic->attach(nullptr);
        }
        if (manager)
            manager->close();
    }
    // Comes after the block, so the map window's core is gone before its parent window.
    DestroyWindow(frame);
    registerMapDisplay(MapDisplayHooks {});
    return status;
}
