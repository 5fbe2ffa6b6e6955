// A routing facade for tests: records what it is asked and answers from
// values the test sets. No route server behind it: calculations answer the
// scripted status, driveOver the scripted blocked elements.
#pragma once

#include "navlib/irouting.h"
#include "navlib/itarget.h"
#include "routecalc/calc/routecursor.h"
#include "routecalc/calc/routeoptions.h"
#include "routecalc/search/searchrecords.h"

#include <functional>
#include <new>

#include <string>
#include <vector>

// A route point of one candidate.
class ScriptedRoutePoint final : public IRoutePoint {
public:
    ScriptedRoutePoint(std::int32_t link, float x, float y)
    {
        m_candidate.x = x;
        m_candidate.y = y;
        m_candidate.link = link;
    }
    std::int32_t getKind() override { return 1; }
    std::int32_t getLink() override { return m_candidate.link; }
    FloatPoint getPoint() override { return { m_candidate.x, m_candidate.y }; }
    const RoutePointCandidate* begin() override { return &m_candidate; }
    const RoutePointCandidate* end() override { return &m_candidate + 1; }
    std::size_t size() override { return 1; }

private:
    RoutePointCandidate m_candidate;
};

class FakeRouting final : public IRouting {
public:
    std::int32_t routeType = 0;
    std::vector<float> factors = std::vector<float>(RouteFactorRecord::kFactors, 1.0f);
    bool navigating = false;
    bool routeFactors = true; // what hasRouteFactors answers
    std::int32_t calculationStatus = 8; // what startNavigation and calculateRouteList answer
    bool simulationStarts = true;
    std::vector<RouteDescriptionRecord> description;
    std::vector<BlockedElement> blockedElements; // what driveOver hands out
    std::int32_t driveOverStatus = 8;
    std::int32_t coordinatePointLink = -1; // what makeCoordinatePoint answers
    int coordinatePointsMade = 0;

    // What the test reads back.
    std::vector<std::string> calls;
    std::int32_t lastDistance = 0;
    // Each driveOver call's distance and recalculation flag, in order.
    struct DriveOverCall {
        std::int32_t distance;
        std::int32_t flag;
    };
    std::vector<DriveOverCall> driveOvers;
    std::int32_t simulationLimit = -1; // the last limit startSimulation was given
    std::int32_t adviceLanguageCode = -1;
    std::int32_t voiceKind = -1;
    std::uint8_t voiceFlag = 0;
    ISoundPlayer* soundPlayer = nullptr;
    IGPSManager* gpsManager = nullptr;
    ITMCManager* tmcManager = nullptr;
    IProgressCallback* lastProgress = nullptr;
    // The last speed profile and route factors handed over.
    SpeedProfileRecord lastProfile;
    RouteFactorRecord lastFactors;
    // What startNavigation and calculateRouteList hand back as the point at
    // which the calculation failed (empty: none).
    zeb::IntfPtr<ITarget> failingTarget;
    // Run inside startNavigation and calculateRouteList with their progress
    // callback, before the status is answered: a test dispatches messages
    // through the popup's pump mid-calculation here.
    std::function<void(IProgressCallback*)> duringCalculation;
    // Run inside driveOver with its progress callback, before it answers.
    std::function<void(IProgressCallback*)> duringDriveOver;

    // Each change of the options (route type, factors) in order:
    // "setRouteType(2)", "setRouteFactors", "setRouteFactor(16)"; a change
    // fires settingsChanged, as the routing object does.
    std::vector<std::string> optionCalls;

