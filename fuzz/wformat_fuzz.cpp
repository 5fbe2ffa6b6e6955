// Formats and scan formats that come from data. The input is UTF-8: up to
// its first NUL a format for the checked formatter (and swscanf's format),
// after it the text swscanf reads. The format runs against several argument
// lists, into a small buffer (cut output) and a large one.
#include "fuzz/fuzzroot.h"

#include "platform/text/text.h"
#include "platform/text/wprintf.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::u16string format = platform::fromUtf8(input.substr(0, nul));
    const std::u16string text
        = platform::fromUtf8(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));

    WCHAR small[8];
    WCHAR large[512];
    const char* narrow = "n\xE9";
    int number = -42;
    platform::formatChecked(small, std::size(small), format.c_str(), 12, u"wide", 2.5);
    platform::formatChecked(large, std::size(large), format.c_str(), 12, u"wide", 2.5);
    platform::formatChecked(
        large, std::size(large), format.c_str(), u"wide", narrow, -7LL, 3u, 1e300, &number);
    platform::formatChecked(large, std::size(large), format.c_str());
    platform::formatChecked(large, 0, format.c_str(), 1);
    platform::formatCheckedW(
        format.c_str(), -1, 0.1f, std::u16string(300, u'x'), std::string_view(narrow, 1));

    int i = 0;
    unsigned u = 0;
    short h = 0;
    long long ll = 0;
    float f = 0;
    double d = 0;
    WCHAR word[8];
    char narrowWord[4];
    WCHAR pointed[3];
    swscanf(text.c_str(), format.c_str(), &i, &u, &f, &d, word, narrowWord, &h, &ll,
        platform::ScanBuffer { pointed, std::size(pointed) });
    swscanf(text.c_str(), format.c_str(), word, word, &d, &i);
    swscanf(text.c_str(), format.c_str());
    if (format.find(u'%') != std::u16string::npos)
        fuzz::reachedOpen();
    return 0;
}
