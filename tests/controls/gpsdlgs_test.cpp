// The GPS popups: waiting for a fix, switching the receiver, and the status
// popup with its coordinate texts, the Save button that follows the fix and
// the favourite it saves; the indicator that opens them.
#include "controls/gpsdlgs.h"
#include "controls/gpsindicator.h"
#include "platform/mfc/afxwin.h"
#include "tests/controls/chainedsteps.h"
#include "tests/controls/skinview.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/navlib/fakegpsmanager.h"
#include "testsupport/navlib/fakestoredtarget.h"
#include "testsupport/platform/languagetable.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::ControlsScreenSize;
using testsupport::UiDriver;

// Checks the coordinate texts and the three GPS popups against a fake receiver. The fixture puts a
// fake manager and a fake stored target into the host's core; a test then switches the manager or
// sends position records through its signal, and reads labels, buttons and focus in steps played
// while DoModal is blocking. A popup connected to the signal is disconnected before it goes out of
// scope, as the manager outlives it.
TEST(GpsDegrees, DegreesMinutesSecondsWithPadsAndHemisphere)
{
    // Each fraction is split by 60 twice: 11.5775 leaves 0.5775 * 60 = 34.65, so 34 minutes, and
    // 0.65 * 60 = 39 seconds. Degrees are padded to two digits. Zero, the poles and 180 degrees
    // carry no hemisphere letter, while -0.25 still gets its W although its whole degrees are 0.
    const struct {
        float degrees;
        bool latitude;
        std::u16string expected;
    } cases[] = {
        { 8.5f, false, u"08\u00B030'00\"E" },
        { -0.25f, false, u"00\u00B015'00\"W" },
        { 0.0f, false, u"00\u00B000'00\"" },
        { 0.0f, true, u"00\u00B000'00\"" },
        { 90.0f, true, u"90\u00B000'00\"" },
        { -90.0f, true, u"90\u00B000'00\"" },
        { 49.25f, true, u"49\u00B015'00\"N" },
        { -33.875f, true, u"33\u00B052'30\"S" },
        { 180.0f, false, u"180\u00B000'00\"" },
        { -179.5f, false, u"179\u00B030'00\"W" },
        { 11.5775f, false, u"11\u00B034'39\"E" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(gpsDegreesText(c.degrees, c.latitude), c.expected)
            << c.degrees << (c.latitude ? " lat" : " lon");
}

// Makes a record that counts as a fix. The status popup shows x as the longitude and y as the
// latitude.
GpsPositionInfo fixAt(float x, float y)
{
    GpsPositionInfo info;
    // The popups take status 2 as a fix; the tests use status 1 for a receiver without one.
    info.status = 2;
    info.x = x;
    info.y = y;
    info.satellites = 7;
    // Seconds since midnight: 46800 + 300 + 9 = 47109, which the status popup shows as 13:05:09.
    info.time = 13 * 3600 + 5 * 60 + 9;
    info.hdop = 1.5f;
    info.speed = 48;
    info.street = u"Maximilianstraße";
    info.place1 = u"Bayreuth";
    info.place2 = u"Deutschland";
    return info;
}

// Leaves every other field at its default, for records in which only the status matters.
GpsPositionInfo withStatus(int status)
{
    GpsPositionInfo info;
    info.status = status;
    return info;
}

class GpsDlgTest : public ::testing::TestWithParam<ControlsScreenSize> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok()) << fixture.error();
        ASSERT_TRUE(view.open(fixture.skin(), GetParam() == ControlsScreenSize::Landscape,
            fixture.screen().width(), fixture.screen().height()));
        fixture.host().fakeCore().gpsManager = zeb::IntfPtr<IGPSManager>(&manager);
        // Each call hands out the same object, so the test can look at what the popup saved in it.
        fixture.host().fakeCore().makeStoredTarget = [this] { return zeb::IntfPtr<IStoredTarget>(&stored); };
        // Lets the view finish its pending messages before a popup opens on top of it.
        driver.runUntilIdle();
    }

    void screenshot(const std::string& name) { EXPECT_FALSE(fixture.screenshot(name).empty()) << name; }

    // Has to stay ahead of the driver, which is built from the fixture's ui(); members are
    // initialised in the order they are declared.
    testsupport::ControlsFixture fixture { GetParam() };
    UiDriver driver { fixture.ui() };
    controlstest::SkinView view;
    FakeGPSManager manager;
    FakeStoredTarget stored;
};