    void setRouteType(std::int32_t type) override
    {
        optionCalls.push_back("setRouteType(" + std::to_string(type) + ")");
        if (type == routeType)
            return;
        routeType = type;
        settingsChanged.fire();
    }
    std::int32_t getRouteType() override { return routeType; }
    void setSpeedProfile(const SpeedProfileRecord& profile) override
    {
        calls.push_back("setSpeedProfile");
        lastProfile = profile;
    }
    void getSpeedProfile(SpeedProfileRecord&) override { calls.push_back("getSpeedProfile"); }
    void setRouteFactors(const RouteFactorRecord& factors) override
    {
        calls.push_back("setRouteFactors");
        optionCalls.push_back("setRouteFactors");
        lastFactors = factors;
        bool changed = false;
        for (std::size_t i = 0; i < this->factors.size(); ++i)
            if (this->factors[i] != factors.factors[i]) {
                this->factors[i] = factors.factors[i];
                changed = true;
            }
        if (changed)
            settingsChanged.fire();
    }
    void getRouteFactors(RouteFactorRecord&) override { calls.push_back("getRouteFactors"); }
    void setRouteFactor(std::int32_t index, float value) override
    {
        optionCalls.push_back("setRouteFactor(" + std::to_string(index) + ")");
        if (index < 0 || static_cast<std::size_t>(index) >= factors.size()
            || factors[static_cast<std::size_t>(index)] == value)
            return;
        factors[static_cast<std::size_t>(index)] = value;
        settingsChanged.fire();
    }
    float getRouteFactor(std::int32_t index) override
    {
        return index >= 0 && static_cast<std::size_t>(index) < factors.size()
            ? factors[static_cast<std::size_t>(index)]
            : 0.0f;
    }
    bool hasRouteFactors() override { return routeFactors; }
    std::int32_t startNavigation(
        const RouteList&, zeb::IntfPtr<ITarget>& failing, IProgressCallback* progress) override
    {
        record("startNavigation", progress);
        calculate(failing, progress);
        if (calculationStatus == 8)
            navigating = true;
        return calculationStatus;
    }
    std::int32_t calculateRouteList(
        const RouteList&, zeb::IntfPtr<ITarget>& failing, IProgressCallback* progress) override
    {
        record("calculateRouteList", progress);
        calculate(failing, progress);
        return calculationStatus;
    }
    // A started simulation guides along the route.
    bool startSimulation(const RouteList&, std::int32_t limit, IProgressCallback* progress) override
    {
        record("startSimulation", progress);
        simulationLimit = limit;
        if (simulationStarts)
            navigating = true;
        return simulationStarts;
    }
    void getRouteDescription(const RouteList&, std::vector<RouteDescriptionRecord>& out) override
    {
        out = description;
    }
    void getCurrentRouteDescription(std::vector<RouteDescriptionRecord>& out) override { out = description; }
    void blockRouteSection(RouteDescriptionRecord&, RouteDescriptionRecord&) override
    {
        calls.push_back("blockRouteSection");
    }
    void unblockAll() override { calls.push_back("unblockAll"); }
    std::int32_t driveOver(std::int32_t distance, IProgressCallback* progress, std::int32_t flag,
        std::vector<BlockedElement>& out) override
    {
        record("driveOver", progress);
        lastDistance = distance;
        driveOvers.push_back({ distance, flag });
        if (duringDriveOver)
            duringDriveOver(progress);
        out = blockedElements;
        return driveOverStatus;
    }
    bool isNavigating() override { return navigating; }
    void stopGuidance() override
    {
        calls.push_back("stopGuidance");
        navigating = false;
    }
    void stopSpeaker() override { calls.push_back("stopSpeaker"); }
    void requestAdvices() override { calls.push_back("requestAdvices"); }
    void stopSimulation() override { calls.push_back("stopSimulation"); }

    void recalculateRoute(IProgressCallback* progress) override { record("recalculateRoute", progress); }
    IRoutePoint* makeRoutePoint(ITarget&) override { return nullptr; }
    // A new point (the caller owns it) whose only candidate lies on the
    // scripted link at the given coordinates; null while the link is -1.
    IRoutePoint* makeCoordinatePoint(float x, float y) override
    {
        ++coordinatePointsMade;
        if (coordinatePointLink == -1)
            return nullptr;
        return new (std::nothrow) ScriptedRoutePoint(coordinatePointLink, x, y);
    }
    void setOnboardServer(const zeb::RefCntPtr<Onboard::IOnboardServer, zeb::MTModel>&) override
    {
        calls.push_back("setOnboardServer");
    }
    void setSoundPlayer(ISoundPlayer* player) override { soundPlayer = player; }
    void setGPSManager(IGPSManager* manager) override { gpsManager = manager; }
    void setTMCManager(ITMCManager* manager) override { tmcManager = manager; }
    void setAdviceLanguageCode(std::int32_t code) override { adviceLanguageCode = code; }
    void setVoiceKind(std::int32_t kind) override { voiceKind = kind; }
    void setVoiceFlag(std::uint8_t flag) override { voiceFlag = flag; }
    void OnNewAdvice(IAdviceList*) override { calls.push_back("OnNewAdvice"); }
    void onRouteChanged(const RouteCalcResult&) override { calls.push_back("onRouteChanged"); }
    void onRecalculationStarted(std::int32_t) override { calls.push_back("onRecalculationStarted"); }
    void onRecalculationFinished() override { calls.push_back("onRecalculationFinished"); }

private:
    void calculate(zeb::IntfPtr<ITarget>& failing, IProgressCallback* progress)
    {
        if (duringCalculation)
            duringCalculation(progress);
        if (calculationStatus != 8)
            failing = failingTarget;
    }
    void record(const char* name, IProgressCallback* progress)
    {
        calls.push_back(name);
        lastProgress = progress;
    }
};
