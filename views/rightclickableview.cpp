/*
 * Recognises a press held still on a view and posts a message once it has lasted long enough,
 * while a small child window draws a ring of dots that fills meanwhile. holdPress shows the empty
 * ring and starts a timer; its ticks pass through the static holdTimerProc to onHoldTick, which
 * waits, adds dots and finally posts the message given to setHoldMessage. A move or release before
 * that goes to cancelHold. The percentage kept in the indicator doubles as the gesture's progress.
 * createHoldIndicator has to succeed beforehand, or presses start nothing.
 */
#include "views/rightclickableview.h"

#include "controls/skin.h"
#include "controls/viewskin.h"

#include <cmath>
#include <string>

IMPLEMENT_DYNAMIC(CRightClickAbleView, CBaseView)

namespace {

// The indicator's window class name, one for the whole program.
std::u16string g_holdIndicatorClass;

// The ring: eight dots an eighth of a turn apart, the first straight above
// the centre; a percentage p shows the dots whose angle is below p · factor.
constexpr double kRingStep = 0.78539815;
constexpr double kRingFactor = 0.062831852;
// Turns the first dot to the top: 0.785 - 2.356 = -1.571, a quarter turn back, where the sine is
// -1 and y is smallest.
constexpr double kRingOffset = 2.35619445;
// The step is exactly 12.5 times the factor, so at 100 % the eighth dot's
// angle equals the limit after rounding: the comparison allows for that,
// or the full ring would show only seven dots.
constexpr double kRingSlack = 1e-9;

// These colours stay until takeSkinColours finds a skin.
constexpr COLORREF kDefaultFill = RGB(255, 0, 0);
constexpr COLORREF kDefaultBorder = RGB(0, 0, 0);

// Masking keeps a negative coordinate from spilling into the other half: (-1, 2) becomes
// 0x0002FFFF, whose low word reads as -1 again when taken as signed.
LPARAM packPoint(int x, int y)
{
    return static_cast<LPARAM>(
        (static_cast<std::uint32_t>(x) & 0xFFFFu) | ((static_cast<std::uint32_t>(y) & 0xFFFFu) << 16));
}

} // namespace

// ---------------------------------------------------------------------------
// CHoldIndicatorWnd

CHoldIndicatorWnd::CHoldIndicatorWnd(COLORREF fill, COLORREF border)
    : m_fillColor(fill)
    , m_borderColor(border)
{
    className();
}

CHoldIndicatorWnd::~CHoldIndicatorWnd()
{
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
}

// The null brush makes erasing draw nothing, so the dots are all the window paints. The returned
// pointer refers to the global string and holds until the next call.
const char16_t* CHoldIndicatorWnd::className()
{
    // Asked each time so that a window system started anew gets the class
    // again; the name stays the same.
    g_holdIndicatorClass = AfxRegisterWndClass(
        CS_HREDRAW | CS_VREDRAW, HCURSOR(), static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)), HICON());
    return g_holdIndicatorClass.c_str();
}

// Takes effect at the next paint; nothing is invalidated here.
bool CHoldIndicatorWnd::setFillColor(COLORREF colour)
{
    m_fillColor = colour;
    return true;
}

bool CHoldIndicatorWnd::setBorderColor(COLORREF colour)
{
    m_borderColor = colour;
    return true;
}

bool CHoldIndicatorWnd::setPercent(unsigned percent)
{
    const auto value = static_cast<std::uint8_t>(percent);
    // A refused value leaves the old percentage in place; onHoldTick relies on the false result to
    // stop at 100.
    if (value > 100)
        return false;
    m_percent = value;
    return true;
}

void CHoldIndicatorWnd::drawRing(HDC dc, int width, int height) const
{
    const HPEN pen = ::CreatePen(PS_SOLID, 0, m_borderColor);
    const HBRUSH brush = ::CreateSolidBrush(m_fillColor);
    // The old pen and brush are kept because ours must be out of the device context before they
    // are deleted.
    const HGDIOBJ oldPen = ::SelectObject(dc, pen);
    const HGDIOBJ oldBrush = ::SelectObject(dc, brush);

    const double w = width;
    const double h = height;
    // A dot is a fifth of the window wide, and the radius is shortened by half a dot so that the
    // ring stays inside. With a width of 100 the radius is 40, and the top dot spans y 0 to 20.
    const double dx = 0.2 * w;
    const double dy = 0.2 * h;
    const double cx = 0.5 * w;
    const double cy = 0.5 * h;
    // The window is square: both radii come from the width.
    const double rx = (w - dx) * 0.5;
    const double ry = (w - dy) * 0.5;
    const double limit = m_percent * kRingFactor + kRingSlack;
    if (kRingStep < limit) {
        double a = kRingStep;
        do {
            const double x = cx + std::cos(a - kRingOffset) * rx;
            const double y = cy + std::sin(a - kRingOffset) * ry;
            ::Ellipse(dc, static_cast<int>(x - dx / 2), static_cast<int>(y - dy / 2),
                static_cast<int>(x + dx / 2), static_cast<int>(y + dy / 2));
            a += kRingStep;
        } while (a < limit);
    }

    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(brush);
}

