// navcli mapview: the map control facade in a headless top-level window,
// painted once, given the state the options ask for, painted again and saved
// as a PNG.
#include "tools/navcli/mapview.h"

#include "navlib/mapcontrolimpl.h"
#include "navlib/storedtarget.h"
#include "navlib/targetimpl.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/winuser.h"
#include "positionrecords/positionrecords.h"
#include "tools/common/usage.h"
#include "tools/navcli/clicore.h"
#include "tools/navcli/mapfolder.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <variant>
#include <vector>

namespace navcli {
namespace {

// Goes to stdout for --help and to usageError for a misuse. The scale range is spelled out here
// and again in parseMapView's message, so a change to kMinScale or kMaxScale has to be made in all
// three places.
const char* const kMapViewUsage
    = "usage: navcli (--data DIR | --root DIR [--dataset NAME]) mapview OUT.png [--size "
      "240x320|320x240|480x640] [--centre LON LAT]\n"
      "              [--scale S] [--position LON LAT COURSE SPEED] [--navigate] [--perspective]\n"
      "              [--street CITYAREA NAME] [--target LINE]\n"
      "Renders the map control of the first map list of DIR/maps (with --root: the\n"
      "navigation core's map control on the root's data set) into OUT.png:\n"
      "navigation mode, perspective view, a street shown and highlighted, a\n"
      "stored-target line resolved and shown, and a matched position (course in\n"
      "degrees, speed in km/h) that the map follows. Without --centre and\n"
      "--position the whole map is shown. --scale S (metres per pixel, 0.55 to 6400,\n"
      "the map control's range) also sets the perspective view's scale.\n"
      "Prints MAPVIEW path width height scale.\n"
      "Exit 0 when saved, 1 when the folder has no map, 2 on an error.\n";

// The fault goes through "%s" because it can quote an argument: a percent sign typed by the user
// must not be read as a format. The result is the tool's exit status, which parseMapView returns
// as its own.
int mapViewMisuse(const std::string& fault)
{
    return tools::usageError("navcli", kMapViewUsage, "%s", fault.c_str());
}

// The scales the map control's view takes, metres per pixel.
constexpr float kMinScale = 0.55f;
constexpr float kMaxScale = 6400.0f;

// A longitude and a latitude on the globe.
bool coordinates(char** argv, float& lon, float& lat)
{
    // Reads argv[0] and argv[1], so the caller must first have checked that two arguments follow.
    // The limits themselves are allowed: 180 passes, 180.5 does not. On false, lon and lat may
    // already have been overwritten.
    return tools::parseFloat(argv[0], lon) && tools::parseFloat(argv[1], lat) && lon >= -180 && lon <= 180
        && lat >= -90 && lat <= 90;
}

// What parseMapView found. The pointers lead into argv and are not owned; null means the option
// was not given. The flags are needed beside the numbers because 0 is a valid longitude, latitude,
// course and speed.
struct MapViewOptions {
    const char* data = nullptr;
    const char* out = nullptr;
    int width = 240, height = 320;
    bool centre = false, scale = false, position = false, navigate = false, perspective = false;
    float lon = 0, lat = 0, scaleValue = 0;
    float posLon = 0, posLat = 0, course = 0, speed = 0;
    const char* streetArea = nullptr;
    const char* streetName = nullptr;
    const char* target = nullptr;
};

// Answers -1 when the options are complete and the command should run, otherwise the exit status
// to end with. As --help ends with 0, the caller has to test for status >= 0, not for nonzero.
int parseMapView(int argc, char** argv, MapViewOptions& o)
{
    bool seenCommand = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Whether n more arguments follow argv[i]. With argc 5 and i 3, need(1) holds and need(2)
        // does not. An option that fails this test falls through to the branch for leading dashes,
        // which reports the lacking value.
        auto need = [&](int n) { return i + n < argc; };
        if (a == "--help") {
            std::fputs(kMapViewUsage, stdout);
            return 0;
        } else if (a == "--data" && need(1)) {
            o.data = argv[++i];
        } else if (a == "--size" && need(1)) {
            if (!platform::ui::parseScreenSize(argv[++i], o.width, o.height))
                return mapViewMisuse(std::string("--size: bad value \"") + argv[i] + "\"");
        } else if (a == "--centre" && need(2)) {
            // The index moves only after both values have been read. Because they are consumed
            // here, a negative coordinate such as -3.5 never reaches the branch that would call it
            // an unknown option.
            if (!coordinates(argv + i + 1, o.lon, o.lat))
                return mapViewMisuse("--centre: bad value");
            o.centre = true;
            i += 2;
        } else if (a == "--scale" && need(1)) {
            if (!tools::parseFloat(argv[++i], o.scaleValue) || o.scaleValue <= 0)
                return mapViewMisuse(std::string("--scale: bad value \"") + argv[i] + "\"");
            // Put as a negated range test so that a NaN is refused too: it passes the <= 0 test
            // above, since every ordered comparison with NaN is false.
            if (!(o.scaleValue >= kMinScale && o.scaleValue <= kMaxScale))
                return mapViewMisuse(
                    std::string("--scale: ") + argv[i] + " is outside 0.55 to 6400 metres per pixel");
            o.scale = true;
        } else if (a == "--position" && need(4)) {
            // Course and speed end up in the position record's 16-bit fields.
            if (!coordinates(argv + i + 1, o.posLon, o.posLat) || !tools::parseFloat(argv[i + 3], o.course)
                || o.course < -360 || o.course > 360 || !tools::parseFloat(argv[i + 4], o.speed)
                || o.speed < 0 || o.speed > 1000)
                return mapViewMisuse("--position: bad value");
            o.position = true;
            i += 4;
        } else if (a == "--navigate") {
            o.navigate = true;
        } else if (a == "--perspective") {
            o.perspective = true;
        } else if (a == "--street" && need(2)) {
            o.streetArea = argv[i + 1];
            o.streetName = argv[i + 2];
            i += 2;
        } else if (a == "--target" && need(1)) {
            o.target = argv[++i];
        } else if (a == "mapview" && !seenCommand) {
            // Only the first "mapview" is the command word; a second one is taken as the output
            // path if there is none yet.
            seenCommand = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A known option gets this far only because need() failed for it, so the fault is a
            // lacking value rather than the name. A lone "-" is too short for this branch and
            // counts as a positional argument.
            const bool known = a == "--data" || a == "--size" || a == "--centre" || a == "--scale"
                || a == "--position" || a == "--street" || a == "--target";
            return mapViewMisuse(known ? a + ": needs a value" : "unknown option " + a);
        } else if (!o.out) {
            o.out = argv[i];
        } else {
            return mapViewMisuse(std::string("mapview: unexpected argument \"") + argv[i] + "\"");
        }
    }
    // --root is not seen by this parser: takeRootOptions has taken it out of argv beforehand, and
    // rootMode() tells that it was there.
    if (!o.data && !rootMode())
        return mapViewMisuse("missing --data DIR or --root DIR");
    if (!o.out)
        return mapViewMisuse("mapview: expected OUT.png");
    return -1;
}

// The element id of the first city whose area is the given one; 0xFFFFFFFF
// for none.
std::uint32_t cityOfArea(RetrievalEngine::RetrievalEngineBase& engine, std::uint32_t area)
{
    RetrievalEngine::CitySearchHandle cities;
    engine.searchCities(cities, u"", 0, 0);
    // Walks the cities one by one and stops at the first match. A search that yields no handle
    // ends the loop at once, with the answer for none.
    for (; cities && cities->isValid(); cities->next()) {
        TableResult result;
        cities->current(result);
        const CityRecordPtr* city = std::get_if<CityRecordPtr>(&result);
        if (city && *city && std::uint32_t((*city)->areaCookie()) == area)
            return (*city)->elementId();
    }
    return 0xFFFFFFFFu;
}

} // namespace

