// Stored targets looked up again on generated maps: by address, near the
// position and from the position alone, the candidate question, and the round
// trip target -> line -> target.
#include "navlib/adresssearchimpl.h"
#include "navlib/searchlock.h"
#include "navlib/storedtarget.h"
#include "navlib/targetimpl.h"
#include "testsupport/navlib/fakemapcontrol.h"
#include "testsupport/navlib/navmapfixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kNone = NavMapFixture::kNone;

// Answers every question with a fixed index and keeps what it was asked.
class Chooser : public SignalReceiver {
public:
    explicit Chooser(std::int32_t answer)
        : m_answer(answer)
    {
    }
    void onCandidates(CandidateRequest& request)
    {
        // kinds grows with each question, while names and codes hold only the candidates of the
        // last one. A test can therefore count the questions but look only at the latest list.
        kinds.push_back(request.kind);
        names.clear();
        codes.clear();
        for (const AddressRecord& r : *request.candidates) {
            names.push_back(r.name);
            codes.push_back(r.postalCode);
        }
        // With -1 the request's index stays untouched, which is how a test leaves a question
        // unanswered; toTarget is then expected to return kResolveAmbiguous.
        if (m_answer != -1)
            *request.chosenIndex = m_answer;
    }
    std::vector<std::uint32_t> kinds;
    std::vector<std::u16string> names;
    std::vector<std::u16string> codes;

private:
    std::int32_t m_answer;
};

class Resolve : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(map.open()) << map.error(); }
    // The lock outlives a test, so whatever this thread still holds is released before the next
    // test searches.
    void TearDown() override { resetNavSearchLockForTests(); }

    // An address record in the unit-test town.
    StoredTarget& address(const char16_t* city, const char16_t* street)
    {
        // Starts from a reset record, so a name, position, house number or crossing has to be set
        // after this call, not before it.
        record.reset();
        record.m_CountryCode = 17;
        record.m_CityName = city;
        record.m_StreetName = street;
        return record;
    }
    std::int32_t resolve(bool nonInteractive = true, bool preferPosition = false)
    {
        // The one target is used for all calls of a test. A row that expects no street after a row
        // that found one therefore also shows that toTarget drops the old contents.
        return record.toTarget(zeb::IntfPtr<ITarget>(&target), nonInteractive, preferPosition);
    }
    // Gives the element id of the first hit for the name inside the city's area, or kNone when the
    // search fails or finds nothing. Later hits are not looked at, so the name should be unique in
    // the city.
    std::uint32_t poiId(const char16_t* name, const char16_t* city)
    {
        AdressSearchImpl search;
        search.setEngine(map.core.retrievalEngine);
        search.setCountry(17);
        AddressRecord r;
        if (!search.findPoisInCity(name, map.cityArea(city), PoiCategoryKey(u"", 1, 999))
            || !search.nextPoi(r))
            return kNone;
        return r.elementId;
    }

    // Has to stay the first member: record and target are built with the address of map.core, and
    // because members are destroyed in reverse order, both are gone before the map is.
    NavMapFixture map;
    StoredTarget record { &map.core };
    TargetImpl target { &map.core };
};

