// The point-of-interest screens: the menu's "nearest" by the GPS status,
// the categories each search starts from and how a choice clears the POI,
// the centre and radius of the search near a position, the search in a
// city taking over the last target, and the destination actions'
// differences between the three searches.
#include "poiviews.h"

#include "controls/targetpopup.h"
#include "controls/unittexts.h"

#include <gtest/gtest.h>

namespace {

std::u16string distance(std::int32_t metres)
{
    std::u16string text;
    formatDistanceShort(text, metres);
    return text;
}

TEST(PoiMainView, NearestNeedsAFix)
{
    PoiViews views;
    START_POIS(views);
    struct Case {
        const char* name;
        std::int32_t status;
        bool nearest;
    };
    const Case cases[] = { { "no receiver", 0, false }, { "no fix", 1, false }, { "fix", 2, true },
        { "fix lost", 1, false } };
    ASSERT_NE(views.show<CPOIMainView>(ViewRole::PoiMain), nullptr);
    EXPECT_EQ(views.activeView<CPOIMainView>()->label().text(), views.string(IDS_TARGET_POI));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // While shown, through the position signal.
        views.gps.emitPosition(gpsInfo(c.status));
        views.driver().runUntilIdle();
        EXPECT_EQ(views.enabled(u"nearest"), c.nearest);
        EXPECT_TRUE(views.enabled(u"national"));
        EXPECT_TRUE(views.enabled(u"other"));
    }
    // Hidden, the view hears nothing; showing it again reads the state.
    views.show<CBaseView>(ViewRole::MainMenu);
    views.gps.emitPosition(gpsInfo(2));
    ASSERT_NE(views.show<CPOIMainView>(ViewRole::PoiMain), nullptr);
    EXPECT_TRUE(views.enabled(u"nearest"));

    const std::pair<const char16_t*, ViewRole> leads[] = { { u"nearest", ViewRole::PoiNearest },
        { u"national", ViewRole::PoiNational }, { u"other", ViewRole::PoiOther } };
    for (const auto& [key, role] : leads) {
        views.show<CPOIMainView>(ViewRole::PoiMain);
        ASSERT_TRUE(views.tap(key));
        EXPECT_TRUE(views.shown(role));
    }
    EXPECT_EQ(views.close(), 0);
}

TEST(PoiNationalView, CategoriesAndTheChosenPoi)
{
    PoiViews views;
    START_POIS(views);
    ASSERT_NE(views.show<CPOINationalView>(ViewRole::PoiNational), nullptr);
    EXPECT_EQ(views.caption(u"btnCategory"), u"Food");
    EXPECT_EQ(views.caption(u"btnPoiSelect"), views.string(IDS_NOT_CHOSEN));
    EXPECT_FALSE(views.enabled(u"btnStartNavi"));

    // A POI of the whole map: the target's city goes first, so that the
    // POI brings its own; the list searched with the category.
    views.current()->setCity(kCity, u"62701");
    views.answerPoi(u"Ca", kCafeLuna);
    ASSERT_TRUE(views.tap(u"btnPoiSelect"));
    EXPECT_EQ(views.search.poiKey.name, u"Food");
    for (FakeTarget* t : { views.current(), views.last() }) {
        EXPECT_FALSE(t->hasCity());
        EXPECT_EQ(t->getObjectId(), kCafeLuna);
    }
    EXPECT_EQ(views.caption(u"btnPoiSelect"), u"Cafe Luna");
    for (const char16_t* action : { u"btnStartNavi", u"btnShowMap", u"btnSave" })
        EXPECT_TRUE(views.enabled(action));

    // Another category drops the POI and the actions.
    views.answerChoice(u"Fuel");
    ASSERT_TRUE(views.tap(u"btnCategory"));
    EXPECT_EQ(views.caption(u"btnCategory"), u"Fuel");
    EXPECT_FALSE(views.current()->hasObject());
    EXPECT_EQ(views.caption(u"btnPoiSelect"), views.string(IDS_NOT_CHOSEN));
    EXPECT_FALSE(views.enabled(u"btnStartNavi"));

    // Every visit starts at the first category again.
    views.show<CBaseView>(ViewRole::MainMenu);
    views.show<CPOINationalView>(ViewRole::PoiNational);
    EXPECT_EQ(views.caption(u"btnCategory"), u"Food");

    // Coming back with a POI still held shows the category it belongs to:
    // the one it was chosen in (Blue Note is Food as well as Night), or,
    // for a POI chosen elsewhere, the last category holding it.
    views.answerChoice(u"Night");
    ASSERT_TRUE(views.tap(u"btnCategory"));
    views.answerPoi(u"Bl", kBlueNote);
    ASSERT_TRUE(views.tap(u"btnPoiSelect"));
    const std::pair<std::uint32_t, const char16_t*> held[]
        = { { kBlueNote, u"Night" }, { kStation, u"Fuel" }, { kCafeLuna, u"Food" } };
    for (const auto& [poi, category] : held) {
        SCOPED_TRACE(std::string(category, category + 4));
        views.current()->setObject(poi);
        views.show<CPOINationalView>(ViewRole::PoiNational);
        EXPECT_EQ(views.caption(u"btnCategory"), category);
        EXPECT_EQ(views.caption(u"btnPoiSelect"), views.current()->getObjectName());
        EXPECT_TRUE(views.enabled(u"btnStartNavi"));
        views.show<CBaseView>(ViewRole::MainMenu);
    }
    views.current()->setObject(kNoId);

    // Without POI data: string 260, disabled; the list still opens, with a
    // key of no category.
    views.search.categories.clear();
    views.show<CBaseView>(ViewRole::MainMenu);
    views.show<CPOINationalView>(ViewRole::PoiNational);
    EXPECT_EQ(views.caption(u"btnCategory"), views.string(IDS_POI_NO_CATEGORY));
    EXPECT_FALSE(views.enabled(u"btnCategory"));
    views.answerPoi(u"", -1);
    ASSERT_TRUE(views.tap(u"btnPoiSelect"));
    EXPECT_FALSE(views.search.poiKey.isValid());
    EXPECT_EQ(views.close(), 0);
}

