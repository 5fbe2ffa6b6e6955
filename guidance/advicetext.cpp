/*
 * Turns the number markers of an advice sentence into speakable keys and, separately, tidies a
 * sentence for the screen. SpokenAdviceText trims the text and runs expandMarkers over it twice;
 * each marker found goes through NumberMarkerKeys, which returns the replacement. No state is kept
 * here between calls.
 */
#include "guidance/advicetext.h"

#include "foundation/widefromnarrow.h"

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// One pass over the markers between `open` and `close`. Each search goes on
// after the inserted keys, so keys never pair with a later sign.
void expandMarkers(
    const AdvisorTextMap& table, std::u16string& text, char16_t open, char16_t close, char16_t mode)
{
    std::size_t from = 0;
    for (;;) {
        const std::size_t a = text.find(open, from);
        if (a == std::u16string::npos) {
            return;
        }
        const std::size_t b = text.find(close, a + 1);
        if (b == std::u16string::npos) {
            return;
        }
        // The closing sign must be the very last character to count as the sentence's end, which
        // is why SpokenAdviceText trims the blanks first.
        const bool last = b + 1 == text.size();
        const std::u16string keys
            = NumberMarkerKeys(std::u16string_view(text).substr(a + 1, b - a - 1), table, last, mode);
        text.replace(a, b - a + 1, keys);
        from = a + keys.size();
    }
}

} // namespace

std::u16string NumberMarkerKeys(
    std::u16string_view marker, const AdvisorTextMap& sentenceTable, bool last, char16_t mode)
{
    NumberParts parts;
    parts.mode = mode;
    std::size_t f = 0;
    // A marker without digits is all prefix, and its ASCII letters become one key each: "AB" gives
    // [A][B].
    while (f < marker.size() && !isDigit(marker[f])) {
        ++f;
    }
    for (std::size_t i = f; i < marker.size(); ++i) {
        const char16_t c = marker[i];
        if (c == u' ') {
            continue;
        }
        if (c == u'0') {
            parts.pattern += u'0';
        } else if (isDigit(c)) {
            parts.pattern += mode;
            parts.digits += c;
        } else {
            // Characters after the first digit that are neither digit nor blank collect here and
            // become one key at the end: "27a" ends with [a].
            parts.rest += c;
        }
    }

    const auto row = sentenceTable.find(parts.pattern);
    const std::u16string& spokenPattern = row != sentenceTable.end() ? row->second : parts.pattern;
    std::u16string spoken;
    std::size_t next = 0;
    // Any character other than a bracket, zero or blank counts as a placeholder, whichever letter
    // the table row uses.
    for (const char16_t c : spokenPattern) {
        if (c == u'[' || c == u']' || c == u'0' || c == u' ') {
            spoken += c;
        } else if (next < parts.digits.size()) {
            spoken += parts.digits[next++];
        }
    }

    std::u16string result;
    for (std::size_t i = 0; i < f; ++i) {
        if (isLetter(marker[i])) {
            result += u'[';
            result += marker[i];
            result += u']';
        }
    }
    result += spoken;
    if (parts.rest.empty()) {
        // An empty marker gives no keys, and nothing to close.
        if (last && !result.empty()) {
            // Goes in before the final bracket, so that it is part of the last key: "[200] [3]"
            // becomes "[200] [3 geschlossen]".
            result.insert(result.size() - 1, u" geschlossen");
        }
    } else {
        result += u'[';
        result += parts.rest;
        if (last) {
            result += u" geschlossen";
        }
        result += u']';
    }
    return result;
}

void SpokenAdviceText(const AdvisorTextMap& sentenceTable, std::u16string& text)
{
    const std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) {
        return;
    }
    text.erase(text.find_last_not_of(u' ') + 1);
    text.erase(0, first);
    expandMarkers(sentenceTable, text, u'#', u'#', u'x');
    // This pass scans the whole text again, the keys of the first pass included.
    expandMarkers(sentenceTable, text, u'(', u')', u'z');
}

void DisplayAdviceText(std::u16string& text)
{
    // The signs go before the blanks are counted, because removing them can bring two blanks
    // together: "[a] [] [b]" leaves two between a and b.
    std::erase_if(text, [](char16_t c) {
        return c == u'[' || c == u']' || c == u'$' || c == u'#' || c == u'(' || c == u')';
    });
    // Words stand one blank apart, and no blank begins or ends the text: the
    // templates' blanks around empty placeholders and connectors would
    // otherwise show as gaps.
    std::u16string words;
    words.reserve(text.size());
    for (const char16_t c : text) {
        if (c != u' ')
            words += c;
        else if (!words.empty() && words.back() != u' ')
            words += c;
    }
    if (!words.empty() && words.back() == u' ')
        words.pop_back();
    text = std::move(words);
}

std::u16string AnsiToWide(std::string_view text) { return WideFromNarrow(text); }
