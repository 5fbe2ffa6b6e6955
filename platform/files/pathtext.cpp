#include "platform/files/pathtext.h"

#include "platform/text/codepage.h"
#include "platform/text/wtext.h"

namespace platform::files_detail {

bool utf16ToUtf8(std::u16string_view in, std::string& out)
{
    // The converter replaces a lone surrogate; a file name must not hold one.
    for (std::size_t i = 0; i < in.size(); ++i) {
        char16_t c = in[i];
        if (c >= 0xDC00 && c <= 0xDFFF)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF)
                return false;
            ++i;
        }
    }
    out = toUtf8(in);
    return out.size() >= in.size();
}

bool utf8ToUtf16(std::string_view in, std::u16string& out)
{
    // A name counts as converted only when it maps back to the same bytes,
    // so that the device path finds the same host file again.
    out = fromUtf8(in);
    return toUtf8(out) == in;
}

char16_t foldCase(char16_t c) { return towupper(c); }

int compareNoCase(std::u16string_view a, std::u16string_view b)
{
    // Names order by their upper-case forms lowered again, so "_" comes before letters; names
    // whose upper-case forms differ only where lowering merges them ("I" and "İ") order by the
    // upper-case form. The order is one of the upper-case forms alone.
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        if ((a[i] | b[i]) < 0x80) {
            // Two ASCII characters fold here: the order of their lower-case forms.
            const char16_t x = unsigned(a[i] - u'A') < 26u ? char16_t(a[i] + 32) : a[i];
            const char16_t y = unsigned(b[i] - u'A') < 26u ? char16_t(b[i] + 32) : b[i];
            if (x != y)
                return x < y ? -1 : 1;
            continue;
        }
        char16_t upperA = towupper(a[i]);
        char16_t upperB = towupper(b[i]);
        if (upperA == upperB)
            continue;
        char16_t x = towlower(upperA);
        char16_t y = towlower(upperB);
        if (x != y)
            return x < y ? -1 : 1;
        return upperA < upperB ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace platform::files_detail
