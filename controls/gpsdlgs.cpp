/*
 * Drives three popups around the GPS manager: one waits for a fix, one switches the receiver, one
 * shows the current record and stores it as a target. In the first and last, onGpsInfo() posts a
 * message and OnMessage() does the visible work, with m_window as the gate: it is set in
 * OnInitDialog() once the controls exist and cleared in OnDestroy() and the destructor. The
 * switching popup takes no records and asks the manager for its state whenever it needs it. Labels
 * are painted by the popups themselves, so a changed text needs a repaint.
 */
#include "controls/gpsdlgs.h"

#include "controls/controlshost.h"
#include "controls/langstring.h"
#include "controls/popupparts.h"
#include "controls/unittexts.h"
#include "navlib/igpsmanager.h"
#include "navlib/inavlibcore.h"
#include "navlib/istoredtarget.h"
#include "platform/text/wprintf.h"
#include "platform/ui/winuser.h"

#include <cmath>

namespace {

constexpr UINT kCentred = DT_CENTER | DT_VCENTER;

// The language library's texts: Cancel, the start popup's description and
// its on/off captions, and the status popup's Close and Save.
constexpr UINT kGpsCancelString = 103;
constexpr UINT kGpsDescriptionString = 302;
constexpr UINT kGpsSwitchOnString = 321;
constexpr UINT kGpsSwitchOffString = 322;
constexpr UINT kGpsCloseString = 123;
constexpr UINT kGpsSaveString = 124;

// The background under a translucent button, from the popup's off-screen
// picture.
void giveBackground(CLinkedButton& button, CDC* dc)
{
    if (button.GetSafeHwnd())
        static_cast<void>(button.setBackground(dc));
}

// Gives only the padding; the caller prints the number after it. Values are expected to be zero or
// more, as a negative one would get a "0" before its sign.
std::u16string twoDigitPad(int value) { return value < 10 ? u"0" : u""; }

} // namespace

std::u16string gpsDegreesText(float degrees, bool latitude)
{
    // A value beyond the limit also gets no letter, but its digits are still printed.
    const float limit = latitude ? 90.0f : 180.0f;
    const char16_t* hemisphere = u"";
    if (degrees > 0.0f && degrees < limit)
        hemisphere = latitude ? u"N" : u"E";
    else if (degrees < 0.0f && degrees > -limit)
        hemisphere = latitude ? u"S" : u"W";
    // The sign is dropped because the letter carries it. A latitude of -10.5078125 gives 10 whole
    // degrees, 0.5078125 * 60 = 30.46875 or 30 minutes, and 0.46875 * 60 = 28.125 or 28 seconds,
    // with "S". Each step cuts off and does not round.
    const float a = std::fabs(degrees);
    const int whole = static_cast<int>(a);
    const float f = (a - static_cast<float>(whole)) * 60.0f;
    const int minutes = static_cast<int>(f);
    const int seconds = static_cast<int>((f - static_cast<float>(minutes)) * 60.0f);
    return platform::formatW(u"%s%d\u00B0%s%d'%s%d\"%s", twoDigitPad(whole).c_str(), whole,
        twoDigitPad(minutes).c_str(), minutes, twoDigitPad(seconds).c_str(), seconds, hemisphere);
}

// ---------------------------------------------------------------------------
// CWaitForGpsDlg

CWaitForGpsDlg::CWaitForGpsDlg(CWnd* parent, UINT textId)
    : CPopupDialog(parent)
    , m_textId(textId)
{
    setLayoutPath(layoutFile(u"waitforgpsdlglt.ini"));
}

// OnDestroy() clears the handle too; this also covers a popup whose OnDestroy() has not run.
CWaitForGpsDlg::~CWaitForGpsDlg() { m_window.store(HWND()); }

void CWaitForGpsDlg::onGpsInfo(const GpsPositionInfo& info)
{
    // Status 2 is what counts as a fix here, as in CGpsStatusDlg::showPosition(). Once a message
    // has been posted, later fixes are ignored.
    if (m_fixPosted.load() != 0 || info.status != 2)
        return;
    // Before the window exists a posting would go to this thread's own
    // queue and be lost; the next fix tries again.
    const HWND window = m_window.load();
    if (!window)
        return;
    // The result of the posting is stored: if it fails, the value stays 0 and the next fix tries
    // again.
    m_fixPosted.store(PostMessageW(window, kGpsFixMessage, 0, 0));
}

