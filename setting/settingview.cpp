/*
 * Builds the settings view: a tab control with four pages whose controls are created once, then
 * moved, shown or hidden. OnInitialUpdate fills m_pages, the map from page and id to control,
 * which owns the controls and through which the other methods find them. A tab change, made by the
 * user or announced by the view itself, arrives as TCN_SELCHANGE and ends in onSelectionChange. A
 * new backlight level takes effect at once, while a changed time-out alters just its line until
 * the apply button writes both. OnDestroy frees the controls and empties the map.
 */
#include "setting/settingview.h"

#include "foundation/backlight.h"
#include "foundation/profile.h"
#include "platform/modules/modules.h"
#include "platform/text/wprintf.h"
#include "setting/devicecontrol.h"
#include "setting/mainframe.h"
#include "setting/settingdoc.h"
#include "setting/settingresource.h"

namespace setting {

namespace {

// This page has no entries in m_pages: the gauge and the battery line belong to the form, so they
// are shown, hidden and placed separately.
constexpr int kBatteryPage = 3;
// Every page control starts here; OnActivateView places them.
constexpr RECT kFirstRect { 0, 0, 20, 40 };
// The largest signed 16-bit value, because the up-down range is set in shorts and the position is
// read back from a low word.
constexpr short kMaxMinutes = 0x7FFF;
// The level label's distance from the tab control's left and right edges.
constexpr int kLabelInset = 5;

int cut(double value) { return static_cast<int>(value); }

// Leaves the control hidden as well as moved, so a caller must end with announceSelection to bring
// the selected page back. A null handle is skipped.
void place(HWND control, int x, int y, int width, int height)
{
    if (control)
        ::SetWindowPos(control, HWND_TOPMOST, x, y, width, height, SWP_HIDEWINDOW);
}

} // namespace

IMPLEMENT_DYNCREATE(CSettingView, CFormView)

CSettingView::CSettingView()
    : CFormView(IDD_SETTING_FORM)
{
}

// Frees controls only if OnDestroy has not run; after it the map is empty and nothing is deleted
// twice.
CSettingView::~CSettingView()
{
    for (auto& [page, controls] : m_pages)
        for (auto& [id, control] : controls)
            delete control;
}

CSettingDoc* CSettingView::GetDocument() const { return dynamic_cast<CSettingDoc*>(m_pDocument); }

// Null for an unknown page or id, which callers must check; the lookup adds no entry to the map.
CWnd* CSettingView::pageControl(int page, int id) const
{
    const auto p = m_pages.find(page);
    if (p == m_pages.end())
        return nullptr;
    const auto c = p->second.find(id);
    return c == p->second.end() ? nullptr : c->second;
}

std::u16string CSettingView::text(UINT id, int max) const
{
    const CSettingDoc* doc = GetDocument();
    return doc ? loadText(doc->m_languageLibrary, id, max) : std::u16string();
}

void CSettingView::DoDataExchange(CDataExchange* dx)
{
    CFormView::DoDataExchange(dx);
    DDX_Control(dx, IDC_BATTERY_STATE, m_battery);
    DDX_Control(dx, IDC_TABS, m_tabs);
}

void CSettingView::OnInitialUpdate()
{
    // Must come first: it runs the data exchange that binds m_tabs and m_battery, both used below.
    CFormView::OnInitialUpdate();

    // Page 0: the backlight level.
    m_tabs.InsertItem(0, text(IDS_TAB_BACKLIGHT, 127).c_str());
    auto* label = new CStatic;
    label->Create(text(IDS_LEVEL).c_str(), WS_CHILD | SS_CENTER, kFirstRect, this, IDC_LEVEL_LABEL);
    // Entered in the map before writeLevelLabel runs, since that finds the label through
    // pageControl and would otherwise write nothing.
    m_pages[0][IDC_LEVEL_LABEL] = label;
    const int level = getBacklightLevel();
    writeLevelLabel(level);
    auto* trackbar = new CSliderCtrl;
    trackbar->Create(WS_CHILD | TBS_AUTOTICKS, kFirstRect, this, IDC_LEVEL_TRACKBAR);
    m_pages[0][IDC_LEVEL_TRACKBAR] = trackbar;
    trackbar->SetRange(1, 8, FALSE);
    trackbar->SetPos(level);

    // Page 1: the touch calibration.
    m_tabs.InsertItem(1, text(IDS_TAB_CALIBRATION, 127).c_str());
    auto* calibrate = new CButton;
    calibrate->Create(text(IDS_CALIBRATE).c_str(), WS_CHILD | BS_NOTIFY | BS_CENTER | BS_VCENTER, kFirstRect,
        this, IDC_CALIBRATE);
    m_pages[1][IDC_CALIBRATE] = calibrate;

    // Page 2: the suspend time-outs.
    m_tabs.InsertItem(2, text(IDS_TAB_TIMEOUTS, 127).c_str());
    // Index 0 is the battery and 1 the mains in all three arrays; the loops below rely on the same
    // order.
    const DWORD minutes[2] = { readBatteryTimeout(), readMainsTimeout() };
    const int lineIds[2] = { IDC_BATTERY_LINE, IDC_MAINS_LINE };
    const int upDownIds[2] = { IDC_BATTERY_UPDOWN, IDC_MAINS_UPDOWN };
    for (int i = 0; i < 2; ++i) {
        auto* line = new CStatic;
        line->Create(
            u"0 min", WS_CHILD | WS_VISIBLE | SS_RIGHT, kFirstRect, this, static_cast<UINT>(lineIds[i]));
        m_pages[2][lineIds[i]] = line;
        writeTimeoutLine(lineIds[i], static_cast<int>(minutes[i]));
    }
    for (int i = 0; i < 2; ++i) {
        auto* upDown = new CSpinButtonCtrl;
        upDown->Create(
            WS_CHILD | UDS_ARROWKEYS | UDS_ALIGNRIGHT, kFirstRect, this, static_cast<UINT>(upDownIds[i]));
        m_pages[2][upDownIds[i]] = upDown;
        // The range goes before the position: an up-down control starts with a range of 0 to 100
        // and would cut a stored 120 minutes to 100.
        upDown->SetRange(0, kMaxMinutes);
        // One entry, from second 0 with a step of 1: holding the arrow does not make the steps
        // larger.
        UDACCEL accel { 0, 1 };
        upDown->SetAccel(1, &accel);
        upDown->SetPos(static_cast<int>(minutes[i]));
    }
    auto* apply = new CButton;
    apply->Create(
        text(IDS_APPLY).c_str(), WS_CHILD | BS_NOTIFY | BS_CENTER | BS_VCENTER, kFirstRect, this, IDC_APPLY);
    m_pages[2][IDC_APPLY] = apply;

    // Page 3: the battery, shown by the gauge and the battery line.
    m_tabs.InsertItem(3, text(IDS_TAB_BATTERY, 127).c_str());
    // Creates the page's empty entry, so that the map has one for each tab.
    m_pages[kBatteryPage];

    if (CSettingDoc* doc = GetDocument())
        m_battery.loadTexts(doc->m_languageLibrary);

    const CSettingDoc* doc = GetDocument();
    m_tabs.SetCurSel(ProfileReadInt(u"Application", u"LastTab", doc ? doc->m_settingsPath.c_str() : u"", 0));
    // SetCurSel sends no TCN_SELCHANGE, so the page of the restored tab would stay hidden without
    // this.
    announceSelection();
}

// Sends the view the notification a user's tab click would cause, so both take the same path. It
// has to be sent, not posted: the header lives on this stack frame and is gone after the return.
void CSettingView::announceSelection()
{
    NMHDR header { m_tabs.m_hWnd, static_cast<UINT_PTR>(IDC_TABS), TCN_SELCHANGE };
    SendMessage(WM_NOTIFY, static_cast<WPARAM>(IDC_TABS), reinterpret_cast<LPARAM>(&header));
}

void CSettingView::onSelectionChange()
{
    // With no tab selected this is -1, which matches no page, so everything is hidden.
    const int selected = m_tabs.GetCurSel();
    for (auto& [page, controls] : m_pages)
        for (auto& [id, control] : controls)
            if (control->m_hWnd)
                control->ShowWindow(page == selected ? SW_SHOW : SW_HIDE);
    const int show = selected == kBatteryPage ? SW_SHOW : SW_HIDE;
    if (CWnd* gauge = GetDlgItem(IDC_GAUGE))
        gauge->ShowWindow(show);
    if (m_battery.m_hWnd)
        m_battery.ShowWindow(show);
}

// Brings the frame to full screen first, then stretches the tab control to the screen's right and
// bottom edges and lays out the pages. Afterwards the tab control's right edge equals the screen
// width, so later activations skip the layout and just repaint.
void CSettingView::OnActivateView(BOOL activate, CView* activateView, CView* deactiveView)
{
    if (activate) {
        if (auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame()))
            frame->bringToFront();
        ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);

