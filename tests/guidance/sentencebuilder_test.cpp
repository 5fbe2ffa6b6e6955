// The sentence builder: phases while approaching, appended manoeuvres, the
// request, idle and static sentences, and the template markers.
#include "guidance/sentencebuilder.h"

#include "foundation/unitformat.h"
#include "guidancefixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::AdvisorConfigWriter;
using Row = AdvisorConfigWriter::Row;

// A T_Street on a main road ("Ac", class A): A1 from 1000 m, A2a from 500 m,
// A3 from 100 m; a following manoeuvre is appended up to 200 m with the short
// connector, up to 400 m with the normal one.
AdvisorConfigWriter baseConfig()
{
    // Tests take this configuration as a copy and add or change rows before loading it, so a row
    // added here reaches each test that starts from baseConfig(). Some of them rely on a row being
    // absent, such as the idle and static sentences.
    AdvisorConfigWriter w;
    w.general = AdvisorConfigWriter::Table { { "Country", { "49" } } };
    w.distances = AdvisorConfigWriter::Table {
        { "SOD.T_Street.Ac.d1", { "1000" } },
        { "SOD.T_Street.Ac.d2", { "500" } },
        { "SOD.T_Street.Ac.d3", { "100" } },
        { "SOD.Destination.Ac.d3", { "50" } },
        { "SOD.HighwayCrossings1.Ac.d1", { "1000" } },
        { "SOD.HighwayCrossings1.Ac.d2", { "500" } },
        { "SOD.HighwayCrossings1.Ac.d3", { "100" } },
        { "A2A.ShortDBA", { "200" } },
        { "A2A.NormalDBA", { "400" } },
    };
    // A key is the advice text, a dot and the phase: an advice "Left" in phase A2a speaks the row
    // "Left.A2a". In "Cut.A2a" the § ends the spoken part and also keeps a following manoeuvre
    // from being appended. The @ in "Arrive.A2a" marks a destination.
    w.sentences = AdvisorConfigWriter::Table {
        { "Left.A1", { "[A1 <distance1>]" } },
        { "Left.A2a", { "[A2a <distance2>]" } },
        { "Left.A2b", { "[then left]" } },
        { "Left.A3", { "[now left]" } },
        { "Right.A2b", { "[right]" } },
        { "Cut.A2a", { "[cut]§[never]" } },
        { "Please.A2a", { "Bitte [turn]" } },
        { "Arrive.A2a", { "[goal ahead] @" } },
        { "Arrive.A3", { "[arrived]" } },
        { "Cross.A1", { "[cross A1]<DI>" } },
        { "Cross.A2a", { "[cross A2a]<DI>" } },
        { "Cross.A3", { "[cross A3]<DI>" } },
        { "ShortCA", { " [and then] " } },
        { "NormalCA", { " [after that] " } },
        { "DI_onto", { " [onto] #<RN>#" } },
        { "DI_stay", { " [stay on] #<RN>#" } },
    };
    // Set although empty, so that a test can push a decision through -> without creating the table
    // first.
    w.decisionTables = std::vector<AdvisorConfigWriter::Decision> {};
    return w;
}

// The text is the key of the templates, not yet a sentence. Manoeuvre name and street type pick
// the distance rows, here "SOD.T_Street.Ac.d1" and its neighbours. The builder remembers spoken
// phases per item index, so a test that wants a new advice on the same builder must pass another
// item.
AdviceEntry advice(
    std::u16string text, const char16_t* manoeuvre, std::uint32_t length, std::int32_t item = 1)
{
    AdviceEntry e;
    e.setAdviceText(std::move(text));
    copyAdviceText(e.textBlock.manoeuvreName, manoeuvre);
    copyAdviceText(e.textBlock.streetType, u"Ac");
    e.textBlock.lengthSinceAdvice = length;
    e.textBlock.itemIndex = item;
    return e;
}

// Item 2 keeps this advice apart from the default first one. Its distance is what gets compared
// with the A2A limits, and say() leaves it alone: only the first entry is moved to the current
// position.
AdviceEntry following(std::u16string text, std::uint32_t distance)
{
    AdviceEntry e = advice(std::move(text), u"T_Street", 0, 2);
    e.distanceToManoeuvre = distance;
    return e;
}

struct Said {
    int answer;
    std::string text;
    int code;
    int percent;
    int following;
};