BOOL CWaitForGpsDlg::OnInitDialog()
{
    static_cast<void>(
        createPopupButton(m_cancel, *this, loadLanguageString(kGpsCancelString), 1, 0, kCentred));
    stylePopupLabel(m_message, layoutPath(), popupFont(false));
    // The message may need several lines, so it breaks between words; DT_NOPREFIX keeps an "&" in
    // it visible.
    m_message.setFormat(DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK);
    m_message.assignText(loadLanguageString(m_textId));
    CPopupDialog::OnInitDialog();
    m_cancel.SetFocus();
    // Stored last: from here on a fix can end the popup, and by now its controls exist.
    m_window.store(m_hWnd);
    return FALSE;
}

BOOL CWaitForGpsDlg::OnCmdMsg(UINT id, int code)
{
    // Id 1 is the Cancel button made in OnInitDialog(), but also the value of IDOK. It is handled
    // before the base class, which could take it for an OK.
    if (id == 1 && code == BN_CLICKED) {
        CPopupDialog::OnCancel();
        return TRUE;
    }
    return CPopupDialog::OnCmdMsg(id, code);
}

bool CWaitForGpsDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == kGpsFixMessage) {
        // The popup is ended here, on the thread that owns the window, and not in onGpsInfo().
        CPopupDialog::OnOK();
        result = 0;
        return true;
    }
    return CPopupDialog::OnMessage(message, wParam, lParam, result);
}

void CWaitForGpsDlg::OnPaint()
{
    CPaintDC dc(this);
    m_message.paint(&dc);
}

void CWaitForGpsDlg::paintContent(CDC* dc) { giveBackground(m_cancel, dc); }

void CWaitForGpsDlg::OnDestroy()
{
    // Cleared before the base class handles the destruction, so that later records find no window
    // to post to.
    m_window.store(HWND());
    CPopupDialog::OnDestroy();
}

// ---------------------------------------------------------------------------
// CStartGpsDlg

namespace {

// The result is empty when there is no core, so callers test it before use.
zeb::IntfPtr<IGPSManager> coreGpsManager(const IControlsHost::NavCore& core)
{
    zeb::IntfPtr<IGPSManager> manager;
    if (core)
        core->getGPSManager(manager, true);
    return manager;
}

} // namespace

CStartGpsDlg::CStartGpsDlg(CWnd* parent)
    : CPopupDialog(parent)
{
    setLayoutPath(layoutFile(u"startgpsdlglt.ini"));
}

BOOL CStartGpsDlg::OnInitDialog()
{
    CPopupDialog::OnInitDialog();
    m_descriptionText = loadLanguageString(kGpsDescriptionString);
    // The two names follow the receiver's state and the texts the action: while it is off, the
    // button offers to switch it on, and the other way round.
    m_offText = loadLanguageString(kGpsSwitchOnString);
    m_onText = loadLanguageString(kGpsSwitchOffString);
    m_okText = loadLanguageString(kGpsCancelString);
    const zeb::IntfPtr<IGPSManager> manager = coreGpsManager(navCore());
    // Without a manager the popup opens as if the receiver were off.
    const bool active = manager && manager->isEnabled();
    static_cast<void>(createPopupButton(m_onOff, *this, active ? m_onText : m_offText, 1, 0, kCentred));
    static_cast<void>(createPopupButton(m_ok, *this, m_okText, 2, 0, kCentred));
    m_onOff.setFont(popupFont(false));
    m_ok.setFont(popupFont(false));
    stylePopupLabel(m_description, layoutPath(), popupFont(false));
    m_description.setFormat(DT_EXPANDTABS | DT_WORDBREAK);
    m_description.assignText(m_descriptionText);
    m_onOff.SetFocus();
    return FALSE;
}

