// The setting program's resources: its string 128, the about box (template
// 100), the form of its one view (template 101), the low-battery box (102),
// the ids of the view's controls, the numbers of the texts in its language
// tables and its private messages.
#pragma once

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

#include <string>

namespace setting {

inline constexpr UINT IDR_MAINFRAME = 128;
inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDD_SETTING_FORM = 101;
// The low-battery warning: a box on the device's screen.
inline constexpr UINT IDD_LOW_BATTERY = 102;
inline constexpr int IDC_LOW_BATTERY_TEXT = 1010;

// The form's controls.
inline constexpr int IDC_TABS = 1000;
inline constexpr int IDC_CLOSE = 1007;
inline constexpr int IDC_BATTERY_STATE = 1008;
inline constexpr int IDC_GAUGE = 1009;

// The page controls, made by the view.
inline constexpr int IDC_LEVEL_TRACKBAR = 0; // page 0
inline constexpr int IDC_LEVEL_LABEL = 1; // page 0
inline constexpr int IDC_CALIBRATE = 2; // page 1
inline constexpr int IDC_BATTERY_UPDOWN = 3; // page 2
inline constexpr int IDC_MAINS_UPDOWN = 4; // page 2
inline constexpr int IDC_BATTERY_LINE = 5; // page 2
inline constexpr int IDC_MAINS_LINE = 6; // page 2
inline constexpr int IDC_APPLY = 7; // page 2

// The language table's texts.
inline constexpr UINT IDS_TAB_BACKLIGHT = 3;
inline constexpr UINT IDS_LEVEL = 4; // format: the level
inline constexpr UINT IDS_TAB_CALIBRATION = 5;
inline constexpr UINT IDS_CALIBRATE = 6;
inline constexpr UINT IDS_TAB_TIMEOUTS = 7;
inline constexpr UINT IDS_APPLY = 8;
inline constexpr UINT IDS_TAB_BATTERY = 9;
inline constexpr UINT IDS_BATTERY_PERCENT = 10; // format: the percentage
inline constexpr UINT IDS_MAINS_CHARGING = 11;
inline constexpr UINT IDS_MAINS_FULL = 12;
inline constexpr UINT IDS_LOW_BATTERY = 13;
inline constexpr UINT IDS_BATTERY_TIMEOUT = 14; // format: the minutes text
inline constexpr UINT IDS_MAINS_TIMEOUT = 15; // format: the minutes text
inline constexpr UINT IDS_MINUTES = 16; // format: the minutes
inline constexpr UINT IDS_NEVER = 17;
inline constexpr UINT IDS_MAINS_NO_BATTERY = 18;

// Ends the program: whoever posts it to the frame.
inline constexpr UINT WM_SETTING_QUIT = 0x8AF2;
// The battery line's gauge class to the view (wParam 0 to 4).
inline constexpr UINT WM_SETTING_GAUGE = 0x8021;

// String `id` of a language table, at most `max` characters; empty for a null
// table or a missing string.
std::u16string loadText(HMODULE table, UINT id, int max);

// The program's own string 128 and templates 100 to 102, registered as
// resources of the program's module.
void registerSettingResources();

} // namespace setting
