// trekko_walk: the navigation program walked from the driver's side on a
// device root, as docs/demo-walk.md describes it for a person.
//
//   trekko_walk --device DIR --out DIR [--screenshots DIR] [--screen WxH]
//               [--backend headless|sdl] [--no-drive] [--german]
//               [--reverse] [--bird-view] [--frames DIR]
//
// The program starts in this process exactly as the trekko executable starts
// it (trekkoMain with the real wiring), on a copy of the device root (the
// demo device built by mkdevice without --device), on the virtual clock.
// The only difference from the real wiring: the core's sound player records
// every sentence and every wave it plays on its way to the real player.
//
// The walk taps layout keys and presses hardware keys: it enters two
// addresses of the demo town into the route manager, calculates the route
// from the route options, shows it on the map, lists its road sections and
// drives the simulation along it until the destination is reached, then
// starts the simulation once more and stops it from the map menu. It
// writes walk.txt (walk-landscape.txt, walk-sdl.txt for the other runs,
// with "-german" after them for a walk in German) and
// the screenshots, checks what the driver sees and hears on the way, and
// exits 0 when every check held, 1 when one failed (each told on stderr
// with "FAIL:"), 2 on a usage error or a root it cannot use. --reverse
// enters the two addresses the other way round, so that the drive heads
// south and west; --bird-view drives in the perspective view ([automode]
// 3dview=1 in prefs.ini). Their files carry "-reverse" and "-bird-view".
// --frames DIR saves every step of the drive as a picture in DIR, listed in
// DIR/frames.txt.
#include "app/mainframe.h"
#include "app/trekkoapp.h"
#include "app/trekkodoc.h"
#include "app/trekkomain.h"
#include "controls/editpopup.h"
#include "controls/gpsdlgs.h"
#include "controls/listpopup.h"
#include "controls/mapcontextdlg.h"
#include "controls/mappopup.h"
#include "controls/msgboxmin.h"
#include "controls/progressdlg.h"
#include "controls/simplepopup.h"
#include "controls/widgets.h"
#include "foundation/profile.h"
#include "foundation/signals.h"
#include "guidance/waveplayer.h"
#include "mapdisplay/mappaintpass.h"
#include "navlib/igpsmanager.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/iroutemanager.h"
#include "navlib/irouting.h"
#include "navlib/isoundplayer.h"
#include "navlib/itarget.h"
#include "navlib/mapcontrolimpl.h"
#include "navlib/navlibbackend.h"
#include "navlib/navrecords.h"
#include "platform/device/sound.h"
#include "platform/device/wave.h"
#include "platform/files/program.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/threads.h"
#include "platform/modules/cesfs.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiimage.h"
#include "programs/trekko/trekkowiring.h"
#include "testsupport/controls/screencheck.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/navlib/routeframes.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/waituntil.h"
#include "views/adressview.h"
#include "views/mainmenuview.h"
#include "views/mapview.h"
#include "views/poimainview.h"
#include "views/poinationalview.h"
#include "views/routemanagerview.h"
#include "views/routeoptionsview.h"
#include "views/targetview.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::UiDriver;

namespace {

// The two addresses of the walk, in the demo town (docs/demo-walk.md).
struct Address {
    const char16_t* city;
    const char16_t* street;
    const char16_t* number;
};
constexpr Address kFirstAddress { u"Mühlenau", u"Südallee", u"12" };
constexpr Address kSecondAddress { u"Mühlenau", u"Hauptstraße", u"25" };

// The drive moves the virtual clock on in steps of this many milliseconds,
// and gives up after this much virtual time.
constexpr std::uint64_t kDriveStepMs = 200;
constexpr std::uint64_t kDriveBudgetMs = 15 * 60 * 1000;
// While the drive starts, the clock moves in smaller steps.
constexpr std::uint64_t kStartStepMs = 50;
// After the destination: the time the panels have to disappear in.
constexpr std::uint64_t kAfterDriveBudgetMs = 10 * 1000;
// The route calculation, the popups and the screen changes.
constexpr std::uint64_t kStepBudgetMs = 60 * 1000;

// The planned route's and the guided route's colours of the default style
// set, and the destination flag's red.
constexpr COLORREF kPlannedRouteColour = RGB(0x9A, 0x70, 0xFF);
constexpr COLORREF kGuidedRouteColour = RGB(0xC0, 0x00, 0xC0);
constexpr COLORREF kFlagRed = RGB(0xDC, 0x14, 0x14);

// Controls a screen shows one over the other on purpose.
const std::vector<std::pair<std::u16string, std::u16string>> kLayered {};

std::string utf8(const std::u16string& text) { return platform::toUtf8(text); }

// ---------------------------------------------------------------------------
// Options

struct Options {
    std::string device;
    std::string out;
    std::string screenshots;
    int width = 240;
    int height = 320;
    std::string screen = "240x320";
    bool sdl = false;
    bool drive = true;
    bool german = false;
    bool reverse = false;
    bool birdView = false;
    std::string birdAngle; // "[birdview] angle" stored on the copy; none when empty
    std::string frames;
};

// What the walk's files carry after their names for these options.
std::string optionSuffix(const Options& o)
{
    return std::string(o.sdl            ? "-sdl"
                   : o.width > o.height ? "-landscape"
                   : o.width >= 480     ? "-480x640"
                                        : "")
        + (o.german ? "-german" : "") + (o.reverse ? "-reverse" : "") + (o.birdView ? "-bird-view" : "");
}

int usage(const char* message)
{
    std::fprintf(stderr,
        "trekko_walk: %s\n"
        "usage: trekko_walk [--device DIR] --out DIR [--screenshots DIR] [--screen WxH]\n"
        "                   [--backend headless|sdl] [--no-drive] [--german]\n"
        "                   [--reverse] [--bird-view] [--frames DIR]\n"
        "                   [--bird-angle N]\n",
        message);
    return 2;
}

// -1 when the options are good, else the exit status.
int parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--device" && hasValue) {
            o.device = argv[++i];
        } else if (a == "--out" && hasValue) {
            o.out = argv[++i];
        } else if (a == "--screenshots" && hasValue) {
            o.screenshots = argv[++i];
        } else if (a == "--screen" && hasValue) {
            o.screen = argv[++i];
            if (o.screen == "240x320" || o.screen == "320x240" || o.screen == "480x640") {
                o.width = std::atoi(o.screen.c_str());
                o.height = std::atoi(o.screen.c_str() + o.screen.find('x') + 1);
            } else {
                return usage("--screen takes 240x320, 320x240 or 480x640");
            }
        } else if (a == "--backend" && hasValue) {
            const std::string b = argv[++i];
            if (b != "headless" && b != "sdl")
                return usage("--backend takes headless or sdl");
            o.sdl = b == "sdl";
        } else if (a == "--no-drive") {
            o.drive = false;
        } else if (a == "--german") {
            o.german = true;
        } else if (a == "--reverse") {
            o.reverse = true;
        } else if (a == "--bird-view") {
            o.birdView = true;
        } else if (a == "--bird-angle" && hasValue) {
            o.birdAngle = argv[++i];
        } else if (a == "--frames" && hasValue) {
            o.frames = argv[++i];
        } else {
            return usage(("unknown or incomplete option " + a).c_str());
        }
    }
    if (o.out.empty())
        return usage("--out is missing");
    if (o.screenshots.empty())
        o.screenshots = (fs::path(o.out) / "screenshots").string();
    return -1;
}

// ---------------------------------------------------------------------------
// walk.txt

// Lines come from the user-interface thread, the guidance thread (SAY) and
// the sound player's thread (PLAY): one lock keeps them whole.
class WalkLog {
public:
    bool open(const std::string& path)
    {
        m_file = std::fopen(path.c_str(), "wb");
        return m_file != nullptr;
    }
    ~WalkLog()
    {
        if (m_file)
            std::fclose(m_file);
    }
    // Virtual time is counted from here on.
    void startDrive()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_origin = platform::clock().nowMs();
    }
    std::uint64_t ms() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return platform::clock().nowMs() - m_origin;
    }
    void line(const std::string& keyword, const std::string& fields)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_file)
            return;
        const std::uint64_t at = platform::clock().nowMs() - m_origin;
        std::fprintf(m_file, "%s\t%llu%s%s\n", keyword.c_str(), static_cast<unsigned long long>(at),
            fields.empty() ? "" : "\t", fields.c_str());
        std::fflush(m_file);
        m_lines.push_back(keyword);
    }
    std::vector<std::string> keywords() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    mutable std::mutex m_lock;
    std::FILE* m_file = nullptr;
    std::uint64_t m_origin = 0;
    std::vector<std::string> m_lines;
};

// The core's sound player: every sentence is logged and handed on to the
// real player.
class RecordingSoundPlayer final : public ISoundPlayer {
public:
    RecordingSoundPlayer(SoundPlayerPtr player, WalkLog& log)
        : m_player(std::move(player))
        , m_log(log)
    {
    }
    bool init(std::int32_t flag, const char16_t* folder, const char16_t* languageWord) override
    {
        return m_player->init(flag, folder, languageWord);
    }
    void say(const char16_t* sentence) override
    {
        if (sentence) {
            m_log.line("SAY", utf8(sentence));
            ++sentences;
        }
        m_player->say(sentence);
    }
    void clear() override { m_player->clear(); }
    void stop() override { m_player->stop(); }

