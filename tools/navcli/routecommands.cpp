// navcli route | drive: the destination built from a typed address, a route
// list of a position target and the destination calculated by the core's
// routing, and the drive along the route (routing's simulated drive, or a GPS
// log replayed by the GPS manager) with the core's events printed as they
// come: sentences spoken, waves played, advices, positions, navigation state,
// recalculations and the targets reached. Asked for frames, the drive is
// watched through the core's map control in a headless window, one picture
// per position printed.
#include "tools/navcli/routecommands.h"

#include "app/prefs/devicesections.h"
#include "app/shellservices.h"
#include "foundation/geometry.h"
#include "foundation/signals.h"
#include "guidance/advicelist.h"
#include "guidance/advisorconfig.h"
#include "guidance/waveplayer.h"
#include "navlib/iadresssearch.h"
#include "navlib/igpsmanager.h"
#include "navlib/ilogfacility.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/iroutemanager.h"
#include "navlib/irouting.h"
#include "navlib/isoundplayer.h"
#include "navlib/itarget.h"
#include "navlib/navlibbackend.h"
#include "navlib/navrecords.h"
#include "onboard/server/ionboardserver.h"
#include "platform/device/sound.h"
#include "platform/device/wave.h"
#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/files/program.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/threads.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/winuser.h"
#include "positioning/gpsreceiver.h"
#include "positioning/streamgpsreceiver.h"
#include "positionrecords/positionrecords.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"
#include "tools/navcli/mapfolder.h"
#include "tools/navcli/mapview.h"
#include "tools/navcli/targetcommands.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace navcli {
namespace {

const char* const kUsage
    = "usage: navcli --root DIR [--dataset NAME] route --from LON LAT --country NAME --city NAME\n"
      "              --street NAME [--number N] [--type 1..6] [--png FILE] [--size WxH]\n"
      "       navcli --root DIR [--dataset NAME] drive (the options of route)\n"
      "              [--rate R | --virtual-clock] [--timeout S] [--every N] [--triplog FILE]\n"
      "              [--log FILE] [--frames DIR [--perspective [--tilt N]]]\n"
      "route prints the destination (TARGET lon lat country city street number), the\n"
      "route from LON LAT to it (ROUTE status distance time) and its driving\n"
      "instructions (SECTION runningDistance firstText displayText); with --png the\n"
      "map with the whole route is saved (PNG path width height). drive then replays\n"
      "the route as a simulated drive (with --log the GPS log FILE instead, until the\n"
      "destination or the log's end) and prints its events (SAY, PLAY, ADVICE, POS,\n"
      "NAV, RECALC, REACHED) and at the end SOUND played ms failed (waves played,\n"
      "their milliseconds, waves that failed). --frames DIR saves the map following\n"
      "the drive after each position printed (DIR/frame-MS.png, listed in\n"
      "DIR/frames.txt), in the bird view with --perspective (--tilt 1..84 degrees).\n"
      "Exit 0 when the route was found (drive: the destination reached), 1 when the\n"
      "address, the route or the drive failed or timed out, 2 on an error.\n";

// Virtual time moves in steps this long while a drive runs on the virtual
// clock.
constexpr std::uint64_t kVirtualStepMs = 100;
// How long, in real time, the end of a drive (stopping the replay, playing
// the queued waves, taking the picture, closing the core) may take.
constexpr int kTeardownLimitSeconds = 120;

int misuse(const std::string& fault) { return tools::usageError("navcli", kUsage, "%s", fault.c_str()); }

std::string utf8(const std::u16string& s) { return platform::toUtf8(s); }
std::string utf8(const char16_t* s) { return platform::toUtf8(s ? s : u""); }

bool integer(const char* text, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return *text && end && *end == 0;
}

struct Options {
    bool drive = false;
    float fromLon = 0, fromLat = 0;
    bool from = false;
    AddressQuery address;
    long type = 0;
    const char* png = nullptr;
    int width = 240, height = 320;
    bool sized = false;
    float rate = 0;
    bool rated = false;
    bool virtualClock = false;
    long timeout = 3600;
    long every = 1;
    const char* triplog = nullptr;
    const char* log = nullptr; // a GPS log replayed in place of the simulation
    const char* frames = nullptr; // the folder of the drive's frames
    bool framed = false; // frames are taken (--frames, or a frame hook)
    bool perspective = false;
    long tilt = 0; // 0: the stored tilt
};

bool isCommandWord(const std::string& a) { return a == "route" || a == "drive"; }

int parse(int argc, char** argv, Options& o, bool hooked)
{
    // drive's own options are known once the command word is.
    for (int i = 1; i < argc; ++i) {
        if (isCommandWord(argv[i])) {
            o.drive = std::string(argv[i]) == "drive";
            break;
        }
    }
    bool seenCommand = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto need = [&](int n) { return i + n < argc; };
        const char** text = a == "--country" ? &o.address.country
            : a == "--city"                  ? &o.address.city
            : a == "--street"                ? &o.address.street
            : a == "--number"                ? &o.address.number
            : a == "--png"                   ? &o.png
            : a == "--triplog"               ? &o.triplog
            : a == "--log" && o.drive        ? &o.log
            : a == "--frames" && o.drive     ? &o.frames
                                             : nullptr;
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (text && need(1)) {
            *text = argv[++i];
        } else if (a == "--from" && need(2)) {
            if (!tools::parseFloat(argv[i + 1], o.fromLon) || !tools::parseFloat(argv[i + 2], o.fromLat)
                || o.fromLon < -180 || o.fromLon > 180 || o.fromLat < -90 || o.fromLat > 90)
                return misuse("--from: bad value");
            o.from = true;
            i += 2;
        } else if (a == "--type" && need(1)) {
            if (!integer(argv[++i], o.type) || o.type < 1 || o.type > 6)
                return misuse(std::string("--type: bad value \"") + argv[i] + "\" (1..6)");
        } else if (a == "--size" && need(1)) {
            if (!platform::ui::parseScreenSize(argv[++i], o.width, o.height))
                return misuse(std::string("--size: bad value \"") + argv[i] + "\"");
            o.sized = true;
        } else if (a == "--rate" && need(1) && o.drive) {
            if (!tools::parseFloat(argv[++i], o.rate) || o.rate <= 0 || o.rate > 1000)
                return misuse(std::string("--rate: bad value \"") + argv[i] + "\"");
            o.rated = true;
        } else if (a == "--virtual-clock" && o.drive) {
            o.virtualClock = true;
        } else if (a == "--timeout" && need(1) && o.drive) {
            if (!integer(argv[++i], o.timeout) || o.timeout < 1 || o.timeout > 86400)
                return misuse(std::string("--timeout: bad value \"") + argv[i] + "\"");
        } else if (a == "--every" && need(1) && o.drive) {
            if (!integer(argv[++i], o.every) || o.every < 1)
                return misuse(std::string("--every: bad value \"") + argv[i] + "\"");
        } else if (a == "--perspective" && o.drive) {
            o.perspective = true;
        } else if (a == "--tilt" && need(1) && o.drive) {
            // The perspective takes a tilt strictly between 0 and 85 degrees.
            if (!integer(argv[++i], o.tilt) || o.tilt < 1 || o.tilt > 84)
                return misuse(std::string("--tilt: bad value \"") + argv[i] + "\" (1..84)");
        } else if (isCommandWord(a) && !seenCommand) {
            seenCommand = true;
        } else if (a.size() > 1 && a[0] == '-') {
            const bool valued = text || a == "--from" || a == "--type" || a == "--size"
                || (o.drive
                    && (a == "--rate" || a == "--timeout" || a == "--every" || a == "--log" || a == "--frames"
                        || a == "--tilt"));
            return misuse(valued ? a + ": needs a value" : "unknown option " + a);
        } else {
            return misuse(std::string("unexpected argument \"") + argv[i] + "\"");
        }
    }
    const std::string command = o.drive ? "drive" : "route";
    if (!rootMode())
        return misuse(command + ": needs --root DIR");
    if (!o.from || !o.address.country || !o.address.city || !o.address.street)
        return misuse(command + ": needs --from, --country, --city and --street");
    if (!*o.address.street)
        return misuse("--street: empty name");
    o.framed = o.frames || hooked;
    if (o.frames && !*o.frames)
        return misuse("--frames: empty folder name");
    if (o.log && !*o.log)
        return misuse("--log: empty file name");
    if (o.sized && !o.png && !o.framed)
        return misuse("--size: needs --png FILE or --frames DIR");
    if (o.perspective && !o.framed)
        return misuse("--perspective: needs --frames DIR");
    if (o.tilt && !o.perspective)
        return misuse("--tilt: needs --perspective");
    if (o.rated && o.virtualClock)
        return misuse("--rate and --virtual-clock exclude each other");
    return -1;
}

