// The navigation program's start and close on a copy of the demo device, in
// this process with the real screens and the production core, at both
// screens. The time is the real time from the entry to the first wait for
// input with the main menu's first screen drawn (its start notice), as
// --report-startup counts it; "close_ms" is the time from 0x403 on the main
// menu to the end of the run (ExitInstance done, the backend stopped);
// "core_ms" is the part of the start spent creating the core. The
// notice is answered in between and not counted. Each repetition starts on a
// fresh copy of the device. The third argument puts that many MB of a value
// no section reads at the top of "prefs.ini", ahead of every section read at
// the start, so its cost shows beside the start with the demo device's file;
// the fourth replaces the main menu's layout file (portrait) with that many
// MB of random bytes, which the start refuses by their size.
#include "app/mainframe.h"
#include "app/trekkomain.h"
#include "controls/msgboxmin.h"
#include "navlib/inavlibcore.h"
#include "platform/files/program.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "programs/trekko/trekkowiring.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"
#include "views/mainmenuview.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void BM_TrekkoStartAndClose(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::size_t paddingBytes = static_cast<std::size_t>(state.range(2)) << 20;
    const std::size_t layoutBytes = static_cast<std::size_t>(state.range(3)) << 20;
    const testsupport::DemoDevice& demo = testsupport::DemoDevice::instance();
    if (!demo.ok()) {
        state.SkipWithError(demo.error().c_str());
        return;
    }
    const std::string program = platform::toUtf8(demo.programPath("trekko"));
    const std::string screen = std::to_string(width) + "x" + std::to_string(height);
    for (auto _ : state) {
        testsupport::TempDeviceRoot root;
        if (!demo.copyInto(root.path())) {
            state.SkipWithError("cannot copy the demo device");
            return;
        }
        if (paddingBytes > 0) {
            const std::string prefsPath = root.hostPath(u"\\My Flash Disk\\prefs.ini");
            std::ifstream in(prefsPath, std::ios::binary);
            std::ostringstream prefs;
            prefs << "[Notes]\r\nText = " << std::string(paddingBytes, 'A') << "\r\n" << in.rdbuf();
            in.close();
            std::ofstream(prefsPath, std::ios::binary | std::ios::trunc) << prefs.str();
        }
        if (layoutBytes > 0) {
            std::mt19937 random(148);
            std::string bytes(layoutBytes, '\0');
            for (char& c : bytes)
                c = static_cast<char>(random() & 0xFF);
            const std::u16string trekko = demo.programPath("trekko");
            const std::u16string layout
                = trekko.substr(0, trekko.rfind(u'\\') + 1) + u"Layout\\mainmenult.ini";
            std::ofstream(root.hostPath(layout), std::ios::binary | std::ios::trunc) << bytes;
        }
        platform::registry::reload();
        testsupport::UiFixture ui(width, height);
        testsupport::UiDriver driver(ui);
        driver.onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] { driver.endModal(IDYES); } });
        platform::ui::IdleHook steps = platform::ui::setIdleHook(nullptr);
        Clock::time_point drawn {};
        Clock::time_point quit {};
        int idle = 0;
        platform::ui::setIdleHook([&] {
            if (drawn == Clock::time_point {})
                drawn = Clock::now();
            if (steps())
                return true;
            auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
            if (quit == Clock::time_point {} && frame && !testsupport::UiDriver::modal()
                && dynamic_cast<CMainMenuView*>(frame->GetActiveView())) {
                quit = Clock::now();
                frame->PostMessage(WM_TREKKO_QUIT);
                return true;
            }
            ui.clock().advance(100);
            return ++idle < 2000;
        });
        std::vector<std::string> args = { "trekko", "--root", root.path(), "--program", program, "--backend",
            "headless", "--screen", screen };
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        // The core's share of the start: its creation opens the map.
        TrekkoWiring wiring = realTrekkoWiring();
        double coreMs = 0;
        wiring.createCore = [create = wiring.createCore, &coreMs](std::int32_t cacheKB) {
            const Clock::time_point from = Clock::now();
            TrekkoWiring::NavCore core = create(cacheKB);
            coreMs = msBetween(from, Clock::now());
            return core;
        };
        const Clock::time_point start = Clock::now();
        const int status = trekkoMain(int(args.size()), argv.data(), std::move(wiring));
        const Clock::time_point end = Clock::now();
        if (status != 0 || drawn == Clock::time_point {} || quit == Clock::time_point {}) {
            state.SkipWithError("the program did not start and close");
            return;
        }
        state.SetIterationTime(msBetween(start, drawn) / 1000.0);
        state.counters["close_ms"] = msBetween(quit, end);
        state.counters["core_ms"] = coreMs;
        platform::ui::setIdleHook(nullptr);
    }
    platform::registry::reload();
}

BENCHMARK(BM_TrekkoStartAndClose)
    ->Args({ 240, 320, 0, 0 })
    ->Args({ 320, 240, 0, 0 })
    ->Args({ 240, 320, 4, 0 })
    ->Args({ 240, 320, 0, 10 })
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false)
    ->Unit(benchmark::kMillisecond);

} // namespace
