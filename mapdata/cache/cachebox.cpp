/*
 * Builds the texts of the cache's message boxes, each shown without an owner window. A source path
 * is cut to its part inside the tree, and a system error code is turned into its message.
 */
#include "mapdata/cache/cachebox.h"

#include <cstring>
#include <string>

#include "platform/kernel/diagnostics.h"
#include "platform/text/wprintf.h"

namespace {

// The part of a compiler-given source path below the top of the source tree,
// found from where this file sits in it.
const char* treePath(const char* sourceFile)
{
    // Worked out once: if this file was compiled as /src/mapdata/cache/cachebox.cpp, the length is
    // 5, and /src/foundation/a.cpp is shown as foundation/a.cpp.
    static const std::size_t rootLength = [] {
        const char* self = __FILE__;
        const char* below = std::strstr(self, "mapdata/cache/cachebox.cpp");
        return below ? static_cast<std::size_t>(below - self) : std::size_t { 0 };
    }();
    if (rootLength != 0 && std::strncmp(sourceFile, __FILE__, rootLength) == 0)
        return sourceFile + rootLength;
    return sourceFile;
}

} // namespace

void showSourceLineBox(const char* sourceFile, int line)
{
    std::u16string text;
    for (const char* p = treePath(sourceFile); *p; ++p)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    WCHAR caption[16];
    wsprintfW(caption, u"%d", line);
    MessageBoxW(nullptr, text.c_str(), caption, MB_OK);
}

void showSystemErrorBox(DWORD errorCode)
{
    WCHAR text[512];
    // Inserts are ignored because no arguments are passed for a message's placeholders.
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, errorCode, 0,
            text, 512, nullptr)
        == 0)
        text[0] = 0;
    MessageBoxW(nullptr, text, nullptr, MB_OK);
}
