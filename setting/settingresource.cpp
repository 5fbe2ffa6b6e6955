#include "setting/settingresource.h"

#include "platform/mfc/commctrl.h"
#include "platform/mfc/winctl.h"
#include "platform/modules/modules.h"

namespace setting {

namespace {

platform::mfc::DialogItem item(
    std::u16string className, std::u16string text, int id, DWORD style, short x, short y, short cx, short cy)
{
    platform::mfc::DialogItem i;
    i.className = std::move(className);
    i.text = std::move(text);
    i.id = static_cast<WORD>(id);
    i.style = WS_CHILD | WS_VISIBLE | style;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    return i;
}

} // namespace

std::u16string loadText(HMODULE table, UINT id, int max)
{
    // Without a table the program's own module would answer.
    if (!table || max <= 0)
        return std::u16string();
    std::u16string buffer(static_cast<std::size_t>(max) + 1, u'\0');
    const int length = LoadStringW(table, id, buffer.data(), max + 1);
    buffer.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return buffer;
}

void registerSettingResources()
{
    platform::modules::registerProgramStrings(
        { { IDR_MAINFRAME, u"Setting\n\nSetting\n\n\nSetting.Document\nSetting Document" } });

    // The about box: the program's name and version.
    platform::mfc::DialogTemplate about;
    about.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    about.cx = 100;
    about.cy = 52;
    about.title = u"About Setting";
    about.items = {
        item(u"STATIC", u"Setting Version 1.0", -1, SS_LEFT, 6, 4, 88, 10),
        item(u"STATIC", u"Light, touch, power", -1, SS_LEFT, 6, 16, 88, 10),
        item(u"BUTTON", u"OK", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 30, 32, 40, 14),
    };
    platform::mfc::registerDialog(static_cast<WORD>(IDD_ABOUTBOX), about);

    // The view's form, in dialog units.
    platform::mfc::DialogTemplate form;
    form.style = WS_CHILD;
    form.cx = 181;
    form.cy = 135;
    form.items = {
        item(u"BUTTON", u"X", IDC_CLOSE, WS_TABSTOP | BS_PUSHBUTTON, 165, 0, 15, 15),
        item(WC_TABCONTROLW, u"", IDC_TABS, WS_TABSTOP, 0, 15, 180, 120),
        item(PROGRESS_CLASSW, u"", IDC_GAUGE, 0, 0, 0, 25, 10),
        // The battery line is empty until the first report of the power
        // state; it stands centred under the gauge on either screen.
        item(u"STATIC", u"", IDC_BATTERY_STATE, SS_CENTER, 25, 0, 110, 15),
    };
    platform::mfc::registerDialog(static_cast<WORD>(IDD_SETTING_FORM), form);

    // The low-battery warning: centred on the device's screen, its text
    // (set when it opens) wrapped over three lines above OK.
    platform::mfc::DialogTemplate lowBattery;
    lowBattery.style = DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_BORDER;
    lowBattery.cx = 110;
    lowBattery.cy = 56;
    lowBattery.items = {
        item(u"STATIC", u"", IDC_LOW_BATTERY_TEXT, SS_CENTER, 4, 4, 102, 30),
        item(u"BUTTON", u"OK", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 35, 38, 40, 14),
    };
    platform::mfc::registerDialog(static_cast<WORD>(IDD_LOW_BATTERY), lowBattery);
}

} // namespace setting
