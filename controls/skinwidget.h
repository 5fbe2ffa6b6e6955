// The window base of the map view's display widgets: a child window placed
// from the layout file, with a background that is either a solid colour or
// a translucent blend of the map under it, an optional frame, the skin's
// map-element colours, and a lock that keeps painting and the setters apart.
//
// Painting of a translucent widget: the owner draws its own picture, then
// hands its DC to captureBackground, which keeps in the blend buffer the part
// under the widget mixed with the background colour. The widget draws its
// content into the buffer, and drawBackground (WM_ERASEBKGND) copies the
// buffer to the screen, so the widget shows in one piece.
#pragma once

#include "controls/blendbuffer.h"
#include "foundation/critsec.h"
#include "platform/mfc/afxwin.h"

#include <string>

class CSkin;

class CSkinWidget : public CWnd {
public:
    explicit CSkinWidget(std::u16string key);
    ~CSkinWidget() override = default;

    // Below 1.0 the widget is translucent with weight alpha * 255 truncated;
    // otherwise opaque with 255.
    virtual void setAlpha(float alpha);
    // Places the window from the key's section; a missing key keeps the
    // current value. The window always moves, without repaint.
    virtual void loadLayout(const WCHAR* layoutFile);
    // Takes the map-element colours of the skin; nothing without one.
    virtual void applySkin(CSkin* skin);
    // Moves the window within its parent, with repaint.
    virtual void moveBy(int dx, int dy);
    // Under the lock: the blend buffer at the client origin, or without one
    // the client area in the background colour; then the frame, frame width
    // times one pixel inwards. TRUE.
    virtual BOOL drawBackground(CDC* dc);

    // Under the lock, from the parent's DC: translucent, the area under the
    // widget blended with the background colour; opaque, the background
    // colour at the widget's size. Nothing for a null DC or an empty area.
    void captureBackground(CDC* parentDc);
    void setFrame(bool on, int width);

    const std::u16string& key() const { return m_key; }
    bool translucent() const { return m_translucent; }
    int alpha() const { return m_alpha; }
    CBlendBuffer& blendBuffer() { return m_blend; }
    CritSec& lock() { return m_lock; }

protected:
    BOOL OnEraseBkgnd(CDC* dc) override;
    // Under the lock: puts the background that captureBackground kept back
    // into the blend buffer, so that content drawn for an earlier paint does
    // not stay under the new one. Nothing before the first capture.
    void restoreBackground();

    std::u16string m_key;
    int m_x = 0;
    int m_y = 0;
    int m_cx = 0;
    int m_cy = 0;
    CBlendBuffer m_blend;
    // The background as captured (blended), without any content.
    CBlendBuffer m_captured;
    bool m_translucent = false;
    bool m_frame = true;
    int m_frameWidth = 1;
    int m_alpha = 255;
    COLORREF m_textColour = 0xFFFFFF;
    COLORREF m_secondColour = 0;
    COLORREF m_frameColour = 0;
    COLORREF m_backgroundColour = 0;
    CritSec m_lock;
};
