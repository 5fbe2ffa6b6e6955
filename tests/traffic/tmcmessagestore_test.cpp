// The message store: road classes by country prefixes, one summary per key,
// the list order, the on-route states and lookups of missing keys.
#include "tmcfixture.h"

#include "testsupport/platform/rdsgroupwriter.h"
#include "traffic/rdstmcdecoder.h"
#include "traffic/tmcmessagestore.h"

#include <memory>

namespace {

using namespace tmctest;
using testsupport::AlertCMessage;
using testsupport::RdsGroupWriter;

// A true result with class 2 means the country has prefixes but none fits, as for "L 1100" in
// country 17. A false result leaves the summary with class 2, number -1 and no text. Roads without
// letters depend on the country: "22" is class 1 in 44, "15" is class 0 in 12.
TEST(TmcMessageSummaries, RoadClassByCountryPrefixes)
{
    struct Case {
        std::uint32_t country;
        const char16_t* road;
        bool classified;
        int roadClass, roadNumber;
    };
    const Case cases[] = {
        { 17, u"A 7", true, 0, 7 },
        { 17, u"B27", true, 1, 27 },
        { 17, u"L 1100", true, 2, 1100 },
        { 44, u"E4", true, 0, 4 },
        { 44, u"22", true, 1, 22 },
        { 12, u"15", true, 0, 15 },
        { 12, u"E45", true, 2, 45 },
        { 17, u"a 7", true, 2, 7 }, // prefixes are case-sensitive
        { 48, u"M", true, 0, -1 }, // no digit: no number
        { 34, u"E6", false, 2, -1 }, // no prefixes for the country
        { 17, u"", false, 2, -1 },
    };
    for (const Case& c : cases) {
        // Narrows the road text character by character for the trace, which suits the ASCII texts
        // of the table.
        SCOPED_TRACE(std::string(c.road, c.road + std::char_traits<char16_t>::length(c.road)));
        TmcMessageSummary s;
        EXPECT_EQ(TmcMessageStore::classifyRoad(c.country, c.road, s), c.classified);
        EXPECT_EQ(s.roadClass, c.roadClass);
        EXPECT_EQ(s.roadNumber, c.roadNumber);
        // An unclassified road does not take over the country asked for: the row with country 34
        // still reads 17.
        EXPECT_EQ(s.countryNumber, c.classified ? static_cast<int>(c.country) : 17);
        EXPECT_EQ(s.roadText, c.classified ? std::u16string(c.road) : std::u16string());
    }
}

// The order is by state, country, road class, road number, event text and key. Texts compare
// without case: "aa" comes before "Ab" and "a" before "B", which plain character codes would
// reverse. Keys compare as unsigned, since 0xF0000000 taken as signed would be negative and come
// before 1.
TEST(TmcMessageSummaries, ListOrder)
{
    auto make = [](int state, const char16_t* country, int roadClass, int number, const char16_t* event,
                    std::uint32_t key) {
        TmcMessageSummary s;
        s.state = state;
        s.countryText = country;
        s.roadClass = roadClass;
        s.roadNumber = number;
        s.eventText = event;
        s.key = key;
        return s;
    };
    // In list order: each differs from the one before in one key only.
    const std::vector<TmcMessageSummary> ordered = {
        make(0, u"zz", 2, 9, u"z", 9),
        make(1, u"aa", 0, 1, u"a", 1),
        make(2, u"aa", 0, 1, u"a", 1),
        make(2, u"Ab", 0, 1, u"a", 1),
        make(2, u"ab", 1, 1, u"a", 1),
        make(2, u"ab", 1, 2, u"a", 1),
        make(2, u"ab", 1, 2, u"B", 1),
        make(2, u"ab", 1, 2, u"b", 0xF0000000u),
    };
    // Checks neighbours in both directions, so that two entries can never each come before the
    // other, as sorting requires.
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_TRUE(TmcMessageStore::listsBefore(ordered[i], ordered[i + 1])) << i;
        EXPECT_FALSE(TmcMessageStore::listsBefore(ordered[i + 1], ordered[i])) << i;
    }
}

// Sends m through the group writer and the decoder, so the store tests work on messages in the
// form that reception produces.
TmcRawMessage storeSingle(const AlertCMessage& m)
{
    RdsGroupWriter w;
    w.tmcSystemGroup(m.pi, 1);
    w.groups({ RdsGroupWriter::singleGroupOf(m) });
    RdsTmcDecoder decoder;
    const std::string& text = w.text();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    TmcRawMessage out;
    // Moves on by the number of bytes the decoder used; a later message would overwrite an earlier
    // one in out.
    for (std::size_t at = 0; at < text.size();) {
        at += decoder.decode(bytes + at, text.size() - at);
        if (decoder.hasMessage())
            out = *decoder.takeMessage();
    }
    return out;
}

class TmcMessageStoreTest : public TmcTables {
protected:
    void SetUp() override
    {
        write(tableSet(), false);
        db = openDb();
    }
    // Returns a message that is already evaluated. It is given the plain pointer db.get(), and the
    // fixture's db outlives the messages, which are locals of the tests.
    std::unique_ptr<TmcMessage> message(std::uint16_t location, std::uint16_t event, bool direction = false)
    {
        auto m = std::make_unique<TmcMessage>(
            storeSingle({ .pi = 0xD311, .direction = direction, .event = event, .location = location }),
            db.get(), TmcEngineHolder(), 1);
        EXPECT_TRUE(m->isValid());
        m->evaluate();
        return m;
    }
    TmcLocationDatabasePtr db;
    TmcMessageStore store;
};