TEST_F(Resolve, RoundTripOfEachKindOfTarget)
{
    // A null member leaves out that step when the target is built. The getters of the target built
    // here are the yardstick for the resolved one, so a row without a street expects what a target
    // without a street answers.
    struct Case {
        const char* what;
        const char16_t* street;
        const char16_t* number;
        const char16_t* crossing;
        const char16_t* poi;
    };
    const Case cases[] = {
        { "house number", u"Südring", u"5", nullptr, nullptr },
        { "street", u"Hauptstraße", nullptr, nullptr, nullptr },
        { "crossing", u"Hauptstraße", nullptr, u"Kirchgasse", nullptr },
        { "object", nullptr, nullptr, nullptr, u"Tankstelle Süd" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TargetImpl original(&map.core);
        original.setCountry(17);
        original.setCity(map.cityId(u"Mühlhausen"), u"");
        if (c.street) {
            original.setStreetName(c.street);
            original.setStreet(map.streetId(u"Mühlhausen", c.street), u"");
        }
        if (c.number)
            original.setHouseNumber(c.number, kNone);
        if (c.crossing)
            original.setCrossing(map.streetId(u"Mühlhausen", c.crossing));
        if (c.poi)
            original.setObject(poiId(c.poi, u"Mühlhausen"));
        original.setName(u"Ziel");
        StoredTarget out(&map.core);
        ASSERT_TRUE(out.fromTarget(original));
        const std::u16string line = out.formatLine();

        StoredTarget back(&map.core);
        ASSERT_TRUE(back.parseLine(line));
        TargetImpl resolved(&map.core);
        EXPECT_EQ(back.toTarget(zeb::IntfPtr<ITarget>(&resolved), true, false), kResolved);
        EXPECT_EQ(resolved.getCityName(), u"Mühlhausen");
        EXPECT_EQ(resolved.getStreetName(), original.getStreetName());
        EXPECT_EQ(resolved.getHouseNumberText(), original.getHouseNumberText());
        EXPECT_EQ(resolved.hasCrossing(), c.crossing != nullptr);
        EXPECT_EQ(resolved.getCrossingName(), original.getCrossingName());
        EXPECT_EQ(resolved.getObjectName(), original.getObjectName());
        EXPECT_EQ(resolved.getName(), u"Ziel");
        StoredTarget again(&map.core);
        ASSERT_TRUE(again.fromTarget(resolved));
        // The second line has to equal the first character for character. This also covers fields
        // that have no check of their own above, such as the postal code and the coordinates.
        EXPECT_EQ(again.formatLine(), line);
    }
}

TEST_F(Resolve, ByAddress)
{
    struct Case {
        const char* what;
        const char16_t* city;
        const char16_t* street;
        std::int32_t status;
        const char16_t* cityName; // null: no city
        bool street_;
    };
    // kResolved does not promise a street. Nirgendweg is not in the city, so the target gets the
    // city and the record's position and still counts as resolved, while a record that names no
    // street gives kResolvedToCity. Names need not match in full: Mühlxyz finds Mühlhausen and
    // Südringweg finds Südring, but a single character is too little for a city.
    const Case cases[] = {
        { "one-character city", u"M", u"Südring", kResolveNothing, nullptr, false },
        { "unknown city", u"Xyzdorf", u"Südring", kResolveNothing, nullptr, false },
        { "prefix of three characters", u"Mühlxyz", u"Südring", kResolved, u"Mühlhausen", true },
        { "no street", u"Mühlhausen", u"", kResolvedToCity, u"Mühlhausen", false },
        { "street of no city", u"Mühlhausen", u"Nirgendweg", kResolved, u"Mühlhausen", false },
        { "shortened street", u"Mühlhausen", u"Südringweg", kResolved, u"Mühlhausen", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        address(c.city, c.street);
        // Country 17 above the low byte and 9 in it: 17 * 256 + 9 = 4361, which fits the 16 bits
        // that a state id keeps in a stored line.
        record.m_StateId = 17 * 256 + 9;
        record.m_Name = u"Name";
        record.m_Info = u"Info";
        // Each row has a position, yet it does not rescue an unknown city: when the search goes by
        // address, a city name that is not found ends in kResolveNothing.
        record.m_Longitude = 10.1010f;
        record.m_Latitude = 50.0050f;
        EXPECT_EQ(resolve(), c.status);
        EXPECT_EQ(target.hasCity(), c.cityName != nullptr);
        if (c.cityName) {
            EXPECT_EQ(target.getCityName(), c.cityName);
            EXPECT_EQ(target.getCountryCode(), 17);
            EXPECT_EQ(target.getFederalStateId(), 17 * 256 + 9);
            EXPECT_EQ(target.getName(), u"Name");
            EXPECT_EQ(target.getInfo(), u"Info");
        }
        EXPECT_EQ(target.hasStreet(), c.street_);
        if (c.street_) {
            EXPECT_EQ(target.getStreetName(), u"Südring");
        }
        // The street was named but not found, so the position is all that tells where in the city
        // the target lies, and it has to arrive unchanged.
        if (c.status == kResolved && !c.street_) {
            FloatPoint at {};
            ASSERT_TRUE(target.getPosition(at));
            EXPECT_FLOAT_EQ(at.x, 10.1010f);
            EXPECT_FLOAT_EQ(at.y, 50.0050f);
        }
    }
}

// The house number goes to the target whenever the street has numbers, held
// or not; a crossing that is not found leaves the street alone.
TEST_F(Resolve, HouseNumberAndCrossing)
{
    struct Case {
        const char16_t* street;
        const char16_t* number;
        const char16_t* crossing;
        const char16_t* numberOut;
    };
    // Südring has house numbers, so even 999 is passed on as text. Hauptstraße has none, so its 7
    // is dropped and the street alone is the result.
    const Case cases[] = {
        { u"Südring", u"7", u"", u"7" },
        { u"Südring", u"999", u"", u"999" },
        { u"Hauptstraße", u"7", u"", u"" },
        { u"Hauptstraße", u"", u"Keinweg", u"" },
    };
    for (const Case& c : cases) {
        // A label for failure output only, made of the first three characters, so the two rows of
        // one street share it.
        SCOPED_TRACE(std::string(c.street, c.street + 3));
        address(u"Mühlhausen", c.street);
        record.m_HouseNumberText = c.number;
        record.m_CrossingName = c.crossing;
        EXPECT_EQ(resolve(), kResolved);
        EXPECT_TRUE(target.hasStreet());
        EXPECT_FALSE(target.hasCrossing());
        EXPECT_EQ(target.getHouseNumberText(), c.numberOut);
    }
}

TEST_F(Resolve, NearThePosition)
{
    struct Case {
        const char* what;
        const char16_t* street;
        float x, y;
        std::int32_t status;
        bool street_;
    };
    // With the position preferred, the city comes from the position and not from the name: at
    // longitude 10.2 nothing is found although the record says Mühlhausen. The street name is
    // matched without regard to case among what lies near. An empty name is satisfied by the
    // position itself, but a name that is not near gives only the city, whereas the search by
    // address answers kResolved for a street it cannot find.
    const Case cases[] = {
        { "on the street", u"südring", 10.1010f, 50.0002f, kResolved, true },
        { "empty name", u"", 10.1010f, 50.0002f, kResolved, false },
        { "name not near", u"Nordring", 10.1010f, 50.0002f, kResolvedToCity, false },
        { "outside every city", u"Südring", 10.2000f, 50.0002f, kResolveNothing, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        address(u"Mühlhausen", c.street);
        record.m_Longitude = c.x;
        record.m_Latitude = c.y;
        EXPECT_EQ(resolve(true, true), c.status);
        EXPECT_EQ(target.hasStreet(), c.street_);
        if (c.street_) {
            EXPECT_EQ(target.getStreetName(), u"Südring");
        }
        if (c.status != kResolveNothing) {
            EXPECT_EQ(target.getCityName(), u"Mühlhausen");
        }
    }
}

// An object target looks only among elements of its own kind: a street of
// the name is no object.
TEST_F(Resolve, ObjectTargetSearchesItsOwnKind)
{
    record.reset();
    record.m_CountryCode = 17;
    record.m_CityName = u"Mühlhausen";
    record.m_ObjectKind = 101;
    record.m_ObjectName = u"Kirchgasse";
    record.m_Longitude = 10.1040f;
    record.m_Latitude = 50.0010f;
    // Kirchgasse exists in the town, but as a street. By address the missing object falls back on
    // the record's position and counts as resolved; the call with the position preferred, a few
    // lines below, gets no further than the city.
    EXPECT_EQ(resolve(), kResolved);
    EXPECT_FALSE(target.hasStreet());
    EXPECT_FALSE(target.hasObject());
    EXPECT_EQ(resolve(true, true), kResolvedToCity);
    EXPECT_FALSE(target.hasStreet());
    EXPECT_FALSE(target.hasObject());

    // The kind stays 101 from above. Only the name and the position change, so this shows that the
    // same kind does find a real object.
    record.m_ObjectName = u"Tankstelle Süd";
    record.m_Longitude = 10.10650f;
    record.m_Latitude = 50.00040f;
    EXPECT_EQ(resolve(true, true), kResolved);
    EXPECT_EQ(target.getObjectName(), u"Tankstelle Süd");
}

// A position alone: an element that is no point (or none) is replaced by the
// road routing matches the position to, and the record takes its position.
TEST_F(Resolve, FromThePositionAlone)
{
    // The fixture's routing answers with the link set below, so the test itself decides which road
    // the position is matched to: the first element of the first Südring street.
    const std::vector<std::uint32_t> ids = map.streetIds(u"Mühlhausen", u"Südring");
    ASSERT_FALSE(ids.empty());
    RetrievalEngine::MoleculeHandle street;
    map.engine->moleculeById(street, ids.front(), 0);
    ASSERT_TRUE(street);
    map.routing->coordinatePointLink = std::int32_t(street->getElements().front());

    // The surroundings of a position can be examined through a map control or by an area query in
    // the map data. Both ways have to end at the same road.
    for (bool withControl : { false, true }) {
        SCOPED_TRACE(withControl ? "map control" : "area query");
        auto control = zeb::adopt<zeb::RefCntPtr<FakeMapControl, zeb::MTModel>>(new FakeMapControl);
        if (withControl)
            map.core.mapControl = zeb::IntfPtr<IMapControl>(control);
        // Filled afresh in each pass, because resolving replaces the record's coordinates with
        // those of the road.
        record.reset();
        record.m_Longitude = 10.1010f;
        record.m_Latitude = 50.0000f;
        const int made = map.routing->coordinatePointsMade;
        EXPECT_EQ(resolve(), kResolved);
        // The counter runs on over both passes, so the difference is checked: one resolve asks
        // routing exactly once.
        EXPECT_EQ(map.routing->coordinatePointsMade, made + 1);
        EXPECT_EQ(target.getStreetName(), u"Südring");
        // City and country come from the map here, since the reset record names neither.
        EXPECT_EQ(target.getCityName(), u"Mühlhausen");
        EXPECT_EQ(target.getCountryCode(), 17);
        EXPECT_TRUE(target.getName().empty());
        // Taken out again so that the check after the loop runs without a control.
        map.core.mapControl = {};
    }

    // Routing that finds no road: nothing.
    map.routing->coordinatePointLink = -1;
    record.reset();
    record.m_Longitude = 10.1010f;
    record.m_Latitude = 50.0008f;
    EXPECT_EQ(resolve(), kResolveNothing);
}

// A position behind the eye of the map's bird view has no screen point: the
// map is not asked what lies around it on the screen (the pick box would be
// built around y = INT_MAX, and whatever the window shows at its bottom, here
// the filling station, would be taken); the position is looked up in the map.
TEST_F(Resolve, APositionBehindTheEyeIsNotPickedOnTheScreen)
{
    const std::vector<std::uint32_t> ids = map.streetIds(u"Mühlhausen", u"Südring");
    ASSERT_FALSE(ids.empty());
    RetrievalEngine::MoleculeHandle street;
    map.engine->moleculeById(street, ids.front(), 0);
    ASSERT_TRUE(street);
    map.routing->coordinatePointLink = std::int32_t(street->getElements().front());
    const std::uint32_t station = poiId(u"Tankstelle Süd", u"Mühlhausen");
    ASSERT_NE(station, kNone);

    auto control = zeb::adopt<zeb::RefCntPtr<FakeMapControl, zeb::MTModel>>(new FakeMapControl);
    // The x value is an ordinary one; only y, the largest LONG, marks that there is no screen
    // point. A test of x alone would miss it.
    control->screenAnswer = POINT { 120, std::numeric_limits<LONG>::max() };
    // This is the wrong answer laid out as bait: if the screen were asked, the filling station
    // would come back instead of Südring. The count of box questions below shows that it was not
    // asked at all.
    control->elementUnderBox = station;
    map.core.mapControl = zeb::IntfPtr<IMapControl>(control);
    // The core hands out an existing map control only once it runs.
    map.core.routingCreated = true;
    record.reset();
    record.m_Longitude = 10.1010f;
    record.m_Latitude = 50.0000f;
    EXPECT_EQ(resolve(), kResolved);
    EXPECT_EQ(control->screenBoxQuestions, 0);
    EXPECT_EQ(target.getStreetName(), u"Südring");
    EXPECT_TRUE(target.getName().empty());
    map.core.mapControl = {};
    map.core.routingCreated = false;
}

// Two cities of one name with their own codes; two streets of one name in one
// city with their own postal codes.
constexpr const char* kTwins = R"(dataset "twins"
country 17 "Deutschland"
state 9 "Bayern"
city "Neudorf" box 10.00000 50.00000 10.02000 50.02000 postal "91101"
city "Neudorf" box 10.10000 50.00000 10.12000 50.02000 postal "91201"
city "Altstadt" box 10.20000 50.00000 10.24000 50.04000 postal "91301" "91302"
postal "91101" box 10.00000 50.00000 10.02000 50.02000
postal "91201" box 10.10000 50.00000 10.12000 50.02000
postal "91301" box 10.20000 50.00000 10.24000 50.02000
postal "91302" box 10.20000 50.02000 10.24000 50.04000
street "Dorfstraße" class residential : 10.00500 50.01000, 10.01500 50.01000
street "Dorfstraße" class residential : 10.10500 50.01000, 10.11500 50.01000
street "Bahnweg" class residential : 10.20500 50.01000, 10.21000 50.01000, 10.21500 50.01000
street "Bahnweg" class residential : 10.20500 50.03000, 10.21500 50.03000
street "Querweg" alt "Alte Querstraße" class residential : 10.21000 50.00500, 10.21000 50.01000, 10.21000 50.01500
)";

// Fixture over the map described in kTwins. Unless a test resets the record, each step builds on
// the fields the step before left in it, so the steps cannot be reordered freely.
class Twins : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(map.openDescribed(kTwins, "twins")) << map.error(); }
    void TearDown() override { resetNavSearchLockForTests(); }

    // The position is never preferred here; it can only help to choose among streets that the
    // address search has found.
    std::int32_t resolve(bool nonInteractive)
    {
        return record.toTarget(zeb::IntfPtr<ITarget>(&target), nonInteractive, false);
    }

    NavMapFixture map;
    StoredTarget record { &map.core };
    TargetImpl target { &map.core };
};

