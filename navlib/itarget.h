// A target: one destination as the user builds it on the address and target
// screens, or as a stored target, the map control or the route manager make
// it. Its levels build on each other: country, federal state, city, street
// group, street, then crossing or house number; a named object replaces the
// street branch. Each setter clears the levels below the one it sets. The
// target also keeps the route of the last calculation that ended at it and a
// reached mark for the route manager.
#pragma once

#include "foundation/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

class RouteCalcResult;

class ITarget {
public:
    virtual ~ITarget() = default;
    virtual void reset() = 0;
    virtual void setName(const char16_t* name) = 0;
    virtual void setInfo(const char16_t* info) = 0;
    virtual void setCountry(std::int32_t code) = 0;
    virtual void setCity(std::uint32_t id, const char16_t* text) = 0;
    virtual void setStreetName(const char16_t* name) = 0;
    virtual void setStreet(std::uint32_t moleculeId, const char16_t* wantedName) = 0;
    virtual void setCrossing(std::uint32_t moleculeId) = 0;
    virtual void setHouseNumber(const char16_t* number, std::uint32_t streetId) = 0;
    virtual void setObject(std::uint32_t moleculeId) = 0;
    virtual void setPosition(float x, float y) = 0;
    virtual std::int32_t getCountryCode() = 0;
    virtual std::uint32_t getCityElementId() = 0;
    virtual std::uint32_t getCityAreaId() = 0;
    virtual std::uint32_t getStreetId() = 0;
    virtual std::uint32_t getCrossingId() = 0;
    virtual std::uint32_t getObjectId() = 0;
    virtual std::int32_t getObjectKind() = 0;
    virtual bool getPosition(FloatPoint& out) = 0;
    virtual std::u16string getName() = 0;
    virtual std::u16string getInfo() = 0;
    virtual std::u16string getCountryName() = 0;
    virtual std::u16string getCityLevel9Name() = 0;
    virtual std::u16string getFederalStateName() = 0;
    virtual std::u16string getCityLevel3Name() = 0;
    virtual std::u16string getCityName() = 0;
    virtual std::u16string getLevel1Name() = 0;
    virtual std::u16string getCityCode(std::int32_t flag) = 0;
    virtual std::u16string getStreetName() = 0;
    virtual std::u16string getStreetGroupName() = 0;
    virtual std::u16string getCrossingName() = 0;
    virtual std::u16string getObjectName() = 0;
    virtual std::u16string getHouseNumberText() = 0;
    virtual std::u16string getPostalCode() = 0;
    virtual std::u16string getCoordinateText() = 0;
    virtual bool hasName() = 0;
    virtual bool hasInfo() = 0;
    virtual bool hasCountry() = 0;
    virtual bool hasCity() = 0;
    virtual bool hasStreetGroup() = 0;
    virtual std::int32_t getStreetGroupSize() = 0;
    virtual bool hasStreet() = 0;
    virtual bool hasCrossing() = 0;
    virtual bool hasHouseNumber() = 0;
    virtual bool hasObject() = 0;
    virtual bool mayHaveHouseNumbers() = 0;
    virtual bool hasPosition() = 0;
    virtual bool alwaysFalse1() = 0;
    virtual bool alwaysFalse2() = 0;
    virtual std::int32_t getRouteDistance() = 0;
    virtual std::int32_t getRouteTime() = 0;
    virtual bool isReached() = 0;
    virtual void resetRoute() = 0;
    virtual bool isPositionMoved() = 0;
    virtual void setFederalState(std::uint16_t id) = 0;
    virtual std::uint16_t getFederalStateId() = 0;
    virtual bool hasFederalState() = 0;
    // A copy of the route of the last calculation that ended here.
    virtual void getRoute(RouteCalcResult& out) = 0;

    // Written by routing and the route manager.
    virtual void setRoute(const RouteCalcResult& route) = 0;
    virtual void setReached(bool reached) = 0;
    // The molecule ids of the street group; empty without one.
    virtual void getStreetGroupIds(std::vector<std::uint32_t>& out) = 0;
};
