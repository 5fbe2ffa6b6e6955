/*
 * Turns the entries of an advice list into spoken text by looking up sentence templates in the
 * configured tables and filling in their markers. For the first entry, build() has loadAdvice()
 * fetch texts, distances and placeholders whenever the item index changes; later calls choose a
 * phase by the remaining distance and use up its text, so it is spoken once per item.
 * CrossingAdviceText() may join the second entry's advice to it. Requests and idle announcements
 * come before the phases. buildAll() instead gives each entry a static text, once.
 */
#include "guidance/sentencebuilder.h"

#include "foundation/unitformat.h"
#include "platform/text/wtext.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Null means that the key is missing, which callers can tell from an entry whose text is empty.
const std::u16string* find(const AdvisorTextMap& map, std::u16string_view key)
{
    const auto it = map.find(std::u16string(key));
    return it == map.end() ? nullptr : &it->second;
}

std::u16string orEmpty(const std::u16string* text) { return text ? *text : std::u16string(); }

std::u16string decimal(std::int64_t value)
{
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

// The advice text up to its first ";".
std::u16string_view kindOf(std::u16string_view adviceText)
{
    return adviceText.substr(0, std::min(adviceText.find(u';'), adviceText.size()));
}

// A missing entry counts as 0, so an unconfigured distance never holds a phase open.
std::int32_t toInt(const std::u16string* text) { return text ? std::int32_t(_wtol(text->c_str())) : 0; }

// Keeps what stands before the mark and drops the mark with all that follows. An empty mark would
// be found at position 0 and wipe the whole text, hence the early return.
void cutBefore(std::u16string& text, const std::u16string& mark)
{
    if (mark.empty())
        return;
    const std::size_t at = text.find(mark);
    if (at != std::u16string::npos)
        text.erase(at);
}

// Converting a float outside the target range is undefined, so the limits are tested first. The
// negated comparisons also catch NaN, which ends at the minimum.
std::int16_t percent(float value)
{
    if (!(value > -32768.0F))
        return std::numeric_limits<std::int16_t>::min();
    if (!(value < 32767.0F))
        return std::numeric_limits<std::int16_t>::max();
    return std::int16_t(value);
}

// The budget of one expansion, shared by its passes.
struct ExpansionBudget {
    int replacements = 0;
    bool spent = false;
};

// Replaces "<name>" markers by the values of `lookup`. A replacement is
// scanned again from the marker's position, but a marker inside text that
// came from the same name is kept as it is.
template <class Lookup> void expandNames(std::u16string& text, Lookup lookup, ExpansionBudget& budget)
{
    // A stretch of text that came from replacing the marker `name`. It is what stops endless
    // recursion: if A is "<B>" and B is "<A>", then "<A>" becomes "<B>" and again "<A>", which now
    // lies inside A's region and stays.
    struct Region {
        std::size_t begin;
        std::size_t end;
        std::u16string name;
    };
    std::vector<Region> regions;
    std::size_t pos = 0;
    while (!budget.spent) {
        const std::size_t open = text.find(u'<', pos);
        if (open == std::u16string::npos)
            return;
        const std::size_t close = text.find(u'>', open + 1);
        if (close == std::u16string::npos)
            return;
        const std::u16string name = text.substr(open + 1, close - open - 1);
        // Scanning moves forward only, so a region that ends at or before this marker can hold no
        // later one.
        std::erase_if(regions, [&](const Region& r) { return r.end <= open; });
        const bool nested = std::any_of(regions.begin(), regions.end(),
            [&](const Region& r) { return r.begin <= open && close < r.end && r.name == name; });
        const std::u16string* value = nested ? nullptr : lookup(name);
        if (!value) {
            // Moves on by one character, not past the ">": in "<a<b>" the name "a<b" is unknown,
            // but "<b>" can still be found.
            pos = open + 1;
            continue;
        }
        const std::size_t markerUnits = close - open + 1;
        // The new size is worked out before the text is touched, so a replacement over the limit
        // is not made at all. Setting spent also ends any later pass that shares the budget.
        if (budget.replacements >= kMaxTemplateReplacements
            || text.size() - markerUnits + value->size() > kMaxTemplateUnits) {
            budget.spent = true;
            return;
        }
        ++budget.replacements;
        text.replace(open, markerUnits, *value);
        const std::ptrdiff_t grown = std::ptrdiff_t(value->size()) - std::ptrdiff_t(markerUnits);
        // The remaining regions reach past the start of the marker, so their ends move with the
        // change of length. It is signed because a value may be shorter than its marker.
        for (Region& r : regions)
            r.end = std::size_t(std::ptrdiff_t(r.end) + grown);
        regions.push_back({ open, open + value->size(), name });
        pos = open;
    }
}

// Replaces every marker between `open` and `close` by `make(inside)`; the
// replacement is not scanned again.
template <class Make> void expandDelimited(std::u16string& text, char16_t open, char16_t close, Make make)
{
    std::size_t pos = 0;
    for (;;) {
        const std::size_t begin = text.find(open, pos);
        if (begin == std::u16string::npos)
            return;
        // Searching from begin + 1 lets the same character open and close a marker, as the "$"
        // pass needs.
        const std::size_t end = text.find(close, begin + 1);
        if (end == std::u16string::npos)
            return;
        const std::u16string value = make(text.substr(begin + 1, end - begin - 1));
        if (text.size() - (end - begin + 1) + value.size() > kMaxTemplateUnits)
            return;
        text.replace(begin, end - begin + 1, value);
        // Continuing behind the value is essential for the "(" pass: its replacement has
        // parentheses again and would otherwise be found without end.
        pos = begin + value.size();
    }
}

std::u16string product(const std::u16string& inside)
{
    const std::size_t star = inside.find(u'*');
    const std::u16string a = star == std::u16string::npos ? inside : inside.substr(0, star);
    const std::u16string b = star == std::u16string::npos ? inside : inside.substr(star + 1);
    // "3*2.5" gives 7.5 and, after the conversion below, "7": the fraction is cut off, not
    // rounded. The tests in between keep NaN and values outside 32 bits away from that conversion.
    const float value = float(_wtol(a.c_str())) * float(wcstod(b.c_str(), nullptr));
    if (std::isnan(value))
        return u"0";
    if (value <= -2147483648.0F)
        return decimal(std::numeric_limits<std::int32_t>::min());
    if (value >= 2147483648.0F)
        return decimal(std::numeric_limits<std::int32_t>::max());
    return decimal(std::int32_t(value));
}

} // namespace

