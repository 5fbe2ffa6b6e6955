// A walk through the route manager screen in both orientations, over the
// demo town of the device: the empty screen, three points seeded and walked
// with the keys and taps, a point moved, the route saved under a typed name
// and loaded again (its points found on the map anew), and a point deleted.
// Screenshots of the empty screen, the three points, the save dialog and the
// route list.
#include "routemanagerviews.h"

#include "controls/simplepopup.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdisplay/registermapdisplay.h"
#include "navlib/istoredtarget.h"
#include "platform/modules/cesfs.h"
#include "views/mainmenuview.h"

#include <gtest/gtest.h>

#include <filesystem>

using testsupport::ShellScreen;
using testsupport::UiDriver;

namespace {

// The demo town opened in the fake core, so that stored points resolve.
class DemoTownMap {
public:
    explicit DemoTownMap(FakeNavLibCore& core)
        : m_core(core)
    {
        platform::cesfs::registerModule();
        registerMapDisplay();
        m_handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024);
        m_engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(m_handle.get());
        if (!m_engine || !m_engine->open(u"\\Storage Card\\demo-town\\maps\\demo-town.lvl"))
            return;
        m_core.retrievalEngine = zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>(m_handle);
        m_open = true;
    }
    ~DemoTownMap()
    {
        m_core.retrievalEngine = {};
        if (m_engine)
            m_engine->close();
        m_handle = {};
        registerMapDisplay(MapDisplayHooks {});
    }
    DemoTownMap(const DemoTownMap&) = delete;
    DemoTownMap& operator=(const DemoTownMap&) = delete;

    bool open() const { return m_open; }

    // A point of the town found by its address, as a route file's line is.
    zeb::IntfPtr<ITarget> address(const std::u16string& street, const std::u16string& number)
    {
        zeb::IntfPtr<IStoredTarget> stored;
        m_core.StoredTargetFactory(stored);
        zeb::IntfPtr<ITarget> target;
        m_core.TargetFactory(target);
        if (!stored || !target)
            return {};
        stored->m_CountryCode = 17;
        stored->m_CityName = u"Mühlenau";
        stored->m_StreetName = street;
        stored->m_HouseNumberText = number;
        return stored->toTarget(target, true, false) == kResolved ? target : zeb::IntfPtr<ITarget>();
    }

private:
    FakeNavLibCore& m_core;
    RetrievalEngine::RetrievalEngineHandle m_handle;
    RetrievalEngine::RetrievalEngineImpl* m_engine = nullptr;
    bool m_open = false;
};

std::u16string streetsOf(IRouteManager& route)
{
    std::u16string text;
    for (int i = 0; i < route.getCount(); ++i) {
        const zeb::IntfPtr<ITarget> point = route.getTarget(i);
        text += (text.empty() ? u"" : u", ") + point->getStreetName() + u" " + point->getHouseNumberText();
    }
    return text;
}

