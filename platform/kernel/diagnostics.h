// Diagnostics: debug output, message boxes, beeps and error texts.
//
// Nothing here ever blocks a headless run: debug output goes to a sink
// (stderr unless a test or tool installs another), and a message box is
// recorded and answered at once unless the user interface installed a
// handler that shows it.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/handles.h"

// Passes the text to the debug sink as one piece, exactly as given (no line
// break added). NULL writes nothing.
void OutputDebugStringW(LPCWSTR text);

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFBUTTON4 = 0x300;
inline constexpr UINT MB_DEFMASK = 0xF00;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Records the box and writes it to stderr; returns the next queued answer,
// else what the installed handler returns, else the style's default button.
// A NULL caption shows the system's default caption "Error".
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

inline constexpr UINT MB_SIMPLEBEEP = 0xFFFFFFFFu;
// Recorded only.
BOOL MessageBeep(UINT type);

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x0400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x0800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x2000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x00FF;

// The system's text for an error code (FORMAT_MESSAGE_FROM_SYSTEM), ending in
// "\r\n". Returns its length without the terminator, or 0 with
// ERROR_INSUFFICIENT_BUFFER (buffer too small), ERROR_MR_MID_NOT_FOUND
// (unknown code) or ERROR_INVALID_PARAMETER (other sources). With
// FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really an LPWSTR* that receives
// a LocalAlloc block of at least `size` characters.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
    DWORD size, va_list* arguments);

namespace platform {

// Receives every OutputDebugStringW text. Runs under a lock that serialises
// the output: it must not write debug output itself.
using DebugSink = std::function<void(std::u16string_view text)>;
// Installs a sink (empty: stderr) and returns the one it replaces.
DebugSink setDebugSink(DebugSink sink);

// True when the environment variable TREKKO_DEBUG is set to a value other
// than "" or "0": the user asked for the debug traces on stderr.
bool debugTracesAsked();

// For a program's entry point: while it lives the debug traces go nowhere,
// unless TREKKO_DEBUG asks for them or a sink was installed before (a test's
// capture, which keeps them). The sink found is put back at its end.
class QuietDebugTraces {
public:
    QuietDebugTraces();
    ~QuietDebugTraces();
    QuietDebugTraces(const QuietDebugTraces&) = delete;
    QuietDebugTraces& operator=(const QuietDebugTraces&) = delete;

private:
    bool m_installed = false;
};

struct MessageBoxCall {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
    int answer;
};

// Shows a box for real (the user interface installs one); empty: headless.
using MessageBoxHandler = std::function<int(const MessageBoxCall& call)>;
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);
// The button that answers a box of this style when nobody does: the one
// MB_DEFBUTTONn names, or the first when the box has no such button. A
// handler that cannot show the box (another thread) returns it.
int messageBoxDefaultButton(UINT type);

// Answers for the coming message boxes, first in first out.
void queueMessageBoxAnswer(int answer);
// The boxes shown and the beeps sounded since the last clear.
std::vector<MessageBoxCall> messageBoxCalls();
std::vector<UINT> messageBeeps();
// Forgets recorded boxes, beeps and queued answers.
void clearMessageBoxes();

} // namespace platform
