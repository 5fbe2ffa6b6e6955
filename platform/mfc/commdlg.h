// The open-file prompt. Headless, it answers from the answers a test or a
// script queued (cancel when none is left); a display backend installs a
// handler that shows the prompt on the screen. Every call is recorded and
// logged to stderr. The chosen path is a device path that must exist in the
// device root; it is copied bounded into the caller's buffer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/winuser.h"

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter; // pairs of description and pattern, each ending in 0; a further 0 ends the list
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile; // in: the initial name; out: the chosen path
    DWORD nMaxFile; // characters in lpstrFile, the terminating zero included
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
};
using LPOPENFILENAMEW = OPENFILENAMEW*;

// Errors of the common dialogs (CommDlgExtendedError).
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE with the path in lpstrFile (and nFileOffset, nFileExtension and the
// name in lpstrFileTitle when given). FALSE on cancel (CommDlgExtendedError
// 0) or an error: a record of the wrong size, no buffer, an answer that is
// no existing device path (FNERR_INVALIDFILENAME), or a path longer than
// the buffer (FNERR_BUFFERTOOSMALL; the buffer's first character then holds
// the size needed).
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
// The error of the calling thread's last common dialog.
DWORD CommDlgExtendedError();

namespace platform {

struct OpenFileCall {
    HWND owner;
    std::u16string title;
    // Description and pattern of each filter.
    std::vector<std::pair<std::u16string, std::u16string>> filters;
    std::u16string initialFolder;
    DWORD flags = 0;
    // The answer: OK with a path, or cancel.
    bool ok = false;
    std::u16string path;
    // What CommDlgExtendedError gives after the call.
    DWORD error = 0;
};

struct OpenFileAnswer {
    bool ok = false;
    std::u16string path;
};

// Shows the prompt for real (a display backend installs one; empty:
// headless). It runs outside every lock of the prompt, on the calling
// thread; called from a thread that cannot show it, it answers cancel.
using OpenFileHandler = std::function<OpenFileAnswer(const OpenFileCall& call)>;
OpenFileHandler setOpenFileHandler(OpenFileHandler handler);

// Answers for the coming prompts, first in first out.
void queueOpenFileAnswer(OpenFileAnswer answer);
// The prompts since the last clear.
std::vector<OpenFileCall> openFileCalls();
// Forgets recorded prompts and queued answers.
void clearOpenFileCalls();

// Whether OK may take this device path: it names a file or folder that
// exists inside the device root.
bool openFilePathExists(std::u16string_view devicePath);

} // namespace platform