void CHoldIndicatorWnd::OnPaint()
{
    PAINTSTRUCT ps {};
    const HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client {};
    GetClientRect(&client);
    drawRing(dc, client.right - client.left, client.bottom - client.top);
    ::EndPaint(m_hWnd, &ps);
}

void CHoldIndicatorWnd::OnLButtonUp(UINT flags, CPoint point)
{
    // The indicator lies under the stylus, so the lift may land here
    // instead of on the window the gesture watches.
    const HWND parent = ::GetParent(m_hWnd);
    if (!parent)
        return;
    POINT at { point.x, point.y };
    // Shifts the point by the distance between the two client origins: with ours at screen (170,
    // 150) and the parent's at (100, 100), (10, 10) becomes (80, 60). Without the flag the parent
    // gets the indicator's own coordinates.
    if (m_mapToParent) {
        POINT mine { 0, 0 };
        POINT theirs { 0, 0 };
        ::ClientToScreen(m_hWnd, &mine);
        ::ClientToScreen(parent, &theirs);
        at.x += mine.x - theirs.x;
        at.y += mine.y - theirs.y;
    }
    ::SendMessageW(parent, WM_LBUTTONUP, flags, packPoint(at.x, at.y));
}

// ---------------------------------------------------------------------------
// CRightClickAbleView

CRightClickAbleView::CRightClickAbleView(UINT templateId)
    : CBaseView(templateId)
    , m_holdIndicator(kDefaultFill, kDefaultBorder)
{
}

// Stops the ticks while the window still exists; the indicator member removes its own window
// afterwards.
CRightClickAbleView::~CRightClickAbleView()
{
    if (m_holdRunning && m_hWnd && ::IsWindow(m_hWnd))
        ::KillTimer(m_hWnd, kHoldTimerId);
}

bool CRightClickAbleView::setHoldMessage(UINT message, WPARAM wParam, LPARAM lParam, bool passPoint)
{
    // 0 is refused because onHoldTick reads it as no message. With passPoint set, the given wParam
    // and lParam go unused.
    if (message == 0)
        return false;
    m_holdMessage = message;
    m_holdWParam = wParam;
    m_holdLParam = lParam;
    m_passPoint = passPoint;
    return true;
}

bool CRightClickAbleView::createHoldIndicator(CWnd* parent)
{
    if (!parent || !::IsWindow(parent->m_hWnd))
        return false;
    // Created empty and without WS_VISIBLE, so nothing shows until holdPress sizes and places it.
    const RECT empty { 0, 0, 0, 0 };
    return m_holdIndicator.Create(
               CHoldIndicatorWnd::className(), u"", WS_CHILD, empty, parent, static_cast<UINT>(-1))
        != FALSE;
}

bool CRightClickAbleView::isHoldIndicatorCreated() const
{
    return m_holdIndicator.m_hWnd && ::IsWindow(m_holdIndicator.m_hWnd);
}

void CRightClickAbleView::setIndicatorMapsToParent(bool on) { m_holdIndicator.setMapToParent(on); }

void CRightClickAbleView::holdPress(UINT, int x, int y)
{
    if (!isHoldIndicatorCreated())
        return;
    m_holdPoint = { x, y };
    // Centres the window on the press, in client coordinates of the indicator's parent: size 60 at
    // (100, 80) puts its corner at (70, 50).
    const int size = static_cast<int>(m_indicatorSize);
    ::SetWindowPos(
        m_holdIndicator.m_hWnd, HWND_TOPMOST, x - size / 2, y - size / 2, size, size, SWP_SHOWWINDOW);
    m_holdIndicator.setPercent(0);
    // Tells onHoldTick that the next tick ends the initial delay. A timer still running under this
    // id is replaced by SetTimer, so a new press starts from the beginning.
    m_firstTick = true;
    ::SetTimer(m_hWnd, kHoldTimerId, m_holdDelay, &CRightClickAbleView::holdTimerProc);
    m_holdRunning = true;
    Default();
}

