/*
 * Turns power reports into the button's glyph, colour scheme, polling interval and backlight.
 * PreSubclassWindow gives the poller the window handle; a WM_BATTERY_POWER_STATE message then
 * passes through OnMessage to onPowerState, which acts only when the report differs from the last
 * one. The state and level class last seen, the glyph and the remembered interval carry over from
 * one report to the next. A click takes a separate path and runs the GPS start popup.
 */
#include "app/batterymonitorwnd.h"

#include "app/trekkodoc.h"
#include "controls/gpsdlgs.h"
#include "controls/msgboxmin.h"
#include "foundation/backlight.h"
#include "platform/device/sound.h"

namespace {

constexpr DWORD kNormalInterval = 5000;
constexpr DWORD kLowBatteryInterval = 1000;
constexpr UINT kLowBatteryString = 300;

// The glyph of a report; empty to keep the one shown.
const char16_t* powerGlyph(int state, int levelClass)
{
    switch (state) {
    case 2: {
        static const char16_t* const byLevel[] = { nullptr, nullptr, u"L", u"M", u"N", u"O" };
        // The class indexes the table directly: 2 gives "L" and 5 gives "O". The range test comes
        // first because a class such as 6 would read past the end.
        return levelClass >= 2 && levelClass <= 5 ? byLevel[levelClass] : nullptr;
    }
    case 3:
    case 5:
        return u"Q";
    case 4:
        return u"P";
    default:
        return nullptr;
    }
}

} // namespace

CBatteryMonitorWnd::CBatteryMonitorWnd(std::u16string key)
    : CColorButton(std::move(key))
    , m_poller(kNormalInterval)
{
    setInterval(kNormalInterval);
}

// The polling ends while the members and the base class still exist.
CBatteryMonitorWnd::~CBatteryMonitorWnd() { m_poller.stop(); }

std::unique_ptr<CColorButton> CBatteryMonitorWnd::create() { return std::make_unique<CBatteryMonitorWnd>(); }

void CBatteryMonitorWnd::PreSubclassWindow()
{
    if (m_hWnd) {
        // No glyph until a reading chose one: the full battery the window is
        // made with would stand for a status that could not be read.
        SetWindowText(m_glyph);
        m_poller.start(m_hWnd);
    }
    CColorButton::PreSubclassWindow();
}

bool CBatteryMonitorWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == WM_BATTERY_POWER_STATE) {
        onPowerState(static_cast<int>(wParam), static_cast<int>(lParam));
        result = 0;
        return true;
    }
    return CColorButton::OnMessage(message, wParam, lParam, result);
}

BOOL CBatteryMonitorWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        // The base class handles the click before the modal popup opens. Its answer is dropped,
        // because the click counts as handled either way.
        static_cast<void>(CColorButton::OnChildNotify(message, wParam, lParam, result));
        CStartGpsDlg dialog(this);
        static_cast<void>(dialog.DoModal());
        return TRUE;
    }
    return CColorButton::OnChildNotify(message, wParam, lParam, result);
}

void CBatteryMonitorWnd::onPowerState(int state, int levelClass)
{
    // Without this test the warning would sound again at every poll. Both fields start at 1, so a
    // first report of 1 and 1 changes nothing either.
    if (state == m_lastState && levelClass == m_lastLevel)
        return;
    // Stored before the warning box opens, so the same report arriving inside the box's loop
    // returns above and opens no second box.
    m_lastState = state;
    m_lastLevel = levelClass;
    if (const char16_t* glyph = powerGlyph(state, levelClass))
        m_glyph = glyph;

    // Every change is made before the warning's box runs its own loop, in
    // which further reports arrive: the last report then wins.
    bool warn = false;
    if (state == 2) {
        if (levelClass == 2 || levelClass == 3) {
            setScheme(2);
        } else {
            warn = true;
            // Several warnings in one battery period keep the interval of
            // before the first.
            if (m_rememberedInterval == 0xFFFFFFFFu)
                m_rememberedInterval = getInterval();
            // For example, class 4 at an interval of 5000 remembers 5000 and polls at 1000. A
            // following class 5 finds 5000 already remembered and leaves it, and state 3 then
            // restores 5000.
            setInterval(kLowBatteryInterval);
            setScheme(0);
        }
        setBacklightFromDocument(true);
    } else {
        setScheme(2);
        if (m_rememberedInterval != 0xFFFFFFFFu) {
            setInterval(m_rememberedInterval);
            m_rememberedInterval = 0xFFFFFFFFu;
        }
        setBacklightFromDocument(false);
    }
    if (m_hWnd) {
        SetWindowText(m_glyph);
        Invalidate(FALSE);
    }

    if (warn) {
        PlaySoundW(u"Asterisk", nullptr, 0);
        PlaySoundW(u"Error", nullptr, 0);
        PlaySoundW(u"Asterisk", nullptr, 0);
        CMsgBoxMin box(GetParent(), kLowBatteryString, 0);
        static_cast<void>(box.DoModal());
    }
}

void CBatteryMonitorWnd::setBacklightFromDocument(bool onBattery)
{
    if (!m_backlightSwitch || !m_hWnd)
        return;
    // Either cast gives null when the parent is no view or its document is of another type; the
    // backlight then stays as it is.
    auto* view = dynamic_cast<CView*>(GetParent());
    auto* doc = view ? dynamic_cast<CTrekkoDoc*>(view->GetDocument()) : nullptr;
    if (!doc)
        return;
    setBacklightLevel(onBattery ? doc->display().brightnessDay : doc->display().brightnessNight);
}
