// The four controls of every screen: made together on first use, destroyed
// in a fixed order, and drawn over the skin's background as a view shows
// them; and the hardware layer's reboot.
#include "controls/sharedcontrols.h"
#include "controls/skin.h"
#include "platform/device/device.h"
#include "platform/mfc/afxwin.h"
#include "tests/controls/skinview.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/navlib/fakegpsmanager.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::ControlsScreenSize;
using testsupport::UiDriver;

// What the shell's battery window looks like from here: a colour button
// that notes, when its window goes, which of the others still have theirs.
std::vector<std::string> g_seenAtBatteryDestroy;
// Names and handles are noted before the teardown, so the battery's OnDestroy can ask IsWindow
// about each one without going through SharedControls in the middle of its destruction.
std::vector<std::pair<std::string, HWND>> g_otherWindows;

class RecordingBattery : public CColorButton {
public:
    RecordingBattery()
        : CColorButton(u"win")
    {
    }

protected:
    void OnDestroy() override
    {
        // Cleared first, so the list tells only about the latest destruction of a battery window.
        g_seenAtBatteryDestroy.clear();
        for (const auto& [name, hwnd] : g_otherWindows)
            if (IsWindow(hwnd))
                g_seenAtBatteryDestroy.push_back(name);
        // The base handler runs last; the list is already complete by then.
        CColorButton::OnDestroy();
    }
};

std::unique_ptr<CColorButton> makeRecordingBattery() { return std::make_unique<RecordingBattery>(); }

class SharedControlsTest : public ::testing::TestWithParam<ControlsScreenSize> {
protected:
    void SetUp() override { ASSERT_TRUE(fixture.ok()) << fixture.error(); }
    // The shared controls outlive a test body, so they are destroyed here, while the fixture and
    // its screen still exist. Without this the next test would start with controls already made.
    void TearDown() override { destroySharedControls(); }

    testsupport::ControlsFixture fixture { GetParam() };
    // Declared after the fixture because it is built from fixture.ui(); swapping the two members
    // would use the fixture before its construction.
    UiDriver driver { fixture.ui() };
};

TEST_P(SharedControlsTest, MadeTogetherAndDestroyedGpsFirstBackLast)
{
    // The factory has to be set before the first accessor is called, since that call makes all
    // four controls, the battery window among them.
    setBatteryWindowFactory(&makeRecordingBattery);
    EXPECT_FALSE(SharedControls::exist());
    CLinkedButton& back = SharedControls::back();
    EXPECT_TRUE(SharedControls::exist());
    EXPECT_EQ(back.key(), u"back");
    EXPECT_EQ(SharedControls::mainMenu().key(), u"mainmenu");
    EXPECT_EQ(SharedControls::gps().key(), u"gps");
    EXPECT_EQ(SharedControls::gps().text(), u"D");
    ASSERT_NE(dynamic_cast<RecordingBattery*>(&SharedControls::batteryWindow()), nullptr);
    // A later call gives the same object, so references taken earlier stay good until
    // destroySharedControls().
    EXPECT_EQ(&SharedControls::back(), &back);

    CWnd view;
    view.CreateEx(0, nullptr, u"View", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, HWND(), HMENU());
    struct {
        CWnd* control;
        const char16_t* text;
        int id;
    } windows[] = { { &SharedControls::back(), u"A", kBackButtonId },
        { &SharedControls::mainMenu(), u"C", kMainMenuButtonId },
        { &SharedControls::batteryWindow(), u"L", kBatteryWindowId },
        { &SharedControls::gps(), u"D", kGpsIndicatorId } };
    // The array holds plain CWnd pointers, so the cast is what gives access to the Create that
    // takes a caption, style, rectangle, parent and id.
    for (auto& w : windows)
        ASSERT_TRUE(static_cast<CButton*>(w.control)->Create(
            w.text, WS_CHILD | WS_VISIBLE, RECT { 0, 0, 40, 40 }, &view, static_cast<UINT>(w.id)));
    // The handles exist only after Create and have to be copied before the destruction below.
    g_otherWindows = { { "back", SharedControls::back().m_hWnd },
        { "mainmenu", SharedControls::mainMenu().m_hWnd }, { "gps", SharedControls::gps().m_hWnd } };
    destroySharedControls();
    // "gps" is absent, so its window went before the battery's, while back and mainmenu still had
    // theirs. The order of the names is that of g_otherWindows, not of destruction.
    EXPECT_EQ(g_seenAtBatteryDestroy, (std::vector<std::string> { "back", "mainmenu" }));
    EXPECT_FALSE(SharedControls::exist());

    // Made again on the next use; without a factory "win" is a plain colour
    // button.
    setBatteryWindowFactory(nullptr);
    EXPECT_EQ(dynamic_cast<RecordingBattery*>(&SharedControls::batteryWindow()), nullptr);
    EXPECT_EQ(SharedControls::batteryWindow().key(), u"win");
}

