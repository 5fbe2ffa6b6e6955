// The options of an unattended run, which every program of the application
// framework takes among the platform's options (platform/files/program.h):
//
//   --quit-after MS    MS milliseconds of the platform clock after the start,
//                      do what the host window's close button does; it fires
//                      in whatever message loop the user-interface thread
//                      runs then, a modal one too, so an unattended run ends
//   --screenshot FILE  save the screen as PNG at that moment, before the
//                      close is posted (without --quit-after, when the main
//                      window is about to be destroyed); a save that fails
//                      is one line on stderr and the exit status 1
//   --report-startup   print "startup MS" on stdout the first time the
//                      user-interface thread waits for input: MS real
//                      milliseconds since the program's start
//   --quit-when-started  at that first wait for input (the first screen
//                      drawn, nothing left to do), do what --quit-after does
//                      at its time: the screenshot, then the close; an
//                      unattended run that ends by what it showed, not by a
//                      time that a slow start may not reach
//
// The options only record what was asked; the framework's start sequence
// (AfxRunMain, platform/mfc/afxwin.h) starts each run with none, arms those
// its command line gives on its thread for the run and disarms them after
// it, so tests that merely parse options are not touched by them.
#pragma once

#include <cstdint>
#include <string>

namespace platform::ui {

struct RunOptions {
    // Milliseconds to the close; negative: no close.
    std::int64_t quitAfterMs = -1;
    // Host path of the PNG; empty: no screenshot.
    std::string screenshot;
    bool reportStartup = false;
    bool quitWhenStarted = false;
};

void setRunOptions(const RunOptions& options);
RunOptions runOptions();

// Parses a whole number of milliseconds up to 2^31 - 1; false for anything
// else.
[[nodiscard]] bool parseQuitAfter(const char* text, std::int64_t& ms);

// Marks the real time the program started; only the first call counts, so
// an entry point and the start sequence below it may both call it.
void markProgramStart();
// Real milliseconds since markProgramStart (0 without one).
std::int64_t msSinceProgramStart();

// Arms the options on the calling thread, the user-interface thread of the
// run: the start-up report, the screenshot and the quit timer (the caller
// sets that one, as it knows the framework's main window). `program` names
// the program in the one-line error of a failed screenshot.
void armRunOptions(const std::string& program);
// Disarms them; true when a screenshot was asked for and could not be saved.
[[nodiscard]] bool disarmRunOptions();
// True while the run options are armed.
bool runOptionsArmed();

// Saves the screenshot asked for, once per run; later calls do nothing. A
// failed save prints its line on stderr and is remembered for
// disarmRunOptions.
void takeRunScreenshot();

// For the message wait: true when the calling thread is the armed one and
// has not yet reported its start; then reportStartup prints the line and,
// with --quit-when-started, runs the started action.
bool startupReportDue();
void reportStartup();

// What --quit-when-started does at the start's end; the start sequence sets
// it (the close of --quit-after), on the user-interface thread.
using StartedAction = void (*)();
void setStartedAction(StartedAction action);

// Forgets options, marks and armed state; for tests.
void resetRunOptionsForTests();

} // namespace platform::ui
