// A walk over the main and destination menus in both orientations, as a
// driver takes it: the notice, the destination menu with its country popup,
// back, the map choice cancelled and the Destination key. Saves screenshots
// of each screen and popup.
#include "menuviews.h"

#include "controls/editpopup.h"
#include "controls/sharedcontrols.h"
#include "controls/skin.h"
#include "platform/text/codepage.h"
#include "views/resource.h"

#include <gtest/gtest.h>

#include <filesystem>

using testsupport::ShellScreen;
using testsupport::UiDriver;

namespace {

// A colour as the 5-6-5 screen holds it.
COLORREF onScreen(COLORREF c) { return RGB(GetRValue(c) & 0xF8, GetGValue(c) & 0xFC, GetBValue(c) & 0xF8); }

TEST(MenuWalk, NoticeDestinationCountryBackMapChoiceAndDestinationKey)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        MenuViews views(screen);
        SCOPED_TRACE(views.screenName());
        views.search.countries = { { u"\u00d6sterreich", 40 }, { u"Deutschland", 276 } };
        ASSERT_TRUE(views.ok()) << views.error();
        ASSERT_TRUE(views.startWith());
        // The notice was answered Yes: the main menu stays.
        EXPECT_EQ(views.lastBoxText, views.text(IDS_START_NOTICE));
        CMainMenuView* menu = views.menu();
        ASSERT_NE(menu, nullptr);
        for (CLinkedButton* b :
            { &menu->targetButton(), &menu->homeButton(), &menu->showMapButton(), &menu->selectMapButton(),
                &menu->routeButton(), &menu->configButton(), &menu->quitButton() }) {
            EXPECT_TRUE(UiDriver::visible(b->m_hWnd));
            EXPECT_TRUE(UiDriver::enabled(b->m_hWnd));
            EXPECT_FALSE(UiDriver::text(b->m_hWnd).empty());
        }
        EXPECT_EQ(UiDriver::text(menu->quitButton().m_hWnd), views.text(IDS_MENU_QUIT));
        EXPECT_FALSE(UiDriver::visible(SharedControls::back().m_hWnd));
        views.driver().runUntilIdle();
        std::vector<std::string> shots { views.screenshot("mainmenu") };

        // The destination menu: two countries, none chosen yet.
        ASSERT_TRUE(views.tapButton(u"target"));
        CTargetView* target = views.targetView();
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(views.doc()->m_targetPurpose, 0);
        EXPECT_EQ(UiDriver::text(target->countryButton().m_hWnd), views.text(IDS_NOT_CHOSEN));
        EXPECT_FALSE(UiDriver::enabled(target->addressButton().m_hWnd));
        EXPECT_FALSE(UiDriver::enabled(target->poiButton().m_hWnd));
        EXPECT_TRUE(UiDriver::enabled(target->fromMapButton().m_hWnd));
        EXPECT_EQ(target->countryLabel().text(), views.text(IDS_TARGET_IN_COUNTRY));
        EXPECT_TRUE(UiDriver::visible(SharedControls::back().m_hWnd));
        views.driver().runUntilIdle();
        shots.push_back(views.screenshot("targetview"));

        // The country popup: choose Germany.
        views.driver().onModal(RUNTIME_CLASS(CEditPopup), { [&] {
            auto* popup = dynamic_cast<CEditPopup*>(UiDriver::modal());
            ASSERT_NE(popup, nullptr);
            popup->selectByText(u"Deutschland");
            views.driver().runUntilIdle();
            shots.push_back(views.screenshot("country-popup"));
            popup->onOk();
        } });
        ASSERT_TRUE(views.tapButton(u"country"));
        EXPECT_EQ(views.targetView(), target);
        EXPECT_EQ(UiDriver::text(target->countryButton().m_hWnd), u"Deutschland");
        EXPECT_TRUE(UiDriver::enabled(target->addressButton().m_hWnd));
        EXPECT_TRUE(UiDriver::enabled(target->poiButton().m_hWnd));

        // Back to the main menu; the map choice, cancelled.
        ASSERT_TRUE(views.tapButton(u"back"));
        ASSERT_EQ(views.menu(), menu);
        // The button that left the menu shows released again, as every other:
        // not pushed, not hovered, and not filled with the pressed surface.
        views.driver().runUntilIdle();
        for (CLinkedButton* b : { &menu->targetButton(), &menu->routeButton(), &menu->configButton() }) {
            const std::string key = platform::toUtf8(b->key());
            EXPECT_EQ(::SendMessageW(b->m_hWnd, BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << key;
            EXPECT_FALSE(b->hovered()) << key;
            EXPECT_FALSE(b->checkMode()) << key;
            const RECT r = UiDriver::windowRect(b->m_hWnd);
            EXPECT_NE(onScreen(UiDriver::pixel(r.left + 3, r.top + 3)),
                onScreen(b->colour(CSkin::kBtnSurfacePressed)))
                << key;
        }
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&] {
            views.driver().runUntilIdle();
            shots.push_back(views.screenshot("selectmap-popup"));
            views.driver().endModal(IDCANCEL);
        } });
        ASSERT_TRUE(views.tapButton(u"selectmap"));
        ASSERT_EQ(views.menu(), menu);
        EXPECT_EQ(views.core()->activeDataSet, views.dataSets.front());
        EXPECT_TRUE(UiDriver::enabled(menu->targetButton().m_hWnd));

        // The Destination key opens the destination menu with its country.
        ASSERT_TRUE(views.pressKey(u"Destination"));
        ASSERT_EQ(views.targetView(), target);
        EXPECT_EQ(UiDriver::text(target->countryButton().m_hWnd), u"Deutschland");
        // The country button, tapped before, is a push button that let go.
        for (CLinkedButton* b : { &target->countryButton(), &target->addressButton(), &target->poiButton() })
            EXPECT_FALSE(b->checkMode() && b->GetCheck()) << platform::toUtf8(b->key());

        ASSERT_EQ(shots.size(), 4u);
        for (const std::string& path : shots)
            EXPECT_TRUE(!path.empty() && std::filesystem::exists(path)) << path;
        EXPECT_EQ(views.close(), 0);
    }
}

} // namespace
