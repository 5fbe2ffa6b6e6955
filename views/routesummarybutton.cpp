/*
 * Turns a route point into texts and draws them on a button. setTarget reads the point once and
 * stores the results as strings, and drawText works from those strings alone, so a point that
 * changes later needs another setTarget call before the button shows it. The form fixed in the
 * constructor decides whether drawText paints the short first line or the address together with
 * the leg's distance and duration. The static text functions hold no state and work without a
 * button.
 */
#include "views/routesummarybutton.h"

#include "controls/resolution.h"
#include "controls/skin.h"
#include "controls/unittexts.h"
#include "controls/viewskin.h"
#include "navlib/itarget.h"
#include "platform/mfc/afx.h"
#include "platform/text/wprintf.h"

#include <algorithm>
#include <string_view>
#include <vector>

IMPLEMENT_DYNAMIC(CRouteSummaryButton, CLinkedButton)

namespace {

constexpr std::int32_t kSummarySecondsPerDay = 86400;
// DT_NOPREFIX makes an ampersand in a name show as itself instead of underlining the next
// character.
constexpr UINT kSummaryLineFormat = DT_NOPREFIX | DT_SINGLELINE;

std::u16string joinSummaryLines(const std::vector<std::u16string>& lines)
{
    std::u16string text;
    for (const std::u16string& line : lines) {
        // Compares addresses, not contents, so a later line with the same text as the first still
        // gets its break. With no lines the loop does not run and front() is not reached.
        if (&line != &lines.front())
            text += u"\r\n";
        text += line;
    }
    return text;
}

int summaryRectWidth(const RECT& r) { return r.right - r.left; }
int summaryRectHeight(const RECT& r) { return r.bottom - r.top; }

} // namespace

CRouteSummaryButton::CRouteSummaryButton(std::u16string key, bool detailed)
    : CLinkedButton(std::move(key))
    , m_detailed(detailed)
{
}

// A name replaces everything else. Otherwise the city is followed by one detail, the first
// available of street, object and position: city "Ulm" with street "Hauptstrasse" and number 5
// gives "Ulm, Hauptstrasse 5".
std::u16string CRouteSummaryButton::firstLineOf(ITarget& point)
{
    if (point.hasName())
        return point.getName();
    std::u16string text = point.getCityName();
    if (point.hasStreet()) {
        text += u", " + point.getStreetName();
        if (point.hasHouseNumber())
            text += u" " + point.getHouseNumberText();
    } else if (point.hasObject()) {
        text += u", " + point.getObjectName();
    } else if (point.hasPosition()) {
        text += u", " + point.getCoordinateText();
    }
    return text;
}

// Unlike in firstLineOf, a name here is only the first line and the address still follows. Each
// part that the point lacks leaves out its line, so no empty lines arise.
std::u16string CRouteSummaryButton::addressOf(ITarget& point)
{
    std::vector<std::u16string> lines;
    if (point.hasName())
        lines.push_back(point.getName());
    if (point.hasCity()) {
        // The postal code names the place; without one the code given with
        // the city stands in.
        std::u16string place = point.getPostalCode();
        if (place.empty())
            place = point.getCityCode(0);
        // The space goes with the code: "89073" and "Ulm" give "89073 Ulm", and without any code
        // the line starts with the city.
        if (!place.empty())
            place += u" ";
        lines.push_back(place + point.getCityName());
    }
    if (point.hasStreet()) {
        std::u16string street = point.getStreetName();
        if (point.hasHouseNumber())
            street += u" " + point.getHouseNumberText();
        lines.push_back(street);
        // A crossing is listed only when there is no house number to place the point along the
        // street.
        if (!point.hasHouseNumber() && point.hasCrossing())
            lines.push_back(point.getCrossingName());
    } else if (point.hasObject()) {
        lines.push_back(point.getObjectName());
    } else if (point.hasPosition()) {
        lines.push_back(point.getCoordinateText());
    }
    return joinSummaryLines(lines);
}

std::u16string CRouteSummaryButton::legDistanceText(std::int32_t metres)
{
    std::u16string text;
    formatDistanceShort(text, metres < 1 ? 0 : metres);
    return text;
}

std::u16string CRouteSummaryButton::legDurationText(std::int32_t seconds)
{
    if (seconds < 1)
        return u"0h 0'";
    const std::int64_t shown = atLeastOneMinute(seconds);
    const CTimeSpan span(shown);
    // %H counts just the hours left after whole days, so from 86400 seconds on the days need their
    // own figure: 90000 seconds are 1 day and 1 hour, and the shorter format would lose the day.
    return span.Format(shown < kSummarySecondsPerDay ? u"%Hh %M'" : u"%Dd %Hh %M'");
}

