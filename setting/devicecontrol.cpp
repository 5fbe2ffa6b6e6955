/*
 * Turns the settings view's requests into registry values, an event and a calibration run.
 * Time-outs are stored in seconds but passed in minutes, so reading divides by 60 and writing
 * multiplies by 60. No state is kept between calls: each read opens the key anew, and a write
 * stores its values before it sets the event, so that whoever waits on it finds the new ones.
 */
#include "setting/devicecontrol.h"

#include "foundation/regkeyholder.h"
#include "foundation/touchcalibration.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "platform/mfc/afxwin.h"
#include "platform/registry/registry.h"

namespace setting {

namespace {

DWORD readTimeoutMinutes(const char16_t* name)
{
    BYTE buffer[8] = {};
    DWORD size = sizeof buffer;
    DWORD type = REG_NONE;
    LONG status = ERROR_FILE_NOT_FOUND;
    {
        RegKeyHolder key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTimeoutsKey, 0, 0, key.out()) != ERROR_SUCCESS)
            return 0;
        // A value longer than the 8 bytes fails with ERROR_MORE_DATA and so counts as missing.
        status = RegQueryValueExW(key.get(), name, nullptr, &type, buffer, &size);
    }
    // Only a number counts: the bytes of a text or a binary value would read
    // as an arbitrary number of seconds.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size < 4)
        return 0;
    const DWORD seconds
        = DWORD(buffer[0]) | DWORD(buffer[1]) << 8 | DWORD(buffer[2]) << 16 | DWORD(buffer[3]) << 24;
    // Whole minutes: 150 seconds give 2, and anything under 60 gives 0, the same as a missing
    // value.
    return seconds / 60;
}

void setDword(HKEY key, const char16_t* name, DWORD value)
{
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

} // namespace

DWORD readBatteryTimeout() { return readTimeoutMinutes(u"BattSuspend"); }

DWORD readMainsTimeout() { return readTimeoutMinutes(u"ACSuspend"); }

void writeSuspendTimeouts(DWORD batteryMinutes, DWORD mainsMinutes)
{
    CWinApp* app = AfxGetApp();
    if (app)
        app->BeginWaitCursor();
    {
        RegKeyHolder key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTimeoutsKey, 0, 0, key.out()) == ERROR_SUCCESS) {
            // The product must fit a DWORD; the largest position of the view's up-down controls,
            // 32767 minutes, gives 1966020 seconds.
            setDword(key.get(), u"BattSuspend", batteryMinutes * 60);
            setDword(key.get(), u"ACSuspend", mainsMinutes * 60);
            setDword(key.get(), u"ACUserIdle", 1);
            setDword(key.get(), u"ACSystemIdle", 1);
        }
    }
    // The event is the power manager's; this program only signals it.
    if (HANDLE reload = CreateEventW(nullptr, FALSE, TRUE, kReloadTimeoutsEvent)) {
        // CreateEventW applies its initial state only to a new event; when the event already
        // exists, this call is what signals it.
        EventModify(reload, EVENT_SET);
        CloseHandle(reload);
    }
    if (app)
        app->EndWaitCursor();
}

void runTouchCalibration(CWnd& view)
{
    TouchCalibrationHooks hooks;
    hooks.redraw = [&view] {
        view.Invalidate(TRUE);
        view.UpdateWindow();
    };
    hooks.keyNotOpened = [&view] { view.MessageBox(u"RegOpenkeyEx Fail", u"Error", MB_OK); };
    hooks.valueNotRead = [&view] { view.MessageBox(u"RegQueryValueEx Fail", u"Error", MB_OK); };
    static_cast<void>(runTouchCalibrationSequence(hooks));
}

} // namespace setting
