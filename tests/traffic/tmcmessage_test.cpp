/*
 * Follows traffic messages from written radio groups to the texts, links and boxes made of them.
 * The helpers write groups, let the decoder turn them into a raw record, and the fixture makes a
 * TmcMessage of that record with the open database and, where needed, a map engine. Validity,
 * codes and update classes can be read at once, whereas texts, links and the box are read after
 * evaluate(). RampEngine stands in for the map: it serves a few elements and records the box
 * queries, so a test can see how far a search went.
 */
#include "tmcfixture.h"

#include "foundation/widefromnarrow.h"
#include "mapdata/engine/datasettables.h"
#include "testsupport/mapdata/fakemapengine.h"
#include "testsupport/platform/rdsgroupwriter.h"
#include "traffic/rdstmcdecoder.h"
#include "traffic/tmcmessage.h"
#include "traffic/tmcmessagemanager.h"

#include <map>

namespace {

using namespace tmctest;
using testsupport::AlertCMessage;
using testsupport::RdsGroupWriter;
using testsupport::TmcLabel;

// The message the decoder makes of written groups (after a system group with
// the table number, when one is given).
TmcRawMessage decoded(const std::vector<testsupport::RdsGroup>& groups, std::uint16_t pi, int table)
{
    RdsGroupWriter w;
    // A negative table leaves the system group out, so the record then carries no table number
    // from the broadcast. When there is one it must come first, so that the decoder knows it
    // before the message groups arrive.
    if (table >= 0)
        w.tmcSystemGroup(pi, table);
    w.groups(groups);
    RdsTmcDecoder decoder;
    const std::string& text = w.text();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    TmcRawMessage out;
    // decode returns how many bytes it used, and the loop depends on that to move on and end. If
    // several messages come out, the last one is kept; if none does, the default record is
    // returned.
    for (std::size_t at = 0; at < text.size();) {
        at += decoder.decode(bytes + at, text.size() - at);
        if (decoder.hasMessage())
            out = *decoder.takeMessage();
    }
    return out;
}
// The top digit of pi is the country. With 0xD311 and table 1, location 20 becomes 10100020, which
// is A of the fixture.
TmcRawMessage single(const AlertCMessage& m, int table = 1)
{
    return decoded({ RdsGroupWriter::singleGroupOf(m) }, m.pi, table);
}
// Labels are written behind the first event in the given order, and that order matters: a
// quantifier label belongs to the event before it.
TmcRawMessage multi(const AlertCMessage& m, const std::vector<TmcLabel>& labels, int table = 1)
{
    return decoded(RdsGroupWriter::multiGroupOf(m, labels), m.pi, table);
}

TEST(TmcRecord, TableNumbersAndLocationIds)
{
    TmcRawMessage raw;
    // The country sits in the upper four bits, so 0xD3 gives 13. Bytes 6 and 7 hold the location
    // with the high byte first: 0x0102 is 258, and the whole id is 10100258.
    raw.block[0] = 0xD3; // country 13 counts as 1
    raw.block[6] = 0x01;
    raw.block[7] = 0x02;
    EXPECT_EQ(TmcTableNumber(raw), 1);
    EXPECT_EQ(TmcLocationId(raw), (100U + 1) * 100000 + 258);
    // The table number is stored from bit 2 up. It need not come back as written: 30 together with
    // country 13 gives 32.
    raw.block[2] = 30 << 2;
    EXPECT_EQ(TmcTableNumber(raw), 32);
    const std::pair<int, int> defaults[]
        = { { 4, 9 }, { 9, 9 }, { 8, 17 }, { 14, 17 }, { 12, 10 }, { 15, 32 }, { 0, 1 }, { 6, 1 } };
    // With a table number of 0 the country alone decides. Byte 2 has to be cleared because the
    // check above left 30 in it.
    for (auto [cc, table] : defaults) {
        raw.block[0] = std::uint8_t(cc << 4);
        raw.block[2] = 0;
        EXPECT_EQ(TmcTableNumber(raw), table) << cc;
    }
}

TEST(TmcRecord, LabelWalk)
{
    TmcRawMessage raw;
    // A label 10 at bit 96 needs 16 bits but has 12: label 0, value 0, after the label.
    raw.block[8 + 12] = 0xA0;
    // The labels start at byte 8, so bit 96 is the upper half of byte 20. The room ends at bit
    // 112; after the four bits of the label only 12 are left. The walk still moves on to bit 100,
    // so a reader that follows next cannot stand still on such a label.
    EXPECT_EQ(ReadTmcLabel(raw, 96).label, 0);
    EXPECT_EQ(ReadTmcLabel(raw, 96).value, 0U);
    EXPECT_EQ(ReadTmcLabel(raw, 96).next, 100);
    // Only three bits are left from 109 on, fewer than a label has. An unchanged position tells
    // the caller that the walk is over.
    EXPECT_EQ(ReadTmcLabel(raw, 109).next, 109); // no room for a label
    const auto bits = RdsGroupWriter::freeFormatBits({ { 9, 1500 }, { 1, 6 } });
    std::copy(bits.begin(), bits.end(), raw.block.begin() + 8);
    const TmcLabelRead first = ReadTmcLabel(raw, 0);
    EXPECT_EQ(first.label, 9);
    EXPECT_EQ(first.value, 1500U);
    // The second label is found only if next skips both the first label and its whole value; 1500
    // needs 11 bits.
    EXPECT_EQ(ReadTmcLabel(raw, first.next).label, 1);
}

// Opens a database on the unchanged fixture tables before each test. A test that needs other rows
// writes its own set and assigns db anew, and makes its messages after that.
class TmcMessages : public TmcTables {
protected:
    TmcLocationDatabasePtr db;

