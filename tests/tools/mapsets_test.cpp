// The data sets of the demo device, read back from outside the generator: the
// demo town and the imported extracts as the device manifest makes them, each
// opened through the engine and its road network; and the road classes of
// mapgen's table as the engine's street searches see them.
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/files/deviceroot.h"
#include "platform/modules/cesfs.h"
#include "roadnet/crossinghandle.h"
#include "roadnet/linkiterator.h"
#include "roadnet/roadnetwork.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/maps/osmmapset.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/roadlevelwriter.h"
#include "tools/mapgen/compose.h"
#include "tools/mapgen/description.h"
#include "tools/mapgen/generator.h"
#include "tools/mkdevice/manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace RetrievalEngine;

// TREKKO_SOURCE_DIR is set when the tests are built, so they read the source tree's own data
// folder whatever the working directory is. The sources named in the device manifest are relative
// to this folder.
const std::string kData = std::string(TREKKO_SOURCE_DIR) + "/data";

// Gives an empty string for a file that cannot be opened. The tests notice that later, when such a
// text is generated from or parsed.
std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string text(FloatPoint p)
{
    std::ostringstream out;
    out.precision(8);
    out << p.x << " " << p.y;
    return out.str();
}

// Gives a direction code as seen from the other end of the road: 1 and 3 change places, while the
// other codes read the same both ways.
std::uint32_t reverse(std::uint32_t code) { return code == 1 ? 3 : code == 3 ? 1 : code; }

// An engine and the road network over the maps of the current device root.
class OpenSet {
public:
    // Stops at the first step that fails. What has been opened by then stays in the members, and
    // the destructor copes with such a half-open set.
    bool open(const std::string& name)
    {
        platform::cesfs::registerModule();
        m_handle = RetrievalEngineImpl::createWithOwnCache(4096);
        if (!m_handle)
            return false;
        // Borrowed pointer: m_handle owns the engine, and m_engine only gives access to the
        // class's own methods.
        m_engine = static_cast<RetrievalEngineImpl*>(m_handle.get());
        // Widens the name byte by byte, which is right for ASCII names only, such as those of the
        // data sets used here.
        const std::u16string base(name.begin(), name.end());
        // One name leads to both halves of a data set: "demo-town" is opened as
        // \maps\demo-town.lvl for the engine and \kwa\demo-town.rd for the road network.
        if (!m_engine->open(u"\\maps\\" + base + u".lvl"))
            return false;
        m_network = RoadNetwork::create(
            (u"\\kwa\\" + base + u".rd").c_str(), EngineIntfPtr(static_cast<EngineBase*>(m_engine)));
        return bool(m_network);
    }
    // The network was given the engine, so it is let go first and the engine is closed after it.
    // m_engine is still null when open() failed early or was never called.
    ~OpenSet()
    {
        m_network = {};
        if (m_engine)
            m_engine->close();
    }

    // Both accessors may be used only after open() has returned true, because they dereference
    // without a check.
    RetrievalEngineImpl& engine() { return *m_engine; }
    RoadNetwork& network() { return *m_network; }

private:
    // Declared first and therefore destroyed last, so the display outlives the engine and the
    // network.
    testsupport::ScopedFakeMapDisplay m_display;
    RetrievalEngineHandle m_handle;
    RetrievalEngineImpl* m_engine = nullptr;
    RoadNetworkPtr m_network;
};

// The system's country numbers of the countries the data sets name.
int systemCountryNumber(const std::u16string& name)
{
    std::u16string upper;
    // Folds a to z only; other letters stay as they are. That is enough for the names in the
    // table, which are plain ASCII.
    for (char16_t c : name)
        upper += c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    const std::map<std::u16string, int> numbers
        = { { u"DEUTSCHLAND", 17 }, { u"LIECHTENSTEIN", 26 }, { u"USA", 49 } };
    const auto found = numbers.find(upper);
    // A country that is not in the table gives -1, which matches no country number, so the test
    // fails until the country is entered here.
    return found == numbers.end() ? -1 : found->second;
}