// Every event line goes through here, so that lines from the core's threads
// never interleave. Once the destination is reached only the waves still
// being played are printed; after close nothing is.
class EventPrinter {
public:
    // True when the line was printed.
    bool line(const std::string& text, bool wave = false)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed || (m_ending && !wave))
            return false;
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return true;
    }
    void end()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ending = true;
    }
    void close()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
    }

private:
    std::mutex m_lock;
    bool m_ending = false;
    bool m_closed = false;
};

// What became of the waves: the first failure of each kind reported on
// stderr once, and the plays that failed counted.
class SoundReport {
public:
    // The wave container the player was told to open, as a device path.
    void setContainer(const std::u16string& path)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_container = path;
    }
    // The player could not open the container: every wave it is handed fails.
    void containerFailed()
    {
        const std::u16string container = this->container();
        std::string host;
        std::error_code ec;
        const bool there = platform::mapDevicePath(container, host) == platform::PathStatus::Ok
            && std::filesystem::is_regular_file(host, ec);
        report(utf8(container), there);
    }
    void wave(const WaveEvent& event)
    {
        if (event.outcome == WaveOutcome::Played)
            return;
        ++m_failed;
        const bool damaged = event.outcome == WaveOutcome::TooLarge || event.outcome == WaveOutcome::NotWave;
        report(utf8(container()) + "\\" + utf8(event.name), damaged);
    }
    void failedPlays(std::size_t n) { m_failed += n; }
    std::size_t failed() const { return m_failed; }

private:
    std::u16string container()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_container;
    }
    void report(const std::string& file, bool damaged)
    {
        std::atomic<bool>& told = damaged ? m_toldDamaged : m_toldMissing;
        if (!told.exchange(true))
            std::fprintf(
                stderr, "navcli: sound: %s: %s\n", file.c_str(), damaged ? "damaged" : "cannot open");
    }

    std::mutex m_lock;
    std::u16string m_container;
    std::atomic<std::size_t> m_failed { 0 };
    std::atomic<bool> m_toldMissing { false };
    std::atomic<bool> m_toldDamaged { false };
};