void SentenceBuilder::setConfig(AdvisorTablesPtr tables) { config = std::move(tables); }

void SentenceBuilder::setOptions(const SpeechOptions& speechOptions) { options = speechOptions; }

bool SentenceBuilder::imperial() const
{
    return options.guidanceKind == 1 || options.guidanceKind == 3 || options.guidanceKind == 5;
}

// Without tables each lookup gives null, and the callers turn that into empty texts.
const std::u16string* SentenceBuilder::sentence(std::u16string_view key) const
{
    return config ? find(config->sentences(), key) : nullptr;
}

const std::u16string* SentenceBuilder::distance(std::u16string_view key) const
{
    return config ? find(config->distances(), key) : nullptr;
}

// An "A" anywhere wins over a "B"; anything else, the empty text included, is "S". The letter
// becomes part of configuration keys such as "A2S.ShortDBA" and "IdleTimeA".
char16_t StreetClassLetter(std::u16string_view streetType)
{
    if (streetType.find(u'A') != std::u16string_view::npos)
        return u'A';
    if (streetType.find(u'B') != std::u16string_view::npos)
        return u'B';
    return u'S';
}

// Entries already in the map are kept, since emplace() does not overwrite, so callers pass an
// empty map. The three distances come from the builder, not from the record: loadAdvice() must set
// them first, and a map filled for the following entry carries those of the current one.
void AdviceSentenceFill(const SentenceBuilder& builder, SentencePlaceholders& map, const AdviceEntry& record)
{
    const AdviceTextBlock& b = record.textBlock;
    const std::u16string_view direction = adviceTextOf(b.nextDirection);
    const std::u16string_view road = adviceTextOf(b.routeNumberAhead);
    const std::u16string_view spare = adviceTextOf(b.spareText);
    auto put = [&](std::u16string_view name, std::u16string value) {
        map.emplace(std::u16string(name), std::move(value));
    };
    put(u"distance1", decimal(builder.d1));
    put(u"distance2", decimal(builder.d2));
    put(u"distance3", decimal(builder.d3));
    const std::u16string* directionText = builder.sentence(direction);
    // A direction without a sentence of its own is used as it stands.
    put(u"next_direction", directionText ? *directionText : std::u16string(direction));
    put(u"RN", std::u16string(road));
    put(u"SI", std::u16string());
    put(u"exit_number", decimal(b.exitNumber));
    put(u"Advice2b for next action",
        orEmpty(builder.sentence(std::u16string(kindOf(record.adviceText)) + u".A2b")));
    // Stays empty without a route number ahead; otherwise the choice depends on whether that
    // number equals the previous one.
    std::u16string di;
    if (!road.empty())
        di = orEmpty(builder.sentence(road == adviceTextOf(b.previousRouteNumber) ? u"DI_stay" : u"DI_onto"));
    put(u"DI", std::move(di));
    const std::u16string* spareTextSentence = builder.sentence(spare);
    put(u"roundabout_direction", spareTextSentence ? *spareTextSentence : std::u16string(spare));
    put(u"distance_of_next_action",
        b.lengthSinceAdvice >= 1000 ? decimal(b.lengthSinceAdvice) : std::u16string());
    put(u"follow_distance",
        orEmpty(builder.sentence(builder.options.guidanceKind == 1 ? u"FollowMiles" : u"FollowKilometres")));
    put(u"priority_next_direction", orEmpty(builder.sentence(u"Priority" + std::u16string(direction))));
}

