// The traffic facade over the fake route server, the tuner driver on the
// scriptable tuner module, a written TMC table set, a recording sound player
// and routing, on a clean window system with virtual time.
#pragma once

#include "navlib/tmcmanagerimpl.h"
#include "tests/traffic/tmceventually.h"
#include "tests/traffic/tmcfixture.h"
#include "testsupport/navlib/fakeonboardserver.h"
#include "testsupport/navlib/fakerouting.h"
#include "testsupport/navlib/recordingsoundplayer.h"
#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"
#include "testsupport/traffic/faketunermodule.h"
#include "traffic/rdstmcdecoder.h"
#include "traffic/tmcmessagemanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tmcmanagertest {

// A TMC source that records what it is asked and reads nothing.
class RecordingTmcSource final : public ITmcSource {
public:
    void run() override { }
    void abort() override { }
    bool openRawLog(const WCHAR*) override { return false; }
    void closeRawLog() override { }
    void attachHandle(HANDLE handle) override
    {
        log(handle == INVALID_HANDLE_VALUE ? "attachHandle none" : "attachHandle");
    }
    void openFile(const WCHAR* path) override
    {
        const std::u16string p(path);
        log("openFile " + std::string(p.begin(), p.end()));
    }
    void seek(LONG) override { }
    LONG tell() override { return 0; }
    void setRate(float rate) override { log("setRate " + std::to_string(rate)); }
    float getRate() override { return 0; }
    void useDriver(bool withSearch) override { log(withSearch ? "useDriver search" : "useDriver"); }
    bool stationRequest(int mode, bool autoSearch, int value) override
    {
        log("stationRequest " + std::to_string(mode) + (autoSearch ? " auto " : " ") + std::to_string(value));
        return true;
    }

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

private:
    void log(std::string call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(std::move(call));
    }
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// Counts the facade's signals (from any thread).
struct SignalLog : SignalReceiver {
    std::mutex lock;
    std::vector<TmcState> states;
    std::vector<TmcStationInfo> stations;
    struct Report {
        std::vector<std::uint32_t> keys;
        std::vector<std::uint8_t> flags;
    };
    std::vector<Report> reports;

    void onState(const TmcState* s)
    {
        std::lock_guard g(lock);
        states.push_back(*s);
    }
    void onStation(const TmcStationInfo& s)
    {
        std::lock_guard g(lock);
        stations.push_back(s);
    }
    void onReport(const TmcRouteReport& r)
    {
        Report copy;
        for (const TmcMessageSummary& s : *r.messages)
            copy.keys.push_back(s.key);
        copy.flags = *r.flags;
        std::lock_guard g(lock);
        reports.push_back(copy);
    }
    std::size_t reportCount()
    {
        std::lock_guard g(lock);
        return reports.size();
    }
    void connect(ITMCManager& m)
    {
        m.stateChanged.connect(this, &SignalLog::onState);
        m.stationInfoChanged.connect(this, &SignalLog::onStation);
        m.routeTrafficReport.connect(this, &SignalLog::onReport);
    }
    void disconnect(ITMCManager& m)
    {
        m.stateChanged.disconnect(this);
        m.stationInfoChanged.disconnect(this);
        m.routeTrafficReport.disconnect(this);
    }
};

inline std::uint32_t key(std::uint16_t location, std::uint16_t event)
{
    return location | static_cast<std::uint32_t>(event) << 16;
}

class TmcManagerFixture : public tmctest::TmcTables {
protected:
    static constexpr const char16_t* kIni = u"\\NavLib.ini";

    // recordingSource: the server hands out a RecordingTmcSource instead of
    // the real source (which reads on a worker thread).
    void start(bool recordingSource = true)
    {
        write(tmctest::tableSet(), false);
        ASSERT_TRUE(made.fake);
        made.fake->tmcMessageManager = CreateTmcMessageManager();
        ASSERT_TRUE(made.fake->tmcMessageManager);
        ASSERT_TRUE(made.fake->tmcMessageManager->openWith(kMap, kTmc, cache));
        if (recordingSource) {
            recording = new RecordingTmcSource;
            made.fake->tmcSource = zeb::adopt<TmcSourcePtr>(static_cast<ITmcSource*>(recording));
        }
        tmc = std::make_unique<TMCManagerImpl>(kIni);
        log.connect(*tmc);
        tmc->setOnboardServer(made.server);
        tmc->setSoundPlayer(&player);
    }

    void TearDown() override
    {
        if (tmc) {
            tmc->saveLastKnown();
            log.disconnect(*tmc);
            tmc.reset();
        }
        made = FakeOnboardServer::Made();
        releaseTmcReceiverDriver();
    }

    // A message as the manager receives it: decoded from one group.
    static TmcRawMessage single(const testsupport::AlertCMessage& m)
    {
        testsupport::RdsGroupWriter w;
        w.tmcSystemGroup(m.pi, 1);
        w.groups({ testsupport::RdsGroupWriter::singleGroupOf(m) });
        RdsTmcDecoder decoder;
        const std::string& text = w.text();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        TmcRawMessage out;
        for (std::size_t at = 0; at < text.size();) {
            at += decoder.decode(bytes + at, text.size() - at);
            if (decoder.hasMessage())
                out = *decoder.takeMessage();
        }
        return out;
    }
    // Received by the server's manager, whose signals feed the facade.
    void receive(std::uint16_t location, std::uint16_t event)
    {
        ASSERT_TRUE(made.fake->tmcMessageManager->processMessage(
            single({ .pi = 0xD311, .event = event, .location = location })));
    }

    std::string hostFile(std::u16string_view devicePath) const { return root.hostPath(devicePath); }

    testsupport::UiFixture ui;
    testsupport::UiDriver uiDriver { ui };
    // "gpstmc.dll" for the driver made in start(): the driver binds the
    // module's entry points when it is made, so a test that wants the
    // simulated module registers it before start().
    testsupport::FakeTunerModule tuner;
    FakeOnboardServer::Made made = FakeOnboardServer::make();
    RecordingTmcSource* recording = nullptr;
    RecordingSoundPlayer player;
    FakeRouting routing;
    SignalLog log;
    std::unique_ptr<TMCManagerImpl> tmc;
};

} // namespace tmcmanagertest