// The key holds location and event but not direction, so both messages share one summary. The
// store does not count them: the second add returns false, removing either one deletes the
// summary, and the next removal returns false.
TEST_F(TmcMessageStoreTest, OneSummaryPerKeyGoesWithTheFirstRemoval)
{
    auto one = message(20, 101);
    auto other = message(20, 101, true); // another message, the same key
    const std::uint32_t key = one->locationAndEvent();
    ASSERT_EQ(other->locationAndEvent(), key);
    EXPECT_TRUE(store.addMessage(*one));
    EXPECT_FALSE(store.addMessage(*other));
    std::optional<TmcMessageSummary> s = store.findSummary(key);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->countryNumber, 17);
    EXPECT_EQ(s->roadText, u"A9");
    EXPECT_EQ(s->roadClass, 0);
    EXPECT_EQ(s->roadNumber, 9);
    EXPECT_FALSE(s->stretchText.empty());
    EXPECT_TRUE(store.removeMessage(*other));
    EXPECT_FALSE(store.removeMessage(*one));
    // The route server may still report the key: the lookup says it is gone.
    EXPECT_FALSE(store.findSummary(key));
    EXPECT_TRUE(store.getSortedList().empty());
}

// The states seen here are 0 for a blocking message on the route, 1 for another message on the
// route and 2 for one off it. The two closures with event 401 are blocking, the jam is not.
TEST_F(TmcMessageStoreTest, OnRouteStatesAndTheirOrder)
{
    auto jam = message(20, 1);
    auto closedA = message(21, 401);
    auto closedB = message(22, 401);
    auto works = message(22, 700);
    for (auto* m : { jam.get(), closedA.get(), closedB.get(), works.get() })
        ASSERT_TRUE(store.addMessage(*m));
    ASSERT_TRUE(closedA->isBlocking() && !jam->isBlocking());

    store.setOnRouteMode(1);
    std::vector<TmcOnRouteEntry> reported;
    // 12345 belongs to no stored message and is skipped, so three keys give two entries. The jam
    // is reported first because its event 1 gives a smaller key than 401, although its state lists
    // it after the closure.
    store.markOnRoute({ jam->locationAndEvent(), closedA->locationAndEvent(), 12345 }, reported);
    ASSERT_EQ(reported.size(), 2u);
    // Copies in the order of the keys, by the mode, each with the flag 0.
    EXPECT_EQ(reported[0].summary.key, jam->locationAndEvent());
    EXPECT_EQ(reported[0].summary.state, 1);
    EXPECT_EQ(reported[1].summary.key, closedA->locationAndEvent());
    EXPECT_EQ(reported[1].summary.state, 0);
    EXPECT_EQ(reported[0].flag, 0);
    EXPECT_EQ(reported[1].flag, 0);
    std::vector<std::pair<int, std::uint32_t>> list;
    for (const TmcMessageSummary& s : store.getSortedList())
        list.push_back({ s.state, s.key });
    ASSERT_EQ(list.size(), 4u);
    // The sorted list goes by state first, so the closure now precedes the jam.
    EXPECT_EQ(list[0], std::pair(0, closedA->locationAndEvent()));
    EXPECT_EQ(list[1], std::pair(1, jam->locationAndEvent()));
    EXPECT_EQ(list[2].first, 2);

    // States change only in mode 2.
    store.setMessageState(jam->locationAndEvent(), 0);
    EXPECT_EQ(store.findSummary(jam->locationAndEvent())->state, 1);
    store.setOnRouteMode(2);
    store.setMessageState(jam->locationAndEvent(), 0);
    store.setMessageState(works->locationAndEvent(), 0); // not on the route
    EXPECT_EQ(store.getSortedList()[0].state, 0);
    // Index 2 is the first entry behind the two on the route. Had the roadworks taken state 0, an
    // on-route entry would stand here.
    EXPECT_EQ(store.getSortedList()[2].state, 2);

    // A blocking replacement of a blocking message keeps its place on the route.
    ASSERT_FALSE(jam->isBlocking());
    EXPECT_TRUE(store.replaceMessage(*closedA, *closedB));
    EXPECT_FALSE(store.findSummary(closedA->locationAndEvent()));
    // A state can be set only for a message on the route, so reading back 0 shows that closedB
    // took over the place of closedA.
    store.setMessageState(closedB->locationAndEvent(), 0);
    EXPECT_EQ(store.findSummary(closedB->locationAndEvent())->state, 0);

    // clear takes the messages off the route but keeps their summaries. The loop alone would also
    // pass on an empty list; the lookup of the jam shows that its summary is still there.
    store.clear();
    for (const TmcMessageSummary& s : store.getSortedList())
        EXPECT_EQ(s.state, 2);
    EXPECT_EQ(store.findSummary(jam->locationAndEvent())->state, 2);
}

} // namespace