    void SetUp() override
    {
        write(tableSet(), false);
        db = openDb();
    }
    TmcMessage make(const TmcRawMessage& raw, TmcEngineHolder engine = {}, std::uint32_t language = 1)
    {
        // The message gets the bare pointer and does not keep the database alive, so it must not
        // be evaluated once db has been replaced or released.
        return TmcMessage(raw, db.get(), std::move(engine), language);
    }
    // Cuts each character to eight bits, which is enough for the plain ASCII texts compared here.
    // A name with an umlaut is compared as wide text instead.
    static std::string narrow(const char16_t* text)
    {
        std::string out;
        for (; *text; ++text)
            out += char(*text);
        return out;
    }
};

TEST_F(TmcMessages, ExtentEventsAndReversedDirectionFromTheLabels)
{
    // Labels {1, 6} and {1, 7} raise the extent by 8 and 16, so 2 becomes 26, and {1, 2} reverses
    // the directionality. The codes stay in the order sent, with the event of the first group in
    // front.
    TmcMessage m = make(multi({ .pi = 0xD311, .extent = 2, .event = 101, .location = 20 },
        { { 1, 6 }, { 9, 401 }, { 1, 7 }, { 1, 2 }, { 9, 999 } }));
    EXPECT_TRUE(m.isValid());
    EXPECT_EQ(m.extent(), 26);
    EXPECT_TRUE(m.reversedDirectionality());
    EXPECT_EQ(m.eventCodes(), (std::vector<std::uint16_t> { 101, 401, 999 }));
    // An unknown event stays in the codes but gives no record, and it does not spoil the message
    // as long as another event is known.
    EXPECT_EQ(m.events().size(), 2U); // 999 is not in the list
    EXPECT_EQ(m.updateClasses(), (std::set<std::uint32_t> { 1, 5 }));
    // The key takes the 16-bit location code and not the full id, with the first event above it:
    // 101 * 65536 + 20 = 6619156.
    EXPECT_EQ(m.locationAndEvent(), 20U | 101U << 16);
}

TEST_F(TmcMessages, ValidityAndCancellation)
{
    // Unknown location or only unknown events: not valid.
    EXPECT_FALSE(make(single({ .pi = 0xD311, .event = 101, .location = 4000 })).isValid());
    EXPECT_FALSE(make(single({ .pi = 0xD311, .event = 999, .location = 20 })).isValid());
    // One event cancelled at one location.
    TmcMessage one = make(single({ .pi = 0xD311, .event = 128, .location = 20 }));
    EXPECT_TRUE(one.isValid() && one.isCancellation());
    EXPECT_FALSE(one.cancelsAllEvents() || one.cancelsAllLocations());
    // A cancelling event still has its update class, which tells what kind of message it ends at
    // that location.
    EXPECT_EQ(one.updateClasses(), std::set<std::uint32_t> { 1 });
    // Everything cancelled: location 65535 has no row and still counts as
    // known, with or without a row for it.
    for (bool withRow : { false, true }) {
        auto w = tableSet();
        if (withRow)
            w.locations.push_back({ .id = kBase + 65535, .firstName = "all" });
        write(w, false);
        db = openDb();
        // 2047 stands for all events and 65535 for all locations. No single class or place is left
        // to match, so the class set is empty and the combined key is 0.
        TmcMessage all = make(single({ .pi = 0xD311, .event = 2047, .location = 65535 }));
        EXPECT_TRUE(all.isValid()) << withRow;
        EXPECT_TRUE(all.isCancellation() && all.cancelsAllEvents() && all.cancelsAllLocations());
        EXPECT_TRUE(all.updateClasses().empty());
        EXPECT_EQ(all.locationAndEvent(), 0U);
        all.evaluate();
        if (!withRow) {
            // The place part is empty, but the colon and the two blanks in front of the event text
            // remain.
            EXPECT_EQ(narrow(all.eventText()), ":  (null message)");
        }
    }
}

TEST_F(TmcMessages, BlockingAndEvaluatingTwice)
{
    TmcMessage closed
        = make(single({ .pi = 0xD311, .direction = true, .extent = 1, .event = 401, .location = 20 }));
    TmcMessage problem = make(single({ .pi = 0xD311, .event = 1, .location = 20 }));
    // The blocking state is read only after evaluate() here, as are the text and the links.
    closed.evaluate();
    problem.evaluate();
    EXPECT_TRUE(closed.isBlocking());
    EXPECT_FALSE(problem.isBlocking());
    // The text and the links are copied before the second evaluate(), so they are compared with
    // the old state and not with themselves. Results must be replaced and not added, or the two
    // links would become four.
    const std::u16string text = closed.eventText();
    const auto links = closed.links();
    closed.evaluate();
    EXPECT_EQ(closed.eventText(), text);
    EXPECT_EQ(closed.links(), links);
    EXPECT_EQ(links.size(), 2U); // A's d 0 row and B's d 2 row
    const TmcClassNameRecordPtr& record = closed.classNameHolder().classNameRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->names, std::set<std::u16string> { u"Restrictions" });
    EXPECT_EQ(record->marker, 0xFFFF);
    EXPECT_EQ(record->first, 0);
    EXPECT_EQ(record->second, 5);
    EXPECT_FALSE(closed.classNameHolder().otherRecord());
    // Same place and a common update class (401 and 101 share none).
    EXPECT_FALSE(TmcMessage::sameAs(closed,
        make(single({ .pi = 0xD311, .direction = true, .extent = 1, .event = 101, .location = 20 }))));
    // The second message has the classes 1 and 5 and the first has 5, so one common class is
    // enough. Neither its different first event nor its not being evaluated matters.
    EXPECT_TRUE(TmcMessage::sameAs(closed,
        make(multi({ .pi = 0xD311, .direction = true, .extent = 1, .event = 101, .location = 20 },
            { { 9, 401 } }))));
    EXPECT_TRUE(IsTmcBlockingEvent(2000) && IsTmcBlockingEvent(16) && !IsTmcBlockingEvent(17));
}

