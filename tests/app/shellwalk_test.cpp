// The scripted walk through the main frame with stub views, on both screens:
// the hardware keys reach the main menu once per press, the screens switch
// with the history that Back follows, and the closing message that arrives
// while a popup is open cancels the popup and closes the program afterwards.
#include "controls/popupdialog.h"
#include "platform/ui/winuser.h"
#include "shelltesting.h"
#include "testsupport/app/shellfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::ShellFixture;
using testsupport::ShellScreen;
using testsupport::stubViewLog;
using testsupport::UiDriver;

bool shows(CMainFrame& frame, ViewRole role)
{
    return frame.GetActiveView() && frame.GetActiveView()->IsKindOf(testsupport::stubViewClass(role));
}

class ShellWalk : public ::testing::TestWithParam<ShellScreen> { };

TEST_P(ShellWalk, KeysScreensBackAndCloseFromAPopup)
{
    ShellFixture shell(GetParam());
    ASSERT_TRUE(shell.ok()) << shell.error();
    ASSERT_TRUE(shell.start());
    UiDriver& driver = shell.driver();
    driver.runUntilIdle();
    CMainFrame* frame = shell.frame();
    ASSERT_NE(frame, nullptr);
    // The frame comes to the front once its loop runs: the keys are its own.
    EXPECT_EQ(UiDriver::active(), frame->m_hWnd);
    ASSERT_TRUE(shows(*frame, ViewRole::MainMenu));
    EXPECT_FALSE(shell.screenshot("frame-mainmenu").empty());

    // The device's keys (data/device/prefs.ini), each pressed and released.
    const std::pair<UINT, const char*> keys[] = { { 196, "MainMenu:onKeyDestination" },
        { 197, "MainMenu:onKeySettings" }, { 38, "MainMenu:onKeyUp" }, { 40, "MainMenu:onKeyDown" },
        { 37, "MainMenu:onKeyLeft" }, { 39, "MainMenu:onKeyRight" } };
    stubViewLog().clear();
    for (const auto& [vk, call] : keys) {
        driver.key(vk);
        EXPECT_EQ(takeLog(), std::vector<std::string> { call }) << "key " << vk;
    }

    // Main menu, destination, address, and back to the destination: the
    // history is the main menu alone again.
    frame->switchToTargetView(true);
    driver.runUntilIdle();
    // The new screen painted: the stub view's grey page.
    EXPECT_EQ(UiDriver::pixel(5, 5), RGB(208, 208, 208)) << std::hex << UiDriver::pixel(5, 5);
    EXPECT_FALSE(shell.screenshot("frame-target").empty());

    frame->switchToAdressView(true);
    frame->switchToTargetView(true);
    ASSERT_TRUE(shows(*frame, ViewRole::Target));
    EXPECT_EQ(frame->history(),
        std::vector<const CRuntimeClass*> { testsupport::stubViewClass(ViewRole::MainMenu) });
    takeLog();
    driver.key(195); // Back
    EXPECT_TRUE(shows(*frame, ViewRole::MainMenu));
    EXPECT_EQ(takeLog(),
        (std::vector<std::string> { "Target:onKeyBack", "Target:activate(0)",
            "MainMenu:reparentSharedControls", "MainMenu:activate(1)" }));
    driver.key(195);
    EXPECT_TRUE(shows(*frame, ViewRole::MainMenu));
    EXPECT_EQ(takeLog(), std::vector<std::string> { "MainMenu:onKeyBack" });

    // The host window's close button while a popup of the main menu is open.
    FrameCancelCount counter(*frame);
    shell.mapControl.viewRectText = u"8.500000|49.500000|8.520000|49.520000|";
    shell.mapControl.viewRect = GeoBox { 8.5f, 49.5f, 8.52f, 49.52f };
    INT_PTR popupResult = 0;
    PostedWork work;
    work.post([&] {
        driver.onModal(kPopupTemplateId, { [frame] { frame->PostMessage(WM_TREKKO_QUIT); } });
        CPopupDialog popup(frame->GetActiveView());
        popupResult = popup.DoModal();
        EXPECT_EQ(shell.frame(), frame);
        EXPECT_TRUE(frame->closePending());
        counter.disconnect();
    });
    EXPECT_EQ(shell.runLoop(), 0);
    EXPECT_EQ(popupResult, IDCANCEL);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(shell.frame(), nullptr);
    const std::string prefs = shell.root().root().readFile(u"\\My Flash Disk\\prefs.ini").value_or("");
    EXPECT_NE(prefs.find("LastVisibleArea = 8.500000|49.500000|8.520000|49.520000|"), std::string::npos)
        << prefs;
}

INSTANTIATE_TEST_SUITE_P(Screens, ShellWalk, ::testing::Values(ShellScreen::Portrait, ShellScreen::Landscape),
    [](const ::testing::TestParamInfo<ShellScreen>& info) {
        return info.param == ShellScreen::Landscape ? "Landscape" : "Portrait";
    });

} // namespace
