// Taking the backlight values over and giving them back, with the record of
// what was found in the registry of a temporary device root.
#include "foundation/backlighttakeover.h"
#include "foundation/regkeyholder.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/waits.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

using Values = std::map<std::u16string, std::optional<DWORD>>;

std::optional<DWORD> valueOf(const char16_t* keyPath, const std::u16string& name)
{
    RegKeyHolder key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

Values backlight()
{
    Values values;
    for (const char16_t* name : kBacklightValueNames)
        values[name] = valueOf(kBacklightRegistryKey, name);
    return values;
}

void setBacklight(const Values& values)
{
    RegKeyHolder key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kBacklightRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, key.out(), nullptr),
        ERROR_SUCCESS);
    for (const auto& [name, value] : values) {
        if (value)
            RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value), 4);
        else
            RegDeleteValueW(key.get(), name.c_str());
    }
}

bool recordExists()
{
    RegKeyHolder key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, kBacklightTakenOverRegistryKey, 0, KEY_READ, key.out())
        == ERROR_SUCCESS;
}

const Values kUsers = { { u"OnOff", 1u }, { u"Brightness", 64u }, { u"ACBrightness", 50u },
    { u"BatteryTimeoutUnchecked", 0u }, { u"ACTimeoutUnchecked", 0u }, { u"BatteryTimeout", 60u },
    { u"ACTimeout", 300u } };
const Values kTakenOver = { { u"OnOff", 1u }, { u"Brightness", 64u }, { u"ACBrightness", 50u },
    { u"BatteryTimeoutUnchecked", 1u }, { u"ACTimeoutUnchecked", 1u }, { u"BatteryTimeout", 0u },
    { u"ACTimeout", 0u } };

// A key found without the values (a new device, or a read that found an
// empty registry): the give-back takes away only what the take-over put
// there, never what some other write put there meanwhile.
TEST(BacklightTakeover, AValueFoundMissingGoesOnlyWhileItHoldsWhatTheTakeOverWrote)
{
    testsupport::TempDeviceRoot root;
    Values none;
    for (const char16_t* name : kBacklightValueNames)
        none[name] = std::nullopt;
    setBacklight(none);

    const std::u16string owner = newBacklightOwner();
    BacklightValues found;
    ASSERT_TRUE(takeOverBacklightValues(owner, {}, found));
    for (bool present : found.present)
        EXPECT_FALSE(present);
    EXPECT_EQ(valueOf(kBacklightRegistryKey, u"ACTimeout"), 0u);
    EXPECT_TRUE(recordExists());

    // Another program writes meanwhile: some values anew, one time-out.
    setBacklight({ { u"OnOff", 1u }, { u"Brightness", 40u }, { u"BatteryTimeout", 120u } });
    ASSERT_TRUE(giveBackBacklightValues(owner, found));
    const Values expected = { { u"OnOff", 1u }, { u"Brightness", 40u }, { u"ACBrightness", std::nullopt },
        { u"BatteryTimeoutUnchecked", std::nullopt }, { u"ACTimeoutUnchecked", std::nullopt },
        { u"BatteryTimeout", 120u }, { u"ACTimeout", std::nullopt } };
    EXPECT_EQ(backlight(), expected);
    EXPECT_FALSE(recordExists());
}

// A run killed while it held the values leaves its record: a program that
// finds it with nobody holding the hold it names gives them back (the first
// hold, a spare one, or a number that names none).
TEST(BacklightTakeover, ARecordLeftByAnEndedRunIsGivenBack)
{
    for (const DWORD number : { 0u, 2u, 99u }) {
        SCOPED_TRACE(number);
        testsupport::TempDeviceRoot root;
        setBacklight(kUsers);
        BacklightValues found;
        ASSERT_TRUE(takeOverBacklightValues(newBacklightOwner(), { HANDLE(), number }, found));
        EXPECT_EQ(backlight(), kTakenOver);

        EXPECT_TRUE(giveBackLeftOverBacklight());
        EXPECT_EQ(backlight(), kUsers);
        EXPECT_FALSE(recordExists());
        EXPECT_FALSE(giveBackLeftOverBacklight());
    }
}