TEST_P(SharedControlsTest, DrawnOverTheSkinWithTheIndicatorShowingAFix)
{
    const bool landscape = GetParam() == ControlsScreenSize::Landscape;
    const int width = fixture.screen().width();
    const int height = fixture.screen().height();
    controlstest::SkinView view;
    ASSERT_TRUE(view.open(fixture.skin(), landscape, width, height));
    driver.runUntilIdle();

    FakeGPSManager manager;
    CSkinButtonWnd* buttons[] = { &SharedControls::back(), &SharedControls::mainMenu(),
        &SharedControls::batteryWindow(), &SharedControls::gps() };
    const char16_t* texts[] = { u"A", u"C", u"L", u"D" };
    const int ids[] = { kBackButtonId, kMainMenuButtonId, kBatteryWindowId, kGpsIndicatorId };
    for (int i = 0; i < 4; ++i) {
        // Landscape stacks the controls down the right edge, portrait lines them up along the
        // bottom. Each slot is 60 pixels with a gap of 2, so control 2 covers 120 to 178 along the
        // edge.
        const RECT r = landscape ? RECT { width - 52, i * 60, width, i * 60 + 58 }
                                 : RECT { i * 60, height - 44, i * 60 + 58, height };
        ASSERT_TRUE(buttons[i]->Create(texts[i], WS_CHILD | WS_VISIBLE, r, &view, static_cast<UINT>(ids[i])));
        // Indexes 2 and 3 are the battery window and the indicator, the colour buttons with a
        // scheme; the cast holds only for them.
        if (i >= 2)
            static_cast<CColorButton*>(buttons[i])->applySkinAndScheme(FALSE);
        else {
            buttons[i]->applySkin(FALSE);
            buttons[i]->setAlpha(fixture.skin().btnAlphaNormal, FALSE);
        }
        buttons[i]->setFont(fixture.skin().symbolsSmallFont());
        buttons[i]->setTextIndent(0);
        // The indicator keeps the format of its orientation.
        if (i != 3)
            buttons[i]->setTextFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SharedControls::batteryWindow().setScheme(2);
    CGpsIndicatorButton& gps = SharedControls::gps();
    GpsPositionInfo fix;
    // Status 2 with seven satellites has to come out as scheme 2 and as the 7 in the caption
    // checked below.
    fix.status = 2;
    fix.satellites = 7;
    manager.info = fix;
    gps.setGpsManager(zeb::IntfPtr<IGPSManager>(&manager));
    driver.runUntilIdle();
    EXPECT_EQ(gps.scheme(), 2);
    // Landscape puts the count on a second line with a space before the 7; portrait appends it
    // directly to the letter.
    EXPECT_EQ(UiDriver::text(gps.m_hWnd), landscape ? u"D\r\n 7" : u"D7");
    // The translucent ones take the background under them, as the view
    // hands it to them after painting its own.
    CDC* dc = view.GetDC();
    // The view has painted during the idle run above, so its DC already holds the background that
    // the two buttons take over.
    EXPECT_EQ(SharedControls::back().setBackground(dc), 0);
    EXPECT_EQ(SharedControls::mainMenu().setBackground(dc), 0);
    view.ReleaseDC(dc);
    driver.runUntilIdle();
    EXPECT_FALSE(fixture.screenshot("sharedcontrols").empty());
    // The manager is local to this test, whereas the indicator lives on until TearDown, so
    // release() is called while the manager still exists.
    gps.release();
}

INSTANTIATE_TEST_SUITE_P(Orientations, SharedControlsTest,
    ::testing::Values(ControlsScreenSize::Portrait, ControlsScreenSize::Landscape));

TEST(HalReboot, AsksTheHardwareLayerWithoutBuffers)
{
    // Cleared before the call so that exactly one record is expected, and again at the end so that
    // no later test finds it.
    platform::device::clearIoControlRecords();
    EXPECT_TRUE(halReboot());
    const auto records = platform::device::ioControlRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, IOCTL_HAL_REBOOT);
    EXPECT_EQ(records[0].inSize, 0u);
    EXPECT_EQ(records[0].outSize, 0u);
    platform::device::clearIoControlRecords();
}

} // namespace
