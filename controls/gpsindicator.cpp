/*
 * Turns each position report into a caption and colour for the button and, at times, into a
 * correction of the device clock. onPositionInfo posts the state to the window, where OnMessage
 * passes it to showState, and then decides under m_clockLock whether to call gpsClockTime. A
 * report that finds m_window null changes neither the button nor the clock. Call setGpsManager
 * before connect, which does nothing without a manager. A tap goes through OnChildNotify to
 * openStatus, which asks the manager for the state afresh.
 */
#include "controls/gpsindicator.h"

#include "controls/controlshost.h"
#include "controls/gpsdlgs.h"
#include "controls/msgboxmin.h"
#include "platform/kernel/clock.h"
#include "platform/text/wprintf.h"
#include "platform/ui/winuser.h"

#include <utility>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kHalfDay = 43200;
constexpr std::int64_t kFileTimePerSecond = 10'000'000;
constexpr DWORD kClockInterval = 60000;
// What a tap says when the status popup cannot open: no fix yet, no receiver.
constexpr UINT kNoFixString = 107;
constexpr UINT kNoReceiverString = 104;

// x brought into 0 .. m - 1.
std::int64_t wrapInto(std::int64_t x, std::int64_t m) { return ((x % m) + m) % m; }

} // namespace

bool gpsClockTime(
    const SYSTEMTIME& device, std::uint32_t gpsUtcSeconds, const TimeZoneRecord& zone, SYSTEMTIME& result)
{
    const std::int64_t seconds = gpsUtcSeconds % kSecondsPerDay;
    const std::int64_t biasMinutes
        = static_cast<std::int64_t>(zone.Bias) + (zone.UseDaylight ? zone.DaylightBias : zone.StandardBias);
    // Local time is UTC minus the bias. With Bias -60 and StandardBias 0, 23:30 UTC is 84600 s,
    // and 84600 + 3600 = 88200 wraps to 1800, which is 00:30.
    const std::int64_t local = wrapInto(seconds - biasMinutes * 60, kSecondsPerDay);
    // GPS gives only a time of day here, so the date comes from the device. Device 23:59:50
    // (86390) against local 00:00:10 (10): 10 - 86390 + 43200 wraps to 43220, so delta is +20 s
    // and the date moves on.
    const std::int64_t shown = device.wHour * 3600LL + device.wMinute * 60LL + device.wSecond;
    // The shortest way from the device's time of day to the GPS one.
    const std::int64_t delta = wrapInto(local - shown + kHalfDay, kSecondsPerDay) - kHalfDay;

    FILETIME fileTime {};
    if (!SystemTimeToFileTime(&device, &fileTime))
        return false;
    const std::int64_t ticks
        = static_cast<std::int64_t>(
              (static_cast<std::uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime)
        + delta * kFileTimePerSecond;
    if (ticks < 0)
        return false;
    const FILETIME moved { static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu),
        static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32) };
    return FileTimeToSystemTime(&moved, &result) != FALSE;
}

CGpsIndicatorButton::CGpsIndicatorButton(std::u16string key)
    : CColorButton(std::move(key))
{
    setShorten(false);
    applyOrientation();
}

CGpsIndicatorButton::~CGpsIndicatorButton()
{
    // Cleared before release, so a report that arrives during the disconnect finds no window and
    // goes no further.
    m_window.store(HWND());
    release();
    if (m_fittedFont)
        DeleteObject(m_fittedFont);
}

void CGpsIndicatorButton::drawText(
    CDC* dc, const std::u16string& caption, RECT& rect, bool pressed, bool disabled)
{
    const int room = rect.bottom - rect.top;
    const bool lines = !(textFormat() & DT_SINGLELINE) && caption.find(u'\n') != std::u16string::npos;
    // Goes back to the original font when the fitted one no longer applies, so the measuring below
    // starts from the full size, not from a shrunk font.
    if (font() == m_fittedFont && m_fittedFont && (!lines || room != m_fittedHeight))
        setFont(m_fittedFrom);
    const HFONT own = font();
    if (lines && own && room > 0 && own != m_fittedFont && (m_fittedFrom != own || m_fittedHeight != room)) {
        if (m_fittedFont)
            DeleteObject(m_fittedFont);
        m_fittedFont = HFONT();
        m_fittedFrom = own;
        m_fittedHeight = room;
        const HGDIOBJ old = dc->SelectObject(HGDIOBJ(own));
        RECT measured = rect;
        dc->DrawText(caption, &measured, textFormat() | DT_CALCRECT);
        dc->SelectObject(old);
        const int needed = measured.bottom - measured.top;
        LOGFONTW logFont {};
        // With a font height of -20, 40 pixels needed and 30 available, the new height is -20 * 30
        // / 40 = -15; the sign, which makes GDI read it as character height, survives.
        if (needed > room
            && GetObjectW(own, sizeof(logFont), &logFont) == static_cast<int>(sizeof(logFont))) {
            // The lines' height follows the font's height.
            logFont.lfHeight = logFont.lfHeight * room / needed;
            logFont.lfWidth = 0;
            if (logFont.lfHeight != 0)
                m_fittedFont = CreateFontIndirectW(&logFont);
        }
    }
    if (lines && own == m_fittedFrom && m_fittedFont)
        setFont(m_fittedFont);
    CColorButton::drawText(dc, caption, rect, pressed, disabled);
}

