// The platform's own command-line options and the program file's device path.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

namespace platform {

// Removes the platform's options from the command line before the program
// sees it: "--root DIR" (or "--root=DIR") sets the device root, "--program
// PATH" (or "--program=PATH") the device path of the program file, "--screen
// 240x320|320x240|480x640" the screen size, "--backend headless|sdl" the
// backend, "--zoom 1..8" the host window's zoom factor and "--tuner FILE" the
// device path of the file the simulated tuner module replays on a port of 1
// or more, "--power-supply DIR" the host folder read as the device's power
// supply (platform/device/device.h; TREKKO_POWER_SUPPLY, read at every
// reading, names it too); "--quit-after MS", "--screenshot FILE" and "--report-startup" ask
// for an unattended run (platform/ui/runoptions.h). Each option is matched
// whole ("--screenshots" is none of them). TREKKO_SCREEN, TREKKO_BACKEND and TREKKO_TUNER in the environment
// set the screen, the backend and the tuner file, and
// the command line wins. argv keeps its order and its terminating
// null. False when an option lacks its value or has one it does not know;
// the options that were complete still take effect, and `error` (when given)
// names the first option refused and why, as "--zoom: 12 is not a zoom
// factor (1 to 8)".
bool takePlatformOptions(int& argc, char** argv, std::string* error = nullptr);

// The lines of a program's usage that describe the options above, one
// option a line, indented by two blanks and ending with a line break.
const char* platformOptionsHelp();

// Sets the device path of the program file.
void setProgramPath(std::u16string_view devicePath);

// Sets the program file's device path unless one was already set (by
// --program or setProgramPath); each program names its own default.
void setDefaultProgramPath(std::u16string_view devicePath);

// The device path of the program file ("\Windows\program.exe" until set).
std::u16string programPath();

// Checks that the device root is a folder that holds the folder of the
// program file (programPath up to its last "\"). False with `why` the
// reason, ready for a line "PROGRAM: ROOT: why": "no such folder", "not a
// folder" or "the program folder \Programme\...\ is missing (...)".
[[nodiscard]] bool checkProgramFolder(std::string& why);

// Asks the framework's start sequence (AfxRunMain) to run checkProgramFolder
// before the user interface starts and to end with exit status 2 and one
// line on stderr when it fails. Off until a program's entry point sets it.
void setProgramFolderRequired(bool required);
bool programFolderRequired();

// The tuner setting: the device path the tuner module replays on a port of
// 1 or more; empty when none is set.
void setTunerPath(std::u16string_view devicePath);
std::u16string tunerPath();

} // namespace platform

// The device path of the program file. Every module handle, including null
// for the program itself, gives the program's path. Copies at most nSize - 1
// characters and a terminating null; returns the length copied, or nSize
// with ERROR_INSUFFICIENT_BUFFER when the path was cut short.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