// One build on a fresh copy of `r` at `distance`, as the generator hands out
// a stored advice for a position.
Said say(SentenceBuilder& builder, AdviceEntry r, std::uint32_t distance, const AdviceEntry* next = nullptr,
    bool request = false)
{
    // r is a copy, so each call starts again from the template key and not from the sentence of
    // the call before. What carries over between calls is held by the builder alone.
    r.distanceToManoeuvre = distance;
    AdviceEntryList list;
    list.append(r);
    if (next)
        list.append(*next);
    // build() writes its result into the list's entry, which is why the first entry is read back
    // afterwards.
    const int answer = builder.build(list, request);
    AdviceEntry out;
    list.get(0, out);
    return { answer, utf8(out.adviceText), out.manoeuvreCode, out.progressPercent, out.followingManoeuvre };
}

class SentenceBuilderTest : public GuidanceFixture {
protected:
    // The function returns void because the ASSERT macros leave it with a plain return. The
    // options go to the loader as well as to the builder, so both work with the same guidance
    // kind.
    void load(const AdvisorConfigWriter& w, SpeechOptions options = {})
    {
        ASSERT_TRUE(w.writeFolder(host(u"\\cfg")));
        const AdvisorTablesPtr tables = AdvisorConfig::instance().load(u"\\cfg", options);
        ASSERT_TRUE(tables);
        builder.setConfig(tables);
        builder.setOptions(options);
    }

    SentenceBuilder builder;
};

// One builder lives through the whole approach, so the order of the steps matters: 990 m is silent
// only because 1000 m has already spoken A1.
TEST_F(SentenceBuilderTest, PhasesWhileApproaching)
{
    load(baseConfig());
    const AdviceEntry r = advice(u"Left", u"T_Street", 1500);
    // The percentage runs from d2 down to d3: at 400 m it is (500 - 400) / (500 - 100) = 25, at
    // 300 m it is 200 / 400 = 50. Before d2 it stays 0, from d3 on it stays 100. The A2a text
    // names d2 itself, 500, even when the position is already 400.
    struct Step {
        std::uint32_t distance;
        const char* text;
        int code;
        int percent;
    };
    // Beyond d1 the record is written back with code 37 and no sentence;
    // each phase is spoken once.
    const Step steps[] = {
        { 1500, "", 37, 0 },
        { 1000, "[A1 1000]", -1, 0 },
        { 990, "", -1, 0 },
        { 400, "[A2a 500]", -1, 25 },
        { 300, "", -1, 50 },
        { 100, "[now left]", -1, 100 },
        { 0, "", -1, 100 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.distance);
        const Said said = say(builder, r, step.distance);
        EXPECT_EQ(said.answer, 1);
        EXPECT_EQ(said.text, step.text);
        EXPECT_EQ(said.code, step.code);
        EXPECT_EQ(said.percent, step.percent);
        EXPECT_EQ(said.following, 0);
    }
}

TEST_F(SentenceBuilderTest, AdviceWithoutTemplatesIsLeftUntouched)
{
    load(baseConfig());
    SentenceBuilder fresh;
    AdviceEntryList empty;
    EXPECT_EQ(fresh.build(empty, false), 0);
    // No row begins with "Unknown", so the entry keeps its key as text. Its code stays -1 too,
    // where an advice with templates would get 37 at this distance.
    const Said said = say(builder, advice(u"Unknown", u"T_Street", 1500), 1500);
    EXPECT_EQ(said.answer, 0);
    EXPECT_EQ(said.text, "Unknown");
    EXPECT_EQ(said.code, -1);
}

TEST_F(SentenceBuilderTest, AdviceStartingInsideThePreparingRange)
{
    load(baseConfig());
    // 400 m from the previous advice, with d2 500 and d3 100: the preparing
    // sentence is made at once and names the advice's own distance.
    const AdviceEntry r = advice(u"Left", u"T_Street", 400);
    Said said = say(builder, r, 400);
    EXPECT_EQ(said.text, "[A2a 400]");
    EXPECT_EQ(said.percent, 0);
    // The range now starts at the advice's own 400 m instead of d2: (400 - 250) / (400 - 100) = 50
    // percent. The preparing sentence was used up by the call before, so the text is empty.
    said = say(builder, r, 250);
    EXPECT_EQ(said.answer, 1);
    EXPECT_EQ(said.text, "");
    EXPECT_EQ(said.percent, 50);
    EXPECT_EQ(say(builder, r, 100).text, "[now left]");
}