// The order of the passes matters, because each works on the results of those before. With
// distance1 at 300, "{in $<distance1>*0.5$}" becomes "{in $300*0.5$}", then "{in 150}", and then
// the formatted distance. Both name passes draw on one budget.
void ExpandSentenceTemplate(
    const SentenceBuilder& builder, const SentencePlaceholders& map, std::u16string& text)
{
    ExpansionBudget budget;
    expandNames(
        text,
        [&](const std::u16string& name) -> const std::u16string* {
            const auto it = map.find(name);
            return it == map.end() ? nullptr : &it->second;
        },
        budget);
    expandNames(
        text, [&](const std::u16string& name) { return builder.sentence(name); }, budget);
    expandDelimited(text, u'$', u'$', product);
    const bool imperial = builder.imperial();
    expandDelimited(text, u'{', u'}', [&](const std::u16string& inside) {
        if (inside.find(u"in") != std::u16string::npos) {
            // Skips three characters, as in "in 150", to reach the number.
            const std::u16string number = inside.size() > 3 ? inside.substr(3) : std::u16string();
            std::u16string formatted
                = formatDistanceRounded(std::int32_t(_wtol(number.c_str())), imperial, false);
            // The formatted distance is itself tried as a key, so the tables can supply a spoken
            // form for it.
            const std::u16string* spoken = builder.sentence(formatted);
            return spoken ? *spoken : formatted;
        }
        return formatDistanceRoundedNoUnit(std::int32_t(_wtol(inside.c_str())), imperial, false);
    });
    expandDelimited(text, u'(', u')', [&](const std::u16string& inside) {
        return u"(" + formatDistanceRoundedNoUnit(std::int32_t(_wtol(inside.c_str())), imperial, false)
            + u")";
    });
}

namespace {

// Only the placeholder pass, as the connector cuts use it.
void expandPlaceholders(std::u16string& text, const SentencePlaceholders& map)
{
    ExpansionBudget budget;
    expandNames(
        text,
        [&](const std::u16string& name) -> const std::u16string* {
            const auto it = map.find(name);
            return it == map.end() ? nullptr : &it->second;
        },
        budget);
}

// Appends `piece` to `text` as words of their own: one blank between them,
// whatever blanks the configuration's pieces carry at their ends.
void appendWords(std::u16string& text, std::u16string_view piece)
{
    const std::size_t first = piece.find_first_not_of(u' ');
    if (first == std::u16string_view::npos)
        return;
    // Blanks at both ends of the piece are dropped, and the text's own trailing blanks go below:
    // "now " and " then " give "now then". A piece of blanks alone returned earlier and changes
    // nothing.
    piece = piece.substr(first, piece.find_last_not_of(u' ') - first + 1);
    const std::size_t last = text.find_last_not_of(u' ');
    text.erase(last == std::u16string::npos ? 0 : last + 1);
    if (!text.empty())
        text += u' ';
    text += piece;
}

std::u16string valueOf(const SentencePlaceholders& map, std::u16string_view name)
{
    const auto it = map.find(std::u16string(name));
    return it == map.end() ? std::u16string() : it->second;
}

} // namespace

