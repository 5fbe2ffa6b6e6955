/*
 * Runs paint passes one after another over a 240 by 320 in-memory picture and checks what each
 * leaves in the picture, in the recorded drawing calls and in the draw context. The context
 * outlives the passes: a new pass compares its view with the one the last pass remembered there,
 * and so decides what to redraw and whether the placed labels stay. A pass does its closing work
 * when it is destroyed, such as bringing the back buffer to the screen, so most tests put it in an
 * inner block and look at the result after it. Whether a paint finished is written into the
 * context by the tests, in the role of the pass's owner.
 */
#include "mapdisplay/mappaintpass.h"

#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdata/storage/namesfile.h"
#include "mapdisplay/tiltedprojection.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/ui.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/mapdata/nameswriter.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/platform/dibpicture.h"
#include "testsupport/platform/gdirecorder.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using mapdisplay::MapDrawContext;

// Far from the edges of the world box given to the projections, so the shifts made by the tests,
// at most 100 pixels, stay well inside it.
constexpr IntPoint kPassCentre { 1000000, 5000000 };

// A plan view whose horizon row can be set, to stand for a tilted view in
// the classification and the sky.
class HorizonView final : public Projection {
public:
    // The size equals the fixture's picture and its default paint rectangle, so pixel (120, 160)
    // is the centre. shift() counts from that pixel, and a different size would make it move the
    // view by a wrong amount.
    HorizonView()
        : m_plan(IntBox { 0, 0, 2000000, 9000000 })
    {
        m_plan.setCentre(kPassCentre);
        m_plan.setSize(240, 320);
        m_plan.setScale(10.0);
    }
    // Read only by horizonRow(). Points are still projected by the flat plan, so setting it
    // changes how a pass treats the view but not where anything lands. 0 stands for a view without
    // sky.
    int horizon = 0;

    // There is no copy to be had: code that wants to keep this view beyond the call gets null
    // here.
    Projection* clone() const override { return nullptr; }
    POINT worldToScreen(const IntPoint& world) const override { return m_plan.worldToScreen(world); }
    IntPoint screenToWorld(const POINT& screen) const override { return m_plan.screenToWorld(screen); }
    int projectSegment(const IntPoint& a, const IntPoint& b, POINT& outA, POINT& outB) const override
    {
        return m_plan.projectSegment(a, b, outA, outB);
    }
    IntBox getBox() const override { return m_plan.getBox(); }
    void setScale(double metresPerPixel) override { m_plan.setScale(metresPerPixel); }
    double getScale() const override { return m_plan.getScale(); }
    void setCentre(const IntPoint& centre) override { m_plan.setCentre(centre); }
    IntPoint getCentre() const override { return m_plan.getCentre(); }
    void setSize(int width, int height) override { m_plan.setSize(width, height); }
    SIZE getSize() const override { return m_plan.getSize(); }
    void setRotation(double degrees) override { m_plan.setRotation(degrees); }
    double getRotation() const override { return m_plan.getRotation(); }
    bool isOnScreen(const POINT& p) const override { return m_plan.isOnScreen(p); }
    // Answers the row set by the test and not the plan's own, the one place where this view
    // differs from the plan it wraps.
    int horizonRow() const override { return horizon; }

    // Moves the view so that the map shifts by (dx, dy) pixels.
    void shift(int dx, int dy) { setCentre(screenToWorld(POINT { 120 + dx, 160 + dy })); }

private:
    PlanProjection m_plan;
};

// Writes the notices down as text in the order they arrive, so that a test can compare a whole
// sequence at once, including notices that should not be there.
class RecordingListener final : public IPaintPassListener {
public:
    void onZoomStarted() override { events.push_back("zoomStarted"); }
    void onZoomFinished() override { events.push_back("zoomFinished"); }
    void onScrollStarted(POINT offset) override
    {
        events.push_back("scrollStarted " + std::to_string(offset.x) + "," + std::to_string(offset.y));
    }
    void onScrollFinished() override { events.push_back("scrollFinished"); }
    // Counted apart from the events, so the expected sequences hold only zoom and scroll notices.
    // Only the last box is kept.
    void onVisibleArea(IntBox box) override
    {
        ++areas;
        lastBox = box;
    }
    std::vector<std::string> events;
    int areas = 0;
    IntBox lastBox {};
};

