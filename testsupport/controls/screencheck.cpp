#include "testsupport/controls/screencheck.h"

#include "controls/layoutlabel.h"
#include "controls/msgboxmin.h"
#include "controls/popupdialog.h"
#include "controls/skin.h"
#include "controls/skinbutton.h"
#include "controls/skinwidget.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace testsupport {
namespace {

// The share of a control's pixels, in per cent, that may differ from the
// screen painted afresh before the control counts as showing a ghost.
constexpr int kGhostPercent = 5;
// What the screen is wiped with before it is painted afresh: a colour no
// screen shows.
constexpr COLORREF kWipeColour = RGB(255, 0, 255);

std::string utf8(const std::u16string& text) { return platform::toUtf8(text); }

std::string rectText(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ","
        + std::to_string(r.bottom) + ")";
}

void collect(HWND parent, std::vector<std::pair<HWND, std::u16string>>& out)
{
    for (HWND child : UiDriver::zOrder(parent)) {
        if (!UiDriver::visible(child))
            continue;
        CWnd* wnd = CWnd::FromHandlePermanent(child);
        if (auto* button = dynamic_cast<CSkinButtonWnd*>(wnd))
            out.emplace_back(child, button->key());
        else if (auto* widget = dynamic_cast<CSkinWidget*>(wnd))
            out.emplace_back(child, widget->key());
        collect(child, out);
    }
}

bool translucent(HWND hwnd)
{
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (auto* button = dynamic_cast<CSkinButtonWnd*>(wnd))
        return button->translucent();
    if (auto* widget = dynamic_cast<CSkinWidget*>(wnd))
        return widget->translucent();
    return false;
}

std::vector<COLORREF> pixelsOf(const RECT& r)
{
    std::vector<COLORREF> out;
    const HDC screen = GetDC(nullptr);
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x)
            out.push_back(GetPixel(screen, x, y));
    ReleaseDC(nullptr, screen);
    return out;
}

int channelDifference(COLORREF a, COLORREF b)
{
    const int dr = std::abs(int(GetRValue(a)) - int(GetRValue(b)));
    const int dg = std::abs(int(GetGValue(a)) - int(GetGValue(b)));
    const int db = std::abs(int(GetBValue(a)) - int(GetBValue(b)));
    return std::max({ dr, dg, db });
}

