// A target for tests, without map data: every part is a plain value a test
// sets, directly or through the setters. The setters clear the levels below
// the one they set as the real target does; the "has" queries follow the
// parts. Names, postal codes and code texts of ids given to the setters come
// from the tables a test fills.
#pragma once

#include "navlib/itarget.h"
#include "routecalc/calc/routecalcresult.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Holds one address as plain fields from country down to house number and position, with the route
// results beside it. An id given to a setter is resolved through the test's tables at that moment,
// and the text found is stored in the field the getter later answers. City, street, crossing and
// object are present when their id differs from kNone, so a part set directly needs its id as well
// as its name. The private clear helpers do the cascade and are shared by the setters. Only the
// stored route is locked; the other fields are plain members without synchronisation.
class FakeTarget final : public ITarget {
public:
    // Marks an absent city, street, crossing or object. Id 0 is therefore an ordinary id for these
    // four, whereas the country and the federal state use 0 for none.
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // Looked up by the setters for the id they are given.
    std::map<std::uint32_t, std::u16string> namesById;
    // Read at two different times: setCity copies the city's entry into cityCode, while
    // getPostalCode looks up crossing, street and object when asked. A city entry added after
    // setCity therefore has no effect until the city is set again.
    std::map<std::uint32_t, std::u16string> postalCodesById;
    // The kind (category class) setObject gives the POI of an id.
    std::map<std::uint32_t, std::int32_t> objectKindsById;
    // A street group per street name; setStreetName takes it as the real
    // target takes the engine's group.
    std::map<std::u16string, std::vector<std::uint32_t>> streetGroupsByName;
    // The names setCountry and setFederalState give the parts they set; an
    // id not listed leaves the name as the setter found it.
    std::map<std::int32_t, std::u16string> countryNamesById;
    std::map<std::uint16_t, std::u16string> federalStateNamesById;

    std::u16string name;
    std::u16string info;
    // Gates getCountryCode as well as hasCountry: a test that fills countryCode directly must set
    // this too, or the code is answered as 0.
    bool hasCountryPart = false;
    std::int32_t countryCode = 0;
    std::u16string countryName;
    std::uint16_t federalStateId = 0;
    std::u16string federalStateName;
    std::uint32_t cityId = kNone;
    std::u16string cityText; // given with the city
    std::u16string cityName;
    std::u16string cityCode; // the city entry's own code text
    // No setter writes this and reset leaves it alone, so a test's value survives a change of
    // city. The same holds for level1Name and houseNumbersPossible.
    std::uint32_t cityAreaId = kNone;
    std::u16string level1Name;
    std::u16string streetGroupName;
    std::vector<std::uint32_t> streetGroupIds;
    std::uint32_t streetId = kNone;
    std::u16string streetName;
    std::uint32_t crossingId = kNone;
    std::u16string crossingName;
    std::uint32_t objectId = kNone;
    std::u16string objectName;
    std::int32_t objectKind = -1;
    std::u16string houseNumberText;
    bool houseNumbersPossible = false;
    bool positionSet = false;
    FloatPoint position {};
    bool positionMoved = false;
    // Not derived from the result given to setRoute; a test sets distance and time itself, and
    // reset and resetRoute zero them.
    std::int32_t routeDistance = 0;
    std::int32_t routeTime = 0;
    bool reached = false;
    int routesSet = 0;
    int routeResets = 0;