// Matches a part of a line and counts the lines, not the matches within one. contains() below
// needs the whole line to be equal.
std::size_t countContaining(const std::vector<std::string>& lines, const std::string& part)
{
    return std::size_t(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The context pointer looks into the object held by handle, so it is good only as long as handle
// is. The UI fixture is declared before the picture, so it is set up first and taken down last.
class PaintPassTest : public ::testing::Test {
protected:
    // The font and brush registries are shared beyond one test. Starting them afresh keeps results
    // independent of the test order, for example the font id 3 expected by the names test.
    PaintPassTest()
    {
        FontRegistry::resetForTests();
        BrushCache::resetForTests();
        handle = MapDrawContext::create();
        context = MapDrawContext::from(handle);
    }
    // The context is let go before the registries are reset, so it does not outlive the brushes
    // and fonts it may still refer to.
    ~PaintPassTest() override
    {
        handle = MapDrawContextHandle();
        BrushCache::resetForTests();
        FontRegistry::resetForTests();
    }

    // One whole pass that runs to its end, as its owner tells the state; the
    // view change it classified.
    ViewChange paint(const RECT& rect = RECT { 0, 0, 240, 320 }, bool force = false)
    {
        // Only a starting value. It is overwritten inside the block, because the pass that knows
        // the answer is gone by the time the function returns.
        ViewChange change = ViewChange::firstView;
        {
            mapdisplay::MapPaintPass pass(handle, dc, nullptr, rect, view, &listener, force);
            change = pass.viewChange();
        }
        // Set after the pass has been destroyed, since a pass leaves the context marked as
        // unfinished. Without this line the next paint of the same view would count as following a
        // paint cut short, and would drop the labels and redraw the whole rectangle.
        context->state().lastPaintFinished = true;
        return change;
    }

    void addLabel()
    {
        const POINT street[] = { { 10, 50 }, { 110, 50 } };
        ASSERT_TRUE(context->state().labels.addLineLabel(street, 2, u"Ring", 1500));
    }

    testsupport::UiFixture ui;
    testsupport::DibPicture dc { 240, 320, RGB(255, 255, 255) };
    HorizonView view;
    RecordingListener listener;
    MapDrawContextHandle handle;
    MapDrawContext* context = nullptr;
};

// Looks at the context before any pass has used it, which is why there is no back buffer DC yet
// although the buffer is enabled.
TEST_F(PaintPassTest, TheContextStartsWithItsDefaults)
{
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->labelFlushFlag);
    EXPECT_TRUE(context->backBufferEnabled);
    EXPECT_TRUE(context->namesEnabled);
    EXPECT_FALSE(context->smallScaleNames);
    EXPECT_TRUE(context->lineNamesEnabled);
    EXPECT_FALSE(context->compassRoseEnabled);
    EXPECT_EQ(context->highlightColours, (std::array<COLORREF, 5> {}));
    EXPECT_EQ(context->scaleDivisor, 1.0f);
    EXPECT_FALSE(context->lookUpRoadNumbers);
    EXPECT_TRUE(context->scaleWidths);
    EXPECT_EQ(context->referenceScale, 4.0f);
    EXPECT_EQ(context->backgroundColour(), RGB(255, 255, 255));
    EXPECT_EQ(context->backBufferDC(), nullptr);
    EXPECT_TRUE(context->state().scrollDetection);
    EXPECT_FALSE(context->state().shapeDrawer.perspective());
    context->setPerspective(true);
    EXPECT_TRUE(context->state().shapeDrawer.perspective());
}

// Each case classifies twice: once against an empty state, which must give firstView, and once
// after the view was remembered and then changed in one way. View and state are made anew per
// case, so no change leaks into the next.
TEST_F(PaintPassTest, ViewChangesAreClassified)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything. They get
        // all they may change, the view, the state and the rectangle, as arguments.
        void (*change)(HorizonView& view, MapDrawState& state, RECT& rect);
        ViewChange expected;
        // Compared only when scrolled is expected; in the other rows it is a filler.
        POINT offset;
    };
    // A scroll needs movement along one axis. With (40, 2) the 2 pixels count as nothing and the
    // offset becomes (40, 0); with (40, 40) both axes move and the view is only movedSameScale. A
    // turn or a zoom alone has a class of its own, while both together fall back to redrawAll.
    const Case cases[] = {
        { "nothing", [](HorizonView&, MapDrawState&, RECT&) {}, ViewChange::unchanged, { 0, 0 } },
        { "perspective", [](HorizonView& v, MapDrawState&, RECT&) { v.horizon = 40; }, ViewChange::redrawAll,
            { 0, 0 } },
        { "size", [](HorizonView&, MapDrawState&, RECT& r) { r.bottom = 300; }, ViewChange::sizeChanged,
            { 0, 0 } },
        { "zoom in", [](HorizonView& v, MapDrawState&, RECT&) { v.setScale(5.0); }, ViewChange::scaleDown,
            { 0, 0 } },
        { "zoom out", [](HorizonView& v, MapDrawState&, RECT&) { v.setScale(20.0); }, ViewChange::scaleUp,
            { 0, 0 } },
        { "turn", [](HorizonView& v, MapDrawState&, RECT&) { v.setRotation(30.0); }, ViewChange::rotatedOnly,
            { 0, 0 } },
        { "turn and zoom",
            [](HorizonView& v, MapDrawState&, RECT&) {
                v.setRotation(30.0);
                v.setScale(20.0);
            },
            ViewChange::redrawAll, { 0, 0 } },
        { "40 across, 2 down", [](HorizonView& v, MapDrawState&, RECT&) { v.shift(40, 2); },
            ViewChange::scrolled, { 40, 0 } },
        { "1 across, 40 up", [](HorizonView& v, MapDrawState&, RECT&) { v.shift(1, -40); },
            ViewChange::scrolled, { 0, -40 } },
        { "40 by 40", [](HorizonView& v, MapDrawState&, RECT&) { v.shift(40, 40); },
            ViewChange::movedSameScale, { 0, 0 } },
        { "moved and zoomed",
            [](HorizonView& v, MapDrawState&, RECT&) {
                // The shift comes first because it counts pixels at the current scale. After the
                // change to 20.0 the same 40 pixels would cover twice the ground.
                v.shift(40, 0);
                v.setScale(20.0);
            },
            ViewChange::movedNewScale, { 0, 0 } },
        { "moved and turned",
            [](HorizonView& v, MapDrawState&, RECT&) {
                // Shifted before the turn, so that the 40 pixels run along the unrotated x axis.
                v.shift(40, 0);
                v.setRotation(30.0);
            },
            ViewChange::movedSameScale, { 0, 0 } },
        { "no scroll detection",
            [](HorizonView& v, MapDrawState& s, RECT&) {
                // The same movement as a plain scroll of 40 pixels, which shows that the switch
                // alone decides between scrolled and movedSameScale.
                s.scrollDetection = false;
                v.shift(40, 0);
            },
            ViewChange::movedSameScale, { 0, 0 } },
    };
    for (const Case& c : cases) {
        HorizonView fresh;
        MapDrawState state;
        RECT rect { 0, 0, 240, 320 };
        EXPECT_EQ(classifyViewChange(state, rect, fresh), ViewChange::firstView) << c.what;
        // Makes the view and rectangle just classified the ones the next call compares with.
        // Without it the second call would answer firstView again.
        rememberView(state, rect, fresh);
        c.change(fresh, state, rect);
        EXPECT_EQ(classifyViewChange(state, rect, fresh), c.expected) << c.what;
        if (c.expected == ViewChange::scrolled) {
            EXPECT_EQ(state.scrollOffset.x, c.offset.x) << c.what;
            EXPECT_EQ(state.scrollOffset.y, c.offset.y) << c.what;
        }
    }
}