TEST_F(SentenceBuilderTest, EarlyPreparingSentenceDropsBitteAndMarksTheDestination)
{
    load(baseConfig());
    // Only the word goes; the blank behind it stays, hence the leading blank in the expected text.
    Said said = say(builder, advice(u"Please", u"T_Street", 300, 1), 300);
    EXPECT_EQ(said.text, " [turn]");
    EXPECT_EQ(said.code, -1);
    // Item 2 makes this a new advice for the builder. The manoeuvre is still T_Street, so code 31
    // comes with the @ of the template, which is left in the text here.
    said = say(builder, advice(u"Arrive", u"T_Street", 300, 2), 300);
    EXPECT_EQ(said.text, "[goal ahead] @");
    EXPECT_EQ(said.code, 31);
}

TEST_F(SentenceBuilderTest, DestinationGetsItsCodeAtTheManoeuvre)
{
    load(baseConfig());
    // 40 m lies inside the destination's d3 of 50. The A3 text has no @, so here the code goes
    // with the manoeuvre name.
    const Said said = say(builder, advice(u"Arrive", u"Destination", 800), 40);
    EXPECT_EQ(said.text, "[arrived]");
    EXPECT_EQ(said.code, 31);
    EXPECT_EQ(said.percent, 100);
}

TEST_F(SentenceBuilderTest, FollowingManoeuvreIsAppendedWhenItComesSoon)
{
    load(baseConfig());
    struct Case {
        const char16_t* kind;
        std::uint32_t nextDistance;
        const char* text;
        int following;
    };
    // With limits 200 and 400, a next manoeuvre at 150 m takes the short connector, at 300 m the
    // normal one, and at 500 m it is left out. The appended words are those of "Right.A2b". The
    // last case would be near enough, but the § forbids it.
    const Case cases[] = {
        { u"Left", 150, "[A2a 500] [and then] [right]", 1 },
        { u"Left", 300, "[A2a 500] [after that] [right]", 1 },
        { u"Left", 500, "[A2a 500]", 0 },
        { u"Cut", 150, "[cut]", 0 },
    };
    // Each case needs a fresh item, or A2a would count as spoken after the first case and the
    // later texts would be empty.
    std::int32_t item = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nextDistance);
        const AdviceEntry next = following(u"Right", c.nextDistance);
        const Said said = say(builder, advice(c.kind, u"T_Street", 1500, ++item), 500, &next);
        EXPECT_EQ(said.text, c.text);
        EXPECT_EQ(said.following, c.following);
    }
}

// The pieces of an appended manoeuvre stand one blank apart, whatever blanks
// the configuration's texts carry: here a phase text ending in a blank, a
// connector without blanks and a road text without a leading one.
TEST_F(SentenceBuilderTest, AppendedManoeuvreWordsStandOneBlankApart)
{
    AdvisorConfigWriter w = baseConfig();
    // The first advice has no route number, so its <DI> expands to nothing and leaves only blanks
    // at the end of the phase text. Those must not add to the connector's spacing.
    for (auto& row : *w.sentences) {
        if (row.key == "Left.A2a")
            row.values = { "[A2a <distance2>] <DI> " };
        else if (row.key == "ShortCA")
            row.values = { "[and then]" };
        else if (row.key == "DI_onto")
            row.values = { "[onto] #<RN>#" };
    }
    load(w);
    AdviceEntry next = following(u"Right", 150);
    // The next advice has a road ahead but no previous one, so "DI_onto" is chosen over "DI_stay".
    // The road is spoken although "Right.A2b" has no <DI>. The blank inside "B 42" is part of the
    // number and stays.
    copyAdviceText(next.textBlock.routeNumberAhead, u"B 42");
    const Said said = say(builder, advice(u"Left", u"T_Street", 1500), 500, &next);
    EXPECT_EQ(said.text, "[A2a 500] [and then] [right] [onto] #B 42#");
    EXPECT_EQ(said.following, 1);
}

