// The widget base (background, frame, placement, translucency) and the
// layout labels (cut text, restored DC state, the progress bar).
#include "controls/layoutlabel.h"
#include "controls/skinwidget.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/gdi.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

namespace {

// Tests CSkinWidget as a real child window of a blue parent, and the two label classes by painting
// them into a memory picture. The fixture writes the layout file and opens the parent before a
// test body runs. The widget tests create the child, load its placement, set its colours, capture
// the parent's picture, then invalidate and run the driver until idle, because the pixels are read
// back from the screen. The label tests need no window of their own and check the pixels of a
// Canvas instead.
constexpr const char16_t* kLayout = u"\\Layout\\widgetlt.ini";

// Reads its placement from the section "speed" and opens the inherited colours to the tests.
class ColouredWidget : public CSkinWidget {
public:
    ColouredWidget()
        : CSkinWidget(u"speed")
    {
    }
    void setColours(COLORREF frame, COLORREF background)
    {
        // Storing the colours draws nothing, so the tests call Invalidate afterwards.
        m_frameColour = frame;
        m_backgroundColour = background;
    }
};

// Returning TRUE from the erase reports the background as done. Blue 248 is 0xF8, which a 5-bit
// channel holds exactly, so it can be compared with what the screen reads back.
class PlainParent : public CWnd {
protected:
    BOOL OnEraseBkgnd(CDC* dc) override
    {
        RECT r {};
        GetClientRect(&r);
        dc->FillSolidRect(&r, RGB(0, 0, 248));
        return TRUE;
    }
};

// A white 24-bit picture of 120 x 60 for painting labels into.
struct Canvas {
    // The comma expression fills the buffer white before beginDraw hands out the DC. It relies on
    // buffer being declared before dc, since members are built in that order.
    Canvas()
        : dc(*(buffer.fill(120, 60, RGB(255, 255, 255)), buffer.beginDraw()))
    {
    }
    ~Canvas() { buffer.endDraw(); }
    CBlendBuffer buffer;
    CDC& dc;
};

// The driver takes ui, so ui has to stay declared above it. The window is destroyed in the
// destructor's body, while the members are still alive.
struct WidgetTest : testing::Test {
    WidgetTest()
    {
        EXPECT_TRUE(root.writeFile(kLayout,
            "[speed]\r\nx=20\r\ny=30\r\ncx=40\r\ncy=20\r\n"
            "[label]\r\nx=10\r\ny=10\r\ncx=50\r\ncy=20\r\n"));
        parent.CreateEx(0, nullptr, u"Parent", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, HWND(), HMENU());
    }
    ~WidgetTest() override { parent.DestroyWindow(); }
    testsupport::UiFixture ui;
    testsupport::TempDeviceRoot root;
    testsupport::UiDriver driver { ui };
    PlainParent parent;
};

// Reads the whole screen's DC in screen coordinates, so it sees parent and child as they finally
// lie over each other.
COLORREF screenPixel(int x, int y)
{
    HDC screen = GetDC(HWND());
    const COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(HWND(), screen);
    return c;
}

TEST_F(WidgetTest, OpaqueWidgetWithATwoPixelFrameAndItsPlacement)
{
    ColouredWidget widget;
    ASSERT_TRUE(widget.Create(nullptr, u"", WS_VISIBLE, RECT { 5, 5, 15, 15 }, &parent, 7));
    // Never placed: the layout's rectangle replaces the zero one.
    widget.loadLayout(kLayout);
    EXPECT_EQ(testsupport::UiDriver::windowRect(widget.m_hWnd).left, 20);
    // 248 and 252 fit 5 and 6 bits without loss, so the comparisons below can be exact.
    widget.setColours(RGB(248, 0, 0), RGB(0, 252, 0));
    widget.setFrame(true, 2);
    HDC dc = GetDC(parent.m_hWnd);
    widget.captureBackground(CDC::FromHandle(dc));
    ReleaseDC(parent.m_hWnd, dc);
    widget.Invalidate();
    driver.runUntilIdle();
    // The widget covers x 20 to 59 and y 30 to 49. With a frame of 2 the inside runs from (22, 32)
    // to (57, 47), and (60, 50) is the first pixel diagonally outside.
    EXPECT_EQ(screenPixel(20, 30), RGB(248, 0, 0));
    EXPECT_EQ(screenPixel(21, 31), RGB(248, 0, 0));
    EXPECT_EQ(screenPixel(22, 32), RGB(0, 252, 0));
    EXPECT_EQ(screenPixel(57, 47), RGB(0, 252, 0));
    EXPECT_EQ(screenPixel(58, 48), RGB(248, 0, 0));
    EXPECT_EQ(screenPixel(60, 50), RGB(0, 0, 248));

    // A section the file lacks keeps the rectangle.
    CSkinWidget other(u"missing");
    ASSERT_TRUE(other.Create(nullptr, u"", WS_VISIBLE, RECT { 5, 5, 15, 15 }, &parent, 8));
    other.loadLayout(kLayout);
    const RECT zero = testsupport::UiDriver::windowRect(other.m_hWnd);
    // The 10 x 10 rectangle given to Create does not count as a placement: the width is 0.
    EXPECT_EQ(zero.right - zero.left, 0);
    widget.moveBy(3, 4);
    widget.loadLayout(u"\\Layout\\nonelt.ini");
    const RECT kept = testsupport::UiDriver::windowRect(widget.m_hWnd);
    // The shift by 3 is gone after loading a file the fixture did not write: left is 20, not 23.
    EXPECT_EQ(kept.left, 20);
    EXPECT_EQ(kept.right - kept.left, 40);
}

TEST_F(WidgetTest, TranslucentWidgetBlendsTheParentsPicture)
{
    ColouredWidget widget;
    ASSERT_TRUE(widget.Create(nullptr, u"", WS_VISIBLE, RECT {}, &parent, 7));
    widget.loadLayout(kLayout);
    widget.setColours(RGB(0, 0, 0), RGB(255, 255, 255));
    widget.setAlpha(0.2f);
    EXPECT_TRUE(widget.translucent());
    // 0.2 * 255 = 51.
    EXPECT_EQ(widget.alpha(), 51);
    widget.setFrame(false, 1);
    // Lets the parent paint its blue first, since the capture takes the picture from the parent's
    // DC.
    driver.runUntilIdle();
    HDC dc = GetDC(parent.m_hWnd);
    widget.captureBackground(CDC::FromHandle(dc));
    ReleaseDC(parent.m_hWnd, dc);
    widget.Invalidate();
    driver.runUntilIdle();
    // 20 % white over the parent's blue, on a screen of 5-6-5 bits.
    const int blue = (255 * 51 + 248 * 204) / 255;
    // Red and green are 51, cut to 48 by the masks. Blue is (13005 + 50592) / 255 = 249, cut to
    // 248.
    EXPECT_EQ(screenPixel(30, 40), RGB(51 & 0xF8, 51 & 0xFC, blue & 0xF8));
    widget.setAlpha(1.0f);
    EXPECT_FALSE(widget.translucent());
    EXPECT_EQ(widget.alpha(), 255);
}

TEST_F(WidgetTest, LabelStaysOnOneLineInsideItsRectangleAndRestoresTheDc)
{
    Canvas canvas;
    CLayoutLabel label(u"label");
    label.loadLayout(kLayout);
    EXPECT_EQ(label.rect().right, 60);
    label.setText(u"A caption far wider than its rectangle");
    label.setTextColor(RGB(0, 0, 0));
    // A colour and a mode other than the label's black text would show if paint left its own
    // settings behind.
    canvas.dc.SetTextColor(RGB(1, 2, 3));
    canvas.dc.SetBkMode(OPAQUE);
    label.paint(&canvas.dc);
    EXPECT_EQ(canvas.dc.GetTextColor(), RGB(1, 2, 3));
    EXPECT_EQ(canvas.dc.GetBkMode(), OPAQUE);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            // Anything not pure white counts as ink, so grey edge pixels of the text are caught
            // too.
            if (canvas.dc.GetPixel(x, y) == RGB(255, 255, 255))
                continue;
            const bool in = x >= 10 && x < 60 && y >= 10 && y < 30;
            (in ? inside : outside) += 1;
        }
    // Without this a label that draws nothing would pass the check for ink outside.
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(WidgetTest, ProgressBarLabel)
{
    CProgressBarLabel bar(u"bar");
    EXPECT_EQ(bar.text(), u"0%");
    EXPECT_TRUE(bar.frame());
    RECT changed {};
    EXPECT_TRUE(bar.setPercent(37, changed));
    EXPECT_EQ(bar.text(), u"37%");
    // Setting the same value again reports no change, so a caller can skip the repaint.
    EXPECT_FALSE(bar.setPercent(37, changed));
    EXPECT_EQ(bar.text(), u"37%");

    EXPECT_TRUE(root.writeFile(u"\\Layout\\barlt.ini", "[bar]\r\nx=0\r\ny=0\r\ncx=102\r\ncy=40\r\n"));
    bar.loadLayout(u"\\Layout\\barlt.ini");
    EXPECT_TRUE(bar.setPercent(50, changed));
    EXPECT_EQ(changed.right, 102);
    Canvas canvas;
    bar.paint(&canvas.dc);
    // Columns 0 and 101 are frame, which leaves 100 columns, one per percent: 50 % fills columns 1
    // to 50 and column 51 stays white.
    EXPECT_EQ(canvas.dc.GetPixel(0, 2), RGB(0, 0, 0)) << "frame";
    EXPECT_EQ(canvas.dc.GetPixel(1, 2), COLORREF(0x787878));
    EXPECT_EQ(canvas.dc.GetPixel(50, 2), COLORREF(0x787878));
    EXPECT_EQ(canvas.dc.GetPixel(51, 2), RGB(255, 255, 255));
    EXPECT_EQ(canvas.dc.GetPixel(101, 2), RGB(0, 0, 0)) << "frame";
}

} // namespace