// Tries to append the following advice to text, which must already be expanded. True means that
// the two manoeuvres belong together, even if no words were added.
bool CrossingAdviceText(SentenceBuilder& builder, char16_t cls, std::u16string_view manoeuvre,
    const AdviceEntry& next, std::u16string& text, std::u16string_view phase)
{
    // The sign in the current text forbids a connection; it is removed with everything after it.
    // In the template of the following advice it forbids one as well, but there the current text
    // is left alone.
    const std::size_t forbidden = text.find(u'§');
    if (forbidden != std::u16string::npos) {
        text.erase(forbidden);
        return false;
    }
    if (next.adviceText.empty())
        return false;
    const std::u16string* nextTemplate = builder.sentence(std::u16string(kindOf(next.adviceText)) + u".A2b");
    if (!nextTemplate || nextTemplate->find(u'§') != std::u16string::npos)
        return false;
    std::u16string nt = *nextTemplate;
    SentencePlaceholders np;
    AdviceSentenceFill(builder, np, next);
    ExpandSentenceTemplate(builder, np, nt);

    const char16_t ncls = StreetClassLetter(adviceTextOf(next.textBlock.streetType));
    const std::int64_t d = next.distanceToManoeuvre;
    // The limits depend on both street classes. With ShortDBA at 100 and NormalDBA at 300, a
    // distance of 80 takes ShortCA, 200 takes NormalCA and 400 connects nothing.
    const std::u16string pair = std::u16string(1, cls) + u"2" + std::u16string(1, ncls);
    const std::u16string* shortLimit = builder.distance(pair + u".ShortDBA");
    if (!shortLimit)
        return false;
    const std::u16string* connector = nullptr;
    if (d <= _wtol(shortLimit->c_str())) {
        connector = builder.sentence(u"ShortCA");
    } else {
        const std::u16string* normalLimit = builder.distance(pair + u".NormalDBA");
        if (!normalLimit || d > _wtol(normalLimit->c_str()))
            return false;
        connector = builder.sentence(u"NormalCA");
    }
    if (!connector || connector->empty())
        return false;
    // Set as soon as a connector exists, before it is known whether words will be added; build()
    // reads it after the phases.
    builder.appended = true;
    if (text.empty())
        return cls != u'A';

    // The closing phrase of the current advice gives way to that of the following one, which is
    // put at the very end. It must be expanded first, or it would not match the text, whose
    // markers are already replaced.
    std::u16string di = valueOf(builder.placeholders, u"DI");
    std::u16string si = valueOf(builder.placeholders, u"SI");
    expandPlaceholders(di, builder.placeholders);
    cutBefore(text, di);
    cutBefore(text, si);
    if (np.count(u"DI")) {
        di = np[u"DI"];
        expandPlaceholders(di, np);
    }
    if (np.count(u"SI"))
        si = np[u"SI"];
    cutBefore(nt, si);
    cutBefore(nt, di);

    // The crossing manoeuvre adds words in A3 but not in A1, other manoeuvres the other way round.
    // A phase left out still returns true.
    const bool crossing = manoeuvre == u"HighwayCrossings1";
    if (nt.empty())
        return true;
    const bool withSign = crossing && (phase == u"A3" || phase == u"A2a" || phase == u"A2b");
    if (withSign || (!crossing && (phase == u"A1" || phase == u"A2a" || phase == u"A2b"))) {
        appendWords(text, *connector);
        appendWords(text, nt);
        appendWords(text, di);
        if (withSign)
            appendWords(text, si);
    }
    return true;
}

