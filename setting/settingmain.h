// The setting program's entry: what its `main` runs, and what an in-process
// test runs to start exactly what a user starts.
#pragma once

namespace setting {

// The program file "\Programme\Quorvel\Pathvane4\Setting.exe" unless
// --program names another.
inline constexpr const char16_t* kSettingProgramPath = u"\\Programme\\Quorvel\\Pathvane4\\Setting.exe";

} // namespace setting

// Makes the application object, sets the program's defaults (the program
// file; the host window's close button posts 0x8AF2 to the frame) and runs
// the framework's start sequence (AfxRunMain) with the command line; the exit
// status. The close action is put back as it was before the return.
int settingMain(int argc, char** argv);