// The core's sound player, printing each sentence it is handed.
class EchoSoundPlayer final : public ISoundPlayer {
public:
    EchoSoundPlayer(SoundPlayerPtr player, EventPrinter& out, SoundReport& report)
        : m_player(std::move(player))
        , m_out(out)
        , m_report(report)
    {
    }
    bool init(std::int32_t flag, const char16_t* folder, const char16_t* languageWord) override
    {
        std::u16string container = folder ? folder : u"";
        if (!container.empty() && container.back() != u'\\' && container.back() != u'/')
            container += u'\\';
        container += languageWord ? languageWord : u"";
        container += u"_waves.sfs";
        m_report.setContainer(container);
        m_opened = m_player->init(flag, folder, languageWord);
        if (!m_opened)
            m_report.containerFailed();
        return m_opened;
    }
    void say(const char16_t* sentence) override
    {
        if (sentence)
            m_out.line("SAY\t" + utf8(sentence));
        // Without its container the player plays none of the sentence's waves.
        if (sentence && !m_opened)
            m_report.failedPlays(sentenceWaveNames(sentence).size());
        m_player->say(sentence);
    }
    void clear() override { m_player->clear(); }
    void stop() override { m_player->stop(); }

private:
    SoundPlayerPtr m_player;
    EventPrinter& m_out;
    SoundReport& m_report;
    std::atomic<bool> m_opened { false };
};

// "PLAY name rate/bits/channels ms" for each wave the player played.
void printWave(EventPrinter& out, SoundReport& report, const WaveEvent& event)
{
    report.wave(event);
    platform::device::WaveImage image;
    if (event.outcome != WaveOutcome::Played || !event.image
        || !platform::device::parseWave(event.image, event.byteCount, image) || !image.format.samplesPerSec)
        return;
    const platform::device::WaveFormat& f = image.format;
    const unsigned long long ms
        = (static_cast<unsigned long long>(image.frames) * 1000 + f.samplesPerSec / 2) / f.samplesPerSec;
    char text[160];
    std::snprintf(text, sizeof text, "\t%u/%u/%u\t%llu", unsigned(f.samplesPerSec), unsigned(f.bitsPerSample),
        unsigned(f.channels), ms);
    out.line("PLAY\t" + utf8(event.name) + text, true);
}

// The drive's receivers on the routing and positioning facades.
class DriveEvents : public SignalReceiver {
public:
    DriveEvents(EventPrinter& out, long every)
        : m_out(out)
        , m_every(every)
    {
    }
    void onAdvice(const IAdvice* advice)
    {
        if (!advice)
            return;
        auto* a = const_cast<IAdvice*>(advice);
        // The text as the screen shows it: cut before the (last) at sign, the
        // destination's marker, as the route description cuts it.
        std::u16string text = a->getDisplayText() ? a->getDisplayText() : u"";
        const std::size_t at = text.rfind(u'@');
        if (at != std::u16string::npos)
            text.resize(at);
        m_out.line("ADVICE\t" + std::to_string(a->getDistanceToManoeuvre()) + "\t" + utf8(text));
    }
    void onPosition(const GpsPositionInfo& p)
    {
        if (p.status == 2) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_lastFix = p;
            }
            fixSeen = true;
            m_changed.notify_all();
        }
        if (m_positions++ % m_every != 0)
            return;
        char text[96];
        std::snprintf(text, sizeof text, "POS\t%d\t%.5f\t%.5f\t%d\t%d\t", int(p.status), double(p.x),
            double(p.y), int(p.speed), int(p.heading));
        if (m_out.line(text + utf8(p.street)))
            ++printed;
    }
    // The replayed log's receiver: its end.
    void onReplayStatus(std::int32_t code)
    {
        if (code != kGpsReplayEnded)
            return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_logEnded = true;
        }
        m_changed.notify_all();
    }
    void onNavigation(bool navigating) { m_out.line(navigating ? "NAV\ton" : "NAV\toff"); }
    void onRecalcStarted(std::int32_t) { m_out.line("RECALC\tstart"); }
    void onRecalcFinished() { m_out.line("RECALC\tend"); }
    void onIntermediate() { m_out.line("REACHED\tintermediate"); }
    void onDestination()
    {
        // The line itself is printed last, once the drive has been wound up.
        m_out.end();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_reached = true;
        }
        m_changed.notify_all();
    }

    // Waits up to `ms` of real time for the destination; true once reached.
    bool waitReached(int ms)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_reached; });
    }
    // Waits up to `ms` of real time for a fix, the destination or the log's end.
    void waitFix(int ms)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(
            lock, std::chrono::milliseconds(ms), [&] { return fixSeen.load() || m_reached || m_logEnded; });
    }
    bool reached()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reached;
    }
    bool logEnded()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_logEnded;
    }

    // The last matched fix of the drive, if any.
    bool lastFix(GpsPositionInfo& out)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        out = m_lastFix;
        return out.status == 2;
    }

    std::atomic<bool> fixSeen { false };
    // The positions printed so far: each gets a frame.
    std::atomic<long> printed { 0 };

private:
    EventPrinter& m_out;
    long m_every;
    std::atomic<long> m_positions { 0 };
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_logEnded = false;
    GpsPositionInfo m_lastFix;
};

// A thread that never waits holds a step of the virtual clock back for at
// most this long in real time.
constexpr std::chrono::seconds kSettleLimit { 30 };

