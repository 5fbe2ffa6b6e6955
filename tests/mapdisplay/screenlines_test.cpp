// Lines and rings through the eye of the perspective view: swept over window
// sizes, eyes, tilts and headings, every polyline drawn lies on its line and
// holds screen points only, and a ring's outline runs along the near limit.
#include "mapdisplay/screenlines.h"
#include "mapdisplay/tiltedprojection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct LineEye {
    double distance, offset;
};

const SIZE kLineSizes[] = { { 240, 320 }, { 320, 240 }, { 480, 640 } };
const LineEye kLineEyes[] = { { 70.0, 10.0 }, { 200.0, 0.0 }, { 70.0, 200.0 } };
const int kLineTilts[] = { 20, 45, 65, 80 };

// 2 m per pixel around (10.1, 50.0).
PlanProjection* makeLinePlan(SIZE size, int heading)
{
    auto* plan = new PlanProjection(IntBox { 900000, 4900000, 1100000, 5100000 });
    plan->setCentre(IntPoint { 1010000, 5000000 });
    plan->setSize(size.cx, size.cy);
    plan->setScale(2.0);
    plan->setRotation(heading);
    return plan;
}

std::unique_ptr<PerspectiveProjection> makeLineView(SIZE size, const LineEye& eye, int tilt, int heading)
{
    auto view = std::make_unique<PerspectiveProjection>(makeLinePlan(size, heading));
    EXPECT_TRUE(view->setEyeDistance(eye.distance));
    EXPECT_TRUE(view->setEyeOffset(eye.offset));
    EXPECT_TRUE(view->setTilt(tilt));
    return view;
}