// One data set of the device manifest, made as mkdevice makes it.
class ManifestSet : public ::testing::TestWithParam<const char*> {
protected:
    // Looks up the statement named by the test parameter, makes its data set, points the device
    // root at the result and opens it. A fatal failure or a skip in here keeps the test body from
    // running, so the tests may rely on m_set and m_description.
    void SetUp() override
    {
        mkdevice::Manifest manifest;
        std::string error;
        ASSERT_TRUE(mkdevice::readManifest(kData + "/device/manifest.txt", kData, manifest, error)) << error;
        // Points into manifest.statements and is used only while the local manifest lives. If a
        // name occurred twice, the later statement would be taken.
        const mkdevice::Statement* found = nullptr;
        for (const mkdevice::Statement& s : manifest.statements)
            if (s.kind == mkdevice::Statement::Kind::Dataset && s.name == GetParam())
                found = &s;
        ASSERT_NE(found, nullptr) << "no data set " << GetParam() << " in the manifest";
        const mkdevice::Statement& s = *found;
        if (s.datasetKind == "mapgen") {
            // The text is kept because the tests parse and compose it again to know what the files
            // ought to hold.
            m_description = bytesOf(kData + "/" + s.source);
            // Written straight into the root and not into a subfolder, so that \maps and \kwa are
            // found where OpenSet looks for them.
            const mapgen::Result r = mapgen::generateFromText(m_description, s.source, m_root.path(), {});
            ASSERT_TRUE(r.ok) << r.error;
        } else {
            testsupport::OsmMapSet::Source source;
            source.file = fs::path(s.source).filename().string();
            source.bbox = s.bbox;
            source.name = s.name;
            // Country and state are passed on only when the statement gives them; otherwise the
            // defaults of Source stay in force.
            if (!s.country.empty())
                source.country = s.country;
            if (!s.state.empty())
                source.state = s.state;
            const testsupport::OsmMapSet& set = testsupport::OsmMapSet::get(source);
            // A skipped set has to be handled before ok() is asserted, so that it counts as
            // skipped and not as failed.
            if (set.skipped())
                GTEST_SKIP() << set.message();
            ASSERT_TRUE(set.ok()) << set.message();
            m_description = bytesOf(set.descriptionPath());
            // The imported set lies in a folder of its own, so the device root is moved there from
            // m_root. This must happen before the set is opened below.
            platform::setDeviceRoot(set.dataFolder());
        }
        ASSERT_TRUE(m_set.open(s.name));
    }

    // Every level-0 crossing: its position, and per link the segment and the target's position.
    struct Link {
        std::uint32_t segment;
        // Filled in only at the end of crossings(), when the positions of all crossings are known.
        FloatPoint target;
        // The code as stored at this crossing, that is, seen from here towards the target.
        std::uint32_t direction;
    };
    struct Crossing {
        FloatPoint position;
        std::vector<Link> links;
    };
    // Works in two passes. The first reads every crossing and notes each link's target as page and
    // offset, the second turns those into positions. One pass would not do, as a link may lead to
    // a crossing that has not been read yet.
    std::vector<Crossing> crossings()
    {
        RoadNetwork& network = m_set.network();
        FloatBox box = network.levelBox(0);
        // The box is widened by a degree on each side so that crossings exactly on its edge are
        // not lost to the comparison.
        box.lowerX -= 1;
        box.lowerY -= 1;
        box.upperX += 1;
        box.upperY += 1;
        std::map<std::pair<std::uint16_t, std::uint16_t>, FloatPoint> positions;
        std::vector<Crossing> out;
        // Runs parallel to out: targets[c][i] belongs to out[c].links[i]. Both must grow together
        // in the loop below.
        std::vector<std::vector<PagePosition>> targets;
        for (CrossingHandlePtr c = network.crossingsInBox(box, 0); c && c->isValid(); c->next()) {
            const LinkRef ref = c->ref();
            positions[{ ref.page, ref.offset }] = c->position();
            Crossing crossing { c->position(), {} };
            targets.emplace_back();
            // The record is read in full before the handle moves on to the next crossing.
            const CrossingRecord& record = c->cursor().record();
            for (std::uint32_t i = 0; i < linkCount(record); ++i) {
                crossing.links.push_back({ segmentId(record, i), {}, directionCode(record, i) });
                targets.back().push_back(linkTarget(record, i));
            }
            out.push_back(crossing);
        }
        for (std::size_t c = 0; c < out.size(); ++c)
            for (std::size_t i = 0; i < out[c].links.size(); ++i)
                out[c].links[i].target = positions.at({ targets[c][i].page, targets[c][i].offset });
        return out;
    }

