#include "mapdisplay/tiltedprojection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

constexpr std::int32_t kBelowWindow = std::numeric_limits<std::int32_t>::max();

// A perspective view of a 240 x 320 window over a large box, at a tilt.
std::unique_ptr<PerspectiveProjection> makeView(int tilt)
{
    auto* plan = new PlanProjection(IntBox { 0, 0, 2000000, 9000000 });
    plan->setCentre(IntPoint { 1000000, 5000000 });
    plan->setSize(240, 320);
    plan->setScale(10.0);
    auto view = std::make_unique<PerspectiveProjection>(plan);
    if (tilt != 0) {
        EXPECT_TRUE(view->setTilt(tilt));
    }
    return view;
}

TEST(PerspectiveProjection, TiltsAndUntiltsExactly)
{
    auto view = makeView(30);
    const struct {
        POINT plan;
        POINT shown;
    } forward[] = {
        { { 100, 50 }, { 104, 85 } },
        { { 250, 300 }, { 320, 347 } },
        { { -40, 10 }, { 4, 66 } },
        { { 120, 160 }, { 120, 160 } },
    };
    for (const auto& row : forward) {
        const POINT p = view->toTilted(row.plan);
        EXPECT_EQ(p.x, row.shown.x) << row.plan.x;
        EXPECT_EQ(p.y, row.shown.y) << row.plan.x;
    }
    const struct {
        POINT shown;
        POINT plan;
    } backward[] = {
        { { 0, 0 }, { -103, -183 } },
        { { 239, 319 }, { 202, 286 } },
        { { 17, 100 }, { -5, 76 } },
    };
    for (const auto& row : backward) {
        const POINT p = view->fromTilted(row.shown);
        EXPECT_EQ(p.x, row.plan.x) << row.shown.x;
        EXPECT_EQ(p.y, row.plan.y) << row.shown.x;
    }

    // World points go through the inner plan projection first.
    const IntPoint world { 1000500, 5001000 };
    auto plain = makeView(0);
    EXPECT_EQ(view->worldToScreen(world).y, view->toTilted(plain->worldToScreen(world)).y);
    EXPECT_EQ(plain->worldToScreen(world).x, plain->toTilted(plain->worldToScreen(world)).x);
    EXPECT_EQ(plain->horizonRow(), 0);
    EXPECT_EQ(plain->fromTilted(POINT { -7, 400 }).y, 400);
}

TEST(PerspectiveProjection, TiltLimitsAndSteps)
{
    auto view = makeView(0);
    EXPECT_FALSE(view->setTilt(85));
    EXPECT_FALSE(view->setTilt(0));
    EXPECT_TRUE(view->setTilt(1));
    EXPECT_TRUE(view->setTilt(84));
    // From 84 the step stops at 85.
    EXPECT_TRUE(view->tiltUp());
    EXPECT_EQ(view->getTilt(), 85);
    EXPECT_FALSE(view->tiltUp());
    EXPECT_EQ(view->getTilt(), 85);

    const struct {
        int from;
        bool up;
        int to;
        bool moved;
    } steps[] = {
        { 80, true, 85, true },
        { 5, false, 0, true },
        { 30, true, 35, true },
        { 84, false, 79, true },
    };
    // From a tilt off the steps (a stored 62) the keys walk down to 0 and up
    // to 85 and no further: every tilt on the way keeps the horizon in the
    // window and the far edge of the plane reachable.
    for (const bool up : { false, true }) {
        auto v = makeView(62);
        int moves = 0;
        while ((up ? v->tiltUp() : v->tiltDown()) && moves < 30) {
            ++moves;
            if (v->getTilt() < 0 || v->getTilt() > 85) {
                ADD_FAILURE() << "stepped to " << v->getTilt();
                break;
            }
            EXPECT_GE(v->horizonRow(), 0);
            EXPECT_LT(v->horizonRow(), 320) << v->getTilt();
            static_cast<void>(v->fromTilted(POINT { 0, 0 }));
        }
        EXPECT_EQ(v->getTilt(), up ? 85 : 0);
        EXPECT_EQ(moves, up ? 5 : 13);
    }

    for (const auto& step : steps) {
        auto v = makeView(step.from == 0 ? 0 : step.from);
        EXPECT_EQ(step.up ? v->tiltUp() : v->tiltDown(), step.moved);
        EXPECT_EQ(v->getTilt(), step.to);
        // The keys stop at 85 and 0.
        if (step.to == 85) {
            EXPECT_FALSE(v->tiltUp());
        }
        if (step.to == 0) {
            EXPECT_FALSE(v->tiltDown());
        }
    }
}