// One message and the texts it must give. eventText is the whole line, with the place before the
// colon; road and stretch are the parts also offered on their own, empty for an area.
struct TextCase {
    const char* name;
    AlertCMessage message;
    const char* eventText;
    const char* road;
    const char* stretch;
};

TEST_F(TmcMessages, Texts)
{
    // With the direction bit set, a point message names the far end first: extent 2 from A reads
    // "Bad Berneck->Bayreuth-Nord", from C back to A. With extent 0 there is only one name. The
    // ends of the line depend on the direction bit, not on the extent.
    const TextCase cases[] = {
        // P in Q in R: R, the outermost area, is not named.
        { "area", { .pi = 0xD311, .event = 1, .location = 3 }, "Bayreuth, Oberfranken:  traffic problem", "",
            "" },
        // Direction bit clear: the ends change places.
        { "linear", { .pi = 0xD311, .event = 1, .location = 10 },
            "A9, Frankenschnellweg, Berlin->Nuernberg:  traffic problem", "A9", "Berlin->Nuernberg" },
        { "point extent 0", { .pi = 0xD311, .direction = true, .event = 401, .location = 20 },
            "A9, Nuernberg->Berlin, Bayreuth-Nord:  closed", "A9", "Nuernberg->Berlin" },
        { "point extent 2", { .pi = 0xD311, .direction = true, .extent = 2, .event = 401, .location = 20 },
            "A9, Nuernberg->Berlin, Bad Berneck->Bayreuth-Nord:  closed", "A9", "Nuernberg->Berlin" },
        // Direction-free (no unidirectional event): "<->".
        { "direction-free", { .pi = 0xD311, .direction = true, .event = 700, .location = 20 },
            "A9, Nuernberg<->Berlin, Bayreuth-Nord:  roadworks", "A9", "Nuernberg<->Berlin" },
    };
    for (const TextCase& c : cases) {
        TmcMessage m = make(single(c.message));
        m.evaluate();
        EXPECT_EQ(narrow(m.eventText()), c.eventText) << c.name;
        EXPECT_EQ(narrow(m.roadText()), c.road) << c.name;
        EXPECT_EQ(narrow(m.stretchText()), c.stretch) << c.name;
        EXPECT_EQ(narrow(m.countryText()), "Deutschland") << c.name;
        // The number 17 comes from country 13 with table 1, and is also the code under which the
        // map engine is asked for the country name.
        EXPECT_EQ(m.countryNumber(), 17U);
    }
    // Two events: joined by a semicolon and a blank.
    TmcMessage two = make(multi({ .pi = 0xD311, .event = 1, .location = 3 }, { { 9, 401 } }));
    two.evaluate();
    EXPECT_EQ(narrow(two.eventText()), "Bayreuth, Oberfranken:  traffic problem; closed");
}