// The calls to paint() build on each other: each shift or zoom is measured against the view of the
// paint before it, so the steps cannot be reordered freely.
TEST_F(PaintPassTest, TheListenerHearsOfZoomsAndOfScrollsFromNinePercent)
{
    EXPECT_EQ(paint(), ViewChange::firstView);
    // The finished notices come even though no start was announced, so a listener cannot count on
    // them in pairs.
    EXPECT_EQ(listener.events, (std::vector<std::string> { "zoomFinished", "scrollFinished" }));
    EXPECT_EQ(listener.areas, 1);
    // Screen rows grow downwards and world y grows upwards, so the top left pixel gives the lowest
    // x together with the highest y of the visible box.
    const IntPoint topLeft = view.screenToWorld(POINT { 0, 0 });
    EXPECT_EQ(listener.lastBox.lowerX, topLeft.x);
    EXPECT_EQ(listener.lastBox.upperY, topLeft.y);

    // 20 pixels of 240 are 8 %: a scroll, but no animation.
    listener.events.clear();
    view.shift(20, 0);
    EXPECT_EQ(paint(), ViewChange::scrolled);
    EXPECT_EQ(listener.events, (std::vector<std::string> { "zoomFinished", "scrollFinished" }));
    // 22 pixels are 9 %.
    listener.events.clear();
    view.shift(22, 0);
    EXPECT_EQ(paint(), ViewChange::scrolled);
    // The view's centre went 22 pixels to the right, so the picture slides to the left and the
    // listener is told -22. The offset kept in the state has the other sign: the classification
    // test gets +40 there for a shift of +40.
    EXPECT_EQ(listener.events,
        (std::vector<std::string> { "scrollStarted -22,0", "zoomFinished", "scrollFinished" }));

    listener.events.clear();
    view.setScale(20.0);
    EXPECT_EQ(paint(), ViewChange::scaleUp);
    EXPECT_EQ(
        listener.events, (std::vector<std::string> { "zoomStarted", "zoomFinished", "scrollFinished" }));

    // Forced: always redrawAll.
    EXPECT_EQ(paint(RECT { 0, 0, 240, 320 }, true), ViewChange::redrawAll);
    // Nothing changed since the forced paint before it, so this one would be unchanged without the
    // flag.
    EXPECT_EQ(paint(RECT { 0, 0, 240, 320 }, true), ViewChange::redrawAll);
    // One report per paint so far: the first view, the two scrolls, the zoom and the two forced
    // ones.
    EXPECT_EQ(listener.areas, 6);

    // Without back buffer a scroll is not animated.
    context->backBufferEnabled = false;
    // Cleared before both paints, so the count at the end covers the two of them. The shift of 100
    // pixels is about 42 % of the width, far over the limit, so only the missing buffer can hold
    // the notice back.
    listener.events.clear();
    paint();
    view.shift(100, 0);
    EXPECT_EQ(paint(), ViewChange::scrolled);
    EXPECT_EQ(countContaining(listener.events, "scrollStarted"), 0u);
}