TEST_P(GpsDlgTest, WaitPopupEndsWithTheFirstFixOrOnCancel)
{
    {
        // A fix before the window exists is not lost: the next one ends it.
        CWaitForGpsDlg popup(&view, 238);
        manager.positionChanged.connect(&popup, &CWaitForGpsDlg::onGpsInfo);
        manager.emitPosition(fixAt(8.5f, 49.25f));
        // Stays -1 if the counting step never runs, which sets that case apart from a count of 0.
        int posted = -1;
        driver.onModal(kPopupTemplateId,
            controlstest::chained(driver,
                { [&] { manager.emitPosition(withStatus(1)); }, // no fix: nothing
                    [&] {
                        EXPECT_EQ(popup.messageLabel().text().substr(0, 11), u"Waiting for");
                        screenshot("waitforgps");
                    },
                    [&] {
                        // The record without a fix must have left the popup open.
                        ASSERT_EQ(UiDriver::modal(), &popup);
                        // Several fixes in a row post the message once.
                        manager.emitPosition(fixAt(8.5f, 49.25f));
                        manager.emitPosition(fixAt(8.5f, 49.25f));
                        manager.emitPosition(fixAt(8.5f, 49.25f));
                        MSG msg;
                        posted = 0;
                        // Counting takes the message out of the queue, and with it the one thing
                        // that would close the popup. It is therefore posted again by hand after
                        // the loop.
                        while (PeekMessageW(&msg, popup.m_hWnd, kGpsFixMessage, kGpsFixMessage, PM_REMOVE))
                            ++posted;
                        popup.PostMessage(kGpsFixMessage);
                    } }));
        EXPECT_EQ(popup.DoModal(), IDOK);
        manager.positionChanged.disconnect(&popup);
        EXPECT_EQ(posted, 1);
    }
    {
        CWaitForGpsDlg popup(&view, 238);
        manager.positionChanged.connect(&popup, &CWaitForGpsDlg::onGpsInfo);
        // The same control id has another meaning in each popup: here 1 cancels, in the start
        // popup it switches the receiver, and in the status popup it closes with IDOK.
        driver.onModal(kPopupTemplateId, { [&] { EXPECT_TRUE(driver.tapControl(1)); } });
        EXPECT_EQ(popup.DoModal(), IDCANCEL);
        manager.positionChanged.disconnect(&popup);
    }
}

TEST_P(GpsDlgTest, StartPopupSwitchesTheReceiver)
{
    manager.enabled = false;
    CStartGpsDlg popup(&view);
    HWND onOff {};
    driver.onModal(kPopupTemplateId,
        controlstest::chained(driver,
            { [] {},
                [&] {
                    // The switch button has the focus when the popup opens. Its handle is kept
                    // outside the steps because later ones read the caption, which names the next
                    // action and not the current state.
                    onOff = UiDriver::focus();
                    EXPECT_EQ(UiDriver::text(onOff), u"Switch GPS on");
                    EXPECT_EQ(popup.descriptionLabel().text().substr(0, 21), u"Switch the GPS receiv");
                    screenshot("startgps-off");
                    EXPECT_TRUE(driver.tapControl(1));
                },
                [&] {
                    EXPECT_TRUE(manager.enabled);
                    EXPECT_EQ(UiDriver::text(onOff), u"Switch GPS off");
                    // A wait cursor shown during the switch must be gone once it is done.
                    EXPECT_EQ(UiDriver::waitCursorCount(), 0);
                    screenshot("startgps-on");
                    EXPECT_TRUE(driver.tapControl(1));
                },
                [&] {
                    EXPECT_FALSE(manager.enabled);
                    EXPECT_EQ(UiDriver::text(onOff), u"Switch GPS on");
                    // Control 2 closes the popup with IDOK, even though the receiver is off again
                    // by now.
                    EXPECT_TRUE(driver.tapControl(2));
                } }));
    EXPECT_EQ(popup.DoModal(), IDOK);
}

