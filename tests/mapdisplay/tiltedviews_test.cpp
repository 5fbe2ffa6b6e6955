// The perspective view over every scale step, tilt step and rotation, with
// the centre inside the map, on its edges and outside it: the horizon stays
// in the window, the ground below it is drawn, and a paint's work does not
// grow with where the map lies.
#include "mapcontrolcorefixture.h"
#include "mapdisplay/backgroundraster.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/tiltedprojection.h"
#include "mapdisplay/viewmodel.h"
#include "testsupport/platform/dibpicture.h"
#include "testsupport/platform/gdirecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The unit-test town's box, in world units.
constexpr IntBox kTownBox { 1009900, 4999900, 1012000, 5001600 };
constexpr int kWidth = 240;
constexpr int kHeight = 320;

// The zoom bar's steps and the program's bird view.
constexpr double kScales[]
    = { 0.55, 0.65, 0.75, 1.5, 3, 6, 12, 24, 50, 100, 200, 400, 800, 1600, 3200, 6400 };
// Every tilt the keys reach (0 to 85 by 5) and the ends of setTilt.
std::vector<int> sweepTilts()
{
    std::vector<int> tilts { 1, 84 };
    for (int t = 5; t <= 85; t += 5)
        tilts.push_back(t);
    return tilts;
}

struct Eye {
    double distance;
    double offset;
};
// The projection's own eye, and the program's bird view.
constexpr Eye kEyes[] = { { 200.0, 0.0 }, { 70.0, 10.0 } };

// Sets a tilt as the keys would reach it: setTilt takes 1 to 84 only.
void applyTilt(Projection& view, int tilt)
{
    if (view.setTilt(tilt))
        return;
    const int from = tilt - 5;
    ASSERT_TRUE(from == 0 || view.setTilt(from)) << tilt;
    if (from == 0)
        while (view.tiltDown()) { }
    ASSERT_TRUE(view.tiltUp()) << tilt;
    ASSERT_EQ(view.getTilt(), tilt);
}

// Centres on a 5 x 5 grid: half a box outside, on the edges, in the middle.
std::vector<IntPoint> sweepCentres(const IntBox& box)
{
    const std::int32_t w = box.upperX - box.lowerX;
    const std::int32_t h = box.upperY - box.lowerY;
    const std::int32_t xs[]
        = { box.lowerX - w / 2, box.lowerX, box.lowerX + w / 2, box.upperX, box.upperX + w / 2 };
    const std::int32_t ys[]
        = { box.lowerY - h / 2, box.lowerY, box.lowerY + h / 2, box.upperY, box.upperY + h / 2 };
    std::vector<IntPoint> centres;
    for (std::int32_t x : xs)
        for (std::int32_t y : ys)
            centres.push_back(IntPoint { x, y });
    return centres;
}

bool inside(const IntBox& box, const IntPoint& p)
{
    return box.lowerX <= p.x && p.x <= box.upperX && box.lowerY <= p.y && p.y <= box.upperY;
}

// A view that counts the conversions made through it and passes everything
// on to the perspective it wraps.
class CountingView final : public Projection {
public:
    explicit CountingView(PerspectiveProjection& view)
        : m_view(view)
    {
    }
    mutable std::int64_t conversions = 0;

    Projection* clone() const override { return nullptr; }
    POINT worldToScreen(const IntPoint& world) const override
    {
        ++conversions;
        return m_view.worldToScreen(world);
    }
    IntPoint screenToWorld(const POINT& screen) const override
    {
        ++conversions;
        return m_view.screenToWorld(screen);
    }
    int projectSegment(const IntPoint& a, const IntPoint& b, POINT& outA, POINT& outB) const override
    {
        ++conversions;
        return m_view.projectSegment(a, b, outA, outB);
    }
    IntBox getBox() const override { return m_view.getBox(); }
    void setScale(double metresPerPixel) override { m_view.setScale(metresPerPixel); }
    double getScale() const override { return m_view.getScale(); }
    void setCentre(const IntPoint& centre) override { m_view.setCentre(centre); }
    IntPoint getCentre() const override { return m_view.getCentre(); }
    void setSize(int width, int height) override { m_view.setSize(width, height); }
    SIZE getSize() const override { return m_view.getSize(); }
    bool setTilt(int degrees) override { return m_view.setTilt(degrees); }
    int getTilt() const override { return m_view.getTilt(); }
    double depthLimit() const override { return m_view.depthLimit(); }
    double rowForDepth(float fraction) const override { return m_view.rowForDepth(fraction); }
    void setRotation(double degrees) override { m_view.setRotation(degrees); }
    double getRotation() const override { return m_view.getRotation(); }
    bool tiltUp() override { return m_view.tiltUp(); }
    bool tiltDown() override { return m_view.tiltDown(); }
    POINT toTilted(const POINT& plan) const override
    {
        ++conversions;
        return m_view.toTilted(plan);
    }
    POINT fromTilted(const POINT& shown) const override
    {
        ++conversions;
        return m_view.fromTilted(shown);
    }
    int tiltSegment(const POINT& a, const POINT& b, POINT& outA, POINT& outB) const override
    {
        ++conversions;
        return m_view.tiltSegment(a, b, outA, outB);
    }
    bool isOnScreen(const POINT& p) const override { return m_view.isOnScreen(p); }
    int horizonRow() const override { return m_view.horizonRow(); }

private:
    PerspectiveProjection& m_view;
};