    std::atomic<int> sentences { 0 };

private:
    SoundPlayerPtr m_player;
    WalkLog& m_log;
};

void logWave(WalkLog& log, const WaveEvent& event, std::atomic<int>& played)
{
    platform::device::WaveImage image;
    if (event.outcome != WaveOutcome::Played || !event.image
        || !platform::device::parseWave(event.image, event.byteCount, image) || !image.format.samplesPerSec)
        return;
    ++played;
    const platform::device::WaveFormat& f = image.format;
    const unsigned long long ms
        = (static_cast<unsigned long long>(image.frames) * 1000 + f.samplesPerSec / 2) / f.samplesPerSec;
    char text[96];
    std::snprintf(text, sizeof text, "\t%u/%u/%u\t%llu", unsigned(f.samplesPerSec), unsigned(f.bitsPerSample),
        unsigned(f.channels), ms);
    log.line("PLAY", utf8(event.name) + text);
}

// The routing object's end of the drive, from its thread.
class DriveEnd : public SignalReceiver {
public:
    void onReached() { reached = true; }
    void onPosition(const GpsPositionInfo& position)
    {
        if (position.status != 2)
            return;
        fixSeen = true;
        std::lock_guard<std::mutex> guard(m_lock);
        m_at = { position.x, position.y };
    }
    FloatPoint at()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_at;
    }
    std::atomic<bool> fixSeen { false };

private:
    std::mutex m_lock;
    FloatPoint m_at { 0, 0 };

public:
    std::atomic<bool> reached { false };
};

// The manoeuvres of the advices the routing object hands out, from its
// thread, in the order they come: a manoeuvre is a junction point with a
// manoeuvre code, pictured once one of its advices brought a junction
// picture (not the straight-on kind, which the distance view's arrow shows).
class AdviceWatch : public SignalReceiver {
public:
    struct Now {
        int manoeuvre = -1;
        bool pictured = false;
    };
    void onAdvice(const IAdvice* advice)
    {
        if (!advice)
            return;
        auto* a = const_cast<IAdvice*>(advice);
        const FloatPoint at = a->getJunctionPoint();
        const Key key { at.x, at.y, a->getManoeuvreCode() };
        const JunctionPictogramListPtr pictures = a->getPictograms();
        const bool pictured = pictures && !pictures->records.empty() && pictures->records.front()
            && pictures->records.front()->kind != 11;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_keys.empty() || !(m_keys.back() == key)) {
            m_keys.push_back(key);
            m_now.pictured = false;
        }
        m_now.manoeuvre = static_cast<int>(m_keys.size()) - 1;
        m_now.pictured = m_now.pictured || pictured;
    }
    Now now()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_now;
    }

private:
    struct Key {
        float x;
        float y;
        std::int32_t code;
        bool operator==(const Key&) const = default;
    };
    std::mutex m_lock;
    std::vector<Key> m_keys;
    Now m_now;
};

// Lets everything a step of the virtual clock set off run to its end: every
// other thread of the process has done what it was woken for and sleeps
// again (a thread woken by another counts as running until it does). Only a
// hang reaches the bound; false then.
bool otherThreadsSettle()
{
    return testsupport::waitUntil([] { return platform::otherThreadsWait(); });
}

// Moves the virtual clock on from a thread of its own while the
// user-interface thread waits inside the core (the simulated drive's start
// waits there for its first fix), until `done` holds.
class ClockTicker {
public:
    ClockTicker(std::uint64_t stepMs, const std::atomic<bool>& done)
        : m_thread([this, stepMs, &done] {
            platform::Clock& clock = platform::clock();
            while (!m_stop && !done) {
                clock.advance(stepMs);
                static_cast<void>(otherThreadsSettle());
            }
        })
    {
    }
    ~ClockTicker()
    {
        m_stop = true;
        m_thread.join();
    }
    ClockTicker(const ClockTicker&) = delete;
    ClockTicker& operator=(const ClockTicker&) = delete;

private:
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// ---------------------------------------------------------------------------
// Reading the screen

CMainFrame* mainFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

template <class T> T* shownView()
{
    CMainFrame* frame = mainFrame();
    return frame ? dynamic_cast<T*>(frame->GetActiveView()) : nullptr;
}

CTrekkoDoc* document()
{
    CMainFrame* frame = mainFrame();
    CView* view = frame ? frame->GetActiveView() : nullptr;
    return view ? dynamic_cast<CTrekkoDoc*>(view->GetDocument()) : nullptr;
}

template <class T> T* childWidget(CWnd* parent, int id)
{
    if (!parent || !parent->m_hWnd)
        return nullptr;
    const HWND hwnd = ::GetDlgItem(parent->m_hWnd, id);
    return hwnd ? dynamic_cast<T*>(CWnd::FromHandlePermanent(hwnd)) : nullptr;
}

// Whether a screen pixel is within a 5-6-5 step of a colour.
bool near(COLORREF pixel, COLORREF colour)
{
    const auto close = [](int a, int b) { return std::abs(a - b) <= 12; };
    return pixel != CLR_INVALID && close(GetRValue(pixel), GetRValue(colour))
        && close(GetGValue(pixel), GetGValue(colour)) && close(GetBValue(pixel), GetBValue(colour));
}

int countNear(RECT area, COLORREF colour)
{
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            n += near(UiDriver::pixel(x, y), colour) ? 1 : 0;
    return n;
}

// The street names of the route description as the map view shows a next
// street: cut at the tilde, motorway words abbreviated.
std::set<std::u16string> routeStreets(const std::vector<RouteDescriptionRecord>& records)
{
    std::set<std::u16string> streets;
    for (const RouteDescriptionRecord& r : records)
        for (std::u16string text : { r.firstText, r.secondText, r.displayText }) {
            CMapView::cutAtTilde(text);
            CMapView::abbreviateMotorwayNames(text);
            if (!text.empty())
                streets.insert(text);
        }
    return streets;
}

// ---------------------------------------------------------------------------
// The walk

class Walk {
public:
    Walk(const Options& options, UiDriver& driver, WalkLog& log)
        : m_o(options)
        , m_driver(driver)
        , m_log(log)
        , m_suffix(optionSuffix(options))
    {
    }

    RecordingSoundPlayer* player = nullptr;
    std::atomic<int> wavesPlayed { 0 };
    std::vector<std::string> failures;
    std::vector<std::u16string> boxes;

    void check(bool ok, const std::string& what)
    {
        if (!ok)
            failures.push_back(what);
    }

    // Runs on the main menu, inside the program's loop.
    void run()
    {
        testsupport::MessageBoxCapture systemBoxes;
        walkToTheMap();
        check(systemBoxes.calls().empty(), "a system message box came up");
        check(boxes.empty(), "a message came up: " + (boxes.empty() ? "" : utf8(boxes.back())));
    }

    // What the walk does, on stderr, so that a stalled walk shows where.
    static void trace(const std::string& what) { std::fprintf(stderr, "walk: %s\n", what.c_str()); }

    // A popup the walk did not ask for (a damaged layout puts another
    // button under a tap), still up after a step's time: the driver leaves
    // it with Back, then with Escape; one it cannot leave either way is a
    // failure of its own and is ended, so the walk always ends. Popups that
    // wait for the program (a calculation's progress) are waited out.
    // Called whenever the loop is idle; true when it pressed a key.
    bool leaveAnUnaskedPopup(std::uint64_t nowMs)
    {
        CWnd* modal = UiDriver::modal();
        if (!modal || m_leaving || dynamic_cast<CProgressDlg*>(modal)
            || dynamic_cast<CWaitForGpsDlg*>(modal)) {
            m_stuckModal = HWND();
            return false;
        }
        if (modal->m_hWnd != m_stuckModal) {
            m_stuckModal = modal->m_hWnd;
            m_stuckSince = nowMs;
            m_stuckTries = 0;
            return false;
        }
        if (nowMs - m_stuckSince < kStepBudgetMs * (m_stuckTries + 1))
            return false;
        std::string name = modal->GetRuntimeClass() ? modal->GetRuntimeClass()->m_lpszClassName : "popup";
        if (auto* box = dynamic_cast<CMsgBoxMin*>(modal))
            name += " \"" + utf8(box->message()) + "\"";
        // As a scripted step, after which the popup's loop looks whether it
        // has ended.
        const int tries = m_stuckTries++;
        m_driver.then([this, tries, name] {
            m_leaving = true;
            if (tries == 0) {
                check(false, "a " + name + " the walk did not ask for stayed up; left with Back");
                key(hardwareKey(u"Back"));
            } else if (tries == 1) {
                check(false, "the " + name + " did not close with Back; Escape");
                key(VK_ESCAPE);
            } else {
                check(false, "the " + name + " could not be left with Back or Escape");
                m_driver.endModal(IDCANCEL);
            }
            m_leaving = false;
        });
        return true;
    }

