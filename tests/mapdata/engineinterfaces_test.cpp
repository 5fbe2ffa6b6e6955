/*
 * Checks what an engine with no open map answers when it is called through its interfaces. A table
 * of named lambdas calls one slot after another on a FakeEngine and reports whether the result is
 * the empty value, often with the out argument filled beforehand so that a slot which leaves it
 * alone is caught. Further tests count the signals sent by open and close, and override two slots
 * in a subclass to show that the others keep their closed answers. The helpers at the top supply
 * the non-empty starting values and the check for a zeroed box.
 */
#include "mapdata/engine/engineinterfaces.h"
#include "testsupport/mapdata/fakemapengine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace RetrievalEngine;

// Compares bit patterns, not float values, so the box must be zeroed exactly: -0.0f equals 0.0f in
// a float comparison but would fail here because its sign bit is set.
bool isZeroBox(const FloatBox& box)
{
    const float words[] = { box.lowerX, box.lowerY, box.upperX, box.upperY };
    const std::uint32_t zero[4] = {};
    return std::memcmp(words, zero, sizeof zero) == 0;
}

// None of the four values is zero, so a slot that returns this box untouched fails isZeroBox.
const FloatBox kSomeBox { 1.0f, 2.0f, 3.0f, 4.0f };

// Gives a filled handle to start from. The nothrow new yields null when memory runs out, so the
// countryByCode case first checks that the handle is not empty; otherwise a failed allocation
// would look like a cleared handle.
CountryInfoPtr someCountry()
{
    return zeb::adopt<CountryInfoPtr>(new (std::nothrow) CountryInfo(nullptr, u"A", u"A", 1, 2));
}

// Its content does not matter: a list over a default cursor is enough to make the handle
// non-empty, so that the city slots have something to clear.
CitySearchHandle someCitySearch()
{
    return zeb::adopt<CitySearchHandle>(new (std::nothrow) ElementTypeList(FsrCursor()));
}