TEST_F(SentenceBuilderTest, HighwayCrossingAppendsOnlyAtTheManoeuvre)
{
    load(baseConfig());
    AdviceEntry r = advice(u"Cross", u"HighwayCrossings1", 1500);
    copyAdviceText(r.textBlock.routeNumberAhead, u"A9");
    copyAdviceText(r.textBlock.previousRouteNumber, u"A3");
    AdviceEntry next = following(u"Right", 150);
    copyAdviceText(next.textBlock.routeNumberAhead, u"A70");
    copyAdviceText(next.textBlock.previousRouteNumber, u"A9");
    // Before the junction the own road is cut off and nothing is appended;
    // at the junction the next advice follows with its own road.
    Said said = say(builder, r, 1000, &next);
    EXPECT_EQ(said.text, "[cross A1]");
    EXPECT_EQ(said.following, 1);
    // 90 m is inside d3, so A3 is due. The sentence names only A70, the road of the next advice;
    // the crossing's own A9 is left out although "Cross.A3" ends in <DI> as well.
    said = say(builder, r, 90, &next);
    EXPECT_EQ(said.text, "[cross A3] [and then] [right] [onto] #A70#");
    EXPECT_EQ(said.following, 1);
}

TEST_F(SentenceBuilderTest, RequestSentenceThroughTheDecisionTable)
{
    AdvisorConfigWriter w = baseConfig();
    // The first list names the conditions. Each row gives their values in the same order and ends
    // with the key of the sentence to speak.
    w.decisionTables->push_back({ "driverRequest", { "StreetType", "RN_Changes", "IsDistanceMoreThanRange" },
        { { "A", "No", "No", "Req.Near" }, { "A", "No", "Yes", "Req.Far" } } });
    w.sentences->push_back({ "Req.Near", { "[in] <distance_of_next_action> <Advice2b for next action>" } });
    w.sentences->push_back({ "Req.Far", { "[follow the road]" } });
    w.sentences->push_back({ "DestinationAdvice", { "[to the goal]" } });
    w.sentences->push_back({ "Goal.A2b", { "[goal] @" } });
    w.sentences->push_back({ "Goal.A3", { "[here]" } });
    load(w);
    const AdviceEntry r = advice(u"Left", u"T_Street", 1500);
    // <distance_of_next_action> becomes the current 800 m and the second marker the text of
    // "Left.A2b".
    EXPECT_EQ(say(builder, r, 800, nullptr, true).text, "[in] 800 [then left]");
    // The request takes no phase away.
    EXPECT_EQ(say(builder, r, 400).text, "[A2a 500]");
    EXPECT_EQ(
        say(builder, advice(u"Left", u"T_Street", 30000, 2), 20000, nullptr, true).text, "[follow the road]");
    // 800 m would pick "Req.Near" for an ordinary advice. The A2b text of "Goal" carries the
    // destination mark, and the answer is "DestinationAdvice" instead.
    EXPECT_EQ(say(builder, advice(u"Goal", u"T_Street", 1500, 3), 800, nullptr, true).text, "[to the goal]");
}

TEST_F(SentenceBuilderTest, IdleSentenceOnLongStretches)
{
    AdvisorConfigWriter w = baseConfig();
    w.general->push_back({ "IdleTimeA", { "2000" } });
    w.sentences->push_back({ "SOA.IdleTime.TypeAB.NoChangeOfRN.A1", { "[stay on] #<RN>#" } });
    w.sentences->push_back({ "SOA.IdleTime.NoRN.A1", { "[follow the road]" } });
    load(w);
    AdviceEntry r = advice(u"Left", u"T_Street", 5000);
    copyAdviceText(r.textBlock.routeNumberAhead, u"B2");
    AdviceEntry next = following(u"Right", 900);
    copyAdviceText(next.textBlock.routeNumberAhead, u"B2");
    // The stretch is 5000 m long: at 4900 m only 100 m are driven and it is too early, at 4800 m
    // the sentence comes, at 4700 m it has been spoken. Both records carry B2, which selects the
    // template for an unchanged route number.
    EXPECT_EQ(say(builder, r, 4900, &next).text, "");
    EXPECT_EQ(say(builder, r, 4800, &next).text, "[stay on] #B2#");
    EXPECT_EQ(say(builder, r, 4700, &next).text, "");
    EXPECT_EQ(builder.idleThreshold, 2000);
    // Another road ahead: the sentence without a route number.
    EXPECT_EQ(say(builder, advice(u"Left", u"T_Street", 5000, 2), 4000, &next).text, "[follow the road]");
}