RECT intersection(const RECT& a, const RECT& b)
{
    return RECT { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
}

bool isEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The measured extent of `text` in `font` with `format`, wrapping (when the
// format wraps) at `width`.
RECT measure(const std::u16string& text, HFONT font, UINT format, int width)
{
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ old = font ? SelectObject(dc, font) : HGDIOBJ();
    RECT r { 0, 0, width, 0 };
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return r;
}

// The rows the text's letters cover when DrawText draws it with `format`
// from the top of a box `width` wide (a single line at that top): the first
// and one past the last row, relative to that top; {0, 0} without ink. The
// text is drawn unclipped on a white page and the rows with ink are counted,
// so a descender that reaches below the line is seen as it is drawn.
std::pair<int, int> inkRows(const std::u16string& text, HFONT font, UINT format, int width)
{
    constexpr int kMargin = 16;
    const RECT measured = measure(text, font, format, width);
    const int pageWidth = std::max<int>(width, measured.right - measured.left) + 2 * kMargin;
    const int pageHeight = (measured.bottom - measured.top) + 2 * kMargin;
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP page = CreateCompatibleBitmap(screen, pageWidth, pageHeight);
    ReleaseDC(nullptr, screen);
    std::pair<int, int> rows { 0, 0 };
    if (!dc || !page) {
        if (page)
            DeleteObject(page);
        if (dc)
            DeleteDC(dc);
        return rows;
    }
    const HGDIOBJ oldPage = SelectObject(dc, page);
    const RECT all { 0, 0, pageWidth, pageHeight };
    const HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    const HGDIOBJ oldFont = font ? SelectObject(dc, font) : HGDIOBJ();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT box { kMargin, kMargin, kMargin + width, kMargin + (measured.bottom - measured.top) };
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
        (format & ~static_cast<UINT>(DT_VCENTER | DT_BOTTOM)) | DT_NOCLIP);
    // White as the page's format holds it.
    const COLORREF paper = GetPixel(dc, 0, 0);
    bool inked = false;
    for (int y = 0; y < pageHeight; ++y)
        for (int x = 0; x < pageWidth; ++x) {
            if (GetPixel(dc, x, y) == paper)
                continue;
            if (!inked)
                rows.first = y - kMargin;
            inked = true;
            rows.second = y - kMargin + 1;
            break;
        }
    if (oldFont)
        SelectObject(dc, oldFont);
    SelectObject(dc, oldPage);
    DeleteObject(page);
    DeleteDC(dc);
    return rows;
}

// Whether the text, placed in a box of `width` x `height` as DrawText places
// it with `format`, fits across and keeps its whole height in the box: every
// letter from its top to the bottom of its descenders, as drawn. A single
// line is placed at the top, in the middle or at the bottom as the format
// says; wrapped text starts at the top.
std::string fitFault(
    const std::string& what, const std::u16string& text, HFONT font, UINT format, int width, int height)
{
    const RECT measured = measure(text, font, format, width);
    const int needed = measured.bottom - measured.top;
    int top = 0;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = (height - needed) / 2;
        else if (format & DT_BOTTOM)
            top = height - needed;
    }
    const auto [inkTop, inkBottom] = inkRows(text, font, format, width);
    // Wrapped lines that do not all fit are not all there, whatever their ink.
    const bool tallEnough
        = top + inkTop >= 0 && top + inkBottom <= height && ((format & DT_SINGLELINE) || needed <= height);
    if (measured.right - measured.left <= width && tallEnough)
        return {};
    return what + ": \"" + utf8(text) + "\" needs " + std::to_string(measured.right - measured.left) + "x"
        + std::to_string(needed) + " (letters from row " + std::to_string(top + inkTop) + " to "
        + std::to_string(top + inkBottom) + "), has " + std::to_string(width) + "x" + std::to_string(height);
}

// Where a label's text stands in screen coordinates: its measured line,
// placed across its rectangle as the format aligns it (`origin`: the screen
// point of the rectangle's coordinates' origin).
RECT labelTextBox(const CLayoutLabel& label, POINT origin)
{
    RECT r = label.rect();
    if (label.frame())
        r = RECT { r.left + 1, r.top + 1, r.right - 1, r.bottom - 1 };
    const RECT measured = measure(label.text(), label.font(), label.format(), r.right - r.left);
    const LONG width = measured.right - measured.left;
    LONG left = r.left;
    if (label.format() & DT_CENTER)
        left = r.left + (r.right - r.left - width) / 2;
    else if (label.format() & DT_RIGHT)
        left = r.right - width;
    return RECT { origin.x + left, origin.y + r.top, origin.x + left + width, origin.y + r.bottom };
}