// Waits until every other thread of the tool waits, kSettleLimit has passed
// or `stop`, when given, says so; false on the limit or the stop.
bool othersWait(const std::function<bool()>& stop = {})
{
    const auto giveUp = std::chrono::steady_clock::now() + kSettleLimit;
    while (!platform::otherThreadsWait()) {
        if (std::chrono::steady_clock::now() >= giveUp || (stop && stop()))
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Lets everything that the last step set off run to its end on this, the
// user-interface thread, too: its messages are handled (the map painted)
// until every other thread of the tool waits and nothing is left for the
// loop (no message posted or sent to it, no window to paint, no timer due).
// A thread that sends this thread a message sleeps until it is answered, so
// the queue is looked at once the others wait.
void settle()
{
    const auto giveUp = std::chrono::steady_clock::now() + kSettleLimit;
    for (;;) {
        pumpMessages();
        const bool others = othersWait();
        if (others && HIWORD(GetQueueStatus(QS_ALLINPUT)) == 0 && platform::otherThreadsWait())
            return;
        if (std::chrono::steady_clock::now() >= giveUp)
            return;
    }
}

// Moves the virtual clock on in small steps, each only once every other
// thread waits: a thread that is slow to start or to finish its work on a
// busy machine (the replay's reader, a recalculation) is never overtaken by
// the virtual seconds of a wait that counts on it. A thread that never
// waits holds a step back for at most kSettleLimit of real time. While held,
// it moves nothing: the user-interface thread steps the clock itself.
class ClockTicker {
public:
    ClockTicker()
        : m_thread([this] { run(); })
    {
    }
    ~ClockTicker()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ClockTicker(const ClockTicker&) = delete;
    ClockTicker& operator=(const ClockTicker&) = delete;

    // No step begins after this returns.
    void hold()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_held = true;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_held = false;
        }
        m_changed.notify_all();
    }

private:
    void run()
    {
        platform::Clock& clock = platform::clock();
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_changed.wait(lock, [&] { return m_stop || !m_held; });
                if (m_stop)
                    return;
            }
            static_cast<void>(othersWait([this] {
                std::lock_guard<std::mutex> guard(m_lock);
                return m_stop || m_held;
            }));
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stop)
                return;
            if (!m_held)
                clock.advance(kVirtualStepMs);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stop = false;
    bool m_held = false;
    std::thread m_thread;
};

// Ends the tool when winding up a drive takes too long: nothing may hang.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : m_thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_done; })) {
                std::fprintf(stderr, "navcli: drive: the navigation core did not stop\n");
                std::fflush(stdout);
                std::_Exit(1);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

// The core's map control in a headless top-level window of the screen's
// size, painted once, so that it counts as created and takes the positions
// the core hands it. Closed (its handlers off, the window gone) with the
// object.
class MapWindow {
public:
    // Null after a message on stderr (`what` names the option).
    static std::unique_ptr<MapWindow> open(INavLibCore& core, const Options& o, const char* what)
    {
        zeb::IntfPtr<IMapControl> control;
        core.getMapControl(control, true);
        if (!control) {
            std::fprintf(stderr, "navcli: %s: no map control\n", what);
            return nullptr;
        }
        const HWND frame = makeFrame(o.width, o.height);
        if (!frame || !control->create(frame, 0, 0, o.width, o.height)) {
            std::fprintf(stderr, "navcli: %s: the map window cannot be made\n", what);
            if (frame)
                DestroyWindow(frame);
            return nullptr;
        }
        pumpMessages();
        paintNow(control->getWindow());
        return std::unique_ptr<MapWindow>(new MapWindow(control, frame));
    }
    ~MapWindow()
    {
        m_control->shutdown();
        DestroyWindow(m_frame);
    }
    MapWindow(const MapWindow&) = delete;
    MapWindow& operator=(const MapWindow&) = delete;

    IMapControl& control() { return *m_control; }
    HWND window() { return m_control->getWindow(); }

private:
    MapWindow(zeb::IntfPtr<IMapControl> control, HWND frame)
        : m_control(std::move(control))
        , m_frame(frame)
    {
    }
    zeb::IntfPtr<IMapControl> m_control;
    HWND m_frame;
};

// The map control showing the whole route and, after a drive, the pointer at
// its last fix (`at`), saved as a PNG; 0, or the exit status after a message.
// The window of the drive's frames is taken when there is one (`shown`).
int savePicture(INavLibCore& core, const zeb::IntfPtr<IRouteManager>& list, const Options& o,
    const GpsPositionInfo* at = nullptr, MapWindow* shown = nullptr)
{
    std::unique_ptr<MapWindow> own;
    if (!shown) {
        own = MapWindow::open(core, o, "--png");
        if (!own)
            return 2;
        shown = own.get();
    }
    IMapControl& control = shown->control();
    control.setRouteList(list);
    // A paint builds the route's drawing, whose box showWholeRoute fits.
    paintNow(shown->window());
    control.showWholeRoute();
    // After a drive the pointer stands where the drive ended. A control made
    // after the drive is handed that fix itself.
    if (at) {
        control.setShowPointer(1);
        PositionRecord record;
        record.Longitude = at->x;
        record.Latitude = at->y;
        record.HDOP = 1.0F;
        record.Course = std::int16_t((360 - at->heading % 360) % 360);
        record.Speed = std::int16_t(at->speed);
        record.matchedPoint = { at->x, at->y };
        record.matchedCourse = record.Course;
        record.matchedSpeed = record.Speed;
        record.onStreet = 1;
        control.onPosition(record);
    }
    paintNow(shown->window());
    if (!platform::ui::saveWindowPng(shown->window(), o.png)) {
        std::fprintf(stderr, "navcli: %s: cannot be written\n", o.png);
        return 2;
    }
    std::printf("PNG\t%s\t%d\t%d\n", o.png, o.width, o.height);
    std::fflush(stdout);
    return 0;
}