namespace {

// The frame has no behaviour of its own; it serves as the parent in which runMapView creates the
// map window.
LRESULT frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

// A popup without caption or border, so the client area is the full width by height and the map
// window fits it exactly. Null on failure; the caller destroys the window.
HWND makeFrame(int width, int height)
{
    WNDCLASSW wc {};
    wc.lpfnWndProc = frameProc;
    wc.lpszClassName = u"NavcliMapFrame";
    RegisterClassW(&wc); // fails harmlessly once the class exists
    return CreateWindowExW(0, u"NavcliMapFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
        nullptr, nullptr, nullptr);
}

// Handles what is queued at the moment and returns when the queue is empty; it does not wait for
// further messages.
void pumpMessages()
{
    MSG msg {};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Marks the whole window as out of date and has it painted before returning. UpdateWindow sends
// the paint message directly, and the pump then deals with whatever has been queued meanwhile.
void paintNow(HWND window)
{
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    pumpMessages();
}

// Takes the first argument that is neither an option nor the value of a skipped one as the
// command. Root options must be out of argv by then, or DIR would be taken for the command.
// Options of mapview that have values belong after the word: with "--size 240x320 mapview" the
// answer is false, because 240x320 comes first.
bool isMapViewCommand(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data" || a == "--language" || a == "--cat")
            ++i;
        else if (a.empty() || a[0] != '-')
            return a == "mapview";
    }
    return false;
}

int runMapView(int argc, char** argv)
{
    MapViewOptions o;
    if (const int status = parseMapView(argc, argv, o); status >= 0)
        return status;
    if (!platform::ui::setScreenSize(o.width, o.height)) {
        std::fprintf(stderr, "navcli: mapview: the screen cannot be made\n");
        return 2;
    }
    // Declared ahead of the engine reference, the minimal core and the map control, so it is
    // destroyed after them and its destructor lets go of the core last.
    MapFolder folder;
    if (const int status = openMapFolder(o.data, folder))
        return status;
    const zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> engine = folder.view;
    CliCore cliCore(engine, 2);
    // The device-root mode shows the core's own map control; the data-folder
    // mode makes one over the tool's minimal core.
    INavLibCore& core = folder.core ? *folder.core : static_cast<INavLibCore&>(cliCore);

    const HWND frame = makeFrame(o.width, o.height);
    if (!frame) {
        std::fprintf(stderr, "navcli: mapview: the window cannot be made\n");
        return 2;
    }
    int status = 0;
    {
        // The enclosing block ends before the final DestroyWindow, so a run that gets there has
        // released the map control before its parent window goes.
        zeb::IntfPtr<IMapControl> holder;
        if (folder.core) {
            folder.core->getMapControl(holder, true);
        } else {
            auto own = zeb::adopt<zeb::RefCntPtr<MapControlImpl, STModel>>(
                new (std::nothrow) MapControlImpl(&core));
            // When memory runs out, own is null and so is holder; the test below then reports it
            // for both modes.
            if (own)
                own->setEngine(engine);
            holder = zeb::IntfPtr<IMapControl>(own);
        }
        if (!holder) {
            std::fprintf(stderr, "navcli: mapview: no map control\n");
            DestroyWindow(frame);
            return 2;
        }
        IMapControl& control = *holder;
        if (!control.create(frame, 0, 0, o.width, o.height)) {
            std::fprintf(stderr, "navcli: mapview: the map window cannot be made\n");
            DestroyWindow(frame);
            return 2;
        }
        pumpMessages();
        paintNow(control.getWindow());
        // Comes ahead of setScale, so that a --scale given without a centre is applied on top of
        // the whole-map view.
        if (!o.centre && !o.position)
            control.showWholeMap();
        if (o.centre)
            control.centreOn({ o.lon, o.lat });
        if (o.scale)
            control.setScale(o.scaleValue);
        if (o.navigate)
            control.setNavigationMode(1);
        if (o.perspective) {
            // The perspective view keeps a scale of its own; a given --scale wins.
            if (o.scale)
                control.setPerspectiveScale(o.scaleValue);
            control.setPerspective(1);
            control.setAutoPerspective(1);
        }
        if (o.streetArea) {
            // Base 0 lets the prefix choose the notation: "31" and "0x1F" both give 31, while
            // "010" gives 8. Text that is no number gives 0.
            const std::uint32_t area = std::uint32_t(std::strtoul(o.streetArea, nullptr, 0));
            RetrievalEngine::NameGroupHandle group;
            folder.view->nameGroupInArea(group, platform::fromUtf8(o.streetName), area);
            const std::vector<std::uint32_t> ids = group ? group->elementIds() : std::vector<std::uint32_t>();
            if (ids.empty()) {
                std::fprintf(
                    stderr, "navcli: mapview: %s: no such street in area %s\n", o.streetName, o.streetArea);
                // A nonzero status skips the target, the position and the saving, so no PNG is
                // written, yet control still runs on to the clean-up at the end.
                status = 1;
            } else {
                auto street = zeb::adopt<zeb::RefCntPtr<TargetImpl, zeb::MTModel>>(
                    new (std::nothrow) TargetImpl(&core));
                if (street) {
                    street->setCity(cityOfArea(*folder.view, area), u"");
                    // A name can stand for several street elements; the first of the group
                    // represents it.
                    street->setStreet(ids.front(), u"");
                    control.showTarget(zeb::IntfPtr<ITarget>(street), 2);
                }
            }
        }
        if (o.target && status == 0) {
            StoredTarget stored(&core);
            auto target
                = zeb::adopt<zeb::RefCntPtr<TargetImpl, zeb::MTModel>>(new (std::nothrow) TargetImpl(&core));
            // Hides the outer holder, which is the map control; in this block the name means the
            // target. It is empty if the allocation failed, and the test of target below keeps
            // toTarget from being called with it.
            const zeb::IntfPtr<ITarget> holder(target);
            if (!stored.parseLine(platform::fromUtf8(o.target))) {
                std::fprintf(stderr, "navcli: mapview: --target: not a stored-target line\n");
                status = 1;
            } else if (!target || stored.toTarget(holder, true, false) != kResolved) {
                std::fprintf(stderr, "navcli: mapview: --target: the line does not resolve on the map\n");
                status = 1;
            } else {
                control.showTarget(holder, 6);
            }
        }
        if (o.position && status == 0) {
            PositionRecord record;
            record.Longitude = o.posLon;
            record.Latitude = o.posLat;
            record.HDOP = 1.0F;
            // The cast drops the fraction: 89.9 becomes 89. The limits checked in parseMapView
            // keep course and speed well inside 16 bits.
            record.Course = std::int16_t(o.course);
            record.CourseTolerance = 0;
            record.Speed = std::int16_t(o.speed);
            record.SpeedTolerance = 0;
            record.PositionTolerance = 0;
            // No map matching takes place here: the raw point, course and speed are entered as the
            // matched ones, and the record is marked as on a street.
            record.matchedPoint = { record.Longitude, record.Latitude };
            record.matchedCourse = record.Course;
            record.matchedSpeed = record.Speed;
            record.onStreet = 1;
            // Following is switched on before the position is delivered, so the map already
            // follows when the record arrives.
            control.setFollowPosition(1);
            control.onPosition(record);
        }
        if (status == 0) {
            // Paints the state set above into the window before its picture is saved.
            paintNow(control.getWindow());
            const std::string out = o.out;
            if (!platform::ui::saveWindowPng(control.getWindow(), out)) {
                std::fprintf(stderr, "navcli: mapview: %s: cannot be written\n", o.out);
                status = 2;
            } else {
                // The scale printed is the one the control reports at the end, which is also
                // meaningful when no --scale was given.
                std::printf("MAPVIEW\t%s\t%d\t%d\t%g\n", o.out, o.width, o.height, control.getScale());
            }
        }
    }
    DestroyWindow(frame);
    return status;
}

} // namespace navcli