        const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
        const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
        RECT tabs {};
        m_tabs.GetWindowRect(&tabs);
        // Screen coordinates serve as positions in the view, which stands at
        // the screen's top-left corner.
        if (screenWidth != tabs.right) {
            m_tabs.SetWindowPos(
                nullptr, tabs.left, tabs.top, screenWidth - tabs.left, screenHeight - tabs.top, SWP_NOZORDER);
            if (CWnd* close = GetDlgItem(IDC_CLOSE)) {
                RECT r {};
                close->GetWindowRect(&r);
                // Keeps the button's size and top and puts it flush right: 30 pixels wide on a
                // screen of 320, it starts at 290.
                close->SetWindowPos(
                    nullptr, screenWidth - (r.right - r.left), r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            }
            layoutPages();
        }
        Invalidate(TRUE);
    }
    CFormView::OnActivateView(activate, activateView, deactiveView);
}

// Places the controls of every page within the area below the tab rows. Example: a tab control
// from 0, 30 to 240, 320 with one row 20 high gives L 0, T 50, W 240 and H 270. The trackbar then
// starts at 30, 185 and is 180 wide, with the label's 20 pixels directly above it.
void CSettingView::layoutPages()
{
    RECT tabs {};
    m_tabs.GetWindowRect(&tabs);
    const int L = tabs.left;
    int T = tabs.top;
    RECT item {};
    m_tabs.GetItemRect(0, &item);
    // Moves the top edge below the tabs themselves; with several rows each counts, so the item
    // height is multiplied by the row count.
    T += m_tabs.GetRowCount() * (item.bottom - item.top);
    const int W = tabs.right - L;
    const int H = tabs.bottom - T;
    const double third = 1.0 / 3.0;

    const auto at = [this](int page, int id) {
        CWnd* control = pageControl(page, id);
        return control ? control->m_hWnd : HWND();
    };
    // The label keeps clear of the tab control's frame on both sides: at L
    // its background would cover the page's left border.
    place(at(0, IDC_LEVEL_LABEL), L + kLabelInset, T + H / 2 - 20, W - 2 * kLabelInset, 20);
    place(at(0, IDC_LEVEL_TRACKBAR), L + W / 8, T + H / 2, cut(W * 0.75), 40);
    place(at(1, IDC_CALIBRATE), L + W / 8, T + H / 2, cut(W * 0.75), 40);
    // The upper three quarters of the page hold two rows of 40, and what is left is split into
    // three equal gaps. With T 50 and H 270 a gap is 40.8, so the battery row starts at 90, the
    // mains row at 171 and the apply button at 247.
    const int batteryY = cut((H * 0.75 - 80) * third + T);
    const int mainsY = cut((H * 0.75 - 80) * third * 2 + T + 40);
    place(at(2, IDC_BATTERY_LINE), L + W / 6, batteryY, cut(W * 0.5 - 20), 40);
    place(at(2, IDC_MAINS_LINE), L + W / 6, mainsY, cut(W * 0.5 - 20), 40);
    // Starts 5 pixels right of the line's end: with L 0 and W 240 the line covers 40 to 140 and
    // the up-down control begins at 145.
    const int upDownX = cut(L + W / 6 + W * 0.5 - 15);
    place(at(2, IDC_BATTERY_UPDOWN), upDownX, batteryY, 20, 40);
    place(at(2, IDC_MAINS_UPDOWN), upDownX, mainsY, 20, 40);
    place(at(2, IDC_APPLY), L + W / 8, cut(H * 0.75 + T - 5), cut(W * 0.75), 40);
    if (CWnd* gauge = GetDlgItem(IDC_GAUGE))
        place(gauge->m_hWnd, L + W / 8, T + H / 2 - 40, cut(W * 0.75), 40);
    place(m_battery.m_hWnd, L + W / 8, T + H / 2, cut(W * 0.75), 20);
    // Everything placed above is now hidden; this shows the selected page again.
    announceSelection();
}

