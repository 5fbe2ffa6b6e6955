#include "foundation/backlighttakeover.h"

#include "foundation/regkeyholder.h"
#include "platform/kernel/sync.h"
#include "platform/text/wprintf.h"

#include <atomic>
#include <optional>
#include <random>

namespace {

constexpr const char16_t* kHoldName = u"TrekkoBacklightTakenOver";
constexpr const char16_t* kBacklightChangeEvent = u"BackLightChangeEvent";
constexpr const char16_t* kOwnerValue = u"Owner";
// How long a start waits for the other program to give values back.
constexpr DWORD kHoldWaitMs = 5000;

// What the take-over writes: no dimming and no switching off.
std::optional<DWORD> takenOverValue(std::size_t index)
{
    constexpr std::array<std::optional<DWORD>, kBacklightValueCount> values
        = { std::nullopt, std::nullopt, std::nullopt, 1u, 1u, 0u, 0u };
    return values[index];
}

bool readDword(HKEY key, const char16_t* name, DWORD& value)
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

bool writeDword(HKEY key, const char16_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value)
        == ERROR_SUCCESS;
}

BacklightValues readValues(HKEY key)
{
    BacklightValues found;
    for (std::size_t i = 0; i < kBacklightValueCount; ++i)
        found.present[i] = readDword(key, kBacklightValueNames[i], found.value[i]);
    return found;
}

// The owner named in a record; empty when it names none.
std::u16string ownerOf(HKEY record)
{
    char16_t text[64] = {};
    DWORD type = 0;
    DWORD size = sizeof text - sizeof text[0];
    if (RegQueryValueExW(record, kOwnerValue, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size)
            != ERROR_SUCCESS
        || type != REG_SZ)
        return {};
    std::u16string owner(text, size / sizeof text[0]);
    while (!owner.empty() && owner.back() == 0)
        owner.pop_back();
    return owner;
}

// Puts the values found back into the key. A value the device lacked goes
// again only while it holds what the take-over wrote: whatever else is there
// now another write put there, and it stays.
void putBack(HKEY key, const BacklightValues& found)
{
    for (std::size_t i = 0; i < kBacklightValueCount; ++i) {
        const char16_t* name = kBacklightValueNames[i];
        if (found.present[i]) {
            writeDword(key, name, found.value[i]);
            continue;
        }
        DWORD now = 0;
        const std::optional<DWORD> ours = takenOverValue(i);
        if (ours && readDword(key, name, now) && now == *ours)
            RegDeleteValueW(key, name);
    }
}

void signalBacklightChange()
{
    if (HANDLE event = CreateEventW(nullptr, FALSE, TRUE, kBacklightChangeEvent)) {
        EventModify(event, EVENT_SET);
        CloseHandle(event);
    }
}

// Puts the values of the record back and removes it, in one write; true
// when there was a record. The caller holds the hold, so the record's owner
// has ended.
bool giveBackRecord()
{
    RegKeyHolder record;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kBacklightTakenOverRegistryKey, 0, 0, record.out()) != ERROR_SUCCESS)
        return false;
    {
        platform::registry::WriteBatch batch;
        const BacklightValues found = readValues(record.get());
        RegKeyHolder key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kBacklightRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                key.out(), nullptr)
            == ERROR_SUCCESS)
            putBack(key.get(), found);
        RegDeleteKeyW(HKEY_CURRENT_USER, kBacklightTakenOverRegistryKey);
    }
    signalBacklightChange();
    return true;
}

} // namespace

HANDLE holdBacklight()
{
    HANDLE hold = CreateMutexW(nullptr, FALSE, kHoldName);
    if (!hold)
        return hold;
    const DWORD waited = WaitForSingleObject(hold, kHoldWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        // The running program still holds the values: its record stays, and
        // the take-over makes it its own.
        CloseHandle(hold);
        return HANDLE();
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

std::u16string newBacklightOwner()
{
    static std::atomic<unsigned> runs { 0 };
    std::random_device random;
    const unsigned high = random();
    const unsigned low = random();
    return platform::formatW(u"%08x%08x-%u", high, low, runs.fetch_add(1) + 1);
}

bool takeOverBacklightValues(const std::u16string& owner, BacklightValues& found)
{
    bool off = false;
    {
        // One write of the registry for the whole take-over.
        platform::registry::WriteBatch batch;
        RegKeyHolder key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kBacklightRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                key.out(), nullptr)
            != ERROR_SUCCESS)
            return false;
        // A record here belongs to a program that still runs (one that ended
        // was given back before): the key holds its time-outs, the record the
        // user's values.
        RegKeyHolder record;
        DWORD disposition = 0;
        bool recorded = RegCreateKeyExW(HKEY_CURRENT_USER, kBacklightTakenOverRegistryKey, 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, record.out(), &disposition)
            == ERROR_SUCCESS;
        const bool adopted = recorded && disposition == REG_OPENED_EXISTING_KEY;
        found = readValues(adopted ? record.get() : key.get());
        for (std::size_t i = 0; recorded && !adopted && i < kBacklightValueCount; ++i) {
            const char16_t* name = kBacklightValueNames[i];
            if (found.present[i]) {
                recorded = writeDword(record.get(), name, found.value[i]);
            } else {
                const LONG rc = RegDeleteValueW(record.get(), name);
                recorded = rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
            }
        }
        recorded = recorded
            && RegSetValueExW(record.get(), kOwnerValue, 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(owner.c_str()), DWORD((owner.size() + 1) * sizeof(char16_t)))
                == ERROR_SUCCESS;
        // Never off without the record of what they were.
        if (recorded) {
            off = true;
            for (std::size_t i = 0; i < kBacklightValueCount; ++i) {
                if (const std::optional<DWORD> value = takenOverValue(i))
                    off = writeDword(key.get(), kBacklightValueNames[i], *value) && off;
            }
        } else if (!adopted) {
            RegDeleteKeyW(HKEY_CURRENT_USER, kBacklightTakenOverRegistryKey);
        }
    }
    signalBacklightChange();
    return off;
}

bool giveBackBacklightValues(const std::u16string& owner, const BacklightValues& found)
{
    {
        // The end waits for one write of the registry, not one per value.
        platform::registry::WriteBatch batch;
        RegKeyHolder record;
        const bool recorded
            = RegOpenKeyExW(HKEY_CURRENT_USER, kBacklightTakenOverRegistryKey, 0, 0, record.out())
            == ERROR_SUCCESS;
        if (recorded && ownerOf(record.get()) != owner)
            return false; // a later run holds them now
        RegKeyHolder key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kBacklightRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                key.out(), nullptr)
            != ERROR_SUCCESS)
            return false;
        putBack(key.get(), found);
        if (recorded)
            RegDeleteKeyW(HKEY_CURRENT_USER, kBacklightTakenOverRegistryKey);
    }
    signalBacklightChange();
    return true;
}