    // Declared before m_set and so destroyed after it: engine and network are closed while the
    // root still exists.
    testsupport::TempDeviceRoot m_root;
    std::string m_description;
    OpenSet m_set;
};

// Reports at most a few of many faults, and how many there were.
struct Faults {
    std::size_t count = 0;
    std::string examples;
    void add(const std::string& what)
    {
        // Every fault is counted, but only the first five are described, which keeps the output
        // readable when a whole data set is wrong.
        if (++count <= 5)
            examples += "\n  " + what;
    }
};

// Compares three views of the same streets: the elements composed anew from the description, the
// elements the engine reads, and the links of the road network. The first loop ties engine to
// description, the second ties network to engine.
TEST_P(ManifestSet, ElementEndsAreTheCrossingsOfTheirLinksInDrawingOrder)
{
    // The elements as the description draws them.
    mapgen::Description description;
    mapgen::Composed composed;
    mapgen::Failure failure;
    ASSERT_TRUE(mapgen::parseDescription(m_description, description, failure)) << failure.message;
    ASSERT_TRUE(mapgen::compose(description, composed, failure)) << failure.message;

    struct Shape {
        std::vector<FloatPoint> points;
        std::uint32_t direction;
        std::uint16_t group;
    };
    std::map<std::uint32_t, Shape> shapes;
    Faults drawing;
    std::size_t segments = 0;
    for (const mapgen::ComposedElement& c : composed.elements) {
        // Elements that belong to no street have no links in the road network and are left out.
        if (c.street == mapgen::kNoIndex)
            continue;
        MapElementHandle e;
        ASSERT_TRUE(m_set.engine().elementById(e, c.id)) << c.id;
        Shape shape;
        ASSERT_TRUE(e->shapePoints(shape.points)) << c.id;
        // The direction code sits in bits 9 and 10 of the attribute word: 0x0200 gives 1 and
        // 0x0600 gives 3.
        shape.direction = (e->attributeWord() >> 9) & 3;
        shape.group = e->groupNumber();
        // Adds 1 for an element of exactly two points, that is, a single straight piece, and 0 for
        // any other.
        segments += c.points.size() == 2;
        const FloatPoint first = toDegrees(c.points.front());
        const FloatPoint last = toDegrees(c.points.back());
        // Compares first with first and last with last, so an element stored the wrong way round
        // is a fault even though its ends are right.
        if (!pointsEqual(shape.points.front(), first) || !pointsEqual(shape.points.back(), last))
            drawing.add("element " + std::to_string(c.id) + " drawn " + text(first) + " to " + text(last)
                + ", read " + text(shape.points.front()) + " to " + text(shape.points.back()));
        // The shape is moved into the map, so it must not be used after this line.
        shapes.emplace(c.id, std::move(shape));
    }
    // Guards against passing for lack of data: a set with hardly any plain elements would prove
    // nothing.
    EXPECT_GT(segments, 100u);
    EXPECT_EQ(drawing.count, 0u) << drawing.examples;

    // Each link of level 0 runs between its element's ends: from the first
    // point when its direction code is the element's, back from the last
    // when it is the reverse. Every street element has its two links.
    Faults links;
    std::map<std::uint32_t, int> linksOf;
    for (const Crossing& c : crossings()) {
        for (const Link& link : c.links) {
            ++linksOf[link.segment];
            const auto found = shapes.find(link.segment);
            if (found == shapes.end()) {
                links.add("segment " + std::to_string(link.segment) + " is no street element");
                continue;
            }
            const Shape& s = found->second;
            // The code is part of the test. For an element with code 1, the link at its first
            // point must say 1 and the link at its last point 3.
            const bool along = pointsEqual(s.points.front(), c.position)
                && pointsEqual(s.points.back(), link.target) && link.direction == s.direction;
            const bool against = pointsEqual(s.points.back(), c.position)
                && pointsEqual(s.points.front(), link.target) && link.direction == reverse(s.direction);
            if (!along && !against)
                links.add("segment " + std::to_string(link.segment) + " links " + text(c.position) + " to "
                    + text(link.target) + ", its element runs " + text(s.points.front()) + " to "
                    + text(s.points.back()));
        }
    }
    EXPECT_EQ(links.count, 0u) << links.examples;
    // The index operator creates a count of 0 for an element that no link mentioned, so a street
    // missing from the network is reported here as 0 instead of 2.
    for (const auto& [id, s] : shapes)
        EXPECT_EQ(linksOf[id], 2) << id;
}