// The label layer is filled by hand between the paints, and its size after each one tells whether
// the pass kept or cleared it.
TEST_F(PaintPassTest, TheFirstViewAndEveryPerspectivePaintRedrawAndClearTheLabels)
{
    EXPECT_EQ(paint(), ViewChange::firstView);
    addLabel();
    // Nothing changed: the labels stay.
    EXPECT_EQ(paint(), ViewChange::unchanged);
    EXPECT_EQ(context->state().labels.labels().size(), 1u);
    view.horizon = 50;
    EXPECT_EQ(paint(), ViewChange::redrawAll);
    EXPECT_TRUE(context->state().labels.labels().empty());
    // The horizon is the same as in the paint before, so this is a repaint of an unchanged
    // perspective view. It still redraws everything and loses the label, unlike the unchanged plan
    // view above.
    addLabel();
    EXPECT_EQ(paint(), ViewChange::redrawAll);
    EXPECT_TRUE(context->state().labels.labels().empty());
}

// A repaint of an unchanged view (often only the area under a control)
// draws the names the finished paint placed and no others, so that part
// matches the whole picture. After a paint cut short the names are placed
// afresh, as a changed view places them: what the cut paint had placed does
// not shape them.
TEST_F(PaintPassTest, AnUnchangedViewKeepsTheLabelsOfAFinishedPaint)
{
    // Runs 100 pixels below the line used by addLabel(), so a refusal cannot come from the two
    // names getting in each other's way.
    const POINT gate[] = { { 10, 150 }, { 110, 150 } };
    // Offers the name while the pass is alive and then records how that paint ended. The flag
    // therefore acts on the next call and not on this one.
    const auto offerGate = [&](bool finishes) {
        bool taken = false;
        {
            mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
            taken = context->state().labels.addLineLabel(gate, 2, u"Gate", 1500);
        }
        context->state().lastPaintFinished = finishes;
        return taken;
    };
    const auto texts = [&] {
        std::vector<std::u16string> out;
        for (const MapLabel& label : context->state().labels.labels())
            out.push_back(label.text);
        return out;
    };
    EXPECT_EQ(paint(), ViewChange::firstView);
    addLabel();
    // The finished paint placed "Ring", so "Gate" is refused here and again in the next call. That
    // next call ends as cut short, which is what lets the third one start from an empty layer,
    // take "Gate" and lose "Ring".
    EXPECT_FALSE(offerGate(true));
    EXPECT_FALSE(offerGate(false)); // held, though cut short itself
    EXPECT_EQ(texts(), std::vector<std::u16string> { u"Ring" });

    // The paint after the cut one starts from an empty layer.
    EXPECT_TRUE(offerGate(true));
    EXPECT_EQ(texts(), std::vector<std::u16string> { u"Gate" });

    // A changed view clears the labels and takes new ones, even after a
    // finished paint.
    view.shift(100, 0);
    EXPECT_TRUE(offerGate(true));
    EXPECT_EQ(texts(), std::vector<std::u16string> { u"Gate" });
}

// Over a finished picture a paint of the unchanged view draws its clip box
// only; after a paint cut short it draws the whole rectangle, since what lies
// outside its clip was left unfinished too.
TEST_F(PaintPassTest, AnUnchangedViewRepaintsOnlyTheClipBoxOfAFinishedPicture)
{
    // Paints through a clip of 40 by 40 pixels and returns the rectangle the pass chose to draw.
    // It does not mark the paint as finished, so a test has to call paint() before it relies on a
    // finished picture again.
    const auto clippedPaint = [&] {
        HRGN clip = CreateRectRgn(10, 20, 50, 60);
        SelectClipRgn(dc, clip);
        // SelectClipRgn works on a copy of the region, so the handle can be deleted at once.
        DeleteObject(clip);
        RECT drawn {};
        {
            mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
            EXPECT_EQ(pass.viewChange(), ViewChange::unchanged);
            drawn = pass.clientRect();
        }
        // Takes the clip off again, or the next paint() would see it as well.
        SelectClipRgn(dc, nullptr);
        return drawn;
    };
    paint();
    RECT drawn = clippedPaint();
    EXPECT_EQ(drawn.left, 10);
    EXPECT_EQ(drawn.bottom, 60);
    // The part sent to the screen is narrowed in the same way as the part drawn.
    EXPECT_EQ(context->state().flushRect.right, 50);

    // Puts the context back into the finished state, so that the unfinished pass below is the only
    // reason for the full redraw that follows.
    paint();
    {
        // Its owner never hears that this one finished.
        mapdisplay::MapPaintPass cut(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
    }
    // The clip is the same as in the first call, yet the rectangle is now the full 240 by 320, for
    // drawing and for the flush.
    drawn = clippedPaint();
    EXPECT_EQ(drawn.left, 0);
    EXPECT_EQ(drawn.top, 0);
    EXPECT_EQ(drawn.right, 240);
    EXPECT_EQ(drawn.bottom, 320);
    EXPECT_EQ(context->state().flushRect.bottom, 320);
}

TEST_F(PaintPassTest, TheBackBufferIsReplacedWhenOutgrownAndKeptOtherwise)
{
    paint();
    // Kept to compare identities: the same address after a paint means the surface was reused. It
    // must not be followed after the 400 row paint below, which replaces the surface.
    MemorySurface* first = context->state().backBuffer.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width(), 240);
    EXPECT_EQ(first->height(), 320);
    EXPECT_EQ(context->backBufferDC(), first->dc());

    paint(RECT { 0, 0, 200, 200 });
    EXPECT_EQ(context->state().backBuffer.get(), first);
    // Only the used rectangle shrinks to 200; the surface keeps its 240 by 320 pixels and can
    // serve a larger paint later.
    EXPECT_EQ(first->rect().right, 200);

    // 400 rows do not fit into the 320 of the old surface, and one side too small is enough for a
    // new one.
    paint(RECT { 0, 0, 240, 400 });
    ASSERT_TRUE(context->state().backBuffer);
    EXPECT_EQ(context->state().backBuffer->height(), 400);

    // The switch takes effect with the next pass, which gives up the surface that an earlier one
    // left behind.
    context->backBufferEnabled = false;
    paint();
    EXPECT_FALSE(context->state().backBuffer);
    EXPECT_EQ(context->backBufferDC(), nullptr);
}

