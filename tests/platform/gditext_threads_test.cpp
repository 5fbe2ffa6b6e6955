#include "platform/ui/ui.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class GdiTextThreads : public ::testing::Test {
protected:
    testsupport::UiFixture m_ui;
};

// Label threads make rotated fonts, measure and draw into their own memory
// DCs while another draws captions on the screen: the faces, the glyph
// cache and the font objects are shared among them.
TEST_F(GdiTextThreads, FontsAreMadeMeasuredAndDrawnTogether)
{
    constexpr int kRounds = 40;
    auto labels = [](LONG firstAngle) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateBitmap(64, 64, 1, 16, nullptr);
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        int width[2] = { -1, -1 };
        for (int i = 0; i < kRounds; ++i) {
            LOGFONTW lf {};
            lf.lfHeight = -12;
            lf.lfEscapement = firstAngle + (i % 6) * 20;
            lf.lfQuality = i % 2 ? ANTIALIASED_QUALITY : NONANTIALIASED_QUALITY;
            HFONT font = CreateFontIndirectW(&lf);
            HGDIOBJ old = SelectObject(dc, font);
            SIZE size {};
            EXPECT_TRUE(GetTextExtentPoint32W(dc, u"Ringstraße", 10, &size));
            if (width[i % 2] < 0)
                width[i % 2] = size.cx;
            EXPECT_EQ(size.cx, width[i % 2]); // the angle does not change the extent
            EXPECT_TRUE(ExtTextOutW(dc, 4, 20, 0, nullptr, u"Ringstraße", 10, nullptr));
            SelectObject(dc, old);
            DeleteObject(font);
        }
        SelectObject(dc, oldBitmap);
        DeleteDC(dc);
        DeleteObject(bitmap);
    };
    std::thread first(labels, 0);
    std::thread second(labels, 1800);
    std::thread screen([] {
        HDC dc = GetDC(nullptr);
        for (int i = 0; i < kRounds; ++i) {
            RECT r { 0, 0, 120, 0 };
            EXPECT_GT(
                DrawTextW(dc, u"Route calculated via the fastest roads", -1, &r, DT_CALCRECT | DT_WORDBREAK),
                0);
            EXPECT_GT(DrawTextW(dc, u"Route calculated via the fastest roads", -1, &r, DT_WORDBREAK), 0);
        }
        ReleaseDC(nullptr, dc);
    });
    first.join();
    second.join();
    screen.join();
}

} // namespace
