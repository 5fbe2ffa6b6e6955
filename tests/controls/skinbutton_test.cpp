// The skinned button: its looks, the caption's shortening and placement,
// check mode and its messages, translucency, and a page of buttons and
// labels over the "Default" skin driven with the stylus.
#include "controls/layoutlabel.h"
#include "controls/skinbutton.h"
#include "controls/viewskin.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/controls/testpage.h"
#include "testsupport/platform/gdirecorder.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::UiDriver;

// Every colour of the button distinct, so each pixel tells which was used,
// and each one the screen's 5-6-5 bits hold exactly.
void paintSkin(CSkin& skin)
{
    // Each component is a multiple of 8, so its low three bits are zero and the screen drops
    // nothing. For i = 3 the colour is RGB(40, 176, 24). Green reaches 0 at i = 25; a longer table
    // would take it below zero, where RGB wraps it round.
    for (int i = 0; i < CSkin::kButtonColourCount; ++i)
        skin.btnColours[static_cast<std::size_t>(i)] = RGB(16 + i * 8, 200 - i * 8, 8 * i);
}

// A colour as the screen shows it.
COLORREF onScreen(COLORREF c) { return RGB(GetRValue(c) & 0xF8, GetGValue(c) & 0xFC, GetBValue(c) & 0xF8); }

// Compared with screen pixels directly when the skin comes from paintSkin. Colours of any other
// skin, and mixed ones, have to go through onScreen first.
COLORREF colourOf(const CSkin& skin, CSkin::ButtonColour which) { return skin.btnColours[which]; }

// Records where the caption went.
class RecordingButton : public CSkinButtonWnd {
public:
    using CSkinButtonWnd::CSkinButtonWnd;
    // Runs the real drawing and keeps the rectangle it worked on. When countMeasures is set, it
    // also records the GDI calls of that drawing and adds up the text measurements among them.
    void drawText(CDC* dc, const std::u16string& caption, RECT& rect, bool pressed, bool disabled) override
    {
        // Optional, so that a recorder exists only when counting was asked for. It is made before
        // the base call and lives until the method returns, so the whole drawing falls within it.
        std::optional<testsupport::GdiRecorder> recorder;
        if (countMeasures)
            recorder.emplace(dc->m_hDC);
        CSkinButtonWnd::drawText(dc, caption, rect, pressed, disabled);
        // The rectangle comes by reference, so it is saved after the base call, with whatever
        // changes that call made to it.
        lastTextRect = rect;
        if (!recorder)
            return;
        // The measurements: DrawTextW with DT_CALCRECT, its text in quotes.
        for (const std::string& line : recorder->lines()) {
            // Searched from the end, because the caption is part of the line and could hold the
            // same word itself.
            const std::size_t format = line.rfind(" format ");
            // The first test asks whether the line starts with the call's name. The check for npos
            // must come before stoul, which would otherwise be handed text from a wrong place and
            // could throw.
            if (line.rfind("DrawTextW \"", 0) != 0 || format == std::string::npos
                || (std::stoul(line.substr(format + 8)) & DT_CALCRECT) == 0)
                continue;
            ++measures;
            // The call's name, the blank and the opening quote take 11 characters, so the index of
            // the closing quote less 11 is the text's length. With MMM as the text, the closing
            // quote is at 14, which gives 3.
            measuredChars += line.rfind('"', format) - 11;
        }
    }
    RECT lastTextRect {};
    bool countMeasures = false;
    // Both counters add up over all counted drawings until a test sets them back to zero.
    std::size_t measures = 0;
    std::size_t measuredChars = 0;
};

// Puts a page at the screen's origin and hands every button the painted skin. The page is a popup
// without a frame, so its client coordinates are also screen coordinates, and the tests use one
// set of numbers for both.
struct ButtonTest : testing::Test {
    ButtonTest()
    {
        paintSkin(skin);
        CSkinButtonWnd::setSkin(&skin);
        parent.CreateEx(0, nullptr, u"Page", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, HWND(), HMENU());
    }
    // The body of the destructor runs before the members go, so the page's window is destroyed
    // while the skin and the UI fixture still exist.
    ~ButtonTest() override { parent.DestroyWindow(); }

