#include "setting/batterystatewnd.h"

#include "platform/device/sound.h"
#include "platform/mfc/winctl.h"
#include "platform/modules/modules.h"
#include "platform/text/wprintf.h"
#include "setting/settingresource.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <tuple>

namespace setting {

namespace {

constexpr DWORD kPollInterval = 500;
constexpr DWORD kLowBatteryInterval = 500;
constexpr DWORD kNoInterval = 0xFFFFFFFF;

// The percentage a level class stands for; -1 for none.
int percentFor(int levelClass)
{
    switch (levelClass) {
    case 2:
        return 100;
    case 3:
        return 66;
    case 4:
        return 33;
    case 5:
        return 0;
    default:
        return -1;
    }
}

// The battery's own reading, 0 to 100; without one (a device that does not
// report it), the percentage of the level class; -1 for a class that is none.
int batteryPercent(int levelClass)
{
    const int fallback = percentFor(levelClass);
    if (fallback < 0)
        return -1;
    SYSTEM_POWER_STATUS_EX status {};
    if (GetSystemPowerStatusEx(&status, FALSE) && status.BatteryLifePercent <= 100)
        return status.BatteryLifePercent;
    return fallback;
}

// The warning on the device's screen. Being modal it disables the program's
// window, so taps beside it while it shows are dropped, not run after it.
class CLowBatteryBox : public CDialog {
public:
    CLowBatteryBox(const std::u16string& text, CWnd* parent)
        : CDialog(IDD_LOW_BATTERY, parent)
        , m_text(text)
    {
    }

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        SetDlgItemTextW(IDC_LOW_BATTERY_TEXT, m_text.c_str());
        fitToScreen();
        return TRUE;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_ERASEBKGND)
            return CDialog::WindowProc(message, wParam, lParam);
        // A frame of two pixels sets the box off from the page behind it.
        const HDC dc = platform::mfc::hdcFromParam(static_cast<LONG_PTR>(wParam));
        RECT r {};
        ::GetClientRect(m_hWnd, &r);
        ::FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        const HBRUSH frame = GetSysColorBrush(COLOR_WINDOWTEXT);
        for (int i = 0; i < 2; ++i) {
            ::FrameRect(dc, &r, frame);
            r = RECT { r.left + 1, r.top + 1, r.right - 1, r.bottom - 1 };
        }
        return 1;
    }

private:
    // The box spans the screen's width but for a margin, its text wrapped
    // within it above OK, whatever the screen's size and the font's.
    void fitToScreen()
    {
        const HWND text = ::GetDlgItem(m_hWnd, IDC_LOW_BATTERY_TEXT);
        const HWND ok = ::GetDlgItem(m_hWnd, IDOK);
        if (!text || !ok)
            return;
        const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
        const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
        const int margin = std::max(4, screenWidth / 24);
        const int width = screenWidth - 2 * margin;
        // The text is measured in the width it is drawn in: the client's,
        // inside the box's border, less the margins.
        MoveWindow((screenWidth - width) / 2, margin, width, screenHeight - 2 * margin, FALSE);
        RECT client {};
        GetClientRect(&client);
        const int textWidth = std::max(1, static_cast<int>(client.right) - 2 * margin);

        RECT measured { 0, 0, textWidth, 0 };
        const HDC dc = ::GetDC(text);
        const HGDIOBJ font
            = HGDIOBJ::fromId(static_cast<std::uint32_t>(::SendMessageW(text, WM_GETFONT, 0, 0)));
        const HGDIOBJ old = font ? ::SelectObject(dc, font) : HGDIOBJ();
        ::DrawTextW(dc, m_text.c_str(), -1, &measured, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
        if (font)
            ::SelectObject(dc, old);
        ::ReleaseDC(text, dc);
        const int textHeight = measured.bottom - measured.top;

        RECT button {};
        ::GetWindowRect(ok, &button);
        const int buttonWidth = button.right - button.left;
        const int buttonHeight = button.bottom - button.top;
        const int height = std::min(screenHeight - 2 * margin, 3 * margin + textHeight + buttonHeight);
        MoveWindow((screenWidth - width) / 2, (screenHeight - height) / 2, width, height);
        GetClientRect(&client);
        ::MoveWindow(text, margin, margin, textWidth, textHeight, TRUE);
        ::MoveWindow(ok, (client.right - buttonWidth) / 2, client.bottom - margin - buttonHeight, buttonWidth,
            buttonHeight, TRUE);
    }

private:
    std::u16string m_text;
};

} // namespace

