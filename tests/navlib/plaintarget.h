// A target for the stored-target and target-list tests: every level is a
// plain value the test sets; "has" answers follow the values.
#pragma once

#include "navlib/itarget.h"

#include <cstdint>
#include <string>
#include <vector>

class PlainTarget final : public ITarget {
public:
    void reset() override { *this = PlainTarget(); }
    void setName(const char16_t* name) override { name_ = name; }
    void setInfo(const char16_t* info) override { info_ = info; }
    void setCountry(std::int32_t code) override { country = code; }
    void setCity(std::uint32_t, const char16_t* text) override { city = text; }
    void setStreetName(const char16_t* name) override { street = name; }
    void setStreet(std::uint32_t, const char16_t* wantedName) override { street = wantedName; }
    void setCrossing(std::uint32_t) override { }
    void setHouseNumber(const char16_t* number, std::uint32_t) override { houseNumber = number; }
    void setObject(std::uint32_t) override { }
    void setPosition(float x, float y) override
    {
        position = { x, y };
        positionSet = true;
    }
    std::int32_t getCountryCode() override { return country; }
    std::uint32_t getCityElementId() override { return 0; }
    std::uint32_t getCityAreaId() override { return 0; }
    std::uint32_t getStreetId() override { return 0; }
    std::uint32_t getCrossingId() override { return 0; }
    std::uint32_t getObjectId() override { return 0; }
    std::int32_t getObjectKind() override { return objectKind; }
    bool getPosition(FloatPoint& out) override
    {
        if (positionSet) {
            out = position;
        }
        return positionSet;
    }
    std::u16string getName() override { return name_; }
    std::u16string getInfo() override { return info_; }
    std::u16string getCountryName() override { return {}; }
    std::u16string getCityLevel9Name() override { return {}; }
    std::u16string getFederalStateName() override { return {}; }
    std::u16string getCityLevel3Name() override { return {}; }
    std::u16string getCityName() override { return city; }
    std::u16string getLevel1Name() override { return {}; }
    std::u16string getCityCode(std::int32_t flag) override { return flag == 1 ? cityCode : givenCityCode; }
    std::u16string getStreetName() override { return street; }
    std::u16string getStreetGroupName() override { return streetGroup; }
    std::u16string getCrossingName() override { return crossing; }
    std::u16string getObjectName() override { return object; }
    std::u16string getHouseNumberText() override { return houseNumber; }
    std::u16string getPostalCode() override { return postalCode; }
    std::u16string getCoordinateText() override { return {}; }
    bool hasName() override { return !name_.empty(); }
    bool hasInfo() override { return !info_.empty(); }
    bool hasCountry() override { return countrySet; }
    bool hasCity() override { return !city.empty(); }
    bool hasStreetGroup() override { return !streetGroup.empty(); }
    std::int32_t getStreetGroupSize() override { return streetGroup.empty() ? 0 : 1; }
    bool hasStreet() override { return !street.empty(); }
    bool hasCrossing() override { return !crossing.empty(); }
    bool hasHouseNumber() override { return !houseNumber.empty(); }
    bool hasObject() override { return !object.empty(); }
    bool mayHaveHouseNumbers() override { return false; }
    bool hasPosition() override { return positionSet; }
    bool alwaysFalse1() override { return false; }
    bool alwaysFalse2() override { return false; }
    std::int32_t getRouteDistance() override { return 0; }
    std::int32_t getRouteTime() override { return 0; }
    bool isReached() override { return false; }
    void resetRoute() override { }
    bool isPositionMoved() override { return false; }
    void setFederalState(std::uint16_t id) override { state = id; }
    std::uint16_t getFederalStateId() override { return state; }
    bool hasFederalState() override { return state != 0; }
    void getRoute(RouteCalcResult&) override { }
    void setRoute(const RouteCalcResult&) override { }
    void setReached(bool) override { }
    void getStreetGroupIds(std::vector<std::uint32_t>& out) override { out.clear(); }

    std::u16string name_;
    std::u16string info_;
    bool countrySet = true;
    std::int32_t country = 0;
    std::uint16_t state = 0;
    std::u16string city;
    std::u16string cityCode;
    std::u16string givenCityCode;
    std::u16string street;
    std::u16string streetGroup;
    std::u16string houseNumber;
    std::u16string crossing;
    std::u16string object;
    std::int32_t objectKind = -1;
    std::u16string postalCode;
    FloatPoint position {};
    bool positionSet = false;
};
