// The backlight values the navigation program takes over while it runs (it
// switches the dimming and switching-off time-outs off) and gives back when
// it ends. What it found is kept in the registry key
// HKEY_CURRENT_USER "ControlPanel\Backlight\TakenOver" (the same value
// names; a value the device lacked is left out), written in the same
// registry write that switches the time-outs off and removed in the one that
// gives them back, so that the two never part. A program that ended without
// giving them back (killed, or the power went) leaves the key behind: the
// next start of either program gives the values back from it first.
//
// The program that holds the values holds the named mutex
// "TrekkoBacklightTakenOver" while it does, so that the settings program
// tells a running holder (whose values it leaves alone) from one that ended.
#pragma once

#include "platform/kernel/handles.h"
#include "platform/registry/registry.h"

inline constexpr const char16_t* kBacklightRegistryKey = u"ControlPanel\\Backlight";
inline constexpr const char16_t* kBacklightTakenOverRegistryKey = u"ControlPanel\\Backlight\\TakenOver";

// For the program that takes the values over, before it reads them: waits
// for the hold (a few seconds at most, while the other program gives values
// back), gives back what a program that ended left taken over, and returns
// the hold (null when it could not be had; the values are then taken over
// all the same). Release it with releaseBacklightHold once they are back.
HANDLE holdBacklight();
void releaseBacklightHold(HANDLE hold);

// For a program that does not take the values over (the settings program),
// at its start: gives back what a program that ended left taken over, unless
// a running program holds them. True when it gave values back.
bool giveBackLeftOverBacklight();

// Within the write that takes the values over: keeps one value as found
// (`present` false: the device lacked it). `record` is the key opened with
// openBacklightRecord.
bool openBacklightRecord(HKEY& record);
void keepBacklightValue(HKEY record, const char16_t* name, bool present, DWORD value);

// Within the write that gives the values back: the record goes.
void forgetBacklightRecord();
