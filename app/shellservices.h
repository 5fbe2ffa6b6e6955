// The program's own resources and the folder services every screen uses.
//
// The program folder is the folder of the program file; the layout folder
// holds the screen layouts of the orientation; the configuration folder holds
// "prefs.ini", the target lists and the routes. The landscape flag is set once
// at start (isLandscape) and read by the layout folder, the splash and the
// views. User-interface thread.
#pragma once

#include "platform/wintypes.h"

#include <string>
#include <string_view>

// The device path of the navigation program's file.
inline constexpr std::u16string_view kTrekkoProgramPath = u"\\Programme\\Quorvel\\Pathvane4\\Trekko.exe";

// String 128: the window title up to its first line break, and the document
// template's strings.
inline constexpr UINT kIdrMainFrame = 128;
inline constexpr std::u16string_view kMainFrameStrings
    = u"Zelmar-Navigator\n\nTrekko\n\n\nTrekko.Document\nTrekko Document";
// String 65008: the configuration folder, or "-" for the program folder.
inline constexpr UINT kIdsConfigFolder = 65008;
inline constexpr std::u16string_view kDefaultConfigFolder = u"\\My Flash Disk";

// Registers strings 128 and 65008 (the latter as given) in the program's own
// string table.
void registerTrekkoStrings(std::u16string_view configFolder = kDefaultConfigFolder);
// The program's resources as the application registers them at start:
// string 128, string 65008 unless one is registered already, and the popups'
// template 148.
void registerTrekkoResources();

// String 128 cut before its first line break.
std::u16string windowTitle();

// The program folder with a trailing "\".
std::u16string getProgramFolder();
// The program folder and "Layout\", or "LayoutLandscape\" on a landscape
// screen when that folder exists.
std::u16string getLayoutFolder();
// The configuration folder with a trailing "\". A folder that does not exist
// is reported with a message box and returned all the same.
std::u16string getConfigFolder();

// Stores whether the screen is wider than high in the landscape flag.
void isLandscape();
bool landscapeFlag();
// Clears the flag; for tests.
void resetLandscapeFlag();