// Every slot of a closed engine object, called through the interface a caller
// holds, with its out argument filled beforehand: the answer is the empty value.
TEST(FakeEngine, EverySlotAnswersAsClosed)
{
    testsupport::FakeEngine fake;
    // The calls go through the interface reference, so they reach the slots by virtual dispatch,
    // as they would for a caller that does not know the concrete class.
    IRetrievalEngine& e = fake;

    // closed returns true when the slot gave its empty answer, and slot names the case in a
    // failure message.
    struct Case {
        const char* slot;
        std::function<bool()> closed;
    };
    // The lambdas capture the engine by reference and build their own out arguments, so no case
    // depends on another. They run further down in this same scope, while the engine is still
    // alive. A handle that starts out empty can only show that the slot did not fill it; a
    // pre-filled one also shows that it was cleared.
    const Case cases[] = {
        { "listElementTypes",
            [&] {
                ElementTypeListPtr h;
                return e.listElementTypes(h).isEmpty();
            } },
        { "collectAreaStreets",
            [&] {
                // The set starts with one member, so an empty result means that the slot cleared
                // it.
                AreaStreetSet s { 7 };
                return e.collectAreaStreets(s, 5).empty();
            } },
        { "poiSubcodes",
            [&] {
                PoiSubcodeSet s { 3 };
                return e.poiSubcodes(s, 0).empty();
            } },
        { "hasCountryCookies", [&] { return !e.hasCountryCookies(); } },
        { "queryCountries",
            [&] {
                std::vector<CountryInfoPtr> v { someCountry() };
                return e.queryCountries(v, 0).empty();
            } },
        { "queryFederalStates",
            [&] {
                // Two default pointers are enough here, since the check looks at the size of the
                // vector and not at what the pointers hold.
                std::vector<FederalStateInfoPtr> v(2);
                return e.queryFederalStates(v, 1, 0).empty();
            } },
        { "queryPostalCodes",
            [&] {
                PostalCodeCursorPtr h;
                return e.queryPostalCodes(h, u"12", 0).isEmpty();
            } },
        { "countryByCode",
            [&] {
                CountryInfoPtr h = someCountry();
                // The left side runs first and looks at the handle before the call changes it, so
                // the case passes only if a filled handle was really emptied.
                return !h.isEmpty() && e.countryByCode(h, 1, 0).isEmpty();
            } },
        { "federalStateByCode",
            [&] {
                FederalStateInfoPtr h;
                return e.federalStateByCode(h, 0x101, 0).isEmpty();
            } },
        { "parentArea", [&] { return e.parentArea(5, 8) == 0xFFFFFFFF; } },
        { "areaBox",
            [&] {
                FloatBox b = kSomeBox;
                return isZeroBox(e.areaBox(b, 5));
            } },
        { "areaElementIds",
            [&] {
                // Both halves count: the slot must report failure and must also leave the list
                // empty.
                std::vector<std::uint32_t> ids;
                return !e.areaElementIds(5, ids) && ids.empty();
            } },
        { "hasDatasetTables", [&] { return !e.hasDatasetTables(); } },
        { "hasNames", [&] { return !e.hasNames(); } },
        { "hasHouseNumbers", [&] { return !e.hasHouseNumbers(); } },
        { "open", [&] { return !e.open(u"\\maps\\set.lvl"); } },
        { "isOpen", [&] { return !e.isOpen(); } },
        { "boundingBox",
            [&] {
                FloatBox b = kSomeBox;
                return isZeroBox(e.boundingBox(b));
            } },
        { "elementById",
            [&] {
                MapElementHandle h;
                return e.elementById(h, 1).isEmpty();
            } },
        { "blockCache",
            [&] {
                // A real cache is created first, so the slot has to drop it from the handle and
                // not merely leave an empty one alone.
                BlockCacheHandle h = BlockCache::create(64);
                return !h.isEmpty() && e.blockCache(h).isEmpty();
            } },
        { "paint", [&] { return e.paint(nullptr, 1.0f, nullptr) == 0; } },
        { "elementAt",
            [&] {
                MapElementHandle h;
                return e.elementAt(h, kSomeBox, 1.0f).isEmpty();
            } },
        { "databaseForScale",
            [&] {
                // The limit must still be -1 after the call: a closed engine returns null and does
                // not write through the pointer. The && makes sure that limit is read after the
                // call.
                float limit = -1.0f;
                return e.databaseForScale(0.0f, &limit) == nullptr && limit == -1.0f;
            } },
        { "stylePathForScale", [&] { return e.stylePathForScale(1.0f, true).empty(); } },
        { "selectStyles", [&] { return !e.selectStyles(1.0f, 1); } },
        { "drawContextQuery",
            [&] {
                return e.drawContextQuery({ { 1.0f, 1.0f }, { 2.0f, 2.0f } }, 3) == 0;
            } },
        { "addLayer", [&] { return !e.addLayer(u"\\maps\\layer.lvl"); } },
        { "areaName",
            [&] {
                // The text starts as "x", so returning the argument unchanged would fail.
                std::u16string t = u"x";
                return e.areaName(t, 5).empty();
            } },
        { "typeName",
            [&] {
                std::u16string t = u"x";
                return e.typeName(t, 1000).empty();
            } },
        { "isMapOpen", [&] { return !e.isMapOpen(); } },
        { "moleculeById",
            [&] {
                MoleculeHandle h;
                return e.moleculeById(h, 1, 0).isEmpty();
            } },
        { "moleculeByKey",
            [&] {
                MoleculeHandle h;
                return e.moleculeByKey(h, 1, u"Main St", 0).isEmpty();
            } },
        { "searchAlongElement",
            [&] {
                MoleculeSearchHandle h;
                return e.searchAlongElement(h, {}, 100, nullptr).isEmpty();
            } },
        { "searchPostalArea",
            [&] {
                MoleculeSearchHandle h;
                return e.searchPostalArea(h, 1, 2, 0xFFFFFFFF, u"A").isEmpty();
            } },
        { "searchInArea",
            [&] {
                MoleculeSearchHandle h;
                return e.searchInArea(h, 5, nullptr).isEmpty();
            } },
        { "searchAroundPoint",
            [&] {
                MoleculeSearchHandle h;
                return e.searchAroundPoint(h, { 1.0f, 2.0f }, 100, nullptr).isEmpty();
            } },
        { "searchInBox",
            [&] {
                MoleculeSearchHandle h;
                return e.searchInBox(h, kSomeBox, nullptr).isEmpty();
            } },
        { "searchPois",
            [&] {
                MoleculeSearchHandle h;
                return e.searchPois(h, u"Inn", 7).isEmpty();
            } },
        { "citiesOfArea",
            [&] {
                CitySearchHandle h = someCitySearch();
                return !h.isEmpty() && e.citiesOfArea(h, 5).isEmpty();
            } },
        { "searchCities",
            [&] {
                CitySearchHandle h = someCitySearch();
                return e.searchCities(h, u"BER", 1, 0).isEmpty();
            } },
        { "cityOfElement",
            [&] {
                // The record is valid and has a non-zero box, yet the handle must come back empty.
                // The check on the left rules out a failed allocation.
                CityRecordHandle h = zeb::adopt<CityRecordHandle>(
                    new (std::nothrow) CityRecord(u"A", u"A", 1, 2, -1, u"", kSomeBox));
                return !h.isEmpty() && e.cityOfElement(h, 2, 0).isEmpty();
            } },
        { "cursorInBox",
            [&] {
                AreaRecordIteratorHandle h;
                return e.cursorInBox(h, kSomeBox, 0, 0).isEmpty();
            } },
        { "elementsInBox",
            [&] {
                AreaElementIteratorHandle h;
                return e.elementsInBox(h, kSomeBox, 1000, 1091).isEmpty();
            } },
        { "nameGroupInPostalArea",
            [&] {
                NameGroupHandle h;
                return e.nameGroupInPostalArea(h, u"A", 1, 2, 3).isEmpty();
            } },
        { "nameGroupInArea",
            [&] {
                NameGroupHandle h;
                return e.nameGroupInArea(h, u"A", 5).isEmpty();
            } },
        { "resultsInPostalArea",
            [&] {
                ResultIteratorHandle h;
                return e.resultsInPostalArea(h, 1, 2, 3, nullptr).isEmpty();
            } },
        { "resultsInArea",
            [&] {
                ResultIteratorHandle h;
                return e.resultsInArea(h, 5, nullptr).isEmpty();
            } },
    };
    // EXPECT_TRUE does not stop the loop, so one run lists all slots that give a wrong answer, by
    // name.
    for (const Case& c : cases)
        EXPECT_TRUE(c.closed()) << c.slot;

    // A filter set while closed is not kept: the default record stays in force.
    SearchFilter narrow;
    // 100 and 200 differ from the default of -1, so a filter that had been stored would show up in
    // the checks below.
    narrow.typeLow = 100;
    narrow.typeHigh = 200;
    e.setSearchFilter(narrow);
    const SearchFilter* filter = e.searchFilter();
    // Stops the test on null, because the next lines read through the pointer.
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->typeLow, -1);
    EXPECT_EQ(filter->typeHigh, -1);
    EXPECT_EQ(filter->laterMatches, 1);
    EXPECT_EQ(filter->initial, 1);
}