TEST_F(PaintPassTest, TheBackBufferReachesTheScreenAtTheEnd)
{
    {
        mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
        // While buffering is on, the pass hands out the buffer's DC, so drawing must go through
        // pass.dc() and not through the DC the pass was given.
        ASSERT_NE(pass.dc(), static_cast<HDC>(dc));
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT box { 20, 30, 60, 70 };
        FillRect(pass.dc(), &box, red);
        DeleteObject(red);
        // Nothing on the screen yet.
        EXPECT_EQ(GetPixel(dc, 40, 50), RGB(255, 255, 255));
    }
    EXPECT_EQ(GetPixel(dc, 40, 50), RGB(255, 0, 0));
}

TEST_F(PaintPassTest, TheClipStopsAtTheHorizonAndIsRestoredAfterThePass)
{
    // Lets the pass work directly on the picture's DC, where its clip can be read back.
    context->backBufferEnabled = false;
    view.horizon = 100;
    // GetClipRgn fills an existing region, so an empty one is made to receive the answer. It
    // returns 0 when the DC has no clip and 1 when it copied one.
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    {
        mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
        RECT box {};
        GetClipBox(dc, &box);
        EXPECT_EQ(box.top, 100);
        EXPECT_EQ(box.bottom, 320);
        // There was no clip to remember, and null is how the state says so.
        EXPECT_EQ(context->state().savedClipRegion, nullptr);
    }
    // No clip before, none after.
    EXPECT_EQ(GetClipRgn(dc, probe), 0);

    HRGN clip = CreateRectRgn(5, 6, 70, 80);
    SelectClipRgn(dc, clip);
    DeleteObject(clip);
    {
        mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
        // The old clip is joined to the pass's region.
        RECT box {};
        GetClipBox(dc, &box);
        // The pass's own region starts at row 100 and the earlier clip at row 6, so the joined box
        // begins at 6. An intersection would have been empty, as the old clip ends at row 80.
        EXPECT_EQ(box.top, 6);
        EXPECT_NE(context->state().savedClipRegion, nullptr);
        // Restores the clip ahead of the destructor. The checks after the block show that the
        // destructor, which still runs, leaves the restored clip alone.
        pass.finishDrawing();
        EXPECT_EQ(context->state().savedClipRegion, nullptr);
        GetClipBox(dc, &box);
        EXPECT_EQ(box.left, 5);
        EXPECT_EQ(box.bottom, 80);
    }
    ASSERT_EQ(GetClipRgn(dc, probe), 1);
    RECT restored {};
    GetRgnBox(probe, &restored);
    EXPECT_EQ(restored.left, 5);
    EXPECT_EQ(restored.top, 6);
    EXPECT_EQ(restored.right, 70);
    EXPECT_EQ(restored.bottom, 80);
    DeleteObject(probe);
    SelectClipRgn(dc, nullptr);
}

// With a horizon of 0 there is no sky, so even the explicit call draws no line. The later passes
// get their sky without any call to drawSky().
TEST_F(PaintPassTest, TheSkyShadesFromGreyBlueDownToTheHorizon)
{
    context->backBufferEnabled = false;
    {
        testsupport::GdiRecorder recorder(dc);
        mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
        pass.drawSky();
        EXPECT_EQ(countContaining(recorder.lines(), "LineTo"), 0u);
    }
    // The sky then fills rows 0 to 158. Blue goes from 96 in row 0 to 254 in row 158, one step per
    // row, while red and green stay at 0x60; row 159 already belongs to the ground and stays
    // white.
    view.horizon = 159;
    {
        mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
    }
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x60, 0x60, 96));
    EXPECT_EQ(GetPixel(dc, 239, 0), RGB(0x60, 0x60, 96));
    EXPECT_EQ(GetPixel(dc, 100, 158), RGB(0x60, 0x60, 254));
    EXPECT_EQ(GetPixel(dc, 100, 159), RGB(255, 255, 255));

    // A horizon below the window: one line for each of its 320 rows, no more.
    view.horizon = 100000;
    {
        testsupport::GdiRecorder recorder(dc);
        mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
        // Called by hand so that the sky is complete before the lines are counted, while the pass
        // is still alive.
        pass.finishDrawing();
        EXPECT_EQ(countContaining(recorder.lines(), "LineTo"), 320u);
    }
}