void CGpsIndicatorButton::applyOrientation()
{
    const IControlsHost* host = controlsHost();
    // DT_VCENTER works only with DT_SINGLELINE, so the two-line landscape caption does without it.
    // drawText fits the font only where DT_SINGLELINE is missing. Without a host the portrait
    // format applies.
    if (host && host->isLandscape())
        setTextFormat(DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    else
        setTextFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void CGpsIndicatorButton::PreSubclassWindow()
{
    CColorButton::PreSubclassWindow();
    applyOrientation();
    // Stored before the window, so a report that sees m_window set also finds the host.
    if (!m_document.load())
        m_document.store(controlsHost());
    m_window.store(m_hWnd);
}

void CGpsIndicatorButton::OnDestroy()
{
    m_window.store(HWND());
    CColorButton::OnDestroy();
}

// Does not connect. The current state goes through onPositionInfo like any report, so it needs the
// window to exist already and may also set the clock.
void CGpsIndicatorButton::setGpsManager(const zeb::IntfPtr<IGPSManager>& manager)
{
    if (m_connected)
        release();
    m_gpsManager = manager;
    if (m_gpsManager) {
        GpsPositionInfo info;
        m_gpsManager->getPositionInfo(info);
        onPositionInfo(info);
    }
}

void CGpsIndicatorButton::connect()
{
    if (!m_gpsManager || m_connected)
        return;
    m_gpsManager->positionChanged.connect(this, &CGpsIndicatorButton::onPositionInfo);
    m_connected = true;
}

void CGpsIndicatorButton::release()
{
    if (m_gpsManager) {
        m_gpsManager->positionChanged.disconnect(this);
        m_gpsManager = zeb::IntfPtr<IGPSManager>();
    }
    m_connected = false;
}

void CGpsIndicatorButton::onPositionInfo(const GpsPositionInfo& info)
{
    const HWND window = m_window.load();
    if (!window)
        return;
    PostMessageW(window, kGpsIndicatorStateMessage,
        static_cast<WPARAM>(static_cast<std::uint32_t>(info.status)), static_cast<LPARAM>(info.satellites));

    const DWORD now = GetTickCount();
    bool setClock = false;
    {
        ScopedLockGuard guard(m_clockLock);
        // Unsigned subtraction stays right when the tick count wraps after about 49.7 days: from
        // 0xFFFFFF00 to 0x100 is 512 ms.
        const bool due = now - m_lastClockTick > kClockInterval;
        if (due)
            m_lastClockTick = now;
        // Only a receiver's time is the present's: a replayed file (a
        // simulated drive, a GPS log) carries the time it was made with. Its
        // fixes count as none here, so a receiver's first fix after them
        // sets the clock at once.
        const int status = info.replayed ? 0 : info.status;
        // The first fix after another status sets the clock at once, later ones only when due.
        // With the last interval started at 100000, a further fix at 160000 is too early and one
        // at 160001 is due.
        setClock = status == 2 && (due || m_lastStatus != 2);
        m_lastStatus = status;
    }
    IControlsHost* document = m_document.load();
    if (!setClock || !document)
        return;
    const TimeZoneRecord zone = document->timeZone();
    SYSTEMTIME device {};
    GetLocalTime(&device);
    SYSTEMTIME corrected {};
    if (gpsClockTime(device, info.time, zone, corrected))
        SetLocalTime(&corrected);
}

void CGpsIndicatorButton::showState(int status, int satellites)
{
    setScheme(status == 0 ? 0 : status == 1 ? 1 : 2);
    std::u16string caption = u"D";
    // No receiver or a negative count leaves the plain symbol. Seven satellites give "D7" in
    // portrait and a 7 on the second line in landscape.
    if (status != 0 && satellites >= 0) {
        const IControlsHost* host = controlsHost();
        const bool landscape = host && host->isLandscape();
        caption = platform::formatW(landscape ? u"D\r\n %d" : u"D%d", satellites);
    }
    if (caption == m_text)
        return;
    m_text = std::move(caption);
    if (m_hWnd) {
        SetWindowText(m_text);
        Invalidate(FALSE);
        UpdateWindow();
    }
}

bool CGpsIndicatorButton::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == kGpsIndicatorStateMessage) {
        showState(static_cast<int>(wParam), static_cast<int>(lParam));
        result = 0;
        return true;
    }
    return CColorButton::OnMessage(message, wParam, lParam, result);
}

BOOL CGpsIndicatorButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        // The base class handles the click before the popup opens, because openStatus returns only
        // when its dialog has closed.
        static_cast<void>(CColorButton::OnChildNotify(message, wParam, lParam, result));
        openStatus();
        return TRUE;
    }
    return CColorButton::OnChildNotify(message, wParam, lParam, result);
}

void CGpsIndicatorButton::openStatus()
{
    GpsPositionInfo info;
    if (m_gpsManager)
        m_gpsManager->getPositionInfo(info);
    CWnd* parent = GetParent();
    switch (info.status) {
    case 2: {
        statusDialogOpening.fire();
        {
            CGpsStatusDlg dialog(parent);
            // A reference of its own for the length of the dialog: DoModal runs a message loop in
            // which m_gpsManager could be replaced, and the disconnect must reach the manager that
            // was connected.
            const zeb::IntfPtr<IGPSManager> manager = m_gpsManager;
            if (manager)
                manager->positionChanged.connect(&dialog, &CGpsStatusDlg::onGpsInfo);
            static_cast<void>(dialog.DoModal());
            if (manager)
                manager->positionChanged.disconnect(&dialog);
        }
        statusDialogClosed.fire();
        break;
    }
    case 1:
    case 0: {
        CMsgBoxMin box(parent, info.status == 1 ? kNoFixString : kNoReceiverString, 0);
        static_cast<void>(box.DoModal());
        break;
    }
    default:
        break;
    }
}