    void screenshot(const std::string& name)
    {
        m_driver.runUntilIdle();
        const std::string file = name + (name == "sdl-map" ? "" : m_suffix);
        const std::string path = (fs::path(m_o.screenshots) / (file + ".png")).string();
        check(UiDriver::screenshot(path), "screenshot " + path + " not saved");
        checkScreen(file);
        m_log.line("SCREEN", file);
        m_shots.push_back(path);
    }
    // The screen as the user sees it: no ghost of an earlier screen under
    // a translucent control, nothing overlapping, every caption fitting.
    void checkScreen(const std::string& where)
    {
        m_driver.runUntilIdle();
        if (CMainFrame* frame = mainFrame()) {
            // The address view paints its labels itself, each over its field.
            std::vector<const CLayoutLabel*> labels;
            HWND labelWindow {};
            if (auto* address = shownView<CAdressView>()) {
                for (int i = 0; i < 4; ++i)
                    labels.push_back(&address->label(i));
                labelWindow = address->m_hWnd;
            }
            for (const std::string& fault :
                testsupport::layoutFaults(frame->m_hWnd, kLayered, labels, labelWindow))
                check(false, where + ": " + fault);
            for (const std::string& fault : testsupport::ghostFaults(frame->m_hWnd, m_driver))
                check(false, where + ": " + fault);
        }
    }
    // The map as it comes back from another screen or a popup, before
    // anything paints it again.
    void checkMapReached(const std::string& from)
    {
        check(shownView<CMapView>() != nullptr, "the map did not come back from " + from);
        checkScreen("map from " + from + m_suffix);
    }
    const std::vector<std::string>& shots() const { return m_shots; }

    // The start notice as a driver answers it: its picture, its text and
    // buttons held to the caption check, then Return, which presses the
    // focused Continue.
    void answerStartNotice()
    {
        auto* box = dynamic_cast<CMsgBoxMin*>(UiDriver::modal());
        if (!box) {
            check(false, "the start notice is not the program's message box");
            return;
        }
        m_driver.runUntilIdle();
        const std::string file = "start-notice" + m_suffix;
        const std::string path = (fs::path(m_o.screenshots) / (file + ".png")).string();
        check(UiDriver::screenshot(path), "screenshot " + path + " not saved");
        for (const std::string& fault : testsupport::layoutFaults(box->m_hWnd))
            check(false, file + ": " + fault);
        m_log.line("SCREEN", file);
        m_shots.push_back(path);

        check(UiDriver::focus() == box->secondButton().m_hWnd,
            "the start notice's Continue does not have the focus");
        // Quit would end the program before the main menu stands.
        m_driver.key(VK_RETURN);
        if (box->ContinueModal()) {
            check(false, "Return did not answer the start notice");
            m_driver.endModal(IDYES);
        }
    }

private:
    // Taps the middle of the shown screen's button of that layout key.
    bool tap(const std::u16string& key)
    {
        trace("tap " + utf8(key));
        auto* view = shownView<CBaseView>();
        const CLinkedButton* button = view ? view->findButton(key) : nullptr;
        if (!button || !button->m_hWnd || !UiDriver::visible(button->m_hWnd)) {
            check(false, "no button " + utf8(key) + " on the screen");
            return false;
        }
        const RECT r = UiDriver::windowRect(button->m_hWnd);
        m_driver.tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        m_driver.runUntilIdle();
        return true;
    }

    UINT hardwareKey(const char16_t* name) const
    {
        CMainFrame* frame = mainFrame();
        if (!frame)
            return 0;
        const auto found = frame->hardwareKeys().keys.find(name);
        return found == frame->hardwareKeys().keys.end() ? 0 : static_cast<UINT>(found->second);
    }
    void key(UINT vk)
    {
        trace("key " + std::to_string(vk));
        m_driver.key(vk);
        m_driver.runUntilIdle();
    }

    std::u16string caption(const std::u16string& key)
    {
        auto* view = shownView<CBaseView>();
        const CLinkedButton* button = view ? view->findButton(key) : nullptr;
        return button && button->m_hWnd ? UiDriver::text(button->m_hWnd) : u"";
    }

    template <class T> bool waitFor(const char* what)
    {
        const bool shown = m_driver.runUntil([] { return shownView<T>() != nullptr; }, kStepBudgetMs);
        check(shown, std::string("the ") + what + " did not show");
        return shown;
    }

    // The list popup of a choice button: the name typed, OK to search, OK
    // to take the first result.
    void answerList(const std::u16string& typed)
    {
        m_driver.onModal(RUNTIME_CLASS(CListPopup), { [this, typed] {
            m_driver.type(typed);
            m_driver.tapControl(CSimplePopup::kOkId);
            m_driver.runUntilIdle();
            m_driver.tapControl(CSimplePopup::kOkId);
        } });
    }
    // The edit popup of the house numbers: the number typed, OK to look it
    // up, OK to take it.
    void answerEdit(const std::u16string& typed)
    {
        m_driver.onModal(RUNTIME_CLASS(CEditPopup), { [this, typed] {
            m_driver.type(typed);
            m_driver.tapControl(CSimplePopup::kOkId);
            m_driver.runUntilIdle();
            m_driver.tapControl(CSimplePopup::kOkId);
        } });
    }

    // From the route manager: the destination menu, the address view, the
    // address typed and chosen, start navigation (add to the route).
    bool enterAddress(const Address& a, bool first)
    {
        if (!tap(u"newtarget") || !waitFor<CTargetView>("destination menu"))
            return false;
        if (first) {
            // The map's only country is preset.
            check(caption(u"country") == u"Deutschland", "the country shown is " + utf8(caption(u"country")));
            screenshot("destination-menu");
        }
        if (!tap(u"adress") || !waitFor<CAdressView>("address view"))
            return false;
        answerList(a.city);
        tap(u"city");
        answerList(a.street);
        tap(u"street");
        answerEdit(a.number);
        tap(u"housenumber");
        check(caption(u"street") == a.street, "the street chosen is " + utf8(caption(u"street")));
        check(caption(u"housenumber") == a.number,
            "the house number chosen is " + utf8(caption(u"housenumber")));
        if (first)
            screenshot("address-first");
        return tap(u"startnavi") && waitFor<CRouteManagerView>("route manager");
    }

    void walkToTheMap()
    {
        auto* menu = shownView<CMainMenuView>();
        check(menu != nullptr, "the main menu did not show");
        if (!menu)
            return;
        screenshot("main-menu");
        if (!tap(u"route") || !waitFor<CRouteManagerView>("route manager"))
            return;
        CTrekkoDoc* doc = document();
        zeb::IntfPtr<IRouteManager> route = doc ? doc->getRouteManager() : zeb::IntfPtr<IRouteManager>();
        if (!route) {
            check(false, "no route manager");
            return;
        }
        if (!enterAddress(m_o.reverse ? kSecondAddress : kFirstAddress, true))
            return;
        check(route->getCount() == 1,
            "the route holds " + std::to_string(route->getCount()) + " points, not 1");
        screenshot("routemanager-points");
        if (!enterAddress(m_o.reverse ? kFirstAddress : kSecondAddress, false))
            return;
        check(route->getCount() == 2,
            "the route holds " + std::to_string(route->getCount()) + " points, not 2");

        // The route options of the route manager, and the calculation.
        if (!tap(u"calcroute") || !waitFor<CRouteOptionsView>("route options"))
            return;
        screenshot("route-options");
        m_driver.onModal(RUNTIME_CLASS(CMsgBoxMin), { [this] {
            if (auto* box = dynamic_cast<CMsgBoxMin*>(UiDriver::modal()))
                boxes.push_back(box->message());
            m_driver.endModal(IDOK);
        } });
        const std::size_t boxesBefore = boxes.size();
        tap(u"startnavi");
        waitFor<CRouteManagerView>("route manager after the calculation");
        // A calculation that ends with a status other than 8 shows a box; one
        // that ends with 8 leaves every leg calculated.
        check(boxes.size() == boxesBefore,
            "a failure box came up: " + (boxes.empty() ? "" : utf8(boxes.back())));
        // The first point is where the route starts: the legs lead to the others.
        for (std::int32_t i = 1; i < route->getCount(); ++i) {
            const zeb::IntfPtr<ITarget> point = route->getTarget(i);
            check(
                point && point->getRouteDistance() >= 0, "leg " + std::to_string(i) + " was not calculated");
        }
        check(route->getTotalDistance() > 0 && route->getTotalTime() > 0,
            "the route's totals are " + std::to_string(route->getTotalDistance()) + " m, "
                + std::to_string(route->getTotalTime()) + " s");
        if (auto* manager = shownView<CRouteManagerView>()) {
            const std::u16string header = manager->headerLabel().text();
            check(header.find_first_of(u"123456789") != std::u16string::npos,
                "the header shows no distance: " + utf8(header));
            // The town's route takes well under a minute at its roads' speeds.
            check(header.find(u" 00 h 00 min") == std::u16string::npos,
                "the header reads no time for " + std::to_string(route->getTotalTime())
                    + " s: " + utf8(header));
            screenshot("routemanager-legs");
            // The second point in the centre, with its leg; then back up.
            if (CRouteSummaryButton* next = manager->summary(u"bottom1"); next && next->m_hWnd) {
                const RECT r = UiDriver::windowRect(next->m_hWnd);
                trace("tap bottom1");
                m_driver.tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
                m_driver.runUntilIdle();
            }
            CRouteSummaryButton* centre = manager->summary(u"center");
            check(
                manager->selected() == 1 && centre && centre->distanceText().find_first_of(u"123456789") == 0,
                "the centre summary shows no leg: "
                    + (centre ? utf8(centre->distanceText()) : std::string()));
            tap(u"scrollup");
            check(manager->selected() == 0, "the selection did not go back to the first point");
        }

        // The whole route on the map.
        if (!tap(u"showmap") || !waitFor<CMapView>("map view"))
            return;
        checkMapReached("the route manager");
        settle();
        // The whole route fills the map to its edges, where the buttons
        // cover the flags: one step out shows both.
        key(hardwareKey(u"ZoomOut"));
        settle();
        screenshot("map-route");
        checkRouteOnMap(*route);
        if (m_o.sdl)
            readBackWindow();

        // The map menu: Return opens it, the road sections from it.
        const UINT ret = 13;
        std::vector<int> entries;
        bool sectionsSeen = false;
        std::vector<std::u16string> sectionTexts;
        // The map menu closed with Back.
        m_driver.onModal(RUNTIME_CLASS(CMapPopup), { [&] {
            if (auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal()))
                for (int i = 0; i < popup->entryCount(); ++i)
                    entries.push_back(popup->entry(i)->id);
            screenshot("map-menu");
            key(hardwareKey(u"Back"));
        } });
        key(ret);
        m_driver.runUntil([] { return UiDriver::modal() == nullptr; }, kStepBudgetMs);
        check(entries == (std::vector<int> { 1, 2, 11, 3 }), "the map menu's entries differ");
        checkMapReached("the map menu");

