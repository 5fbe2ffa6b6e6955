// The four controls of every screen that belong to no view: "back",
// "mainmenu", the battery window "win" and the GPS indicator "gps". They are
// program-wide objects, made together on first use (in that order), whose
// windows the first view creates and every view takes over as its children,
// so they keep their state across screen changes. destroySharedControls()
// destroys them in the order gps, win, mainmenu, back; the program calls it
// in ExitInstance and test fixtures in their teardown (the window system's
// reset for tests does it too), so nothing depends on static destruction.
//
// The battery window is the shell's; the controls lie below it, so the shell
// registers a factory for it before first use. Without one "win" is a plain
// colour button.
//
// Also the hardware layer's reboot. User-interface thread only.
#pragma once

#include "controls/gpsindicator.h"
#include "controls/linkedbutton.h"
#include "platform/wintypes.h"

#include <memory>

// The window texts and control ids the view base gives the four windows.
inline constexpr int kBackButtonId = 2;
inline constexpr int kMainMenuButtonId = 3;
inline constexpr int kGpsIndicatorId = 4;
inline constexpr int kBatteryWindowId = 8;

class SharedControls {
public:
    static CLinkedButton& back();
    static CLinkedButton& mainMenu();
    static CColorButton& batteryWindow();
    static CGpsIndicatorButton& gps();
    // Whether the four objects exist now.
    static bool exist();
};

// Makes the battery window (key "win"); the shell registers it at start-up.
using BatteryWindowFactory = std::unique_ptr<CColorButton> (*)();
void setBatteryWindowFactory(BatteryWindowFactory factory);

// Destroys the four objects (and their windows) in the order gps, win,
// mainmenu, back; the next use makes them anew.
void destroySharedControls();

// Asks the hardware layer to restart the device; the call's result.
BOOL halReboot();
