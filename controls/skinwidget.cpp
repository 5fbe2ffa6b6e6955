/*
 * Paints a child window from two buffers. captureBackground fills m_captured with the mixed or
 * solid background and copies it to m_blend, the buffer that drawBackground puts on the screen.
 * Content drawn into m_blend can thus be wiped by restoreBackground without asking the parent for
 * its picture again. Painting and capturing hold m_lock; the setters here do not take it.
 */
#include "controls/skinwidget.h"

#include "controls/layoutfile.h"
#include "controls/skin.h"
#include "platform/ui/gdi.h"

#include <utility>

CSkinWidget::CSkinWidget(std::u16string key)
    : m_key(std::move(key))
{
}

void CSkinWidget::setAlpha(float alpha)
{
    // Truncation makes 0.5 a weight of 127, since 0.5 * 255 is 127.5.
    if (alpha < 1.0f) {
        m_translucent = true;
        m_alpha = static_cast<int>(alpha * 255.0f);
    } else {
        m_translucent = false;
        m_alpha = 255;
    }
}

void CSkinWidget::loadLayout(const WCHAR* layoutFile)
{
    // The present place goes in as the default, so a key absent from the file leaves its value
    // unchanged.
    LayoutPlace current;
    current.position = { m_x, m_y };
    current.size = { m_cx, m_cy };
    const LayoutPlace place = readWidgetLayout(layoutFile, m_key.c_str(), current);
    m_x = place.position.x;
    m_y = place.position.y;
    m_cx = place.size.cx;
    m_cy = place.size.cy;
    if (m_hWnd)
        MoveWindow(m_x, m_y, m_cx, m_cy, FALSE);
}

void CSkinWidget::applySkin(CSkin* skin)
{
    if (!skin)
        return;
    m_textColour = skin->mapElemText;
    m_secondColour = skin->mapbtnTextPressed;
    m_frameColour = skin->mapElemBorder;
    m_backgroundColour = skin->mapElemSurface;
}

void CSkinWidget::moveBy(int dx, int dy)
{
    if (!m_hWnd)
        return;
    RECT r {};
    GetWindowRect(&r);
    if (CWnd* parent = GetParent())
        parent->ScreenToClient(&r);
    MoveWindow(r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, TRUE);
}

BOOL CSkinWidget::drawBackground(CDC* dc)
{
    ScopedLockGuard guard(m_lock);
    RECT r {};
    GetClientRect(&r);
    if (m_blend.hasPicture())
        static_cast<void>(m_blend.draw(dc, 0, 0));
    else
        dc->FillSolidRect(&r, m_backgroundColour);
    if (m_frame) {
        HBRUSH brush = CreateSolidBrush(m_frameColour);
        // Each pass draws a ring one pixel thick and shrinks the rectangle; width 2 on a 100 by 40
        // client gives rings at (0, 0, 100, 40) and (1, 1, 99, 39).
        for (int i = 0; i < m_frameWidth; ++i) {
            FrameRect(dc->GetSafeHdc(), &r, brush);
            r.left += 1;
            r.top += 1;
            r.right -= 1;
            r.bottom -= 1;
        }
        DeleteObject(brush);
    }
    return TRUE;
}

void CSkinWidget::captureBackground(CDC* parentDc)
{
    ScopedLockGuard guard(m_lock);
    if (!parentDc || !m_hWnd)
        return;
    RECT r {};
    GetWindowRect(&r);
    if (CWnd* parent = GetParent())
        parent->ScreenToClient(&r);
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    if (m_translucent) {
        m_captured.grab(parentDc, r.left, r.top, r.right, r.bottom);
        if (m_alpha < 255)
            m_captured.blend(m_backgroundColour, m_alpha);
    } else {
        m_captured.fill(r.right - r.left, r.bottom - r.top, m_backgroundColour);
    }
    restoreBackground();
}

// Takes no lock itself, so the caller must hold m_lock.
void CSkinWidget::restoreBackground()
{
    if (!m_captured.hasPicture())
        return;
    if (CDC* source = m_captured.beginDraw()) {
        m_blend.grab(source, 0, 0, m_captured.width(), m_captured.height());
        m_captured.endDraw();
    }
}

void CSkinWidget::setFrame(bool on, int width)
{
    m_frame = on;
    m_frameWidth = width;
}

BOOL CSkinWidget::OnEraseBkgnd(CDC* dc) { return drawBackground(dc); }