IMPLEMENT_DYNAMIC(CBatteryStateWnd, CStatic)

CBatteryStateWnd::CBatteryStateWnd()
    : m_poller(kPollInterval)
{
}

CBatteryStateWnd::~CBatteryStateWnd() { m_poller.stop(); }

bool CBatteryStateWnd::loadTexts(HMODULE library)
{
    if (!library)
        return false;
    const UINT ids[]
        = { IDS_BATTERY_PERCENT, IDS_MAINS_CHARGING, IDS_MAINS_FULL, IDS_LOW_BATTERY, IDS_MAINS_NO_BATTERY };
    static_assert(std::size(ids) == std::tuple_size_v<decltype(m_texts)>);
    for (std::size_t i = 0; i < m_texts.size(); ++i)
        m_texts[i] = loadText(library, ids[i], 127);
    return true;
}

void CBatteryStateWnd::PreSubclassWindow()
{
    if (m_hWnd)
        m_poller.start(m_hWnd);
    CStatic::PreSubclassWindow();
}

bool CBatteryStateWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == WM_BATTERY_POWER_STATE) {
        onPowerState(static_cast<int>(wParam), static_cast<int>(lParam));
        result = 0;
        return true;
    }
    return CStatic::OnMessage(message, wParam, lParam, result);
}

void CBatteryStateWnd::onPowerState(int state, int levelClass)
{
    bool warn = false;
    // The gauge shows the level class; the line says the battery's reading,
    // which may change within a class.
    const int percent = state == 2 ? batteryPercent(levelClass) : -1;
    const bool changed = state != m_lastPowerState || levelClass != m_lastLevelClass;
    if ((changed || percent != m_lastPercent) && !m_texts[0].empty()) {
        m_lastPercent = percent;
        std::u16string text;
        if (state == 2) {
            // The table's text is a format from data: checked against the one
            // number it gets.
            if (percent >= 0)
                text = platform::formatCheckedW(m_texts[0].c_str(), percent);
            if (changed && levelClass != 2 && levelClass != 3) {
                warn = true;
                if (m_rememberedInterval == kNoInterval)
                    m_rememberedInterval = getInterval();
                setInterval(kLowBatteryInterval);
            }
        } else {
            if (state == 3)
                text = m_texts[2];
            else if (state == 4)
                text = m_texts[1];
            else if (state == 5)
                text = m_texts[4];
            if (m_rememberedInterval != kNoInterval) {
                setInterval(m_rememberedInterval);
                m_rememberedInterval = kNoInterval;
            }
        }
        m_lastPowerState = state;
        m_lastLevelClass = levelClass;
        if (m_hWnd)
            SetWindowText(text);
    }

    int gauge = 4;
    if (m_lastPowerState == 2)
        gauge = m_lastLevelClass >= 2 && m_lastLevelClass <= 5 ? m_lastLevelClass - 2 : -1;
    if (CWnd* parent = m_hWnd ? GetParent() : nullptr; parent && gauge >= 0)
        parent->SendMessage(WM_SETTING_GAUGE, static_cast<WPARAM>(gauge), 0);

    // The warning comes last: its box runs a loop of its own, in which later
    // reports arrive and are shown; the last one then stands.
    if (warn) {
        PlaySoundW(u"Asterisk", nullptr, 0);
        PlaySoundW(u"Error", nullptr, 0);
        PlaySoundW(u"Asterisk", nullptr, 0);
        CLowBatteryBox box(m_texts[3], AfxGetMainWnd());
        static_cast<void>(box.DoModal());
    }
}

} // namespace setting