TEST(PerspectiveProjection, HorizonRowsAndScreenTest)
{
    auto view = makeView(60);
    const int horizon = view->horizonRow();
    EXPECT_GE(horizon, 44);
    EXPECT_LE(horizon, 46);
    EXPECT_FALSE(view->isOnScreen(POINT { 100, horizon - 1 }));
    EXPECT_TRUE(view->isOnScreen(POINT { 100, horizon }));
    EXPECT_FALSE(view->isOnScreen(POINT { 240, 200 }));
    EXPECT_FALSE(view->isOnScreen(POINT { 100, 320 }));
    EXPECT_DOUBLE_EQ(view->depthLimit(), 1.0);
    EXPECT_NEAR(view->rowForDepth(0.5f), 240.0, 1e-9);
    EXPECT_NEAR(view->rowForDepth(3.0f), 160.0, 1e-9);
    EXPECT_EQ(view->getEyeDistance(), 200u);
    EXPECT_EQ(view->getEyeOffset(), 0u);

    std::unique_ptr<Projection> copy(view->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getTilt(), 60);
    EXPECT_EQ(copy->horizonRow(), horizon);
    copy->setCentre(IntPoint { 1000100, 5000100 });
    EXPECT_EQ(view->getCentre().x, 1000000);
}

// Rounding a shown row loses up to half a pixel, which grows by the square of
// the depth on the way back: within one pixel over the whole window up to a
// tilt of 30, and near the eye (below the centre) at steeper tilts.
TEST(PerspectiveProjection, RoundTripWithinOnePixel)
{
    const struct {
        int tilt;
        int top;
    } views[] = { { 5, 0 }, { 20, 0 }, { 30, 0 }, { 45, 160 }, { 60, 160 } };
    for (const auto& v : views) {
        const int tilt = v.tilt;
        auto view = makeView(tilt);
        for (int y = v.top; y <= 320; y += 16) {
            for (int x = -40; x <= 280; x += 20) {
                const POINT p { x, y };
                const POINT back = view->fromTilted(view->toTilted(p));
                EXPECT_LE(std::abs(back.x - x), 1) << tilt << " " << x << "," << y;
                EXPECT_LE(std::abs(back.y - y), 1) << tilt << " " << x << "," << y;
            }
        }
    }
}

// At and above the horizon and behind the eye, the conversions stay finite:
// a tap in the sky lands on the far edge of the plane, a segment is cut where
// its depth is 0.01, a point behind the eye lands below the window.
TEST(PerspectiveProjection, HorizonAndBehindTheEyeStayDefined)
{
    auto view = makeView(60);
    // The divisor changes sign between rows 44 and 45: every row above
    // maps to the far edge, the plan point of row 45.
    const POINT farEdge = view->fromTilted(POINT { 0, 45 });
    EXPECT_EQ(farEdge.x, -29358);
    EXPECT_EQ(farEdge.y, -56340);
    for (int row : { 44, 0, -500 }) {
        const POINT sky = view->fromTilted(POINT { 0, row });
        EXPECT_EQ(sky.x, farEdge.x) << row;
        EXPECT_EQ(sky.y, farEdge.y) << row;
    }

    // The box of the whole client area, sky included, as the control's box
    // conversion samples it.
    const POINT corners[] = { { 0, 0 }, { 239, 0 }, { 0, 319 }, { 239, 319 } };
    for (const POINT& c : corners) {
        const IntPoint w = view->screenToWorld(c);
        EXPECT_GT(w.y, -9000000);
        EXPECT_LT(w.y, 18000000);
    }

    // A segment crossing the near limit (the first whole plan row where the
    // depth is below 0.01: 229 rows below the centre) is cut there, at its
    // nearest column; one wholly beyond it is dropped.
    POINT a {};
    POINT b {};
    ASSERT_EQ(view->tiltSegment(POINT { 120, 460 }, POINT { 140, 60 }, a, b), 1);
    const POINT cut = view->toTilted(POINT { 124, 389 });
    EXPECT_EQ(a.x, cut.x);
    EXPECT_EQ(a.y, cut.y);
    EXPECT_LT(a.y, 100000);
    EXPECT_EQ(b.x, view->toTilted(POINT { 140, 60 }).x);
    EXPECT_EQ(view->tiltSegment(POINT { 0, 400 }, POINT { 240, 500 }, a, b), 0);
    EXPECT_EQ(view->tiltSegment(POINT { 0, 390 }, POINT { 240, 391 }, a, b), 0);

    // An icon at the eye or behind it.
    for (int y : { 160 + 231, 160 + 400, 2147483647 }) {
        const POINT icon = view->toTilted(POINT { 100, y });
        EXPECT_EQ(icon.x, 120) << y;
        EXPECT_EQ(icon.y, kBelowWindow) << y;
        EXPECT_FALSE(view->isOnScreen(icon));
    }
    // Just in front of the refused depth it is still converted.
    EXPECT_LT(view->toTilted(POINT { 100, 160 + 230 }).y, kBelowWindow);
}

} // namespace