        // The road sections, closed with Return.
        m_driver.onModal(RUNTIME_CLASS(CMapPopup), { [&] {
            chooseEntry(2);
            m_driver.onModal(RUNTIME_CLASS(CSimplePopup), { [&] {
                sectionsSeen = true;
                if (auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal()))
                    for (int i = 0; i < popup->entryCount(); ++i)
                        sectionTexts.push_back(popup->entry(i)->text2);
                screenshot("road-sections");
                key(ret);
            } });
        } });
        key(ret);
        m_driver.runUntil([] { return UiDriver::modal() == nullptr; }, kStepBudgetMs);
        check(sectionsSeen, "the road sections did not show");
        checkSections(*route, sectionTexts);
        checkMapReached("the road sections");

        holdOnTheMap();
        if (!m_o.drive) {
            showAPoiOnTheMap();
            return;
        }
        if (drive(*route))
            driveAgain(*route);
    }

    // The map left from its menu; from the destination menu a POI of the
    // whole map, of the preset category, shown on the map. Then the POI is
    // added to the route and shown again: its flag keeps off its name.
    void showAPoiOnTheMap()
    {
        m_driver.onModal(RUNTIME_CLASS(CMapPopup), { [&] { chooseEntry(1); } });
        key(13);
        m_driver.runUntil([] { return UiDriver::modal() == nullptr; }, kStepBudgetMs);
        const bool fromTheRoute = shownView<CRouteManagerView>() != nullptr;
        if (!openTheWholeMapPois(fromTheRoute) || !chooseAPoi() || !tap(u"btnShowMap")
            || !waitFor<CMapView>("map with the POI"))
            return;
        checkMapReached("the POI search");
        if (!fromTheRoute)
            return;
        // Back to the search, the POI into the route, and shown once more.
        m_driver.onModal(RUNTIME_CLASS(CMapPopup), { [&] { chooseEntry(1); } });
        key(13);
        m_driver.runUntil([] { return UiDriver::modal() == nullptr; }, kStepBudgetMs);
        if (!waitFor<CPOINationalView>("POI search again") || !tap(u"btnStartNavi")
            || !waitFor<CRouteManagerView>("route manager with the POI"))
            return;
        if (!openTheWholeMapPois(true) || !chooseAPoi() || !tap(u"btnShowMap")
            || !waitFor<CMapView>("map with the POI in the route"))
            return;
        checkMapReached("the POI search");
        checkNameBesideTheFlag();
        screenshot("map-poi-flag");
    }

    // From the route manager (its new-destination button) or the main menu.
    bool openTheWholeMapPois(bool fromTheRoute)
    {
        if (!tap(fromTheRoute ? u"newtarget" : u"target"))
            return false;
        return waitFor<CTargetView>("destination menu for a POI") && tap(u"poi")
            && waitFor<CPOIMainView>("POI menu") && tap(u"national")
            && waitFor<CPOINationalView>("POI search in the whole map");
    }

    // A petrol station, "Tank" typed in the preset category.
    bool chooseAPoi()
    {
        bool found = false;
        m_driver.onModal(RUNTIME_CLASS(CListPopup), { [&] {
            m_driver.type(u"Tank");
            m_driver.tapControl(CSimplePopup::kOkId);
            m_driver.runUntilIdle();
            auto* list = dynamic_cast<CSimplePopup*>(UiDriver::modal());
            found = list && list->entryCount() > 0;
            if (found)
                m_driver.tapControl(CSimplePopup::kOkId);
            else
                m_driver.endModal(IDCANCEL);
        } });
        tap(u"btnPoiSelect");
        m_driver.runUntil([] { return UiDriver::modal() == nullptr; }, kStepBudgetMs);
        check(found, "no POI found for \"Tank\"");
        return found;
    }

    // The POI, a point of the route, is shown with its flag; its name stands
    // on the map whole, no pixel of the flag over it.
    void checkNameBesideTheFlag()
    {
        CTrekkoDoc* doc = document();
        zeb::IntfPtr<IMapControl> map;
        if (doc && doc->navLib())
            doc->navLib()->getMapControl(map, false);
        zeb::IntfPtr<IRouteManager> route = doc ? doc->getRouteManager() : zeb::IntfPtr<IRouteManager>();
        auto* impl = dynamic_cast<MapControlImpl*>(map.get());
        zeb::IntfPtr<ITarget> poi = doc ? doc->getCurrentTarget() : zeb::IntfPtr<ITarget>();
        if (!impl || !map->getWindow() || !poi || !poi->hasObject() || !route) {
            check(false, "no POI shown on the map");
            return;
        }
        check(route->getCount() == 3,
            "the route holds " + std::to_string(route->getCount()) + " points, not 3 with the POI");
        const std::u16string name = poi->getObjectName();
        auto* context = mapdisplay::MapDrawContext::from(impl->mapCore().drawContext());
        const MapLabel* label = nullptr;
        if (context)
            for (const MapLabel& l : context->state().labels.labels())
                if (l.text == name)
                    label = &l;
        check(label != nullptr, "the POI's name \"" + utf8(name) + "\" is not on the map");
        if (!label)
            return;
        const RECT window = UiDriver::windowRect(map->getWindow());
        const RECT& box = label->box.bounds;
        const RECT onScreen { window.left + box.left, window.top + box.top, window.left + box.right,
            window.top + box.bottom };
        const int red = countNear(onScreen, kFlagRed);
        check(red == 0, "the flag covers " + std::to_string(red) + " pixels of \"" + utf8(name) + "\"");
        // Nor does a control over the map (a button, the zoom bar) stand on it.
        const HWND parent = GetParent(map->getWindow());
        for (HWND c = parent ? GetWindow(parent, GW_CHILD) : HWND(); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (c == map->getWindow() || !UiDriver::visible(c))
                continue;
            const RECT r = UiDriver::windowRect(c);
            check(r.right <= onScreen.left || onScreen.right <= r.left || r.bottom <= onScreen.top
                    || onScreen.bottom <= r.top,
                "a control over the map stands on \"" + utf8(name) + "\"");
        }
    }

    // A hold on the map opens the held place's popup; Back closes it.
    void holdOnTheMap()
    {
        CTrekkoDoc* doc = document();
        zeb::IntfPtr<IMapControl> map;
        if (doc && doc->navLib())
            doc->navLib()->getMapControl(map, false);
        if (!map || !map->getWindow()) {
            check(false, "no map control for the hold");
            return;
        }
        bool held = false;
        m_driver.onModal(RUNTIME_CLASS(CMapContextDlg), { [&] {
            held = true;
            screenshot("map-held-place");
            m_driver.endModal(IDCANCEL);
        } });
        const RECT window = UiDriver::windowRect(map->getWindow());
        const int x = (window.left + window.right) / 2;
        const int y = (window.top + window.bottom) / 2;
        trace("hold");
        m_driver.press(x, y);
        m_driver.runUntil([&] { return held; }, kStepBudgetMs);
        m_driver.release(x, y);
        m_driver.runUntilIdle();
        check(held, "a hold on the map opened no popup");
        checkMapReached("the held place's popup");
    }

    // Lets the map control paint what it was asked to show.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            m_driver.advance(kDriveStepMs);
            m_driver.runUntilIdle();
        }
    }

    // The selection moved down to the entry of that id, chosen with Return.
    void chooseEntry(int id)
    {
        auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal());
        if (!popup) {
            check(false, "no menu to choose from");
            return;
        }
        int index = -1;
        for (int i = 0; i < popup->entryCount(); ++i)
            if (popup->entry(i)->id == id)
                index = i;
        if (index < 0) {
            check(false, "no menu entry " + std::to_string(id));
            m_driver.endModal(IDCANCEL);
            return;
        }
        for (int guard = 0; popup->selection() < index && guard < 20; ++guard)
            key(40);
        key(13);
    }

    // The destination flags at both points, and the route's colour near them
    // and along the way.
    void checkRouteOnMap(IRouteManager& route)
    {
        CTrekkoDoc* doc = document();
        zeb::IntfPtr<IMapControl> map;
        if (doc && doc->navLib())
            doc->navLib()->getMapControl(map, false);
        if (!map || !map->getWindow()) {
            check(false, "no map control");
            return;
        }
        const RECT window = UiDriver::windowRect(map->getWindow());
        // The flag grows by whole steps on a screen denser than 96 dpi.
        int k = 1;
        if (const HDC screen = GetDC(nullptr)) {
            k = std::max(1, GetDeviceCaps(screen, LOGPIXELSX) / 96);
            ReleaseDC(nullptr, screen);
        }
        int routePixels = countNear(window, kPlannedRouteColour) + countNear(window, kGuidedRouteColour);
        check(routePixels > 100, "the route is not drawn (" + std::to_string(routePixels) + " pixels)");
        for (std::int32_t i = 0; i < route.getCount(); ++i) {
            zeb::IntfPtr<ITarget> point = route.getTarget(i);
            FloatPoint at { 0, 0 };
            if (!point || !point->getPosition(at)) {
                check(false, "point " + std::to_string(i + 1) + " has no position");
                continue;
            }
            const POINT p = map->geoToScreen(at);
            const int x = window.left + p.x;
            const int y = window.top + p.y;
            // The flag stands with its foot at the point, rising to the right.
            trace("point " + std::to_string(i + 1) + " at " + std::to_string(x) + "," + std::to_string(y));
            const int red = countNear(RECT { x, y - 24 * k, x + 20 * k, y }, kFlagRed);
            check(red >= 20, "no flag at point " + std::to_string(i + 1) + " (" + std::to_string(red) + ")");
            const RECT around { x - 12, y - 12, x + 13, y + 13 };
            const int line = countNear(around, kPlannedRouteColour) + countNear(around, kGuidedRouteColour);
            check(line > 0, "the route does not reach point " + std::to_string(i + 1));
        }
    }

    // Every record of the route description is a road section, with its text.
    void checkSections(IRouteManager& route, const std::vector<std::u16string>& shown)
    {
        std::vector<RouteDescriptionRecord> records;
        if (zeb::IntfPtr<IRouting> routing = this->routing())
            routing->getRouteDescription(zeb::IntfPtr<IRouteManager>(&route), records);
        m_streets = routeStreets(records);
        check(!records.empty(), "the route has no description");
        // The sections run as far as the route manager's total.
        check(records.empty() || records.back().distance == route.getTotalDistance(),
            "the sections run " + (records.empty() ? std::string() : std::to_string(records.back().distance))
                + " m, the route " + std::to_string(route.getTotalDistance()) + " m");
        check(records.size() == shown.size(),
            std::to_string(shown.size()) + " road sections for " + std::to_string(records.size())
                + " records");
        for (std::size_t i = 0; i < std::min(records.size(), shown.size()); ++i)
            check(shown[i].find(records[i].displayText) != std::u16string::npos,
                "road section " + std::to_string(i) + " lacks " + utf8(records[i].displayText));
    }

    zeb::IntfPtr<IMapControl> mapControl()
    {
        zeb::IntfPtr<IMapControl> control;
        if (CTrekkoDoc* doc = document(); doc && doc->navLib())
            doc->navLib()->getMapControl(control, false);
        return control;
    }

    zeb::IntfPtr<IRouting> routing()
    {
        zeb::IntfPtr<IRouting> r;
        CTrekkoDoc* doc = document();
        if (doc && doc->navLib())
            doc->navLib()->getRouting(r, false);
        return r;
    }

    // The simulated drive from the map menu, until the destination; false
    // when it did not get there.
    bool drive(IRouteManager& route)
    {
        zeb::IntfPtr<IRouting> routing = this->routing();
        auto* map = shownView<CMapView>();
        if (!routing || !map) {
            check(false, "no routing or no map view for the drive");
            return false;
        }
        DriveEnd end;
        routing->destinationReached.connect(&end, &DriveEnd::onReached);
        AdviceWatch advices;
        routing->newAdvice.connect(&advices, &AdviceWatch::onAdvice);
        zeb::IntfPtr<IGPSManager> gps;
        if (CTrekkoDoc* doc = document(); doc && doc->navLib())
            doc->navLib()->getGPSManager(gps, false);
        if (gps)
            gps->positionChanged.connect(&end, &DriveEnd::onPosition);
        platform::device::resetSound();
        m_driver.onModal(RUNTIME_CLASS(CMapPopup), { [&] { chooseEntry(11); } });
        m_log.startDrive();
        {
            // The start waits for the first fix of the drive's positions.
            ClockTicker ticker(kStartStepMs, end.fixSeen);
            key(13);
        }
        m_driver.runUntil([] { return UiDriver::modal() == nullptr; }, kStepBudgetMs);

        auto* to = childWidget<CTextLineWidget>(map, CMapView::kToStreetId);
        auto* distance = childWidget<CDigitWidget>(map, CMapView::kDistanceId);
        check(to && distance, "the map view has no next-street or distance panel");
        const HWND picture = ::GetDlgItem(map->m_hWnd, CMapView::kSchematicId);
        check(picture != nullptr, "the map view has no junction picture");
        // The junction picture at each step of a manoeuvre after its first:
        // by then the view has taken the manoeuvre's advice in.
        std::vector<PictureSample> pictureSamples;
        const zeb::IntfPtr<IMapControl> mapControl = this->mapControl();
        testsupport::DriveFrames judge(route);
        check(judge.routeShown(), "the route has no shape to follow");
        if (!m_o.frames.empty() && !m_frames) {
            std::error_code ec;
            fs::create_directories(m_o.frames, ec);
            m_frames.reset(std::fopen((fs::path(m_o.frames) / "frames.txt").string().c_str(), "wb"));
            check(m_frames != nullptr, "cannot write " + m_o.frames + "/frames.txt");
        }
        int lastManoeuvre = -1;
        bool pictureShown = false;
        std::u16string lastStreet;
        std::int32_t lastDistance = -1;
        bool firstAdvice = false;
        bool halfway = false;
        bool panelsSeen = false;
        int shownLines = 0;
        std::int32_t longest = 0;
        int rises = 0;
        std::set<std::u16string> wrong;
        while (!end.reached && m_log.ms() < kDriveBudgetMs) {
            step();
            if (!to || !distance)
                continue;
            const std::u16string street = to->caption();
            const std::int32_t metres = distance->value2();
            const bool visible = UiDriver::visible(to->m_hWnd) && UiDriver::visible(distance->m_hWnd);
            panelsSeen = panelsSeen || visible;
            const AdviceWatch::Now now = advices.now();
            const bool shown = picture && UiDriver::visible(picture);
            if (shown != pictureShown) {
                m_log.line("PICTURE", shown ? "1" : "0");
                pictureShown = shown;
            }
            if (visible && now.manoeuvre >= 0 && now.manoeuvre == lastManoeuvre)
                pictureSamples.push_back(
                    { now.manoeuvre, now.pictured, distance->value() >= 1, shown, metres });
            lastManoeuvre = now.manoeuvre;
            if (mapControl && mapControl->getWindow())
                frameOfTheDrive(judge, *mapControl, end.at(), visible, end.reached);
            if (street != lastStreet || metres != lastDistance) {
                if (street == lastStreet && metres > lastDistance && lastDistance >= 0)
                    ++rises;
                m_log.line("SHOWN", std::to_string(metres) + "\t" + utf8(street));
                ++shownLines;
                longest = std::max(longest, metres);
                if (!street.empty() && !m_streets.count(street))
                    wrong.insert(street);
                lastStreet = street;
                lastDistance = metres;
            }
            if (!firstAdvice && visible && !street.empty()) {
                firstAdvice = true;
                screenshot("map-first-advice");
                checkRoutePanels();
            }
            if (!halfway && firstAdvice && closerToTheEnd(route, end.at())) {
                halfway = true;
                screenshot("map-halfway");
            }
        }
        routing->destinationReached.disconnect(&end);
        routing->newAdvice.disconnect(&advices);
        if (gps)
            gps->positionChanged.disconnect(&end);
        checkJunctionPictures(pictureSamples);
        reportFrames(judge, "");
        check(end.reached,
            "the destination was not reached in " + std::to_string(kDriveBudgetMs / 1000) + " s");
        if (!end.reached)
            return false;
        m_log.line("REACHED", "");
        screenshot("map-destination");
        check(firstAdvice, "no next street was shown");
        check(halfway, "the drive never got halfway");
        check(panelsSeen, "the guidance panels never showed");
        check(shownLines > 1, "the panels hardly changed");
        check(longest > 0, "the distance view never showed a distance");
        check(wrong.empty(), "next streets not on the route: " + (wrong.empty() ? "" : utf8(*wrong.begin())));
        check(rises * 4 <= shownLines, "the distances rose " + std::to_string(rises) + " times");
        check(player && player->sentences > 0, "no sentence reached the sound player");
        // The last waves are played out on the virtual clock.
        const std::uint64_t after = m_log.ms();
        const auto hidden = [&] {
            return to && distance && !UiDriver::visible(to->m_hWnd) && !UiDriver::visible(distance->m_hWnd);
        };
        while (m_log.ms() - after < kAfterDriveBudgetMs && !hidden())
            step();
        check(hidden(), "the guidance panels stay after the end");
        int memoryWaves = 0;
        for (const platform::device::SoundRecord& s : platform::device::soundRecords())
            memoryWaves += s.alias.empty() ? 1 : 0;
        check(memoryWaves > 0, "no wave was played");
        check(wavesPlayed > 0, "the player saw no wave");
        return true;
    }

    // The junction picture at a step of the drive: whether it showed, with
    // the guidance panels, for the manoeuvre of the latest advice (its index
    // in the drive's order, pictured once an advice of it brought a
    // picture), in the distance view's bar phase or not.
    struct PictureSample {
        int manoeuvre;
        bool pictured;
        bool bar;
        bool shown;
        std::int32_t metres;
    };

    // A manoeuvre's junction picture shows until the manoeuvre is passed:
    // through its bar phase, where the advice of the last turn announces the
    // destination after it and brings no picture of its own; a manoeuvre
    // without a picture (the approach to the destination) shows none, so the
    // last turn's picture is gone after the turn.
    void checkJunctionPictures(const std::vector<PictureSample>& samples)
    {
        int last = -1;
        for (const PictureSample& s : samples)
            if (s.pictured)
                last = std::max(last, s.manoeuvre);
        check(last >= 0, "no manoeuvre of the drive showed a junction picture");
        int lastTurnBar = 0;
        int afterLastTurn = 0;
        std::vector<std::int32_t> lost;
        std::vector<std::int32_t> stray;
        for (const PictureSample& s : samples) {
            if (s.pictured && s.bar) {
                lastTurnBar += s.manoeuvre == last ? 1 : 0;
                if (!s.shown)
                    lost.push_back(s.metres);
            }
            if (!s.pictured) {
                afterLastTurn += s.manoeuvre > last ? 1 : 0;
                if (s.shown)
                    stray.push_back(s.metres);
            }
        }
        check(lastTurnBar > 0, "the last turn's bar phase was never seen");
        check(afterLastTurn > 0, "no advice after the last turn was seen");
        check(lost.empty(),
            "the junction picture was gone in its manoeuvre's bar phase " + std::to_string(lost.size())
                + " times, first at " + (lost.empty() ? std::string() : std::to_string(lost.front())) + " m");
        check(stray.empty(),
            "a junction picture showed for a manoeuvre without one " + std::to_string(stray.size())
                + " times, first at " + (stray.empty() ? std::string() : std::to_string(stray.front()))
                + " m");
    }

    // The map menu's simulation once more after the arrival: the route is
    // driven again from its start with its guidance (a refusal would be a
    // message, which fails the walk), and the drive is stopped from the map
    // menu, its replay with it.
    void driveAgain(IRouteManager& route)
    {
        zeb::IntfPtr<IRouting> routing = this->routing();
        auto* map = shownView<CMapView>();
        zeb::IntfPtr<IGPSManager> gps;
        if (CTrekkoDoc* doc = document(); doc && doc->navLib())
            doc->navLib()->getGPSManager(gps, false);
        if (!routing || !map || !gps) {
            check(false, "no routing, map view or GPS manager for the second drive");
            return;
        }
        DriveEnd end;
        gps->positionChanged.connect(&end, &DriveEnd::onPosition);
        m_driver.onModal(RUNTIME_CLASS(CMapPopup), { [&] { chooseEntry(11); } });
        {
            // The position the previous drive ended at may come once more
            // before the replay's first fix: the clock moves on until the
            // start is over.
            const std::atomic<bool> started { false };
            ClockTicker ticker(kStartStepMs, started);
            key(13);
        }
        m_driver.runUntil([] { return UiDriver::modal() == nullptr; }, kStepBudgetMs);
        auto* distance = childWidget<CDigitWidget>(map, CMapView::kDistanceId);
        const zeb::IntfPtr<IMapControl> mapControl = this->mapControl();
        testsupport::DriveFrames judge(route);
        const auto frame = [&](bool over) {
            if (mapControl && mapControl->getWindow())
                frameOfTheDrive(
                    judge, *mapControl, end.at(), distance && UiDriver::visible(distance->m_hWnd), over);
        };
        bool panels = false;
        for (int i = 0; i < 100 && !panels; ++i) {
            step();
            panels = distance && UiDriver::visible(distance->m_hWnd);
            frame(false);
        }
        // A few seconds of the drive under guidance.
        for (int i = 0; i < 10 && panels; ++i) {
            step();
            frame(false);
        }
        reportFrames(judge, " second");
        const FloatPoint at = end.at();
        gps->positionChanged.disconnect(&end);
        m_log.line("AGAIN", std::to_string(routing->isNavigating()) + "\t" + std::to_string(panels));
        check(routing->isNavigating(), "the second drive runs without guidance");
        check(panels, "the guidance panels did not show on the second drive");
        check(end.fixSeen && !closerToTheEnd(route, at),
            "the second drive does not start at the route's start");
        screenshot("map-second-drive");

        // The map menu stops it.
        std::vector<int> entries;
        m_driver.onModal(RUNTIME_CLASS(CMapPopup), { [&] {
            if (auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal()))
                for (int i = 0; i < popup->entryCount(); ++i)
                    entries.push_back(popup->entry(i)->id);
            chooseEntry(4);
        } });
        key(13);
        m_driver.runUntil([] { return UiDriver::modal() == nullptr; }, kStepBudgetMs);
        for (int i = 0; i < 10; ++i) {
            step();
            frame(true);
        }
        check(std::find(entries.begin(), entries.end(), 4) != entries.end(),
            "the map menu offers no stop during the second drive");
        check(!routing->isNavigating() && !gps->isReplaying(), "the second drive goes on after its stop");
    }

    // The frame of this step of a drive, judged (testsupport/navlib/routeframes.h)
    // and kept as a picture with --frames.
    void frameOfTheDrive(
        testsupport::DriveFrames& judge, IMapControl& map, FloatPoint at, bool guidance, bool over)
    {
        const bool judged = judge.frame(map, at, guidance, over, m_log.ms());
        if (m_frames)
            saveFrame(m_frames.get(), judge.metresToTheEnd(at), judged);
    }

    void reportFrames(const testsupport::DriveFrames& judge, const std::string& drive)
    {
        m_log.line("ROUTE FRAMES" + drive,
            std::to_string(judge.judged()) + "\t" + std::to_string(judge.faults().size()));
        check(judge.judged() > 0, "no frame of the" + drive + " drive showed guidance");
        check(judge.faults().empty(),
            std::to_string(judge.faults().size()) + " of " + std::to_string(judge.judged()) + " frames of the"
                + drive + " drive do not show the pointer at its anchor with the route at it and ahead");
        for (std::size_t i = 0; i < judge.faults().size() && i < 8; ++i)
            check(false, "frame at " + judge.faults()[i]);
    }

    // The screen of this step of a drive as a picture in the frames'
    // folder, and its line in frames.txt: the picture's name, the walk's
    // time, the metres left to the destination, whether it was judged.
    // Names carry the time in seven digits, so that they sort in time order.
    void saveFrame(std::FILE* list, double toTheEnd, bool judged)
    {
        const unsigned long long ms = m_log.ms();
        char name[40];
        std::snprintf(name, sizeof name, "frame-%07llu.png", ms);
        check(UiDriver::screenshot((fs::path(m_o.frames) / name).string()), std::string(name) + " not saved");
        std::fprintf(list, "%s %llu %d %d\n", name, ms, int(toTheEnd), judged ? 1 : 0);
        std::fflush(list);
    }

    // Whether the vehicle stands nearer to the last point than to the first,
    // as the crow flies.
    static bool closerToTheEnd(IRouteManager& route, FloatPoint at)
    {
        FloatPoint first { 0, 0 };
        FloatPoint last { 0, 0 };
        const zeb::IntfPtr<ITarget> a = route.getTarget(0);
        const zeb::IntfPtr<ITarget> b = route.getTarget(route.getCount() - 1);
        if (!a || !b || !a->getPosition(first) || !b->getPosition(last) || (at.x == 0 && at.y == 0))
            return false;
        const auto squared = [](FloatPoint p, FloatPoint q) {
            // A degree of longitude is shorter by the cosine of the latitude
            // (about 0.65 here); the comparison needs no more.
            const double dx = (double(p.x) - q.x) * 0.65;
            const double dy = double(p.y) - q.y;
            return dx * dx + dy * dy;
        };
        return squared(at, last) < squared(at, first);
    }

    // Every combination of the route-information switches, on the map
    // while guiding: no panel covers another or the vehicle arrow, which is
    // held at the map's anchor while the map follows the drive heading up.
    void checkRoutePanels()
    {
        CTrekkoDoc* doc = document();
        CMainFrame* frame = mainFrame();
        zeb::IntfPtr<IMapControl> map;
        if (doc && doc->navLib())
            doc->navLib()->getMapControl(map, false);
        if (!doc || !frame || !map || !map->getWindow()) {
            check(false, "no map for the route panels' check");
            return;
        }
        std::int32_t x = 0;
        std::int32_t y = 0;
        map->getPointerAnchor(x, y);
        const RECT window = UiDriver::windowRect(map->getWindow());
        // The arrow and its shadow reach this far from its point.
        constexpr int kReach = 17;
        const RECT arrow { window.left + x - kReach, window.top + y - kReach, window.left + x + kReach,
            window.top + y + kReach };
        RouteInfoSection& info = doc->routeInfo();
        const std::array<bool*, 6> switches { &info.showNextEta, &info.showNextDistance,
            &info.showNextDuration, &info.showCompEta, &info.showCompDistance, &info.showCompDuration };
        std::array<bool, 6> kept {};
        for (std::size_t i = 0; i < switches.size(); ++i)
            kept[i] = *switches[i];
        for (unsigned mask = 0; mask < (1u << switches.size()); ++mask) {
            std::string name = "route information ";
            for (std::size_t i = 0; i < switches.size(); ++i) {
                *switches[i] = (mask >> i) & 1u;
                name += *switches[i] ? '1' : '0';
            }
            doc->UpdateAllViews(nullptr, 3);
            m_driver.runUntilIdle();
            for (const std::string& fault : testsupport::layoutFaults(frame->m_hWnd, kLayered))
                check(false, name + m_suffix + ": " + fault);
            for (const std::string& fault :
                testsupport::coverFaults(frame->m_hWnd, arrow, "the vehicle arrow"))
                check(false, name + m_suffix + ": " + fault);
        }
        for (std::size_t i = 0; i < switches.size(); ++i)
            *switches[i] = kept[i];
        doc->UpdateAllViews(nullptr, 3);
        m_driver.runUntilIdle();
    }

    // One step of virtual time and all it sets off: the fixes the replay
    // hands out in it are matched, handed to the map and painted before the
    // step is over, however long the threads take to get their turns.
    void step()
    {
        m_driver.advance(kDriveStepMs);
        settleStep();
    }

    // Runs the loop until every other thread sleeps and nothing is left
    // for the loop: what the threads posted or sent is handled and painted,
    // and what the loop handed to them is done. A message another thread
    // sends holds its sender asleep until the loop answers it, so the loop's
    // queue must be empty too.
    void settleStep()
    {
        for (;;) {
            if (!m_driver.runUntilIdle())
                return;
            if (!otherThreadsSettle()) {
                check(false, "a thread of the program never comes to rest");
                return;
            }
            if (HIWORD(GetQueueStatus(QS_ALLINPUT)) == 0 && platform::otherThreadsWait())
                return;
        }
    }

    // The frame the sdl window shows, read back: the screen scaled by the
    // zoom, pixel for pixel.
    void readBackWindow()
    {
        platform::ui::HostFrame frame;
        if (!platform::ui::readHostFrame(frame)) {
            check(false, "the sdl window cannot be read back");
            return;
        }
        const int zoom = frame.width / m_o.width;
        check(zoom >= 1 && frame.width == m_o.width * zoom && frame.height == m_o.height * zoom,
            "the sdl window is " + std::to_string(frame.width) + "x" + std::to_string(frame.height));
        const std::string path = (fs::path(m_o.screenshots) / "sdl-map.png").string();
        check(platform::ui::savePixelsPng(frame.width, frame.height, frame.pixels.data(), path),
            "sdl-map.png not saved");
        m_log.line("SCREEN", "sdl-map");
        m_shots.push_back(path);
        if (zoom < 1 || frame.width != m_o.width * zoom)
            return;
        // The screen's pixels widened as the display shows them.
        const std::vector<std::uint16_t> screen = platform::ui::screenSurface()->pixels();
        if (screen.size() != std::size_t(m_o.width) * std::size_t(m_o.height)) {
            check(false, "the screen has " + std::to_string(screen.size()) + " pixels");
            return;
        }
        int differ = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                const COLORREF c = platform::ui::displayColor565(
                    screen[std::size_t(y / zoom) * std::size_t(m_o.width) + std::size_t(x / zoom)]);
                const std::uint32_t expected
                    = std::uint32_t(GetRValue(c)) << 16 | std::uint32_t(GetGValue(c)) << 8 | GetBValue(c);
                differ
                    += (frame.pixels[std::size_t(y) * std::size_t(frame.width) + std::size_t(x)] & 0xFFFFFF)
                        != expected
                    ? 1
                    : 0;
            }
        check(differ == 0, std::to_string(differ) + " pixels of the sdl window differ from the screen");
    }

    // frames.txt while the drives keep their frames (--frames).
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_frames { nullptr, &std::fclose };
    HWND m_stuckModal {};
    std::uint64_t m_stuckSince = 0;
    int m_stuckTries = 0;
    bool m_leaving = false;
    const Options& m_o;
    UiDriver& m_driver;
    WalkLog& m_log;
    std::string m_suffix;
    std::vector<std::string> m_shots;
    std::set<std::u16string> m_streets;
};