// Events of the list that take a quantifier: without one a message shows the
// text without it, with one the quantity in place of "$Q".
TEST_F(TmcMessages, QuantifierTexts)
{
    auto w = tableSet();
    // Adds a row with both texts. The type decides how the number is turned into a quantity and
    // which label may carry it.
    auto quantified = [&](std::uint16_t code, const char* text, const char* withQ, std::uint8_t type) {
        testsupport::TmcEventRow e { code, text, { 0, 1, 1 } };
        e.quantifierText = withQ;
        e.quantifierType = type;
        w.events.push_back(e);
    };
    quantified(803, "construction work", "$Q sets of construction work", 0);
    quantified(108, "queuing traffic", "queuing traffic with average speeds $Q", 4);
    quantified(335, "accident involving (a) bus(es)", "accident involving a/$Q bus(es)", 0);
    quantified(
        404, "no through traffic for heavy lorries", "no through traffic for heavy lorries over $Q", 8);
    quantified(1615, "service suspended", "service suspended until $Q", 7);
    quantified(1913, "switch your car radio", "switch your car radio to $Q", 12);
    // A text of 128 bytes leaves no room for the quantifier text after it.
    quantified(1500, std::string(128, 'x').c_str(), "$Q x", 0);
    write(w, false);
    db = openDb();
    // Label 4 carries five bits and label 5 eight. A speed counts in steps of 5, so 10 gives 50
    // km/h, and 0 read as 32 gives 160. A weight counts in tenths up to 100 and in halves above:
    // 75 is 7.5 t, 120 is 10 + 20 * 0.5 = 20 t. A time counts ten-minute steps from 1: 88 is 870
    // minutes, 14:30. Whenever no quantity can be formed, the text without quantifier is used, so
    // "$Q" never reaches the listener.
    const struct {
        std::uint16_t event;
        std::vector<TmcLabel> labels; // none: a single-group message
        const char* text;
    } cases[] = {
        { 803, {}, "construction work" },
        { 803, { { 1, 6 } }, "construction work" }, // labels, but no quantifier
        { 803, { { 4, 3 } }, "3 sets of construction work" },
        { 108, { { 4, 10 } }, "queuing traffic with average speeds 50 km/h" },
        { 108, { { 4, 0 } }, "queuing traffic with average speeds 160 km/h" }, // 0 stands for 32
        { 108, { { 5, 10 } }, "queuing traffic" }, // an eight-bit quantifier for a five-bit type
        { 335, { { 4, 2 } }, "accident involving a/2 bus(es)" },
        { 404, { { 5, 75 } }, "no through traffic for heavy lorries over 7.5 t" },
        { 404, { { 5, 120 } }, "no through traffic for heavy lorries over 20 t" },
        { 404, { { 5, 201 } }, "no through traffic for heavy lorries" }, // no such weight
        { 1615, { { 5, 88 } }, "service suspended until 14:30" },
        { 1913, { { 5, 20 } }, "switch your car radio" }, // a quantity not shown
        { 1500, { { 4, 1 } }, nullptr },
        // A quantifier belongs to the event before it; the first one counts.
        { 401, { { 9, 803 }, { 4, 5 }, { 4, 6 } }, "closed; 5 sets of construction work" },
        { 108, { { 4, 16 }, { 9, 803 } }, "queuing traffic with average speeds 80 km/h; construction work" },
    };
    for (const auto& c : cases) {
        const AlertCMessage m { .pi = 0xD311, .event = c.event, .location = 20 };
        // A single group has no room for labels, so a case with labels needs the multi-group form.
        TmcMessage message = make(c.labels.empty() ? single(m) : multi(m, c.labels));
        message.evaluate();
        const std::string text = narrow(message.eventText());
        // Drops the place and the three characters ":  " so that only the event part is compared.
        // A null text stands for the 128 letters of event 1500.
        EXPECT_EQ(text.substr(text.find(":  ") + 3), c.text ? c.text : std::string(128, 'x')) << c.event;
    }
}

