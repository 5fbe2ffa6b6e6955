// The route manager screen's route files: loading (no files, a file that
// gives no points, a point the map does not know) and saving (the question
// before an existing file is replaced, a refused store, names that are not
// plain file names, and formats of the language table that do not fit).
#include "routemanagerviews.h"

#include "controls/langstring.h"
#include "navlib/istoredtarget.h"
#include "navlib/itargetstorage.h"
#include "platform/text/wprintf.h"
#include "views/resource.h"

#include <gtest/gtest.h>

namespace {

// Writes a route file of one stored point through the core's own storage.
bool writeStoredPoint(
    RouteManagerViews& views, const std::u16string& fileName, const std::function<void(IStoredTarget&)>& fill)
{
    const std::u16string path = RouteManagerViews::routesFolder() + u"\\" + fileName;
    zeb::IntfPtr<ITargetStorage> storage;
    views.core()->TargetStorageFactory(storage, path.c_str());
    zeb::IntfPtr<IStoredTarget> point;
    views.core()->StoredTargetFactory(point);
    if (!storage || !point)
        return false;
    point->m_CountryCode = 17;
    fill(*point);
    return storage->addStoredTarget(point, true) == 1 && storage->save();
}

// Replaces string `number` of the English table on the device.
bool replaceString(RouteManagerViews& views, const std::string& number, const std::string& text)
{
    const std::u16string table = views.programFolder() + u"langENG.lng";
    std::string lines = views.root().root().readFile(table).value_or("");
    const std::size_t at = lines.find("\n" + number + "\t");
    if (at == std::string::npos)
        return false;
    lines.replace(at + 1, lines.find('\n', at + 1) - at - 1, number + "\t" + text);
    return views.root().root().writeFile(table, lines);
}

TEST(RouteFiles, LoadingFailures)
{
    RouteManagerViews views;
    OPEN_ROUTE_MANAGER(views, view);
    views.seedThree();
    views.reactivate(*view);

    // No route files: the button is off, and the command says so.
    EXPECT_FALSE(views.enabled(*view, u"loadroute"));
    views.answerMsgBox(IDOK);
    view->onLoadRoute();
    EXPECT_EQ(views.lastBoxText, loadLanguageString(IDS_NO_ROUTE_FILES));
    EXPECT_EQ(views.route()->getCount(), 3);

    // A file without a single point.
    ASSERT_TRUE(views.writeRouteFile(u"Leer.rte", "garbage\r\n"));
    ASSERT_TRUE(writeStoredPoint(views, u"Fern.rte", [](IStoredTarget& t) {
        t.m_CityCode = u"74101";
        t.m_CityName = u"Mühlenau";
        t.m_StreetName = u"Hauptstraße";
        t.m_HouseNumberText = u"5";
    }));
    views.reactivate(*view);
    EXPECT_TRUE(views.enabled(*view, u"loadroute"));
    views.answerChoice(u"Leer");
    views.answerMsgBox(IDOK);
    ASSERT_TRUE(views.tapButton(u"loadroute"));
    views.driver().runUntilIdle();
    EXPECT_EQ(views.lastBoxText, loadLanguageString(IDS_ROUTE_UNREADABLE));
    EXPECT_EQ(views.route()->getCount(), 0);
    EXPECT_EQ(view->selected(), 0);
    EXPECT_EQ(views.enabledButtons(*view), u"newtarget loadroute");

    // A point the open map does not know (this core has no map at all): its
    // street with the house number and its place are named.
    views.seedThree();
    views.mapControl.calls.clear();
    views.answerChoice(u"Fern");
    views.answerMsgBox(IDOK);
    ASSERT_TRUE(views.tapButton(u"loadroute"));
    views.driver().runUntilIdle();
    const std::u16string format = loadLanguageString(IDS_ROUTE_POINT_NOT_FOUND);
    EXPECT_EQ(views.lastBoxText,
        platform::formatCheckedW(format.c_str(), u"\r\nHauptstraße 5\r\n74101 Mühlenau\r\n"));
    EXPECT_NE(views.lastBoxText.find(u"Hauptstraße 5"), std::u16string::npos);
    EXPECT_EQ(views.route()->getCount(), 0);
    EXPECT_EQ(views.mapControl.calls.back(), "ClearRoute");
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteFiles, SavingAsksBeforeReplacingAndReportsAFailure)
{
    RouteManagerViews views;
    OPEN_ROUTE_MANAGER(views, view);
    views.seedThree();
    views.reactivate(*view);
    ASSERT_TRUE(views.writeRouteFile(u"Tour.rte", "old\r\n"));
    const auto tour = [&views] {
        return views.root().root().readFile(RouteManagerViews::routesFolder() + u"\\Tour.rte").value_or("");
    };

    // No keeps the old file.
    views.answerInput(u"Tour");
    views.answerMsgBox(IDNO);
    ASSERT_TRUE(views.tapButton(u"saveroute"));
    views.driver().runUntilIdle();
    const std::u16string question = loadLanguageString(IDS_ROUTE_OVERWRITE);
    EXPECT_EQ(views.lastBoxText, platform::formatCheckedW(question.c_str(), u"Tour"));
    EXPECT_EQ(tour(), "old\r\n");

    // Yes stores the route over it.
    views.answerInput(u"Tour");
    views.answerBox(IDYES);
    ASSERT_TRUE(views.tapButton(u"saveroute"));
    views.driver().runUntilIdle();
    EXPECT_NE(tour().find("Bahnhofstra"), std::string::npos);
    // Only the question: the store went through.
    EXPECT_EQ(views.shownTexts,
        std::vector<std::u16string> { platform::formatCheckedW(question.c_str(), u"Tour") });

    // A name too long for the device's paths is refused by the store.
    views.answerInput(std::u16string(250, u'n'));
    views.answerMsgBox(IDOK);
    ASSERT_TRUE(views.tapButton(u"saveroute"));
    views.driver().runUntilIdle();
    EXPECT_EQ(views.lastBoxText, loadLanguageString(IDS_ROUTE_NOT_STORED));
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteFiles, NamesThatAreNotPlainFileNamesTouchNothing)
{
    RouteManagerViews views;
    OPEN_ROUTE_MANAGER(views, view);
    views.seedThree();
    views.reactivate(*view);
    // Files a name reaching outside the folder would find or replace.
    ASSERT_TRUE(views.root().root().writeFile(getConfigFolder() + u"x.rte", "outside\r\n"));
    const struct {
        const char* name;
        std::u16string typed;
        std::u16string probe;
    } cases[] = {
        { "parent folder", u"..\\x", getConfigFolder() + u"x.rte" },
        { "sub-folder", u"a\\b", RouteManagerViews::routesFolder() + u"\\a\\b.rte" },
        { "drive", u"c:", RouteManagerViews::routesFolder() + u"\\c:.rte" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        views.shownTexts.clear();
        views.answerInput(c.typed);
        views.answerBox(IDYES);
        ASSERT_TRUE(views.tapButton(u"saveroute"));
        views.driver().runUntilIdle();
        // The refusal, and no question about a file outside the folder.
        EXPECT_EQ(views.shownTexts, std::vector<std::u16string> { loadLanguageString(IDS_ROUTE_NOT_STORED) });
    }
    EXPECT_EQ(views.root().root().readFile(getConfigFolder() + u"x.rte").value_or(""), "outside\r\n");
    EXPECT_FALSE(views.root().root().readFile(RouteManagerViews::routesFolder() + u"\\a\\b.rte"));
    std::vector<std::u16string> names;
    EXPECT_FALSE(views.route()->listRoutes(RouteManagerViews::routesFolder().c_str(), names));
    EXPECT_EQ(views.close(), 0);
}

TEST(RouteFiles, FormatsFromTheTableThatDoNotFitAreShownAsTheyStand)
{
    RouteManagerViews views;
    ASSERT_TRUE(views.ok()) << views.error();
    ASSERT_TRUE(replaceString(views, "207", "%d exists"));
    ASSERT_TRUE(replaceString(views, "286", "%d %s %n"));
    CRouteManagerView* view = views.open();
    ASSERT_NE(view, nullptr);
    views.seedThree();
    views.reactivate(*view);
    ASSERT_TRUE(views.writeRouteFile(u"Tour.rte", "old\r\n"));
    ASSERT_TRUE(
        writeStoredPoint(views, u"Fern.rte", [](IStoredTarget& t) { t.m_StreetName = u"Hauptstraße"; }));

    views.answerInput(u"Tour");
    views.answerMsgBox(IDNO);
    ASSERT_TRUE(views.tapButton(u"saveroute"));
    views.driver().runUntilIdle();
    EXPECT_EQ(views.lastBoxText, u"%d exists");

    views.reactivate(*view);
    views.answerChoice(u"Fern");
    views.answerMsgBox(IDOK);
    ASSERT_TRUE(views.tapButton(u"loadroute"));
    views.driver().runUntilIdle();
    EXPECT_EQ(views.lastBoxText, u"%d %s %n");
    EXPECT_EQ(views.close(), 0);
}

} // namespace
