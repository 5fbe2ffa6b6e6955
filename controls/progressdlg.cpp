/*
 * Keeps a popup responsive while a calculation occupies the thread. The calculation calls the
 * progress setters and checkCancel, and each of them pumps pending messages, which is when
 * repaints and Cancel clicks are handled. A click only raises a flag, which the calculation reads
 * at its next checkCancel. OnInitDialog builds the common controls and lets derived popups adjust
 * them through initExtra, as OnPaint does through paintExtra. A shared counter of open windows
 * tells whether a calculation is running.
 */
#include "controls/progressdlg.h"

#include "controls/controlshost.h"
#include "controls/langstring.h"
#include "controls/popupparts.h"
#include "controls/skin.h"
#include "platform/text/wprintf.h"
#include "platform/ui/winuser.h"

#include <atomic>

namespace {

// Progress popups whose window exists.
std::atomic<int> g_progressWindows { 0 };

void resetProgressWindows() { g_progressWindows.store(0); }

void hookProgressReset()
{
    // The static's initializer runs once, so the hook is added once however many popups are
    // constructed.
    static const bool hooked = (platform::ui::addResetHook(&resetProgressWindows), true);
    static_cast<void>(hooked);
}

constexpr UINT kWrapped = DT_EXPANDTABS | DT_WORDBREAK;

// The language library's texts: the titles of one calculation and of a
// route of several legs, the word before a leg's destination, the leg's
// format (one integer), the whole route's caption and Cancel.
constexpr UINT kProgressTitleString = 96;
constexpr UINT kProgressLegsTitleString = 97;
constexpr UINT kProgressLegDestinationString = 98;
constexpr UINT kProgressLegFormatString = 99;
constexpr UINT kProgressTotalString = 100;
constexpr UINT kProgressCancelString = 103;

} // namespace

CProgressDlg::CProgressDlg()
    : CPopupDialog()
{
    hookProgressReset();
    setLayoutPath(layoutFile(u"progressdlglt.ini"));
}

CProgressDlg::CProgressDlg(CWnd* parent, UINT templateId)
    : CPopupDialog(parent, templateId)
{
    hookProgressReset();
    setLayoutPath(layoutFile(u"progressdlglt.ini"));
}

CProgressDlg::~CProgressDlg()
{
    // Covers a popup whose OnDestroy did not run. m_counted lets each popup subtract once: opening
    // takes the count from 0 to 1, OnDestroy back to 0, and the destructor then finds the flag
    // cleared.
    if (m_counted) {
        m_counted = false;
        g_progressWindows.fetch_sub(1);
    }
}

bool CProgressDlg::calculationRunning() { return g_progressWindows.load() > 0; }

void CProgressDlg::resetCalculationRunning() { g_progressWindows.store(0); }

