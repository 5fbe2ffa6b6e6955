// The code-page and UTF-8 converters. The input's first byte picks the code
// page and the process's ANSI code page, the rest is converted as 8-bit text and, read as UTF-16 units, back.
// Each conversion is done as the program does it: size query, then exact and
// short buffers; the sizes the queries give must be the sizes written.
#include "fuzz/fuzzroot.h"

#include "platform/text/codepage.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr UINT kCodePages[] = { CP_ACP, CP_UTF8, 1250, 1252, 1253, 1254, 1256, 437 };
// What CP_ACP stands for.
constexpr UINT kAnsiCodePages[] = { 1252, 1250, 1253, 1254, 1256 };

void toWideAllWays(UINT codePage, const char* bytes, int length)
{
    const int needed = MultiByteToWideChar(codePage, 0, bytes, length, nullptr, 0);
    if (needed <= 0)
        return;
    std::vector<WCHAR> wide(std::size_t(needed) + 1);
    if (MultiByteToWideChar(codePage, 0, bytes, length, wide.data(), needed) != needed)
        std::abort(); // the size query and the conversion disagree
    if (needed > 1)
        MultiByteToWideChar(codePage, 0, bytes, length, wide.data(), needed - 1);
}

void toNarrowAllWays(UINT codePage, const WCHAR* wide, int length)
{
    const bool utf8 = codePage == CP_UTF8;
    BOOL usedDefault = FALSE;
    const int needed = WideCharToMultiByte(
        codePage, 0, wide, length, nullptr, 0, utf8 ? nullptr : "#", utf8 ? nullptr : &usedDefault);
    if (needed <= 0)
        return;
    std::vector<char> bytes(std::size_t(needed) + 1);
    if (WideCharToMultiByte(codePage, 0, wide, length, bytes.data(), needed, utf8 ? nullptr : "#",
            utf8 ? nullptr : &usedDefault)
        != needed)
        std::abort();
    if (needed > 1)
        WideCharToMultiByte(codePage, 0, wide, length, bytes.data(), needed - 1, nullptr, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const UINT codePage = kCodePages[data[0] % std::size(kCodePages)];
    platform::setACP(kAnsiCodePages[(data[0] / std::size(kCodePages)) % std::size(kAnsiCodePages)]);
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::u16string wide((size - 1) / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = char16_t(data[1 + 2 * i] | (data[2 + 2 * i] << 8));

    toWideAllWays(codePage, bytes.data(), int(bytes.size()));
    toWideAllWays(codePage, bytes.c_str(), -1);
    toNarrowAllWays(codePage, wide.data(), int(wide.size()));
    toNarrowAllWays(codePage, wide.c_str(), -1);

    const std::u16string back = platform::toWide(bytes, codePage);
    platform::toNarrow(back, codePage);
    if (!back.empty())
        fuzz::reachedOpen();
    platform::toUtf8(wide);
    platform::fromUtf8(bytes);

    const std::size_t count = mbstowcs(static_cast<WCHAR*>(nullptr), bytes.c_str(), 0);
    std::vector<WCHAR> converted(count + 1);
    mbstowcs(converted.data(), bytes.c_str(), converted.size());
    mbstowcs(converted.data(), bytes.c_str(), count / 2);
    const std::size_t narrowCount = wcstombs(static_cast<char*>(nullptr), wide.c_str(), 0);
    if (narrowCount != std::size_t(-1)) {
        std::vector<char> out(narrowCount + 1);
        wcstombs(out.data(), wide.c_str(), out.size());
        wcstombs(out.data(), wide.c_str(), narrowCount / 2);
    }
    return 0;
}
