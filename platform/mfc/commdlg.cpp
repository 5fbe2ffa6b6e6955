// The open-file prompt: queued answers, the display's handler, or cancel.
#include "platform/mfc/commdlg.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/files/devicepath.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/text/codepage.h"

namespace {

// State shared by all threads. Every read or write of the handler, the queue and the record
// happens with `lock` held.
struct Prompts {
    std::mutex lock;
    platform::OpenFileHandler handler;
    std::deque<platform::OpenFileAnswer> answers;
    std::vector<platform::OpenFileCall> calls;
};

Prompts& prompts()
{
    static platform::NeverDestroyed<Prompts> p;
    return *p;
}

// Kept per thread, so CommDlgExtendedError reports on the last prompt of the calling thread,
// whatever other threads do.
thread_local DWORD t_error = 0;

// Bounds for the caller's filter list: it ends at an empty description.
constexpr std::size_t kMaxFilters = 64;
constexpr std::size_t kMaxFilterText = 1024;

// A zero-terminated text of the caller, read no further than `bound`; false
// when it does not end within it.
bool boundedText(LPCWSTR text, std::u16string& out, std::size_t bound = kMaxFilterText)
{
    out.clear();
    if (!text)
        return true;
    // With a bound of 1024, a text of 1023 units and its zero passes. One of 1024 units fails
    // without text[1024] being read, and `out` keeps the units read so far.
    for (std::size_t i = 0; i < bound; ++i) {
        if (!text[i])
            return true;
        out.push_back(text[i]);
    }
    return false;
}

// For texts where an overlong value may simply be cut: the verdict is dropped, and null gives an
// empty string.
std::u16string boundedText(LPCWSTR text)
{
    std::u16string out;
    boundedText(text, out);
    return out;
}

// Walks description and pattern pairs, each text with its own zero. For "Text\0*.txt\0\0" the
// pointer moves 5 units, then 6, and stops at the final zero with one pair. An unterminated text
// ends the walk, keeping the pairs before it.
std::vector<std::pair<std::u16string, std::u16string>> parseFilters(LPCWSTR filter)
{
    std::vector<std::pair<std::u16string, std::u16string>> out;
    std::u16string description, pattern;
    while (filter && *filter && out.size() < kMaxFilters) {
        if (!boundedText(filter, description))
            break;
        filter += description.size() + 1;
        if (!boundedText(filter, pattern))
            break;
        filter += pattern.size() + 1;
        // An empty pattern closes the list too. After "Text\0\0" the pointer is already past both
        // zeros, so another turn could read beyond the caller's buffer.
        const bool last = pattern.empty();
        out.emplace_back(description, pattern);
        if (last)
            break;
    }
    return out;
}

void log(const platform::OpenFileCall& call)
{
    char head[96];
    std::snprintf(head, sizeof head, "GetOpenFileNameW owner=%u error=0x%x: ", call.owner.id(),
        static_cast<unsigned>(call.error));
    const std::string line = head + platform::toUtf8(call.title) + ": "
        + (call.ok ? platform::toUtf8(call.path) : std::string("cancel")) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// The path into the caller's buffers; the error when it does not fit.
DWORD deliver(OPENFILENAMEW& ofn, const std::u16string& path)
{
    // The terminator counts: a path of 20 units in a buffer of 20 fails and leaves 21 in the first
    // unit. The caller has already ruled out a null or zero-sized buffer.
    if (path.size() + 1 > ofn.nMaxFile) {
        // The size needed, as the device reports it.
        ofn.lpstrFile[0] = static_cast<WCHAR>(std::min<std::size_t>(path.size() + 1, 0xFFFF));
        return FNERR_BUFFERTOOSMALL;
    }
    std::copy(path.begin(), path.end(), ofn.lpstrFile);
    ofn.lpstrFile[path.size()] = 0;
    const std::size_t slash = path.find_last_of(u"\\/");
    const std::size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of(u'.');
    ofn.nFileOffset = static_cast<WORD>(std::min<std::size_t>(nameAt, 0xFFFF));
    // Only a dot in the name counts, not one in a folder. "\Docs\a.txt" gives offset 6 and
    // extension 8; 0 means no extension.
    ofn.nFileExtension = dot != std::u16string::npos && dot >= nameAt
        ? static_cast<WORD>(std::min<std::size_t>(dot + 1, 0xFFFF))
        : WORD(0);
    if (ofn.lpstrFileTitle && ofn.nMaxFileTitle > 0) {
        const std::size_t length = path.size() - nameAt;
        // A name that does not fit leaves the title empty rather than cut, and is no error:
        // "a.txt" needs room for 6.
        const std::size_t copied = length + 1 <= ofn.nMaxFileTitle ? length : 0;
        std::copy_n(path.begin() + static_cast<std::ptrdiff_t>(nameAt), copied, ofn.lpstrFileTitle);
        ofn.lpstrFileTitle[copied] = 0;
    }
    return 0;
}

} // namespace

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn)
{
    t_error = 0;
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW)) {
        t_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    platform::OpenFileCall call;
    call.owner = ofn->hwndOwner;
    call.title = boundedText(ofn->lpstrTitle);
    call.filters = parseFilters(ofn->lpstrFilter);
    call.initialFolder = boundedText(ofn->lpstrInitialDir);
    call.flags = ofn->Flags;

    Prompts& p = prompts();
    platform::OpenFileAnswer answer;
    // Without a buffer no queued answer is used up, yet the call is still logged and recorded.
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        call.error = CDERR_INITIALIZATION;
    } else {
        platform::OpenFileHandler handler;
        bool answered = false;
        {
            std::lock_guard guard(p.lock);
            if (!p.answers.empty()) {
                answer = std::move(p.answers.front());
                p.answers.pop_front();
                answered = true;
            } else {
                // Copied under the lock, so replacing the handler meanwhile does not disturb this
                // prompt.
                handler = p.handler;
            }
        }
        // The handler runs a modal loop: never under the lock.
        if (!answered && handler)
            answer = handler(call);
        call.ok = answer.ok;
        if (answer.ok) {
            call.path = answer.path;
            // Existence is checked first, so a missing file leaves the caller's buffers untouched.
            call.error = platform::openFilePathExists(answer.path) ? deliver(*ofn, answer.path)
                                                                   : FNERR_INVALIDFILENAME;
        }
    }
    // Set after the handler has returned, as a prompt opened from within it on this thread sets
    // the same variable.
    t_error = call.error;
    log(call);
    const BOOL result = call.ok && call.error == 0 ? TRUE : FALSE;
    std::lock_guard guard(p.lock);
    p.calls.push_back(std::move(call));
    return result;
}

DWORD CommDlgExtendedError() { return t_error; }

namespace platform {

// The swap hands back the previous handler, so the caller can restore it later.
OpenFileHandler setOpenFileHandler(OpenFileHandler handler)
{
    Prompts& p = prompts();
    std::lock_guard guard(p.lock);
    std::swap(p.handler, handler);
    return handler;
}

void queueOpenFileAnswer(OpenFileAnswer answer)
{
    Prompts& p = prompts();
    std::lock_guard guard(p.lock);
    p.answers.push_back(std::move(answer));
}

std::vector<OpenFileCall> openFileCalls()
{
    Prompts& p = prompts();
    std::lock_guard guard(p.lock);
    return p.calls;
}

// Drops unused answers as well as the record; the handler stays installed.
void clearOpenFileCalls()
{
    Prompts& p = prompts();
    std::lock_guard guard(p.lock);
    p.calls.clear();
    p.answers.clear();
}

bool openFilePathExists(std::u16string_view devicePath)
{
    if (devicePath.empty())
        return false;
    std::string host;
    if (mapDevicePath(devicePath, host) != PathStatus::Ok)
        return false;
    // A view need not end in a zero, so the path is copied for c_str().
    const std::u16string path(devicePath);
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace platform