TEST_F(SentenceBuilderTest, NoIdleSentenceWithoutItsTemplate)
{
    AdvisorConfigWriter w = baseConfig();
    w.general->push_back({ "IdleTimeA", { "10" } });
    load(w);
    const AdviceEntry r = advice(u"Left", u"T_Street", 1500);
    // 200 m after the previous advice with a threshold of 10, the idle sentence would be due, but
    // no SOA row exists. The 1000 m check shows that the silent attempt leaves A1 available.
    EXPECT_EQ(say(builder, r, 1300).text, "");
    EXPECT_EQ(say(builder, r, 1000).text, "[A1 1000]");
}

TEST_F(SentenceBuilderTest, StaticSentencesOncePerBuilder)
{
    AdvisorConfigWriter w = baseConfig();
    w.sentences->push_back({ "Left.Static", { "[left] #<RN>#" } });
    load(w);
    AdviceEntryList list;
    AdviceEntry a = advice(u"Left", u"T_Street", 500, 1);
    copyAdviceText(a.textBlock.routeNumberAhead, u"B2");
    list.append(a);
    list.append(advice(u"Other", u"T_Street", 500, 2));
    // The copy must be taken before buildAll() runs, since that rewrites the entries.
    AdviceEntryList again = list;
    AdviceEntryList empty;
    EXPECT_EQ(builder.buildAll(empty), 0);
    EXPECT_EQ(builder.buildAll(list), 1);
    AdviceEntry e;
    list.get(0, e);
    EXPECT_EQ(utf8(e.adviceText), "[left] #B2#");
    list.get(1, e);
    EXPECT_EQ(utf8(e.adviceText), "");
    // The second run still answers 1 but leaves the key "Left" in place. The empty list above did
    // not use up the one run.
    EXPECT_EQ(builder.buildAll(again), 1);
    again.get(0, e);
    EXPECT_EQ(utf8(e.adviceText), "Left");
}

TEST_F(SentenceBuilderTest, TemplateMarkers)
{
    AdvisorConfigWriter w = baseConfig();
    // A distance marker is rounded and formatted first, and the result is looked up as a template
    // key. Taking the key from the formatter keeps the test in step with its rounding. Without a
    // row the formatted text itself is spoken, as for 300.
    std::string kilometres = utf8(formatDistanceRounded(1500, false, false));
    w.sentences->push_back({ "Greeting", { "[hello]" } });
    w.sentences->push_back({ "200m", { "[200 metres]" } });
    w.sentences->push_back({ kilometres, { "[one kilometre]" } });
    w.sentences->push_back({ "Ping", { "[ping] <Pong>" } });
    w.sentences->push_back({ "Pong", { "[pong] <Ping>" } });
    w.sentences->push_back({ "Self", { "[self] <Self>" } });
    load(w);
    const SentencePlaceholders map { { u"RN", u"A9" }, { u"Loop", u"[<Loop>]" } };
    struct Case {
        const char16_t* text;
        std::u16string expanded;
    };
    // Products are cut toward zero: 3 * 2.5 = 7.5 gives 7, and the negative one gives -7. A marker
    // that is never closed stays as written.
    const Case cases[] = {
        { u"#<RN># <Greeting>", u"#A9# [hello]" },
        { u"<unknown> <RN", u"<unknown> <RN" },
        { u"$3*2.5$ $-3*2.5$ $5$", u"7 -7 25" },
        { u"{in 200} {in 300} {in 1500}", u"[200 metres] 300m [one kilometre]" },
        { u"{200} (120)", u"200 (120)" },
        { u"} {in 200}", u"} [200 metres]" },
        { u"$3*2 {in 200 (5", u"$3*2 {in 200 (5" },
        // A name never expands inside its own replacement.
        { u"<Self>", u"[self] <Self>" },
        { u"<Ping>", u"[ping] [pong] <Ping>" },
        { u"<Loop>", u"[<Loop>]" },
    };
    for (const Case& c : cases) {
        std::u16string text = c.text;
        ExpandSentenceTemplate(builder, map, text);
        EXPECT_EQ(utf8(text), utf8(c.expanded)) << utf8(c.text);
    }
}