TEST_F(PaintPassTest, TheCompassRoseAtRotationZero)
{
    context->compassRoseEnabled = true;
    testsupport::GdiRecorder recorder(dc);
    paint(RECT { 0, 0, 240, 320 });
    // Taken after paint() has returned, when the pass and its closing work are over.
    const auto lines = recorder.lines();
    // The centre is 75 pixels left of and above the bottom-right corner:
    // (165, 245). The north arm runs from 50 to 70 pixels above it.
    EXPECT_TRUE(contains(lines, "MoveToEx 165,195"));
    EXPECT_TRUE(contains(lines, "LineTo 165,175"));
    // N spans 25 to 45 pixels above the centre, 5 pixels either side.
    EXPECT_TRUE(contains(lines, "Polyline 4: 160,220 160,200 170,220 170,200"));
    // E to the right, S below, W to the left, each upright in the frame of
    // its arm.
    EXPECT_TRUE(contains(lines, "Polyline 4: 210,250 210,240 190,240 190,250"));
    // The middle bar of the E, a stroke of its own. In the frame of its arm the letter spans the
    // same 25 to 45 pixels from the centre as the N.
    EXPECT_TRUE(contains(lines, "Polyline 2: 200,250 200,240"));
    EXPECT_TRUE(contains(lines, "Polyline 6: 160,290 170,290 170,280 160,280 160,270 170,270"));
    EXPECT_TRUE(contains(lines, "Polyline 5: 120,255 140,250 120,245 140,240 120,235"));
    // The arrowhead from the tip.
    EXPECT_TRUE(contains(lines, "MoveToEx 165,175"));
    // Both strokes of the head start at the tip (165, 175) and go 16 pixels back and 8 to the
    // side.
    EXPECT_TRUE(contains(lines, "LineTo 157,191"));
    EXPECT_TRUE(contains(lines, "LineTo 173,191"));
    // The ring starts straight above the centre.
    const auto ring = std::find_if(lines.begin(), lines.end(),
        [](const std::string& l) { return l.rfind("Polyline 360: 165,175 ", 0) == 0; });
    // The ring's first point is 70 pixels above the centre, the same pixel as the arrow's tip.
    EXPECT_NE(ring, lines.end());
    // One each for N, S, W and the ring, and two for the E. The count rules out strokes that the
    // single checks would miss.
    EXPECT_EQ(countContaining(lines, "Polyline"), 6u);
}

// The angle is in radians, and y is the sine with its sign unchanged: -pi / 4 gives y = -7, which
// is up on the screen.
TEST_F(PaintPassTest, RotatePolarRoundsHalvesAwayFromZero)
{
    const double pi = std::acos(-1.0);
    const POINT east = mapdisplay::MapPaintPass::rotatePolar(0.0, 10);
    EXPECT_EQ(east.x, 10);
    EXPECT_EQ(east.y, 0);
    const POINT west = mapdisplay::MapPaintPass::rotatePolar(pi, 10);
    EXPECT_EQ(west.x, -10);
    EXPECT_EQ(west.y, 0);
    // 45 degrees: 7.07 each way.
    const POINT diagonal = mapdisplay::MapPaintPass::rotatePolar(-pi / 4, 10);
    EXPECT_EQ(diagonal.x, 7);
    EXPECT_EQ(diagonal.y, -7);
    const POINT half = mapdisplay::MapPaintPass::rotatePolar(pi / 3, 5);
    EXPECT_EQ(half.x, 3); // 2.5 rounds away from zero
}

TEST_F(PaintPassTest, TheBackgroundColourFollowsTheStyleSetAfterThePass)
{
    // Declared outside the inner block, so it outlives the pass that holds its address.
    class Style final : public IMapStyle {
    public:
        bool load(const std::u16string&) override { return false; }
        // The three colour bytes differ, so a mix-up of red and blue on the way to the screen
        // would show in the pixel check.
        std::uint32_t backgroundColour() const override { return 0x00C0E0F0; }
    } style;
    {
        mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
        pass.setStyle(&style);
        pass.paintBackground();
        EXPECT_EQ(GetPixel(pass.dc(), 100, 100), 0x00C0E0F0u);
        // While the pass runs, the context still reports the old white; the style's colour is
        // handed over when the pass ends.
        EXPECT_EQ(context->backgroundColour(), RGB(255, 255, 255));
    }
    EXPECT_EQ(context->backgroundColour(), 0x00C0E0F0u);
}