TEST_P(GpsDlgTest, StatusPopupShowsTheFixAndSavesIt)
{
    CGpsStatusDlg popup(&view);
    manager.positionChanged.connect(&popup, &CGpsStatusDlg::onGpsInfo);
    HWND save {}, close {};
    driver.onModal(kPopupTemplateId,
        controlstest::chained(driver,
            { [&] {
                 save = popup.saveButton().m_hWnd;
                 close = popup.closeButton().m_hWnd;
                 // The empty record first: no fix, so no Save.
                 EXPECT_FALSE(UiDriver::enabled(save));
                 EXPECT_EQ(UiDriver::focus(), close);
                 EXPECT_EQ(popup.label(CGpsStatusDlg::kTime).text(), u"Time (UTC): 00:00:00");
                 EXPECT_EQ(popup.label(CGpsStatusDlg::kTitle).text(), u"GPS status");
                 // Records are sent as the last act of a step and checked in the next one, which
                 // gives the popup time to handle them in between.
                 manager.emitPosition(fixAt(8.5f, 49.25f));
             },
                [&] {
                    EXPECT_TRUE(UiDriver::enabled(save));
                    EXPECT_EQ(UiDriver::focus(), close);
                    const std::pair<CGpsStatusDlg::Label, std::u16string> expected[] = {
                        { CGpsStatusDlg::kTime, u"Time (UTC): 13:05:09" },
                        { CGpsStatusDlg::kLongitude, u"Longitude: 08\u00B030'00\"E" },
                        { CGpsStatusDlg::kLatitude, u"Latitude: 49\u00B015'00\"N" },
                        { CGpsStatusDlg::kSatellites, u"Satellites: 7" },
                        { CGpsStatusDlg::kHdop, u"HDOP: 1.5" },
                        { CGpsStatusDlg::kSpeed, u"Speed: 48 km/h" },
                        { CGpsStatusDlg::kStreet, u"Maximilianstraße" },
                        { CGpsStatusDlg::kCity, u"Bayreuth" },
                        { CGpsStatusDlg::kCountry, u"Deutschland" },
                    };
                    for (const auto& [label, text] : expected)
                        EXPECT_EQ(popup.label(label).text(), text) << label;
                    screenshot("gpsstatus");
                    // Save keeps the popup open.
                    EXPECT_TRUE(driver.tapControl(2));
                },
                [&] {
                    EXPECT_EQ(UiDriver::modal(), &popup);
                    // A single tap on Save asks for the name once and resets the target once. The
                    // city comes from place1, the longitude from x and the latitude from y.
                    EXPECT_EQ(fixture.host().askTargetNameCalls, 1);
                    EXPECT_EQ(stored.resets, 1);
                    EXPECT_EQ(stored.m_CityName, u"Bayreuth");
                    EXPECT_EQ(stored.m_StreetName, u"Maximilianstraße");
                    EXPECT_FLOAT_EQ(stored.m_Longitude, 8.5f);
                    EXPECT_FLOAT_EQ(stored.m_Latitude, 49.25f);
                    // The fix is lost: Save goes, the focus moves to Close.
                    popup.saveButton().SetFocus();
                    GpsPositionInfo lost = fixAt(8.5f, 49.25f);
                    // Only the status and the time differ from the earlier fix, so it is the
                    // status, not the missing coordinates, that disables Save.
                    lost.status = 1;
                    // The last second of a day, shown as 23:59:59.
                    lost.time = 86399;
                    manager.emitPosition(lost);
                },
                [&] {
                    EXPECT_FALSE(UiDriver::enabled(save));
                    EXPECT_EQ(UiDriver::focus(), close);
                    EXPECT_EQ(popup.label(CGpsStatusDlg::kTime).text(), u"Time (UTC): 23:59:59");
                    GpsPositionInfo back = fixAt(8.5f, 49.25f);
                    // One second more is a full day of 24 * 3600, and the shown time starts again
                    // at 00:00:00.
                    back.time = 86400;
                    manager.emitPosition(back);
                },
                [&] {
                    // Back again: Save returns, the focus stays where it was.
                    EXPECT_TRUE(UiDriver::enabled(save));
                    EXPECT_EQ(UiDriver::focus(), close);
                    EXPECT_EQ(popup.label(CGpsStatusDlg::kTime).text(), u"Time (UTC): 00:00:00");
                    EXPECT_TRUE(driver.tapControl(1));
                } }));
    EXPECT_EQ(popup.DoModal(), IDOK);
    manager.positionChanged.disconnect(&popup);
    // After the window has gone an update changes nothing.
    popup.onGpsInfo(fixAt(1.0f, 1.0f));
    // Gives a message the late record might have posted the chance to arrive, so the check below
    // would catch a changed label.
    driver.runUntilIdle();
    EXPECT_EQ(popup.label(CGpsStatusDlg::kLongitude).text(), u"Longitude: 08\u00B030'00\"E");
}