// Runs once per item index and resets all that belongs to the previous item. The distances must be
// read before AdviceSentenceFill(), which copies them into the placeholders, and the idle sentence
// is expanded after it.
void SentenceBuilder::loadAdvice(const AdviceEntry& r, bool rnChanges)
{
    const AdviceTextBlock& b = r.textBlock;
    currentIndex = b.itemIndex;
    placeholders.clear();
    appended = false;
    textA1 = orEmpty(sentence(r.adviceText + u".A1"));
    textA2a = orEmpty(sentence(r.adviceText + u".A2a"));
    textA2b = orEmpty(sentence(r.adviceText + u".A2b"));
    textA3 = orEmpty(sentence(r.adviceText + u".A3"));
    const std::u16string_view manoeuvre = adviceTextOf(b.manoeuvreName);
    const std::u16string_view streetType = adviceTextOf(b.streetType);
    const std::u16string sod = u"SOD." + std::u16string(manoeuvre) + u"." + std::u16string(streetType);
    d1 = toInt(distance(sod + u".d1"));
    d2 = toInt(distance(sod + u".d2"));
    d3 = toInt(distance(sod + u".d3"));
    if ((b.flags & 1U) != 0 && manoeuvre != u"Destination") {
        // The shorter phrase stands alone when there is no A2a text to follow. A2b receives the
        // phrase chosen by A2a as well.
        const std::u16string phrase
            = orEmpty(sentence(textA2a.empty() ? u"DestinationAdvice" : u"AppendingDestinationAdvice"));
        textA2a += phrase;
        textA2b += phrase;
    }
    AdviceSentenceFill(*this, placeholders, r);
    const std::u16string_view idleKey = !rnChanges && !adviceTextOf(b.routeNumberAhead).empty()
        ? u"SOA.IdleTime.TypeAB.NoChangeOfRN.A1"
        : u"SOA.IdleTime.NoRN.A1";
    // Without its sentence there is no idle announcement: the key itself is
    // no sentence to speak.
    idleSentence = orEmpty(sentence(idleKey));
    ExpandSentenceTemplate(*this, placeholders, idleSentence);
    if (config) {
        const std::u16string* threshold
            = find(config->general(), u"IdleTime" + std::u16string(1, StreetClassLetter(streetType)));
        // Without a configured value the previous threshold stays in force.
        if (threshold && !threshold->empty())
            idleThreshold = std::int32_t(_wtol(threshold->c_str()));
    }
}

void SentenceBuilder::makeRequestSentence(const AdviceEntry& r, bool rnChanges, std::int64_t dist)
{
    PendingJunction junction;
    junction.name = std::u16string(DecisionVocabulary::driverRequest);
    junction.conditionValues[std::u16string(DecisionVocabulary::StreetType)]
        = std::u16string(1, StreetClassLetter(adviceTextOf(r.textBlock.streetType)));
    junction.conditionValues[std::u16string(DecisionVocabulary::RN_Changes)] = rnChanges ? u"Yes" : u"No";
    junction.conditionValues[std::u16string(DecisionVocabulary::IsDistanceMoreThanRange)]
        = idleThreshold < dist ? u"Yes" : u"No";
    if (config && config->hasDecisionTables()) {
        // The table's result is a sentence key. If it has no sentence, requestSentence keeps its
        // content, which build() empties after each use.
        const std::u16string result = DecisionTable::evaluate(config->decisionTables(), junction);
        if (const std::u16string* text = sentence(result))
            requestSentence = *text;
    }
    // Replaces the value set when the item was loaded: a request states the distance that remains
    // now.
    placeholders[u"distance_of_next_action"] = decimal(dist);
    const std::u16string next = valueOf(placeholders, u"Advice2b for next action");
    if (!next.empty() && next.find(u'@') == std::u16string::npos) {
        ExpandSentenceTemplate(*this, placeholders, requestSentence);
    } else if (const std::u16string* destination = sentence(u"DestinationAdvice")) {
        requestSentence = *destination;
    }
}