void CProgressDlg::pumpMessages()
{
    MSG msg {};
    // A null window takes the messages of every window of the thread, so other windows' handlers
    // can run in the middle of a progress call.
    while (PeekMessageW(&msg, HWND(), 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool CProgressDlg::checkCancel()
{
    pumpMessages();
    return m_cancelled;
}

void CProgressDlg::setPartCount(std::int32_t count)
{
    IProgressCallback::setPartCount(count);
    pumpMessages();
}

void CProgressDlg::setCurrentPart(std::int32_t part)
{
    IProgressCallback::setCurrentPart(part);
    pumpMessages();
}

void CProgressDlg::setTotalProgress(std::int32_t) { pumpMessages(); }

void CProgressDlg::setPartProgress(std::int32_t percent)
{
    RECT changed {};
    // Only the rectangle setPercent reports is repainted, and nothing when it returns false.
    if (m_current.setPercent(percent, changed) && m_hWnd)
        InvalidateRect(&changed, TRUE);
    pumpMessages();
}

void CProgressDlg::setRouteText(const char16_t* from, const char16_t*)
{
    m_route.setText(from);
    invalidateLabel(m_route);
    pumpMessages();
}

void CProgressDlg::frameCancel()
{
    // Set before pumping, so code run by a dispatched message already sees the cancellation.
    m_cancelled = true;
    pumpMessages();
    // Tested after the pump, since a dispatched message may have destroyed the window.
    if (m_hWnd)
        ShowWindow(SW_HIDE);
}

BOOL CProgressDlg::OnCmdMsg(UINT id, int code)
{
    if (id == 1 && code == BN_CLICKED) {
        m_cancelled = true;
        pumpMessages();
        return TRUE;
    }
    return CPopupDialog::OnCmdMsg(id, code);
}

void CProgressDlg::paintContent(CDC* dc)
{
    // OnInitDialog ignores a failed creation, so the button may have no window.
    if (m_cancel.GetSafeHwnd())
        static_cast<void>(m_cancel.setBackground(dc));
}

void CProgressDlg::paintExtra(CDC*) { }

int CProgressDlg::initExtra() { return 0; }

void CProgressDlg::styleBar(CProgressBarLabel& bar)
{
    if (CSkin* skin = CPopupDialog::skin()) {
        bar.setFrameColor(skin->popupWinBorder);
        bar.setBarColor(skin->btnColours[CSkin::kBtnBorderShadow]);
    }
}

void CProgressDlg::invalidateLabel(const CLayoutLabel& label)
{
    if (m_hWnd) {
        const RECT r = label.rect();
        InvalidateRect(&r, TRUE);
    }
}

BOOL CProgressDlg::OnInitDialog()
{
    if (!m_counted) {
        m_counted = true;
        g_progressWindows.fetch_add(1);
    }
    const std::u16string& layout = layoutPath();
    static_cast<void>(
        createPopupButton(m_cancel, *this, loadLanguageString(kProgressCancelString), 1, 4, DT_VCENTER));

    stylePopupLabel(m_title, layout, popupFont(false));
    m_title.assignText(loadLanguageString(kProgressTitleString));
    stylePopupLabel(m_route, layout, popupFont(false));
    m_route.setFormat(kWrapped);
    stylePopupLabel(m_current, layout, popupFont(false));
    styleBar(m_current);

    // Runs after the common title is set, so a derived popup can replace it, and before the base's
    // OnInitDialog.
    static_cast<void>(initExtra());
    CPopupDialog::OnInitDialog();
    m_cancel.SetFocus();
    return FALSE;
}

void CProgressDlg::OnDestroy()
{
    if (m_counted) {
        m_counted = false;
        g_progressWindows.fetch_sub(1);
    }
    CPopupDialog::OnDestroy();
}

void CProgressDlg::OnPaint()
{
    // The paint DC validates the update region; without it WM_PAINT would keep coming back and the
    // loop in pumpMessages would not end.
    CPaintDC dc(this);
    m_title.paint(&dc);
    m_route.paint(&dc);
    m_current.paint(&dc);
    paintExtra(&dc);
}

CMultiProgressDlg::CMultiProgressDlg(CWnd* parent, UINT templateId)
    : CProgressDlg(parent, templateId)
{
    // Replaces the path the base constructor set; OnInitDialog reads it later, so this layout is
    // the one used.
    setLayoutPath(layoutFile(u"multiprogressdlglt.ini"));
}

void CMultiProgressDlg::setCurrentPart(std::int32_t part)
{
    // The base pumps before the leg label changes, so the new number is painted by a later pump.
    CProgressDlg::setCurrentPart(part);
    m_legTitle.assignText(platform::formatCheckedW(m_legFormat.c_str(), part));
    invalidateLabel(m_legTitle);
}

void CMultiProgressDlg::setTotalProgress(std::int32_t percent)
{
    RECT changed {};
    if (m_total.setPercent(percent, changed) && m_hWnd)
        InvalidateRect(&changed, TRUE);
    pumpMessages();
}

void CMultiProgressDlg::setRouteText(const char16_t* from, const char16_t* to)
{
    // A null destination leaves the old text. The label is invalidated before the base call, whose
    // pump then repaints both route labels.
    if (to) {
        m_routeTo.setText(to);
        invalidateLabel(m_routeTo);
    }
    CProgressDlg::setRouteText(from, to);
}

void CMultiProgressDlg::paintExtra(CDC* dc)
{
    m_titleTo.paint(dc);
    m_routeTo.paint(dc);
    m_legTitle.paint(dc);
    m_totalTitle.paint(dc);
    m_total.paint(dc);
}

int CMultiProgressDlg::initExtra()
{
    const std::u16string& layout = layoutPath();
    const HFONT font = popupFont(false);
    stylePopupLabel(m_titleTo, layout, font);
    stylePopupLabel(m_routeTo, layout, font);
    stylePopupLabel(m_legTitle, layout, font);
    stylePopupLabel(m_totalTitle, layout, font);
    stylePopupLabel(m_total, layout, font);
    styleBar(m_total);
    const IControlsHost* host = controlsHost();
    if (host && host->languageLibrary()) {
        m_title.assignText(loadLanguageString(kProgressLegsTitleString));
        m_titleTo.assignText(loadLanguageString(kProgressLegDestinationString));
        m_legFormat = loadLanguageString(kProgressLegFormatString);
        // Shows leg 1 until the first setCurrentPart; setCurrentPart(3) then formats 3 with the
        // same string.
        m_legTitle.assignText(platform::formatCheckedW(m_legFormat.c_str(), 1));
        m_totalTitle.assignText(loadLanguageString(kProgressTotalString));
        m_routeTo.setFormat(kWrapped);
    }
    return 0;
}

CSimpleProgressDlg::CSimpleProgressDlg(UINT captionId, CWnd* parent, UINT templateId)
    : CProgressDlg(parent, templateId)
    , m_caption(loadLanguageString(captionId, 256))
{
    setLayoutPath(layoutFile(u"simpleprogressdlg.ini"));
}

int CSimpleProgressDlg::initExtra()
{
    m_title.assignText(m_caption);
    m_title.setFormat(kWrapped);
    m_title.setFont(popupFont(true));
    if (CSkin* skin = CPopupDialog::skin())
        m_title.setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
    // The button still exists with its window hidden, and frameCancel can still cancel.
    m_cancel.ShowWindow(SW_HIDE);
    return 0;
}
