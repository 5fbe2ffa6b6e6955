/*
 * Draws text into its owner's DC, within a rectangle taken from a layout file. loadLayout sets
 * that rectangle, which is empty until then, so it comes before the first paint. The progress bar
 * keeps its percentage as the base label's text, fills its bar and then lets the base paint lay
 * frame and text over it.
 */
#include "controls/layoutlabel.h"

#include "controls/layoutfile.h"
#include "platform/ui/gdi.h"

#include <string>
#include <utility>

CLayoutLabel::CLayoutLabel(std::u16string key)
    : m_key(std::move(key))
{
}

CLayoutLabel::CLayoutLabel(std::u16string key, const RECT& defaultBox)
    : m_key(std::move(key))
    , m_defaultBox(defaultBox)
    , m_hasDefaultBox(true)
{
}

void CLayoutLabel::loadLayout(const WCHAR* layoutFile)
{
    m_rect = readLabelBox(layoutFile, m_key.c_str(), m_hasDefaultBox ? &m_defaultBox : nullptr);
}

void CLayoutLabel::paint(CDC* dc)
{
    // A copy, because the frame shrinks it by one pixel a side to keep the text off the frame;
    // m_rect must stay whole for the next paint.
    RECT r = m_rect;
    if (m_frame) {
        HBRUSH brush = CreateSolidBrush(m_frameColour);
        FrameRect(dc->GetSafeHdc(), &r, brush);
        DeleteObject(brush);
        r.left += 1;
        r.top += 1;
        r.right -= 1;
        r.bottom -= 1;
    }
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc->SetTextColor(m_textColour);
    const HGDIOBJ oldFont = m_font ? dc->SelectObject(HGDIOBJ(m_font)) : HGDIOBJ();
    dc->DrawText(m_text, &r, m_format);
    if (m_font)
        dc->SelectObject(oldFont);
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
}

CProgressBarLabel::CProgressBarLabel(std::u16string key)
    : CLayoutLabel(std::move(key))
{
    m_frame = true;
    m_frameColour = 0;
    m_format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS;
    RECT ignored {};
    // m_percent starts at -1, so 0 counts as a change here and the text becomes "0%".
    static_cast<void>(setPercent(0, ignored));
}

bool CProgressBarLabel::setPercent(int percent, RECT& changed)
{
    changed = m_rect;
    if (percent == m_percent)
        return false;
    m_percent = percent;
    m_text = std::u16string(u"");
    const std::string digits = std::to_string(percent);
    m_text.assign(digits.begin(), digits.end());
    m_text += u'%';
    return true;
}

void CProgressBarLabel::paint(CDC* dc)
{
    RECT bar = m_rect;
    bar.left += 1;
    bar.top += 1;
    bar.bottom -= 1;
    // 64 bits keep the product with the percentage from overflowing. A label from 10 to 112 has
    // its bar start at 11 with a full width of 100: 37 percent ends it at 48, 0 percent fills
    // nothing.
    const long long width = static_cast<long long>(bar.right - 1) - bar.left;
    bar.right = bar.left + static_cast<LONG>(width * m_percent / 100);
    if (bar.right > bar.left && bar.bottom > bar.top)
        dc->FillSolidRect(&bar, m_barColour);
    CLayoutLabel::paint(dc);
}