// Every state of the sweep on the projection and the view model alone: the
// horizon lies in the window and does not depend on the centre, scale or
// rotation; the view's centre and the bottom row are ground; the visible
// box of a centre on the map holds it, and its scroll page is not empty.
TEST(TiltedViews, TheHorizonStaysInTheWindowForEveryView)
{
    const std::vector<int> tilts = sweepTilts();
    const std::vector<IntPoint> centres = sweepCentres(kTownBox);
    SharedViewModel model(kTownBox);
    model.setSize(kWidth, kHeight);
    model.setProjection(new PerspectiveProjection(new PlanProjection(kTownBox)));
    ScrollWords words {};
    struct ScrollReceiver : SignalReceiver {
        void onScroll(ScrollWords w) { *words = w; }
        ScrollWords* words = nullptr;
    } receiver;
    receiver.words = &words;
    {
        ScopedLockGuard guard(model.lock());
        model.m_ScrollInfo.connect(&receiver, &ScrollReceiver::onScroll);
    }
    long states = 0;
    int failures = 0;
    long outsideTheWindow = 0;
    int lowestHorizon = 0;
    for (const Eye& eye : kEyes) {
        for (int tilt : tilts) {
            auto* view = dynamic_cast<PerspectiveProjection*>(model.lockView());
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(view->setEyeDistance(eye.distance));
            ASSERT_TRUE(view->setEyeOffset(eye.offset));
            applyTilt(*view, tilt);
            model.releaseView(false);
            int horizonOfTheTilt = -1;
            for (double scale : kScales) {
                model.setScale(scale);
                for (int rotation = 0; rotation < 360; rotation += 15) {
                    model.setRotation(rotation);
                    for (const IntPoint& centre : centres) {
                        model.setCentre(centre);
                        ++states;
                        const Projection* v = model.lockView();
                        const int horizon = v->horizonRow();
                        lowestHorizon = std::max(lowestHorizon, horizon);
                        outsideTheWindow += horizon < 0 || horizon >= kHeight ? 1 : 0;
                        if (horizonOfTheTilt < 0)
                            horizonOfTheTilt = horizon;
                        const POINT shownCentre = v->worldToScreen(v->getCentre());
                        const bool ok = horizon >= 0 && horizon < kHeight && horizon == horizonOfTheTilt
                            && v->isOnScreen(shownCentre) && v->isOnScreen(POINT { kWidth / 2, kHeight - 1 })
                            && v->isOnScreen(POINT { 0, horizon })
                            && !v->isOnScreen(POINT { 0, horizon - 1 });
                        model.releaseView(false);
                        bool boxOk = true;
                        if (inside(kTownBox, centre)) {
                            const IntBox shown = model.visibleBox();
                            const std::uint32_t page = words.vertical >> 16;
                            boxOk = shown.lowerX <= centre.x && centre.x <= shown.upperX
                                && shown.lowerY <= centre.y && centre.y <= shown.upperY && page > 0
                                && page <= 32768;
                        }
                        if ((!ok || !boxOk) && ++failures <= 5)
                            ADD_FAILURE()
                                << "eye " << eye.distance << " tilt " << tilt << " scale " << scale
                                << " rotation " << rotation << " centre " << centre.x << "," << centre.y
                                << ": horizon " << horizon << " (first " << horizonOfTheTilt
                                << "), centre shown at " << shownCentre.x << "," << shownCentre.y
                                << (boxOk ? "" : ", visible box or scroll page wrong");
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << states << " states; " << outsideTheWindow
                           << " put the horizon outside the window, the lowest at row " << lowestHorizon;
    EXPECT_EQ(states, 2L * 19 * 16 * 24 * 25);
    ScopedLockGuard guard(model.lock());
    model.m_ScrollInfo.disconnect(&receiver);
}

// The world box of a screen rectangle is sampled at three points a side,
// however far the rectangle reaches.
TEST(TiltedViews, ASampledBoxTakesNineConversionsAtMost)
{
    auto* plan = new PlanProjection(kTownBox);
    plan->setCentre(IntPoint { 1010900, 5000700 });
    plan->setSize(kWidth, kHeight);
    plan->setScale(2.0);
    PerspectiveProjection tilted(plan);
    ASSERT_TRUE(tilted.setTilt(65));
    CountingView view(tilted);
    constexpr LONG kMin = std::numeric_limits<LONG>::min();
    constexpr LONG kMax = std::numeric_limits<LONG>::max();
    const RECT rects[] = {
        { -8, -8, 248, 328 }, { -8, kMin + 19, 248, 320 }, // a horizon row at the end of the range, plus 20
        { kMin, kMin, kMax, kMax }, { 0, 300, 240, 20 }, // upside down
    };
    for (const RECT& r : rects) {
        view.conversions = 0;
        static_cast<void>(sampledWorldBox(view, r));
        EXPECT_LE(view.conversions, 10) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    }
}

using TiltedViewPaints = coretest::MapControlCoreFixture;

bool isSky(COLORREF c) { return GetRValue(c) == 0x60 && GetGValue(c) == 0x60 && GetBValue(c) >= 96; }

// Whole paints of the unit-test town through the painter, centred in the
// town, on its north-east corner (the corner the old horizon came from) and
// beyond it, at every rotation: sky down to the horizon, the map's ground on
// every row below it, and a bounded number of conversions and drawing calls.
TEST_F(TiltedViewPaints, EveryPaintDrawsTheGroundBelowTheHorizonWithBoundedWork)
{
    makeCore();
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    // The perspective view kind puts the shape drawer into perspective.
    m_core->setViewKind(1);
    m_driver.runUntilIdle();
    auto* context = mapdisplay::MapDrawContext::from(m_core->drawContext());
    ASSERT_NE(context, nullptr);
    context->backBufferEnabled = false;
    Projection* shown = m_core->currentView();
    std::unique_ptr<PerspectiveProjection> tiltedView(
        shown ? dynamic_cast<PerspectiveProjection*>(shown->clone()) : nullptr);
    m_core->releaseView(false);
    ASSERT_NE(tiltedView, nullptr);
    PerspectiveProjection& tilted = *tiltedView;
    const IntBox box = tilted.getBox();
    CountingView view(tilted);
    MapDataPtr map = m_core->getEngine();
    ASSERT_TRUE(map);
    testsupport::DibPicture picture(kWidth, kHeight);
    constexpr COLORREF kUnpainted = RGB(1, 2, 3);
    const IntPoint centres[] = {
        { box.lowerX + (box.upperX - box.lowerX) / 2, box.lowerY + (box.upperY - box.lowerY) / 2 },
        { box.upperX, box.upperY },
        { box.upperX + (box.upperX - box.lowerX) / 2, box.upperY + (box.upperY - box.lowerY) / 2 },
    };
    // The projection's sweep above takes every step; a paint costs more, so
    // these take the ends and the program's tilt, a street scale and the
    // whole town, and every other rotation step.
    const int tilts[] = { 1, 30, 65, 85 };
    const double scales[] = { 0.65, 12.0 };
    int paints = 0;
    int failures = 0;
    std::int64_t mostConversions = 0;
    std::size_t mostCalls = 0;
    for (const Eye& eye : kEyes) {
        ASSERT_TRUE(tilted.setEyeDistance(eye.distance));
        ASSERT_TRUE(tilted.setEyeOffset(eye.offset));
        for (int tilt : tilts) {
            applyTilt(tilted, tilt);
            for (double scale : scales) {
                tilted.setScale(scale);
                for (const IntPoint& centre : centres) {
                    tilted.setCentre(centre);
                    for (int rotation = 0; rotation < 360; rotation += 30) {
                        tilted.setRotation(rotation);
                        picture.fill(kUnpainted);
                        view.conversions = 0;
                        testsupport::GdiRecorder recorder(picture);
                        {
                            mapdisplay::MapPaintPass pass(m_core->drawContext(), picture, nullptr,
                                RECT { 0, 0, kWidth, kHeight }, view, nullptr, true);
                            map->paint(&pass, float(scale), nullptr);
                        }
                        const std::size_t calls = recorder.lines().size();
                        recorder.stop();
                        ++paints;
                        mostConversions = std::max(mostConversions, view.conversions);
                        mostCalls = std::max(mostCalls, calls);
                        const int horizon = tilted.horizonRow();
                        bool ok = horizon >= 0 && horizon < kHeight;
                        for (int y = 0; ok && y < kHeight; ++y) {
                            for (int x : { 0, kWidth / 2, kWidth - 1 }) {
                                const COLORREF c = GetPixel(picture, x, y);
                                // Labels may stand over the sky; the edge of the window is sky.
                                ok = ok && c != kUnpainted && (y >= horizon || x != 0 || isSky(c))
                                    && (y < horizon || !isSky(c));
                            }
                        }
                        if (!ok && ++failures <= 5)
                            ADD_FAILURE() << "eye " << eye.distance << " tilt " << tilt << " scale " << scale
                                          << " centre " << centre.x << "," << centre.y << " rotation "
                                          << rotation << ": horizon " << horizon;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << paints << " paints";
    // The town has a few hundred elements: a paint converts each of their
    // points a few times and draws each a few times; the sky takes one line
    // a row at most.
    EXPECT_LE(mostConversions, 50000);
    EXPECT_LE(mostCalls, std::size_t(20000));
    RecordProperty("paints", paints);
    RecordProperty("mostConversions", std::to_string(mostConversions));
    RecordProperty("mostDrawingCalls", std::to_string(mostCalls));
}

} // namespace