TEST(PoiNearestView, CategoryAndSubcategoryFromTheTargetsPoi)
{
    struct Case {
        const char* name;
        std::uint32_t poi;
        std::int32_t kind; // -2: the POI's own
        const char16_t* category;
        const char16_t* subCategory; // the button's caption
        bool subOn;
    };
    const Case cases[] = {
        { "no POI", kNoId, -2, u"Food", u"Food", false },
        { "in two groups: the last group and its last subcategory", kBlueNote, -2, u"Night", u"Club", true },
        { "in a subcategory", kCafeLuna, -2, u"Food", u"Cafe", true },
        { "a group without subcategories", kStation, -2, u"Fuel", u"Fuel", false },
        { "a kind no group covers", kStation, 99, u"Food", u"Food", false },
    };
    PoiViews views;
    START_POIS(views);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        views.show<CBaseView>(ViewRole::MainMenu);
        views.current()->reset();
        if (c.poi != kNoId)
            views.current()->setObject(c.poi);
        if (c.kind != -2)
            views.current()->objectKind = c.kind;
        auto* view = views.show<CPOINearestView>(ViewRole::PoiNearest);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(views.caption(u"btnCategory"), c.category);
        EXPECT_EQ(views.caption(u"btnSubCategory"), c.subCategory);
        EXPECT_EQ(views.enabled(u"btnSubCategory"), c.subOn);
    }

    // A category without subcategories: the subcategory button shows the
    // category and stays disabled until the buttons are refreshed; then it
    // only leaves the subcategory invalid.
    views.answerChoice(u"Fuel");
    ASSERT_TRUE(views.tap(u"btnCategory"));
    EXPECT_EQ(views.caption(u"btnSubCategory"), u"Fuel");
    EXPECT_FALSE(views.enabled(u"btnSubCategory"));
    views.answerChoice(distance(5000));
    ASSERT_TRUE(views.tap(u"btnRadius"));
    EXPECT_TRUE(views.enabled(u"btnSubCategory"));
    ASSERT_TRUE(views.tap(u"btnSubCategory"));
    EXPECT_FALSE(views.activeView<CPOINearestView>()->categories().subCategory().isValid());

    // A group with subcategories starts at its first; choosing a category
    // drops the POI.
    views.current()->setObject(kBlueNote);
    views.answerChoice(u"Night");
    ASSERT_TRUE(views.tap(u"btnCategory"));
    EXPECT_EQ(views.caption(u"btnSubCategory"), u"Bar");
    EXPECT_TRUE(views.enabled(u"btnSubCategory"));
    EXPECT_FALSE(views.current()->hasObject());
    EXPECT_FALSE(views.enabled(u"btnStartNavi"));

    // Without POI data both category buttons show 260 and are disabled.
    views.search.categories.clear();
    views.show<CBaseView>(ViewRole::MainMenu);
    views.show<CPOINearestView>(ViewRole::PoiNearest);
    for (const char16_t* key : { u"btnCategory", u"btnSubCategory" }) {
        EXPECT_EQ(views.caption(key), views.string(IDS_POI_NO_CATEGORY));
        EXPECT_FALSE(views.enabled(key));
    }
    EXPECT_EQ(views.close(), 0);
}