    // An opaque button at (20, 40), 100 x 30, made with the given style.
    std::unique_ptr<RecordingButton> make(int id, DWORD style = 0, const char16_t* caption = u"Go")
    {
        // The name is the letter and one digit, so the id has to lie between 0 and 9.
        auto button = std::make_unique<RecordingButton>(u"b" + std::u16string(1, char16_t(u'0' + id)));
        // Right and bottom are exclusive: the button's last column is 119 and its last row 69. A
        // failed creation is reported but the object is still returned, so the pointer is never
        // null.
        EXPECT_TRUE(button->Create(caption, WS_VISIBLE | WS_TABSTOP | style, RECT { 20, 40, 120, 70 },
            &parent, static_cast<UINT>(id)));
        button->setAlpha(1.0f, TRUE);
        // Lets the first paint happen, so that lastTextRect and the pixels are already valid when
        // the caller gets the button.
        driver.runUntilIdle();
        return button;
    }
    // Counts the pixels of exactly this colour; right and bottom are left out, as in any RECT.
    int count(const RECT& r, COLORREF colour) const
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += UiDriver::pixel(x, y) == colour ? 1 : 0;
        return n;
    }

    // Declared first, so it is built before the driver that refers to it and before the window,
    // and is destroyed after both.
    testsupport::UiFixture ui;
    UiDriver driver { ui };
    CSkin skin;
    CWnd parent;
};

TEST_F(ButtonTest, LooksUseTheirSurfaceBorderAndTextColours)
{
    // One row per look: how to make the button, how to bring it into the look, and which of the
    // skin's colours must then appear.
    struct Look {
        const char* name;
        DWORD style;
        std::function<void(CSkinButtonWnd&)> enter;
        CSkin::ButtonColour surface;
        CSkin::ButtonColour border;
        CSkin::ButtonColour text;
        // Whether the caption has a shadow; in this table only the normal, hovered and unchecked
        // looks do.
        bool shadow;
        // Counted from the button's left edge. It is 1 for the pressed and checked looks, because
        // there the shadow line takes column 0 and pushes the frame one pixel in.
        int borderX; // column of the frame's left edge
    };
    const Look looks[] = {
        { "normal", 0, [](CSkinButtonWnd&) {}, CSkin::kBtnSurfaceNormal, CSkin::kBtnBorderNormal,
            CSkin::kBtnTextNormal, true, 0 },
        { "focus", 0, [](CSkinButtonWnd& b) { b.SetFocus(); }, CSkin::kBtnSurfaceFocus,
            CSkin::kBtnBorderFocus, CSkin::kBtnTextFocus, false, 0 },
        { "pressed", 0, [](CSkinButtonWnd& b) { b.SendMessage(BM_SETSTATE, TRUE); },
            CSkin::kBtnSurfacePressed, CSkin::kBtnBorderPressed, CSkin::kBtnTextPressed, false, 1 },
        { "hovered", 0,
            [](CSkinButtonWnd& b) {
                // Hovering needs both steps: tracking is switched on, then a move arrives at a
                // point inside the button, given in its client coordinates.
                b.setTrackHover(true, FALSE);
                b.SendMessage(WM_MOUSEMOVE, 0, LPARAM(MAKELONG(5, 5)));
            },
            CSkin::kBtnSurfacePressed, CSkin::kBtnBorderNormal, CSkin::kBtnTextPressed, true, 0 },
        { "disabled", 0, [](CSkinButtonWnd& b) { b.EnableWindow(FALSE); }, CSkin::kBtnSurfaceDisabled,
            CSkin::kBtnBorderDisabled, CSkin::kBtnTextDisabled, false, 0 },
        { "checked", BS_CHECKBOX, [](CSkinButtonWnd& b) { b.SendMessage(BM_SETCHECK, 1); },
            CSkin::kBtnSurfacePressed, CSkin::kBtnBorderPressed, CSkin::kBtnTextPressed, false, 1 },
        { "unchecked", BS_CHECKBOX, [](CSkinButtonWnd& b) { b.SendMessage(BM_SETCHECK, 0); },
            CSkin::kBtnSurfaceNormal, CSkin::kBtnBorderNormal, CSkin::kBtnTextNormal, true, 0 },
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        // The button of the last round is gone before this one is made, so each look starts from a
        // fresh window in the same place, without a leftover focus or pressed state.
        auto button = make(1, look.style, u"WWW");
        look.enter(*button);
        driver.runUntilIdle();
        // Three pixels in from the corner is clear of the frame and of the caption, whose room
        // starts 19 pixels from the left edge.
        EXPECT_EQ(UiDriver::pixel(23, 43), colourOf(skin, look.surface));
        EXPECT_EQ(UiDriver::pixel(20 + look.borderX, 55), colourOf(skin, look.border));
        // Leaves out the outermost ring of pixels on all four sides.
        const RECT inside { 21, 41, 119, 69 };
        EXPECT_GT(count(inside, colourOf(skin, look.text)), 0);
        // Compares two truth values, so a shadow that appears where the table has none fails just
        // like a missing one.
        EXPECT_EQ(count(inside, colourOf(skin, CSkin::kBtnTextShadow)) > 0, look.shadow);
    }
}

