// The sentence builder: what the driver hears of an advice.
//
// An advice is announced in phases while the vehicle approaches its junction:
// a first announcement (A1), a preparing one (A2a) and one at the manoeuvre
// (A3); A2b is the short form that another advice appends. The distances at
// which A1, A2a and A3 start come from the distance table ("SOD." manoeuvre
// "." street type ".d1" to ".d3"), the phase templates from the sentence
// table (advice text ".A1", ".A2a", ".A2b", ".A3").
//
// Templates hold markers, expanded in this order:
//   <name>     a placeholder of the advice (AdviceSentenceFill), then, in a
//              second pass, a sentence of that key; an unknown name stays;
//   $a*b$      the product of the integer a and the decimal number b, cut
//              toward zero (without "*" both are read from the whole text);
//   {in n}     the spoken distance of n metres: the sentence whose key is
//              the rounded distance with its unit ("200m", "1.0km"), or that
//              text itself when the table has no such row;
//   {n}        the rounded distance without unit;
//   (n)        the same in parentheses, for the route number reader.
// A marker without its closing character ends the pass of its kind and
// leaves the rest of the text as it is. A replacement is expanded again, but
// never for a name that is being expanded in it; one expansion makes at most
// kMaxTemplateReplacements replacements and never grows the text beyond
// kMaxTemplateUnits, after which the rest stays as it is.
//
// "@" in a template marks the destination; "§" forbids appending the
// following manoeuvre and cuts the template there.
//
// A builder belongs to one advice generator and runs on its thread; it holds
// the configuration snapshot it was given.
#pragma once

#include "guidance/advicerecords.h"
#include "guidance/advisorconfig.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

inline constexpr int kMaxTemplateReplacements = 64;
inline constexpr std::size_t kMaxTemplateUnits = 4096;

// Placeholder name to text, ordered by name.
using SentencePlaceholders = std::map<std::u16string, std::u16string>;

class SentenceBuilder {
public:
    SentenceBuilder() = default;

    void setConfig(AdvisorTablesPtr tables);
    void setOptions(const SpeechOptions& speechOptions);

    // entries[0] is the advice ahead, entries[1] (when present) the one after
    // it. Picks the phase from entry 0's distance to its manoeuvre, writes
    // the sentence, progress percentage, manoeuvre code and following-
    // manoeuvre flag back into entry 0 and answers 1; answers 0 (entry 0
    // untouched) for an empty list or an advice without any phase template.
    // `request`: the driver asked for the advice.
    int build(AdviceEntryList& entries, bool request);
    // Replaces the advice text of every entry by its static sentence, once
    // per builder. Answers 0 for an empty list, else 1.
    int buildAll(AdviceEntryList& entries);

    // Distances are spoken in imperial units for guidance kinds 1, 3 and 5.
    bool imperial() const;
    // The sentence of a key, or null.
    const std::u16string* sentence(std::u16string_view key) const;
    const std::u16string* distance(std::u16string_view key) const;

    AdvisorTablesPtr config;
    std::int32_t currentIndex = -1;
    std::int32_t idleThreshold = 10000; // metres
    bool staticDone = false;
    std::u16string textA1;
    std::u16string textA2a;
    std::u16string textA2b;
    std::u16string textA3;
    std::u16string idleSentence;
    std::u16string requestSentence;
    std::int32_t d1 = 0;
    std::int32_t d2 = 0;
    std::int32_t a2Distance = 0;
    std::int32_t d3 = 0;
    SentencePlaceholders placeholders;
    SpeechOptions options;
    bool appended = false;

private:
    void loadAdvice(const AdviceEntry& r, bool rnChanges);
    void makeRequestSentence(const AdviceEntry& r, bool rnChanges, std::int64_t dist);
};

// "A" when the street type holds "A", else "B" when it holds "B", else "S".
char16_t StreetClassLetter(std::u16string_view streetType);

// Inserts the placeholders of a record; a name already present keeps its value.
void AdviceSentenceFill(const SentenceBuilder& builder, SentencePlaceholders& map, const AdviceEntry& record);

// Expands the markers of `text` in place.
void ExpandSentenceTemplate(
    const SentenceBuilder& builder, const SentencePlaceholders& map, std::u16string& text);

// Appends the following manoeuvre `next` to a phase text (phase "A1", "A2a",
// "A2b" or "A3") when it comes soon enough after the junction of manoeuvre
// `manoeuvre`; answers true when a connector applied.
bool CrossingAdviceText(SentenceBuilder& builder, char16_t cls, std::u16string_view manoeuvre,
    const AdviceEntry& next, std::u16string& text, std::u16string_view phase);