int SentenceBuilder::build(AdviceEntryList& entries, bool request)
{
    AdviceEntry r;
    if (!entries.get(0, r))
        return 0;
    AdviceEntry n;
    entries.get(1, n);
    const std::u16string manoeuvre(adviceTextOf(r.textBlock.manoeuvreName));
    const bool rnChanges
        = adviceTextOf(r.textBlock.routeNumberAhead) != adviceTextOf(n.textBlock.routeNumberAhead);
    // Loading again on each call would bring back texts that have been spoken and cleared. It must
    // also come before the entry is written, because adviceText still holds the key here and the
    // sentence afterwards.
    if (r.textBlock.itemIndex != currentIndex)
        loadAdvice(r, rnChanges);

    const std::int64_t dist = r.distanceToManoeuvre;
    const std::int64_t len = r.textBlock.lengthSinceAdvice;
    if (d1 < dist)
        r.manoeuvreCode = 37;
    if (textA1.empty() && textA2a.empty() && textA2b.empty() && textA3.empty())
        return 0;
    // A stretch shorter than d2 would miss the normal start of the second phase, so its own length
    // takes that place. With d2 at 500 and d3 at 100, a length of 300 gives 300, while 600 gives 0
    // and leaves the matter to d2.
    a2Distance = d3 < len && len < d2 ? std::int32_t(len) : 0;
    const char16_t cls = StreetClassLetter(adviceTextOf(r.textBlock.streetType));

    if (request) {
        makeRequestSentence(r, rnChanges, dist);
        r.adviceText = requestSentence;
        entries.set(0, r);
        requestSentence.clear();
        return 1;
    }
    // Waits until 200 of the stretch have been covered: with a length of 5000, dist must be down
    // to 4800. Clearing the sentence keeps it to one announcement per item.
    if (idleThreshold < len && !idleSentence.empty() && dist <= len - 200) {
        r.adviceText = idleSentence;
        idleSentence.clear();
        entries.set(0, r);
        return 1;
    }

    std::u16string s;
    bool connected = false;
    bool spoken = true;
    // NaN means that the phase has no progress to report, and the entry then keeps its former
    // percentage.
    float p = std::numeric_limits<float>::quiet_NaN();
    if (dist > d3 && a2Distance != 0 && dist <= a2Distance) {
        // The sentence must name the real length of the stretch, not the configured d2, so this
        // comes before the expansion.
        placeholders[u"distance2"] = decimal(a2Distance);
        ExpandSentenceTemplate(*this, placeholders, textA2a);
        if (textA2a.starts_with(u"Bitte"))
            textA2a.erase(0, 5);
        connected = CrossingAdviceText(*this, cls, manoeuvre, n, textA2a, u"A2b");
        s = std::move(textA2a);
        if (s.find(u'@') != std::u16string::npos)
            r.manoeuvreCode = 31;
        textA2a.clear();
        // The share of the way from the start of the phase to d3: with 300 and 100, a dist of 200
        // gives 50.
        p = a2Distance > d3 ? 100.0F * float(a2Distance - dist) / float(a2Distance - d3) : 100.0F;
    } else if (dist > d3 && dist <= d2 && d2 <= len) {
        ExpandSentenceTemplate(*this, placeholders, textA2a);
        connected = CrossingAdviceText(*this, cls, manoeuvre, n, textA2a, u"A2a");
        s = std::move(textA2a);
        textA2a.clear();
        p = 100.0F * float(d2 - dist) / float(d2 - d3);
    } else if (dist > d3 && dist <= d1 && d1 <= len) {
        ExpandSentenceTemplate(*this, placeholders, textA1);
        connected = CrossingAdviceText(*this, cls, manoeuvre, n, textA1, u"A1");
        s = std::move(textA1);
        // Moving from a string does not promise an empty one, so it is cleared. The next call in
        // this phase then starts without text.
        textA1.clear();
    } else if (dist > d3) {
        // Between the phases nothing is said, but the entry is still written back, with an empty
        // text.
        spoken = false;
    } else {
        ExpandSentenceTemplate(*this, placeholders, textA3);
        connected = CrossingAdviceText(*this, cls, manoeuvre, n, textA3, u"A3");
        s = std::move(textA3);
        textA3.clear();
        p = 100.0F;
        if (manoeuvre == DecisionVocabulary::Destination)
            r.manoeuvreCode = 31;
    }
    if (spoken && connected && manoeuvre != DecisionVocabulary::UTurn)
        r.followingManoeuvre = 1;
    if (!std::isnan(p))
        r.progressPercent = percent(p);
    // The flag lasts until the next item is loaded, so later calls for this item keep the mark
    // even when they say nothing.
    if (appended)
        r.followingManoeuvre = 1;
    r.adviceText = std::move(s);
    entries.set(0, r);
    return 1;
}

int SentenceBuilder::buildAll(AdviceEntryList& entries)
{
    if (entries.size() == 0)
        return 0;
    // The loop replaces each adviceText, which served as the key, by its sentence. A second run
    // would look the sentences up as keys and lose them.
    if (staticDone)
        return 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        AdviceEntry e;
        entries.get(std::int32_t(i), e);
        // An entry without a ".Static" sentence ends up with an empty text.
        std::u16string text = orEmpty(sentence(e.adviceText + u".Static"));
        SentencePlaceholders map;
        AdviceSentenceFill(*this, map, e);
        ExpandSentenceTemplate(*this, map, text);
        e.adviceText = std::move(text);
        entries.set(std::int32_t(i), e);
    }
    staticDone = true;
    return 1;
}