TEST(TmcRecord, QuantitiesOfEachType)
{
    // Types 0 to 5 go with label 4 and types 6 to 12 with label 5; any other pairing gives an
    // empty text, as do type 13 and a value out of range. Type 1 changes its step: 5 to 14 count
    // tens, (14 - 4) * 10 = 100, and above that fifties, (15 - 12) * 50 = 150, so 0 read as 32
    // gives 1000. A temperature is the value less 51, and a frequency is 87.5 MHz plus a tenth for
    // each step, so 138 gives 101.3.
    const struct {
        int type;
        int label;
        std::uint32_t value;
        const char* text;
    } cases[] = {
        { 0, 4, 28, "28" },
        { 0, 4, 29, "" },
        { 1, 4, 4, "4" },
        { 1, 4, 5, "10" },
        { 1, 4, 14, "100" },
        { 1, 4, 15, "150" },
        { 1, 4, 0, "1000" },
        { 2, 4, 5, "50 m" },
        { 3, 4, 5, "" },
        { 5, 4, 5, "" },
        { 6, 5, 46, "-5 \260C" }, // degrees in the device's code page
        { 6, 5, 71, "20 \260C" },
        { 7, 5, 1, "00:00" },
        { 7, 5, 144, "23:50" },
        { 7, 5, 145, "" },
        { 9, 5, 38, "3.8 m" },
        { 9, 5, 100, "10 m" },
        { 9, 5, 101, "10.5 m" },
        { 10, 5, 5, "5 mm" },
        { 11, 5, 138, "101.3 MHz" },
        { 11, 5, 1, "87.6 MHz" },
        { 12, 5, 20, "" },
        { 4, 5, 10, "" }, // the label does not fit the type
        { 6, 4, 10, "" },
        { 13, 5, 10, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TmcQuantityText(c.type, c.label, c.value), c.text) << c.type << " " << c.value;
}

TEST_F(TmcMessages, CountryTextsAndCycles)
{
    // The new rows are added to the fixture's set, whose tables are written anew as a whole; the
    // database opened in SetUp does not know them.
    auto w = tableSet();
    // An area cycle X -> Y -> X, and lines of points that meet higher up.
    w.locations.push_back({ .id = TmcMakeLocationId(10, 1, 5),
        .locationClass = 2,
        .firstName = "X",
        .area = TmcMakeLocationId(10, 1, 6) });
    w.locations.push_back({ .id = TmcMakeLocationId(10, 1, 6),
        .locationClass = 2,
        .firstName = "Y",
        .area = TmcMakeLocationId(10, 1, 5) });
    w.locations.push_back({ .id = TmcMakeLocationId(14, 20, 7), .locationClass = 2, .firstName = "Z" });
    write(w, false);
    db = openDb();
    // Country 10, table 1 and location 5 lead to X. The walk up the areas has to notice that it is
    // back at X, or evaluate() would not end; each name appears once.
    TmcMessage cycle = make(single({ .pi = 0xA311, .event = 1, .location = 5 }));
    ASSERT_TRUE(cycle.isValid());
    cycle.evaluate();
    EXPECT_EQ(narrow(cycle.eventText()), "X, Y:  traffic problem");
    // 0xD6 is the umlaut in the narrow code page, so the expected name is widened before the
    // comparison.
    EXPECT_EQ(cycle.countryText(), WideFromNarrow("\xD6sterreich"));
    // Table 20 is passed here because the row of Z was written for country 14 with that table. The
    // result is a name for the whole continent, and 0 as there is no single country number.
    TmcMessage europe = make(single({ .pi = 0xE311, .event = 1, .location = 7 }, 20));
    ASSERT_TRUE(europe.isValid());
    europe.evaluate();
    EXPECT_EQ(narrow(europe.countryText()), "Europa");
    EXPECT_EQ(europe.countryNumber(), 0U);
}

// Elements with a shape, a box, an attribute word; box queries over them.
class RampEngine : public testsupport::FakeEngine {
public:
    // The shape needs at least one point, since the bounding box starts from the first one. Bit 26
    // of the attributes marks a ramp.
    struct Element {
        std::vector<FloatPoint> shape;
        std::uint32_t attributes = 0;
    };
    // Ids from 1000 up are what a box query can find; lower ids are found by id only. Being a map,
    // it also gives the query results in ascending order of id.
    std::map<std::uint32_t, Element> elements;
    // One box for each call of elementsInBox, in call order. A test clears it between messages to
    // count the queries of one alone.
    std::vector<FloatBox> queries;
    std::map<std::uint32_t, std::u16string> countries;

    // Only declared here, because the body creates a RampElement, and that class in turn needs
    // Element to be complete.
    MapElementHandle& elementById(MapElementHandle& out, std::uint32_t id) override;
    AreaElementIteratorHandle& elementsInBox(
        AreaElementIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to) override;
    CountryInfoPtr& countryByCode(CountryInfoPtr& out, std::uint32_t code, std::uint32_t language) override
    {
        out = {};
        // Answers for language 2 alone, so a message made with language 1 keeps the built-in name,
        // and a map name proves that the message's language was passed on.
        if (language == 2 && countries.count(code))
            out = zeb::adopt<CountryInfoPtr>(new (std::nothrow)
                    CountryInfo(nullptr, countries[code], countries[code], std::uint16_t(code), 2));
        return out;
    }
};

// Keeps its own copy of the element, so a handle stays valid and unchanged when the engine's map
// is altered later. Apart from id, shape, box and attributes, its answers are fixed or empty.
class RampElement final : public RetrievalEngine::IMapElement {
public:
    RampElement(std::uint32_t id, const RampEngine::Element& e)
        : m_id(id)
        , m_e(e)
    {
    }
    std::uint32_t id() override { return m_id; }
    std::uint8_t priority() override { return 0; }
    std::int32_t kind() override { return 0x410; }
    const std::u16string& name() override { return m_empty; }
    FloatBox boundingBox() override
    {
        // Starts from the first point and not from a zero box, which would pull the origin into
        // the result. An empty shape is therefore not allowed.
        FloatBox box { m_e.shape[0].x, m_e.shape[0].y, m_e.shape[0].x, m_e.shape[0].y };
        for (const FloatPoint& p : m_e.shape)
            box.unite({ p.x, p.y, p.x, p.y });
        return box;
    }
    std::uint32_t pointCount() override { return std::uint32_t(m_e.shape.size()); }
    FloatPoint point(std::uint32_t i) override { return m_e.shape.at(i); }
    std::uint16_t groupNumber() override { return 0x410; }
    std::uint32_t areaCookie(std::uint32_t) override { return 0xFFFFFFFF; }
    const std::u16string& postalCode() override { return m_empty; }
    bool nameAlternatives(std::vector<std::u16string>&) override { return false; }
    bool namePrefixes(std::vector<std::u16string>&) override { return false; }
    std::uint32_t attributeWord() override { return m_e.attributes; }
    bool signposts(std::vector<SignpostEntry>&) override { return false; }
    bool entryPoints(RetrievalEngine::EntryPointList&) override { return false; }
    bool shapePoints(std::vector<FloatPoint>& out) override
    {
        out = m_e.shape;
        return true;
    }
    double length() override { return 0.0; }
    bool junctionCheck1(std::uint32_t) override { return false; }
    bool junctionCheck2(std::uint32_t) override { return false; }
    bool junctionCheck3(std::uint32_t) override { return false; }
    bool houseNumbers(HouseNumberInfo&) override { return false; }
    RetrievalEngine::DriverAssistHandle& adasData(RetrievalEngine::DriverAssistHandle& out) override
    {
        out = {};
        return out;
    }
    std::uint16_t countryCode() override { return 0; }
    std::uint16_t federalStateCode() override { return 0; }

private:
    std::uint32_t m_id;
    RampEngine::Element m_e;
    // The text accessors return references, so the empty string has to live as long as the
    // element.
    std::u16string m_empty;
};

// Stands on the first item from the start, so current() is read before next(). Past the end, or
// with no items, isValid() is false and current() gives an empty handle.
class ListIterator final : public RetrievalEngine::AreaElementIterator {
public:
    std::vector<RetrievalEngine::MapElementHandle> items;
    std::size_t at = 0;
    bool next() override { return ++at < items.size(); }
    RetrievalEngine::MapElementHandle& current(RetrievalEngine::MapElementHandle& out) override
    {
        out = at < items.size() ? items[at] : RetrievalEngine::MapElementHandle();
        return out;
    }
    bool isValid() override { return at < items.size(); }
};

RampEngine::MapElementHandle& RampEngine::elementById(MapElementHandle& out, std::uint32_t id)
{
    out = {};
    // The count comes first because operator[] would add an element without a shape for an unknown
    // id.
    if (elements.count(id))
        out = zeb::adopt<MapElementHandle>(new (std::nothrow) RampElement(id, elements[id]));
    return out;
}

RampEngine::AreaElementIteratorHandle& RampEngine::elementsInBox(
    AreaElementIteratorHandle& out, const FloatBox& box, std::uint32_t from, std::uint32_t to)
{
    queries.push_back(box);
    // The search must ask for exactly this range of types; the kind 0x410 of the elements lies
    // within it.
    EXPECT_EQ(from, 0x406U);
    EXPECT_EQ(to, 0x42FU);
    auto* it = new (std::nothrow) ListIterator;
    for (auto& [id, e] : elements) {
        if (id < 1000)
            continue; // only the ramps are of the ramp types
        // An element counts when one of its points lies in the box, edges included; a line that
        // only crosses the box is not found. The break keeps an element with several points inside
        // from being listed twice.
        for (const FloatPoint& p : e.shape) {
            if (p.x >= box.lowerX && p.x <= box.upperX && p.y >= box.lowerY && p.y <= box.upperY) {
                MapElementHandle h;
                it->items.push_back(elementById(h, id));
                break;
            }
        }
    }
    out = zeb::adopt<AreaElementIteratorHandle>(it);
    return out;
}

TEST_F(TmcMessages, RampSearchAndBox)
{
    auto engine = zeb::adopt<zeb::RefCntPtr<RampEngine, zeb::MTModel>>(new (std::nothrow) RampEngine);
    // A's closing row is 101 (extent 0, positive); A -> B's rows 100 and 201.
    // 101 and 100 meet at (11.5, 49.9).
    engine->elements[100] = { { { 11.4F, 49.8F }, { 11.5F, 49.9F } } };
    engine->elements[101] = { { { 11.5F, 49.9F }, { 11.6F, 50.0F } } };
    engine->elements[201] = { { { 11.6F, 50.0F }, { 11.7F, 50.1F } } };
    // A ramp 0.00025 degree away (found on the third radius), one without the
    // ramp bit nearer, one with it far off.
    engine->elements[1001] = { { { 11.50025F, 49.9F } }, 1u << 26 };
    engine->elements[1002] = { { { 11.50005F, 49.9F } }, 0 };
    engine->elements[1003] = { { { 11.6F, 49.9F } }, 1u << 26 };
    TmcEngineHolder holder(engine);

    TmcMessage exit
        = make(single({ .pi = 0xD311, .direction = true, .event = 1501, .location = 20 }), holder);
    exit.evaluate();
    ASSERT_EQ(exit.links().size(), 1U);
    // The links of the stretch give way to the ramp found, with direction code 8 and no row
    // values. 1002 lies in reach but lacks the bit, so the search has to go on to the third query;
    // 1003, 0.1 degree away, is not reached.
    EXPECT_EQ(exit.links()[0], (TmcLinkRef { 1001 | 0x80000000u, { -1, -1, -1 } }));
    EXPECT_EQ(engine->queries.size(), 3U);

    // Entry restriction at A: A has no chain neighbour backwards, no junction.
    engine->queries.clear();
    TmcMessage entry
        = make(single({ .pi = 0xD311, .direction = true, .event = 1502, .location = 20 }), holder);
    entry.evaluate();
    EXPECT_TRUE(entry.links().empty());
    // Without a junction there is no place to search around, so the engine must not be asked at
    // all.
    EXPECT_TRUE(engine->queries.empty());

    // The box of A -> B -> C over three known elements (300 is unknown).
    TmcMessage stretch = make(
        single({ .pi = 0xD311, .direction = true, .extent = 1, .event = 401, .location = 20 }), holder);
    stretch.evaluate();
    // Added before the longer message is evaluated, as its middle part runs over 200. The point
    // lies outside the other shapes on two sides, so leaving it out would change the box.
    engine->elements[200] = { { { 11.0F, 50.5F } } };
    TmcMessage longer = make(
        single({ .pi = 0xD311, .direction = true, .extent = 2, .event = 401, .location = 20 }), holder);
    longer.evaluate();
    const FloatBox box = longer.boundingBox();
    // The lower x and upper y come from element 200, the lower y from 100 and the upper x from
    // 201. The unknown 300 is passed over and does not empty the box.
    EXPECT_EQ(box.lowerX, 11.0F);
    EXPECT_EQ(box.lowerY, 49.8F);
    EXPECT_EQ(box.upperX, 11.7F);
    EXPECT_EQ(box.upperY, 50.5F);
    // Without an engine the box is 0.
    TmcMessage plain
        = make(single({ .pi = 0xD311, .direction = true, .extent = 2, .event = 401, .location = 20 }));
    plain.evaluate();
    EXPECT_TRUE(plain.boundingBox().isEmpty());

    // End to end: a two-group message (extent 1 from A, a second event) from
    // written groups through the decoder.
    TmcMessage two = make(
        multi({ .pi = 0xD311, .direction = true, .extent = 1, .event = 101, .location = 20 }, { { 9, 401 } }),
        holder);
    ASSERT_TRUE(two.isValid());
    two.evaluate();
    EXPECT_EQ(narrow(two.eventText()),
        "A9, Nuernberg->Berlin, Himmelkron->Bayreuth-Nord:  stationary traffic; closed");
    EXPECT_EQ(narrow(two.countryText()), "Deutschland");
    EXPECT_EQ(narrow(two.roadText()), "A9");
    EXPECT_EQ(narrow(two.stretchText()), "Nuernberg->Berlin");
    // 101 alone is not what blocks the road; one blocking event among several, here 401, is
    // enough.
    EXPECT_TRUE(two.isBlocking());
    ASSERT_EQ(two.links().size(), 2U);
    // The top four bits hold the direction code and the rest the element, so 100 becomes
    // 0x80000064 and 201 becomes 0xA00000C9.
    EXPECT_EQ(two.links()[0].element, 100U | 0x8U << 28); // first-location row, d 0
    EXPECT_EQ(two.links()[1].element, 201U | 0xAU << 28); // closing row, d 2
    // The union of 100, from (11.4, 49.8) to (11.5, 49.9), and 201, from (11.6, 50.0) to (11.7,
    // 50.1).
    const FloatBox twoBox = two.boundingBox();
    EXPECT_EQ(twoBox.lowerX, 11.4F);
    EXPECT_EQ(twoBox.lowerY, 49.8F);
    EXPECT_EQ(twoBox.upperX, 11.7F);
    EXPECT_EQ(twoBox.upperY, 50.1F);

    // The map's country name in the message's language replaces the built-in one.
    engine->countries[17] = u"Germany";
    TmcMessage named = make(single({ .pi = 0xD311, .event = 1, .location = 3 }), holder, 2);
    named.evaluate();
    EXPECT_EQ(std::u16string(named.countryText()), u"Germany");
}

TEST(TmcManager, TheEarlyManagerStaysUnopened)
{
    // Without a successful open each call must still return: false or null where there is a
    // result, and no effect to wait for otherwise. Calling close() on a manager that was not
    // opened is allowed too.
    TmcMessageManagerPtr manager = CreateTmcMessageManager();
    ASSERT_TRUE(manager);
    ITmcMessageManager& m = *manager;
    EXPECT_FALSE(m.open(u"\\data\\tmc", u"\\program\\tmc", TmcEngineHolder(), 1));
    EXPECT_FALSE(m.openWith(u"\\data\\tmc", u"\\program\\tmc", BlockCache::create(16)));
    TmcRawMessage raw;
    EXPECT_FALSE(m.processMessage(raw));
    EXPECT_FALSE(m.findByLocationAndEvent(0));
    m.announceAll();
    m.refreshAll();
    m.close();
}

} // namespace
