/*
 * Parses two tab-separated text files of one folder into lookup tables. Opening stores the folder,
 * from which both loaders build their paths, and reads the cookie lists; sign values are read at
 * each query. A table is cleared only after its file has opened.
 */
#include "mapdata/storage/signpostcodes.h"

#include "mapdata/storage/titlecase.h"
#include "platform/files/wstdio.h"
#include "platform/text/wtext.h"

namespace {

constexpr int kLineChars = 256;

} // namespace

int SignpostCodes::loadCookieSigns()
{
    const std::u16string path = m_folder + u"\\Cookie2Sign.txt";
    WFILE* file = _wfopen(path.c_str(), u"r");
    if (!file)
        return -1;
    m_cookieSigns.clear();
    WCHAR line[kLineChars + 1];
    while (fgetws(line, kLineChars, file)) {
        const WCHAR* tab = wcschr(line, u'\t');
        if (!tab)
            continue; // not an entry
        std::vector<std::uint16_t> codes;
        // Parsing may start at the tab because _wtol skips white space and stops at the first
        // non-digit: "12", tab, "5|7" gives cookie 12 with codes 5 and 7.
        codes.push_back(std::uint16_t(_wtol(tab)));
        for (const WCHAR* p = tab; (p = wcschr(p, u'|')) != nullptr && *p == u'|';) {
            ++p;
            codes.push_back(std::uint16_t(_wtol(p)));
        }
        // For a repeated cookie the first line wins, as insert keeps the existing entry.
        m_cookieSigns.insert({ std::uint32_t(_wtol(line)), std::move(codes) });
    }
    return fclose(file);
}

int SignpostCodes::loadSignEnums()
{
    const std::u16string path = m_folder + u"\\Sign2Enum.txt";
    WFILE* file = _wfopen(path.c_str(), u"r");
    if (!file)
        return -1;
    m_signEnums.clear();
    WCHAR line[kLineChars + 1];
    while (fgetws(line, kLineChars, file)) {
        const WCHAR* tab = wcschr(line, u'\t');
        if (!tab)
            continue;
        const std::uint32_t value = std::uint32_t(_wtol(tab + 1));
        const std::uint32_t code = std::uint32_t(_wtol(line));
        // Code 5 with value 3 is stored as 0x00030005.
        m_signEnums.insert((code & 0xFFFFu) | (value << 16));
    }
    return fclose(file);
}

bool SignpostCodes::open(std::u16string_view folder)
{
    if (folder.empty())
        return false;
    // The view need not end in a null, which c_str() supplies.
    const std::u16string copy(folder);
    TitleCaseCopy(m_folder, copy.c_str(), nullptr);
    return loadCookieSigns() != -1;
}

int SignpostCodes::enumOf(std::uint32_t code)
{
    static_cast<void>(loadSignEnums());
    // The set is ordered by value first, so a code with several values yields the smallest.
    for (std::uint32_t entry : m_signEnums)
        if ((entry & 0xFFFFu) == (code & 0xFFFFu))
            return int(entry >> 16);
    return -1;
}
