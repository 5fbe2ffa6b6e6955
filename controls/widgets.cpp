/*
 * Draws skinned widgets for distances, arrival times, text cells, a schematic picture and a zoom
 * bar. Setters store their value under m_lock and do not ask for a repaint; the next paint message
 * reads what is stored. The buffered widgets share one OnPaint, which restores the background,
 * lets drawContent() draw into the off-screen buffer and then brings that to the screen. The
 * picture widget does its work while erasing, and the zoom bar paints straight to the window.
 * Painting holds m_lock throughout and may call methods that take it again, so the lock has to be
 * one that its thread can re-enter.
 */
#include "controls/widgets.h"

#include "controls/resolution.h"
#include "controls/skin.h"
#include "controls/unittexts.h"
#include "mapdisplay/maskedbitmap.h"
#include "mapdisplay/schematicview.h"
#include "navlib/imapcontrol.h"
#include "platform/mfc/afx.h"
#include "platform/text/wprintf.h"
#include "platform/ui/gdi.h"
#include "platform/ui/winuser.h"

#include <algorithm>
#include <utility>

namespace {

// The height text needs in a font, measured with the format plus DT_CALCRECT
// in a box of the given width and height.
int textHeight(HDC dc, HFONT font, const std::u16string& text, UINT format, int width, int height = 0)
{
    // Without a font the text is measured in whatever font the DC holds. DT_CALCRECT draws nothing
    // and only adjusts the rectangle.
    HGDIOBJ old = font ? SelectObject(dc, font) : HGDIOBJ();
    RECT r { 0, 0, width, height };
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
    if (font)
        SelectObject(dc, old);
    return r.bottom - r.top;
}

int textWidth(HDC dc, HFONT font, const std::u16string& text, UINT format, int width)
{
    if (text.empty())
        return 0;
    HGDIOBJ old = font ? SelectObject(dc, font) : HGDIOBJ();
    RECT r { 0, 0, width, 0 };
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
    if (font)
        SelectObject(dc, old);
    return r.right - r.left;
}

void drawText(HDC dc, HFONT font, const std::u16string& text, RECT r, UINT format)
{
    if (text.empty())
        return;
    HGDIOBJ old = font ? SelectObject(dc, font) : HGDIOBJ();
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    if (font)
        SelectObject(dc, old);
}

void line(HDC dc, int x0, int y0, int x1, int y1)
{
    // LineTo leaves out its end point, so a line from r.left to r.right ends one pixel before
    // r.right, just as a filled rectangle does.
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// A one-pixel pen in a colour, selected for the scope.
class PenScope {
public:
    // Members are initialised in the order of their declaration, so m_pen must stay declared
    // before m_old, whose initialiser selects it.
    PenScope(HDC dc, COLORREF colour)
        : m_dc(dc)
        , m_pen(CreatePen(PS_SOLID, 1, colour))
        , m_old(SelectObject(dc, m_pen))
    {
    }
    ~PenScope()
    {
        // The old pen goes back first, because GDI does not properly delete an object that is
        // still selected in a DC.
        SelectObject(m_dc, m_old);
        DeleteObject(m_pen);
    }
    PenScope(const PenScope&) = delete;
    PenScope& operator=(const PenScope&) = delete;

private:
    HDC m_dc;
    HPEN m_pen;
    HGDIOBJ m_old;
};

// A screen DC for measuring, released at the end of the scope.
class MeasureDc {
public:
    MeasureDc()
        : m_dc(GetDC(HWND()))
    {
    }
    // A DC from GetDC has to go back through ReleaseDC with the same window, here none for the
    // whole screen; DeleteDC is for DCs that were created.
    ~MeasureDc() { ReleaseDC(HWND(), m_dc); }
    MeasureDc(const MeasureDc&) = delete;
    MeasureDc& operator=(const MeasureDc&) = delete;
    HDC get() const { return m_dc; }

private:
    HDC m_dc;
};

// The brush must be null or one owned by the caller, since a non-null handle is deleted before it
// is replaced.
void remake(HBRUSH& brush, COLORREF colour)
{
    if (brush)
        DeleteObject(brush);
    brush = CreateSolidBrush(colour);
}

void drop(HBRUSH& brush)
{
    if (brush)
        DeleteObject(brush);
    brush = HBRUSH();
}

int scaledX(int design) { return theResolution().scaleX(design); }

int scaledY(int design) { return theResolution().scaleY(design); }

} // namespace

// ---------------------------------------------------------------------------

void CBufferedWidget::OnPaint()
{
    ScopedLockGuard guard(m_lock);
    if (!m_blend.hasPicture()) {
        // Without a picture there is nothing to draw, but the update region must still be emptied,
        // or Windows would go on sending WM_PAINT.
        ValidateRect(m_hWnd, nullptr);
        return;
    }
    // The content is drawn afresh over the clean background each time.
    restoreBackground();
    if (CDC* dc = m_blend.beginDraw()) {
        RECT client {};
        GetClientRect(&client);
        const int oldMode = dc->SetBkMode(TRANSPARENT);
        const COLORREF oldColour = dc->SetTextColor(m_textColour);
        drawContent(*dc, client);
        dc->SetTextColor(oldColour);
        dc->SetBkMode(oldMode);
        m_blend.endDraw();
    }
    // Beginning the paint erases, which copies the buffer to the screen.
    CPaintDC paint(this);
}

// ---------------------------------------------------------------------------

CDigitWidget::CDigitWidget(std::u16string key)
    : CBufferedWidget(std::move(key))
{
    setFrame(true, 2);
    makeBrushes();
}

CDigitWidget::~CDigitWidget()
{
    drop(m_barBrush);
    drop(m_lineBrush);
}

void CDigitWidget::makeBrushes()
{
    remake(m_barBrush, m_secondColour);
    remake(m_lineBrush, m_frameColour);
}

void CDigitWidget::applySkin(CSkin* skin)
{
    if (!skin)
        return;
    ScopedLockGuard guard(m_lock);
    // The base comes first so that the brushes are made from the colours as it leaves them. The
    // fonts are only borrowed from the skin and are not deleted here.
    CBufferedWidget::applySkin(skin);
    makeBrushes();
    m_numberFont = skin->xtraLargeBoldFont();
    m_unitFont = skin->normalBoldFont();
    m_arrowFont = skin->symbolsNormalFont();
}

void CDigitWidget::setValue(std::int16_t value)
{
    ScopedLockGuard guard(m_lock);
    m_value = value;
}

void CDigitWidget::setValue2(std::int32_t metres)
{
    ScopedLockGuard guard(m_lock);
    m_distance = metres;
}

std::int16_t CDigitWidget::value()
{
    ScopedLockGuard guard(m_lock);
    return m_value;
}

std::int32_t CDigitWidget::value2()
{
    ScopedLockGuard guard(m_lock);
    return m_distance;
}

void CDigitWidget::setArrow(bool on)
{
    ScopedLockGuard guard(m_lock);
    arrow = on;
}

bool CDigitWidget::hasArrow()
{
    ScopedLockGuard guard(m_lock);
    return arrow;
}

// Divides the height, counted from 0 to inner.bottom, into nine segments. With a bottom of 95 and
// a frame of 2, s is 10 and rest is 5; value 50 gives a fillTop of 95 + 2 - 5 - 50 = 42. Only
// whole tens count, so 59 fills as much as 50, and from 100 on the bar is full.
CDigitWidget::Bar CDigitWidget::barGeometry(const RECT& inner, int frameWidth, int value)
{
    Bar bar;
    bar.s = inner.bottom / 9;
    bar.rest = inner.bottom - 9 * bar.s;
    if (value <= 99)
        bar.fillTop = inner.bottom + frameWidth - bar.rest - (value / 10) * bar.s;
    else
        bar.fillTop = inner.top;
    return bar;
}

// Cuts behind the last digit, searching from the end, so "1.5km" keeps its point and becomes "1.5"
// and "km". A text without digits goes wholly to the unit.
void CDigitWidget::splitNumber(const std::u16string& text, std::u16string& number, std::u16string& unit)
{
    std::size_t cut = 0;
    for (std::size_t i = text.size(); i > 0; --i) {
        if (text[i - 1] >= u'0' && text[i - 1] <= u'9') {
            cut = i;
            break;
        }
    }
    number = text.substr(0, cut);
    unit = text.substr(cut);
}

void CDigitWidget::drawContent(CDC& dc, const RECT& client)
{
    HDC hdc = dc.GetSafeHdc();
    const RECT r { client.left + m_frameWidth, client.top + m_frameWidth, client.right - m_frameWidth,
        client.bottom - m_frameWidth };
    // A value of 1 or more shows the bar instead of the distance; 0 or less shows the text.
    if (m_value >= 1) {
        const Bar bar = barGeometry(r, m_frameWidth, m_value);
        const RECT fill { r.left, bar.fillTop, r.right, r.bottom };
        FillRect(hdc, &fill, m_barBrush);
        PenScope pen(hdc, m_frameColour);
        // Eight lines part the nine segments. The pixel rows left over by the division are then
        // covered with lines from the bottom up: a bottom of 95 and a rest of 5 give rows 95 to
        // 91.
        for (int i = 1; i <= 8; ++i)
            line(hdc, r.left, i * bar.s + 1, r.right, i * bar.s + 1);
        for (int j = 1; j <= bar.rest; ++j)
            line(hdc, r.left, r.bottom - j + 1, r.right, r.bottom - j + 1);
        return;
    }
    const TextPlaces places = textPlaces(hdc, r);
    std::u16string text;
    formatDistanceShort(text, m_distance);
    std::u16string number;
    std::u16string unit;
    splitNumber(text, number, unit);
    constexpr UINT kFormat = DT_CENTER | DT_VCENTER | DT_NOPREFIX;
    if (arrow)
        drawText(hdc, m_arrowFont, m_arrowText, places.arrow, kFormat);
    drawText(hdc, m_numberFont, number, places.number, kFormat);
    drawText(hdc, m_unitFont, unit, places.unit, kFormat);
}

CDigitWidget::TextPlaces CDigitWidget::textPlaces(HDC dc, const RECT& inner)
{
    // Taken a second time when drawContent() calls this during a paint.
    ScopedLockGuard guard(m_lock);
    std::u16string text;
    formatDistanceShort(text, m_distance);
    std::u16string number;
    std::u16string unit;
    splitNumber(text, number, unit);
    constexpr UINT kMeasure = DT_SINGLELINE | DT_NOPREFIX;
    const int width = inner.right - inner.left;
    TextPlaces places;
    places.numberWidth = textWidth(dc, m_numberFont, number, kMeasure, width);
    places.unitWidth = textWidth(dc, m_unitFont, unit, kMeasure, width);
    RECT textRect = inner;
    if (arrow) {
        const int strip = scaledX(18);
        const int beside = width - strip;
        // The arrow gets its own strip on the left only if number and unit both fit beside it.
        // With 60 pixels and a strip of 18, widths up to 42 fit; a number 45 wide sends the arrow
        // above the text, over the full width.
        if (places.numberWidth <= beside && places.unitWidth <= beside) {
            places.arrow = RECT { inner.left, inner.top, inner.left + strip, inner.bottom };
            textRect.left += strip;
        } else {
            const int height = textHeight(dc, m_arrowFont, m_arrowText, kMeasure, width);
            places.arrow = RECT { inner.left, inner.top, inner.right, inner.top + height };
            textRect.top += height;
        }
    }
    places.number = textRect;
    // Dividing before multiplying leaves the remainder to the unit: of 61 rows the number gets 40
    // and the unit 21.
    places.number.bottom = textRect.top + ((textRect.bottom - textRect.top) / 3) * 2;
    places.unit = textRect;
    places.unit.top = places.number.bottom;
    return places;
}

// ---------------------------------------------------------------------------

CTimeDistanceWidget::CTimeDistanceWidget(std::u16string key)
    : CBufferedWidget(std::move(key))
{
    setFrame(true, 2);
}

void CTimeDistanceWidget::setFont(HFONT font)
{
    ScopedLockGuard guard(m_lock);
    m_valueFont = font;
}

void CTimeDistanceWidget::setSecondFont(HFONT font)
{
    ScopedLockGuard guard(m_lock);
    m_captionFont = font;
}

void CTimeDistanceWidget::setText(const std::u16string& caption)
{
    ScopedLockGuard guard(m_lock);
    m_caption = caption;
}

std::u16string CTimeDistanceWidget::caption()
{
    ScopedLockGuard guard(m_lock);
    return m_caption;
}

void CTimeDistanceWidget::setDistance(std::int32_t metres)
{
    ScopedLockGuard guard(m_lock);
    m_distance = metres;
    m_hasDistance = true;
}

// Makes both texts at the moment of the call; the arrival time does not move on until the next
// call.
void CTimeDistanceWidget::setTime(std::int32_t seconds)
{
    ScopedLockGuard guard(m_lock);
    force = false;
    const CTimeSpan span(seconds);
    // Only the duration is raised to a full minute. For 30 seconds it reads "0h01'", while the
    // arrival is still reckoned with the 30 seconds.
    const CTimeSpan shown(atLeastOneMinute(seconds));
    WCHAR text[48] {};
    // Total hours are not cut at a day, so 90000 seconds read "25h00'".
    swprintf(text, 48, u"%dh%02d'", static_cast<int>(shown.GetTotalHours()), shown.GetMinutes());
    m_durationText = text;
    const CTime arrival = CTime::GetCurrentTime() + span;
    const int hour = arrival.GetHour();
    const int minute = arrival.GetMinute();
    if (!twelveHours)
        swprintf(text, 48, u"%d:%02d", hour, minute);
    else if (hour < 12)
        swprintf(text, 48, u"%d:%02d am", hour == 0 ? 12 : hour, minute);
    else
        swprintf(text, 48, u"%d:%02d pm", hour == 12 ? 12 : hour - 12, minute);
    m_clockText = text;
}

int CTimeDistanceWidget::measure()
{
    ScopedLockGuard guard(m_lock);
    MeasureDc dc;
    const int lines = (showClock ? 1 : 0) + (showDuration ? 1 : 0) + (showDistance ? 1 : 0);
    // With no line switched on the widget needs no height at all, not even for its caption.
    if (lines == 0)
        return 0;
    // A fixed sample text gives the line height, so the result does not depend on the values set
    // so far. With a text height of 20 a line takes 22, and three lines under a caption of 15 make
    // 81.
    const int line
        = textHeight(dc.get(), m_valueFont, u"12:30 Uhr", DT_NOPREFIX | DT_WORDBREAK | DT_CENTER, 240, 320)
        + 2;
    const int caption
        = textHeight(dc.get(), m_captionFont, m_caption, DT_SINGLELINE | DT_WORDBREAK | DT_CENTER, 240, 320);
    return lines * line + caption;
}

std::u16string CTimeDistanceWidget::distanceText()
{
    ScopedLockGuard guard(m_lock);
    std::u16string text;
    if (m_hasDistance)
        formatDistanceShort(text, m_distance);
    return text;
}

std::u16string CTimeDistanceWidget::durationText()
{
    ScopedLockGuard guard(m_lock);
    return m_durationText;
}

std::u16string CTimeDistanceWidget::clockText()
{
    ScopedLockGuard guard(m_lock);
    return m_clockText;
}

void CTimeDistanceWidget::drawContent(CDC& dc, const RECT& client)
{
    HDC hdc = dc.GetSafeHdc();
    RECT r = client;
    constexpr UINT kCaption = DT_SINGLELINE | DT_WORDBREAK | DT_CENTER;
    drawText(hdc, m_captionFont, m_caption, r, kCaption);
    r.top += textHeight(hdc, m_captionFont, m_caption, kCaption, r.right - r.left);
    const int lineHeight
        = textHeight(hdc, m_valueFont, m_clockText, DT_NOPREFIX | DT_CENTER, r.right - r.left);
    std::u16string distance;
    if (m_hasDistance)
        formatDistanceShort(distance, m_distance);
    const std::pair<bool, const std::u16string*> lines[] = {
        { showClock, &m_clockText },
        { showDuration, &m_durationText },
        { showDistance, &distance },
    };
    PenScope pen(hdc, m_frameColour);
    // A hidden line takes no space, so the ones after it move up. The separator above each shown
    // line costs one pixel row.
    for (const auto& [shown, text] : lines) {
        if (!shown)
            continue;
        line(hdc, r.left, r.top, r.right, r.top);
        r.top += 1;
        drawText(hdc, m_valueFont, *text, r, DT_NOPREFIX | DT_CENTER);
        r.top += lineHeight;
    }
}

// ---------------------------------------------------------------------------

CTextBlockWidget::CTextBlockWidget(std::u16string key)
    : CBufferedWidget(std::move(key))
{
    setFrame(true, 2);
    // Scales the design columns in place, so this must happen once per object; a second pass would
    // scale the scaled values again.
    for (int& column : m_columns)
        theResolution().scaleX(column);
}

void CTextBlockWidget::setFont(HFONT font)
{
    ScopedLockGuard guard(m_lock);
    m_valueFont = font;
}

void CTextBlockWidget::setSecondFont(HFONT font)
{
    ScopedLockGuard guard(m_lock);
    m_symbolFont = font;
    // A negative height means "not measured"; lineHeight() then measures again on its next call.
    m_lineHeight = -1;
}

void CTextBlockWidget::setValueText(int cell, const std::u16string& text)
{
    // Cells count from 1 to 3 while the arrays start at 0. Other numbers are ignored here, and the
    // getters return an empty text for them.
    if (cell < 1 || cell > 3)
        return;
    ScopedLockGuard guard(m_lock);
    m_values[cell - 1] = text;
}

std::u16string CTextBlockWidget::valueText(int cell)
{
    if (cell < 1 || cell > 3)
        return {};
    ScopedLockGuard guard(m_lock);
    return m_values[cell - 1];
}

std::u16string CTextBlockWidget::symbolText(int cell)
{
    if (cell < 1 || cell > 3)
        return {};
    ScopedLockGuard guard(m_lock);
    return m_symbols[cell - 1];
}

void CTextBlockWidget::setSymbolText(int cell, const std::u16string& text)
{
    if (cell < 1 || cell > 3)
        return;
    ScopedLockGuard guard(m_lock);
    m_symbols[cell - 1] = text;
    // lineHeight() measures the first symbol only, so the other cells leave the stored height
    // valid.
    if (cell == 1)
        m_lineHeight = -1;
}

int CTextBlockWidget::lineHeight()
{
    ScopedLockGuard guard(m_lock);
    if (m_lineHeight < 0) {
        RECT client {};
        if (m_hWnd)
            GetClientRect(&client);
        MeasureDc dc;
        m_lineHeight = textHeight(dc.get(), m_symbolFont, m_symbols[0], format, client.right - client.left);
    }
    return m_lineHeight;
}

int CTextBlockWidget::cellIndent(int cell) const
{
    // Where scaledX(3) is 3, cells 1, 2 and 3 start 18, 3 and 43 pixels to the right of their
    // column lines.
    return scaledX(3) + (cell == 1 ? 15 : cell == 3 ? 40 : 0);
}

void CTextBlockWidget::drawCell(CDC& dc, int cell, RECT r, bool centred)
{
    HDC hdc = dc.GetSafeHdc();
    const std::u16string& symbol = m_symbols[cell - 1];
    const std::u16string& value = m_values[cell - 1];
    if (centred) {
        // Symbol and value are centred as one pair, so the alignment bits must go, or each text
        // would be aligned again within its own rectangle. In a cell from 4 to 104 with a symbol
        // of 20 and a value of 40, the symbol starts at 24 and the value at 44.
        const UINT plain = format & ~static_cast<UINT>(DT_CENTER | DT_RIGHT);
        const int width = r.right - r.left;
        const int symbolWidth = textWidth(hdc, m_symbolFont, symbol, plain, width);
        const int valueWidth = textWidth(hdc, m_valueFont, value, plain, width);
        const int left = r.left + (width - symbolWidth - valueWidth) / 2;
        drawText(hdc, m_symbolFont, symbol, RECT { left, r.top, r.right, r.bottom }, plain);
        drawText(hdc, m_valueFont, value, RECT { left + symbolWidth, r.top, r.right, r.bottom }, plain);
        return;
    }
    const int symbolWidth = textWidth(hdc, m_symbolFont, symbol, format, r.right - r.left);
    drawText(hdc, m_symbolFont, symbol, r, format);
    r.left += symbolWidth;
    drawText(hdc, m_valueFont, value, r, format);
}

void CTextBlockWidget::drawContent(CDC& dc, const RECT& client)
{
    HDC hdc = dc.GetSafeHdc();
    const RECT t { client.left + 2, client.top + 1, client.right - 2, client.bottom - 1 };
    if (layoutMode == 0) {
        for (int cell = 1; cell <= 3; ++cell) {
            const int x = client.left + m_columns[cell - 1];
            {
                PenScope pen(hdc, m_frameColour);
                line(hdc, x, t.top, x, t.bottom);
            }
            drawCell(dc, cell, RECT { x + cellIndent(cell), t.top, t.right, t.bottom }, false);
        }
        return;
    }
    // The division drops the remainder: a height of 62 gives rows at 0, 20 and 40, and the last
    // two pixel rows stay unused.
    const int rowHeight = (client.bottom - client.top) / 3;
    const bool centred = (format & DT_CENTER) != 0;
    for (int row = 0; row < 3; ++row) {
        const int top = client.top + row * rowHeight;
        {
            PenScope pen(hdc, m_frameColour);
            line(hdc, client.left, top, client.right, top);
        }
        // rowOrder says which cell stands in which row. A number outside 1 to 3 leaves the row
        // blank below its line.
        const int cell = rowOrder[static_cast<std::size_t>(row)];
        if (cell < 1 || cell > 3)
            continue;
        drawCell(dc, cell, RECT { client.left + 4, top + scaledY(2), t.right, top + rowHeight }, centred);
    }
}

// ---------------------------------------------------------------------------

CTextLineWidget::CTextLineWidget(std::u16string key)
    : CBufferedWidget(std::move(key))
{
    setFrame(true, 2);
}

void CTextLineWidget::setCaption(const std::u16string& text)
{
    ScopedLockGuard guard(m_lock);
    m_text = text;
}

std::u16string CTextLineWidget::caption()
{
    ScopedLockGuard guard(m_lock);
    return m_text;
}

void CTextLineWidget::setFont(HFONT font)
{
    ScopedLockGuard guard(m_lock);
    m_font = font;
}

void CTextLineWidget::drawContent(CDC& dc, const RECT& client)
{
    const int shift = scaledX(4);
    const RECT r { client.left + 2 + shift, client.top + 1, client.right - 2 + shift, client.bottom - 1 };
    drawText(dc.GetSafeHdc(), m_font, m_text, r, format);
}

// ---------------------------------------------------------------------------

CBitmapWidget::CBitmapWidget(std::u16string key, bool secondary)
    : CSkinWidget(std::move(key))
    , m_secondary(secondary)
{
    setFrame(true, 2);
}

CBitmapWidget::~CBitmapWidget() { deleteSection(); }

void CBitmapWidget::deleteSection()
{
    if (m_section)
        DeleteObject(m_section);
    m_section = HBITMAP();
    // The bits belong to the section and vanish with it, so the pointer must not outlive the
    // handle.
    m_bits = nullptr;
}

void CBitmapWidget::setDrawer(const zeb::IntfPtr<ISchematicViewDrawer>& drawer)
{
    ScopedLockGuard guard(m_lock);
    m_drawer = drawer;
}

void CBitmapWidget::OnSize(UINT type, int cx, int cy)
{
    CSkinWidget::OnSize(type, cx, cy);
    ScopedLockGuard guard(m_lock);
    // setDrawer() makes no section itself, so the drawer has to be set before the size message
    // that is to create one.
    if (cx <= 0 || cy <= 0 || !m_drawer)
        return;
    deleteSection();
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // Rounds the width up to a multiple of four, 101 to 104 for example, so that a 24-bit row (312
    // bytes there) fills whole 32-bit words without padding.
    info.bmiHeader.biWidth = (cx + 3) & ~3;
    info.bmiHeader.biHeight = cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(HDC(), &info, DIB_RGB_COLORS, &bits, HANDLE(), 0);
    if (!section || !bits) {
        if (section)
            DeleteObject(section);
        // The previous section is already gone here, so after a failure OnEraseBkgnd() draws the
        // background alone.
        return;
    }
    m_section = section;
    m_bits = static_cast<BYTE*>(bits);
    // The drawer is told the real size, not the rounded width of the section.
    const RECT view { 0, 0, cx, cy };
    if (m_secondary)
        m_drawer->setSecondarySize(view);
    else
        m_drawer->setMainSize(view);
}

BOOL CBitmapWidget::OnEraseBkgnd(CDC* dc)
{
    ScopedLockGuard guard(m_lock);
    if (m_drawer && m_section) {
        HDC memory = CreateCompatibleDC(HDC());
        if (memory) {
            HGDIOBJ old = SelectObject(memory, m_section);
            if (m_secondary)
                m_drawer->paintSecondary(memory);
            else
                m_drawer->paintMain(memory);
            // A bitmap can be selected in only one memory DC at a time, so the section is freed
            // from this one before `picture` uses it.
            SelectObject(memory, old);
            DeleteDC(memory);
            MaskedBitmap picture(m_section, kKeyColour);
            // The picture goes over the clean background, not over the last
            // picture: its transparent parts would show the old one.
            restoreBackground();
            if (CDC* target = m_blend.beginDraw()) {
                picture.drawStretched(target->GetSafeHdc(), RECT { 0, 0, m_cx, m_cy });
                m_blend.endDraw();
            }
            // The section stays the widget's own: the next erase paints into it again, and
            // deleteSection() deletes it.
            picture.release();
        }
    }
    return drawBackground(dc);
}

// ---------------------------------------------------------------------------

CZoomBarWidget::CZoomBarWidget(std::u16string key)
    : CSkinWidget(std::move(key))
{
    setFrame(true, 1);
    makeBrushes();
}

CZoomBarWidget::~CZoomBarWidget()
{
    drop(m_fillBrush);
    drop(m_frameBrush);
}

void CZoomBarWidget::makeBrushes()
{
    remake(m_fillBrush, m_secondColour);
    remake(m_frameBrush, m_frameColour);
}

void CZoomBarWidget::applySkin(CSkin* skin)
{
    if (!skin)
        return;
    ScopedLockGuard guard(m_lock);
    CSkinWidget::applySkin(skin);
    makeBrushes();
}

void CZoomBarWidget::setMapControl(const zeb::IntfPtr<IMapControl>& control, std::uint16_t segments)
{
    ScopedLockGuard guard(m_lock);
    m_mapControl = control;
    m_segments = segments;
}

void CZoomBarWidget::setLevel(std::int16_t level, bool apply)
{
    zeb::IntfPtr<IMapControl> control;
    {
        ScopedLockGuard guard(m_lock);
        m_level = level;
        if (!apply || !m_mapControl)
            return;
        // The pointer is copied under the lock and used after it, so setScale() runs with m_lock
        // free and cannot block a thread that waits for it. m_level keeps the level as given, even
        // one beyond the table.
        control = m_mapControl;
    }
    // Levels past either end of the table take its nearest scale.
    const int index = std::clamp<int>(level, 0, static_cast<int>(kScales.size()) - 1);
    control->setScale(kScales[static_cast<std::size_t>(index)]);
}

std::int16_t CZoomBarWidget::level()
{
    ScopedLockGuard guard(m_lock);
    return m_level;
}

int CZoomBarWidget::segmentHeight()
{
    ScopedLockGuard guard(m_lock);
    return m_segmentHeight;
}

// Splits the height into segments with a one-pixel line between them. For 150 pixels and 15
// segments h is (150 - 10) / 15 = 9 and rest is 150 - 135 = 15; d would be 0 and is raised to 1.
// Without segments the untouched default comes back.
CZoomBarWidget::Geometry CZoomBarWidget::geometry(int height, int segments)
{
    Geometry g;
    if (segments <= 0)
        return g;
    g.h = (height - height / segments) / segments;
    g.rest = height - g.h * segments;
    g.d = segments - g.rest;
    if (g.d == 0)
        g.d = 1;
    return g;
}

void CZoomBarWidget::levelSpan(
    const Geometry& g, int level, int frameWidth, int height, int& top, int& bottom)
{
    top = level * (g.h + 1);
    // With h = 9 and a frame of 1, level 1 spans 10 to 20. From level 14 on the span reaches the
    // bottom edge, which takes in any pixels left over by the division.
    bottom = level >= 14 ? height : top + g.h + frameWidth;
}

void CZoomBarWidget::OnPaint()
{
    ScopedLockGuard guard(m_lock);
    CPaintDC paint(this);
    HDC dc = paint.GetSafeHdc();
    RECT client {};
    GetClientRect(&client);
    m_client = client;
    const int f = m_frameWidth;
    const int right = client.right;
    client.bottom -= f;
    const int height = client.bottom;
    const int n = m_segments;
    if (n > 0) {
        const Geometry g = geometry(height, n);
        // Kept for OnLButtonDown(), which turns a tap into a level with the segment height painted
        // last.
        m_segmentHeight = g.h;
        int top = 0;
        int bottom = 0;
        levelSpan(g, m_level, f, height, top, bottom);
        const RECT fill { client.left + f, top, right - f, bottom };
        FillRect(dc, &fill, m_fillBrush);
        PenScope pen(dc, m_frameColour);
        // The lines start at a spacing of h and change to h + 1, shifted up by d, once the counter
        // has passed n. With the 150-pixel example the counter starts at 15, so only the first
        // line uses h: the lines fall at 9, 19, 29 and so on to 139.
        int counter = g.rest;
        for (int i = 1; i < n; ++i) {
            int y = 0;
            if (counter <= n) {
                y = g.h * i;
                ++counter;
            } else {
                y = (g.h + 1) * i - g.d;
            }
            line(dc, client.left, y, right, y);
        }
    }
    const RECT frame { client.left, client.top, right - f, height };
    FrameRect(dc, &frame, m_frameBrush);
}

void CZoomBarWidget::OnLButtonDown(UINT flags, CPoint point)
{
    CSkinWidget::OnLButtonDown(flags, point);
    zeb::IntfPtr<IMapControl> control;
    int level = 0;
    {
        ScopedLockGuard guard(m_lock);
        // The same step as in levelSpan() when the frame is one pixel wide: with segments of 9 a
        // tap at y = 25 gives 25 / 10 = level 2, whose span is 20 to 30. Taps past the last scale
        // take the last one.
        const int step = m_frameWidth + m_segmentHeight;
        if (m_segments == 0 || !m_mapControl || step <= 0)
            return;
        RECT client {};
        GetClientRect(&client);
        level = std::clamp((client.top + point.y) / step, 0, static_cast<int>(kScales.size()) - 1);
        control = m_mapControl;
    }
    // Called after the lock is released, as in setLevel(). The tap sets the map's scale and leaves
    // m_level as it is.
    control->setScale(kScales[static_cast<std::size_t>(level)]);
}
