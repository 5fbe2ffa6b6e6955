/*
 * Checks the view model by the state a change leaves behind and by the order of its signals, which
 * a Recorder turns into a string of letters. Most expected numbers come from a 240 by 320 window
 * at the starting scale, over the middle of a square box. The ViewPair tests switch the paint
 * event to steer changes to the displayed or the pending model, then call syncView to bring the
 * two together. The scroll bar tests pass packed words to a real window and read its bars back, at
 * first directly and then through a connected model.
 */
#include "mapdisplay/viewmodel.h"

#include "mapdisplay/scrollbarupdater.h"
#include "mapdisplay/tiltedprojection.h"
#include "platform/ui/ui.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// Logs every signal of a view model as one letter: P projection, C changed,
// S scale, R rotation, M centre, I scroll words.
struct Recorder : SignalReceiver {
    void connectTo(SharedViewModel& model)
    {
        // The model's lock is held while its signals are connected, as in the other places here
        // that connect to a model.
        ScopedLockGuard guard(model.lock());
        model.m_ProjectionChanged.connect(this, &Recorder::onProjection);
        model.m_Changed.connect(this, &Recorder::onChanged);
        model.m_ScaleChanged.connect(this, &Recorder::onScale);
        model.m_RotationChanged.connect(this, &Recorder::onRotation);
        model.m_CentreChanged.connect(this, &Recorder::onCentre);
        model.m_ScrollInfo.connect(this, &Recorder::onScroll);
    }
    void onProjection(const Projection&) { log += 'P'; }
    void onChanged() { log += 'C'; }
    void onScale(double) { log += 'S'; }
    void onRotation(double) { log += 'R'; }
    void onCentre(IntPoint c)
    {
        log += 'M';
        centre = c;
    }
    void onScroll(ScrollWords w)
    {
        log += 'I';
        words = w;
    }

    std::string log;
    IntPoint centre {};
    ScrollWords words {};
};

const IntBox kBox { 0, 0, 1000000, 1000000 };

// Corners of a box against the window: all within 0 ... width, 0 ... height.
bool cornersFit(const SharedViewModel& model, const IntBox& box)
{
    // The upper limits count as inside: in a window 241 wide, x = 241 still passes. Four corners
    // are tested because in a rotated view two opposite ones no longer bound the box on screen.
    const SIZE size = model.getSize();
    const IntPoint corners[4] = { { box.lowerX, box.lowerY }, { box.lowerX, box.upperY },
        { box.upperX, box.lowerY }, { box.upperX, box.upperY } };
    for (const IntPoint& c : corners) {
        const POINT p = model.worldToScreen(c);
        if (p.x < 0 || p.y < 0 || p.x > size.cx || p.y > size.cy) {
            return false;
        }
    }
    return true;
}

TEST(ViewModel, NewModelShowsTheBoxCentreAtTenMetresPerPixel)
{
    // The odd upper edges put the middle at 1000000.5 and 5000000.5; the expected centre drops the
    // half.
    SharedViewModel model(IntBox { 800000, 4700000, 1200001, 5300001 });
    EXPECT_EQ(model.getCentre().x, 1000000);
    EXPECT_EQ(model.getCentre().y, 5000000);
    EXPECT_NEAR(model.getScale(), 10.0, 1e-4);
    EXPECT_EQ(model.getRotation(), 0.0);
    EXPECT_EQ(model.getSize().cx, 1);
    // Zero and negative sizes both end up as 1, the size a new model starts with.
    model.setSize(0, -5);
    EXPECT_EQ(model.getSize().cx, 1);
    EXPECT_EQ(model.getSize().cy, 1);
}

