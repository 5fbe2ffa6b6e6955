// A touch screen has no right button: a view on this base gets a substitute.
// When the stylus is pressed and held still, a small indicator appears under
// it and fills up as a ring of dots; when it is full the view posts itself a
// message of its choice, as a second kind of click. Moving or lifting the
// stylus before then cancels the gesture.
//
// The gesture is fed from the view's own mouse messages, or by a subclass
// that calls holdPress, holdMove and holdRelease with another window's
// mouse events (the indicator may then live in that window).
//
// User-interface thread only: the hold timer runs in the view's message loop.
#pragma once

#include "views/baseview.h"

#include <cstdint>

// The indicator: a square child window that draws one more dot of its ring
// for every eighth of the hold time that has passed.
class CHoldIndicatorWnd : public CWnd {
public:
    CHoldIndicatorWnd(COLORREF fill, COLORREF border);
    ~CHoldIndicatorWnd() override;
    CHoldIndicatorWnd(const CHoldIndicatorWnd&) = delete;
    CHoldIndicatorWnd& operator=(const CHoldIndicatorWnd&) = delete;

    // The window class every indicator is created with, registered the
    // first time an indicator is made.
    static const char16_t* className();

    bool setFillColor(COLORREF colour);
    bool setBorderColor(COLORREF colour);
    COLORREF fillColor() const { return m_fillColor; }
    COLORREF borderColor() const { return m_borderColor; }
    // Taken as 8 bits; above 100 it is refused and the old value stays.
    bool setPercent(unsigned percent);
    std::uint8_t getPercent() const { return m_percent; }
    // A button-up that lands on the indicator is handed to the parent in
    // the parent's client coordinates (else unchanged).
    void setMapToParent(bool on) { m_mapToParent = on; }
    bool mapToParent() const { return m_mapToParent; }

    // The ring at the current percentage into a width × height area of dc.
    void drawRing(HDC dc, int width, int height) const;

protected:
    void OnPaint() override;
    void OnLButtonUp(UINT flags, CPoint point) override;

private:
    bool m_mapToParent = false;
    COLORREF m_fillColor;
    COLORREF m_borderColor;
    std::uint8_t m_percent = 0;
};

class CRightClickAbleView : public CBaseView {
    DECLARE_DYNAMIC(CRightClickAbleView)
public:
    static constexpr UINT_PTR kHoldTimerId = 2901;

    explicit CRightClickAbleView(UINT templateId);
    ~CRightClickAbleView() override;

    // Message 0 is refused (false) and the previous one stays. With
    // passPoint the pressed point is posted in lParam (x low, y high) with
    // wParam 0, else the two stored parameters.
    bool setHoldMessage(UINT message, WPARAM wParam, LPARAM lParam, bool passPoint);
    // Creates the hidden indicator in `parent` (any window); false when the
    // parent is no window or creation fails.
    bool createHoldIndicator(CWnd* parent);
    bool isHoldIndicatorCreated() const;
    void setIndicatorMapsToParent(bool on);

    // The gesture's press, move and release, in the coordinates of the
    // window the indicator lives in. Any move cancels.
    void holdPress(UINT flags, int x, int y);
    void holdMove(UINT flags, int x, int y);
    void holdRelease(UINT flags, int x, int y);

    CHoldIndicatorWnd& holdIndicator() { return m_holdIndicator; }
    bool holdRunning() const { return m_holdRunning; }

    void OnInitialUpdate() override;
    void applySkin() override;
    // Deactivation stops the hold timer and leaves the indicator where it
    // is until the next move or release.
    void activate(bool active) override;

protected:
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;

private:
    static void holdTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
    void onHoldTick();
    void cancelHold();
    void hideIndicator();
    void takeSkinColours();

    CHoldIndicatorWnd m_holdIndicator;
    std::uint32_t m_indicatorSize = 40;
    std::uint32_t m_holdDelay = 500;
    std::uint32_t m_holdMessage = 0;
    WPARAM m_holdWParam = 0;
    LPARAM m_holdLParam = 0;
    bool m_passPoint = false;
    bool m_holdRunning = false;
    bool m_firstTick = false;
    POINT m_holdPoint { 0, 0 };
};
