// mapshot LEVELLIST OUT.png --centre LON LAT --scale S [--tilt T] [--rotation DEG] [--variant 0|1]
//         [--labels FILE] [--route FILE [--guidance] [--position LON LAT [--previous LON LAT]]]
// Paints a map set as the map window shows it, on a headless screen, and
// saves the picture as a PNG. Prints the PNG path, the size and the world box
// in view. With --route, draws the legs of a route file over the map.
#include "mapdisplay/mapcontrolcore.h"
#include "mapdisplay/mappainter.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/registermapdisplay.h"
#include "mapdisplay/routedrawer.h"
#include "platform/files/deviceroot.h"
#include "platform/files/program.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/winuser.h"
#include "testsupport/routecalc/routefixture.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"
#include "tools/mapshot/routefile.h"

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

const char kTool[] = "mapshot";
const char kUsage[]
    = "usage: mapshot [--root DIR] [--screen WxH] LEVELLIST OUT.png --centre LON LAT --scale S\n"
      "               [--tilt T] [--rotation DEG] [--variant 0|1] [--labels FILE]\n"
      "               [--route FILE [--guidance] [--position LON LAT [--previous LON LAT]]]\n";
const char kHelp[] = "Paints the map set of a level list as the map window draws it and saves the\n"
                     "picture as a PNG of the screen's size (--screen 240x320|320x240|480x640,\n"
                     "default 240x320).\n"
                     "  LEVELLIST      the level list (.lvl); its folder becomes the device root,\n"
                     "                 or with --root DIR a device path inside DIR\n"
                     "  --centre LON LAT  the point in the middle of the view, in degrees\n"
                     "  --scale S      metres per pixel, above 0\n"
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
                     "Prints one line: the PNG path, the size WxH and the world box in view\n"
                     "(west, south, east, north), tab-separated.\n"
                     "Exit status: 0 painted; 1 the map does not open, the route file is\n"
                     "malformed (FILE:LINE: message) or the PNG or the label file cannot be\n"
                     "written; 2 usage error or a route file that cannot be opened.\n";

LRESULT frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void pump()
{
    MSG msg {};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The labels the last paint drew, one line each; false when the file cannot
// be written.
bool writeLabels(const MapControlCore& core, const char* path)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    if (mapdisplay::MapDrawContext* context = mapdisplay::MapDrawContext::from(core.drawContext())) {
        for (const MapLabel& label : context->state().labels.labels()) {
            const LabelBox& b = label.box;
            std::fprintf(f, "%u\t%u\t%s\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\n", unsigned(label.kind),
                unsigned(label.flags), platform::toUtf8(label.text).c_str(), long(b.a.x), long(b.a.y),
                long(b.b.x), long(b.b.y), long(b.c.x), long(b.c.y), long(b.d.x), long(b.d.y));
        }
    }
    return std::fclose(f) == 0;
}

// Draws the route over every level, under the labels: at the painter's final
// level notice, which it gives when the paint's begin answer asks for level
// notices.
struct RouteLayer : SignalReceiver {
    static constexpr std::uint32_t kAskLevelNotices = 1u << 2;

    void onBegin(PaintBeginEvent& event) { event.result |= kAskLevelNotices; }
    void onLevel(PaintLevelEvent& event)
    {
        if (event.levelKey != mapdisplay::kFinalLevelKey)
            return;
        const std::vector<POINT> line = drawer->calculateRoute(guidance);
        if (line.size() < 2)
            return;
        std::vector<FloatPoint> points;
        points.reserve(line.size());
        for (const POINT& p : line)
            points.push_back(FloatPoint { float(p.x), float(p.y) });
        static_cast<void>(core->drawPolyline(points, guidance ? 1001 : 1002));
    }

