// A small top-most window that shows a text next to a point of the map for
// a limited time (the overlays' info bubble). It sizes itself to the text,
// stays inside its parent window and hides when its timer runs out.
//
// User-interface thread only.
#pragma once

#include "foundation/messagewindow.h"
#include "foundation/signals.h"
#include "platform/ui/gdi.h"
#include "platform/ui/winuser.h"

class PopupTextWindow : public MessageWindow, public SignalReceiver {
public:
    // With a parent the window is made at once with the default font.
    PopupTextWindow(HWND parent, COLORREF background);
    ~PopupTextWindow();
    PopupTextWindow(const PopupTextWindow&) = delete;
    PopupTextWindow& operator=(const PopupTextWindow&) = delete;

    // Makes the window and its font (size in points, 0 for the default; face
    // null for a sans-serif one); false when a window exists already or none
    // could be made.
    bool create(HWND parent, int fontSize, const WCHAR* face);
    // Shows the text next to point (client coordinates of the parent) for
    // the display time; format adds DrawTextW flags. False for an empty text,
    // without a window, or when the timer cannot be started.
    bool showText(POINT point, const WCHAR* text, UINT format);
    void hide();
    HWND hwnd() const { return MessageWindow::hwnd(); }

    void setDisplayTime(UINT milliseconds) { m_displayTime = milliseconds; }
    UINT displayTime() const { return m_displayTime; }
    // Framed: a rounded frame around the text and wider margins.
    void setFramed(bool framed) { m_framed = framed; }
    bool framed() const { return m_framed; }

    static constexpr UINT_PTR kTimerId = 2012;

private:
    void place(POINT point);
    void onTimer(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onPaint(UINT, WPARAM, LPARAM, LRESULT*, bool*);
    void onSetText(UINT, WPARAM, LPARAM, LRESULT*, bool*);

    HWND m_parent;
    HFONT m_font {};
    UINT m_displayTime = 1500;
    bool m_framed = false;
    RECT m_frame {};
    UINT m_format = 0;
    // The rectangle the window was made over; text is measured inside it.
    RECT m_rect {};
};