    // Empties the address and the route figures but keeps the lookup tables, the counters and the
    // stored route. The name goes too, which is why FakeStoredTarget::toTarget calls setName after
    // this and not before.
    void reset() override
    {
        name.clear();
        info.clear();
        hasCountryPart = false;
        countryCode = 0;
        countryName.clear();
        federalStateId = 0;
        federalStateName.clear();
        releaseCity();
        cityText.clear();
        clearBelowCity();
        routeDistance = routeTime = 0;
        reached = false;
    }
    void setName(const char16_t* text) override { name = text ? text : u""; }
    void setInfo(const char16_t* text) override { info = text ? text : u""; }
    void setCountry(std::int32_t code) override
    {
        // Runs before the code is looked at, so code 0 leaves an empty target, and a country
        // missing from the table ends up with an empty name.
        reset();
        if (code != 0) {
            hasCountryPart = true;
            countryCode = code;
            if (auto found = countryNamesById.find(code); found != countryNamesById.end())
                countryName = found->second;
        }
    }
    void setFederalState(std::uint16_t id) override
    {
        // Id 0 keeps the present federal state, yet the city and the parts below it are still
        // cleared.
        if (id != 0) {
            federalStateId = id;
            if (auto found = federalStateNamesById.find(id); found != federalStateNamesById.end())
                federalStateName = found->second;
        }
        name.clear();
        info.clear();
        // With the text kept, getCityCode(0) can still answer it while hasCity is already false.
        releaseCity(); // the city text stays
        clearBelowCity();
    }
    void setCity(std::uint32_t id, const char16_t* text) override
    {
        releaseCity();
        cityText.clear();
        if (id != kNone) {
            cityId = id;
            cityName = lookup(namesById, id);
            cityCode = lookup(postalCodesById, id);
            cityText = text ? text : u"";
        }
        name.clear();
        info.clear();
        clearBelowCity();
    }
    void setStreetName(const char16_t* text) override
    {
        // Without a city the call changes nothing, not even the earlier street.
        if (cityId == kNone)
            return;
        clearStreet();
        clearCrossing();
        clearObject();
        houseNumberText.clear();
        clearPosition();
        streetGroupName = text ? text : u"";
        auto group = streetGroupsByName.find(streetGroupName);
        // A name missing from the table is still kept as streetGroupName, but with no ids, so
        // hasStreetGroup answers false.
        streetGroupIds = group == streetGroupsByName.end() ? std::vector<std::uint32_t>() : group->second;
        // A group of one is unambiguous and selects its street: ids {7} give streetId 7, while {7,
        // 9} leave streetId at kNone until setStreet is called. Name and info are cleared only on
        // this path, by setStreet.
        if (streetGroupIds.size() == 1)
            setStreet(streetGroupIds[0], u"");
    }
    // The street group stays, so a test can try one street of it after another. The id is not
    // checked against the group.
    void setStreet(std::uint32_t id, const char16_t*) override
    {
        clearStreet();
        if (id != kNone) {
            streetId = id;
            streetName = lookup(namesById, id);
        }
        name.clear();
        info.clear();
        clearCrossing();
        clearObject();
        houseNumberText.clear();
        clearPosition();
    }
    // Street and group stay, since a crossing refines the street already chosen.
    void setCrossing(std::uint32_t id) override
    {
        name.clear();
        info.clear();
        clearObject();
        houseNumberText.clear();
        clearPosition();
        clearCrossing();
        if (id != kNone) {
            crossingId = id;
            crossingName = lookup(namesById, id);
        }
    }
    // The position stays; a number without digits leaves no text.
    void setHouseNumber(const char16_t* number, std::uint32_t street) override
    {
        name.clear();
        info.clear();
        clearCrossing();
        clearObject();
        const std::u16string text = number ? number : u"";
        // Text with at least one digit is kept whole: "12a" stays "12a", while "abc" or null
        // leaves it empty and hasHouseNumber answers false.
        houseNumberText = text.find_first_of(u"0123456789") == std::u16string::npos ? u"" : text;
        // kNone means the number belongs to the street already set, which then stays as it is.
        if (street != kNone) {
            streetId = street;
            streetName = lookup(namesById, street);
        }
    }
    void setObject(std::uint32_t id) override
    {
        name.clear();
        info.clear();
        clearStreet();
        clearCrossing();
        houseNumberText.clear();
        clearPosition();
        // Also puts objectKind back to -1, so an id without an entry in objectKindsById does not
        // inherit the previous object's kind.
        clearObject();
        if (id != kNone) {
            objectId = id;
            objectName = lookup(namesById, id);
            if (auto kind = objectKindsById.find(id); kind != objectKindsById.end())
                objectKind = kind->second;
        }
    }
    void setPosition(float x, float y) override
    {
        name.clear();
        info.clear();
        position = { x, y };
        positionSet = true;
    }
    std::int32_t getCountryCode() override { return hasCountryPart ? countryCode : 0; }
    std::uint32_t getCityElementId() override { return cityId; }
    std::uint32_t getCityAreaId() override { return cityAreaId; }
    std::uint32_t getStreetId() override { return streetId; }
    std::uint32_t getCrossingId() override { return crossingId; }
    std::uint32_t getObjectId() override { return objectId; }
    std::int32_t getObjectKind() override { return objectKind; }
    bool getPosition(FloatPoint& out) override
    {
        // Without a position the caller's point is left untouched, so the return value must be
        // checked first.
        if (positionSet)
            out = position;
        return positionSet;
    }
    std::u16string getName() override { return name; }
    std::u16string getInfo() override { return info; }
    std::u16string getCountryName() override { return countryName; }
    std::u16string getCityLevel9Name() override { return {}; }
    std::u16string getFederalStateName() override { return federalStateName; }
    std::u16string getCityLevel3Name() override { return {}; }
    std::u16string getCityName() override { return cityName; }
    std::u16string getLevel1Name() override { return level1Name; }
    std::u16string getCityCode(std::int32_t flag) override
    {
        // With cityText "123" and cityCode "456", flag 0 answers "123" and any other flag "456";
        // an empty cityText falls back to cityCode for flag 0 too.
        return flag == 0 && !cityText.empty() ? cityText : cityCode;
    }
    std::u16string getStreetName() override { return streetName; }
    std::u16string getStreetGroupName() override { return streetGroupName; }
    std::u16string getCrossingName() override { return crossingName; }
    std::u16string getObjectName() override { return objectName; }
    std::u16string getHouseNumberText() override { return houseNumberText; }
    // Of the crossing, else the street, else the object, else the city's
    // code; a part without a code is passed over.
    std::u16string getPostalCode() override
    {
        // The order sets the precedence: with crossing 5 unlisted and street 7 listed, the
        // street's code is answered.
        for (std::uint32_t id : { crossingId, streetId, objectId }) {
            std::u16string code = id == kNone ? std::u16string() : lookup(postalCodesById, id);
            if (!code.empty())
                return code;
        }
        return cityCode;
    }
    std::u16string getCoordinateText() override { return {}; }
    bool hasName() override { return !name.empty(); }
    bool hasInfo() override { return !info.empty(); }
    bool hasCountry() override { return hasCountryPart; }
    bool hasCity() override { return cityId != kNone; }
    bool hasStreetGroup() override { return !streetGroupIds.empty(); }
    std::int32_t getStreetGroupSize() override { return static_cast<std::int32_t>(streetGroupIds.size()); }
    bool hasStreet() override { return streetId != kNone; }
    bool hasCrossing() override { return crossingId != kNone; }
    bool hasHouseNumber() override { return !houseNumberText.empty(); }
    bool hasObject() override { return objectId != kNone; }
    bool mayHaveHouseNumbers() override { return houseNumbersPossible; }
    bool hasPosition() override { return positionSet; }
    bool alwaysFalse1() override { return false; }
    bool alwaysFalse2() override { return false; }
    std::int32_t getRouteDistance() override { return routeDistance; }
    std::int32_t getRouteTime() override { return routeTime; }
    bool isReached() override { return reached; }
    // Leaves reached and the route in routeSlot as they are.
    void resetRoute() override
    {
        ++routeResets;
        routeDistance = routeTime = 0;
    }
    bool isPositionMoved() override { return positionMoved; }
    std::uint16_t getFederalStateId() override { return federalStateId; }
    bool hasFederalState() override { return federalStateId != 0; }
    // The route: counted, and kept under a lock of its own (shared by copies)
    // since routing writes it on the route server's thread.
    void getRoute(RouteCalcResult& out) override
    {
        // Held while the whole result is copied out, so a setRoute on another thread cannot change
        // it halfway.
        std::lock_guard<std::mutex> guard(routeSlot->lock);
        out = routeSlot->route;
    }
    void setRoute(const RouteCalcResult& route) override
    {
        std::lock_guard<std::mutex> guard(routeSlot->lock);
        ++routesSet;
        routeSlot->route = route;
    }
    struct RouteSlot {
        std::mutex lock;
        RouteCalcResult route { 0 };
    };
    // A mutex cannot be copied, so the slot sits behind a pointer. Copies share it: a route set on
    // one is read through the other, while routesSet counts per copy. It must not be null, as
    // getRoute and setRoute use it unchecked.
    std::shared_ptr<RouteSlot> routeSlot = std::make_shared<RouteSlot>();
    void setReached(bool value) override { reached = value; }
    void getStreetGroupIds(std::vector<std::uint32_t>& out) override { out = streetGroupIds; }

private:
    static std::u16string lookup(const std::map<std::uint32_t, std::u16string>& table, std::uint32_t id)
    {
        auto found = table.find(id);
        return found == table.end() ? std::u16string() : found->second;
    }
    // Leaves cityText alone because setFederalState keeps it; reset and setCity clear it
    // themselves.
    void releaseCity()
    {
        cityId = kNone;
        cityName.clear();
        cityCode.clear();
    }
    void clearStreet()
    {
        streetId = kNone;
        streetName.clear();
    }
    void clearCrossing()
    {
        crossingId = kNone;
        crossingName.clear();
    }
    void clearObject()
    {
        objectId = kNone;
        objectName.clear();
        objectKind = -1;
    }
    void clearPosition()
    {
        positionSet = false;
        position = {};
        positionMoved = false;
    }
    // Common tail of reset, setFederalState and setCity. A new part below the city belongs here,
    // or it would outlive a change of city.
    void clearBelowCity()
    {
        streetGroupName.clear();
        streetGroupIds.clear();
        clearStreet();
        clearCrossing();
        clearObject();
        houseNumberText.clear();
        clearPosition();
    }
};