TEST(ViewModel, EachChangeEmitsItsSignalsInOrder)
{
    const IntBox box { 800000, 4700000, 1200000, 5300000 };
    const IntBox fit { 990000, 4990000, 1010000, 5010000 };
    // The order is part of what callers see and differs by kind of change: setCentre sends the
    // scroll words before the centre, the pans send the centre first, and the fits send scale,
    // scroll words, centre. A tilt sends neither scale nor scroll words.
    const struct {
        const char* name;
        std::function<void(SharedViewModel&)> change;
        const char* signals;
    } rows[] = {
        { "setScale", [](SharedViewModel& m) { m.setScale(20.0); }, "PCSI" },
        { "zoomIn", [](SharedViewModel& m) { m.zoomIn(); }, "PCSI" },
        { "zoomOut", [](SharedViewModel& m) { m.zoomOut(); }, "PCSI" },
        { "setCentre",
            [](SharedViewModel& m) {
                m.setCentre(IntPoint { 1000100, 5000100 });
            },
            "PCIM" },
        { "setRotation", [](SharedViewModel& m) { m.setRotation(30.0); }, "PCIR" },
        { "setSize", [](SharedViewModel& m) { m.setSize(320, 240); }, "PCI" },
        { "setProjection", [&](SharedViewModel& m) { m.setProjection(new PlanProjection(box)); }, "PCI" },
        { "panLeft10", [](SharedViewModel& m) { m.panLeft10(); }, "PCMI" },
        { "panRight10", [](SharedViewModel& m) { m.panRight10(); }, "PCMI" },
        { "panUp10", [](SharedViewModel& m) { m.panUp10(); }, "PCMI" },
        { "panDown10", [](SharedViewModel& m) { m.panDown10(); }, "PCMI" },
        { "panLeft90", [](SharedViewModel& m) { m.panLeft90(); }, "PCMI" },
        { "panRight90", [](SharedViewModel& m) { m.panRight90(); }, "PCMI" },
        { "panUp90", [](SharedViewModel& m) { m.panUp90(); }, "PCMI" },
        { "panDown90", [](SharedViewModel& m) { m.panDown90(); }, "PCMI" },
        { "fitBox", [&](SharedViewModel& m) { m.fitBox(fit); }, "PCSIM" },
        { "fitHeight", [](SharedViewModel& m) { m.fitHeight(); }, "PCSIM" },
        { "fitWidth", [](SharedViewModel& m) { m.fitWidth(); }, "PCSIM" },
        { "tiltUp", [](SharedViewModel& m) { m.tiltUp(); }, "PC" },
        { "tiltDown", [](SharedViewModel& m) { m.tiltDown(); }, "PC" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new model for each row keeps one change from affecting the next. The size is set
        // before the recorder connects, otherwise its own PCI would lead the log.
        SharedViewModel model(box);
        model.setSize(240, 320);
        Recorder recorder;
        recorder.connectTo(model);
        row.change(model);
        EXPECT_EQ(recorder.log, row.signals);
    }
}

TEST(ViewModel, ScrollWordsGivePositionAndPageOfTheVisibleBox)
{
    SharedViewModel model(kBox);
    Recorder recorder;
    recorder.connectTo(model);
    model.setSize(240, 320);
    const IntBox visible = model.visibleBox();
    EXPECT_EQ(visible.lowerX, 498915);
    EXPECT_EQ(visible.lowerY, 498569);
    EXPECT_EQ(visible.upperX, 501075);
    EXPECT_EQ(visible.upperY, 501431);
    // The high half is the page and the low half the position, both on a scale of 32768 for the
    // whole box. Horizontally 2160 of 1000000 units give 70.8, cut to 0x46, and 498915 gives
    // 16348.4, cut to 0x3fdc. The vertical position fits 498569 measured from either end, because
    // the view is centred, so this case does not tell the direction.
    EXPECT_EQ(recorder.words.horizontal, 0x463fdcu);
    EXPECT_EQ(recorder.words.vertical, 0x5d3fd1u);

    // A box without width or height: the words are still defined.
    SharedViewModel flat(IntBox { 5, 5, 5, 5 });
    Recorder flatRecorder;
    flatRecorder.connectTo(flat);
    flat.setSize(240, 320);
    // Only the signals are checked here, not the values of the words.
    EXPECT_EQ(flatRecorder.log, "PCI");
}

TEST(ViewModel, SetProjectionCarriesScaleCentreAndSizeOver)
{
    SharedViewModel model(kBox);
    model.setSize(240, 320);
    model.setScale(20.0);
    model.setCentre(IntPoint { 400000, 600000 });
    model.setRotation(45.0);
    const double scale = model.getScale();
    // Rotation is the one setting not carried over: the 45 degrees set above are 0 afterwards,
    // while scale, centre and window size stay.
    model.setProjection(new PerspectiveProjection(new PlanProjection(kBox)));
    EXPECT_NEAR(model.getScale(), scale, 1e-6);
    EXPECT_EQ(model.getCentre().x, 400000);
    EXPECT_EQ(model.getCentre().y, 600000);
    EXPECT_EQ(model.getRotation(), 0.0);
    Projection* view = model.lockView();
    EXPECT_EQ(view->getSize().cx, 240);
    EXPECT_EQ(view->getSize().cy, 320);
    EXPECT_TRUE(view->setTilt(30));
    model.releaseView(false);

    // Reset returns centre, scale and tilt to their starting values but keeps the window size, so
    // a caller need not call setSize again.
    model.reset();
    EXPECT_EQ(model.getCentre().x, 500000);
    EXPECT_NEAR(model.getScale(), 10.0, 1e-4);
    view = model.lockView();
    EXPECT_EQ(view->getTilt(), 0);
    EXPECT_EQ(view->getSize().cx, 240);
    model.releaseView(false);
}

TEST(ViewModel, ZoomOutRecentresOnceTheWholeBoxFits)
{
    SharedViewModel model(IntBox { 0, 0, 1000, 1000 });
    model.setSize(240, 320);
    model.setCentre(IntPoint { 600, 700 });
    model.zoomIn();
    EXPECT_EQ(model.getCentre().x, 600);
    // Back at scale 10 the window spans roughly 2000 units or more each way, beyond the 1000 of
    // the box, so the centre jumps from 600, 700 to the middle. The zoomIn before it left the
    // centre alone.
    model.zoomOut();
    EXPECT_EQ(model.getCentre().x, 500);
    EXPECT_EQ(model.getCentre().y, 500);
    EXPECT_NEAR(model.getScale(), 10.0, 1e-4);
}

TEST(ViewModel, FitBoxLeavesTheCornersOnOrInsideTheWindow)
{
    // The shapes differ on purpose: a square, a wide box, one a single unit wide where height
    // alone decides the fit, and one that spans zero on both axes.
    const IntBox boxes[] = {
        { 990000, 4990000, 1010000, 5010000 },
        { 800000, 7800000, 1200000, 7900000 },
        { 1000000, 5000000, 1000001, 5300000 },
        { -1000, -500, 1000, 500 },
    };
    const double rotations[] = { 0.0, 30.0 };
    for (const IntBox& box : boxes) {
        for (double rotation : rotations) {
            SCOPED_TRACE(box.lowerY);
            SharedViewModel model(IntBox { -18000000, -9000000, 18000000, 9000000 });
            // Odd sizes put the middle of the window at half a pixel, 120.5 and 160.5, so rounding
            // can push a corner over the edge.
            model.setSize(241, 321);
            model.setRotation(rotation);
            model.fitBox(box);
            EXPECT_TRUE(cornersFit(model, box));
            // A fit, not just any scale that shows it: at a quarter of it a
            // corner falls outside.
            model.setScale(model.getScale() * 0.25);
            EXPECT_FALSE(cornersFit(model, box));
        }
    }
}

TEST(ViewModel, FitBoxOfAPointHalvesFiftyTimes)
{
    SharedViewModel model(kBox);
    model.setSize(240, 320);
    const double before = model.getScale();
    // A point fits at any scale, so no corner can ever end the zooming in; only a limit on the
    // number of steps does.
    model.fitBox(IntBox { 300000, 400000, 300000, 400000 });
    EXPECT_EQ(model.getCentre().x, 300000);
    EXPECT_EQ(model.getCentre().y, 400000);
    // The ratio is about 8.9e-16. One halving more or less would change it by at least 4.4e-16,
    // far above the tolerance of 1e-20.
    EXPECT_NEAR(model.getScale() / before, std::ldexp(1.0, -50), 1e-20);
}

TEST(ViewModel, FitBoxEndsInAOnePixelWindow)
{
    SharedViewModel model(kBox);
    model.setSize(1, 1);
    // The box is 800000 units across and the window one pixel, so the search for a scale has to
    // end without reaching zero or infinity.
    model.fitBox(IntBox { 100000, 100000, 900000, 900000 });
    EXPECT_GT(model.getScale(), 0.0);
    EXPECT_TRUE(std::isfinite(model.getScale()));
    model.fitHeight();
    model.fitWidth();
    EXPECT_EQ(model.getCentre().x, 500000);
}

TEST(ViewModel, PansMoveByTheWindowRangeUntilTheBoxEnds)
{
    SharedViewModel model(kBox);
    model.setSize(240, 320);
    model.panRight10();
    // The steps match 9 units per pixel: 240 pixels span 2160 and 320 span 2880, so a tenth is 216
    // across and 288 up, and ninety percent up is 2592. The height used is not that of visibleBox,
    // which is 2862 for the same view in the scroll word test.
    EXPECT_EQ(model.getCentre().x, 500216);
    model.panLeft10();
    model.panLeft10();
    EXPECT_EQ(model.getCentre().x, 499784);
    model.panUp10();
    EXPECT_EQ(model.getCentre().y, 500288);
    model.panDown90();
    EXPECT_EQ(model.getCentre().y, 500288 - 2592);

    // Rotated a quarter turn, "up" moves along x.
    model.setCentre(IntPoint { 500000, 500000 });
    model.setRotation(90.0);
    model.panUp10();
    EXPECT_EQ(model.getCentre().y, 500000);
    EXPECT_LT(model.getCentre().x, 500000);

    // The window already reaches beyond a small box on every side.
    SharedViewModel small(IntBox { 0, 0, 1000, 1000 });
    small.setSize(240, 320);
    Recorder recorder;
    recorder.connectTo(small);
    // A pan that cannot move still sends its full set of signals, so receivers must not take a
    // centre signal as proof of a new centre.
    small.panLeft90();
    small.panUp10();
    small.panX(50, 1);
    EXPECT_EQ(small.getCentre().x, 500);
    EXPECT_EQ(small.getCentre().y, 500);
    EXPECT_EQ(recorder.log, "PCMIPCMIPCMI");
}

TEST(ViewModel, LockViewHoldsTheLockUntilRelease)
{
    SharedViewModel model(kBox);
    Recorder recorder;
    recorder.connectTo(model);
    Projection* view = model.lockView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(model.viewTaken());
    EXPECT_EQ(model.lock().count.load(), 1);
    // Releasing with true sends the projection signal alone, without the changed signal that
    // follows it after the setters.
    model.releaseView(true);
    EXPECT_FALSE(model.viewTaken());
    EXPECT_EQ(model.lock().count.load(), 0);
    EXPECT_EQ(recorder.log, "P");
}

class ViewPairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_event = createPaintEvent();
        ASSERT_TRUE(m_event);
        m_pair = std::make_unique<ViewPair>(m_event);
        // Until build has run there is no model to change, and the result is empty; callers have
        // to test for that.
        EXPECT_FALSE(m_pair->modelForChanges());
        ASSERT_TRUE(m_pair->build(kBox));
        m_pair->displayed()->setSize(240, 320);
    }

    PaintEventRef m_event;
    std::unique_ptr<ViewPair> m_pair;
};

