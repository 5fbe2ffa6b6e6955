/*
 * Stands in for the device's debug output, message boxes, beeps and system error texts. One shared
 * object holds the debug sink under one lock and the message-box state under another. A trace goes
 * to the sink if one is set, otherwise to standard error. A message box is logged to standard
 * error, gets its answer from the queue, the handler or its default button, in that order, and is
 * then recorded for messageBoxCalls. FormatMessageW stands apart and works only from a fixed
 * table.
 */
#include "platform/kernel/diagnostics.h"

#include "platform/kernel/lasterror.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/text/codepage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

void writeStderr(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        ssize_t n = write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
        // An error or a write of nothing ends the output and drops the rest, so a closed standard
        // error cannot hang the caller.
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// sinkLock guards only the sink; boxLock guards all the fields below it. Tracing therefore does
// not wait for message-box bookkeeping.
struct Diagnostics {
    std::mutex sinkLock;
    DebugSink sink;

    std::mutex boxLock;
    MessageBoxHandler handler;
    std::deque<int> answers;
    std::vector<MessageBoxCall> calls;
    std::vector<UINT> beeps;
};

Diagnostics& diagnostics()
{
    static platform::NeverDestroyed<Diagnostics> d;
    return *d;
}

struct SystemMessage {
    DWORD code;
    const char16_t* text;
};

// Searched from the top by code. The texts carry no line end, because FormatMessageW adds one.
const SystemMessage kMessages[] = {
    { ERROR_SUCCESS, u"The operation completed successfully." },
    { ERROR_INVALID_FUNCTION, u"Incorrect function." },
    { ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified." },
    { ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified." },
    { ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file." },
    { ERROR_ACCESS_DENIED, u"Access is denied." },
    { ERROR_INVALID_HANDLE, u"The handle is invalid." },
    { ERROR_NOT_ENOUGH_MEMORY, u"Not enough storage is available to process this command." },
    { ERROR_INVALID_DATA, u"The data is invalid." },
    { ERROR_OUTOFMEMORY, u"Not enough storage is available to complete this operation." },
    { ERROR_NO_MORE_FILES, u"There are no more files." },
    { ERROR_NOT_READY, u"The device is not ready." },
    { ERROR_WRITE_FAULT, u"The system cannot write to the specified device." },
    { ERROR_READ_FAULT, u"The system cannot read from the specified device." },
    { ERROR_GEN_FAILURE, u"A device attached to the system is not functioning." },
    { ERROR_SHARING_VIOLATION,
        u"The process cannot access the file because it is being used by another process." },
    { ERROR_HANDLE_EOF, u"Reached the end of the file." },
    { ERROR_NOT_SUPPORTED, u"The request is not supported." },
    { ERROR_FILE_EXISTS, u"The file exists." },
    { ERROR_INVALID_PARAMETER, u"The parameter is incorrect." },
    { ERROR_BROKEN_PIPE, u"The pipe has been ended." },
    { ERROR_DISK_FULL, u"There is not enough space on the disk." },
    { ERROR_CALL_NOT_IMPLEMENTED, u"This function is not supported on this system." },
    { ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small." },
    { ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect." },
    { ERROR_MOD_NOT_FOUND, u"The specified module could not be found." },
    { ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found." },
    { ERROR_NEGATIVE_SEEK,
        u"An attempt was made to move the file pointer before the beginning of the file." },
    { ERROR_DIR_NOT_EMPTY, u"The directory is not empty." },
    { ERROR_BAD_PATHNAME, u"The specified path is invalid." },
    { ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists." },
    { ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long." },
    { ERROR_FILE_TOO_LARGE, u"The file size exceeds the limit allowed and cannot be saved." },
    { ERROR_MORE_DATA, u"More data is available." },
    { WAIT_TIMEOUT, u"The wait operation timed out." },
    { ERROR_NO_MORE_ITEMS, u"No more data is available." },
    { ERROR_NOT_OWNER, u"Attempt to release mutex not owned by caller." },
    { ERROR_PARTIAL_COPY, u"Only part of a ReadProcessMemory or WriteProcessMemory request was completed." },
    { ERROR_INVALID_ADDRESS, u"Attempt to access invalid address." },
    { ERROR_OPERATION_ABORTED,
        u"The I/O operation has been aborted because of either a thread exit or an application request." },
    { ERROR_FILE_INVALID,
        u"The volume for a file has been externally altered so that the opened file is no longer valid." },
    { ERROR_BADDB, u"The configuration registry database is corrupt." },
    { ERROR_BADKEY, u"The configuration registry key is invalid." },
    { ERROR_CANTOPEN, u"The configuration registry key could not be opened." },
    { ERROR_CANTREAD, u"The configuration registry key could not be read." },
    { ERROR_CANTWRITE, u"The configuration registry key could not be written." },
    { ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle." },
    { ERROR_TIMEOUT, u"This operation returned because the timeout period expired." },
    { ERROR_RESOURCE_NAME_NOT_FOUND, u"The specified resource name cannot be found in the image file." },
};

} // namespace

// The swap leaves the previous sink in the parameter, which is returned so that a caller can put
// it back. An empty sink sends traces to standard error again.
DebugSink setDebugSink(DebugSink sink)
{
    Diagnostics& d = diagnostics();
    std::lock_guard lk(d.sinkLock);
    std::swap(d.sink, sink);
    return sink;
}

// Unset, empty and exactly "0" mean no; any other value, even "00", means yes.
bool debugTracesAsked()
{
    const char* value = std::getenv("TREKKO_DEBUG");
    return value && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

QuietDebugTraces::QuietDebugTraces()
{
    if (debugTracesAsked())
        return;
    Diagnostics& d = diagnostics();
    std::lock_guard lk(d.sinkLock);
    // Checked and set under one lock, so a sink installed by another thread in between is not
    // overwritten.
    if (d.sink)
        return;
    // A sink that does nothing still counts as set, which keeps OutputDebugStringW from falling
    // back to standard error.
    d.sink = [](std::u16string_view) {};
    m_installed = true;
}

QuietDebugTraces::~QuietDebugTraces()
{
    // Only an object that put in the silent sink clears it, so one that stepped aside in its
    // constructor leaves the current sink alone.
    if (m_installed)
        setDebugSink({});
}

// Returns the previous handler. With an empty one, boxes that have no queued answer take their
// default button.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler)
{
    Diagnostics& d = diagnostics();
    std::lock_guard lk(d.boxLock);
    std::swap(d.handler, handler);
    return handler;
}

// Answers are used first in, first out, one per box, and go ahead of the handler. They are not
// checked against the buttons the box has.
void queueMessageBoxAnswer(int answer)
{
    Diagnostics& d = diagnostics();
    std::lock_guard lk(d.boxLock);
    d.answers.push_back(answer);
}

// Returns a copy, so the caller can go through it without the lock while other threads add calls.
std::vector<MessageBoxCall> messageBoxCalls()
{
    Diagnostics& d = diagnostics();
    std::lock_guard lk(d.boxLock);
    return d.calls;
}

std::vector<UINT> messageBeeps()
{
    Diagnostics& d = diagnostics();
    std::lock_guard lk(d.boxLock);
    return d.beeps;
}

void clearMessageBoxes()
{
    Diagnostics& d = diagnostics();
    std::lock_guard lk(d.boxLock);
    d.answers.clear();
    d.calls.clear();
    d.beeps.clear();
}

int messageBoxDefaultButton(UINT type)
{
    // Rows follow the numeric order of the MB_ box types, and 0 marks a button the box does not
    // have.
    static const int buttons[][3] = {
        { IDOK, 0, 0 },
        { IDOK, IDCANCEL, 0 },
        { IDABORT, IDRETRY, IDIGNORE },
        { IDYES, IDNO, IDCANCEL },
        { IDYES, IDNO, 0 },
        { IDRETRY, IDCANCEL, 0 },
    };
    const UINT kind = type & MB_TYPEMASK;
    // Types beyond the table are answered with IDOK.
    if (kind >= std::size(buttons))
        return IDOK;
    // The default-button bits sit in the second byte and give a zero-based column. MB_YESNO with
    // MB_DEFBUTTON2 is 0x104: row 4, column 1, so IDNO. MB_OKCANCEL with MB_DEFBUTTON3 picks an
    // empty column and gives IDOK.
    const UINT which = (type & MB_DEFMASK) >> 8;
    // A default beyond the box's buttons falls back to the first.
    if (which >= 3 || buttons[kind][which] == 0)
        return buttons[kind][0];
    return buttons[kind][which];
}

} // namespace platform

using namespace platform;

void OutputDebugStringW(LPCWSTR text)
{
    if (!text)
        return;
    std::u16string_view view(text);
    Diagnostics& d = diagnostics();
    // Held while the sink runs, so traces from several threads come one at a time. A sink must not
    // call OutputDebugStringW or setDebugSink itself, as this mutex is not recursive.
    std::lock_guard lk(d.sinkLock);
    if (d.sink)
        d.sink(view);
    else
        writeStderr(toUtf8(view));
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    // A null text becomes empty and a null caption becomes "Error", as on Windows.
    MessageBoxCall call { owner, text ? text : u"", caption ? caption : u"Error", type, 0 };

    // Holds only the fixed words and two 32-bit numbers, 46 characters at most; the caption and
    // text, of any length, are joined on as strings.
    char head[64];
    std::snprintf(head, sizeof head, "MessageBoxW owner=%u type=0x%x: ", owner.id(), type);
    // Written before an answer is sought, so the box shows in the output even while a handler is
    // still running.
    writeStderr(head + toUtf8(call.caption) + ": " + toUtf8(call.text) + "\n");

    Diagnostics& d = diagnostics();
    MessageBoxHandler handler;
    bool answered = false;
    {
        std::lock_guard lk(d.boxLock);
        if (!d.answers.empty()) {
            call.answer = d.answers.front();
            d.answers.pop_front();
            answered = true;
        } else {
            // The handler is copied so that it can be called after the lock is released, even if
            // another thread replaces it meanwhile.
            handler = d.handler;
        }
    }
    // The handler may run a modal loop: never under the lock.
    if (!answered)
        call.answer = handler ? handler(call) : messageBoxDefaultButton(type);

    // The call is recorded once answered, so a box opened from within a handler is listed before
    // the outer one.
    std::lock_guard lk(d.boxLock);
    d.calls.push_back(call);
    return call.answer;
}

// Makes no sound: the beep is only recorded, for messageBeeps to return.
BOOL MessageBeep(UINT type)
{
    Diagnostics& d = diagnostics();
    std::lock_guard lk(d.boxLock);
    d.beeps.push_back(type);
    return TRUE;
}

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*)
{
    // Only system messages are served, so the source, language and argument parameters go unused.
    // A buffer is needed in both modes: it receives either the text or the address of the
    // allocated text.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)
        || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char16_t* found = nullptr;
    for (const SystemMessage& m : kMessages) {
        if (m.code == messageId) {
            found = m.text;
            break;
        }
    }
    if (!found) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::u16string text(found);
    text += u"\r\n";
    const DWORD length = static_cast<DWORD>(text.size());

    LPWSTR target = buffer;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // When allocating, size is a minimum: the block holds size characters or the text with its
        // null, whichever is larger.
        const SIZE_T chars = size > length + 1 ? size : length + 1;
        target = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, chars * sizeof(WCHAR)));
        if (!target)
            return 0;
        *reinterpret_cast<LPWSTR*>(buffer) = target;
    } else if (size < length + 1) {
        // Nothing is cut short. "Access is denied." has 17 characters, 19 with CR LF, so a size of
        // 19 fails and 20 is enough.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    text.copy(target, length);
    // copy adds no terminator, so it is written here; the returned length does not count it.
    target[length] = u'\0';
    return length;
}