TEST(PoiNearestView, RadiusCentreAndMapPoint)
{
    PoiViews views;
    START_POIS(views);
    auto* view = views.show<CPOINearestView>(ViewRole::PoiNearest);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->radii(), (std::vector<std::int32_t> { 3000, 5000, 10000, 15000, 25000, 50000 }));
    EXPECT_EQ(views.caption(u"btnRadius"), distance(3000));
    EXPECT_EQ(views.string(IDS_START_NAVIGATION), views.caption(u"btnStartNavi"));

    // GPS mode: the position info decides the POI button.
    views.gps.emitPosition(gpsInfo(1));
    views.driver().runUntilIdle();
    EXPECT_FALSE(views.enabled(u"btnPoiSelect"));
    views.gps.emitPosition(gpsInfo(2, 13.25f, 52.5f));
    views.driver().runUntilIdle();
    EXPECT_TRUE(views.enabled(u"btnPoiSelect"));

    // The list searches around the fix within the chosen radius, with the
    // subcategory as its key; the chosen POI replaces city and position.
    views.answerChoice(distance(10000));
    ASSERT_TRUE(views.tap(u"btnRadius"));
    EXPECT_EQ(views.caption(u"btnRadius"), distance(10000));
    views.answerChoice(u"Cafe");
    ASSERT_TRUE(views.tap(u"btnSubCategory"));
    views.current()->setCity(kCity, u"62701");
    views.answerPoi(u"", kCafeLuna);
    ASSERT_TRUE(views.tap(u"btnPoiSelect"));
    EXPECT_EQ(views.search.poiX, 13.25f);
    EXPECT_EQ(views.search.poiY, 52.5f);
    EXPECT_EQ(views.search.poiRadius, 10000);
    EXPECT_EQ(views.search.poiKey.name, u"Cafe");
    EXPECT_FALSE(views.current()->hasCity());
    EXPECT_EQ(views.current()->getObjectId(), kCafeLuna);
    EXPECT_EQ(views.last()->getObjectId(), kCafeLuna);

    // Near a point of the map (purpose 4): the POI button without GPS, the
    // search around the target's position, the start caption 253.
    views.show<CBaseView>(ViewRole::MainMenu);
    views.current()->reset();
    views.current()->setPosition(7.5f, 47.25f);
    views.gps.emitPosition(gpsInfo(0));
    views.doc()->m_targetPurpose = 4;
    view = views.show<CPOINearestView>(ViewRole::PoiNearest);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->usesGps());
    EXPECT_TRUE(views.enabled(u"btnPoiSelect"));
    EXPECT_EQ(views.caption(u"btnStartNavi"), views.string(IDS_START_MAP_POINT));
    views.gps.emitPosition(gpsInfo(1));
    views.driver().runUntilIdle();
    EXPECT_TRUE(views.enabled(u"btnPoiSelect"));
    views.answerPoi(u"", kStation);
    ASSERT_TRUE(views.tap(u"btnPoiSelect"));
    EXPECT_EQ(views.search.poiX, 7.5f);
    EXPECT_EQ(views.search.poiY, 47.25f);
    EXPECT_EQ(views.search.poiRadius, 10000);

    // Back forgets the centre.
    ASSERT_TRUE(views.pressKey(u"Back"));
    views.driver().runUntilIdle();
    EXPECT_EQ(view->searchPosition().x, 0.0f);
    EXPECT_EQ(views.close(), 0);
}