TEST_F(Twins, CityOfOneNamePickedByCodeOrAsked)
{
    record.m_CountryCode = 17;
    record.m_CityName = u"Neudorf";
    record.m_StreetName = u"Dorfstraße";
    // This is the code of the second Neudorf in kTwins, so taking the first match would fail.
    // Questions are allowed, but no receiver is connected and none is needed.
    record.m_CityCode = u"91201";
    EXPECT_EQ(resolve(false), kResolved);
    EXPECT_EQ(target.getCityCode(1), u"91201");

    record.m_CityCode.clear();
    Chooser none(-1);
    record.m_CandidateSignal.connect(&none, &Chooser::onCandidates);
    // Each city has the street: the first city's street is found, and that
    // city is used without a question; without a street the cities are asked.
    EXPECT_EQ(resolve(false), kResolved);
    EXPECT_TRUE(none.kinds.empty());
    record.m_StreetName.clear();
    EXPECT_EQ(resolve(false), kResolveAmbiguous);
    ASSERT_FALSE(none.kinds.empty());
    // Kind 1 asks for a city; the street question in the next test has kind 0. Only the last
    // question is checked here, while that test compares the whole list and so allows exactly one.
    EXPECT_EQ(none.kinds.back(), 1u);
    EXPECT_EQ(none.names, (std::vector<std::u16string> { u"Neudorf", u"Neudorf" }));
    // Disconnected so that only the next receiver answers from here on.
    record.m_CandidateSignal.disconnect(&none);

    Chooser second(1);
    record.m_CandidateSignal.connect(&second, &Chooser::onCandidates);
    EXPECT_EQ(resolve(false), kResolvedToCity);
    // Compared with the code that was offered at index 1, not with a fixed text, so the check
    // holds in whatever order the two cities are listed. The result is only a city because the
    // street name was cleared above.
    EXPECT_EQ(target.getCityCode(1), second.codes.at(1));
    record.m_CandidateSignal.disconnect(&second);

    // Without questions the first city is taken.
    EXPECT_EQ(resolve(true), kResolvedToCity);
    EXPECT_TRUE(target.hasCity());
}