TEST_F(ButtonTest, RaisedShadowLinesAndTheFlatLook)
{
    const COLORREF shadow = colourOf(skin, CSkin::kBtnBorderShadow);
    // Without a caption no text can cover the pixels looked at below.
    auto button = make(1, 0, u"");
    // At rest the shadow runs along the bottom and up the right edge.
    EXPECT_EQ(UiDriver::pixel(60, 69), shadow);
    EXPECT_EQ(UiDriver::pixel(119, 50), shadow);
    EXPECT_NE(UiDriver::pixel(60, 40), shadow);
    // The frame lies one row above the bottom shadow line: row 68 against row 69.
    EXPECT_EQ(UiDriver::pixel(60, 68), colourOf(skin, CSkin::kBtnBorderNormal));
    // Pressed: along the top and down the left edge.
    button->SendMessage(BM_SETSTATE, TRUE);
    driver.runUntilIdle();
    EXPECT_EQ(UiDriver::pixel(60, 40), shadow);
    EXPECT_EQ(UiDriver::pixel(20, 50), shadow);
    EXPECT_NE(UiDriver::pixel(60, 69), shadow);
    EXPECT_EQ(UiDriver::pixel(60, 69), colourOf(skin, CSkin::kBtnBorderPressed));
    // With hover tracking: only a frame around the whole button.
    button->SendMessage(BM_SETSTATE, FALSE);
    button->setTrackHover(true, TRUE);
    driver.runUntilIdle();
    EXPECT_EQ(UiDriver::pixel(60, 69), colourOf(skin, CSkin::kBtnBorderNormal));
    EXPECT_EQ(UiDriver::pixel(119, 50), colourOf(skin, CSkin::kBtnBorderNormal));
    // Looks through the whole button, since the flat look must not leave a shadow line on any
    // side.
    EXPECT_EQ(count(RECT { 20, 40, 120, 70 }, shadow), 0);
    // Leaving the border off leaves the surface to the edge.
    button->setDrawFlags(false, TRUE);
    driver.runUntilIdle();
    // This is the very corner, which the frame would cover if it were still drawn.
    EXPECT_EQ(UiDriver::pixel(20, 40), colourOf(skin, CSkin::kBtnSurfaceNormal));
}

TEST_F(ButtonTest, ShortenedCaptions)
{
    // Made only for its font, so that the widths are measured with the font the tested buttons
    // draw with.
    auto probe = make(9);
    HDC screen = GetDC(HWND());
    const HGDIOBJ old = SelectObject(screen, HGDIOBJ(probe->font()));
    auto measure = [&](const std::u16string& text) {
        // With DT_CALCRECT nothing is drawn and the rectangle shrinks to the text. As left is 0,
        // right is then the width; 1000 is wide enough that these short captions don't wrap.
        RECT r { 0, 0, 1000, 100 };
        DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &r,
            DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
        return static_cast<int>(r.right);
    };
    // The shown text is as many characters long as fit, with up to three of the last turned into
    // dots: room for 7 of 12 gives four letters and three dots, room for 1 of 2 gives a single
    // dot, and a caption that fits whole stays as it is.
    struct Case {
        std::u16string caption;
        int fitting; // characters that fit
        std::u16string shown;
    };
    const Case cases[] = {
        { u"MMMMMMMMMMMM", 7, u"MMMM..." },
        { u"MM", 1, u"." },
        { u"MMM", 3, u"MMM" },
    };
    std::vector<int> widths;
    for (const Case& c : cases)
        widths.push_back(measure(c.caption.substr(0, static_cast<std::size_t>(c.fitting))));
    // The old font goes back before the DC is released, as the probe still owns the one selected
    // here.
    SelectObject(screen, old);
    ReleaseDC(HWND(), screen);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].caption.begin(), cases[i].caption.end()));
        // Text room: the button less a pixel on each side and the indent.
        auto button = make(2, 0, cases[i].caption.c_str());
        // If the measured text is 70 pixels wide, the button becomes 70 + 2 + 18 = 90 wide, which
        // leaves exactly 70 for the caption.
        button->MoveWindow(20, 40, widths[i] + 2 + 18, 30);
        driver.runUntilIdle();
        EXPECT_EQ(button->shownText(), cases[i].shown);
    }
}

