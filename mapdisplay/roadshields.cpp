/*
 * Turns a road's second name into the short number shown in a shield and offers it to the label
 * layer. drawRoadNumber reads the name and passes it to roadNumberText, which picks out the
 * numbers by the prefix that the country table gives for the road class. That search may change
 * the class, so the colours and the icon are chosen from the class it returns, not from the
 * caller's. The lookups share one table built on first use, and nothing here locks it against a
 * reset during a read.
 */
#include "mapdisplay/roadshields.h"

#include "mapdata/storage/namesfile.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/mapstyle.h"
#include "platform/kernel/neverdestroyed.h"

#include <array>

namespace {

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kYellow = RGB(255, 200, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr std::uint16_t kFallbackKey = 17;

// Each suffix begins with its blank, so only a direction standing as a word of its own is cut:
// "A7N" keeps its N.
constexpr std::array<std::u16string_view, 8> kSuffixes { u" N", u" E", u" S", u" W", u" NE", u" SE", u" SW",
    u" NW" };

platform::NeverDestroyed<RoadShieldTable>& storage()
{
    static platform::NeverDestroyed<RoadShieldTable> table;
    return table;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// One of the three characters from `at` is a digit (looking only inside s).
bool digitWithinThree(std::u16string_view s, std::size_t at)
{
    for (std::size_t i = at; i < s.size() && i < at + 3; ++i) {
        if (isDigit(s[i])) {
            return true;
        }
    }
    return false;
}

bool usesClassEntry(std::uint32_t roadClass)
{
    return roadClass == 1010 || roadClass == 1020 || roadClass == 1030;
}

} // namespace

RoadShieldTable::RoadShieldTable()
{
    // In each row the entry for class 1010 comes first; the lookups index by that order. Prefixes
    // are compared with case, so they must be spelled as the names spell them.
    m_rows = {
        { 17, { { u"A", { kBlue, kWhite } }, { u"B", { kYellow, kBlack } } } },
        { 4, { { u"A", { kBlue, kWhite } }, { u"S", { kBlue, kWhite } } } },
        { 45, { { u"A", { kRed, kWhite } }, { u"", { kBlue, kWhite } } } },
        { 24, { { u"A", { kGreen, kWhite } }, { u"SS", { kBlue, kWhite } } } },
        { 16, { { u"A", { kRed, kWhite } }, { u"N", { kRed, kWhite } } } },
        { 26, { { u"A", { kBlue, kWhite } }, { u"", { kBlue, kWhite } } } },
        { 32, { { u"A", { kRed, kWhite } }, { u"N", { kRed, kWhite } } } },
        { 2, { { u"A", { kRed, kWhite } }, { u"Cg", { kGreen, kWhite } } } },
        { 6, { { u"A", { kBlue, kWhite } }, { u"N", { kWhite, kBlack } } } },
        { 12, { { u"", { kYellow, kBlack } }, { u"", { kWhite, kBlack } } } },
        { 48, { { u"M", { kBlue, kWhite } }, { u"A", { kGreen, kYellow } } } },
        { 15, { { u"", { kRed, kWhite } }, { u"", { kYellow, kBlack } } } },
        { 23, { { u"M", { kBlue, kWhite } }, { u"N", { kGreen, kYellow } } } },
        { 28, { { u"A", { kBlue, kWhite } }, { u"N", { kRed, kWhite } } } },
        { 33, { { u"A", { kRed, kWhite } }, { u"N", { kYellow, kBlack } } } },
        { 34, { { u"E", { kGreen, kWhite } }, { u"", { kWhite, kBlack } } } },
        { 36, { { u"A", { kBlue, kWhite } }, { u"Ip", { kRed, kWhite } } } },
        { 39, { { u"A", { kGreen, kWhite } }, { u"Ss", { kBlue, kWhite } } } },
        { 43, { { u"A", { kBlue, kWhite } }, { u"N", { kRed, kWhite } } } },
        { 44, { { u"E", { kGreen, kWhite } }, { u"", { kBlue, kWhite } } } },
        { 20, { { u"", { kBlack, kBlack } }, { u"", { kBlack, kBlack } } } },
        { 10, { { u"I", { kBlue, kWhite } }, { u"Us", { kWhite, kBlack } } } },
        { 49, { { u"I", { kBlue, kWhite } }, { u"Us", { kWhite, kBlack } } } },
    };
}

// A linear search that remembers the fallback row as it passes it, so an unknown key needs no
// second pass. The result points into the table's rows and is invalid after resetRoadShieldTable.
// It is null only if the table has no row for the fallback key.
const RoadShieldEntry* RoadShieldTable::entries(std::uint16_t countryKey) const
{
    const Row* fallback = nullptr;
    for (const Row& row : m_rows) {
        if (row.key == countryKey) {
            return row.entries;
        }
        if (row.key == kFallbackKey) {
            fallback = &row;
        }
    }
    return fallback ? fallback->entries : nullptr;
}

const RoadShieldTable& roadShieldTable() { return *storage(); }

void resetRoadShieldTable() { *storage() = RoadShieldTable(); }

std::u16string_view shieldPrefix(std::uint16_t countryKey, std::uint32_t roadClass)
{
    if (!usesClassEntry(roadClass)) {
        return {};
    }
    const RoadShieldEntry* e = roadShieldTable().entries(countryKey);
    return e ? e[roadClass == 1010 ? 0 : 1].prefix : std::u16string_view {};
}

ShieldColours shieldColours(std::uint16_t countryKey, std::uint32_t roadClass)
{
    if (!usesClassEntry(roadClass)) {
        // Zero is black as a COLORREF, so this pair can't be told from a black entry by its value.
        return { 0, 0 };
    }
    const RoadShieldEntry* e = roadShieldTable().entries(countryKey);
    return e ? e[roadClass == 1010 ? 0 : 1].colours : ShieldColours { 0, 0 };
}

RoadNumberText roadNumberText(
    std::u16string_view secondName, std::uint16_t countryKey, std::uint32_t roadClass)
{
    std::u16string s(secondName);
    // A compass direction at the end ("I-95 N") is no part of the number.
    const std::size_t blank = s.rfind(u' ');
    // Only a last word of at most two characters can be a direction. In "I-95 N" the blank is at 4
    // and the size is 6, so 7 >= 6 and the suffixes are tried.
    if (blank == std::u16string::npos || blank + 3 >= s.size()) {
        for (std::u16string_view suffix : kSuffixes) {
            // The size check must come first: for a one-character name, 1 - 2 wraps to npos, which
            // equals the result of the failed search, and erase would then throw.
            if (s.size() >= suffix.size() && s.rfind(suffix) == s.size() - suffix.size()) {
                s.erase(s.size() - suffix.size());
                break;
            }
        }
    }
    // Kept because the branch for an empty prefix clears s, and a second attempt needs the whole
    // name again.
    const std::u16string original = s;
    RoadNumberText out { {}, roadClass };
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::u16string_view prefix = shieldPrefix(countryKey, out.roadClass);
        if (prefix.empty()) {
            // Without a prefix the name itself is the number, less its E numbers: "E45/7" becomes
            // "7", "7/E45" also becomes "7", and "E45" alone leaves nothing. The digit test keeps
            // a name that merely begins with E.
            if (!s.empty() && s[0] == u'E' && digitWithinThree(s, 0)) {
                const std::size_t slash = s.find(u'/');
                s = slash == std::u16string::npos || slash == 0 ? std::u16string() : s.substr(slash + 1);
            }
            const std::size_t end = s.find(u"/E");
            out.text = s.substr(0, end);
            s.clear();
        }
        // Takes the numbers from right to left, so their order is reversed: with prefix "A",
        // "A7/A1" gives "A1/A7". A prefix without a digit close behind it ends the search.
        while (!s.empty()) {
            const std::size_t p = s.rfind(prefix);
            if (p == std::u16string::npos || !digitWithinThree(s, p + prefix.size())) {
                break;
            }
            const std::size_t slash = s.find(u'/', p);
            const std::u16string token
                = s.substr(p, slash == std::u16string::npos ? std::u16string::npos : slash - p);
            if (out.text.empty()) {
                out.text = token;
            } else {
                out.text += u'/';
                out.text += token;
            }
            if (p == 0) {
                s.clear();
            } else {
                // Also drops the character before the prefix, normally the slash. p is above zero
                // here, so the subtraction can't wrap.
                s.resize(p - 1);
            }
        }
        // For these two keys a road without a number of its own class is tried once more as class
        // 1020. A class 1010 road named "Us 66" is thus found by the second prefix and gets that
        // class's colours. The attempt test ends the loop.
        if ((countryKey == 49 || countryKey == 10) && out.text.empty() && attempt == 0) {
            out.roadClass = 1020;
            s = original;
            continue;
        }
        break;
    }
    if (out.text.empty()) {
        return out;
    }
    if (countryKey == 49 || countryKey == 10) {
        // Keeps only the first run of digits, as the prefix isn't written for these keys.
        // "I-95/I-87" was collected as "I-87/I-95" and so ends as "87". Text without digits
        // becomes empty, and nothing is drawn.
        std::size_t first = 0;
        while (first < out.text.size() && !isDigit(out.text[first])) {
            ++first;
        }
        std::size_t last = first;
        while (last < out.text.size() && isDigit(out.text[last])) {
            ++last;
        }
        out.text = out.text.substr(first, last - first);
    }
    return out;
}

std::int32_t drawRoadNumber(mapdisplay::MapPaintPass& pass, std::uint32_t nameRef, const POINT* points,
    std::size_t count, std::uint16_t countryKey, std::uint32_t roadClass)
{
    if (!pass.context().namesEnabled || !pass.namesFile()) {
        return 0;
    }
    std::u16string second;
    if (!pass.namesFile()->readAfterSlash(nameRef, second)) {
        return 0;
    }
    const RoadNumberText number = roadNumberText(second, countryKey, roadClass);
    if (number.text.empty()) {
        return 0;
    }
    const IconRecord* icon = nullptr;
    if (countryKey == 49 || countryKey == 10) {
        // A style that is not a MapStyle leaves the icon null, and the label is still offered.
        if (const auto* styles = dynamic_cast<const MapStyle*>(pass.style())) {
            icon = styles->iconInRange(number.roadClass <= 1010 ? 1010 : 1020);
        }
    }
    const ShieldColours colours = shieldColours(countryKey, number.roadClass);
    return pass.context().state().labels.addShieldLabel(
               points, count, number.text, colours.fill, colours.line, number.roadClass, icon)
        ? 1
        : 0;
}