// The device root, copied: the demo device, or a root given by --device.
bool copyRoot(const Options& o, const std::string& into, std::string& error)
{
    if (o.device.empty()) {
        const testsupport::DemoDevice& demo = testsupport::DemoDevice::instance();
        if (!demo.ok()) {
            error = "the demo device cannot be built: " + demo.error();
            return false;
        }
        if (!demo.copyInto(into)) {
            error = "the demo device cannot be copied";
            return false;
        }
        return true;
    }
    std::error_code ec;
    if (!fs::is_directory(o.device, ec)) {
        error = o.device + " is no folder";
        return false;
    }
    fs::copy(o.device, into,
        fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks,
        ec);
    if (ec) {
        error = "cannot copy " + o.device + ": " + ec.message();
        return false;
    }
    return true;
}

// The trip log the program started by itself and ended when it closed: its
// rows (the file the log keeps them in) hold a trip of a start row, a row at
// the destination and an end row, and the spreadsheet was made from them.
std::string tripLogRows(const std::string& root)
{
    std::string rows;
    const fs::path file = fs::path(root) / "My Flash Disk" / "triplog.xls.tmp";
    if (std::FILE* f = std::fopen(file.string().c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            rows.append(buffer, n);
        std::fclose(f);
    }
    return rows;
}

// The destination's row is written on the thread that tells the destination
// reached, which may run after the walk has seen it: the program is closed
// only once the row is there (or a hang's bound has passed).
void waitForTheDestinationRow(const std::string& root)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (tripLogRows(root).find("\nIntermediate point\t") == std::string::npos
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::vector<std::string> tabFields(const std::string& row)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = row.find('\t', at);
        fields.push_back(row.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos)
            return fields;
        at = tab + 1;
    }
}