// The drive watched: the map control following the drive in navigation mode
// in its window, as the program shows it while guiding by default (heading
// up, the position held a third up from the map's bottom; with the
// perspective, the bird view of the stored bird-view settings), one frame
// taken after each position printed. With a folder each frame is saved as
// DIR/frame-MS.png and listed in DIR/frames.txt (written whole at the end);
// a hook sees each frame.
class FrameCamera {
public:
    FrameCamera(std::unique_ptr<MapWindow> window, const Options& o, const DriveFrameHook& hook)
        : m_window(std::move(window))
        , m_o(o)
        , m_hook(hook)
    {
    }

    // The map control set up to follow the drive; null after a message.
    static std::unique_ptr<FrameCamera> open(INavLibCore& core, const zeb::IntfPtr<IRouteManager>& list,
        const Options& o, const DriveFrameHook& hook)
    {
        std::unique_ptr<MapWindow> window = MapWindow::open(core, o, "--frames");
        if (!window)
            return nullptr;
        IMapControl& control = window->control();
        // Where the map view holds the position: in the middle, a third up
        // from the bottom, lifted by 8 pixels (at 96 dots an inch).
        HDC screen = GetDC(nullptr);
        const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen)
            ReleaseDC(nullptr, screen);
        control.setPointerAnchor(o.width / 2, (o.height / 3) * 2 - 8 * std::max(dpi, 96) / 96);
        if (o.perspective) {
            // The bird view as the program's map shows it with the automatic
            // perspective: the stored bird-view settings.
            BirdviewSection bird;
            bird.attach(std::u16string(kDefaultConfigFolder) + u"\\prefs.ini");
            bird.load();
            control.setTilt(o.tilt ? std::int32_t(o.tilt) : bird.angle);
            control.setPerspectiveScale(bird.res);
            control.setEyeOffset(bird.z);
            control.setEyeDistance(bird.d);
            control.setAutoPerspective(1);
        }
        // Heading up, as the program's map is by default while guiding.
        control.setNorthUpNavigating(0);
        control.setRouteList(list);
        control.setNavigationMode(1);
        paintNow(window->window());
        return std::make_unique<FrameCamera>(std::move(window), o, hook);
    }

    MapWindow& window() { return *m_window; }

    // The frame of the positions printed since the last one, the map painted.
    // False when its picture could not be written (told once).
    bool take(
        IRouteManager& route, std::uint64_t ms, FloatPoint at, double metresLeft, bool guidance, bool reached)
    {
        UpdateWindow(m_window->window());
        if (m_hook)
            m_hook(DriveFrame { m_window->control(), route, ms, at, metresLeft, guidance, reached });
        if (!m_o.frames)
            return true;
        char name[40];
        std::snprintf(name, sizeof name, "frame-%07llu.png", static_cast<unsigned long long>(ms));
        const std::string path = (std::filesystem::path(m_o.frames) / name).string();
        if (!platform::ui::saveWindowPng(m_window->window(), path)) {
            if (!m_failed)
                std::fprintf(stderr, "navcli: --frames %s: %s cannot be written\n", m_o.frames, name);
            m_failed = true;
            return false;
        }
        char line[96];
        std::snprintf(line, sizeof line, "%s %llu %d %d\n", name, static_cast<unsigned long long>(ms),
            int(metresLeft), guidance ? 1 : 0);
        m_list += line;
        return true;
    }

    // DIR/frames.txt, whole; false after a message.
    bool finish()
    {
        if (!m_o.frames)
            return true;
        const std::string path = (std::filesystem::path(m_o.frames) / "frames.txt").string();
        if (!platform::replaceFileAtomically(path, m_list)) {
            std::fprintf(stderr, "navcli: --frames %s: frames.txt cannot be written: %s\n", m_o.frames,
                std::strerror(errno));
            return false;
        }
        return !m_failed;
    }

private:
    std::unique_ptr<MapWindow> m_window;
    const Options& m_o;
    const DriveFrameHook& m_hook;
    std::string m_list;
    bool m_failed = false;
};

// The device root's top folder on the host, an absolute path.
std::filesystem::path rootFolder()
{
    std::error_code ec;
    return std::filesystem::absolute(platform::deviceRoot(), ec).lexically_normal();
}

// The device path of an absolute host path that lies inside the device root;
// empty when it lies outside.
std::u16string devicePathInRoot(const std::filesystem::path& host)
{
    const std::string inside = host.lexically_relative(rootFolder()).generic_string();
    if (inside.empty() || inside.starts_with(".."))
        return {};
    std::u16string device = u"\\" + platform::fromUtf8(inside);
    std::replace(device.begin(), device.end(), u'/', u'\\');
    return device;
}

// The trip log's file: FILE's device path when it lies inside the device
// root, else a file in the root's top folder moved to FILE at the end.
struct TripLogFile {
    std::filesystem::path host;
    std::u16string device;
    std::filesystem::path written; // where the log writes, on the host
};

bool placeTripLog(const char* file, TripLogFile& out)
{
    std::error_code ec;
    out.host = std::filesystem::absolute(file, ec).lexically_normal();
    if (ec || !out.host.has_filename())
        return false;
    out.device = devicePathInRoot(out.host);
    out.written = out.host;
    if (out.device.empty()) {
        out.device = u"\\navcli-trip.xls";
        out.written = rootFolder() / "navcli-trip.xls";
    }
    return true;
}