// A one-line caption cut in the middle keeps its start and its end. The rooms are
// those of the expected texts (a pixel more, for the rounding of widths
// measured apart); digits share one width, so the cuts fall where the
// table says whatever the face.
TEST_F(ButtonTest, MiddleCutCaptions)
{
    struct Case {
        const char* what;
        std::u16string caption;
        std::u16string shown; // whose width, with a pixel more, is the room
    };
    // The rooms decide the cuts. The 19 digits get room for four, the dots and four, so both ends
    // keep the same share. In the fourth row six digits survive, one at the start and five at the
    // end.
    const Case cases[] = {
        { "a place, then its street: the street whole", u"Mühlenau, Ring 12", u"Mühl..., Ring 12" },
        { "no comma: half the room each", u"0123456789012345678", u"0123...5678" },
        { "the part after the comma fits", u"0123456789, 12", u"0123..., 12" },
        { "it does not: the start gets a quarter", u"01, 234567890123", u"0...90123" },
        { "blanks at the seam go", u"012 4567 901", u"012 ... 901" },
        { "room for the dots alone", u"0123456789", u"..." },
    };
    auto probe = make(9);
    HDC screen = GetDC(HWND());
    const HGDIOBJ old = SelectObject(screen, HGDIOBJ(probe->font()));
    std::vector<int> widths;
    for (const Case& c : cases) {
        RECT r { 0, 0, 1000, 100 };
        DrawTextW(screen, c.shown.c_str(), static_cast<int>(c.shown.size()), &r,
            DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        widths.push_back(static_cast<int>(r.right) + 1);
    }
    SelectObject(screen, old);
    ReleaseDC(HWND(), screen);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        auto button = make(2, 0, c.caption.c_str());
        button->setTextFormat(DT_NOPREFIX | DT_SINGLELINE | DT_WORDBREAK | DT_VCENTER); // a list row's
        // Shortening in the middle is switched on here; the buttons of the test above, without it,
        // are cut at the end.
        button->setShortenInMiddle(true);
        // Text room: the button less a pixel on each side and the indent.
        button->MoveWindow(20, 40, widths[i] + 2 + 18, 30);
        button->Invalidate(); // a width the button had already is no new size
        driver.runUntilIdle();
        // The room was measured with the blanks next to the dots, but the button drops them. The
        // two loops do the same to the expected text: 012 ... 901 becomes 012...901. Each erase
        // shortens the string, so both loops end.
        std::u16string expected = c.shown;
        for (std::size_t blank; (blank = expected.find(u" ...")) != std::u16string::npos;)
            expected.erase(blank, 1);
        for (std::size_t blank; (blank = expected.find(u"... ")) != std::u16string::npos;)
            expected.erase(blank + 3, 1);
        EXPECT_EQ(button->shownText(), expected);
    }
}

TEST_F(ButtonTest, AMegabyteCaptionIsShortenedAtOnce)
{
    // Removing one character at a time and measuring the rest again took
    // minutes here; the shortened caption costs a few short measurements.
    const std::u16string caption(1 << 20, u'M');
    // The first paint inside make already shortens the caption; it isn't counted, because counting
    // is switched on only afterwards.
    auto button = make(3, 0, caption.c_str());
    EXPECT_EQ(button->shownText().substr(button->shownText().size() - 3), u"...");
    button->countMeasures = true;
    // Each width differs from the one before, starting from the 100 the button was made with, so
    // every move is a real change of size and leads to a new paint.
    for (int width : { 110, 140, 90 }) {
        SCOPED_TRACE(width);
        // The counters would otherwise carry the numbers of the previous width over into this one.
        button->measures = 0;
        button->measuredChars = 0;
        button->MoveWindow(20, 40, width, 30);
        // Paints at once, so the counters below already cover this width.
        button->UpdateWindow();
        // Doubling to a length that does not fit, then halving the step:
        // about two measurements per bit of the length shown, none of them
        // much longer than that.
        EXPECT_GT(button->measures, 0u);
        // The check above makes sure that something was measured at all; without it these upper
        // limits would also hold if no paint had happened.
        EXPECT_LE(button->measures, 20u);
        // That is 1280 characters for all measurements together, while measuring the whole caption
        // just once would cost 1048576.
        EXPECT_LE(button->measuredChars, 20u * 64u);
        const std::u16string shown = button->shownText();
        // Stops the test here, because size() - 3 below would wrap round for a shorter text.
        ASSERT_GT(shown.size(), 3u);
        EXPECT_LT(shown.size(), 40u);
        EXPECT_EQ(shown.substr(shown.size() - 3), u"...");
        EXPECT_EQ(shown.substr(0, shown.size() - 3), caption.substr(0, shown.size() - 3));
    }
}