// Seconds of a row's "dd.mm.yyyy" and "hh:mm:ss" since the start of the
// year 1 of the proleptic calendar; -1 when they are no date and time.
long long clockSeconds(const std::string& date, const std::string& time)
{
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(date.c_str(), "%2d.%2d.%4d", &day, &month, &year) != 3
        || std::sscanf(time.c_str(), "%2d:%2d:%2d", &hour, &minute, &second) != 3 || month < 1 || month > 12)
        return -1;
    // Days from the civil date, with March as the year's first month.
    const int y = year - (month <= 2 ? 1 : 0);
    const int m = month <= 2 ? month + 9 : month - 3;
    const long long days = 365LL * y + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + day - 1;
    return days * 86400 + hour * 3600LL + minute * 60LL + second;
}

// `ranMs`: the virtual time the program ran, which no trip in it outlasts.
void checkTripLog(Walk& walk, WalkLog& log, const std::string& root, std::uint64_t ranMs)
{
    const fs::path folder = fs::path(root) / "My Flash Disk";
    const std::string rows = tripLogRows(root);
    std::vector<std::string> kinds;
    std::vector<std::string> header;
    long long startClock = -1;
    std::size_t at = 0;
    while (at < rows.size()) {
        const std::size_t end = rows.find('\n', at);
        std::string row = rows.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? rows.size() : end + 1;
        if (!row.empty() && row.back() == '\r')
            row.pop_back();
        const std::vector<std::string> fields = tabFields(row);
        const std::string& kind = fields.front();
        if (kind == "Points")
            header = fields;
        if (kind != "Start" && kind != "Intermediate point" && kind != "End")
            continue;
        kinds.push_back(kind);
        // The log keeps its rows in the device's code page.
        log.line("TRIPLOG", utf8(platform::toWide(row)));

        // Every row's total time is the time driven, and the clock moved
        // with it: a simulated drive does not set the clock to its own
        // times. Durations show hours, minutes and seconds of the day.
        auto column = [&](const char* title) -> std::string {
            const auto it = std::find(header.begin(), header.end(), title);
            const std::size_t i = static_cast<std::size_t>(it - header.begin());
            return it != header.end() && i < fields.size() ? fields[i] : std::string();
        };
        const long long clock = clockSeconds(column("Date"), column("Time"));
        int hours = 0, minutes = 0, seconds = 0;
        const bool total
            = std::sscanf(column("Duration (total)").c_str(), "%2d:%2d:%2d", &hours, &minutes, &seconds) == 3;
        if (kind == "Start")
            startClock = clock;
        walk.check(clock >= 0 && startClock >= 0 && total, "the trip log's row has no time: " + row);
        if (clock < 0 || startClock < 0 || !total)
            continue;
        const long long driven = hours * 3600LL + minutes * 60LL + seconds;
        walk.check(static_cast<std::uint64_t>(driven) * 1000 <= ranMs,
            "the trip log's row took " + column("Duration (total)") + " of a run of "
                + std::to_string(ranMs / 1000) + " s: " + row);
        const long long off = ((clock - startClock - driven) % 86400 + 86400) % 86400;
        walk.check(off <= 1 || off >= 86399,
            "the trip log's row took " + column("Duration (total)") + " while the clock moved "
                + std::to_string(clock - startClock) + " s: " + row);
    }
    const std::vector<std::string> trip = { "Start", "Intermediate point", "End" };
    walk.check(kinds == trip,
        "the trip log holds " + std::to_string(kinds.size())
            + " rows, not a start, the destination and an end");
    std::error_code ec;
    walk.check(
        fs::file_size(folder / "triplog.xls", ec) > 0 && !ec, "the trip log's spreadsheet was not made");
}