// Labels over fields: two labels side by side keep at least two blanks of
// their font between their texts (closer, they read as one phrase), and
// each label's text starts within the columns of the field right below it.
void labelPlaceFaults(const std::vector<const CLayoutLabel*>& labels, POINT origin,
    const std::vector<std::pair<HWND, std::u16string>>& controls, std::vector<std::string>& faults)
{
    struct Placed {
        const CLayoutLabel* label;
        RECT text;
    };
    std::vector<Placed> placed;
    for (const CLayoutLabel* label : labels)
        if (label && !label->text().empty())
            placed.push_back({ label, labelTextBox(*label, origin) });
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& a = placed[i];
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            const Placed& b = placed[j];
            if (a.text.bottom <= b.text.top || b.text.bottom <= a.text.top)
                continue;
            const Placed& left = a.text.left <= b.text.left ? a : b;
            const Placed& right = a.text.left <= b.text.left ? b : a;
            const LONG gap = right.text.left - left.text.right;
            const LONG blank = measure(u" ", left.label->font(), DT_SINGLELINE, 1000).right;
            if (gap < 2 * blank)
                faults.push_back("label \"" + utf8(left.label->key()) + "\" " + rectText(left.text)
                    + " runs into label \"" + utf8(right.label->key()) + "\" " + rectText(right.text) + ": "
                    + std::to_string(gap) + " pixels apart, a blank is " + std::to_string(blank));
        }
        // Its field: of the buttons below the label that share its columns,
        // the nearest; of two at one height, the one that shares more.
        const RECT own = a.label->rect();
        const RECT box { origin.x + own.left, origin.y + own.top, origin.x + own.right,
            origin.y + own.bottom };
        const auto sharedColumns
            = [&box](const RECT& r) { return std::min(r.right, box.right) - std::max(r.left, box.left); };
        bool found = false;
        RECT field {};
        for (const auto& control : controls) {
            if (!dynamic_cast<CSkinButtonWnd*>(CWnd::FromHandlePermanent(control.first)))
                continue;
            const RECT r = UiDriver::windowRect(control.first);
            if (r.top < box.bottom - 1 || sharedColumns(r) <= 0)
                continue;
            if (!found || r.top < field.top
                || (r.top == field.top && sharedColumns(r) > sharedColumns(field))) {
                field = r;
                found = true;
            }
        }
        // A label with nothing right below it labels no field.
        if (!found || field.top - box.bottom > box.bottom - box.top)
            continue;
        if (a.text.left < field.left || a.text.left >= field.right)
            faults.push_back("label \"" + utf8(a.label->key()) + "\" " + rectText(a.text)
                + " starts outside the columns of its field " + rectText(field));
    }
}

// A message box's text keeps its whole height in the area it is drawn in,
// and the area lies in the box.
void messageFaults(HWND hwnd, std::vector<std::string>& faults)
{
    auto* box = dynamic_cast<CMsgBoxMin*>(CWnd::FromHandlePermanent(hwnd));
    if (!box || box->message().empty())
        return;
    const RECT area = box->messageArea();
    const RECT client = UiDriver::clientRect(hwnd);
    if (area.left < client.left || area.top < client.top || area.right > client.right
        || area.bottom > client.bottom)
        faults.push_back("message area " + rectText(area) + " leaves its box " + rectText(client));
    CSkin* skin = CPopupDialog::skin();
    const std::string fault = fitFault("message", box->message(), skin ? skin->normalFont() : HFONT(),
        DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX, area.right - area.left, area.bottom - area.top);
    if (!fault.empty())
        faults.push_back(fault);
}

} // namespace

std::vector<std::pair<HWND, std::u16string>> shownControls(HWND root)
{
    std::vector<std::pair<HWND, std::u16string>> out;
    collect(root, out);
    return out;
}