INSTANTIATE_TEST_SUITE_P(
    Orientations, GpsDlgTest, ::testing::Values(ControlsScreenSize::Portrait, ControlsScreenSize::Landscape));

// A suite of its own, so that it can be instantiated for portrait alone while the other popup
// tests run in both sizes.
class GpsDlgFormats : public GpsDlgTest { };

TEST_P(GpsDlgFormats, TableFormatsThatDoNotFitTheirArgumentsShowAsTheyStand)
{
    // Three of the formats do not suit what the popup passes: three strings for the time, a number
    // for the longitude text, and two numbers for the one satellite count. They must appear
    // unformatted.
    ASSERT_TRUE(testsupport::writeLanguageTable(fixture.root().hostPath(u"\\Odd\\langENG.lng"),
        { { 127, u"Time %s%s%s" }, { 128, u"Lon %d" }, { 130, u"Sats %d of %d" }, { 131, u"HDOP %.2f" } }));
    // Loaded before the popup is built, so that its labels come from this table.
    ASSERT_TRUE(fixture.host().loadLanguage(u"\\Odd"));
    CGpsStatusDlg popup(&view);
    manager.positionChanged.connect(&popup, &CGpsStatusDlg::onGpsInfo);
    driver.onModal(kPopupTemplateId,
        controlstest::chained(driver,
            { [&] { manager.emitPosition(fixAt(8.5f, 49.25f)); },
                [&] {
                    EXPECT_EQ(popup.label(CGpsStatusDlg::kTime).text(), u"Time %s%s%s");
                    EXPECT_EQ(popup.label(CGpsStatusDlg::kLongitude).text(), u"Lon %d");
                    EXPECT_EQ(popup.label(CGpsStatusDlg::kSatellites).text(), u"Sats %d of %d");
                    // This format differs from the shipped one only in its precision and suits the
                    // value, so it is applied: 1.5 becomes 1.50.
                    EXPECT_EQ(popup.label(CGpsStatusDlg::kHdop).text(), u"HDOP 1.50");
                    EXPECT_TRUE(driver.tapControl(1));
                } }));
    EXPECT_EQ(popup.DoModal(), IDOK);
    manager.positionChanged.disconnect(&popup);
}

INSTANTIATE_TEST_SUITE_P(Portrait, GpsDlgFormats, ::testing::Values(ControlsScreenSize::Portrait));

} // namespace
