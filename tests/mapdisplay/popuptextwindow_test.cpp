#include "mapwindowfixture.h"

#include "mapdisplay/popuptextwindow.h"
#include "platform/ui/gditext.h"

using testsupport::UiDriver;

namespace {

// The popup over the map window, which fills the 240x320 screen.
class PopupTextWindowTest : public maptest::MapWindowFixture {
protected:
    // The size the text takes in the popup's default font, inside the
    // rectangle the popup was made over.
    SIZE measured(const char16_t* text)
    {
        HDC dc = GetDC(m_map->getHwnd());
        LOGFONTW font {};
        font.lfHeight = -(-12 * GetDeviceCaps(dc, LOGPIXELSY)) / 72;
        font.lfClipPrecision = CLIP_STROKE_PRECIS;
        font.lfPitchAndFamily = FF_SWISS;
        HFONT handle = CreateFontIndirectW(&font);
        HGDIOBJ old = SelectObject(dc, handle);
        RECT r { 0, 0, 192, 160 };
        DrawTextW(
            dc, text, -1, &r, DT_CALCRECT | DT_NOPREFIX | DT_EXTERNALLEADING | DT_NOCLIP | DT_WORDBREAK);
        SelectObject(dc, old);
        DeleteObject(handle);
        ReleaseDC(m_map->getHwnd(), dc);
        return SIZE { r.right - r.left, r.bottom - r.top };
    }
    static SIZE windowSize(HWND hwnd)
    {
        const RECT r = UiDriver::windowRect(hwnd);
        return SIZE { r.right - r.left, r.bottom - r.top };
    }
};

TEST_F(PopupTextWindowTest, NearTheRightEdgeItStaysInsideTheMapAndHidesAfterTheDisplayTime)
{
    PopupTextWindow popup(m_map->getHwnd(), RGB(255, 255, 200));
    ASSERT_TRUE(popup.hwnd());
    EXPECT_EQ(UiDriver::style(popup.hwnd()) & (WS_POPUP | WS_BORDER), DWORD(WS_POPUP | WS_BORDER));
    ASSERT_TRUE(popup.showText(POINT { 230, 100 }, u"Queue of 5 km", 0));
    EXPECT_TRUE(UiDriver::visible(popup.hwnd()));
    const RECT shown = UiDriver::windowRect(popup.hwnd());
    const RECT map = UiDriver::windowRect(m_map->getHwnd());
    EXPECT_LE(shown.right, map.right);
    EXPECT_GE(shown.left, map.left);
    EXPECT_EQ(shown.top, 100);
    EXPECT_EQ(UiDriver::text(popup.hwnd()), u"Queue of 5 km");

    m_driver.advance(1499);
    EXPECT_TRUE(UiDriver::visible(popup.hwnd()));
    m_driver.advance(1);
    EXPECT_FALSE(UiDriver::visible(popup.hwnd()));
}

TEST_F(PopupTextWindowTest, NearTheBottomItGoesAboveThePoint)
{
    PopupTextWindow popup(m_map->getHwnd(), RGB(255, 255, 255));
    ASSERT_TRUE(popup.showText(POINT { 20, 315 }, u"Parking", 0));
    RECT client {};
    GetClientRect(popup.hwnd(), &client);
    EXPECT_EQ(UiDriver::windowRect(popup.hwnd()).top, 315 - client.bottom);
}

TEST_F(PopupTextWindowTest, SettingTheTextSizesTheWindowToIt)
{
    PopupTextWindow popup(m_map->getHwnd(), RGB(255, 255, 255));
    const SIZE text = measured(u"Road works");
    ASSERT_GT(text.cx, 0);
    SetWindowTextW(popup.hwnd(), u"Road works");
    EXPECT_EQ(windowSize(popup.hwnd()).cx, text.cx + 6);
    EXPECT_EQ(windowSize(popup.hwnd()).cy, text.cy + 4);
    EXPECT_EQ(UiDriver::text(popup.hwnd()), u"Road works");

    popup.setFramed(true);
    SetWindowTextW(popup.hwnd(), u"Road works");
    EXPECT_EQ(windowSize(popup.hwnd()).cx, text.cx + 24);
    EXPECT_EQ(windowSize(popup.hwnd()).cy, text.cy + 12);
    // The framed popup paints without trouble.
    ASSERT_TRUE(popup.showText(POINT { 10, 10 }, u"Road works", 0));
    m_driver.runUntilIdle();
}

TEST_F(PopupTextWindowTest, NothingIsShownWithoutAWindowOrText)
{
    PopupTextWindow unmade(HWND(), RGB(0, 0, 0));
    EXPECT_FALSE(unmade.hwnd());
    EXPECT_FALSE(unmade.showText(POINT { 10, 10 }, u"text", 0));

    PopupTextWindow popup(m_map->getHwnd(), RGB(0, 0, 0));
    EXPECT_FALSE(popup.create(m_map->getHwnd(), 10, u"DejaVu Sans"));
    ASSERT_TRUE(popup.showText(POINT { 10, 10 }, u"first", 0));
    // A new empty text hides the one showing.
    EXPECT_FALSE(popup.showText(POINT { 10, 10 }, u"", 0));
    EXPECT_FALSE(UiDriver::visible(popup.hwnd()));
    ASSERT_TRUE(popup.showText(POINT { 10, 10 }, u"again", 0));
    popup.hide();
    EXPECT_FALSE(UiDriver::visible(popup.hwnd()));
}

} // namespace