std::vector<std::string> ghostFaults(HWND root, UiDriver& driver, int tolerance)
{
    driver.runUntilIdle();
    struct Taken {
        HWND hwnd;
        std::u16string key;
        RECT rect;
        std::vector<COLORREF> pixels;
    };
    std::vector<Taken> taken;
    for (const auto& [hwnd, key] : shownControls(root)) {
        if (!translucent(hwnd))
            continue;
        const RECT r = UiDriver::windowRect(hwnd);
        taken.push_back({ hwnd, key, r, pixelsOf(r) });
    }
    // From scratch: the screen is wiped first, so that a control taking its
    // background from the screen under it (what an earlier screen or its own
    // last look left there) shows the wipe instead of passing that on.
    const HDC screen = GetDC(nullptr);
    const RECT all { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    const HBRUSH wipe = CreateSolidBrush(kWipeColour);
    FillRect(screen, &all, wipe);
    DeleteObject(wipe);
    ReleaseDC(nullptr, screen);
    const std::vector<HWND> tops = UiDriver::zOrder(nullptr);
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        if (UiDriver::visible(*it))
            RedrawWindow(*it, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    if (!UiDriver::visible(root))
        RedrawWindow(root, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    driver.runUntilIdle();

    std::vector<std::string> faults;
    for (const Taken& t : taken) {
        if (!IsWindow(t.hwnd) || !UiDriver::visible(t.hwnd))
            continue;
        const std::vector<COLORREF> fresh = pixelsOf(t.rect);
        int differing = 0;
        int worst = 0;
        for (std::size_t i = 0; i < fresh.size() && i < t.pixels.size(); ++i) {
            const int d = channelDifference(fresh[i], t.pixels[i]);
            worst = std::max(worst, d);
            if (d > tolerance)
                ++differing;
        }
        // The map may place a label differently when it paints again; a
        // ghost covers more than a few stray pixels.
        if (differing * 100 > static_cast<int>(fresh.size()) * kGhostPercent)
            faults.push_back("ghost under \"" + utf8(t.key) + "\" " + rectText(t.rect) + ": "
                + std::to_string(differing) + " pixels differ from the screen painted afresh (up to "
                + std::to_string(worst) + ")");
    }
    return faults;
}

std::vector<std::string> coverFaults(HWND root, const RECT& area, const std::string& what)
{
    std::vector<std::string> faults;
    for (const auto& [hwnd, key] : shownControls(root)) {
        const RECT r = UiDriver::windowRect(hwnd);
        if (!isEmpty(intersection(r, area)))
            faults.push_back(
                "\"" + utf8(key) + "\" " + rectText(r) + " covers " + what + " " + rectText(area));
    }
    return faults;
}

std::vector<std::string> layoutFaults(HWND root,
    const std::vector<std::pair<std::u16string, std::u16string>>& layered,
    const std::vector<const CLayoutLabel*>& labels, HWND labelWindow)
{
    std::vector<std::string> faults;
    const auto controls = shownControls(root);
    const auto isLayered = [&](const std::u16string& a, const std::u16string& b) {
        return std::any_of(layered.begin(), layered.end(), [&](const auto& pair) {
            return (pair.first == a && pair.second == b) || (pair.first == b && pair.second == a);
        });
    };
    const SIZE screen { GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    messageFaults(root, faults);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& [hwnd, key] = controls[i];
        const RECT r = UiDriver::windowRect(hwnd);
        if (r.left < 0 || r.top < 0 || r.right > screen.cx || r.bottom > screen.cy)
            faults.push_back("\"" + utf8(key) + "\" " + rectText(r) + " leaves the screen");
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const auto& [other, otherKey] = controls[j];
            // A control inside another (a child window) is layered by design.
            if (GetParent(other) == hwnd || GetParent(hwnd) == other)
                continue;
            const RECT o = UiDriver::windowRect(other);
            if (isEmpty(intersection(r, o)) || isLayered(key, otherKey))
                continue;
            faults.push_back("\"" + utf8(key) + "\" " + rectText(r) + " overlaps \"" + utf8(otherKey) + "\" "
                + rectText(o));
        }

        auto* button = dynamic_cast<CSkinButtonWnd*>(CWnd::FromHandlePermanent(hwnd));
        if (!button)
            continue;
        const std::u16string caption = UiDriver::text(hwnd);
        const std::u16string shown = button->shownText().empty() ? caption : button->shownText();
        // A caption the button shortened with dots fits by construction.
        if (caption.empty() || shown != caption)
            continue;
        const RECT client = UiDriver::clientRect(hwnd);
        const int width = client.right - client.left - 2 - button->textIndent();
        const int height = client.bottom - client.top - 2;
        // A caption with an indent is centred up and down whatever its format.
        const UINT format = button->textFormat()
            | ((button->textIndent() != 0 && (button->textFormat() & DT_SINGLELINE)) ? DT_VCENTER : 0u);
        const std::string fault
            = fitFault("caption of \"" + utf8(key) + "\"", caption, button->font(), format, width, height);
        if (!fault.empty())
            faults.push_back(fault);
    }
    POINT origin { 0, 0 };
    ClientToScreen(labelWindow ? labelWindow : root, &origin);
    labelPlaceFaults(labels, origin, controls, faults);
    for (const CLayoutLabel* label : labels) {
        if (!label || label->text().empty())
            continue;
        const RECT r = label->rect();
        const int width = r.right - r.left - (label->frame() ? 2 : 0);
        const int height = r.bottom - r.top - (label->frame() ? 2 : 0);
        const std::string fault = fitFault("label \"" + utf8(label->key()) + "\"", label->text(),
            label->font(), label->format(), width, height);
        if (!fault.empty())
            faults.push_back(fault);
    }
    return faults;
}

} // namespace testsupport
