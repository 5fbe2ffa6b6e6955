/*
 * Turns names into title case one character at a time with the platform's case mapping.
 * TitleCaseCopy copies the source, then lets normalizeName rework the copy in place.
 */
#include "mapdata/storage/titlecase.h"

#include "platform/text/wtext.h"

namespace {

bool isTitleSeparator(char16_t c)
{
    switch (c) {
    case u' ':
    case u'.':
    case u'-':
    case u'(':
    case u';':
    case u',':
    case u'/':
    case u'\\':
        return true;
    default:
        return false;
    }
}

char16_t convert(char16_t c, bool upper)
{
    // CharUpperW and CharLowerW change a terminated string in place, hence the 0 behind the
    // character.
    WCHAR one[2] = { c, 0 };
    if (upper)
        CharUpperW(one);
    else
        CharLowerW(one);
    return one[0];
}

} // namespace

void normalizeName(char16_t* text, const char16_t* end)
{
    if (!text)
        return;
    std::size_t n = 0;
    // The test for the first character comes first, so p[-1] never reaches before the text.
    for (char16_t* p = text; (!end || p < end) && *p; ++p, ++n)
        *p = convert(*p, p == text || isTitleSeparator(p[-1]));
    if (n >= 4 && text[0] == u'A' && text[2] == u' '
        && (text[1] == u'd' || text[1] == u'k' || text[1] == u's'))
        text[1] = convert(text[1], true);
}

std::u16string& TitleCaseCopy(std::u16string& destination, const char16_t* source, const char16_t* end)
{
    destination.clear();
    if (!source)
        return destination;
    for (const char16_t* p = source; (!end || p < end) && *p; ++p)
        destination.push_back(*p);
    normalizeName(destination.data(), destination.data() + destination.size());
    return destination;
}