TEST_F(ButtonTest, PressedOffsetMovesTheCaptionExceptInCheckMode)
{
    auto button = make(1);
    // A copy, as the next paint overwrites the recorded rectangle.
    const RECT rest = button->lastTextRect;
    // The sum is 19 in the button's own coordinates: one pixel for the edge and 18 for the indent.
    EXPECT_EQ(rest.left, 21 - 20 + 18);
    button->SendMessage(BM_SETSTATE, TRUE);
    driver.runUntilIdle();
    EXPECT_EQ(button->lastTextRect.left, rest.left + 1);
    EXPECT_EQ(button->lastTextRect.top, rest.top + 1);
    EXPECT_EQ(button->setPressedStyle(1, TRUE), 0);
    EXPECT_EQ(button->setPressedStyle(2, TRUE), 6);
    // Read after both calls above, the offset is straight down by two, no longer the one pixel
    // right and down of the first press.
    EXPECT_EQ(button->pressedOffset().x, 0);
    EXPECT_EQ(button->pressedOffset().y, 2);

    auto check = make(2, BS_CHECKBOX);
    ASSERT_TRUE(check->checkMode());
    const RECT checkRest = check->lastTextRect;
    check->SendMessage(BM_SETSTATE, TRUE);
    driver.runUntilIdle();
    // The button is held down just as the push button was, yet its caption must stay where it
    // rested.
    EXPECT_EQ(check->lastTextRect.left, checkRest.left);
    EXPECT_EQ(check->lastTextRect.top, checkRest.top);
}

