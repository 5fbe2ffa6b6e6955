// navcli route | drive: the destination built from a typed address, a route
// list of a position target and the destination calculated by the core's
// routing, and the simulated drive along the route with the core's events
// printed as they come: sentences spoken, waves played, advices, positions,
// navigation state, recalculations and the targets reached.
#include "tools/navcli/routecommands.h"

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
#include "platform/device/sound.h"
#include "platform/device/wave.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/files/program.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/threads.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/winuser.h"
#include "positionrecords/positionrecords.h"
#include "tools/common/usage.h"
#include "tools/navcli/mapfolder.h"
#include "tools/navcli/mapview.h"
#include "tools/navcli/targetcommands.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace navcli {
namespace {

const char* const kUsage
    = "usage: navcli --root DIR [--dataset NAME] route --from LON LAT --country NAME --city NAME\n"
      "              --street NAME [--number N] [--type 1..6] [--png FILE [--size WxH]]\n"
      "       navcli --root DIR [--dataset NAME] drive (the options of route)\n"
      "              [--rate R | --virtual-clock] [--timeout S] [--every N] [--triplog FILE]\n"
      "route prints the destination (TARGET lon lat country city street number), the\n"
      "route from LON LAT to it (ROUTE status distance time) and its driving\n"
      "instructions (SECTION runningDistance firstText displayText); with --png the\n"
      "map with the whole route is saved (PNG path width height). drive then replays\n"
      "the route as a simulated drive and prints its events (SAY, PLAY, ADVICE, POS,\n"
      "NAV, RECALC, REACHED) and at the end SOUND played ms failed (waves played,\n"
      "their milliseconds, waves that failed). Exit 0 when the route was found\n"
      "(drive: the destination reached), 1 when the address, the route or the drive\n"
      "failed or timed out, 2 on an error.\n";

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
};

bool isCommandWord(const std::string& a) { return a == "route" || a == "drive"; }

int parse(int argc, char** argv, Options& o)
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
        } else if (isCommandWord(a) && !seenCommand) {
            seenCommand = true;
        } else if (a.size() > 1 && a[0] == '-') {
            const bool valued = text || a == "--from" || a == "--type" || a == "--size"
                || (o.drive && (a == "--rate" || a == "--timeout" || a == "--every"));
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
    if (o.sized && !o.png)
        return misuse("--size: needs --png FILE");
    if (o.rated && o.virtualClock)
        return misuse("--rate and --virtual-clock exclude each other");
    return -1;
}

// Every event line goes through here, so that lines from the core's threads
// never interleave. Once the destination is reached only the waves still
// being played are printed; after close nothing is.
class EventPrinter {
public:
    void line(const std::string& text, bool wave = false)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed || (m_ending && !wave))
            return;
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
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
            fixSeen = true;
            std::lock_guard<std::mutex> guard(m_lock);
            m_lastFix = p;
        }
        if (m_positions++ % m_every != 0)
            return;
        char text[96];
        std::snprintf(text, sizeof text, "POS\t%d\t%.5f\t%.5f\t%d\t%d\t", int(p.status), double(p.x),
            double(p.y), int(p.speed), int(p.heading));
        m_out.line(text + utf8(p.street));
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

    // The last matched fix of the drive, if any.
    bool lastFix(GpsPositionInfo& out)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        out = m_lastFix;
        return out.status == 2;
    }

    std::atomic<bool> fixSeen { false };

private:
    EventPrinter& m_out;
    long m_every;
    std::atomic<long> m_positions { 0 };
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false;
    GpsPositionInfo m_lastFix;
};

// Moves the virtual clock on in small steps, each only once every other
// thread waits: a thread that is slow to start or to finish its work on a
// busy machine (the replay's reader, a recalculation) is never overtaken by
// the virtual seconds of a wait that counts on it. A thread that never
// waits holds a step back for at most kSettleLimit of real time.
class ClockTicker {
public:
    ClockTicker()
        : m_thread([this] { run(); })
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
    static constexpr std::chrono::seconds kSettleLimit { 30 };

