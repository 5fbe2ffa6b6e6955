// The blend buffer: row padding, the blend rule in integer arithmetic, and
// the copies in and out through its DC.
#include "controls/blendbuffer.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/gdi.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct BlendBufferTest : testing::Test {
    testsupport::UiFixture ui { 240, 320 };
    CBlendBuffer buffer;

    // Blue, green, red of pixel x in the stored row (bottom row first).
    const BYTE* pixel(int x, int row) const { return buffer.bits() + (row * buffer.rowPixels() + x) * 3; }
};

TEST_F(BlendBufferTest, RowsArePaddedFillSetsTheWidthAndBlendMixesThePadding)
{
    buffer.fill(5, 2, RGB(0x30, 0x20, 0x10));
    ASSERT_TRUE(buffer.hasPicture());
    EXPECT_EQ(buffer.rowPixels(), 8);
    EXPECT_EQ(buffer.fillColour(), RGB(0x30, 0x20, 0x10));
    for (int row = 0; row < 2; ++row)
        for (int x = 5; x < 8; ++x)
            std::memset(buffer.bits() + (row * 8 + x) * 3, 0, 3);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(pixel(4, row)[0], 0x10);
        EXPECT_EQ(pixel(4, row)[1], 0x20);
        EXPECT_EQ(pixel(4, row)[2], 0x30);
    }
    // The same size keeps the picture and its bits.
    BYTE* const bits = buffer.bits();
    ASSERT_TRUE(buffer.create(5, 2));
    EXPECT_EQ(buffer.bits(), bits);

    buffer.blend(RGB(255, 255, 255), 51);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(pixel(7, row)[0], 51) << "padding of row " << row;
        EXPECT_EQ(pixel(0, row)[0], (255 * 51 + 0x10 * 204) / 255);
    }
}

TEST_F(BlendBufferTest, AlphaRulesAndWhiteIntoBlack)
{
    buffer.fill(3, 3, RGB(0, 0, 0));
    buffer.blend(RGB(255, 255, 255), 255);
    EXPECT_EQ(pixel(1, 1)[0], 0);
    buffer.blend(RGB(255, 255, 255), 0);
    EXPECT_EQ(pixel(1, 1)[0], 0);
    buffer.blend(RGB(255, 255, 255), 51);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(pixel(2, 0)[c], 51);
    buffer.fill(1, 1, RGB(200, 100, 7));
    buffer.blend(RGB(9, 9, 9), 0);
    EXPECT_EQ(pixel(0, 0)[0], 7);
    EXPECT_EQ(pixel(0, 0)[1], 100);
    EXPECT_EQ(pixel(0, 0)[2], 200);
}

TEST_F(BlendBufferTest, NoPictureMeansNothingChanges)
{
    buffer.fill(0, 4, RGB(1, 2, 3));
    EXPECT_FALSE(buffer.hasPicture());
    buffer.blend(RGB(1, 2, 3), 10);
    CDC screen;
    ASSERT_TRUE(screen.Attach(GetDC(HWND())));
    EXPECT_FALSE(buffer.draw(&screen, 0, 0));
    ReleaseDC(HWND(), screen.Detach());
}

TEST_F(BlendBufferTest, GrabDrawAndDrawingIntoThePicture)
{
    // The source is in the screen's format, 5-6-5 bits: its colours are
    // chosen to survive the round trip.
    CDC source;
    ASSERT_TRUE(source.CreateCompatibleDC(nullptr));
    HDC screen = GetDC(HWND());
    HBITMAP sourceBitmap = CreateCompatibleBitmap(screen, 40, 30);
    ReleaseDC(HWND(), screen);
    const HGDIOBJ oldSource = source.SelectObject(HGDIOBJ(sourceBitmap));
    source.FillSolidRect(0, 0, 40, 30, RGB(0, 0, 248));
    source.FillSolidRect(10, 5, 6, 4, RGB(0, 200, 0));

    buffer.grab(&source, 10, 5, 16, 9);
    ASSERT_TRUE(buffer.hasPicture());
    EXPECT_EQ(buffer.width(), 6);
    EXPECT_EQ(buffer.height(), 4);
    EXPECT_EQ(pixel(0, 0)[1], 200);

    CDC* dc = buffer.beginDraw();
    ASSERT_NE(dc, nullptr);
    dc->SetPixel(0, 0, RGB(248, 0, 0));
    buffer.endDraw();
    // The top-left pixel is the last stored row.
    EXPECT_EQ(pixel(0, 3)[2], 248);

    EXPECT_TRUE(buffer.draw(&source, 30, 20));
    EXPECT_EQ(source.GetPixel(30, 20), RGB(248, 0, 0));
    EXPECT_EQ(source.GetPixel(35, 23), RGB(0, 200, 0));
    EXPECT_EQ(source.GetPixel(36, 23), RGB(0, 0, 248));
    source.SelectObject(oldSource);
    DeleteObject(sourceBitmap);
}

} // namespace