// Counts how often each signal arrives. It derives from SignalReceiver so that its methods can be
// connected to the engine's signals.
class EventCounter : public SignalReceiver {
public:
    void onOpened() { ++m_opened; }
    void onClosed() { ++m_closed; }
    int m_opened = 0;
    int m_closed = 0;
};

// close() signals on each call, even when nothing was open, so two calls give a count of 2. Since
// the failed open comes first and the total is exactly 2, it cannot have sent a closed signal
// either.
TEST(FakeEngine, CloseFiresClosedAndAFailedOpenFiresNothing)
{
    testsupport::FakeEngine fake;
    EventCounter counter;
    IRetrievalEngine& e = fake;
    e.opened().connect(&counter, &EventCounter::onOpened);
    e.closed().connect(&counter, &EventCounter::onClosed);

    EXPECT_FALSE(e.open(u"\\maps\\set.lvl"));
    e.close();
    e.close();
    EXPECT_EQ(counter.m_opened, 0);
    EXPECT_EQ(counter.m_closed, 2);
    // Locals are destroyed in reverse order, so counter goes before fake. Disconnecting here means
    // that the signals no longer refer to it by then.
    e.opened().disconnect(&counter);
    e.closed().disconnect(&counter);
}

// A test overrides the slots it needs; the rest keep their closed answers.
class OpenMapEngine : public testsupport::FakeEngine {
public:
    bool isMapOpen() override { return true; }
    // Fills the caller's box and returns a reference to that same box, so the result lives as long
    // as the argument does.
    FloatBox& boundingBox(FloatBox& out) override
    {
        out = kSomeBox;
        return out;
    }
};

// The fake is used through two interfaces at once, and the override must be reached through
// either. isOpen() stays false although isMapOpen() is now true, as the two slots are independent.
TEST(FakeEngine, OverridesOneSlot)
{
    OpenMapEngine fake;
    IRetrievalEngine& e = fake;
    IMapSearch& search = fake;
    EXPECT_TRUE(search.isMapOpen());
    FloatBox box {};
    EXPECT_EQ(e.boundingBox(box).upperY, 4.0f);
    EXPECT_FALSE(e.isOpen());
    // Starts from a non-zero box, so the inherited areaBox still has to clear it even though
    // boundingBox is overridden.
    FloatBox area = kSomeBox;
    EXPECT_TRUE(isZeroBox(e.areaBox(area, 1)));
}

} // namespace
