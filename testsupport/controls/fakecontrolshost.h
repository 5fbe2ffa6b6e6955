// A controls host for tests: every value is a public member a test sets,
// every call is counted, the cancel signal is the test's to emit, the core is
// a FakeNavLibCore, and the language library is the ENG table of the program
// folder when loadLanguage() found one.
//
//   testsupport::FakeControlsHost host; // registers itself
//   host.volumeValue = 50;
//   host.cancel.fire();
#pragma once

#include "controls/controlshost.h"
#include "navlib/istoredtarget.h"
#include "testsupport/navlib/fakenavlibcore.h"

#include <functional>
#include <vector>

namespace testsupport {

class FakeGeneralSettings final : public IGeneralSettings {
public:
    bool usesSipPanel() const override { return sipPanel; }
    int mapActionState() const override { return actionState; }
    void setMapActionState(int state) override
    {
        actionState = state;
        ++setMapActionStateCalls;
    }

    bool sipPanel = true;
    int actionState = 0;
    int setMapActionStateCalls = 0;
};

class FakeControlsHost final : public IControlsHost {
public:
    // Registers itself as the program's host; the destructor removes it
    // again when it is still the one registered.
    FakeControlsHost();
    ~FakeControlsHost();
    FakeControlsHost(const FakeControlsHost&) = delete;
    FakeControlsHost& operator=(const FakeControlsHost&) = delete;

    // Loads "<folder>\langENG.lng" through the module table as the language
    // library; false (library null) when it is missing.
    bool loadLanguage(const std::u16string& programFolder);

    HINSTANCE languageLibrary() const override { return language; }
    std::u16string layoutFolder() const override { return layout; }
    std::u16string configFolder() const override { return config; }
    bool isLandscape() const override { return landscape; }
    std::map<std::u16string, int> hardwareKeys() const override { return keys; }
    CancelSignal* frameCancelSignal() override { return hasFrame ? &cancel : nullptr; }
    NavCore navCore() const override { return core; }
    IGeneralSettings* generalSettings() override { return &general; }
    std::array<std::u16string, 9> t9Groups() const override { return t9; }
    int volume() const override { return volumeValue; }
    void setVolume(int percent) override
    {
        volumeValue = percent;
        setVolumeCalls.push_back(percent);
    }
    bool darken() const override { return darkenValue; }
    TimeZoneRecord timeZone() const override { return zone; }
    bool isMuted() const override { return muted; }
    void mute() override
    {
        muted = true;
        ++muteCalls;
    }
    void unmute() override
    {
        muted = false;
        ++unmuteCalls;
    }
    bool askTargetName(IStoredTarget& target) override
    {
        ++askTargetNameCalls;
        askedTarget = &target;
        askedTargetName = target.m_Name;
        return askTargetNameHook ? askTargetNameHook(target) : askTargetNameAnswer;
    }
    zeb::IntfPtr<ITargetStorage> favourites() const override { return favouriteStorage; }
    zeb::IntfPtr<IRouteManager> routeManager() const override { return routes; }

    // The core the host hands out (fakeCore() is the same object).
    FakeNavLibCore& fakeCore() { return *m_core; }

    HINSTANCE language = nullptr;
    std::u16string layout;
    std::u16string config;
    bool landscape = false;
    // The default key table: the arrows, Return and the volume keys.
    std::map<std::u16string, int> keys;
    bool hasFrame = true;
    CancelSignal cancel;
    NavCore core;
    FakeGeneralSettings general;
    std::array<std::u16string, 9> t9;
    int volumeValue = 50;
    std::vector<int> setVolumeCalls;
    bool darkenValue = true;
    TimeZoneRecord zone;
    bool muted = false;
    int muteCalls = 0;
    int unmuteCalls = 0;
    bool askTargetNameAnswer = false;
    int askTargetNameCalls = 0;
    // The target of the last askTargetName call and its name then.
    IStoredTarget* askedTarget = nullptr;
    std::u16string askedTargetName;
    // When set, answers askTargetName in place of askTargetNameAnswer.
    std::function<bool(IStoredTarget&)> askTargetNameHook;
    zeb::IntfPtr<ITargetStorage> favouriteStorage;
    zeb::IntfPtr<IRouteManager> routes;

private:
    FakeNavLibCore* m_core = nullptr;
};

} // namespace testsupport