TEST_F(ViewPairTest, PendingFollowsAndSyncOfIdenticalViewsEmitsNothing)
{
    SharedViewModelRef pending = m_pair->pending();
    EXPECT_EQ(pending->getSize().cx, 240);
    // The paint event is not set here, so changes go straight to the displayed model and the
    // pending one copies them.
    m_pair->displayed()->setCentre(IntPoint { 123456, 654321 });
    EXPECT_EQ(pending->getCentre().x, 123456);
    EXPECT_EQ(m_pair->modelForChanges().get(), m_pair->displayed().get());

    Recorder recorder;
    recorder.connectTo(*m_pair->displayed());
    m_pair->syncView();
    EXPECT_EQ(recorder.log, "");
    // Still following after the sync.
    m_pair->displayed()->setScale(40.0);
    EXPECT_NEAR(pending->getScale(), 40.0, 1e-3);
}

TEST_F(ViewPairTest, ChangesDuringAPaintReachTheDisplayedModelAtSync)
{
    SharedViewModelRef displayed = m_pair->displayed();
    Recorder recorder;
    recorder.connectTo(*displayed);
    // A set event stands for a paint in progress. From here until the sync, changes land in the
    // pending model, and the displayed one neither moves nor signals.
    ASSERT_TRUE(SetEvent(m_event->handle));
    SharedViewModelRef target = m_pair->modelForChanges();
    EXPECT_EQ(target.get(), m_pair->pending().get());
    target->setCentre(IntPoint { 510000, 490000 });
    target->setRotation(15.0);
    EXPECT_EQ(displayed->getCentre().x, 500000);
    EXPECT_EQ(recorder.log, "");
    ASSERT_TRUE(ResetEvent(m_event->handle));

    m_pair->syncView();
    EXPECT_EQ(displayed->getCentre().x, 510000);
    EXPECT_EQ(displayed->getCentre().y, 490000);
    EXPECT_EQ(displayed->getRotation(), 15.0);
    // The sync replays the differences as separate changes, so receivers see three groups instead
    // of one. The last two are what setCentre and setRotation send; no S appears because the scale
    // was not changed.
    EXPECT_EQ(recorder.log,
        "PCI"
        "PCIM"
        "PCIR");
    // The sync must leave the displayed model unlocked, with its view handed back.
    EXPECT_FALSE(displayed->viewTaken());
    EXPECT_EQ(displayed->lock().count.load(), 0);
}

class ScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ScrollHost";
        RegisterClassW(&wc);
        m_hwnd = CreateWindowExW(0, u"ScrollHost", u"map", WS_POPUP | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0,
            0, 240, 320, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_hwnd);
    }
    void TearDown() override
    {
        // One test destroys the window itself, so the handle may already be dead here.
        if (IsWindow(m_hwnd)) {
            DestroyWindow(m_hwnd);
        }
    }
    SCROLLINFO bar(int which)
    {
        SCROLLINFO info {};
        // GetScrollInfo needs the structure size and the mask filled in first; the mask picks
        // which fields it writes.
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        GetScrollInfo(m_hwnd, which, &info);
        return info;
    }

    testsupport::UiFixture m_ui;
    HWND m_hwnd;
};

TEST_F(ScrollBarTest, WordsBecomeScrollBarSettings)
{
    ScrollBarUpdater updater(m_hwnd);
    // The low half is a signed 16-bit position, so 0xFFFD arrives as -3, while the high halves
    // give pages of 2000 and 500.
    updater.update(ScrollWords { (2000u << 16) | 100u, (500u << 16) | 0xFFFDu });
    SCROLLINFO h = bar(SB_HORZ);
    EXPECT_EQ(h.nMin, 0);
    EXPECT_EQ(h.nMax, 32768);
    EXPECT_EQ(h.nPage, 2000u);
    EXPECT_EQ(h.nPos, 100);
    SCROLLINFO v = bar(SB_VERT);
    EXPECT_EQ(v.nMax, 32768);
    EXPECT_EQ(v.nPage, 500u);
    EXPECT_EQ(v.nPos, -3);

    // A negative page leaves that bar alone.
    updater.update(ScrollWords { (0x8000u << 16) | 7u, (600u << 16) | 9u });
    EXPECT_EQ(bar(SB_HORZ).nPos, 100);
    EXPECT_EQ(bar(SB_VERT).nPos, 9);

    // Connected to a view model, the bars follow it.
    SharedViewModel model(kBox);
    {
        ScopedLockGuard guard(model.lock());
        model.m_ScrollInfo.connect(&updater, &ScrollBarUpdater::update);
    }
    model.setSize(240, 320);
    EXPECT_EQ(bar(SB_HORZ).nPos, 0x3fdc);
    EXPECT_EQ(bar(SB_HORZ).nPage, 0x46u);
    EXPECT_EQ(bar(SB_VERT).nPos, 0x3fd1);

    // An updater that goes first leaves the model's signal without it.
    {
        ScrollBarUpdater gone(m_hwnd);
        // Declared after the updater, so the guard is destroyed first and the lock is free again
        // when the updater's destructor runs.
        ScopedLockGuard guard(model.lock());
        model.m_ScrollInfo.connect(&gone, &ScrollBarUpdater::update);
    }
    // This is the centre the model already had, so the bar must show the same position, now set by
    // the remaining updater alone.
    model.setCentre(IntPoint { 500000, 500000 });
    EXPECT_EQ(bar(SB_HORZ).nPos, 0x3fdc);

    // Once the window is gone nothing happens.
    DestroyWindow(m_hwnd);
    // The updater is still connected, so the dead handle is reached once through the signal and
    // once by the direct call. Nothing is asserted; both calls just have to return.
    model.setCentre(IntPoint { 100000, 100000 });
    updater.update(ScrollWords { 1u << 16, 1u << 16 });
}

} // namespace
