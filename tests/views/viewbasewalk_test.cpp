// A scripted walk over the two test screens in both orientations, saving
// screenshots of the screen, the progress popup during a calculation and the
// failure message.
#include "testviews.h"

#include "navlib/iprogresscallback.h"
#include "testsupport/navlib/faketarget.h"

#include <gtest/gtest.h>

#include <filesystem>

using testsupport::ShellScreen;
using testsupport::UiDriver;

namespace {

// Each step builds on the state the one before it left, so their order matters: the focus put on
// the battery here is checked again after the visit to the destination menu.
TEST(ViewBaseWalk, KeysSwitchesAndCalculationInBothOrientations)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        // The fixture lives for one pass, so the whole program starts and closes again for each
        // orientation.
        TestViews views(screen);
        SCOPED_TRACE(views.screenName());
        ASSERT_TRUE(views.ok()) << views.error();
        ASSERT_TRUE(views.setPref("volume", "volume", "50"));
        ASSERT_TRUE(views.start());
        views.driver().runUntilIdle();
        TestViewA* a = views.a();
        ASSERT_NE(a, nullptr);

        a->SetFocus();
        // Down places the focus on gps, Right moves it to the battery, Up
        // has no neighbour there.
        for (const char16_t* key : { u"Down", u"Right", u"Up" }) {
            ASSERT_TRUE(views.pressKey(key));
            views.driver().runUntilIdle();
        }
        EXPECT_EQ(UiDriver::focus(), SharedControls::batteryWindow().m_hWnd);
        for (const char16_t* key : { u"Louder", u"Louder", u"Quieter" }) {
            ASSERT_TRUE(views.pressKey(key));
            views.driver().runUntilIdle();
        }
        // From 50, two steps up and one down leave one net step of 10, giving 60.
        EXPECT_EQ(views.doc()->volume().volume, 60);

        ASSERT_TRUE(views.frame()->switchToTargetView(true));
        views.driver().runUntilIdle();
        EXPECT_NE(views.activeView<TestViewB>(), nullptr);
        ASSERT_TRUE(views.pressKey(u"Back"));
        views.driver().runUntilIdle();
        // Back must return to the same view object, not a new one, since a is used to the end of
        // the pass.
        ASSERT_EQ(views.a(), a);
        EXPECT_EQ(UiDriver::focus(), SharedControls::batteryWindow().m_hWnd);

        // With navigating set, the Destination key asks first; the IDNO has to be armed before the
        // key press, and the main menu then stays.
        views.routing.navigating = true;
        views.answerMsgBox(IDNO);
        ASSERT_TRUE(views.pressKey(u"Destination"));
        views.driver().runUntilIdle();
        EXPECT_FALSE(views.lastBoxText.empty());
        EXPECT_EQ(views.a(), a);
        a->button(0).SetFocus();
        views.driver().runUntilIdle();
        const std::string shot = views.screenshot("viewbase");
        EXPECT_FALSE(shot.empty());

        // The progress popup while the fake calculation runs, then the
        // failure message naming the route point.
        std::string progressShot;
        // Runs inside StartRouteCalculation below; pumping until idle lets the popup show the new
        // text and progress before the screenshot.
        views.routing.duringCalculation = [&](IProgressCallback* progress) {
            progress->setRouteText(u"Felsdorf", u"Lindenallee 12");
            progress->setPartProgress(40);
            progress->checkCancel();
            views.driver().runUntilIdle();
            progressShot = views.screenshot("calc-progress");
        };
        views.routing.calculationStatus = 17;
        // The name is set through the raw pointer before adopt hands the object to the counted
        // pointer kept in failingTarget.
        auto* point = new FakeTarget;
        point->name = u"Kirchweg 3";
        views.routing.failingTarget
            = zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(point));
        std::string failureShot;
        // Armed before the call, because the message box holds up StartRouteCalculation until it
        // closes; endModal comes last, after the screenshot, and lets the call return the 17.
        views.driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] {
            views.driver().runUntilIdle();
            failureShot = views.screenshot("calc-failure");
            views.driver().endModal(IDOK);
        } });
        EXPECT_EQ(a->StartRouteCalculation(false), 17);
        EXPECT_FALSE(progressShot.empty());
        EXPECT_FALSE(failureShot.empty());
        for (const std::string& path : { shot, progressShot, failureShot })
            EXPECT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(views.close(), 0);
    }
}

} // namespace
