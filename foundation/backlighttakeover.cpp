#include "foundation/backlighttakeover.h"

#include "foundation/regkeyholder.h"
#include "platform/kernel/sync.h"

#include <array>

namespace {

constexpr const char16_t* kHoldName = u"TrekkoBacklightTakenOver";
constexpr const char16_t* kBacklightChangeEvent = u"BackLightChangeEvent";
// How long a start waits for the other program to give values back.
constexpr DWORD kHoldWaitMs = 5000;

constexpr std::array<const char16_t*, 7> kTakenOverNames = { u"OnOff", u"Brightness", u"ACBrightness",
    u"BatteryTimeoutUnchecked", u"ACTimeoutUnchecked", u"BatteryTimeout", u"ACTimeout" };

bool readTakenOverDword(HKEY key, const char16_t* name, DWORD& value)
{
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size) != ERROR_SUCCESS
        || type != REG_DWORD || size != sizeof data)
        return false;
    value = data;
    return true;
}

// Puts the values of the record back and removes it, in one write; true
// when there was a record.
bool giveBackRecord()
{
    RegKeyHolder record;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kBacklightTakenOverRegistryKey, 0, 0, record.out()) != ERROR_SUCCESS)
        return false;
    {
        platform::registry::WriteBatch batch;
        RegKeyHolder key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kBacklightRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                key.out(), nullptr)
            == ERROR_SUCCESS) {
            for (const char16_t* name : kTakenOverNames) {
                DWORD value = 0;
                if (readTakenOverDword(record.get(), name, value))
                    RegSetValueExW(
                        key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
                else
                    RegDeleteValueW(key.get(), name);
            }
        }
        forgetBacklightRecord();
    }
    if (HANDLE event = CreateEventW(nullptr, FALSE, TRUE, kBacklightChangeEvent)) {
        EventModify(event, EVENT_SET);
        CloseHandle(event);
    }
    return true;
}

} // namespace

HANDLE holdBacklight()
{
    HANDLE hold = CreateMutexW(nullptr, FALSE, kHoldName);
    if (hold) {
        const DWORD waited = WaitForSingleObject(hold, kHoldWaitMs);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            CloseHandle(hold);
            hold = HANDLE();
        }
    }
    giveBackRecord();
    return hold;
}

void releaseBacklightHold(HANDLE hold)
{
    if (!hold)
        return;
    ReleaseMutex(hold);
    CloseHandle(hold);
}

bool giveBackLeftOverBacklight()
{
    HANDLE hold = CreateMutexW(nullptr, FALSE, kHoldName);
    if (!hold)
        return false;
    const DWORD waited = WaitForSingleObject(hold, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(hold); // a running program holds them
        return false;
    }
    const bool gaveBack = giveBackRecord();
    ReleaseMutex(hold);
    CloseHandle(hold);
    return gaveBack;
}

bool openBacklightRecord(HKEY& record)
{
    return RegCreateKeyExW(HKEY_CURRENT_USER, kBacklightTakenOverRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS,
               nullptr, &record, nullptr)
        == ERROR_SUCCESS;
}

void keepBacklightValue(HKEY record, const char16_t* name, bool present, DWORD value)
{
    if (present)
        RegSetValueExW(record, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    else
        RegDeleteValueW(record, name);
}

void forgetBacklightRecord() { RegDeleteKeyW(HKEY_CURRENT_USER, kBacklightTakenOverRegistryKey); }