TEST(RouteManagerWalk, EmptyThreePointsSaveLoadAndDeleteInBothOrientations)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        RouteManagerViews views(screen);
        SCOPED_TRACE(views.screenName());
        // The real targets of the core, so that the route file's points are
        // found on the map again.
        views.makeTarget = {};
        ASSERT_TRUE(views.ok()) << views.error();
        ASSERT_TRUE(views.start());
        views.driver().runUntilIdle();
        DemoTownMap town(*views.core());
        ASSERT_TRUE(town.open());

        // The main menu's route button, enabled with the map open.
        CMainMenuView* menu = views.activeView<CMainMenuView>();
        ASSERT_NE(menu, nullptr);
        views.core()->dataSetOpen = true;
        menu->onControlsEnabled();
        ASSERT_TRUE(views.tapButton(u"route"));
        views.driver().runUntilIdle();
        CRouteManagerView* view = views.activeView<CRouteManagerView>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(views.enabledButtons(*view), u"newtarget");
        EXPECT_EQ(::GetFocus(), view->findButton(u"newtarget")->m_hWnd);
        const std::string empty = views.screenshot("routemanager-empty");

        // Three points of the town, with legs as a calculation leaves them.
        const std::u16string streets[] = { u"Mühlenstraße", u"Sonnenallee", u"Gärtnergasse" };
        const std::u16string numbers[] = { u"5", u"7", u"4" };
        for (int i = 0; i < 3; ++i) {
            zeb::IntfPtr<ITarget> point = town.address(streets[i], numbers[i]);
            ASSERT_TRUE(point) << i;
            views.route()->appendTarget(point);
        }
        views.reactivate(*view);
        EXPECT_EQ(views.enabledButtons(*view),
            u"newtarget showmap saveroute calcroute startnavi deletetarget scrollup scrolldown moveup "
            u"movedown");
        EXPECT_EQ(view->summary(u"center")->firstLine(), u"Mühlenau, Mühlenstraße 5");
        EXPECT_EQ(view->summary(u"bottom1")->numberText(), u"2");

        // The keys reach "scrolldown" from "newtarget", Return steps down,
        // and the keys go on to "scrollup", which steps back.
        const bool landscape = views.landscape();
        for (const char16_t* key : { u"Up", landscape ? u"Left" : u"Right" })
            ASSERT_TRUE(views.pressKey(key));
        views.driver().runUntilIdle();
        ASSERT_EQ(::GetFocus(), view->findButton(u"scrolldown")->m_hWnd);
        ASSERT_TRUE(views.pressKey(u"Return"));
        views.driver().runUntilIdle();
        EXPECT_EQ(view->selected(), 1);
        ASSERT_TRUE(views.pressKey(landscape ? u"Up" : u"Left"));
        views.driver().runUntilIdle();
        ASSERT_EQ(::GetFocus(), view->findButton(u"scrollup")->m_hWnd);
        ASSERT_TRUE(views.pressKey(u"Return"));
        views.driver().runUntilIdle();
        EXPECT_EQ(view->selected(), 0);

        // Taps through the summaries.
        for (const auto& [key, selected] :
            { std::pair { u"bottom2", 2 }, std::pair { u"top1", 0 }, std::pair { u"bottom1", 1 } }) {
            ASSERT_TRUE(views.tap(*view, key));
            EXPECT_EQ(view->selected(), selected);
        }
        EXPECT_EQ(view->summary(u"top2")->firstLine(), u"Mühlenau, Mühlenstraße 5");
        EXPECT_EQ(view->summary(u"center")->firstLine(), u"Mühlenau, Sonnenallee 7");
        EXPECT_EQ(view->summary(u"center")->addressText(), u"74101 Mühlenau\r\nSonnenallee 7");
        const std::string three = views.screenshot("routemanager-three");

        // The selected point one place earlier.
        ASSERT_TRUE(views.tapButton(u"moveup"));
        views.driver().runUntilIdle();
        EXPECT_EQ(streetsOf(*views.route()), u"Sonnenallee 7, Mühlenstraße 5, Gärtnergasse 4");
        EXPECT_EQ(view->selected(), 0);

        // Saved under a typed name.
        std::string save;
        views.driver().onModal(RUNTIME_CLASS(CInputDialog), { [&] {
            views.driver().type(u"Walk");
            views.driver().runUntilIdle();
            save = views.screenshot("routemanager-save");
            views.driver().tapControl(static_cast<int>(CInputDialog::kDialogOkId));
        } });
        ASSERT_TRUE(views.tapButton(u"saveroute"));
        views.driver().runUntilIdle();
        EXPECT_TRUE(views.routeFileExists(u"Walk.rte"));
        EXPECT_TRUE(views.enabled(*view, u"loadroute"));

        // The route changed, then loaded from the file: its points are found
        // on the map again, in the saved order.
        views.route()->removeTargetAt(2);
        views.route()->appendTarget(town.address(u"Sonnenstraße", u"9"));
        std::string load;
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&] {
            views.driver().runUntilIdle();
            load = views.screenshot("routemanager-load");
            if (auto* popup = dynamic_cast<CSimplePopup*>(UiDriver::modal())) {
                popup->selectByText(u"Walk");
                popup->onOk();
            }
        } });
        ASSERT_TRUE(views.tapButton(u"loadroute"));
        views.driver().runUntilIdle();
        EXPECT_EQ(streetsOf(*views.route()), u"Sonnenallee 7, Mühlenstraße 5, Gärtnergasse 4");
        EXPECT_EQ(view->selected(), 0);
        EXPECT_EQ(view->summary(u"center")->firstLine(), u"Mühlenau, Sonnenallee 7");

        // The selected point deleted.
        ASSERT_TRUE(views.tapButton(u"deletetarget"));
        views.driver().runUntilIdle();
        EXPECT_EQ(streetsOf(*views.route()), u"Mühlenstraße 5, Gärtnergasse 4");
        EXPECT_EQ(view->summary(u"center")->firstLine(), u"Mühlenau, Mühlenstraße 5");
        EXPECT_TRUE(views.enabled(*view, u"calcroute"));

        for (const std::string& path : { empty, three, save, load }) {
            EXPECT_FALSE(path.empty());
            EXPECT_TRUE(std::filesystem::exists(path)) << path;
        }
        EXPECT_EQ(views.close(), 0);
    }
}

} // namespace