void CRouteSummaryButton::setTarget(const zeb::IntfPtr<ITarget>& point, int number)
{
    if (!point) {
        m_number.clear();
        m_firstLine.clear();
        m_address.clear();
        // Emptying the distance also keeps the old duration off the button, because drawText adds
        // the duration only to a distance that is not empty.
        m_distance.clear();
    } else {
        m_number = platform::formatW(u"%d", number);
        m_firstLine = firstLineOf(*point);
        m_address = addressOf(*point);
        m_distance = legDistanceText(point->getRouteDistance());
        m_duration = legDurationText(point->getRouteTime());
    }
    if (m_hWnd)
        SetWindowText(m_number.c_str());
}

// The first matching state wins, so a focused button under the pointer gets the pressed colour,
// and a disabled one keeps its colour whatever else holds.
COLORREF CRouteSummaryButton::textColour(bool pressed, bool disabled) const
{
    if (disabled)
        return colour(CSkin::kBtnTextDisabled);
    if (hovered() || pressed)
        return colour(CSkin::kBtnTextPressed);
    // GetFocus may return null, which would equal the handle of a button that has no window yet;
    // hence the test on m_hWnd.
    if (m_hWnd && ::GetFocus() == m_hWnd)
        return colour(CSkin::kBtnTextFocus);
    return colour(CSkin::kBtnTextNormal);
}

// Ignores the caption it is given and draws the stored texts.
void CRouteSummaryButton::drawText(CDC* dc, const std::u16string&, RECT& rect, bool pressed, bool disabled)
{
    if (!dc)
        return;
    // Moves the caller's rectangle itself, and all positions below derive from it, so number and
    // texts shift together.
    if (pressed && !checkMode()) {
        const POINT offset = pressedOffset();
        rect.left += offset.x;
        rect.right += offset.x;
        rect.top += offset.y;
        rect.bottom += offset.y;
    }
    const HGDIOBJ oldFont = font() ? dc->SelectObject(HGDIOBJ(font())) : HGDIOBJ();
    dc->SetTextColor(textColour(pressed, disabled));

    const auto scaled = [](int value) { return theResolution().scaleX(value); };
    RECT numberRect = rect;
    numberRect.right -= scaled(kNumberRightGap);
    // The text starts at its indent, or further right when the number
    // would reach it (a larger font, more digits).
    RECT numberExtent = rect;
    // Measures with the font selected above; measured before that, the width would belong to
    // another font.
    dc->DrawText(m_number, &numberExtent, DT_NOPREFIX | DT_SINGLELINE | DT_CALCRECT);
    RECT textRect = rect;
    // At a scale of 1, a number 12 wide needs 15 with its gap, so the indent of 19 holds; a number
    // 20 wide moves the text to 23.
    textRect.left += std::max(scaled(kTextIndent), summaryRectWidth(numberExtent) + scaled(kNumberTextGap));

    if (!m_detailed) {
        dc->DrawText(m_number, &numberRect, kSummaryLineFormat);
        dc->DrawText(m_firstLine, &textRect, kSummaryLineFormat);
    } else {
        CSkin* skin = viewSkin();
        const HFONT small = skin ? skin->smallFont() : HFONT();
        std::u16string extra;
        if (!m_distance.empty())
            extra = m_distance + u"\r\n" + m_duration;
        RECT extraRect = rect;
        if (!extra.empty()) {
            // The measuring must use the same font as the drawing further down, or the box would
            // not fit the text.
            const HGDIOBJ before = small ? dc->SelectObject(HGDIOBJ(small)) : HGDIOBJ();
            RECT measured = rect;
            dc->DrawText(extra, &measured, DT_RIGHT | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
            const int right = rect.right - scaled(kLegRightGap);
            // Anchored at the bottom right: with right edge 200, bottom 60 and a text of 40 by 24,
            // at a scale of 1, the box runs from 157 to 197 and from 36 to 60.
            extraRect = RECT { right - summaryRectWidth(measured), rect.bottom - summaryRectHeight(measured),
                right, rect.bottom };
            // The button's own font has to be back before the number and the address are measured
            // and drawn.
            if (small)
                dc->SelectObject(before);
        }

        // The number sits just above the middle of the button.
        RECT measured = numberRect;
        dc->DrawText(m_number, &measured, DT_NOPREFIX | DT_CALCRECT);
        // In a button from 0 to 60 with a number 16 high, the middle is 30 and the number takes 14
        // to 30.
        const int middle = rect.top + summaryRectHeight(rect) / 2;
        numberRect.top = middle - summaryRectHeight(measured);
        numberRect.bottom = middle;
        dc->DrawText(m_number, &numberRect, DT_NOPREFIX | DT_VCENTER);
        dc->DrawText(m_address, &textRect, DT_NOPREFIX | DT_WORDBREAK);

        if (!extra.empty()) {
            const HGDIOBJ before = small ? dc->SelectObject(HGDIOBJ(small)) : HGDIOBJ();
            dc->DrawText(extra, &extraRect, DT_RIGHT | DT_WORDBREAK | DT_NOPREFIX);
            if (small)
                dc->SelectObject(before);
        }
    }
    // Uses the same test as the selection at the top: without a font nothing was selected and
    // there is nothing to put back.
    if (font())
        dc->SelectObject(oldFont);
}
