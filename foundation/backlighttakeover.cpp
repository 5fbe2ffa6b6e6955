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
constexpr const char16_t* kHoldValue = u"Hold";
// The first hold and the spare ones of starts that could not have it.
constexpr DWORD kBacklightHolds = 4;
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

std::u16string holdName(DWORD number)
{
    return number == 0 ? std::u16string(kHoldName) : platform::formatW(u"%s%u", kHoldName, unsigned(number));
}

// Takes the hold of that number when it is free, waiting at most `waitMs`.
HANDLE takeHold(DWORD number, DWORD waitMs)
{
    HANDLE hold = CreateMutexW(nullptr, FALSE, holdName(number).c_str());
    if (!hold)
        return hold;
    const DWORD waited = WaitForSingleObject(hold, waitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(hold);
        return HANDLE();
    }
    return hold;
}

// Whether a run holds the spare hold a record names. A number beyond the
// holds names none: the record is taken for one that ended.
bool spareHoldHeld(DWORD number)
{
    if (number == 0 || number >= kBacklightHolds)
        return false;
    const HANDLE hold = takeHold(number, 0);
    if (!hold)
        return true;
    ReleaseMutex(hold);
    CloseHandle(hold);
    return false;
}

// Puts the values of the record back and removes it, in one write; true
// when it did. The caller holds the first hold; the record's owner has
// ended unless it holds the spare hold the record names (it started while
// another run held the first).
bool giveBackRecord()
{
    RegKeyHolder record;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kBacklightTakenOverRegistryKey, 0, 0, record.out()) != ERROR_SUCCESS)
        return false;
    {
        platform::registry::WriteBatch batch;
        DWORD named = 0;
        if (readDword(record.get(), kHoldValue, named) && spareHoldHeld(named))
            return false; // its owner runs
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

BacklightHold holdBacklight()
{
    if (HANDLE first = takeHold(0, kHoldWaitMs)) {
        giveBackRecord();
        return { first, 0 };
    }
    // The running program still holds the first: its record stays, and the
    // take-over makes it its own under a spare hold.
    for (DWORD number = 1; number < kBacklightHolds; ++number)
        if (HANDLE spare = takeHold(number, 0))
            return { spare, number };
    return {};
}

void releaseBacklightHold(BacklightHold& hold)
{
    if (!hold.mutex)
        return;
    ReleaseMutex(hold.mutex);
    CloseHandle(hold.mutex);
    hold = {};
}

bool giveBackLeftOverBacklight()
{
    HANDLE hold = takeHold(0, 0);
    if (!hold)
        return false; // a running program holds them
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

bool takeOverBacklightValues(const std::u16string& owner, const BacklightHold& hold, BacklightValues& found)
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
                == ERROR_SUCCESS
            && writeDword(record.get(), kHoldValue, hold.number);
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