    MapControlCore* core = nullptr;
    RouteDrawer* drawer = nullptr;
    bool guidance = false;
};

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
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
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
    float lon = 0.0f, lat = 0.0f, scale = 0.0f, tilt = 0.0f, rotation = 0.0f, variant = 0.0f;
    bool haveCentre = false, haveScale = false;
    const std::initializer_list<tools::OptionArity> options
        = { { "--centre", 2 }, { "--scale", 1 }, { "--tilt", 1 }, { "--rotation", 1 }, { "--variant", 1 },
              { "--labels", 1 }, { "--route", 1 }, { "--position", 2 }, { "--previous", 2 } };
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
            ok = tools::parseFloat(argv[i + 1], scale) && scale > 0.0f;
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
        } else if (arg == "--guidance") {
            guidance = true;
        } else if ((arg == "--position" || arg == "--previous") && i + 2 < argc) {
            FloatPoint& p = arg == "--position" ? position : previous;
            ok = tools::parseFloat(argv[i + 1], p.x) && tools::parseFloat(argv[i + 2], p.y) && p.x >= -180.0f
                && p.x <= 180.0f && p.y >= -90.0f && p.y <= 90.0f;
            (arg == "--position" ? havePosition : havePrevious) = true;
            used = 2;
        } else if (arg.empty() || arg[0] != '-' || arg == "-") {
            if (!levelList)
                levelList = argv[i];
            else if (!out)
                out = argv[i];
            else
                ok = false;
        } else {
            ok = false;
        }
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
    if (havePrevious && !havePosition)
        return tools::usageError(kTool, kUsage, "--previous needs --position");
    if (!havePrevious)
        previous = position;

    std::vector<RouteElementVector> legs;
    if (routeFile) {
        std::ifstream in(routeFile, std::ios::binary);
        if (!in) {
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
        std::error_code ec;
        const std::filesystem::path host = std::filesystem::absolute(levelList, ec);
        if (ec || !tools::useFileFolderAsRoot(host.string(), device)) {
            std::fprintf(stderr, "%s: %s: the name cannot be used on the device\n", kTool, levelList);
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
    const HWND frame = CreateWindowExW(0, u"MapshotFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
        nullptr, nullptr, nullptr, nullptr);
    if (!frame) {
        std::fprintf(stderr, "%s: the window cannot be made\n", kTool);
        return 2;
    }
    int status = 0;
    {
        MapControlCore core;
        // Made only for a route, once the map is open.
        std::optional<RouteDrawer> drawer;
        RouteLayer layer;
        if (!core.create(frame, nullptr, WS_CHILD | WS_VISIBLE, false)) {
            std::fprintf(stderr, "%s: the map window cannot be made\n", kTool);
            DestroyWindow(frame);
            return 2;
        }
        pump();
        if (!core.openMap(device)) {
            std::fprintf(stderr, "%s: %s: the map does not open\n", kTool, levelList);
            status = 1;
        } else {
            pump();
            core.setScaleLimits(0.0, 1e9);
            core.centreOn(FloatPoint { lon, lat });
            core.setScale(scale);
            core.setRotation(rotation);
            if (tilt > 0.0f) {
                core.setViewKind(1);
                if (Projection* view = core.currentView())
                    static_cast<void>(view->setTilt(int(std::lround(tilt))));
                core.releaseView(true);
            }
            if (variant != 0.0f)
                static_cast<void>(core.selectStyleVariant(1));
            if (routeFile) {
                drawer.emplace();
                drawer->setMapWindow(&core);
                drawer->setEngine(RouteDrawer::EnginePtr(core.getEngine()));
                drawer->setPointerRect(RECT { -10, -10, 11, 11 });
                drawer->setPositions(position, previous);
                std::vector<RouteCalcResult> results;
                for (RouteElementVector& leg : legs) {
                    results.push_back(
                        RouteCalcResult::ok(0, 0, testsupport::RouteFixture::fromElements(std::move(leg)),
                            RouteCalcResult::kRouteFound, RoutePointPtr(), RoutePointPtr()));
                    if (guidance)
                        break;
                }
                drawer->SetRoute(results);
                layer.core = &core;
                layer.drawer = &*drawer;
                layer.guidance = guidance;
                core.m_PaintBegin.connect(&layer, &RouteLayer::onBegin);
                core.m_PaintLevel.connect(&layer, &RouteLayer::onLevel);
            }
            core.invalidate();
            pump();
            UpdateWindow(core.getHwnd());
            pump();
            if (!platform::ui::saveWindowPng(core.getHwnd(), out)) {
                std::fprintf(stderr, "%s: %s: the PNG cannot be written\n", kTool, out);
                status = 1;
            } else if (labelFile && !writeLabels(core, labelFile)) {
                std::fprintf(stderr, "%s: %s: the label file cannot be written\n", kTool, labelFile);
                status = 1;
            } else {
                RECT client {};
                GetClientRect(core.getHwnd(), &client);
                const FloatBox box = core.getViewRect();
                std::printf("%s\t%ldx%ld\t%.5f\t%.5f\t%.5f\t%.5f\n", out, long(client.right - client.left),
                    long(client.bottom - client.top), double(box.lowerX), double(box.lowerY),
                    double(box.upperX), double(box.upperY));
            }
        }
    }
    DestroyWindow(frame);
    registerMapDisplay(MapDisplayHooks {});
    return status;
}