// Switches the program's language of the copied device to German: the
// route server's configuration in the program folder names it.
bool speakGerman(const std::string& root)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != "navlib.ini")
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find("Language=1");
        if (at == std::string::npos)
            return false;
        text.replace(at, 10, "Language=2");
        std::ofstream out(it->path(), std::ios::binary | std::ios::trunc);
        out << text;
        return static_cast<bool>(out);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (const int status = parse(argc, argv, o); status >= 0)
        return status;
    std::error_code ec;
    fs::create_directories(o.out, ec);
    fs::create_directories(o.screenshots, ec);
    const std::string suffix = optionSuffix(o);
    WalkLog log;
    if (!log.open((fs::path(o.out) / ("walk" + suffix + ".txt")).string())) {
        std::fprintf(stderr, "trekko_walk: cannot write into %s\n", o.out.c_str());
        return 2;
    }

    testsupport::TempDeviceRoot root;
    std::string error;
    if (!copyRoot(o, root.path(), error)) {
        std::fprintf(stderr, "trekko_walk: %s\n", error.c_str());
        return 2;
    }
    if (o.german && !speakGerman(root.path())) {
        std::fprintf(stderr, "trekko_walk: the copied device has no NavLib.ini to switch to German\n");
        return 2;
    }
    platform::registry::reload();
    std::string printed;
    std::string errors;
    if (testsupport::runMkdevice({ "--print-program", "trekko" }, printed, errors) != 0) {
        std::fprintf(stderr, "trekko_walk: mkdevice --print-program: %s\n", errors.c_str());
        return 2;
    }
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r'))
        printed.pop_back();

    // With a drive the trip log starts by itself and records it.
    if (o.drive && !ProfileWriteString(u"driverlog", u"autostart", u"1", u"\\My Flash Disk\\prefs.ini")) {
        std::fprintf(stderr, "trekko_walk: prefs.ini cannot be written\n");
        return 2;
    }
    // The map follows the drive in the perspective view.
    if (o.birdView && !ProfileWriteString(u"automode", u"3dview", u"1", u"\\My Flash Disk\\prefs.ini")) {
        std::fprintf(stderr, "trekko_walk: prefs.ini cannot be written\n");
        return 2;
    }
    // The perspective's tilt as a user's file may hold it.
    if (!o.birdAngle.empty()
        && !ProfileWriteString(
            u"birdview", u"angle", platform::fromUtf8(o.birdAngle).c_str(), u"\\My Flash Disk\\prefs.ini")) {
        std::fprintf(stderr, "trekko_walk: prefs.ini cannot be written\n");
        return 2;
    }

    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    {
        testsupport::UiFixture ui(o.width, o.height);
        UiDriver driver(ui);
        Walk walk(o, driver, log);

        // The real wiring, with the sound player recording on its way.
        TrekkoWiring wiring = realTrekkoWiring();
        const zeb::RefCntPtr<NavLibBackend, zeb::MTModel> production = productionBackend();
        if (!production) {
            std::fprintf(stderr, "trekko_walk: out of memory\n");
            return 2;
        }
        NavLibBackend backend = *production;
        backend.makeSoundPlayer = [&walk, &log] {
            SoundPlayerPtr waves = createWaveSoundPlayer(
                [&walk, &log](const WaveEvent& e) { logWave(log, e, walk.wavesPlayed); });
            if (!waves)
                return SoundPlayerPtr();
            auto* recorder = new (std::nothrow) RecordingSoundPlayer(waves, log);
            walk.player = recorder;
            return zeb::adopt<SoundPlayerPtr>(static_cast<ISoundPlayer*>(recorder));
        };
        wiring.createCore = [&backend](std::int32_t cacheKB) {
            platform::cesfs::registerModule();
            return createNavLib(cacheKB, backend);
        };

        // The start notice, answered with Return; the walk records and
        // closes every later box of the program's own kind itself.
        driver.onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] { walk.answerStartNotice(); } });

        // The walk starts once the main menu stands in the program's loop;
        // until then the virtual clock moves on whenever the loop is idle.
        platform::ui::IdleHook steps = platform::ui::setIdleHook(nullptr);
        bool walked = false;
        int idle = 0;
        platform::ui::setIdleHook([&] {
            if (steps())
                return true;
            if (walked && walk.leaveAnUnaskedPopup(ui.clock().nowMs()))
                return true;
            if (!walked && !UiDriver::modal() && shownView<CMainMenuView>()) {
                walked = true;
                walk.run();
                if (o.drive)
                    waitForTheDestinationRow(root.path());
                if (CMainFrame* frame = mainFrame())
                    frame->PostMessage(WM_TREKKO_QUIT);
                return true;
            }
            ui.clock().advance(100);
            return ++idle < 2000;
        });

        std::vector<std::string> args = { "trekko", "--root", root.path(), "--program", printed, "--backend",
            o.sdl ? "sdl" : "headless", "--screen", o.screen };
        std::vector<char*> argv2;
        for (std::string& a : args)
            argv2.push_back(a.data());
        argv2.push_back(nullptr);
        const std::uint64_t programStart = ui.clock().nowMs();
        const int exit = trekkoMain(int(args.size()), argv2.data(), std::move(wiring));
        const std::uint64_t programRan = ui.clock().nowMs() - programStart;
        platform::ui::setIdleHook(std::move(steps));
        walk.check(exit == 0, "the program ended with " + std::to_string(exit));
        walk.check(walked, "the main menu never came up");
        for (const std::u16string& failure : ui.failures())
            walk.check(false, "window system: " + utf8(failure));
        if (o.drive)
            checkTripLog(walk, log, root.path(), programRan);

        // Every screenshot is a picture of its own.
        std::set<std::string> pictures;
        for (const std::string& path : walk.shots()) {
            std::FILE* f = std::fopen(path.c_str(), "rb");
            std::string bytes;
            if (f) {
                char buffer[65536];
                for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
                    bytes.append(buffer, n);
                std::fclose(f);
            }
            walk.check(!bytes.empty(), path + " missing");
            walk.check(pictures.insert(bytes).second, path + " shows the same as an earlier screenshot");
        }

        for (const std::string& failure : walk.failures) {
            std::fprintf(stderr, "FAIL: %s\n", failure.c_str());
            status = 1;
        }
    }
    platform::registry::reload();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("trekko_walk: %s, %.1f s\n", status ? "failed" : "done", seconds);
    return status;
}