// Gives back what ended runs left, as the settings program does at its
// start: on a thread of its own, as a program of its own would.
bool settingsStart()
{
    bool gaveBack = true;
    std::thread settings([&] { gaveBack = giveBackLeftOverBacklight(); });
    settings.join();
    return gaveBack;
}

// A run that is slow to close still holds the values when the next one
// starts: the next one waits, then takes the record over as it stands (the
// key holds the time-outs switched off, the record the user's values). The
// slow one's close then leaves both alone, and the values go back once, when
// the later run ends; the settings program started meanwhile leaves them to
// the later run, before and after the slow one let go.
TEST(BacklightTakeover, ARunThatStartsBeforeTheLastOneLetGoTakesItsRecordOver)
{
    testsupport::TempDeviceRoot root;
    testsupport::VirtualClock clock;
    setBacklight(kUsers);

    BacklightHold firstHold;
    const std::u16string first = newBacklightOwner();
    BacklightValues firstFound;
    HANDLE firstDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE firstClose = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool firstGaveBack = true;
    std::thread firstRun([&] {
        firstHold = holdBacklight();
        takeOverBacklightValues(first, firstHold, firstFound);
        SetEvent(firstDone);
        WaitForSingleObject(firstClose, INFINITE);
        firstGaveBack = giveBackBacklightValues(first, firstFound);
        releaseBacklightHold(firstHold);
    });
    ASSERT_EQ(WaitForSingleObject(firstDone, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(firstHold.mutex);
    EXPECT_EQ(backlight(), kTakenOver);

    // The later run lives on its own thread, which holds its hold.
    BacklightHold secondHold;
    const std::u16string second = newBacklightOwner();
    EXPECT_NE(second, first);
    BacklightValues secondFound;
    HANDLE secondTookOver = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE secondClose = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool secondOff = false;
    bool secondGaveBack = false;
    std::thread secondRun([&] {
        secondHold = holdBacklight();
        secondOff = takeOverBacklightValues(second, secondHold, secondFound);
        SetEvent(secondTookOver);
        WaitForSingleObject(secondClose, INFINITE);
        secondGaveBack = giveBackBacklightValues(second, secondFound);
        releaseBacklightHold(secondHold);
    });
    ASSERT_TRUE(clock.waitForTimedWaiters(1));
    clock.advance(5000);
    ASSERT_EQ(WaitForSingleObject(secondTookOver, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(secondHold.mutex);
    EXPECT_NE(secondHold.number, 0u);
    EXPECT_TRUE(secondOff);
    EXPECT_EQ(secondFound.value, firstFound.value);
    EXPECT_EQ(secondFound.present, firstFound.present);
    EXPECT_EQ(secondFound.value[6], 300u); // "ACTimeout" as the user had it
    EXPECT_FALSE(settingsStart());
    EXPECT_EQ(backlight(), kTakenOver);

    SetEvent(firstClose);
    firstRun.join();
    EXPECT_FALSE(firstGaveBack);
    EXPECT_EQ(backlight(), kTakenOver);
    EXPECT_TRUE(recordExists());
    // Nobody holds the first hold now, but the record is the later run's,
    // which still runs.
    EXPECT_FALSE(settingsStart());
    EXPECT_EQ(backlight(), kTakenOver);
    EXPECT_TRUE(recordExists());

    SetEvent(secondClose);
    secondRun.join();
    EXPECT_TRUE(secondGaveBack);
    EXPECT_FALSE(settingsStart());
    EXPECT_EQ(backlight(), kUsers);
    EXPECT_FALSE(recordExists());
    CloseHandle(firstDone);
    CloseHandle(firstClose);
    CloseHandle(secondTookOver);
    CloseHandle(secondClose);
}

} // namespace