void CRightClickAbleView::holdMove(UINT, int, int)
{
    // There is no tolerance: the first move message ends the hold.
    cancelHold();
    Default();
}

void CRightClickAbleView::holdRelease(UINT, int, int)
{
    cancelHold();
    Default();
}

void CRightClickAbleView::cancelHold()
{
    if (!m_holdRunning)
        return;
    ::KillTimer(m_hWnd, kHoldTimerId);
    m_holdRunning = false;
    hideIndicator();
}

void CRightClickAbleView::hideIndicator()
{
    if (isHoldIndicatorCreated())
        ::SetWindowPos(m_holdIndicator.m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_HIDEWINDOW);
}

void CRightClickAbleView::holdTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD)
{
    if (id != kHoldTimerId)
        return;
    // The callback gets only a window handle. A handle without a permanent CWnd, or one of another
    // class, yields null and the tick is dropped.
    auto* view = dynamic_cast<CRightClickAbleView*>(CWnd::FromHandlePermanent(hwnd));
    if (view)
        view->onHoldTick();
}

// A hold lasts the delay plus nine eighths of it. With a delay of 800 ms, the first tick comes at
// 800, eight more 100 ms apart raise the percentage from 13 to 100, and the next completes the
// hold at about 1700 ms.
void CRightClickAbleView::onHoldTick()
{
    if (m_firstTick) {
        // The indicator stays empty for the delay, then grows in eighths.
        ::KillTimer(m_hWnd, kHoldTimerId);
        ::SetTimer(m_hWnd, kHoldTimerId, m_holdDelay >> 3, &CRightClickAbleView::holdTimerProc);
        m_firstTick = false;
        return;
    }
    const std::uint8_t percent = m_holdIndicator.getPercent();
    if (percent < 100) {
        // Each step of 13 passes one more multiple of 12.5 and so adds one dot; 91 + 13 = 104 is
        // refused, hence the 100.
        if (!m_holdIndicator.setPercent(static_cast<std::uint8_t>(percent + 13)))
            m_holdIndicator.setPercent(100);
        if (isHoldIndicatorCreated())
            ::InvalidateRect(m_holdIndicator.m_hWnd, nullptr, TRUE);
        return;
    }
    // Full for one tick: the hold is complete.
    ::KillTimer(m_hWnd, kHoldTimerId);
    // Cleared before the message goes out, so the lift that follows finds no hold to cancel.
    m_holdRunning = false;
    hideIndicator();
    if (m_holdMessage == 0)
        return;
    // Posted, not sent: the handler runs after this timer callback has returned.
    if (m_passPoint)
        ::PostMessageW(m_hWnd, m_holdMessage, 0, packPoint(m_holdPoint.x, m_holdPoint.y));
    else
        ::PostMessageW(m_hWnd, m_holdMessage, m_holdWParam, m_holdLParam);
}

void CRightClickAbleView::takeSkinColours()
{
    // Without a skin the indicator keeps the colours it has.
    if (CSkin* skin = viewSkin()) {
        m_holdIndicator.setFillColor(skin->mapbtnTextPressed);
        m_holdIndicator.setBorderColor(skin->mapElemBorder);
    }
}

void CRightClickAbleView::OnInitialUpdate()
{
    CBaseView::OnInitialUpdate();
    takeSkinColours();
}

void CRightClickAbleView::applySkin()
{
    CBaseView::applySkin();
    takeSkinColours();
}

void CRightClickAbleView::activate(bool active)
{
    CBaseView::activate(active);
    // A hold must not go on ticking in a view that has been left.
    if (!active && m_holdRunning && m_hWnd)
        ::KillTimer(m_hWnd, kHoldTimerId);
}

// The points are passed on in the view's client coordinates, which fit holdPress when the view
// itself is the indicator's parent.
void CRightClickAbleView::OnLButtonDown(UINT flags, CPoint point) { holdPress(flags, point.x, point.y); }
void CRightClickAbleView::OnMouseMove(UINT flags, CPoint point) { holdMove(flags, point.x, point.y); }
void CRightClickAbleView::OnLButtonUp(UINT flags, CPoint point) { holdRelease(flags, point.x, point.y); }