TEST_F(ButtonTest, CheckMessagesStylesAndDialogCodes)
{
    auto check = make(1, BS_CHECKBOX);
    struct Step {
        WPARAM state;
        int checked;
    };
    // States 1 and 2 check the button; 0, 3 and 7 leave it unchecked. The steps run on one button
    // in this order, so state 3 finds it checked and has to clear it.
    for (const Step& s : { Step { 2, 1 }, Step { 3, 0 }, Step { 1, 1 }, Step { 0, 0 }, Step { 7, 0 } }) {
        check->SendMessage(BM_SETCHECK, s.state);
        EXPECT_EQ(check->SendMessage(BM_GETCHECK), s.checked) << "state " << s.state;
        EXPECT_EQ(check->GetCheck(), s.checked);
    }
    // A push button has no checked state.
    auto push = make(2, BS_DEFPUSHBUTTON);
    push->SetCheck(TRUE);
    EXPECT_EQ(push->GetCheck(), 0);
    EXPECT_TRUE(push->isDefault());
    // The window itself keeps the owner-draw type, which excludes the default type in the same
    // bits. Being the default button is therefore visible only through isDefault and the dialog
    // code.
    EXPECT_EQ(UiDriver::style(push->m_hWnd) & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_TRUE(push->SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON);
    push->SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    EXPECT_FALSE(push->isDefault());
    // BM_SETSTYLE changes what the button reports about itself, but must not replace the
    // owner-draw type, or the system would draw it.
    EXPECT_EQ(UiDriver::style(push->m_hWnd) & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_TRUE(push->SendMessage(WM_GETDLGCODE) & DLGC_UNDEFPUSHBUTTON);

    // Opaque, or without a DC: refused.
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    // The DC is a valid one here, so the refusal comes from the button being opaque.
    EXPECT_EQ(push->setBackground(&dc), 5);
    // Made translucent first, so that the missing DC is the only reason left for the next refusal.
    push->setAlpha(0.5f, FALSE);
    EXPECT_EQ(push->setBackground(nullptr), 5);
    EXPECT_FALSE(push->ready());
}

TEST_F(ButtonTest, TranslucentStaysBlankUntilItsBackground)
{
    driver.runUntilIdle();
    // Taken before the button exists, so it is the page's own colour at this point.
    const COLORREF under = UiDriver::pixel(23, 43);
    RecordingButton button(u"t");
    ASSERT_TRUE(button.Create(u"Go", WS_VISIBLE, RECT { 20, 40, 120, 70 }, &parent, 3));
    button.setAlpha(0.2f, TRUE);
    // 0.2 of 255 is 51, the weight used in the mixing below.
    EXPECT_EQ(button.alpha(), 51);
    driver.runUntilIdle();
    EXPECT_FALSE(button.ready());
    EXPECT_EQ(UiDriver::pixel(23, 43), under);
    // All 3000 pixels must still show the page, so neither surface, frame nor caption may have
    // been drawn.
    EXPECT_EQ(count(RECT { 20, 40, 120, 70 }, under), 100 * 30);

    HDC dc = GetDC(parent.m_hWnd);
    // The page's DC serves as the background. FromHandle only wraps the handle and doesn't own it,
    // so it still has to be released below.
    EXPECT_EQ(button.setBackground(CDC::FromHandle(dc)), 0);
    ReleaseDC(parent.m_hWnd, dc);
    driver.runUntilIdle();
    const COLORREF surface = colourOf(skin, CSkin::kBtnSurfaceNormal);
    // The weights 51 and 204 add up to 255. A surface of 40 over a background of 200 gives (2040 +
    // 40800) / 255 = 168.
    auto mix = [](int s, int b) { return (s * 51 + b * 204) / 255; };
    EXPECT_EQ(UiDriver::pixel(23, 43),
        onScreen(RGB(mix(GetRValue(surface), GetRValue(under)), mix(GetGValue(surface), GetGValue(under)),
            mix(GetBValue(surface), GetBValue(under)))));
}

TEST_F(ButtonTest, WithoutASkinTheSystemColours)
{
    // Has to come before the button is made, as the fixture has already set its own skin.
    CSkinButtonWnd::setSkin(nullptr);
    CSkinButtonWnd button(u"back");
    EXPECT_EQ(button.colour(CSkin::kBtnTextNormal), GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(button.colour(CSkin::kBtnTextFocus), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(button.colour(CSkin::kBtnSurfaceDisabled), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_FALSE(button.font());
    CSkinButtonWnd::setSkin(&skin);
    // The button was made without a skin; after this call it answers with the colours of the one
    // just set.
    button.applySkin(FALSE);
    EXPECT_EQ(button.colour(CSkin::kBtnSurfaceNormal), colourOf(skin, CSkin::kBtnSurfaceNormal));
}

TEST(SkinPointers, ResetEmptiesThem)
{
    testsupport::UiFixture ui;
    CSkin skin;
    CSkinButtonWnd::setSkin(&skin);
    setViewSkin(&skin);
    EXPECT_EQ(viewSkin(), &skin);
    // Both pointers refer to a skin that lives only in this test; the reset must empty them so
    // that no later test finds a pointer to a dead object.
    platform::ui::resetForTests();
    EXPECT_EQ(CSkinButtonWnd::skin(), nullptr);
    EXPECT_EQ(viewSkin(), nullptr);
}

// The page of the screenshots: one button of each look, a translucent one,
// a check button both ways, a shortened caption and the back icon, a framed
// label and a progress bar.
struct ButtonPage {
    // Positions are written for a screen of 240 x 320; the two factors stretch them to the size
    // the fixture has.
    explicit ButtonPage(testsupport::ControlsFixture& fixture)
        : page(fixture.screen())
        , sx(fixture.screen().width() / 240.0)
        , sy(fixture.screen().height() / 320.0)
        , landscape(fixture.screen().landscape())
    {
    }

    // Creates the page first, as the parent of the buttons, then the buttons, and last sets what
    // needs them to exist. It gives up with false at the first window that can't be created.
    bool build(CSkin& skin)
    {
        if (!page.create())
            return false;
        struct Entry {
            CSkinButtonWnd* button;
            const char16_t* caption;
            DWORD style;
            float alpha;
        };
        // The order matters: it gives each button its place, its id (100 and up) and its turn in
        // the tab order.
        const Entry entries[] = {
            { &normal, u"Normal", 0, 1.0f },
            { &focused, u"Focused", 0, 1.0f },
            { &pressed, u"Pressed", 0, 1.0f },
            { &hovered, u"Hovered", 0, 1.0f },
            { &disabled, u"Disabled", 0, 1.0f },
            { &translucent, u"Translucent", 0, skin.btnAlphaNormal },
            { &checked, u"Checked", BS_CHECKBOX, 1.0f },
            { &unchecked, u"Unchecked", BS_CHECKBOX, 1.0f },
            { &shortened, u"Destinationsandwaypoints", 0, 1.0f },
            { &back, u"A", 0, 1.0f },
        };
        int index = 0;
        for (const Entry& s : entries) {
            // Landscape fills two columns of five from top to bottom, portrait five rows of two
            // from left to right. Index 7 is at column 1, row 3 in portrait, so x = 124 and y =
            // 122; in landscape it is at column 1, row 2, so y = 76.
            const int column = landscape ? index / 5 : index % 2;
            const int row = landscape ? index % 5 : index / 2;
            const int x = landscape ? 8 + column * 116 : 8 + column * 116;
            const int y = landscape ? 8 + row * 34 : 8 + row * 38;
            // Both edges are scaled from design coordinates, rather than adding a scaled width to
            // a scaled left edge, so rounding doesn't build up.
            const RECT r { px(x), py(y), px(x + 108), py(y + (landscape ? 28 : 32)) };
            if (!s.button->Create(s.caption, WS_VISIBLE | WS_TABSTOP | s.style, r, &page, 100 + index))
                return false;
            s.button->setAlpha(s.alpha, FALSE);
            page.addButton(*s.button);
            ++index;
        }
        back.setFont(skin.symbolsSmallFont());
        hovered.setTrackHover(true, FALSE);
        // Works only because this button was made with BS_CHECKBOX; a push button ignores it.
        checked.SetCheck(TRUE);
        label.setText(u"Framed label");
        label.setTextColor(RGB(255, 255, 255));
        label.setFrameColor(RGB(255, 255, 255));
        label.setFrame(true);
        label.setFont(skin.normalFont());
        bar.setTextColor(RGB(255, 255, 255));
        bar.setFont(skin.normalFont());
        return true;
    }

    // Brings the buttons into their looks for the picture.
    void pose(UiDriver& driver)
    {
        disabled.EnableWindow(FALSE);
        focused.SetFocus();
        // Set by message and not by a tap, so the focus stays on the button that has just received
        // it.
        pressed.SendMessage(BM_SETSTATE, TRUE);
        hovered.SendMessage(WM_MOUSEMOVE, 0, LPARAM(MAKELONG(4, 4)));
        driver.runUntilIdle();
    }

    int px(int x) const { return static_cast<int>(x * sx); }
    int py(int y) const { return static_cast<int>(y * sy); }
    POINT centre(const CWnd& w) const
    {
        const RECT r = UiDriver::windowRect(w.m_hWnd);
        return { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
    }

    // Declared before the buttons and labels, so it outlives them when the members are destroyed
    // in reverse order.
    testsupport::ControlsTestPage page;
    double sx;
    double sy;
    bool landscape;
    CSkinButtonWnd normal { u"normal" };
    CSkinButtonWnd focused { u"focused" };
    CSkinButtonWnd pressed { u"pressed" };
    CSkinButtonWnd hovered { u"hovered" };
    CSkinButtonWnd disabled { u"disabled" };
    CSkinButtonWnd translucent { u"translucent" };
    CSkinButtonWnd checked { u"checked" };
    CSkinButtonWnd unchecked { u"unchecked" };
    CSkinButtonWnd shortened { u"shortened" };
    CSkinButtonWnd back { u"back" };
    CLayoutLabel label { u"label" };
    CProgressBarLabel bar { u"bar" };
};

class ButtonPageTest : public testing::TestWithParam<testsupport::ControlsScreenSize> { };

TEST_P(ButtonPageTest, ScreenshotOfEveryLook)
{
    testsupport::ControlsFixture fixture(GetParam());
    ASSERT_TRUE(fixture.ok()) << fixture.error();
    UiDriver driver(fixture.ui());
    ButtonPage page(fixture);
    ASSERT_TRUE(page.build(fixture.skin()));
    // Places both labels below the grid of buttons, whose last row ends at 172 in landscape and at
    // 192 in portrait.
    const std::string layout = page.landscape
        ? "[label]\r\nx=8\r\ny=180\r\ncx=100\r\ncy=24\r\n[bar]\r\nx=124\r\ny=180\r\ncx=100\r\ncy=24\r\n"
        : "[label]\r\nx=8\r\ny=200\r\ncx=108\r\ncy=24\r\n[bar]\r\nx=124\r\ny=200\r\ncx=108\r\ncy=24\r\n";
    const std::u16string file = fixture.screen().layoutFolder() + u"pagelt.ini";
    ASSERT_TRUE(fixture.root().writeFile(file, layout));
    page.label.loadLayout(file.c_str());
    page.bar.loadLayout(file.c_str());
    RECT changed {};
    EXPECT_TRUE(page.bar.setPercent(37, changed));
    page.page.addLabel(page.label);
    page.page.addLabel(page.bar);
    page.pose(driver);

    // The translucent button: 20 % of the surface over the background.
    const CSkin& skin = fixture.skin();
    // Cut off to a whole number, as a translucent button's alpha of 0.2 gives 51.
    const int alpha = static_cast<int>(skin.btnAlphaNormal * 255.0f);
    const RECT t = UiDriver::windowRect(page.translucent.m_hWnd);
    const int x = t.left + 3;
    const int y = t.top + 3;
    // Read from the page's own background, because the screen already shows the mixture at this
    // point.
    const COLORREF under = page.page.background().GetPixel(x, y);
    const COLORREF surface = skin.btnColours[CSkin::kBtnSurfaceNormal];
    auto mix = [&](int s, int b) { return (s * alpha + b * (255 - alpha)) / 255; };
    EXPECT_EQ(UiDriver::pixel(x, y),
        onScreen(RGB(mix(GetRValue(surface), GetRValue(under)), mix(GetGValue(surface), GetGValue(under)),
            mix(GetBValue(surface), GetBValue(under)))));
    EXPECT_NE(page.shortened.shownText(), u"Destinationsandwaypoints");
    EXPECT_EQ(page.shortened.shownText().substr(page.shortened.shownText().size() - 3), u"...");
#ifdef TREKKO_SCREENSHOT_DIR
    // The picture is taken only in builds that define the folder; the checks above run in every
    // build.
    EXPECT_FALSE(fixture.screenshot("buttons").empty());
#endif
}

INSTANTIATE_TEST_SUITE_P(Sizes, ButtonPageTest,
    testing::Values(testsupport::ControlsScreenSize::Portrait, testsupport::ControlsScreenSize::Landscape,
        testsupport::ControlsScreenSize::Large));

TEST(ButtonWalk, TapsHoldsReleasesAndFocus)
{
    testsupport::ControlsFixture fixture;
    ASSERT_TRUE(fixture.ok()) << fixture.error();
    UiDriver driver(fixture.ui());
    ButtonPage page(fixture);
    ASSERT_TRUE(page.build(fixture.skin()));
    driver.runUntilIdle();
    const int checkId = page.unchecked.GetDlgCtrlID();

    // A tap on the check button checks it, and the page still hears the click.
    POINT c = page.centre(page.unchecked);
    driver.tap(c.x, c.y);
    // The button was made unchecked, so a single tap has to turn it.
    EXPECT_EQ(page.unchecked.GetCheck(), 1);
    EXPECT_EQ(page.page.clicks(checkId), 1);

    // A double tap is two clicks.
    page.page.clearCommands();
    c = page.centre(page.normal);
    driver.tap(c.x, c.y);
    // The system may report the second of two quick taps as a double click instead of another
    // press; it must still count as a click.
    driver.tap(c.x, c.y);
    EXPECT_EQ(page.page.clicks(page.normal.GetDlgCtrlID()), 2);

    // Pressing and holding shows the pressed surface.
    page.page.clearCommands();
    driver.press(c.x, c.y);
    const RECT n = UiDriver::windowRect(page.normal.m_hWnd);
    // The skin here is the one the fixture loaded, whose colours need not fit the screen's bits
    // exactly, hence onScreen.
    EXPECT_EQ(UiDriver::pixel(n.left + 3, n.top + 3),
        onScreen(fixture.skin().btnColours[CSkin::kBtnSurfacePressed]));
    // Released outside: no click.
    driver.move(n.right + 40, n.bottom + 40);
    // The stylus has already left the button when it is lifted. The commands were cleared before
    // the press, so a count of zero concerns this press alone.
    driver.release(n.right + 40, n.bottom + 40);
    EXPECT_EQ(page.page.clicks(page.normal.GetDlgCtrlID()), 0);

    // Disabling the focused button moves the focus to the next tab item.
    page.normal.SetFocus();
    // Stops the test if the focus never arrived, since the move checked below would then mean
    // nothing.
    ASSERT_EQ(UiDriver::focus(), page.normal.m_hWnd);
    page.normal.EnableWindow(FALSE);
    driver.runUntilIdle();
    // This button was created right after the disabled one, which makes it the next tab stop.
    EXPECT_EQ(UiDriver::focus(), page.focused.m_hWnd);
}

} // namespace