BOOL CSettingView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_CLOSE: {
            // The tab is stored before quit, which destroys the view and its tab control.
            if (CSettingDoc* doc = GetDocument())
                static_cast<void>(ProfileWriteInt(
                    u"Application", u"LastTab", m_tabs.GetCurSel(), doc->m_settingsPath.c_str()));
            // The frame destroys this view: nothing of it is touched afterwards.
            if (auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame()))
                frame->quit();
            return TRUE;
        }
        case IDC_CALIBRATE:
            runTouchCalibration(*this);
            return TRUE;
        case IDC_APPLY: {
            // The position is in the low word of the UDM_GETPOS result; the high word only reports
            // an error and is dropped. A missing control counts as 0 minutes.
            const auto position = [this](int id) {
                CWnd* upDown = pageControl(2, id);
                return upDown ? static_cast<DWORD>(LOWORD(upDown->SendMessage(UDM_GETPOS))) : 0u;
            };
            writeSuspendTimeouts(position(IDC_BATTERY_UPDOWN), position(IDC_MAINS_UPDOWN));
            return TRUE;
        }
        default:
            break;
        }
    }
    return CFormView::OnCommand(wParam, lParam);
}

BOOL CSettingView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == TCN_SELCHANGE && header->idFrom == IDC_TABS) {
        onSelectionChange();
        *result = 0;
        return TRUE;
    }
    if (header && header->code == UDN_DELTAPOS
        && (header->idFrom == IDC_BATTERY_UPDOWN || header->idFrom == IDC_MAINS_UPDOWN)) {
        const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
        // The notification comes before the control moves, so the coming value is the sum: 5 and
        // -1 give 4. At 0 a step down gives -1, and the line stays as it is. The result 0 lets the
        // change go ahead.
        const int value = change->iPos + change->iDelta;
        if (value >= 0)
            writeTimeoutLine(header->idFrom == IDC_BATTERY_UPDOWN ? IDC_BATTERY_LINE : IDC_MAINS_LINE, value);
        *result = 0;
        return TRUE;
    }
    return CFormView::OnNotify(wParam, lParam, result);
}

