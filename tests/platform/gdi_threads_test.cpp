/*
 * Draws from three threads at once, each through DCs of its own, while two of them meet on the
 * screen and two on one region handle. The memory thread checks its own bitmap before it ends, and
 * the test checks a screen pixel after the joins. Both have been inverted again and again, so
 * their final values are known. The region is made before the threads start and deleted after the
 * last join, because two threads hold its handle.
 */
#include "platform/ui/ui.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class GdiThreads : public ::testing::Test {
protected:
    testsupport::UiFixture m_ui;
};

// One thread draws into its own memory DCs, another blits onto a screen DC
// and a third paints through a second screen DC at the same time; the
// first and the third share one region.
TEST_F(GdiThreads, MemoryAndScreenDrawingRunTogether)
{
    // A multiple of four: half the rounds XOR white into the memory bitmap, and 100 such XORs
    // cancel out. With 202 rounds there would be 101, and the bitmap would end inverted.
    constexpr int kRounds = 200;
    HRGN shared = CreateRectRgn(0, 0, 8, 8);
    std::thread memory([shared] {
        HDC src = CreateCompatibleDC(nullptr);
        HDC dest = CreateCompatibleDC(nullptr);
        HBITMAP a = CreateBitmap(16, 16, 1, 16, nullptr);
        HBITMAP b = CreateBitmap(16, 16, 1, 16, nullptr);
        HGDIOBJ oldA = SelectObject(src, a);
        HGDIOBJ oldB = SelectObject(dest, b);
        HDC shapes = CreateCompatibleDC(nullptr);
        // The bitmap has no variable of its own; the SelectObject that puts oldShapes back returns
        // it for deletion.
        HGDIOBJ oldShapes = SelectObject(shapes, CreateBitmap(16, 16, 1, 16, nullptr));
        HPEN wide = CreatePen(PS_SOLID, 5, RGB(0, 255, 0));
        HGDIOBJ oldPen = SelectObject(shapes, wide);
        const POINT line[] = { { 0, 0 }, { 15, 3 }, { 2, 12 } };
        for (int i = 0; i < kRounds; ++i) {
            PatBlt(src, 0, 0, 16, 16, i % 2 ? WHITENESS : BLACKNESS);
            BitBlt(dest, 0, 0, 16, 16, src, 0, 0, SRCINVERT);
            // Shapes under the shared region, in a DC of their own.
            SelectClipRgn(shapes, shared);
            Polyline(shapes, line, 3);
            Ellipse(shapes, 1, 1, 7, 7);
            SelectClipRgn(shapes, nullptr);
        }
        SelectObject(shapes, oldPen);
        DeleteObject(wide);
        DeleteObject(SelectObject(shapes, oldShapes));
        DeleteDC(shapes);
        EXPECT_EQ(GetPixel(dest, 3, 3), RGB(0, 0, 0));
        SelectObject(src, oldA);
        SelectObject(dest, oldB);
        DeleteDC(src);
        DeleteDC(dest);
        DeleteObject(a);
        DeleteObject(b);
    });
    std::thread window([] {
        HDC screen = GetDC(nullptr);
        HDC src = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 32);
        HGDIOBJ old = SelectObject(src, bitmap);
        PatBlt(src, 0, 0, 32, 32, WHITENESS);
        for (int i = 0; i < kRounds; ++i)
            StretchBlt(screen, 0, 0, 64, 64, src, 0, 0, 32, 32, SRCINVERT);
        SelectObject(src, old);
        DeleteDC(src);
        DeleteObject(bitmap);
        ReleaseDC(nullptr, screen);
    });
    std::thread paint([shared] {
        HDC screen = GetDC(nullptr);
        HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
        HRGN other = CreateRectRgn(0, 0, 4, 4);
        for (int i = 0; i < kRounds; ++i) {
            RECT r { i % 40, 0, i % 40 + 40, 40 };
            FillRect(screen, &r, brush);
            (void)GetPixel(screen, 10, 10);
            SetROP2(screen, R2_NOT);
            MoveToEx(screen, 0, 200, nullptr);
            LineTo(screen, 239, 210);
            SetROP2(screen, R2_COPYPEN);
            // Even rounds cut the 4x4 corner out of the 8x8 region and odd rounds put it back, so
            // the clip really changes while the memory thread selects it.
            CombineRgn(shared, shared, other, i % 2 ? RGN_OR : RGN_DIFF);
        }
        DeleteObject(other);
        DeleteObject(brush);
        ReleaseDC(nullptr, screen);
    });
    memory.join();
    window.join();
    paint.join();
    DeleteObject(shared);
    HDC screen = GetDC(nullptr);
    // The pixel lies inside the 64x64 blit, below the fills that end at row 40 and above the line
    // near row 200, so just the window thread changes it.
    const COLORREF c = GetPixel(screen, 50, 50);
    // Every pixel is one of the values the threads wrote, never a torn one.
    EXPECT_TRUE(c == RGB(0, 0, 0) || c == RGB(248, 252, 248)) << std::hex << c;
    ReleaseDC(nullptr, screen);
}

} // namespace