double lineDistance(double px, double py, const POINT& a, const POINT& b)
{
    const double dx = double(b.x) - a.x;
    const double dy = double(b.y) - a.y;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0.0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    const double ex = a.x + t * dx - px;
    const double ey = a.y + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

// The largest distance from a point of a drawn segment (at a quarter, half
// and three quarters) to the line's plan polyline, in plan pixels divided by
// the depth there (one shown pixel spans that many plan pixels far off).
double offTheLine(
    const PerspectiveProjection& view, const std::vector<IntPoint>& world, const POINT& a, const POINT& b)
{
    std::vector<POINT> plan;
    for (const IntPoint& w : world)
        plan.push_back(view.planPoint(w));
    double worst = 0.0;
    for (double t : { 0.25, 0.5, 0.75 }) {
        const POINT shown { LONG(std::lround(a.x + t * (double(b.x) - a.x))),
            LONG(std::lround(a.y + t * (double(b.y) - a.y))) };
        const POINT back = view.fromTilted(shown);
        double best = 1e300;
        for (std::size_t i = 1; i < plan.size(); ++i)
            best = std::min(best, lineDistance(back.x, back.y, plan[i - 1], plan[i]));
        const double radians = view.getTilt() * 0.017453292519943295;
        const double dy = double(view.getSize().cy / 2) - back.y;
        const double depth
            = (dy * std::sin(radians) + view.getEyeOffset() * std::cos(radians)) / view.getEyeDistance()
            + 1.0;
        worst = std::max(worst, best / std::max(depth, 1.0));
    }
    return worst;
}

// A road ahead on the left that bends round behind the eye and comes back
// ahead on the right (a V), and one that runs behind the eye for a while (a
// U): in every view each drawn segment lies on the road, and the line comes
// in two polylines wherever its bend lies behind the eye.
TEST(ScreenLines, ALineBehindTheEyeComesInPartsOnTheLine)
{
    int views = 0;
    int failures = 0;
    for (const SIZE size : kLineSizes) {
        for (const LineEye& eye : kLineEyes) {
            for (const int tilt : kLineTilts) {
                for (int heading = 0; heading < 360; heading += 30) {
                    const auto view = makeLineView(size, eye, tilt, heading);
                    // Plan pixels about the centre (dy up the window), taken
                    // to the world through the view's plan.
                    const std::unique_ptr<PlanProjection> plan(makeLinePlan(size, heading));
                    const auto world = [&](int dx, int dy) {
                        return plan->screenToWorld(POINT { size.cx / 2 + dx, size.cy / 2 - dy });
                    };
                    const std::vector<IntPoint> lines[] = {
                        { world(-60, 80), world(-30, 20), world(0, -4000), world(40, 20), world(70, 90) },
                        { world(-50, 60), world(-50, -4000), world(50, -4000), world(50, 60) },
                    };
                    for (const std::vector<IntPoint>& line : lines) {
                        ++views;
                        const mapdisplay::ScreenLines parts
                            = mapdisplay::screenLines(*view, line.data(), line.size());
                        std::string fault;
                        if (parts.size() != 2)
                            fault = std::to_string(parts.size()) + " polylines";
                        for (const std::vector<POINT>& part : parts) {
                            for (const POINT& p : part)
                                if (!mapdisplay::isScreenPoint(p))
                                    fault = "a point that is no screen point";
                            for (std::size_t i = 1; i < part.size(); ++i) {
                                const double off = offTheLine(*view, line, part[i - 1], part[i]);
                                if (off > 3.0)
                                    fault = "segment (" + std::to_string(part[i - 1].x) + ","
                                        + std::to_string(part[i - 1].y) + ")->(" + std::to_string(part[i].x)
                                        + "," + std::to_string(part[i].y) + ") lies " + std::to_string(off)
                                        + " px off the line";
                            }
                        }
                        if (!fault.empty() && ++failures <= 5)
                            ADD_FAILURE()
                                << size.cx << "x" << size.cy << " eye " << eye.distance << "/" << eye.offset
                                << " tilt " << tilt << " heading " << heading << ": " << fault;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << views << " lines";
}

// The ends of a line: a single point is one polyline of it before the eye
// and nothing behind it; the plan view never cuts.
TEST(ScreenLines, PointsAndThePlanView)
{
    const auto view = makeLineView(SIZE { 240, 320 }, LineEye { 70.0, 10.0 }, 65, 0);
    const IntPoint ahead = view->screenToWorld(POINT { 120, 100 });
    const IntPoint behind { 1010000, 4990000 };
    ASSERT_FALSE(view->screenPoint(behind));
    EXPECT_EQ(mapdisplay::screenLines(*view, &ahead, 1).size(), 1u);
    EXPECT_TRUE(mapdisplay::screenLines(*view, &behind, 1).empty());
    const IntPoint both[] = { behind, IntPoint { 1010100, 4990000 } };
    EXPECT_TRUE(mapdisplay::screenLines(*view, both, 2).empty());

    PlanProjection plan(IntBox { 900000, 4900000, 1100000, 5100000 });
    plan.setCentre(IntPoint { 1010000, 5000000 });
    plan.setSize(240, 320);
    plan.setScale(2.0);
    const IntPoint line[] = { behind, ahead, IntPoint { 1010100, 5000000 }, IntPoint { 1010100, 5000000 } };
    const mapdisplay::ScreenLines parts = mapdisplay::screenLines(plan, line, 4);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].size(), 3u);

    // Plan points of the view, tilted: the same cut.
    const POINT planLine[] = { view->planPoint(line[0]), view->planPoint(line[1]), view->planPoint(line[2]) };
    const mapdisplay::ScreenLines tilted = mapdisplay::tiltedLines(*view, planLine, 3);
    const mapdisplay::ScreenLines direct = mapdisplay::screenLines(*view, line, 3);
    ASSERT_EQ(tilted.size(), 1u);
    ASSERT_EQ(direct.size(), 1u);
    ASSERT_EQ(tilted[0].size(), direct[0].size());
    for (std::size_t i = 0; i < tilted[0].size(); ++i) {
        EXPECT_EQ(tilted[0][i].x, direct[0][i].x);
        EXPECT_EQ(tilted[0][i].y, direct[0][i].y);
    }
}

// A square around the eye: its outline runs along the near limit where the
// view cuts it. A ring wholly behind the eye writes nothing.
TEST(ScreenRings, AnOutlineCutByTheEyeRunsAlongTheNearLimit)
{
    for (const SIZE size : kLineSizes) {
        for (const LineEye& eye : kLineEyes) {
            for (const int tilt : kLineTilts) {
                SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy) + " eye "
                    + std::to_string(eye.offset) + " tilt " + std::to_string(tilt));
                const auto view = makeLineView(size, eye, tilt, 0);
                const IntPoint square[] = { { 1009000, 4990000 }, { 1011000, 4990000 }, { 1011000, 5001000 },
                    { 1009000, 5001000 } };
                std::vector<POINT> out;
                mapdisplay::ScreenRingBuilder ring(*view, out);
                for (const IntPoint& p : square)
                    ring.add(p);
                // close() appends its last point: the count it returns is
                // read before the points.
                const std::size_t closed = ring.close();
                ASSERT_EQ(closed, out.size());
                // The cut on the right side, the two far corners, the cut on
                // the left: the polygon closes along the near limit's row,
                // below every corner.
                ASSERT_EQ(out.size(), 4u);
                EXPECT_EQ(out[0].y, out[3].y);
                EXPECT_GT(out[0].x, out[3].x);
                EXPECT_GT(out[0].y, std::max(out[1].y, out[2].y));

                const IntPoint behind[]
                    = { { 1009000, 4990000 }, { 1011000, 4990000 }, { 1010000, 4989000 } };
                std::vector<POINT> none { POINT { 1, 2 } };
                mapdisplay::ScreenRingBuilder hidden(*view, none);
                for (const IntPoint& p : behind)
                    hidden.add(p);
                EXPECT_EQ(hidden.close(), 0u);
                EXPECT_EQ(none.size(), 1u);
            }
        }
    }
}

} // namespace