void CSettingView::OnHScroll(UINT code, UINT pos, CWnd* scrollBar)
{
    auto* trackbar = dynamic_cast<CSliderCtrl*>(pageControl(0, IDC_LEVEL_TRACKBAR));
    // Scroll messages from anything but the level trackbar, or without a control, go to the base
    // class.
    if (!trackbar || !scrollBar || scrollBar->m_hWnd != trackbar->m_hWnd) {
        CFormView::OnHScroll(code, pos, scrollBar);
        return;
    }
    int level = trackbar->GetPos();
    switch (code) {
    case SB_LINELEFT:
    case SB_PAGELEFT:
    case SB_LEFT:
        if (level > 2)
            --level;
        break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT:
    case SB_RIGHT:
        if (level < 7)
            ++level;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // A dragged thumb reports its position in the message; a value outside 1 to 8 is ignored
        // and the trackbar's own position stands.
        if (pos >= 1 && pos <= 8)
            level = static_cast<int>(pos);
        break;
    default:
        break;
    }
    // Reached for unlisted codes too, such as SB_ENDSCROLL, which apply the trackbar's current
    // position again.
    setBacklightLevel(level);
    writeLevelLabel(level);
}

bool CSettingView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == WM_SETTING_GAUGE) {
        onGauge(static_cast<int>(wParam));
        result = 0;
        return true;
    }
    return CFormView::OnMessage(message, wParam, lParam, result);
}

void CSettingView::onGauge(int gaugeClass)
{
    // Reports are dropped while the battery page is not showing; otherwise the ShowWindow below
    // would put the gauge on top of another page.
    if (!m_battery.m_hWnd || !m_battery.IsWindowVisible())
        return;
    static constexpr int kPositions[] = { 100, 66, 33, 0, 100 };
    CWnd* gauge = GetDlgItem(IDC_GAUGE);
    if (!gauge || gaugeClass < 0 || gaugeClass > 4)
        return;
    // Class 2, for example, sets the bar to 33. Class 4 sets 100 but hides the gauge. The range
    // check above keeps the index inside the table.
    gauge->SendMessage(PBM_SETPOS, static_cast<WPARAM>(kPositions[gaugeClass]));
    gauge->ShowWindow(gaugeClass == 4 ? SW_HIDE : SW_SHOW);
}

void CSettingView::OnDestroy()
{
    CFormView::OnDestroy();
    // The child windows still exist while the parent handles WM_DESTROY, so each is destroyed
    // before its object is deleted.
    for (auto& [page, controls] : m_pages)
        for (auto& [id, control] : controls) {
            if (control->m_hWnd)
                control->DestroyWindow();
            delete control;
        }
    // Without this the destructor would delete the same pointers again.
    m_pages.clear();
}

void CSettingView::writeLevelLabel(int level)
{
    if (CWnd* label = pageControl(0, IDC_LEVEL_LABEL))
        label->SetWindowText(platform::formatCheckedW(text(IDS_LEVEL).c_str(), level));
}

// Formats in two steps: 5 minutes go into the IDS_MINUTES text, and that result goes into the
// battery's or the mains' own line text. For 0 the inner text is IDS_NEVER. The line must already
// be in m_pages, or nothing is written.
void CSettingView::writeTimeoutLine(int lineId, int minutes)
{
    CWnd* line = pageControl(2, lineId);
    if (!line)
        return;
    const std::u16string minutesText
        = minutes != 0 ? platform::formatCheckedW(text(IDS_MINUTES).c_str(), minutes) : text(IDS_NEVER);
    const UINT format = lineId == IDC_BATTERY_LINE ? IDS_BATTERY_TIMEOUT : IDS_MAINS_TIMEOUT;
    line->SetWindowText(platform::formatCheckedW(text(format).c_str(), minutesText.c_str()));
}

} // namespace setting
