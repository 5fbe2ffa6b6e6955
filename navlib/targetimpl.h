// The target over the retrieval engine: it holds the engine's entries and
// molecules of its levels, asks them for names, ids, codes and positions, and
// finds its own position. Used by one thread at a time, except for the route
// and the reached mark: routing writes those on the route server's position
// thread and the route manager on its own, while the user-interface thread
// reads them, so they have a lock of their own.
#pragma once

#include "foundation/critsec.h"
#include "foundation/geometry.h"
#include "mapdata/engine/engineinterfaces.h"
#include "mapdata/storage/housenumber.h"
#include "navlib/inavlibcore.h"
#include "navlib/itarget.h"
#include "routecalc/calc/routecalcresult.h"

#include <cstdint>
#include <string>
#include <vector>

class TargetImpl final : public ITarget {
public:
    // Trace lines are cut to this many characters.
    static constexpr std::size_t kTraceLimit = 512;
    // A position this far or farther from where the address lies is moved.
    static constexpr double kMovedMetres = 15.0;

    explicit TargetImpl(INavLibCore* core);
    ~TargetImpl() override;
    TargetImpl(const TargetImpl&) = delete;
    TargetImpl& operator=(const TargetImpl&) = delete;

    void reset() override;
    void setName(const char16_t* name) override;
    void setInfo(const char16_t* info) override;
    void setCountry(std::int32_t code) override;
    void setCity(std::uint32_t id, const char16_t* text) override;
    void setStreetName(const char16_t* name) override;
    void setStreet(std::uint32_t moleculeId, const char16_t* wantedName) override;
    void setCrossing(std::uint32_t moleculeId) override;
    void setHouseNumber(const char16_t* number, std::uint32_t streetId) override;
    void setObject(std::uint32_t moleculeId) override;
    void setPosition(float x, float y) override;
    std::int32_t getCountryCode() override;
    std::uint32_t getCityElementId() override;
    std::uint32_t getCityAreaId() override;
    std::uint32_t getStreetId() override;
    std::uint32_t getCrossingId() override;
    std::uint32_t getObjectId() override;
    std::int32_t getObjectKind() override;
    bool getPosition(FloatPoint& out) override;
    std::u16string getName() override { return m_Name; }
    std::u16string getInfo() override { return m_Info; }
    std::u16string getCountryName() override;
    std::u16string getCityLevel9Name() override { return cityAreaName(9); }
    std::u16string getFederalStateName() override;
    std::u16string getCityLevel3Name() override { return cityAreaName(3); }
    std::u16string getCityName() override;
    std::u16string getLevel1Name() override;
    std::u16string getCityCode(std::int32_t flag) override;
    std::u16string getStreetName() override;
    std::u16string getStreetGroupName() override;
    std::u16string getCrossingName() override;
    std::u16string getObjectName() override;
    std::u16string getHouseNumberText() override { return m_HouseNumberText; }
    std::u16string getPostalCode() override;
    std::u16string getCoordinateText() override;
    bool hasName() override { return !m_Name.empty(); }
    bool hasInfo() override { return !m_Info.empty(); }
    bool hasCountry() override { return static_cast<bool>(m_CountryEntry); }
    bool hasCity() override { return static_cast<bool>(m_CityEntry); }
    bool hasStreetGroup() override;
    std::int32_t getStreetGroupSize() override;
    bool hasStreet() override { return static_cast<bool>(m_Street); }
    bool hasCrossing() override { return static_cast<bool>(m_Crossing); }
    bool hasHouseNumber() override { return m_HouseNumber.number != 0; }
    bool hasObject() override { return static_cast<bool>(m_Object); }
    bool mayHaveHouseNumbers() override;
    bool hasPosition() override { return m_Longitude != 0.0f && m_Latitude != 0.0f; }
    bool alwaysFalse1() override { return false; }
    bool alwaysFalse2() override { return false; }
    std::int32_t getRouteDistance() override;
    std::int32_t getRouteTime() override;
    bool isReached() override;
    void resetRoute() override;
    bool isPositionMoved() override { return m_PositionMoved != 0; }
    void setFederalState(std::uint16_t id) override;
    std::uint16_t getFederalStateId() override;
    bool hasFederalState() override { return static_cast<bool>(m_StateEntry); }
    void getRoute(RouteCalcResult& out) override;

    void setRoute(const RouteCalcResult& route) override;
    void setReached(bool reached) override;
    void getStreetGroupIds(std::vector<std::uint32_t>& out) override;

private:
    using Engine = zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>;

    Engine engine();
    std::uint32_t language();
    void clearPosition();
    void clearBelowCity();
    void countryFromCity(Engine& engine);
    // Whether the target's state, or else its city, is the state of that id.
    bool liesInState(Engine& engine, std::uint16_t id);
    bool cityFromObject(Engine& engine);
    void cityOfLineElement(Engine& engine, std::uint32_t id);
    void checkStreet(Engine& engine, const char16_t* wantedName);
    bool findPosition(FloatPoint& out);
    std::u16string cityAreaName(std::uint32_t level);
    std::u16string areaName(Engine& engine, std::uint32_t area);

    INavLibCore* m_Core;
    std::u16string m_Name;
    std::u16string m_Info;
    std::u16string m_CityText;
    std::uint8_t m_PositionMoved = 0;
    CountryInfoPtr m_CountryEntry;
    FederalStateInfoPtr m_StateEntry;
    RetrievalEngine::CityRecordHandle m_CityEntry;
    RetrievalEngine::NameGroupHandle m_StreetGroup;
    RetrievalEngine::MoleculeHandle m_Street;
    RetrievalEngine::MoleculeHandle m_Crossing;
    RetrievalEngine::MoleculeHandle m_Object;
    HouseNumber m_HouseNumber;
    std::u16string m_HouseNumberText;
    float m_Longitude = 0.0f;
    float m_Latitude = 0.0f;
    std::uint8_t m_Reached = 0;
    RouteCalcResult m_Route { RouteCalcResult::kNoRoute };
    FloatPoint m_CachedPosition { 0.0f, 0.0f };
    std::uint8_t m_PositionCached = 0;
    // Guards m_Route and m_Reached.
    CritSec m_RouteLock;
};