void CStartGpsDlg::toggle()
{
    BeginWaitCursor();
    const zeb::IntfPtr<IGPSManager> manager = coreGpsManager(navCore());
    if (manager) {
        // The state is asked of the manager at each press and not remembered here, so a change
        // made elsewhere is taken into account. Without a manager the caption stays as it is.
        if (manager->isEnabled()) {
            manager->setEnabled(false);
            m_onOff.SetWindowText(m_offText);
        } else {
            manager->setEnabled(true);
            m_onOff.SetWindowText(m_onText);
        }
    }
    EndWaitCursor();
    Invalidate(TRUE);
    // Paints at once instead of waiting for the message loop to get to the repaint.
    UpdateWindow();
}

BOOL CStartGpsDlg::OnCmdMsg(UINT id, int code)
{
    if (code == BN_CLICKED && id == 1) {
        toggle();
        return TRUE;
    }
    // The switching has already taken effect in toggle(), so closing has nothing to apply or undo.
    if (code == BN_CLICKED && id == 2) {
        CPopupDialog::OnOK();
        return TRUE;
    }
    return CPopupDialog::OnCmdMsg(id, code);
}

void CStartGpsDlg::OnPaint()
{
    CPaintDC dc(this);
    m_description.paint(&dc);
}

void CStartGpsDlg::paintContent(CDC* dc)
{
    giveBackground(m_onOff, dc);
    giveBackground(m_ok, dc);
}

// ---------------------------------------------------------------------------
// CGpsStatusDlg

namespace {

// The string of each label: its text, or its format for the formatted ones.
constexpr UINT kStatusStrings[CGpsStatusDlg::kLabelCount]
    = { 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136 };

// Rests on the order of Label, where the six formatted ones stand together. A label added between
// them counts as formatted too, and kStatusStrings and m_labels need their entry at the same
// position.
bool isFormatted(int label) { return label >= CGpsStatusDlg::kTime && label <= CGpsStatusDlg::kSpeed; }

bool isBold(int label)
{
    return label == CGpsStatusDlg::kTitle || label == CGpsStatusDlg::kStatusTitle
        || label == CGpsStatusDlg::kPositionTitle;
}

} // namespace

CGpsStatusDlg::CGpsStatusDlg(CWnd* parent)
    : CPopupDialog(parent)
{
    setLayoutPath(layoutFile(u"gpsdlglt.ini"));
}

CGpsStatusDlg::~CGpsStatusDlg() { m_window.store(HWND()); }

void CGpsStatusDlg::onGpsInfo(const GpsPositionInfo& info)
{
    {
        // The inner block ends the lock before the message is posted, so the lock covers only the
        // copy.
        ScopedLockGuard guard(m_copyLock);
        m_position = info;
    }
    // The copy is kept even without a window. When several messages are waiting, each one shows
    // the newest copy, so positions in between are skipped and not shown late.
    const HWND window = m_window.load();
    if (window)
        PostMessageW(window, kGpsStatusUpdateMessage, 0, 0);
}

BOOL CGpsStatusDlg::OnInitDialog()
{
    static_cast<void>(createPopupButton(m_close, *this, loadLanguageString(kGpsCloseString), 1, 0, kCentred));
    static_cast<void>(createPopupButton(m_save, *this, loadLanguageString(kGpsSaveString), 2, 0, kCentred));
    for (int i = 0; i < kLabelCount; ++i) {
        CLayoutLabel& label = m_labels[static_cast<std::size_t>(i)];
        stylePopupLabel(label, layoutPath(), popupFont(isBold(i)));
        const std::u16string text = loadLanguageString(kStatusStrings[i]);
        // The loaded text is kept as the format, because showPosition() overwrites the label's own
        // text with the formatted value.
        if (isFormatted(i))
            m_formats[static_cast<std::size_t>(i)] = text;
        label.assignText(text);
    }
    CPopupDialog::OnInitDialog();
    m_close.SetFocus();
    // Must precede the call below, which posts only when the handle is set.
    m_window.store(m_hWnd);
    // An empty record sends the popup through showPosition() once, so the labels do not show their
    // bare formats and the Save button gets its state before the first real record comes.
    onGpsInfo(GpsPositionInfo {});
    return FALSE;
}

bool CGpsStatusDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == kGpsStatusUpdateMessage) {
        if (m_hWnd && IsWindow(m_hWnd))
            showPosition();
        result = 0;
        return true;
    }
    return CPopupDialog::OnMessage(message, wParam, lParam, result);
}