// Every level above 0: its crossings are referred to from the level below at
// their positions, and each optimized link walks a connected chain of level-0
// segments to its far crossing. Data sets with motorways have three levels.
TEST_P(ManifestSet, UpperLevelsStandOnTheLevelsBelow)
{
    // First reads all levels into memory, then checks each level against the one below: the upward
    // references, the order of the links, and the chain of level-0 segments behind each optimized
    // link.
    RoadNetwork& network = m_set.network();
    const std::uint16_t levels = network.levelCount();
    // The demo town's motorway A 81 gives it a third level.
    EXPECT_EQ(levels,
        std::string(GetParam()) == "north-bayreuth" || std::string(GetParam()) == "demo-town" ? 3U : 2U);
    struct Read {
        FloatPoint position;
        std::vector<std::pair<std::uint32_t, PagePosition>> links; // segment, target
        std::vector<int> ranks; // per link, the rank that orders the record
        // Empty when the crossing has no counterpart on the next level.
        std::optional<PagePosition> upper;
    };
    std::vector<std::map<std::pair<std::uint16_t, std::uint16_t>, Read>> at(levels);
    // The key is the exact pair of floats, with no tolerance. The walk below relies on a crossing
    // having equal coordinates on every level.
    std::vector<std::map<std::pair<float, float>, PagePosition>> byPosition(levels);
    for (std::uint16_t level = 0; level < levels; ++level) {
        FloatBox box = network.levelBox(level);
        box.lowerX -= 1;
        box.lowerY -= 1;
        box.upperX += 1;
        box.upperY += 1;
        for (CrossingHandlePtr c = network.crossingsInBox(box, level); c && c->isValid(); c->next()) {
            const LinkRef ref = c->ref();
            Read read { c->position(), {}, {}, {} };
            const CrossingRecord& record = c->cursor().record();
            for (std::uint32_t i = 0; i < linkCount(record); ++i) {
                read.links.emplace_back(segmentId(record, i), linkTarget(record, i));
                // Only direction code and road type are filled in, the two values handed to
                // linkRank() here.
                testsupport::LevelLink link;
                link.directionCode = directionCode(record, i);
                link.roadType = roadType(record, i);
                read.ranks.push_back(testsupport::linkRank(link));
            }
            if (hasUpperReference(record))
                read.upper = upperReference(record);
            // Must come before the next line, which moves read away.
            byPosition[level][{ read.position.x, read.position.y }] = { ref.page, ref.offset };
            at[level][{ ref.page, ref.offset }] = std::move(read);
        }
    }
    std::string counts;
    Faults faults;
    for (std::uint16_t level = 1; level < levels; ++level) {
        std::size_t referred = 0, optimized = 0;
        for (const auto& [key, c] : at[level - 1]) {
            if (!c.upper)
                continue;
            ++referred;
            const auto up = at[level].find({ c.upper->page, c.upper->offset });
            if (up == at[level].end() || !pointsEqual(up->second.position, c.position)) {
                faults.add(
                    "level " + std::to_string(level - 1) + " " + text(c.position) + " refers elsewhere");
                continue;
            }
            if (level != 1)
                continue;
            // The route search continues a level-0 link upwards by its index:
            // each level-1 link stands at the index of the level-0 link it
            // begins with, unless an arm level 1 lacks has a smaller rank.
            std::vector<std::size_t> below;
            // Collects, for each level-1 link in turn, the index of the level-0 link it begins
            // with: either the same segment or one that the optimized link contains.
            for (const auto& [id, target] : up->second.links) {
                std::vector<std::size_t> first;
                for (std::size_t i = 0; i < c.links.size(); ++i)
                    if (c.links[i].first == id || network.containsSegment(c.links[i].first, id))
                        first.push_back(i);
                if (first.size() != 1)
                    break; // a ring through its own crossing: either arm may begin it
                below.push_back(first[0]);
            }
            // The loop above broke off because a beginning was missing or ambiguous, so this
            // crossing's order is not judged.
            if (below.size() != up->second.links.size())
                continue;
            // Say level 1 keeps the level-0 links 0 and 2, so below is {0, 2}. Link 1 then
            // continues index 2 instead of 1, which is accepted only if the dropped link 1 has a
            // smaller rank than link 2.
            for (std::size_t k = 0; k < below.size(); ++k) {
                bool displaced = false;
                for (std::size_t i = 0; i < below[k]; ++i)
                    displaced |= std::find(below.begin(), below.end(), i) == below.end()
                        && c.ranks[i] < c.ranks[below[k]];
                if (!displaced && below[k] != k)
                    faults.add("level 1 " + text(c.position) + ": link " + std::to_string(k)
                        + " continues index " + std::to_string(below[k]));
            }
        }
        // Together with the position check above, equal counts mean that no crossing of this level
        // lacks a reference from below.
        if (referred != at[level].size())
            faults.add("level " + std::to_string(level) + ": " + std::to_string(referred) + " of "
                + std::to_string(at[level].size()) + " crossings referred to");
        for (const auto& [key, c] : at[level])
            for (const auto& [id, target] : c.links) {
                if (!network.isOptimized(id))
                    continue;
                ++optimized;
                if (network.levelOfLink(id) != int(level))
                    faults.add("link " + std::to_string(id) + " is not of level " + std::to_string(level));
                const FloatPoint far = at[level].at({ target.page, target.offset }).position;
                // Starts at the level-0 crossing in the same place and goes on until the far end
                // is reached.
                const Read* here = &at[0].at({ byPosition[0].at({ c.position.x, c.position.y }).page,
                    byPosition[0].at({ c.position.x, c.position.y }).offset });
                // The segment just walked is also listed at the crossing it led to. Remembering it
                // keeps the walk from turning back; 0 means that no step has been taken yet. The
                // step limit ends a walk that would otherwise circle.
                std::uint32_t previous = 0;
                std::size_t steps = 0;
                while (here && !pointsEqual(here->position, far) && steps < 100000) {
                    const std::pair<std::uint32_t, PagePosition>* next = nullptr;
                    for (const auto& link : here->links)
                        if (link.first != previous && network.containsSegment(link.first, id))
                            next = &link;
                    ++steps;
                    if (!next) {
                        faults.add("link " + std::to_string(id) + " breaks off at " + text(here->position));
                        here = nullptr;
                        break;
                    }
                    previous = next->first;
                    here = &at[0].at({ next->second.page, next->second.offset });
                }
            }
        std::size_t links = 0;
        for (const auto& [key, c] : at[level])
            links += c.links.size();
        // An optimized link is met from both of its crossings, so the number is halved. The plain
        // link count is printed as summed over the crossings, unhalved.
        counts += ", level " + std::to_string(level) + ": crossings " + std::to_string(at[level].size())
            + " links " + std::to_string(links) + " (optimized " + std::to_string(optimized / 2) + ")";
    }
    EXPECT_EQ(faults.count, 0u) << faults.examples;
    std::printf("%s%s\n", GetParam(), counts.c_str());
}