TEST(PoiOtherView, CityCategoriesAndPoi)
{
    PoiViews views;
    START_POIS(views);
    views.search.categoriesByCity = { { kCityArea, { townCategories()[0], townCategories()[2] } } };

    // An empty current target takes the city and the POI of the last one.
    views.last()->setCity(kCity, u"62701");
    views.last()->setObject(kCafeLuna);
    ASSERT_NE(views.show<CPOIOtherView>(ViewRole::PoiOther), nullptr);
    EXPECT_EQ(views.current()->getCityElementId(), kCity);
    EXPECT_EQ(views.current()->getObjectId(), kCafeLuna);
    EXPECT_EQ(views.caption(u"btnCity"), u"62705 Springfield");
    EXPECT_EQ(views.caption(u"btnPoiSelect"), u"Cafe Luna");
    EXPECT_EQ(views.caption(u"btnCategory"), u"Food");
    EXPECT_EQ(views.caption(u"btnSubCategory"), u"Cafe");
    EXPECT_EQ(views.search.categoryCities.back(), kCityArea);

    // A new city drops the POI and asks for that city's categories.
    views.search.categoryCities.clear();
    views.answerList(u"Spr");
    ASSERT_TRUE(views.tap(u"btnCity"));
    EXPECT_FALSE(views.current()->hasObject());
    EXPECT_FALSE(views.last()->hasObject());
    EXPECT_EQ(views.search.categoryCities, std::vector<std::uint32_t> { kCityArea });
    EXPECT_EQ(views.caption(u"btnCity"), u"62701 Springfield");
    EXPECT_EQ(views.caption(u"btnCategory"), u"Food");

    // The category choice offers the city's groups; the POI list searches
    // in the city with the category, and the city stays.
    bool offered = false;
    views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&] {
        auto* popup = dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal());
        offered = popup && AddressViews::texts(*popup) == std::vector<std::u16string> { u"Food", u"Night" };
        popup->selectByText(u"Night");
        popup->onOk();
    } });
    ASSERT_TRUE(views.tap(u"btnCategory"));
    EXPECT_TRUE(offered);
    views.answerPoi(u"Bl", kBlueNote);
    ASSERT_TRUE(views.tap(u"btnPoiSelect"));
    EXPECT_EQ(views.search.poiKey.name, u"Bar");
    EXPECT_EQ(views.search.searchedIds.back(), kCityArea);
    EXPECT_EQ(views.current()->getCityElementId(), kCity);
    EXPECT_EQ(views.current()->getObjectId(), kBlueNote);

    // A city without POI data: everything but the city button disabled.
    views.search.categoriesByCity = { { 999, townCategories() } };
    views.show<CBaseView>(ViewRole::MainMenu);
    views.show<CPOIOtherView>(ViewRole::PoiOther);
    EXPECT_TRUE(views.enabled(u"btnCity"));
    for (const char16_t* key :
        { u"btnCategory", u"btnSubCategory", u"btnPoiSelect", u"btnStartNavi", u"btnShowMap", u"btnSave" })
        EXPECT_FALSE(views.enabled(key));
    EXPECT_EQ(views.caption(u"btnCategory"), views.string(IDS_POI_NO_CATEGORY));
    EXPECT_EQ(views.close(), 0);
}

// Show map, save and start navigation with target purpose 0 on each search
// screen; the in-city screen acts on the city alone.
TEST(PoiDestinationActions, DifferencesOfTheThreeSearches)
{
    struct Case {
        const char* name;
        ViewRole role;
        bool withPoi;
        std::int32_t mapPurpose;
        std::size_t recentAdded; // by start navigation with purpose 0
    };
    const Case cases[] = {
        { "whole map", ViewRole::PoiNational, true, 0, 1 },
        { "nearby", ViewRole::PoiNearest, true, 1, 0 },
        { "in a city, the city alone", ViewRole::PoiOther, false, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoiViews views;
        START_POIS(views);
        FakeTarget& t = *views.current();
        // The recent targets keep only targets with a country.
        t.setCountry(1);
        t.setCity(kCity, u"62701");
        if (c.withPoi)
            t.setObject(kCafeLuna);
        views.show<CBaseView>(c.role);
        ASSERT_TRUE(views.shown(c.role));
        for (const char16_t* action : { u"btnStartNavi", u"btnShowMap", u"btnSave" })
            ASSERT_TRUE(views.enabled(action));

        bool asked = false;
        views.driver().onModal(RUNTIME_CLASS(CRouteNameDialog), { [&] {
            asked = true;
            views.driver().endModal(IDCANCEL);
        } });
        ASSERT_TRUE(views.tap(u"btnSave"));
        EXPECT_TRUE(asked);

        const int waitCursors = testsupport::UiDriver::waitCursorCount();
        ASSERT_TRUE(views.tap(u"btnShowMap"));
        EXPECT_TRUE(views.shown(ViewRole::Map));
        EXPECT_EQ(views.doc()->m_mapPurpose, c.mapPurpose);
        EXPECT_EQ(views.mapControl.shownTarget.get(), views.current());
        EXPECT_EQ(views.mapControl.shownKind, 6);
        EXPECT_EQ(testsupport::UiDriver::waitCursorCount(), waitCursors);

        views.show<CBaseView>(c.role);
        views.doc()->m_targetPurpose = 0;
        views.doc()->m_optionsContext = 3;
        const std::size_t recent = views.recentCount();
        ASSERT_TRUE(views.tap(u"btnStartNavi"));
        EXPECT_TRUE(views.shown(ViewRole::RouteOptions));
        EXPECT_EQ(views.doc()->m_optionsContext, 0);
        EXPECT_EQ(views.recentCount(), recent + c.recentAdded);
        EXPECT_EQ(views.close(), 0);
    }
}

} // namespace
