// The progress popups driven through the progress callback as a route
// calculation drives them: bars and texts, the pump that lets Cancel work
// while the calculation runs, the frame's close request, the simple popup,
// and the program-wide "calculation running" flag.
#include "controls/progressdlg.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/input.h"
#include "tests/controls/skinview.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::ControlsScreenSize;

class ProgressDlgTest : public ::testing::TestWithParam<ControlsScreenSize> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok()) << fixture.error();
        ASSERT_TRUE(view.open(fixture.skin(), GetParam() == ControlsScreenSize::Landscape,
            fixture.screen().width(), fixture.screen().height()));
        driver.runUntilIdle();
    }

    // The callers' steps before the calculation: modeless from template
    // 148, shown and painted.
    void open(CProgressDlg& popup)
    {
        ASSERT_TRUE(popup.Create(kPopupTemplateId, &view));
        popup.ShowWindow(SW_SHOW);
        popup.UpdateWindow();
        driver.runUntilIdle();
    }

    // And after it: hidden and destroyed.
    void close(CProgressDlg& popup)
    {
        popup.ShowWindow(SW_HIDE);
        popup.DestroyWindow();
        driver.runUntilIdle();
    }

    void screenshot(const std::string& name) { EXPECT_FALSE(fixture.screenshot(name).empty()) << name; }

    testsupport::ControlsFixture fixture { GetParam() };
    testsupport::UiDriver driver { fixture.ui() };
    controlstest::SkinView view;
};

TEST_P(ProgressDlgTest, OneRouteShowsItsDestinationAndProgress)
{
    CProgressDlg popup(&view, kPopupTemplateId);
    open(popup);
    EXPECT_TRUE(CProgressDlg::calculationRunning());
    EXPECT_EQ(popup.titleLabel().text(), u"Calculating the route to");
    EXPECT_TRUE(testsupport::UiDriver::visible(popup.cancelButton().m_hWnd));
    EXPECT_EQ(testsupport::UiDriver::text(popup.cancelButton().m_hWnd), u"Cancel");
    EXPECT_EQ(testsupport::UiDriver::focus(), popup.cancelButton().m_hWnd);

    // What guidance's calculation reports before the search.
    IProgressCallback& callback = popup;
    callback.setProgress(20); // nothing before the part count and part are set
    EXPECT_EQ(popup.currentBar().percent(), 0);
    callback.setPartCount(1);
    callback.setCurrentPart(1);
    callback.setRouteText(u"Bayreuth, Maximilianstraße 12", nullptr);
    callback.setProgress(0);
    callback.setProgress(37);
    EXPECT_EQ(popup.routeLabel().text(), u"Bayreuth, Maximilianstraße 12");
    EXPECT_EQ(popup.currentBar().percent(), 37);
    EXPECT_EQ(popup.currentBar().text(), u"37%");
    EXPECT_FALSE(callback.isCancelled());
    driver.runUntilIdle();
    screenshot("progress");

    close(popup);
    EXPECT_FALSE(CProgressDlg::calculationRunning());
}

TEST_P(ProgressDlgTest, SeveralLegsShowTheLegAndTheTotal)
{
    CMultiProgressDlg popup(&view, kPopupTemplateId);
    open(popup);
    IProgressCallback& callback = popup;
    EXPECT_EQ(popup.titleLabel().text(), u"Calculating the route from");
    EXPECT_EQ(popup.legLabel().text(), u"Leg 1");

    callback.setPartCount(3);
    callback.setCurrentPart(2);
    callback.setRouteText(u"Bahnhofstraße 3, Bayreuth", u"Opernstraße 14, Bayreuth");
    callback.setProgress(50);
    EXPECT_EQ(popup.legLabel().text(), u"Leg 2");
    EXPECT_EQ(popup.routeLabel().text(), u"Bahnhofstraße 3, Bayreuth");
    EXPECT_EQ(popup.destinationLabel().text(), u"Opernstraße 14, Bayreuth");
    EXPECT_EQ(popup.currentBar().percent(), 50);
    EXPECT_EQ(popup.totalBar().percent(), 50); // (100 + 50) / 3
    driver.runUntilIdle();
    screenshot("progress-multi");

    // A null destination keeps the leg's destination text.
    callback.setRouteText(u"Opernstraße 14, Bayreuth", nullptr);
    EXPECT_EQ(popup.routeLabel().text(), u"Opernstraße 14, Bayreuth");
    EXPECT_EQ(popup.destinationLabel().text(), u"Opernstraße 14, Bayreuth");

    // No parts at all (a route of one point): the part bar moves, the total
    // stays rather than divide by zero.
    callback.setPartCount(0);
    callback.setCurrentPart(1);
    callback.setProgress(80);
    EXPECT_EQ(popup.currentBar().percent(), 80);
    EXPECT_EQ(popup.totalBar().percent(), 50);
    close(popup);
}