TEST_P(ManifestSet, StreetClassesLieInTheStreetRange)
{
    mapgen::Description description;
    mapgen::Failure failure;
    ASSERT_TRUE(mapgen::parseDescription(m_description, description, failure)) << failure.message;
    mapgen::Composed composed;
    ASSERT_TRUE(mapgen::compose(description, composed, failure)) << failure.message;
    // Keeps a count per group, so the message can name an offending group and how many elements it
    // has.
    std::map<std::uint16_t, std::size_t> outside; // group -> elements
    for (const mapgen::ComposedElement& c : composed.elements) {
        if (c.street == mapgen::kNoIndex)
            continue;
        MapElementHandle e;
        ASSERT_TRUE(m_set.engine().elementById(e, c.id)) << c.id;
        const std::uint16_t group = e->groupNumber();
        if (group < 1005 || group > 1090)
            ++outside[group];
    }
    // The message is built only when the check fails. That is why begin() may be dereferenced
    // here: the map then has at least one entry.
    EXPECT_TRUE(outside.empty()) << "first group outside: " << outside.begin()->first << " ("
                                 << outside.begin()->second << " elements)";
}

TEST_P(ManifestSet, CountriesCarryTheSystemsNumbers)
{
    std::vector<CountryInfoPtr> countries;
    m_set.engine().queryCountries(countries, 0);
    // An ASSERT, since front() below needs an entry.
    ASSERT_EQ(countries.size(), 1u);
    const CountryInfoPtr& country = countries.front();
    EXPECT_EQ(int(country->code()), systemCountryNumber(country->name()))
        << std::string(country->name().begin(), country->name().end());
}

