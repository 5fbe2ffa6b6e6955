// The backlight values the navigation program takes over while it runs (it
// switches the dimming and switching-off time-outs off) and gives back when
// it ends. What it found is kept in the registry key
// HKEY_CURRENT_USER "ControlPanel\Backlight\TakenOver" (the same value
// names; a value the device lacked is left out) together with "Owner", which
// names the run that holds the values; the record is written in the same
// registry write that switches the time-outs off and removed in the one that
// gives them back, so that the two never part: the time-outs are switched
// off only when the whole record could be made. A program that ended without
// giving them back (killed, or the power went) leaves the key behind: the
// next start of either program gives the values back from it first.
//
// The program that holds the values holds the named mutex
// "TrekkoBacklightTakenOver" while it does, so that the settings program
// tells a running holder (whose values it leaves alone) from one that ended.
// A start that cannot have the hold in time (the running one is slow to
// close) takes the running one's record over as its own: what that one found
// is the user's, and it is given back once, by whichever run owns the record
// when it ends; a run that finds another owner in the record at its close
// leaves the values and the record alone. Such a start holds a spare hold
// instead ("TrekkoBacklightTakenOver1" and on) and names it in the record
// ("Hold", its number; none or 0 is the first), so that once the slow one
// has ended and let go of the first, a program that finds the first free
// still leaves the values of a running owner alone: a record is given back
// by another program only when nobody holds the hold it names.
//
// A value the device lacked at the take-over is removed again at the
// give-back only while it still holds what the take-over put there: a value
// some other write put there meanwhile stays.
#pragma once

#include "platform/kernel/handles.h"
#include "platform/registry/registry.h"

#include <array>
#include <cstddef>
#include <string>

inline constexpr const char16_t* kBacklightRegistryKey = u"ControlPanel\\Backlight";
inline constexpr const char16_t* kBacklightTakenOverRegistryKey = u"ControlPanel\\Backlight\\TakenOver";

inline constexpr std::size_t kBacklightValueCount = 7;

// The values taken over, in the order they are read and given back.
inline constexpr std::array<const char16_t*, kBacklightValueCount> kBacklightValueNames
    = { u"OnOff", u"Brightness", u"ACBrightness", u"BatteryTimeoutUnchecked", u"ACTimeoutUnchecked",
          u"BatteryTimeout", u"ACTimeout" };

// The values as found, by the index of their name; `present` false: the
// device lacked the value.
struct BacklightValues {
    std::array<DWORD, kBacklightValueCount> value {};
    std::array<bool, kBacklightValueCount> present {};
};

// A run's hold on the values: one of the named mutexes, and its number.
struct BacklightHold {
    HANDLE mutex {};
    DWORD number = 0;
};

// For the program that takes the values over, before it reads them: waits
// for the hold (a few seconds at most, while the other program gives values
// back) and gives back what a program that ended left taken over; when the
// hold cannot be had in time, takes a spare one (the values are then taken
// over from the running program's record). An empty mutex: no hold at all.
// Release it with releaseBacklightHold once the values are back.
BacklightHold holdBacklight();
void releaseBacklightHold(BacklightHold& hold);

// For a program that does not take the values over (the settings program),
// at its start: gives back what a program that ended left taken over, unless
// a running program holds them. True when it gave values back.
bool giveBackLeftOverBacklight();

// A name for one run's record, unlike any other run's.
std::u16string newBacklightOwner();

// In one registry write: reads the values (from the record when a running
// program still holds them, else from the key) into `found`, keeps them in
// the record under `owner` with the number of the owner's `hold` and, only
// when the whole record was made, switches the time-outs off. True when
// they are off.
bool takeOverBacklightValues(const std::u16string& owner, const BacklightHold& hold, BacklightValues& found);

// In one registry write: puts `found` back and removes the record, unless
// the record names another owner (a later run took the values over and
// gives them back itself). True when the values were put back.
bool giveBackBacklightValues(const std::u16string& owner, const BacklightValues& found);