TEST_P(ProgressDlgTest, SimplePopupHasABoldWrappedCaptionAndNoCancel)
{
    CSimpleProgressDlg popup(238, &view, kPopupTemplateId);
    open(popup);
    EXPECT_EQ(popup.caption().substr(0, 11), u"Waiting for");
    EXPECT_EQ(popup.titleLabel().text(), popup.caption());
    EXPECT_EQ(popup.titleLabel().format() & (DT_WORDBREAK | DT_SINGLELINE), UINT(DT_WORDBREAK));
    ASSERT_NE(CPopupDialog::skin(), nullptr);
    EXPECT_FALSE(testsupport::UiDriver::visible(popup.cancelButton().m_hWnd));
    screenshot("progress-simple");
    close(popup);
}

INSTANTIATE_TEST_SUITE_P(Orientations, ProgressDlgTest,
    ::testing::Values(ControlsScreenSize::Portrait, ControlsScreenSize::Landscape));

class ProgressWalk : public ProgressDlgTest { };

// A calculation of a route through four destinations, reporting as routing
// does and asking for Cancel between its steps; it returns the legs it
// finished.
int calculate(IProgressCallback& callback, const std::function<void(int leg, int percent)>& onStep)
{
    static const char16_t* const kPoints[] = { u"Start", u"Via 1", u"Via 2", u"End" };
    callback.setPartCount(3);
    for (int leg = 1; leg <= 3; ++leg) {
        callback.setCurrentPart(leg);
        callback.setRouteText(kPoints[leg - 1], kPoints[leg]);
        callback.setProgress(0);
        callback.setProgress(1);
        for (int percent = 10; percent <= 90; percent += 10) {
            onStep(leg, percent);
            if (callback.isCancelled())
                return leg - 1;
            callback.setProgress(percent);
        }
        callback.setProgress(100);
    }
    return 3;
}

TEST_P(ProgressWalk, CancelTappedDuringTheCalculationStopsIt)
{
    ASSERT_FALSE(CProgressDlg::calculationRunning());
    {
        CMultiProgressDlg popup(&view, kPopupTemplateId);
        open(popup);
        const RECT cancel = testsupport::UiDriver::windowRect(popup.cancelButton().m_hWnd);
        const POINT middle { (cancel.left + cancel.right) / 2, (cancel.top + cancel.bottom) / 2 };
        int runningSeen = 0;
        const int legs = calculate(popup, [&](int leg, int percent) {
            runningSeen += CProgressDlg::calculationRunning() ? 1 : 0;
            // The tap is only queued here: no loop runs but the popup's pump.
            if (leg == 2 && percent == 50) {
                platform::ui::injectStylusDown(middle);
                platform::ui::injectStylusUp(middle);
            }
        });
        EXPECT_EQ(legs, 1);
        EXPECT_TRUE(popup.cancelled());
        EXPECT_EQ(runningSeen, 9 + 5);
        EXPECT_EQ(popup.legLabel().text(), u"Leg 2");
        EXPECT_EQ(popup.totalBar().percent(), (100 + 40) / 3);
        close(popup);
    }
    EXPECT_FALSE(CProgressDlg::calculationRunning());

    // The frame's request to close every popup cancels, and hides, too.
    CProgressDlg popup(&view, kPopupTemplateId);
    open(popup);
    const int legs = calculate(popup, [&](int leg, int percent) {
        if (leg == 3 && percent == 20)
            fixture.host().cancel.fire();
    });
    EXPECT_EQ(legs, 2);
    EXPECT_FALSE(testsupport::UiDriver::visible(popup.m_hWnd));
    close(popup);
}

INSTANTIATE_TEST_SUITE_P(Portrait, ProgressWalk, ::testing::Values(ControlsScreenSize::Portrait));

} // namespace