TEST_F(Twins, StreetOfOneNamePickedByPostalCodeOrAsked)
{
    record.m_CountryCode = 17;
    record.m_CityName = u"Altstadt";
    record.m_StreetName = u"Bahnweg";
    // One Bahnweg runs at latitude 50.01, inside the box of 91301 that ends at 50.02; the other
    // runs at 50.03, inside that of 91302. The postal code alone tells them apart.
    for (const char16_t* code : { u"91301", u"91302" }) {
        record.m_StreetPostalCode = code;
        EXPECT_EQ(resolve(true), kResolved);
        EXPECT_EQ(target.getPostalCode(), code);
    }

    record.m_StreetPostalCode.clear();
    Chooser none(-1);
    record.m_CandidateSignal.connect(&none, &Chooser::onCandidates);
    EXPECT_EQ(resolve(false), kResolveAmbiguous);
    // There is only one Altstadt, so no city question comes first and the street question is the
    // only one.
    EXPECT_EQ(none.kinds, std::vector<std::uint32_t> { 0u });
    EXPECT_EQ(none.names, (std::vector<std::u16string> { u"Bahnweg", u"Bahnweg" }));
    record.m_CandidateSignal.disconnect(&none);

    // The position narrows the streets without a question (a point on the
    // corner of the element's box).
    record.m_Longitude = 10.20500f;
    record.m_Latitude = 50.03000f;
    // This receiver would answer, so the result alone could not show whether it was asked; the
    // empty list of kinds does.
    Chooser any(0);
    record.m_CandidateSignal.connect(&any, &Chooser::onCandidates);
    EXPECT_EQ(resolve(false), kResolved);
    EXPECT_TRUE(any.kinds.empty());
    EXPECT_EQ(target.getPostalCode(), u"91302");
    record.m_CandidateSignal.disconnect(&any);
}

// A crossing is found under the crossing street's name or official name; a
// name that neither is finds none, and the street stays.
TEST_F(Twins, CrossingFoundByItsName)
{
    // Querweg shares the point 10.21000 50.01000 with the Bahnweg in 91301 and ends at latitude
    // 50.015, short of the one in 91302. Querstraße is only part of its other name, Alte
    // Querstraße, and a part is not enough: no crossing is set, yet the street still resolves.
    for (const char16_t* name : { u"Querweg", u"Querstraße" }) {
        record.reset();
        record.m_CountryCode = 17;
        record.m_CityName = u"Altstadt";
        record.m_StreetName = u"Bahnweg";
        record.m_StreetPostalCode = u"91301";
        record.m_CrossingName = name;
        EXPECT_EQ(resolve(true), kResolved);
        EXPECT_EQ(target.getPostalCode() != u"", true);
        // Wrapping name in a string makes this compare the text and not the pointers.
        EXPECT_EQ(target.getCrossingName(), std::u16string(name) == u"Querweg" ? u"Querweg" : u"");
    }
}

} // namespace
