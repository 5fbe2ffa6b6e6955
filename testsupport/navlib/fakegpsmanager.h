// A GPS manager for tests: answers from the position info and settings a
// test sets, and emits positionChanged on demand.
//
// emitPosition may run on a worker thread while a screen reads the info on
// the user-interface thread: `info` and `fix` are kept under `infoLock`
// there (a test setting them while no worker runs needs no lock).
#pragma once

#include "navlib/igpsmanager.h"

#include <mutex>
#include <string>

class FakeGPSManager final : public IGPSManager {
public:
    GpsPositionInfo info;
    std::int32_t mode = 0, port = 0, baudRate = 0;
    bool replaying = false;
    std::u16string replayPath;
    bool enabled = false;
    float replaySpeed = 1.0f;
    std::int32_t replayPosition = 0;
    bool fix = false;
    bool fixArrives = true; // what waitForFix answers
    ITMCManager* tmcManager = nullptr;
    int updates = 0;
    std::mutex infoLock;

    // Stores the info and fires positionChanged with it, outside the lock.
    void emitPosition(const GpsPositionInfo& next)
    {
        GpsPositionInfo copy = next;
        {
            std::lock_guard<std::mutex> guard(infoLock);
            info = next;
            fix = next.status == 2;
        }
        positionChanged.fire(copy);
    }

    void getPositionInfo(GpsPositionInfo& out) override
    {
        std::lock_guard<std::mutex> guard(infoLock);
        out = info;
    }
    void setMode(std::int32_t m, std::int32_t p, std::int32_t baud) override
    {
        mode = m;
        port = p;
        baudRate = baud;
    }
    std::int32_t getPort() override { return port; }
    std::int32_t getBaudRate() override { return baudRate; }
    bool isReplaying() override { return replaying; }
    void startReplay(const char16_t* path) override
    {
        replaying = true;
        replayPath = path ? path : u"";
    }
    void setEnabled(bool on) override { enabled = on; }
    bool isEnabled() override { return enabled; }
    void stopReplay() override { replaying = false; }
    void setReplaySpeed(float factor) override { replaySpeed = factor; }
    float getReplaySpeed() override { return replaySpeed; }
    void setReplayPosition(std::int32_t offset) override { replayPosition = offset; }
    std::int32_t getReplayPosition() override { return replayPosition; }
    bool hasFix() override
    {
        std::lock_guard<std::mutex> guard(infoLock);
        return fix;
    }
    // No position records behind the fake: out stays as the caller made it.
    void getLastData(PositionRecord&) override { }
    bool waitForFix(const char16_t* path, std::uint32_t) override
    {
        startReplay(path);
        return fixArrives;
    }
    void setOnboardServer(const zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>&) override { }
    void setTMCManager(ITMCManager* manager) override { tmcManager = manager; }
    void update(const PositionRecord&) override { ++updates; }
};
