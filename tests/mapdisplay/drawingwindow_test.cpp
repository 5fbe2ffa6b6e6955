#include "mapdisplay/drawingwindow.h"

#include <gtest/gtest.h>

TEST(DrawingWindow, ZoomFramesStopAtTheTargetAndBeforeAnEmptyFrame)
{
    struct Case {
        const char* name;
        RECT target;
        int frames;
    };
    const RECT window { 0, 0, 240, 320 };
    const Case cases[] = {
        // x2 zoom in: the old picture grows to twice the window; the fourth
        // quarter step reaches the target and is not drawn.
        { "zoom in x2", { -120, -160, 360, 480 }, 3 },
        // x2 zoom out: the old view shrinks to the middle half.
        { "zoom out x2", { 60, 80, 180, 240 }, 3 },
        // A target just inside: steps of two pixels, the fifth reaches it.
        { "inside", { 10, 10, 230, 310 }, 4 },
        // Zoom out from 1 to 500 m per pixel: the old view shrinks to less
        // than a pixel, its corners rounding past each other. The fourth
        // step would have no height; the animation ends before it.
        { "zoom out x500", { 119, 161, 121, 159 }, 3 },
        { "zoom out to a point", { 120, 160, 120, 160 }, 3 },
        // No step to take: every edge stands on its target already.
        { "no change", { 0, 0, 240, 320 }, 0 },
    };
    for (const Case& c : cases) {
        const std::vector<RECT> frames = zoomFrames(window, c.target);
        EXPECT_EQ(static_cast<int>(frames.size()), c.frames) << c.name;
        for (const RECT& f : frames) {
            EXPECT_GT(f.right - f.left, 0) << c.name;
            EXPECT_GT(f.bottom - f.top, 0) << c.name;
        }
    }
    const std::vector<RECT> grow = zoomFrames(window, RECT { -120, -160, 360, 480 });
    ASSERT_EQ(grow.size(), 3u);
    EXPECT_EQ(grow[0].left, -30);
    EXPECT_EQ(grow[2].bottom, 440);
}

TEST(DrawingWindow, DragPansByIntegerPercentages)
{
    struct Case {
        int dx, dy;
        DragPan expected;
    };
    const Case cases[] = {
        { 60, 30, { 25, -1, 9, 1 } },
        { -60, -30, { 25, 1, 9, -1 } },
        { 0, 0, { 0, 0, 0, 0 } },
        { 1, -1, { 0, -1, 0, -1 } },
        { 500, 0, { 208, -1, 0, 0 } },
    };
    for (const Case& c : cases) {
        const DragPan pan = dragPan(c.dx, c.dy, 240, 320);
        EXPECT_EQ(pan.xPercent, c.expected.xPercent) << c.dx << "," << c.dy;
        EXPECT_EQ(pan.xDirection, c.expected.xDirection) << c.dx << "," << c.dy;
        EXPECT_EQ(pan.yPercent, c.expected.yPercent) << c.dx << "," << c.dy;
        EXPECT_EQ(pan.yDirection, c.expected.yDirection) << c.dx << "," << c.dy;
    }
}