// A new data set needs its country in systemCountryNumber() and, if it has three levels, its name
// in the level check of UpperLevelsStandOnTheLevelsBelow.
INSTANTIATE_TEST_SUITE_P(Device, ManifestSet,
    ::testing::Values("demo-town", "north-bayreuth", "liechtenstein"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        // Test names may hold only letters, digits and underscores, so "north-bayreuth" becomes
        // north_bayreuth.
        std::string name = info.param;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

// A street of every class of mapgen's table, each a side street of one main
// street: the street search (classes 1001 to 1090), the area query of route
// points and the map matcher (1001 to 1099) and the main street's crossing
// streets find each of them.
TEST(RoadClasses, EveryClassIsAStreetToTheSearchesAndTheAreaQuery)
{
    testsupport::TempDeviceRoot root;
    std::string description = "dataset \"classes\"\ncountry 17 \"Deutschland\"\nstate 9 \"Bayern\"\n"
                              "city \"Testdorf\" box 10.09000 49.99000 10.20000 50.01000\n";
    // The main street gains one point per class in the loop and is added to the description
    // afterwards. Each side street begins at such a point, which makes the crossing.
    std::string main = "street \"Querstraße\" class residential : 10.10000 50.00000";
    const std::span<const mapgen::RoadClass> classes = mapgen::roadClasses();
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        SCOPED_TRACE(classes[i].name);
        EXPECT_GE(classes[i].group, 1005);
        EXPECT_LE(classes[i].group, 1090);
        EXPECT_TRUE(classes[i].group < 1001 || classes[i].group > 1004);
        // Adding 1000 and cutting off the first digit pads the number to three digits: for i = 0,
        // 1002 becomes "002" and x is 10.10020; for i = 1 it is 10.10040. Without the padding the
        // positions would be out of order.
        const std::string x = "10.1" + std::to_string(1000 + 2 * (i + 1)).substr(1) + "0";
        // One letter per class, which gives distinct plain names for up to 26 classes.
        const std::string name = std::string("Klasse ") + char('A' + i);
        names.push_back(std::u16string(name.begin(), name.end()));
        main += ", " + x + " 50.00000";
        description += "street \"" + name + "\" class " + classes[i].name + " : " + x + " 50.00000, " + x
            + " 50.00100\n";
    }
    description += main + "\n";
    const mapgen::Result r = mapgen::generateFromText(description, "classes.txt", root.path(), {});
    ASSERT_TRUE(r.ok) << r.error;
    OpenSet set;
    ASSERT_TRUE(set.open("classes"));
    RetrievalEngineImpl& engine = set.engine();
    // A copy of the engine's filter, so that the settings not touched here stay as they are.
    SearchFilter filter = *engine.searchFilter();
    filter.typeLow = 1001;
    // The upper bound is one past the last class wanted, 1090. The area query below is given 1100
    // for 1099 in the same way.
    filter.typeHigh = 1091;
    engine.setSearchFilter(filter);

    // The town and its main street.
    std::uint32_t town = 0;
    CitySearchHandle cities;
    engine.searchCities(cities, u"Testdorf", 0, 0);
    // Stops at the first city with an area cookie. town stays 0 when none is found, which the
    // ASSERT below catches.
    for (bool more = cities && cities->isValid(); more && town == 0; more = cities->next()) {
        TableResult result;
        cities->current(result);
        if (const auto* city = std::get_if<CityRecordPtr>(&result); city && *city)
            town = std::uint32_t((*city)->areaCookie());
    }
    ASSERT_NE(town, 0u);
    // Goes through the hits until one has exactly this main name, so a street that merely matches
    // the search text is not taken. Returns an empty handle when there is none.
    auto streetNamed = [&](const std::u16string& name) {
        MoleculeSearchHandle search;
        engine.searchInArea(search, town, name.c_str());
        for (bool more = search && search->isValid(); more; more = search->next()) {
            MoleculeHandle m;
            if (search->current(m) && m && m->getMainName() == name)
                return m;
        }
        return MoleculeHandle {};
    };
    const MoleculeHandle mainStreet = streetNamed(u"Querstraße");
    ASSERT_TRUE(mainStreet);
    std::vector<std::uint32_t> crossing;
    mainStreet->getCrossingStreets(crossing);

    for (std::size_t i = 0; i < classes.size(); ++i) {
        SCOPED_TRACE(classes[i].name);
        const MoleculeHandle street = streetNamed(names[i]);
        ASSERT_TRUE(street) << "not found by the street search";
        EXPECT_EQ(street->getClassCode(), classes[i].group);
        EXPECT_NE(std::find(crossing.begin(), crossing.end(), street->getId()), crossing.end())
            << "not a crossing street";
        // The side street has two points and touches the main street only at its first, so nothing
        // divides it.
        ASSERT_EQ(street->getElements().size(), 1u);
        const std::uint32_t element = street->getElements().front();
        MapElementHandle e;
        ASSERT_TRUE(engine.elementById(e, element));
        AreaElementIteratorHandle inBox;
        FloatBox box = e->boundingBox();
        // The street runs due north, so both its points have the same x and its box has no width.
        // A margin of one coordinate step on each side gives the query an area to search.
        box.lowerX -= 1e-5f;
        box.upperX += 1e-5f;
        engine.elementsInBox(inBox, box, 1001, 1100);
        bool found = false;
        for (bool more = inBox && inBox->isValid(); more && !found; more = inBox->next()) {
            MapElementHandle current;
            // Other elements, such as pieces of the main street, may lie in the box too, so the
            // hit is identified by its id.
            found = inBox->current(current) && current && current->id() == element;
        }
        EXPECT_TRUE(found) << "not found by the area query";
    }
}

} // namespace