// The eye's distance and offset shape the picture: a nearer eye lowers the
// horizon and widens the near ground, a raised eye moves the ground down;
// the round trip still holds near the eye, and values that would divide by
// zero or put the eye under the plane are refused.
TEST(PerspectiveProjection, EyeDistanceOffsetAndDepthLimit)
{
    auto view = makeView(65);
    const int farHorizon = view->horizonRow();
    const POINT nearPlan { 80, 220 };
    const POINT before = view->toTilted(nearPlan);

    ASSERT_TRUE(view->setEyeDistance(70.0));
    EXPECT_EQ(view->getEyeDistance(), 70u);
    EXPECT_GT(view->horizonRow(), farHorizon);
    // cy - e * cos / sin: about 32.6 rows above the centre.
    EXPECT_NEAR(view->horizonRow(), 160 - 33, 2);
    const POINT nearer = view->toTilted(nearPlan);
    EXPECT_LT(nearer.x, before.x) << "the near ground widens";

    const POINT centre = view->toTilted(POINT { 120, 160 });
    EXPECT_EQ(centre.y, 160);
    ASSERT_TRUE(view->setEyeOffset(10.0));
    EXPECT_EQ(view->getEyeOffset(), 10u);
    EXPECT_GT(view->toTilted(POINT { 120, 160 }).y, centre.y + 5) << "a raised eye moves the ground down";
    for (int y = 170; y <= 220; y += 10) {
        for (int x = 0; x <= 240; x += 40) {
            const POINT back = view->fromTilted(view->toTilted(POINT { x, y }));
            EXPECT_LE(std::abs(back.x - x), 1) << x << "," << y;
            EXPECT_LE(std::abs(back.y - y), 1) << x << "," << y;
        }
    }

    // The depth limit changes the rows from which small-scale styles show.
    const double row = view->rowForDepth(2.0f);
    ASSERT_TRUE(view->setDepthLimit(5.0));
    EXPECT_DOUBLE_EQ(view->depthLimit(), 5.0);
    EXPECT_GT(view->rowForDepth(2.0f), row);
    std::unique_ptr<Projection> copy(view->clone());
    ASSERT_TRUE(copy);
    EXPECT_DOUBLE_EQ(copy->depthLimit(), 5.0);
    EXPECT_EQ(copy->toTilted(nearPlan).x, view->toTilted(nearPlan).x);
    EXPECT_EQ(copy->toTilted(nearPlan).y, view->toTilted(nearPlan).y);

    for (double bad :
        { 0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() }) {
        EXPECT_FALSE(view->setEyeDistance(bad)) << bad;
        EXPECT_FALSE(view->setDepthLimit(bad)) << bad;
    }
    for (double bad : { -0.5, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_FALSE(view->setEyeOffset(bad)) << bad;
    EXPECT_EQ(view->getEyeDistance(), 70u);
    EXPECT_EQ(view->getEyeOffset(), 10u);
    EXPECT_DOUBLE_EQ(view->depthLimit(), 5.0);
}

// The follow's shift: after holdAt a plan point shows exactly at the screen
// point asked for and comes back from it, for every tilt the keys reach,
// the three screens and eyes near and far, low and high, with the plan
// point a few pixels off the place (a world unit's worth). A clone keeps the
// shift, a new tilt ends it, and a shift beyond the limit or a point off
// the plane is refused and leaves no shift.
TEST(PerspectiveProjection, HoldAtShowsThePlanPointAtTheScreenPoint)
{
    const SIZE screens[] = { { 240, 320 }, { 320, 240 }, { 480, 640 } };
    const struct {
        double distance, offset;
    } eyes[] = { { 70.0, 10.0 }, { 200.0, 0.0 }, { 140.0, 100.0 } };
    int judged = 0;
    for (const SIZE& size : screens) {
        for (const auto& eye : eyes) {
            for (int tilt = 1; tilt <= 84; ++tilt) {
                auto* plan = new PlanProjection(IntBox { 0, 0, 2000000, 9000000 });
                plan->setCentre(IntPoint { 1000000, 5000000 });
                plan->setSize(size.cx, size.cy);
                plan->setScale(0.65);
                PerspectiveProjection view(plan);
                ASSERT_TRUE(view.setTilt(tilt));
                ASSERT_TRUE(view.setEyeDistance(eye.distance));
                ASSERT_TRUE(view.setEyeOffset(eye.offset));
                // The anchor of the map view, two thirds down, and a row
                // further down still, in the middle and off it.
                for (const POINT shown :
                    { POINT { size.cx / 2, size.cy * 2 / 3 }, POINT { size.cx / 3, size.cy * 5 / 6 } }) {
                    if (!view.isOnScreen(shown) || shown.y < view.horizonRow() + 4) {
                        continue;
                    }
                    const POINT near = view.fromTilted(shown);
                    for (const POINT off : { POINT { 0, 0 }, POINT { 1, -2 }, POINT { -2, 1 } }) {
                        SCOPED_TRACE(::testing::Message()
                            << size.cx << "x" << size.cy << ", eye " << eye.distance << "/" << eye.offset
                            << ", tilt " << tilt << ", at " << shown.x << "," << shown.y << ", off " << off.x
                            << "," << off.y);
                        const POINT p { near.x + off.x, near.y + off.y };
                        if (!view.holdAt(p, shown)) {
                            continue; // behind the eye or too far to shift
                        }
                        ++judged;
                        const POINT q = view.toTilted(p);
                        EXPECT_LE(std::abs(q.x - shown.x), 0);
                        EXPECT_LE(std::abs(q.y - shown.y), 0);
                        const POINT back = view.fromTilted(shown);
                        EXPECT_LE(std::abs(back.x - p.x), 1);
                        EXPECT_LE(std::abs(back.y - p.y), 1);
                        const std::unique_ptr<Projection> copy(view.clone());
                        ASSERT_TRUE(copy);
                        EXPECT_EQ(copy->toTilted(p).y, q.y);
                    }
                }
            }
        }
    }
    EXPECT_GT(judged, 1000);

    auto view = makeView(65);
    const POINT anchor { 120, 204 };
    EXPECT_FALSE(view->holdAt(POINT { 120, 0 }, anchor)) << "a shift of some 150 pixels";
    EXPECT_FALSE(view->holdAt(view->fromTilted(anchor), POINT { 120, 10 })) << "above the horizon";
    const POINT p { view->fromTilted(anchor).x + 1, view->fromTilted(anchor).y + 1 };
    const POINT unshifted = view->toTilted(p);
    ASSERT_TRUE(view->holdAt(p, anchor));
    ASSERT_TRUE(view->setTilt(70));
    ASSERT_TRUE(view->setTilt(65));
    EXPECT_EQ(view->toTilted(p), unshifted) << "the shift outlived a new tilt";
    ASSERT_TRUE(view->holdAt(p, anchor));
    EXPECT_FALSE(view->holdAt(POINT { 120, 0 }, anchor));
    EXPECT_EQ(view->toTilted(p), unshifted) << "a refused shift left the last one";
    auto flat = makeView(0);
    EXPECT_FALSE(flat->holdAt(anchor, anchor));
}