void CGpsStatusDlg::showPosition()
{
    GpsPositionInfo info;
    {
        // Only the copy is made under the lock; the formatting below works on the local record and
        // does not hold up the position thread.
        ScopedLockGuard guard(m_copyLock);
        info = m_position;
    }
    if (info.status == 2) {
        // The button is touched only when its state changes. As it is disabled, the focus goes to
        // Close, since a disabled Save could not react to keys.
        if (!m_save.IsWindowEnabled())
            m_save.EnableWindow(TRUE);
    } else if (m_save.IsWindowEnabled()) {
        m_save.EnableWindow(FALSE);
        m_close.SetFocus();
    }

    // Keeps the seconds since midnight. For 100000 that is 13600: 3 hours, 2800 / 60 = 46 minutes,
    // and 13600 - (46 + 180) * 60 = 40 seconds.
    const std::uint32_t t = info.time % 86400u;
    const int hours = static_cast<int>(t / 3600);
    const int minutes = static_cast<int>((t % 3600) / 60);
    const int seconds = static_cast<int>(t) - (minutes + hours * 60) * 60;
    auto format = [this](Label which) { return m_formats[which].c_str(); };
    // The formats come from the language library, so the arguments here and below must match what
    // its strings expect in number, order and type: three integers for the time, a text for
    // longitude, latitude and speed.
    m_labels[kTime].assignText(platform::formatCheckedW(format(kTime), hours, minutes, seconds));
    m_labels[kLongitude].assignText(
        platform::formatCheckedW(format(kLongitude), gpsDegreesText(info.x, false)));
    m_labels[kLatitude].assignText(platform::formatCheckedW(format(kLatitude), gpsDegreesText(info.y, true)));
    m_labels[kSatellites].assignText(platform::formatCheckedW(format(kSatellites), info.satellites));
    m_labels[kHdop].assignText(platform::formatCheckedW(format(kHdop), static_cast<double>(info.hdop)));
    std::u16string speed;
    formatSpeed(speed, info.speed);
    m_labels[kSpeed].assignText(platform::formatCheckedW(format(kSpeed), speed));
    m_labels[kStreet].assignText(info.street);
    m_labels[kCity].assignText(info.place1);
    m_labels[kCountry].assignText(info.place2);
    // Assigning a text draws nothing by itself; the labels are painted in OnPaint().
    Invalidate(TRUE);
}

void CGpsStatusDlg::savePosition()
{
    const IControlsHost::NavCore& core = navCore();
    IControlsHost* host = controlsHost();
    // Both are needed: the core makes the target and the host asks for its name.
    if (!core || !host)
        return;
    zeb::IntfPtr<IGPSManager> manager;
    core->getGPSManager(manager, true);
    GpsPositionInfo info;
    // Takes the position from the manager at the moment of the press and not from m_position, so
    // it may be newer than the one on the screen.
    if (manager)
        manager->getPositionInfo(info);
    zeb::IntfPtr<IStoredTarget> target;
    core->StoredTargetFactory(target);
    if (!target)
        return;
    // Reset before the fields are filled: only four are set here, and the others keep what reset()
    // gives them.
    target->reset();
    target->m_CityName = info.place1;
    target->m_StreetName = info.street;
    target->m_Longitude = info.x;
    target->m_Latitude = info.y;
    // The result is not used; the popup stays open whatever the answer was.
    static_cast<void>(host->askTargetName(*target));
}

BOOL CGpsStatusDlg::OnCmdMsg(UINT id, int code)
{
    if (code == BN_CLICKED && id == 1) {
        CPopupDialog::OnOK();
        return TRUE;
    }
    if (code == BN_CLICKED && id == 2) {
        savePosition();
        return TRUE;
    }
    return CPopupDialog::OnCmdMsg(id, code);
}

void CGpsStatusDlg::OnPaint()
{
    CPaintDC dc(this);
    for (CLayoutLabel& label : m_labels)
        label.paint(&dc);
}

void CGpsStatusDlg::paintContent(CDC* dc)
{
    giveBackground(m_close, dc);
    giveBackground(m_save, dc);
}

void CGpsStatusDlg::OnDestroy()
{
    // Same order as in CWaitForGpsDlg: first no more postings, then the base class.
    m_window.store(HWND());
    CPopupDialog::OnDestroy();
}