TEST_F(PaintPassTest, ThePassCarriesTheDirectionSuffixesAndTheFillFlag)
{
    mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
    // Each suffix starts with a space, so it can be put straight behind a name.
    EXPECT_EQ(pass.directionSuffixes(),
        (std::vector<std::u16string> { u" N", u" E", u" S", u" W", u" NE", u" SE", u" SW", u" NW" }));
    EXPECT_TRUE(pass.backgroundFill());
    EXPECT_EQ(pass.drawContext().get(), handle.get());
    // The pass lends out the context's own drawer and makes no copy, so settings made on it stay
    // for later passes.
    EXPECT_EQ(pass.shapeDrawer(), &context->state().shapeDrawer);
    EXPECT_FALSE(pass.hasListener());
    EXPECT_EQ(pass.scale(), 10.0f);
    // Without a fill the background stays as it is.
    pass.setBackgroundFill(false);
    pass.paintBackground();
}

// Adds what a names file needs: a device root to write it to, the mount and a block cache. All of
// them belong to the fixture, so they outlive a NamesFile local to a test.
class PaintPassNamesTest : public PaintPassTest {
protected:
    testsupport::TempDeviceRoot root;
    testsupport::SfsTestMount sfs;
    BlockCacheHandle cache = BlockCache::create(64);
};

TEST_F(PaintPassNamesTest, NamesAreReadInTheirFirstFormOrAfterTheSlash)
{
    testsupport::NamesFileWriter writer;
    // add() returns the reference under which the name is looked up later, so every name has to be
    // added before bytes() produces the file.
    const std::uint32_t plain = writer.add({ { "Ringstrasse~Ring", 1 } });
    const std::uint32_t marked = writer.add({ { "Bozen/Bolzano", 1 } }, '/');
    const std::uint32_t slashFirst = writer.add({ { "/Nordring", 1 } });
    // Two cuts in one case: of the two forms only the first is read, and of that only the part
    // before the backslash.
    const std::uint32_t parts = writer.add({ { "Frankfurt\\Main", 1 }, { "Francfort", 5 } });
    const std::vector<std::uint8_t> bytes = writer.bytes();
    ASSERT_TRUE(root.writeFile(u"\\maps\\de.nam", std::string(bytes.begin(), bytes.end())));
    NamesFile names(cache);
    // Opened without the ending, though the file was written as de.nam.
    ASSERT_TRUE(names.open(u"\\maps\\de"));

    struct Case {
        std::uint32_t ref;
        const char16_t* text;
    };
    const Case cases[] = {
        { plain, u"Ringstrasse" },
        // The first form keeps its "/" marker, so the name after the slash
        // is shown.
        { marked, u"Bozen/Bolzano" },
        { slashFirst, u"Nordring" },
        { parts, u"Frankfurt" },
    };
    for (const Case& c : cases) {
        // Forced, so that each case starts from an empty label layer. Otherwise the name of the
        // case before could still hold the same spot.
        mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, true);
        pass.setNamesFile(&names);
        EXPECT_EQ(pass.drawPointName(c.ref, POINT { 120, 160 }, 500, nullptr, 0, 0xFFFFFF), 1);
        ASSERT_EQ(context->state().labels.labels().size(), 1u);
        EXPECT_EQ(context->state().labels.labels().begin()->text, std::u16string(c.text));
    }

    const POINT line[] = { { 20, 100 }, { 200, 100 } };
    {
        // One pass for all the switches. The results 0, 0, 1, 0 and 1 mean that two names were
        // taken, which the label count at the end confirms.
        mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, true);
        // No names file: nothing offered.
        EXPECT_EQ(pass.drawPointNameAt(plain, line, 2, 1500), 0);
        pass.setNamesFile(&names);
        context->lineNamesEnabled = false;
        EXPECT_EQ(pass.drawPointNameAt(plain, line, 2, 1500), 0);
        // The switch is read on each call, so turning it back on works within the running pass.
        context->lineNamesEnabled = true;
        EXPECT_EQ(pass.drawPointNameAt(plain, line, 2, 1500), 1);
        context->namesEnabled = false;
        EXPECT_EQ(pass.drawPointName(marked, POINT { 120, 260 }, 500, nullptr, 0, 0), 0);
        // A point name with a text style registers its font.
        context->namesEnabled = true;
        TextStyleRecord style;
        style.font.lfHeight = -14;
        // Eleven letters and the closing zero, 12 in all.
        std::copy_n(u"DejaVu Sans", 12, style.font.lfFaceName);
        EXPECT_EQ(pass.drawPointName(marked, POINT { 120, 260 }, 500, &style, 0, 0), 1);
        EXPECT_EQ(context->state().labels.labels().size(), 2u);
        EXPECT_EQ(context->state().labels.labels().rbegin()->fontId, 3u);
    }
    names.close();
}