bool finishTripLog(const TripLogFile& file)
{
    if (file.written == file.host)
        return true;
    std::error_code ec;
    std::filesystem::copy_file(
        file.written, file.host, std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::remove(file.written);
    // The rows the log kept while it ran stay beside FILE, as they would in the root.
    std::filesystem::path rows = file.written;
    rows += ".tmp";
    std::filesystem::path rowsAtHost = file.host;
    rowsAtHost += ".tmp";
    std::error_code rowsEc;
    std::filesystem::copy_file(rows, rowsAtHost, std::filesystem::copy_options::overwrite_existing, rowsEc);
    std::filesystem::remove(rows, rowsEc);
    return !ec;
}

// The GPS log the GPS manager replays: FILE's device path when it lies
// inside the device root, else a copy of it in the root's top folder
// (".navcli-log-XXXXXX"), removed with the object.
class ReplayLog {
public:
    ReplayLog() = default;
    ReplayLog(const ReplayLog&) = delete;
    ReplayLog& operator=(const ReplayLog&) = delete;
    ~ReplayLog()
    {
        std::error_code ec;
        if (!m_copy.empty())
            std::filesystem::remove(m_copy, ec);
    }

    // False after a message: the file cannot be read, or not be copied.
    bool place(const char* file)
    {
        if (const char* problem = tools::fileProblem(file, false)) {
            std::fprintf(stderr, "navcli: --log %s: %s\n", file, problem);
            return false;
        }
        const int readable = ::open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (readable < 0) {
            std::fprintf(stderr, "navcli: --log %s: %s\n", file, std::strerror(errno));
            return false;
        }
        ::close(readable);
        std::error_code ec;
        const std::filesystem::path host = std::filesystem::absolute(file, ec).lexically_normal();
        // Inside the root: used in place when its device path leads back to it.
        if (std::u16string device = devicePathInRoot(host); !ec && !device.empty()) {
            std::string mapped;
            std::error_code same;
            if (platform::mapDevicePath(device, mapped) == platform::PathStatus::Ok
                && std::filesystem::equivalent(mapped, host, same)) {
                m_device = std::move(device);
                return true;
            }
        }
        std::string name = (rootFolder() / ".navcli-log-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        if (fd >= 0) {
            ::close(fd);
            m_copy = name;
            std::filesystem::copy_file(host, name, std::filesystem::copy_options::overwrite_existing, ec);
        }
        if (fd < 0 || ec) {
            std::fprintf(stderr, "navcli: --log %s: cannot be copied into the device root: %s\n", file,
                fd < 0 ? std::strerror(errno) : ec.message().c_str());
            return false;
        }
        m_device = u"\\" + platform::fromUtf8(std::filesystem::path(name).filename().string());
        return true;
    }
    const std::u16string& device() const { return m_device; }

private:
    std::u16string m_device;
    std::string m_copy;
};

// The clock ticker and the watchdog outlive the core, whose threads may wait
// on the clock until it has gone.
struct DriveGuards {
    std::unique_ptr<ClockTicker> ticker;
    std::unique_ptr<Watchdog> watchdog;
};

// The sentences a second a replay plays unless --rate says otherwise: the
// simulation's own pace, one fix a second of its two sentences.
constexpr float kReplayRate = 2.0F;

// Starts the replay of the log and, at its first fix, guidance along the
// route from there, as the simulation starts its own file's; false after a
// message (no fix in the log or in time, no route from the first fix).
bool startLogDrive(IRouting& routing, IGPSManager& gps, const zeb::IntfPtr<IRouteManager>& list,
    const Options& o, const ReplayLog& replay, DriveEvents& events, const std::function<double()>& elapsed)
{
    gps.startReplay(replay.device().c_str());
    gps.setReplaySpeed(o.rated ? o.rate : kReplayRate);
    while (!events.fixSeen && !events.logEnded() && elapsed() < double(o.timeout))
        events.waitFix(20);
    if (!events.fixSeen) {
        if (events.logEnded())
            std::fprintf(stderr, "navcli: --log %s: no fix in the log\n", o.log);
        else
            std::fprintf(stderr, "navcli: drive: no fix from the log within %ld s\n", o.timeout);
        return false;
    }
    // The drive starts at the route's first point, as the simulation's does.
    list->clearReached();
    list->markFirstUnreachedReached();
    zeb::IntfPtr<ITarget> failing;
    const std::int32_t status = routing.startNavigation(list, failing, nullptr);
    if (status != 8) {
        std::fprintf(stderr, "navcli: drive: no route from the log's first fix (status %d)\n", int(status));
        return false;
    }
    return true;
}

int drive(INavLibCore& core, IRouting& routing, const zeb::IntfPtr<IRouteManager>& list, const Options& o,
    EventPrinter& out, const SoundPlayerPtr& player, const SoundReport& report, DriveGuards& guards,
    const ReplayLog& replay, const DriveFrameHook& hook)
{
    TripLogFile tripFile;
    if (o.triplog && !placeTripLog(o.triplog, tripFile)) {
        std::fprintf(stderr, "navcli: --triplog %s: not a file path\n", o.triplog);
        return 2;
    }
    // The frames' map follows the drive from its first position.
    std::unique_ptr<FrameCamera> camera;
    if (o.framed && !(camera = FrameCamera::open(core, list, o, hook)))
        return 2;
    zeb::IntfPtr<IGPSManager> gps;
    core.getGPSManager(gps, true);
    zeb::IntfPtr<ILogFacility> log;
    if (o.triplog)
        core.getLogFacility(log, true); // before the receivers: it sees each fix first
    if (!gps || (o.triplog && !log)) {
        std::fprintf(stderr, "navcli: drive: the positioning or the trip log cannot be made\n");
        return 2;
    }
    // The log's replay ends with the log, which its receiver reports.
    StreamGpsReceiver::Ptr receiver;
    if (o.log) {
        zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel> server;
        core.getOnboardServer(server);
        if (server)
            receiver = server->getStreamReceiver();
        if (!receiver) {
            std::fprintf(stderr, "navcli: drive: the GPS log cannot be replayed\n");
            return 2;
        }
        receiver->setReplayOnce(true);
    }
    FloatPoint destination { o.fromLon, o.fromLat };
    if (const zeb::IntfPtr<ITarget> last = list->getTarget(list->getCount() - 1))
        static_cast<void>(last->getPosition(destination));
    platform::device::resetSound();
    DriveEvents events(out, o.every);
    routing.newAdvice.connect(&events, &DriveEvents::onAdvice);
    routing.navigationStateChanged.connect(&events, &DriveEvents::onNavigation);
    routing.recalculationStarted.connect(&events, &DriveEvents::onRecalcStarted);
    routing.recalculationFinished.connect(&events, &DriveEvents::onRecalcFinished);
    routing.intermediateDestinationReached.connect(&events, &DriveEvents::onIntermediate);
    routing.destinationReached.connect(&events, &DriveEvents::onDestination);
    gps->positionChanged.connect(&events, &DriveEvents::onPosition);
    if (receiver)
        receiver->statusSignal.connect(&events, &DriveEvents::onReplayStatus);

    const auto realStart = std::chrono::steady_clock::now();
    const std::uint64_t virtualStart = platform::clock().nowMs();
    auto elapsedMs = [&]() -> std::uint64_t {
        if (o.virtualClock)
            return platform::clock().nowMs() - virtualStart;
        return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - realStart)
                                 .count());
    };
    const std::function<double()> elapsedSeconds = [&] { return double(elapsedMs()) / 1000.0; };

    bool reached = false;
    bool started = false;
    if (o.log) {
        started = startLogDrive(routing, *gps, list, o, replay, events, elapsedSeconds);
    } else {
        started = routing.startSimulation(list, 100000, nullptr);
        if (!started && routing.simulationRefusal() == IRouting::SimulationRefusal::FileNotWritten) {
            // The drive's positions go through a file in the program's folder first.
            std::u16string file = platform::programPath();
            file.erase(file.find_last_of(u'\\') + 1);
            std::fprintf(
                stderr, "navcli: drive: %s: cannot be written\n", utf8(file + u"SimTemp.gps").c_str());
        } else if (!started) {
            std::fprintf(stderr, "navcli: drive: the simulation cannot be started\n");
        } else if (o.rated) {
            gps->setReplaySpeed(o.rate);
        }
    }
    if (started) {
        bool logging = false;
        bool ended = false;
        long framed = 0;
        // On the virtual clock this thread steps it from now on: each step's
        // frame is taken once everything the step set off is done.
        if (o.virtualClock)
            guards.ticker->hold();
        for (;;) {
            if (o.virtualClock) {
                settle();
            } else if (camera) {
                pumpMessages();
                static_cast<void>(events.waitReached(20));
                if (events.printed != framed)
                    settle();
            } else {
                static_cast<void>(events.waitReached(20));
            }
            reached = events.reached();
            ended = events.logEnded();
            const bool over = reached || ended || elapsedSeconds() >= double(o.timeout);
            // In real time the last position may still be at work: its frame
            // waits for it too.
            if (over && camera && !o.virtualClock)
                settle();
            if (log && !logging && events.fixSeen)
                logging = log->startLog(tripFile.device.c_str(), u"", u"", u"", 0, true);
            if (camera && events.printed != framed) {
                framed = events.printed;
                GpsPositionInfo last;
                const FloatPoint at = events.lastFix(last) ? FloatPoint { last.x, last.y }
                                                           : FloatPoint { o.fromLon, o.fromLat };
                camera->take(*list, elapsedMs(), at, geoDistance(at, destination.x, destination.y),
                    routing.isNavigating(), events.reached());
            }
            if (over)
                break;
            if (o.virtualClock)
                platform::clock().advance(kVirtualStepMs);
        }
        if (o.virtualClock)
            guards.ticker->release();
        if (!reached && ended)
            std::fprintf(stderr, "navcli: drive: the log ended before the destination\n");
        else if (!reached)
            std::fprintf(stderr, "navcli: drive: the destination was not reached within %ld s\n", o.timeout);
    }

    int status = reached ? 0 : 1;
    guards.watchdog = std::make_unique<Watchdog>(kTeardownLimitSeconds);
    {
        out.end();
        routing.stopSimulation();
        if (routing.isNavigating())
            routing.stopGuidance();
        // The waves queued so far are played to their end.
        player->stop();
        out.close();
        routing.newAdvice.disconnect(&events);
        routing.navigationStateChanged.disconnect(&events);
        routing.recalculationStarted.disconnect(&events);
        routing.recalculationFinished.disconnect(&events);
        routing.intermediateDestinationReached.disconnect(&events);
        routing.destinationReached.disconnect(&events);
        gps->positionChanged.disconnect(&events);
        if (receiver)
            receiver->statusSignal.disconnect(&events);
        if (reached)
            std::printf("REACHED\tdestination\n");
        unsigned long long ms = 0;
        const std::vector<platform::device::SoundRecord> sounds = platform::device::soundRecords();
        for (const platform::device::SoundRecord& s : sounds)
            ms += s.durationMs;
        std::printf("SOUND\t%zu\t%llu\t%zu\n", sounds.size(), ms, report.failed());
        std::fflush(stdout);
        if (log && log->isLogging()) {
            if (!log->stopLog(u"", u"", u"") || !finishTripLog(tripFile)) {
                std::fprintf(stderr, "navcli: --triplog %s: cannot be written\n", o.triplog);
                status = status ? status : 2;
            }
        } else if (log && started) {
            std::fprintf(stderr, "navcli: --triplog %s: the trip log never started\n", o.triplog);
            status = status ? status : 1;
        }
        if (camera && !camera->finish())
            status = status ? status : 2;
        if (o.png) {
            GpsPositionInfo last;
            const bool hasFix = events.lastFix(last);
            if (const int pictureStatus
                = savePicture(core, list, o, hasFix ? &last : nullptr, camera ? &camera->window() : nullptr))
                status = status ? status : pictureStatus;
        }
    }
    return status;
}

} // namespace

