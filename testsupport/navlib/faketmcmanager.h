// A TMC manager for tests: answers state and station from values a test sets
// and records what it is asked.
#pragma once

#include "navlib/itmcmanager.h"

#include <functional>
#include <string>
#include <vector>

// Keeps its whole state in public fields, which a test fills beforehand and reads afterwards. Some
// requests leave their name in one shared list, in call order; others overwrite or extend a field
// of their own and leave no name there, so their order against the named ones cannot be read back.
// No method calls another: applying the on-route mode, for instance, does not look at the mode
// that was set.
class FakeTMCManager final : public ITMCManager {
public:
    TmcState state;
    TmcStationInfo station;
    std::int32_t onRouteMode = 0;
    std::int32_t comPort = 0;
    bool simulation = false;
    bool connects = true;
    bool stationRequestAnswer = true;
    // A key passed twice appears twice.
    std::vector<std::uint32_t> avoided, ignored;
    std::vector<std::string> calls;
    std::u16string simulationPath;
    // Borrowed, like routing below: nothing here deletes them.
    ISoundPlayer* soundPlayer = nullptr;
    IRouting* routing = nullptr;

    // Message summaries are the traffic library's: the fake has none.
    void getMessages(std::vector<TmcMessageSummary>&) override { calls.push_back("getMessages"); }
    void setOnRouteMode(std::int32_t mode) override { onRouteMode = mode; }
    std::int32_t getOnRouteMode() override { return onRouteMode; }
    void avoidMessage(std::uint32_t key) override { avoided.push_back(key); }
    void ignoreMessage(std::uint32_t key) override { ignored.push_back(key); }
    void recalculateForTraffic(IProgressCallback*) override { calls.push_back("recalculateForTraffic"); }
    void getState(TmcState& out) override { out = state; }
    void getStation(std::int32_t& frequency, std::int32_t& rdsHealth, std::u16string& name) override
    {
        frequency = station.frequency;
        rdsHealth = station.rdsHealth;
        name = station.name;
    }
    bool stationRequest(std::int32_t, bool, std::int32_t) override
    {
        calls.push_back("stationRequest");
        return stationRequestAnswer;
    }
    void startSimulation(const char16_t* path) override
    {
        simulation = true;
        // A u16string cannot be built from a null pointer, so null becomes an empty path.
        simulationPath = path ? path : u"";
    }
    std::int32_t getComPort() override { return comPort; }
    bool isSimulation() override { return simulation; }
    bool connect(std::int32_t port) override
    {
        // Stored before the answer: with connects false, connect(3) returns false and getComPort()
        // still gives 3.
        comPort = port;
        return connects;
    }
    void setOnboardServer(const zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>&) override
    {
        calls.push_back("setOnboardServer");
    }
    void setSoundPlayer(ISoundPlayer* player) override
    {
        calls.push_back("setSoundPlayer");
        soundPlayer = player;
    }
    void setRouting(IRouting* r) override
    {
        calls.push_back("setRouting");
        routing = r;
    }
    // Leaves comPort and simulation as they were.
    void disconnect() override { calls.push_back("disconnect"); }
    void resetOnRouteState() override { calls.push_back("resetOnRouteState"); }
    void applyOnRouteMode() override { calls.push_back("applyOnRouteMode"); }
    // Runs after the call is recorded: tests see there what other objects
    // have seen by then.
    std::function<void()> onSaveLastKnown;
    void saveLastKnown() override
    {
        calls.push_back("saveLastKnown");
        // Calling an empty std::function would throw, so the hook is optional.
        if (onSaveLastKnown)
            onSaveLastKnown();
    }
};