TEST_F(SentenceBuilderTest, ExpansionIsBounded)
{
    AdvisorConfigWriter w = baseConfig();
    // Ten levels that double: 512 replacements unbounded.
    for (int level = 0; level < 9; ++level) {
        // L0 becomes two L1, each of these two L2, and so on, so "<L0>" would end as 2^9 = 512
        // letters x.
        const std::string next = "<L" + std::to_string(level + 1) + ">";
        w.sentences->push_back({ "L" + std::to_string(level), { next + next } });
    }
    w.sentences->push_back({ "L9", { "x" } });
    w.sentences->push_back({ "Big", { std::string(3000, 'y') } });
    load(w);
    std::u16string text = u"<L0>";
    ExpandSentenceTemplate(builder, {}, text);
    // A marker left over proves that the expansion stopped early.
    EXPECT_NE(text.find(u"<L"), std::u16string::npos);
    EXPECT_LE(std::count(text.begin(), text.end(), u'x'), kMaxTemplateReplacements);
    text = u"<Big><Big>";
    ExpandSentenceTemplate(builder, {}, text);
    // The first replacement stays, the second would pass the bound.
    EXPECT_EQ(text.find_first_not_of(u'y'), 3000u);
    EXPECT_EQ(text.substr(3000), u"<Big>");
}

TEST_F(SentenceBuilderTest, ImperialKindsSpeakImperialDistances)
{
    AdvisorConfigWriter w = baseConfig();
    const std::string yards = utf8(formatDistanceRounded(200, true, false));
    // If both units gave the same text, the lookup below could not tell imperial from metric.
    ASSERT_NE(yards, "200m");
    w.sentences->push_back({ yards, { "[imperial 200]" } });
    w.sentences->push_back({ "FollowKilometres", { "[kilometres]" } });
    w.sentences->push_back({ "FollowMiles", { "[miles]" } });
    SpeechOptions options;
    options.guidanceKind = 3;
    load(w, options);
    EXPECT_TRUE(builder.imperial());
    std::u16string text = u"{in 200} <follow_distance>";
    SentencePlaceholders map;
    AdviceSentenceFill(builder, map, advice(u"Left", u"T_Street", 500));
    ExpandSentenceTemplate(builder, map, text);
    // Kind 3 speaks imperial distances but keeps the kilometre phrase.
    EXPECT_EQ(utf8(text), "[imperial 200] [kilometres]");
    options.guidanceKind = 1;
    builder.setOptions(options);
    // AdviceSentenceFill keeps entries that are already in the map, so without clearing it the
    // kilometre phrase would remain.
    map.clear();
    AdviceSentenceFill(builder, map, advice(u"Left", u"T_Street", 500));
    EXPECT_EQ(utf8(map[u"follow_distance"]), "[miles]");
}

TEST_F(SentenceBuilderTest, PlaceholdersOfARecord)
{
    AdvisorConfigWriter w = baseConfig();
    w.sentences->push_back({ "left", { "[to the left]" } });
    w.sentences->push_back({ "Priorityleft", { "[priority left]" } });
    load(w);
    // The part from the semicolon on does not belong to the key: the expected map holds the text
    // of "Left.A2b".
    AdviceEntry r = advice(u"Left;x", u"T_Street", 1200);
    // "left" is looked up twice, as it stands and behind "Priority". "third" below has no row and
    // goes into the map as plain text.
    copyAdviceText(r.textBlock.nextDirection, u"left");
    copyAdviceText(r.textBlock.spareText, u"third");
    copyAdviceText(r.textBlock.routeNumberAhead, u"B2");
    // Equal numbers before and ahead select "DI_stay". Its <RN> stays unexpanded in the map, as
    // filling does not expand templates.
    copyAdviceText(r.textBlock.previousRouteNumber, u"B2");
    r.textBlock.exitNumber = 3;
    SentencePlaceholders map { { u"RN", u"kept" } };
    AdviceSentenceFill(builder, map, r);
    const SentencePlaceholders expected {
        { u"distance1", u"0" },
        { u"distance2", u"0" },
        { u"distance3", u"0" },
        { u"next_direction", u"[to the left]" },
        { u"RN", u"kept" },
        { u"SI", u"" },
        { u"exit_number", u"3" },
        { u"Advice2b for next action", u"[then left]" },
        { u"DI", u" [stay on] #<RN>#" },
        { u"roundabout_direction", u"third" },
        { u"distance_of_next_action", u"1200" },
        { u"follow_distance", u"" },
        { u"priority_next_direction", u"[priority left]" },
    };
    // Comparing whole maps also catches a placeholder that is added or missing.
    EXPECT_EQ(map, expected);
}

} // namespace