bool isRouteCommand(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data" || a == "--language" || a == "--cat")
            ++i;
        else if (a.empty() || a[0] != '-')
            return isCommandWord(a);
    }
    return false;
}

int runRouteCommand(int argc, char** argv, const DriveFrameHook& hook)
{
    Options o;
    if (const int status = parse(argc, argv, o, bool(hook)); status >= 0)
        return status;
    if ((o.png || o.framed) && !platform::ui::setScreenSize(o.width, o.height)) {
        std::fprintf(stderr, "navcli: %s: the screen cannot be made\n", o.png ? "--png" : "--frames");
        return 2;
    }
    ReplayLog replay;
    if (o.log && !replay.place(o.log))
        return 2;
    if (o.frames) {
        std::error_code ec;
        std::filesystem::create_directories(o.frames, ec);
        if (ec || !std::filesystem::is_directory(o.frames, ec)) {
            std::fprintf(stderr, "navcli: --frames %s: cannot be made: %s\n", o.frames,
                (ec ? ec : std::make_error_code(std::errc::not_a_directory)).message().c_str());
            return 2;
        }
    }

    EventPrinter out;
    SoundReport report;
    SoundPlayerPtr player;
    const zeb::RefCntPtr<NavLibBackend, zeb::MTModel> production = productionBackend();
    if (!production) {
        std::fprintf(stderr, "navcli: out of memory\n");
        return 2;
    }
    NavLibBackend backend = *production;
    backend.makeSoundPlayer = [&out, &player, &report] {
        SoundPlayerPtr waves
            = createWaveSoundPlayer([&out, &report](const WaveEvent& e) { printWave(out, report, e); });
        if (waves)
            player = zeb::adopt<SoundPlayerPtr>(
                static_cast<ISoundPlayer*>(new (std::nothrow) EchoSoundPlayer(waves, out, report)));
        return player;
    };

    DriveGuards guards;
    if (o.virtualClock) {
        // From the start, so that every wait of the core follows it.
        platform::clock().installVirtualClock();
        guards.ticker = std::make_unique<ClockTicker>();
    }
    MapFolder folder;
    if (const int status = openMapFolder(nullptr, folder, &backend))
        return status;
    INavLibCore& core = *folder.core;
    zeb::IntfPtr<IAdressSearch> search;
    core.getAdressSearch(search, true);
    zeb::IntfPtr<ITarget> destination;
    core.TargetFactory(destination);
    zeb::IntfPtr<ITarget> start;
    core.TargetFactory(start);
    zeb::IntfPtr<IRouteManager> list;
    core.RouteManagerFactory(list);
    zeb::IntfPtr<IRouting> routing;
    core.getRouting(routing, true);
    if (!search || !destination || !start || !list || !routing || !player) {
        std::fprintf(stderr, "navcli: the navigation core is incomplete\n");
        return 2;
    }
    if (const int status = findAddress(o.address, *search, *destination))
        return status;
    printTargetLine(*destination);

    start->setPosition(o.fromLon, o.fromLat);
    list->appendTarget(start);
    list->appendTarget(destination);
    if (o.type)
        routing->setRouteType(std::int32_t(o.type));
    zeb::IntfPtr<ITarget> failing;
    const std::int32_t status = routing->calculateRouteList(list, failing, nullptr);
    std::printf("ROUTE\t%d\t%d\t%d\n", int(status), int(list->getTotalDistance()), int(list->getTotalTime()));
    if (status != 8) {
        std::fflush(stdout);
        std::fprintf(stderr, "navcli: %s: no route (status %d)\n", o.drive ? "drive" : "route", int(status));
        return 1;
    }
    std::vector<RouteDescriptionRecord> sections;
    routing->getRouteDescription(list, sections);
    // A route without its guidance configuration is still a route, driven
    // without advices; the missing configuration is told once.
    if (const AdvisorConfig::Fault fault = AdvisorConfig::instance().fault(); !fault.file.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "navcli: guidance: %s: %s\n", utf8(fault.file).c_str(),
            fault.damaged ? "damaged" : "cannot open");
    }
    for (const RouteDescriptionRecord& r : sections)
        std::printf(
            "SECTION\t%d\t%s\t%s\n", int(r.distance), utf8(r.firstText).c_str(), utf8(r.displayText).c_str());
    std::fflush(stdout);

    if (o.drive)
        return drive(core, *routing, list, o, out, player, report, guards, replay, hook);
    return o.png ? savePicture(core, list, o) : 0;
}

} // namespace navcli