    void run()
    {
        platform::Clock& clock = platform::clock();
        while (!m_stop) {
            const auto giveUp = std::chrono::steady_clock::now() + kSettleLimit;
            while (!m_stop && !platform::otherThreadsWait() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            clock.advance(kVirtualStepMs);
        }
    }

    std::atomic<bool> m_stop { false };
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

// The core's map control in a headless window showing the whole route and,
// after a drive, the pointer at its last fix (`at`), saved as a PNG; 0, or
// the exit status after a message.
int savePicture(INavLibCore& core, const zeb::IntfPtr<IRouteManager>& list, const Options& o,
    const GpsPositionInfo* at = nullptr)
{
    zeb::IntfPtr<IMapControl> control;
    core.getMapControl(control, true);
    if (!control) {
        std::fprintf(stderr, "navcli: --png: no map control\n");
        return 2;
    }
    const HWND frame = makeFrame(o.width, o.height);
    if (!frame || !control->create(frame, 0, 0, o.width, o.height)) {
        std::fprintf(stderr, "navcli: --png: the map window cannot be made\n");
        if (frame)
            DestroyWindow(frame);
        return 2;
    }
    pumpMessages();
    paintNow(control->getWindow());
    control->setRouteList(list);
    // A paint builds the route's drawing, whose box showWholeRoute fits.
    paintNow(control->getWindow());
    control->showWholeRoute();
    // After a drive the pointer stands where the drive ended. The control was
    // made after the drive, so it is handed that fix itself.
    if (at) {
        control->setShowPointer(1);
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
        control->onPosition(record);
    }
    paintNow(control->getWindow());
    int status = 0;
    if (!platform::ui::saveWindowPng(control->getWindow(), o.png)) {
        std::fprintf(stderr, "navcli: %s: cannot be written\n", o.png);
        status = 2;
    } else {
        std::printf("PNG\t%s\t%d\t%d\n", o.png, o.width, o.height);
        std::fflush(stdout);
    }
    control->shutdown();
    DestroyWindow(frame);
    return status;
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
    const std::filesystem::path top
        = std::filesystem::absolute(platform::deviceRoot(), ec).lexically_normal();
    std::string inside = out.host.lexically_relative(top).generic_string();
    if (ec || inside.empty() || inside.starts_with("..")) {
        inside = "navcli-trip.xls";
        out.written = top / inside;
    } else {
        out.written = out.host;
    }
    out.device = u"\\" + platform::fromUtf8(inside);
    for (char16_t& c : out.device)
        if (c == u'/')
            c = u'\\';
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

// The clock ticker and the watchdog outlive the core, whose threads may wait
// on the clock until it has gone.
struct DriveGuards {
    std::unique_ptr<ClockTicker> ticker;
    std::unique_ptr<Watchdog> watchdog;
};

int drive(INavLibCore& core, IRouting& routing, const zeb::IntfPtr<IRouteManager>& list, const Options& o,
    EventPrinter& out, const SoundPlayerPtr& player, const SoundReport& report, DriveGuards& guards)
{
    TripLogFile tripFile;
    if (o.triplog && !placeTripLog(o.triplog, tripFile)) {
        std::fprintf(stderr, "navcli: --triplog %s: not a file path\n", o.triplog);
        return 2;
    }
    zeb::IntfPtr<IGPSManager> gps;
    core.getGPSManager(gps, true);
    zeb::IntfPtr<ILogFacility> log;
    if (o.triplog)
        core.getLogFacility(log, true); // before the receivers: it sees each fix first
    if (!gps || (o.triplog && !log)) {
        std::fprintf(stderr, "navcli: drive: the positioning or the trip log cannot be made\n");
        return 2;
    }
    platform::device::resetSound();
    DriveEvents events(out, o.every);
    routing.newAdvice.connect(&events, &DriveEvents::onAdvice);
    routing.navigationStateChanged.connect(&events, &DriveEvents::onNavigation);
    routing.recalculationStarted.connect(&events, &DriveEvents::onRecalcStarted);
    routing.recalculationFinished.connect(&events, &DriveEvents::onRecalcFinished);
    routing.intermediateDestinationReached.connect(&events, &DriveEvents::onIntermediate);
    routing.destinationReached.connect(&events, &DriveEvents::onDestination);
    gps->positionChanged.connect(&events, &DriveEvents::onPosition);

    const auto realStart = std::chrono::steady_clock::now();
    const std::uint64_t virtualStart = platform::clock().nowMs();
    auto elapsedSeconds = [&]() -> double {
        if (o.virtualClock)
            return double(platform::clock().nowMs() - virtualStart) / 1000.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    };

    bool reached = false;
    bool started = routing.startSimulation(list, 100000, nullptr);
    if (!started && routing.simulationRefusal() == IRouting::SimulationRefusal::FileNotWritten) {
        // The drive's positions go through a file in the program's folder first.
        std::u16string file = platform::programPath();
        file.erase(file.find_last_of(u'\\') + 1);
        std::fprintf(stderr, "navcli: drive: %s: cannot be written\n", utf8(file + u"SimTemp.gps").c_str());
    } else if (!started) {
        std::fprintf(stderr, "navcli: drive: the simulation cannot be started\n");
    } else {
        if (o.rated)
            gps->setReplaySpeed(o.rate);
        bool logging = false;
        while (!(reached = events.waitReached(20))) {
            if (log && !logging && events.fixSeen)
                logging = log->startLog(tripFile.device.c_str(), u"", u"", u"", 0, true);
            if (elapsedSeconds() >= double(o.timeout))
                break;
        }
        if (!reached)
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
        if (o.png) {
            GpsPositionInfo last;
            const bool hasFix = events.lastFix(last);
            if (const int pictureStatus = savePicture(core, list, o, hasFix ? &last : nullptr))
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

int runRouteCommand(int argc, char** argv)
{
    Options o;
    if (const int status = parse(argc, argv, o); status >= 0)
        return status;
    if (o.png && !platform::ui::setScreenSize(o.width, o.height)) {
        std::fprintf(stderr, "navcli: --png: the screen cannot be made\n");
        return 2;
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
        return drive(core, *routing, list, o, out, player, report, guards);
    return o.png ? savePicture(core, list, o) : 0;
}

} // namespace navcli