// The engine keeps the context of the last paint and clears its labels when
// a layer goes.
TEST_F(PaintPassTest, RemovingALayerFromTheEngineClearsTheLabelsOfThePassContext)
{
    testsupport::ScopedFakeMapDisplay display;
    RetrievalEngine::RetrievalEngineHandle engineHandle
        = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(256);
    ASSERT_TRUE(engineHandle);
    // The cast holds because the handle was made by RetrievalEngineImpl's own factory.
    auto& engine = static_cast<RetrievalEngine::RetrievalEngineImpl&>(*engineHandle);
    {
        mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, view, nullptr, false);
        // This is how the engine learns of the context. It keeps hold of it after the pass is
        // gone, as the check after the block shows.
        engine.paint(&pass, 10.0f, nullptr);
        addLabel();
    }
    EXPECT_EQ(engine.viewContext().get(), handle.get());
    ASSERT_EQ(context->state().labels.labels().size(), 1u);
    // This layer was not added before; the call clears the labels all the same.
    engine.removeLayer(u"\\maps\\none.lvl");
    EXPECT_TRUE(context->state().labels.labels().empty());
}

// One picture: a perspective view with its sky, compass rose and a few
// labels, saved as PNG.
TEST_F(PaintPassTest, APerspectivePictureWithSkyCompassAndLabels)
{
    testsupport::TempDeviceRoot root;
    auto* plan = new PlanProjection(IntBox { 0, 0, 2000000, 9000000 });
    plan->setCentre(kPassCentre);
    plan->setSize(240, 320);
    plan->setScale(10.0);
    PerspectiveProjection tilted(plan);
    ASSERT_TRUE(tilted.setTilt(60));
    const int horizon = tilted.horizonRow();
    // The limits leave some rows of sky above and room below: the lowest row looked at for the
    // road shield is just under horizon + 80, which stays inside the 320 rows.
    ASSERT_GT(horizon, 5);
    ASSERT_LT(horizon, 200);

    context->compassRoseEnabled = true;
    dc.fill(RGB(255, 255, 255));
    {
        mapdisplay::MapPaintPass pass(handle, dc, nullptr, RECT { 0, 0, 240, 320 }, tilted, nullptr, false);
        HBRUSH ground = CreateSolidBrush(RGB(240, 235, 220));
        // Covers the sky rows too, so the picture shows whether the clip held the fill back.
        RECT all { 0, 0, 240, 320 };
        // The horizon clip keeps the ground below the sky.
        FillRect(pass.dc(), &all, ground);
        DeleteObject(ground);
        // The labels go in while the pass is alive, because it draws them as part of its closing
        // work.
        LabelLayer& labels = context->state().labels;
        const POINT street[] = { { 20, 250 }, { 220, 230 } };
        EXPECT_TRUE(labels.addLineLabel(street, 2, u"Hauptstrasse", 1500));
        EXPECT_TRUE(labels.addPointLabel({ 60, horizon + 30 }, { 80, horizon + 30 }, u"Bahnhof", 500, nullptr,
            RGB(0, 0, 0), RGB(255, 255, 255)));
        const POINT road[] = { { 150, horizon + 60 }, { 200, horizon + 60 } };
        EXPECT_TRUE(labels.addShieldLabel(road, 2, u"A7", RGB(0, 0, 200), RGB(255, 255, 255), 1010, nullptr));
    }
    const std::string path = root.hostPath(u"\\pass.png");
    // Saved after the block, when the buffer and the labels have reached the picture.
    ASSERT_TRUE(platform::ui::saveDcPng(dc, path));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char signature[4] = {};
    EXPECT_EQ(std::fread(signature, 1, 4, file), 4u);
    std::fclose(file);
    // The second byte of a PNG signature; the first is 0x89.
    EXPECT_EQ(signature[1], 'P');

    // Sky at the top, ground below the horizon, the rose's ring in black.
    const COLORREF sky = GetPixel(dc, 2, 0);
    // The same top colour as in the sky test. The blue of the last sky row depends on how high the
    // sky is, so it gets only a lower bound.
    EXPECT_EQ(GetRValue(sky), 0x60);
    EXPECT_EQ(GetBValue(sky), 96);
    const COLORREF lastSky = GetPixel(dc, 2, horizon - 1);
    EXPECT_GT(GetBValue(lastSky), 200);
    // Column 2 is left of all the labels, so nothing but ground can be there.
    EXPECT_EQ(GetPixel(dc, 2, horizon + 2), RGB(240, 235, 220));
    // Some black near the compass centre's ring and some label text.
    int dark = 0;
    for (int y = horizon + 1; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) {
            // The comparison adds 1 or 0. Only pure black counts, so blended edges of letters are
            // left out, and the limit of 50 is low enough not to depend on exact letter shapes.
            dark += GetPixel(dc, x, y) == RGB(0, 0, 0);
        }
    }
    EXPECT_GT(dark, 50);
    int shieldBlue = 0;
    // This window surrounds the road labelled "A7", which runs along row horizon + 60 from x = 150
    // to 200, so the blue found here is the shield's background.
    for (int y = horizon + 40; y < horizon + 80; ++y) {
        for (int x = 140; x < 210; ++x) {
            shieldBlue += GetPixel(dc, x, y) == RGB(0, 0, 200);
        }
    }
    EXPECT_GT(shieldBlue, 20);
}

} // namespace
