/*
 * Turns the two packed scroll words of a view into horizontal and vertical bar settings over a
 * fixed range of 0 to 32768.
 */
#include "mapdisplay/scrollbarupdater.h"

#include <cstdint>

namespace {

static_assert(sizeof(SCROLLINFO) == 28, "the scroll-bar structure is 28 bytes");

void setBar(HWND window, int bar, std::uint32_t word, UINT mask)
{
    // The casts restore the sign of each half: 0x40002000 gives page 16384 and position 8192,
    // while 0x80000000 gives a negative page.
    const auto page = static_cast<std::int16_t>(word >> 16);
    if (page < 0) {
        return;
    }
    SCROLLINFO info {};
    info.cbSize = sizeof(SCROLLINFO);
    info.fMask = mask;
    info.nMin = 0;
    info.nMax = 32768;
    info.nPage = static_cast<UINT>(page);
    info.nPos = static_cast<std::int16_t>(word & 0xFFFFu);
    SetScrollInfo(window, bar, &info, TRUE);
}

} // namespace

void ScrollBarUpdater::update(ScrollWords words)
{
    if (!IsWindow(m_window)) {
        return;
    }
    setBar(m_window, SB_HORZ, words.horizontal, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL);
    setBar(m_window, SB_VERT, words.vertical, SIF_RANGE | SIF_PAGE | SIF_POS);
}
