// The import: roads cut into pieces, their points rounded and kept apart,
// addresses matched to pieces, places, points of interest and restrictions,
// then the description and the report.
#include "tools/osmimport/osmdata.h"
#include "tools/osmimport/osmimport.h"
#include "tools/osmimport/rules.h"

#include "foundation/geometry.h"
#include "platform/text/codepage.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace osmimport {

namespace {

// Turns an OpenStreetMap extract into a text description of a map, a tally of what was read,
// written and dropped, and a list of the placed addresses. importFile checks the options, reads
// the file and runs an Importer, whose steps fill shared members and depend on the order in run.
// Roads become pieces with final points first, addresses are matched to those pieces, city and
// postal boxes grow from the matches, and everything else then takes its city and code from them.
// Pieces are referred to by index, so m_pieces must not be reordered or shortened once cut.
constexpr std::size_t kMaxNameLength = 63; // bytes of a name in the data set's code page
constexpr std::size_t kMaxPostalLength = 15; // characters of a postal code
// Along a meridian one unit of 1e-5 degree is therefore about 1.11 m, which is the resolution of
// every UnitPoint.
constexpr double kMetresPerDegree = 111319.49079327357;
constexpr double kMatchDistance = 200.0; // an address joins a street at most this far away
constexpr double kPostalMargin = 50.0; // a postal area's box around its addresses
constexpr double kCityMargin = 100.0; // a city's box around its addresses and streets
constexpr std::int32_t kMaxSpanUnits = 500000; // 5 degrees in 1e-5 degree
constexpr int kSettlementType = 8; // the group of a settlement's point in the map

// A longitude x and latitude y in whole units of 1e-5 degree. In the description two streets meet
// where their points are equal, which is why placePoints works to keep different nodes on
// different points.
struct UnitPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const UnitPoint&) const = default;
    bool operator<(const UnitPoint& o) const { return x != o.x ? x < o.x : y < o.y; }
};

struct UnitPointHash {
    std::size_t operator()(const UnitPoint& p) const
    {
        // Packs x into the high and y into the low 32 bits. The casts through uint32 matter for
        // negative values: y = -1 widened directly to 64 bits would set the high half too and wipe
        // out x.
        return std::hash<std::uint64_t> {}((static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32)
            | static_cast<std::uint32_t>(p.y));
    }
};

// A bounding box with inclusive edges that starts out empty. The four bounds mean something once
// `empty` is false, so code that reads them directly must check the flag or know that a point was
// added.
struct UnitBox {
    bool empty = true;
    std::int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    void add(UnitPoint p)
    {
        if (empty) {
            minX = maxX = p.x;
            minY = maxY = p.y;
            empty = false;
            return;
        }
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    void add(const UnitBox& b)
    {
        // Two opposite corners are enough to cover the other box. An empty one has to be skipped,
        // since its zero bounds would otherwise stretch the box to longitude 0, latitude 0.
        if (!b.empty) {
            add(UnitPoint { b.minX, b.minY });
            add(UnitPoint { b.maxX, b.maxY });
        }
    }
    bool contains(UnitPoint p) const
    {
        return !empty && p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY;
    }
    // Multiplied as doubles because the product outgrows 32 bits: a box over the whole world is
    // 36000000 by 18000000 units.
    double area() const { return static_cast<double>(maxX - minX) * static_cast<double>(maxY - minY); }
    // Widened by metres on every side.
    UnitBox widened(double metres) const
    {
        // Degrees of longitude shrink with latitude, so the x margin is divided by the cosine at
        // the box's middle. For 50 m the latitude margin is 44.9 units, rounded up to 45; at 60
        // degrees north the longitude margin is 89.8, rounded up to 90. An empty box comes back
        // empty.
        UnitBox b = *this;
        if (empty) {
            return b;
        }
        const double midLat = (minY + maxY) / 2.0 / 1e5;
        // The floor of 0.01 keeps the division below from running away near the poles, where the
        // cosine approaches zero.
        const double cosLat = std::max(0.01, std::cos(midLat * M_PI / 180.0));
        const auto dy = static_cast<std::int32_t>(std::ceil(metres / kMetresPerDegree * 1e5));
        const auto dx = static_cast<std::int32_t>(std::ceil(metres / (kMetresPerDegree * cosLat) * 1e5));
        // Clamped to the valid range of longitude and latitude, so a box near the 180th meridian
        // stops there and does not wrap round.
        b.minX = std::max(-18000000, minX - dx);
        b.maxX = std::min(18000000, maxX + dx);
        b.minY = std::max(-9000000, minY - dy);
        b.maxY = std::min(9000000, maxY + dy);
        return b;
    }
};

// From the file's 1e-7 degree to the map's 1e-5 degree.
UnitPoint toUnit(FixedPoint p) { return UnitPoint { roundToUnit(p.x), roundToUnit(p.y) }; }

// Projected metres around a reference latitude, for centroids, sides and projections.
struct Projector {
    // Cosine of the reference latitude, which whoever builds a Projector must supply; the default
    // of 1 is right at the equator. At 60 degrees it is 0.5, so a degree of longitude counts as
    // about 55660 m.
    double cosLat = 1.0;
    double x(double lonDeg) const { return lonDeg * kMetresPerDegree * cosLat; }
    double y(double latDeg) const { return latDeg * kMetresPerDegree; }
};

// A stretch of one way between two cuts, written as one street. buildPieces fills the tags and
// nodes, placePoints the points and the id, assignAreas the city and code. Other members point to
// a piece by its index, so an unusable one is marked `dropped` and stays in the vector.
struct Piece {
    std::int64_t wayId = 0;
    int number = 0;
    std::uint32_t streetId = 0; // its id in the description, counted in output order
    std::string roadClass;
    // Positive for one way along the drawn order, negative for one way against it, 0 for both
    // directions.
    int direction = 0;
    std::u16string name;
    std::vector<std::u16string> altNames;
    std::vector<std::u16string> numbers; // the values of its ref
    // The nodes carry the topology: junctions, rings and restrictions are found by comparing the
    // ids at the front and back, not by comparing points.
    std::vector<std::int64_t> nodes;
    // One point for each entry of `nodes`, in the same order, once placePoints has run. Empty
    // before that and for a piece dropped as a single point.
    std::vector<UnitPoint> points;
    std::u16string city;
    std::u16string postcode;
    bool roundabout = false; // of a junction=roundabout way; kept only on a closed ring
    bool dropped = false;
};

// An object with a house number that parsed and a street name, not yet tied to a piece. Node and
// way ids are separate number spaces, so `id` identifies an object only together with `type`.
struct Address {
    std::int64_t id = 0;
    char type = 'n';
    UnitPoint at;
    // Degrees at the file's full precision, used to measure distances and side; `at` is the
    // rounded point used for the boxes.
    double lon = 0, lat = 0;
    std::vector<HouseNumber> numbers;
    std::u16string street;
    std::u16string city;
    std::u16string postcode;
};

// One house number on one side of a piece, side 1 being left and side 2 right in the drawn
// direction. An address such as a list of three numbers gives up to three of these with the same
// source.
struct PlacedNumber {
    std::size_t piece = 0;
    int side = 1;
    // Metres from the start of the piece to the foot of the address, which orders the numbers when
    // they are written.
    double along = 0;
    HouseNumber number;
    std::int64_t sourceId = 0;
    char sourceType = 'n';
};

// An interpolated run of numbers on one side of a piece. `first` is never above `last`, whichever
// way the source way was drawn.
struct PlacedRange {
    std::size_t piece = 0;
    int side = 1;
    std::string scheme;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

struct Poi {
    std::int64_t id = 0;
    char type = 'n';
    std::string category;
    std::u16string name;
    UnitPoint at;
    std::u16string city;
    std::u16string postcode;
};

// A municipality's outline, with the box of its outer rings to rule out most
// points quickly.
struct Municipality {
    std::u16string name;
    std::vector<OutlinePolygon> polygons;
    FixedPoint min;
    FixedPoint max;
};

// A place node: the centre of a city of its name, which reaches out to the radius of its type.
struct PlaceNode {
    std::u16string name;
    FixedPoint at;
    // In metres, compared with a great-circle distance.
    double radius = 0;
};

// Whether the ring, closed, holds the point by the even-odd rule.
bool ringHolds(const std::vector<FixedPoint>& ring, FixedPoint p)
{
    bool inside = false;
    // j trails i by one and starts at the last point, so the closing edge is tested whether or not
    // the ring repeats its first point. An empty ring never enters the loop and holds nothing.
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const FixedPoint a = ring[i];
        const FixedPoint b = ring[j];
        // The test is half open: an end exactly at the point's height counts as below, so a vertex
        // shared by two edges is not counted twice. Horizontal edges fail it, which also keeps the
        // division below from dividing by zero.
        if ((a.y > p.y) != (b.y > p.y)) {
            // Where the edge crosses the point's height; crossings to the right flip the answer.
            // In a square from 0 to 10 the point (5,5) has the right edge's crossing at 10 beyond
            // it and the left one's at 0 behind it, one flip, so it is inside. Doubles are needed
            // because a difference of two longitudes can exceed 32 bits.
            const double x = a.x + (double(p.y) - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
            if (double(p.x) < x) {
                inside = !inside;
            }
        }
    }
    return inside;
}

// A point belongs when some polygon's outer ring holds it and none of that polygon's inner rings
// does. A hole in one polygon does not exclude a point that another polygon of the same
// municipality holds.
bool municipalityHolds(const Municipality& m, FixedPoint p)
{
    if (p.x < m.min.x || p.x > m.max.x || p.y < m.min.y || p.y > m.max.y) {
        return false;
    }
    for (const OutlinePolygon& polygon : m.polygons) {
        if (ringHolds(polygon.outer, p)
            && std::none_of(polygon.inners.begin(), polygon.inners.end(),
                [&](const std::vector<FixedPoint>& inner) { return ringHolds(inner, p); })) {
            return true;
        }
    }
    return false;
}

// A settlement's point: the postal-code search lists the town of the points in
// a code's box first, and a city that owns no street leads through its point
// to the town whose streets lie around it.
struct Settlement {
    std::u16string name;
    std::u16string city;
    std::u16string postcode;
    UnitPoint at;
};

// An area (its ring without the closing point) or a waterway.
struct Surface {
    std::string kind;
    std::u16string name;
    std::vector<UnitPoint> points;
};

// A restriction resolved to two pieces, given as indexes into m_pieces, and the junction point
// between them. `mandatory` tells an "only" turn from a forbidden one.
struct Turn {
    std::int64_t relationId = 0;
    bool mandatory = false;
    std::size_t from = 0;
    std::size_t to = 0;
    UnitPoint at;
};

// Counters that keep the order in which their keys first appeared, which is the order of the
// report's lines. m_index maps a key to its position in m_lines, so lines may be appended but not
// removed or sorted.
class Report {
public:
    void add(const std::string& key, std::uint64_t n = 1)
    {
        auto [it, inserted] = m_index.try_emplace(key, m_lines.size());
        if (inserted) {
            m_lines.push_back(ReportLine { key, 0 });
        }
        m_lines[it->second].count += n;
    }
    // Makes the line exist with a count of 0, so that it shows in the report even when nothing is
    // counted and takes its place in the order now.
    void ensure(const std::string& key) { add(key, 0); }
    // For a key that was counted before: at() throws for an unknown one, which would end the whole
    // import with an error.
    void subtract(const std::string& key) { m_lines[m_index.at(key)].count -= 1; }
    std::vector<ReportLine> lines() const { return m_lines; }

private:
    std::vector<ReportLine> m_lines;
    std::unordered_map<std::string, std::size_t> m_index;
};

std::string utf8(const std::u16string& text) { return platform::toUtf8(text); }

// A text in the description's quotes, with its quotes and backslashes escaped.
std::string quoted(const std::u16string& text)
{
    std::string out = "\"";
    // Going byte by byte is sound in UTF-8, since no byte of a multi-byte character equals a quote
    // or a backslash.
    for (char c : utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string boxText(const UnitBox& b)
{
    return formatUnit(b.minX) + " " + formatUnit(b.minY) + " " + formatUnit(b.maxX) + " "
        + formatUnit(b.maxY);
}

// Holds the state of a single import. The steps add to the members and do not clear them first, so
// each import needs a fresh object, and run is to be called once.
class Importer {
public:
    Importer(const OsmData& data, const Options& options)
        : m_data(data)
        , m_options(options)
    {
    }

    bool run(ImportResult& result);

private:
    bool inBox(FixedPoint p) const
    {
        // Points on the edge of the box count as inside. Without a box every point is.
        return !m_options.hasBox
            || (p.x >= m_options.box.minX && p.x <= m_options.box.maxX && p.y >= m_options.box.minY
                && p.y <= m_options.box.maxY);
    }
    const FixedPoint* location(std::int64_t id) const
    {
        // Null means the extract does not contain the node's position, which is normal for ways
        // that reach past its edge; callers must test for it.
        auto it = m_data.locations.find(id);
        return it == m_data.locations.end() ? nullptr : &it->second;
    }
    const OsmWay* way(std::int64_t id) const
    {
        // A binary search, so it depends on the ways being in ascending order of id. Null when the
        // way is not in the extract.
        auto it = std::lower_bound(m_data.ways.begin(), m_data.ways.end(), id,
            [](const OsmWay& w, std::int64_t v) { return w.id < v; });
        return it != m_data.ways.end() && it->id == id ? &*it : nullptr;
    }
    // A text in the data set's code page. In a name (`asName`) "/", "\" and
    // "~" become "-": in the map each of them begins another piece of a name,
    // so one name would be listed as two. The search folds "-" and "/" alike.
    std::u16string text(const std::string& utf8Text, bool asName = true)
    {
        // Every text taken from a tag passes through here before it is stored or compared, so
        // equal tags give equal strings. The method also counts what it altered, once per call, so
        // a name read for several objects is counted several times.
        FittedName fitted = fitName(utf8Text, m_options.codePage);
        if (asName) {
            std::replace_if(
                fitted.text.begin(), fitted.text.end(),
                [](char16_t c) { return c == u'/' || c == u'\\' || c == u'~'; }, u'-');
        }
        if (fitted.transliterated) {
            m_report.add("names\ttransliterated");
        }
        if (fitted.removed) {
            m_report.add("names\tcharacters_removed");
        }
        if (fitted.text.size() > kMaxNameLength) {
            // Cut after the replacement and before the trimming: shortening can leave a blank at
            // the end, which the loops below then remove. A text of blanks alone ends up empty,
            // and callers treat that as no name.
            fitted.text.resize(kMaxNameLength);
            m_report.add("names\ttruncated");
        }
        while (!fitted.text.empty() && fitted.text.back() == u' ') {
            fitted.text.pop_back();
        }
        while (!fitted.text.empty() && fitted.text.front() == u' ') {
            fitted.text.erase(0, 1);
        }
        return fitted.text;
    }

    bool checkSpan(ImportResult& result);
    void buildPieces();
    void placePoints();
    void markRoundabouts();
    void readAddresses();
    void matchAddresses();
    void readInterpolations();
    void buildAreas();
    void assignAreas();
    void dropDuplicateNumbers();
    void readPois();
    // The city of a point that names none of its own: the municipality whose
    // outline holds it, else the nearest place node within its radius, else
    // the smallest city box that holds it; empty when none does.
    std::u16string cityAt(FixedPoint p) const;
    std::u16string postalAt(UnitPoint p) const;
    // The postal code of a point in a city that names none of its own: the
    // smallest box of the city's own codes that holds it, else the city's most
    // frequent code; for a city without codes the smallest box of any.
    std::u16string postalFor(const std::u16string& city, UnitPoint p) const;
    void placeSettlements();
    // The city of that name, compared as street names are (case and blanks folded); empty when none.
    std::u16string cityNamed(const std::u16string& name) const;
    void readRestrictions();
    void readSurfaces();
    // The located, rounded points of nodes, consecutive repeats merged;
    // false when a node has no location. `inBox` tells whether one lies in the box.
    bool unitPoints(
        const std::vector<std::int64_t>& nodes, std::vector<UnitPoint>& out, bool& reachesBox) const;
    std::string write() const;

    // References, so the data and options must outlive the importer. Pointers into the data's
    // ways, nodes and members are held across steps and rely on it staying unchanged.
    const OsmData& m_data;
    const Options& m_options;
    Report m_report;
    std::vector<Piece> m_pieces;
    // Way id to the indexes of its pieces in drawn order. Filled in run after the dropping is
    // done, so it leaves out dropped pieces, and a road without a usable piece has no entry.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> m_wayPieces;
    std::unordered_map<std::int64_t, UnitPoint> m_placed; // node -> its point after moving
    std::vector<Address> m_addresses;
    std::vector<PlacedNumber> m_numbers;
    std::vector<PlacedRange> m_ranges;
    // Ordered maps, so the output does not depend on hashing: the description lists cities by
    // name, and a tie between two names goes to the one that sorts first.
    std::map<std::u16string, UnitBox> m_cities;
    std::map<std::u16string, UnitBox> m_postals;
    std::map<std::u16string, std::set<std::u16string>> m_cityPostcodes;
    // Counts matched addresses, so postalFor can fall back to a city's most frequent code.
    std::map<std::u16string, std::map<std::u16string, int>> m_cityCodeCounts; // addresses per city and code
    std::map<std::pair<std::u16string, std::u16string>, UnitPoint> m_codeSites; // city, code -> first address
    std::vector<Settlement> m_settlements;
    std::vector<Municipality> m_municipalities;
    std::vector<PlaceNode> m_placeNodes;
    std::vector<Poi> m_pois;
    std::vector<Turn> m_turns;
    std::vector<Surface> m_areas;
    std::vector<Surface> m_waterways;
    UnitBox m_rasterBox;
    std::uint32_t m_nextStreetId = 0;
    std::u16string m_countryName;
    std::u16string m_stateName;
};

// Refuses a file whose roads cover more than 5 degrees in either direction when no box was given,
// and names the clusters to choose from. It runs before any piece is built and leaves the report
// untouched.
bool Importer::checkSpan(ImportResult& result)
{
    if (m_options.hasBox) {
        return true;
    }
    UnitBox span;
    std::set<std::pair<int, int>> cells;
    for (const OsmWay& w : m_data.ways) {
        if (!findTag(w.tags, "highway")) {
            continue;
        }
        for (std::int64_t id : w.nodes) {
            if (const FixedPoint* p = location(id)) {
                span.add(toUnit(*p));
                // Rounded down, not toward zero, so that longitude -0.5 falls in cell -1 and not
                // into cell 0 together with +0.5.
                cells.emplace(
                    static_cast<int>(std::floor(p->x / 1e7)), static_cast<int>(std::floor(p->y / 1e7)));
            }
        }
    }
    if (span.empty || (span.maxX - span.minX <= kMaxSpanUnits && span.maxY - span.minY <= kMaxSpanUnits)) {
        return true;
    }
    // Clusters: occupied 1-degree cells, neighbours (diagonals included) merged.
    std::string clusters;
    std::set<std::pair<int, int>> left = cells;
    while (!left.empty()) {
        // A flood fill from any remaining cell. Cells are erased from `left` as they are pushed,
        // so each is visited once and the outer loop ends when all have been given to a cluster.
        std::vector<std::pair<int, int>> stack { *left.begin() };
        left.erase(left.begin());
        int minX = stack[0].first, maxX = minX, minY = stack[0].second, maxY = minY;
        while (!stack.empty()) {
            auto [cx, cy] = stack.back();
            stack.pop_back();
            minX = std::min(minX, cx);
            maxX = std::max(maxX, cx);
            minY = std::min(minY, cy);
            maxY = std::max(maxY, cy);
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    auto it = left.find({ cx + dx, cy + dy });
                    if (it != left.end()) {
                        stack.push_back(*it);
                        left.erase(it);
                    }
                }
            }
        }
        // The upper corner is the far edge of the last cell, hence the plus one: the single cell
        // 8,47 becomes "8,47,9,48". The order of the four numbers is the one parseBox reads.
        clusters += (clusters.empty() ? "" : "; ") + std::to_string(minX) + "," + std::to_string(minY) + ","
            + std::to_string(maxX + 1) + "," + std::to_string(maxY + 1);
    }
    result.error = "the roads span more than 5 degrees; clusters: " + clusters + "; choose one with --bbox";
    return false;
}

// Works in two passes, because a cut depends on all other roads. The first collects the usable
// roads with their runs of nodes inside the box; then the node uses are counted over all of them,
// and the second pass splits each run at the shared nodes.
void Importer::buildPieces()
{
    struct Run {
        std::int64_t wayId;
        RoadDecision decision;
        const OsmWay* source;
        std::vector<std::vector<std::int64_t>> runs;
    };
    std::vector<Run> roads;
    for (const OsmWay& w : m_data.ways) {
        if (!findTag(w.tags, "highway")) {
            continue;
        }
        // A way is read when one of its nodes lies in the box; only its runs inside are kept.
        std::vector<std::vector<std::int64_t>> runs;
        bool any = false;
        bool missing = false;
        std::vector<std::int64_t> current;
        for (std::int64_t id : w.nodes) {
            const FixedPoint* p = location(id);
            if (!p) {
                missing = true;
            }
            // A node without a location ends a run just as one outside the box does. A way that
            // leaves the box and returns gives two runs, and no segment is invented between them.
            if (p && inBox(*p)) {
                any = true;
                current.push_back(id);
            } else if (!current.empty()) {
                runs.push_back(std::move(current));
                // A moved-from vector has no guaranteed content, so it is emptied before the next
                // run starts.
                current.clear();
            }
        }
        if (!current.empty()) {
            runs.push_back(std::move(current));
        }
        // Ways that stay outside the box are skipped before the counting, so "read" covers roads
        // that reach into it.
        if (!any) {
            continue;
        }
        m_report.add("roads\tread");
        RoadDecision decision = classifyRoad(w.tags);
        if (!decision.road) {
            m_report.add("roads\tdropped\t" + decision.dropReason);
            continue;
        }
        // With a box a missing node is expected where the extract ends and just splits the run.
        // Without one the road would have an unexplained gap, so it is dropped whole.
        if (missing && !m_options.hasBox) {
            m_report.add("roads\tdropped\tmissing_nodes");
            continue;
        }
        roads.push_back(Run { w.id, decision, &w, std::move(runs) });
    }
    // Every node shared by two imported runs, or visited twice, cuts them.
    std::unordered_map<std::int64_t, int> uses;
    for (const Run& road : roads) {
        for (const auto& run : road.runs) {
            for (std::int64_t id : run) {
                ++uses[id];
            }
        }
    }
    for (const Run& road : roads) {
        const Tags& tags = road.source->tags;
        Piece base;
        base.wayId = road.wayId;
        base.roadClass = road.decision.roadClass;
        base.direction = road.decision.direction;
        base.roundabout = road.decision.roundabout;
        if (const std::string* name = findTag(tags, "name")) {
            base.name = text(*name);
        }
        // Seeded with the main name, so an alternative spelled the same is not repeated. Names are
        // compared as fitted text; the folded form below merely rules out values with nothing left
        // in them.
        std::set<std::u16string> seen { base.name };
        for (const char* key : { "alt_name", "old_name", "loc_name", "official_name", "short_name" }) {
            const std::string* value = findTag(tags, key);
            if (!value) {
                continue;
            }
            std::size_t start = 0;
            // Splits at semicolons. For "A;B" the parts start at 0 and 2, and the next start, 4,
            // ends the loop. A trailing semicolon gives one more, empty part, which is skipped.
            while (start <= value->size()) {
                std::size_t end = value->find(';', start);
                if (end == std::string::npos) {
                    end = value->size();
                }
                std::u16string alt = text(value->substr(start, end - start));
                std::u16string folded = foldName(alt);
                if (!folded.empty() && seen.insert(alt).second) {
                    base.altNames.push_back(std::move(alt));
                }
                start = end + 1;
            }
        }
        if (findTag(tags, "maxspeed")) {
            m_report.add("maxspeed\tnot_carried");
        }
        if (const std::string* ref = findTag(tags, "ref")) {
            // Each value a route number; what mapgen cannot hold is not carried.
            bool lost = false;
            std::size_t start = 0;
            while (start <= ref->size()) {
                std::size_t end = ref->find(';', start);
                if (end == std::string::npos) {
                    end = ref->size();
                }
                // Read with asName false so that the separators are still there for the next test.
                // Replaced by "-", they would turn an unusable value into a wrong route number.
                std::u16string number = text(ref->substr(start, end - start), false);
                if (number.find_first_of(u"/\\~") != std::u16string::npos) {
                    lost = true;
                } else if (!number.empty()
                    && std::find(base.numbers.begin(), base.numbers.end(), number) == base.numbers.end()) {
                    base.numbers.push_back(std::move(number));
                }
                start = end + 1;
            }
            if (lost) {
                m_report.add("ref\tnot_carried");
            }
        }
        if (road.decision.conditionalOnewayIgnored) {
            m_report.add("oneway_conditional\tignored");
        }
        int number = 0;
        for (const auto& run : road.runs) {
            std::vector<std::int64_t> nodes;
            for (std::size_t i = 0; i < run.size(); ++i) {
                nodes.push_back(run[i]);
                // Cuts at inner nodes in use elsewhere, since the first and the last node end a
                // piece anyway. With C shared, the run A B C D gives A B C and C D. A closed way A
                // B C A that meets nothing stays one piece, though A is used twice.
                const bool cut = i + 1 < run.size() && i > 0 && uses[run[i]] > 1;
                if (cut || i + 1 == run.size()) {
                    Piece piece = base;
                    piece.number = ++number;
                    piece.nodes = nodes;
                    m_pieces.push_back(std::move(piece));
                    // The next piece starts with the node that ended the previous one, so the two
                    // stay connected by that id.
                    nodes.assign(1, run[i]);
                }
            }
        }
        // Counts ways here, while placePoints counts the pieces they were cut into.
        m_report.add("roads\twritten");
    }
}

// Rounds every node of the pieces to 1e-5 degree. Consecutive points of a
// piece that round to one are merged; two different nodes that round to one
// point would join in a junction, so the one of the higher id moves to the
// nearest free point.
void Importer::placePoints()
{
    // Counted afresh over the pieces: a node where pieces end is held by several of them, and an
    // ordinary inner node by one.
    std::unordered_map<std::int64_t, int> uses;
    for (const Piece& piece : m_pieces) {
        for (std::int64_t id : piece.nodes) {
            ++uses[id];
        }
    }
    // Merge consecutive nodes of one rounded point, keeping the one other pieces meet at.
    for (Piece& piece : m_pieces) {
        std::vector<std::int64_t> kept;
        for (std::size_t i = 0; i < piece.nodes.size(); ++i) {
            const std::int64_t id = piece.nodes[i];
            if (!kept.empty() && toUnit(*location(kept.back())) == toUnit(*location(id))) {
                const bool lastIsEnd = i + 1 == piece.nodes.size();
                // Of two nodes on one rounded point the one that connects must survive. The
                // piece's last node or the more used one replaces the one kept so far, unless that
                // is the piece's first node and others use it too. Losing an end id would detach
                // the piece from its junction and from restrictions that name the node.
                if (lastIsEnd || uses[id] > uses[kept.back()]) {
                    if (kept.size() > 1 || uses[kept.back()] <= 1) {
                        kept.back() = id;
                    }
                }
                continue;
            }
            kept.push_back(id);
        }
        piece.nodes = std::move(kept);
        // Everything fell on one point, so there is no line left to draw. The test also catches
        // runs of one node, left where a way merely touches the box.
        if (piece.nodes.size() < 2) {
            piece.dropped = true;
            m_report.add("pieces\tdropped\tsingle_point");
        }
    }
    // A set, both to place a shared node once and to walk the ids in ascending order below.
    std::set<std::int64_t> nodes;
    for (const Piece& piece : m_pieces) {
        if (!piece.dropped) {
            nodes.insert(piece.nodes.begin(), piece.nodes.end());
        }
    }
    // Offsets around a point, nearest first, in a fixed order among equal distances.
    static const std::vector<UnitPoint> spiral = [] {
        std::vector<UnitPoint> offsets;
        // All offsets within 8 units each way except the centre: 17 times 17 minus 1 makes 288
        // candidates, up to about 9 m north or south.
        for (int dy = -8; dy <= 8; ++dy) {
            for (int dx = -8; dx <= 8; ++dx) {
                if (dx != 0 || dy != 0) {
                    offsets.push_back(UnitPoint { dx, dy });
                }
            }
        }
        std::stable_sort(offsets.begin(), offsets.end(), [](UnitPoint a, UnitPoint b) {
            const int da = a.x * a.x + a.y * a.y;
            const int db = b.x * b.x + b.y * b.y;
            if (da != db) {
                return da < db;
            }
            // The angle decides among equal distances, so the result is the same on every run. The
            // first four tries are one unit south, east, north and west.
            const double aa = std::atan2(a.y, a.x);
            const double ab = std::atan2(b.y, b.x);
            return aa < ab;
        });
        return offsets;
    }();
    std::unordered_set<UnitPoint, UnitPointHash> taken;
    for (std::int64_t id : nodes) { // ascending ids: the lower id keeps its point
        const UnitPoint p = toUnit(*location(id));
        // A point counts as taken whether its node rounded to it or was moved there. A later node
        // that rounds to a point already given away is therefore moved as well.
        if (taken.insert(p).second) {
            m_placed[id] = p;
            continue;
        }
        bool placed = false;
        for (UnitPoint offset : spiral) {
            const UnitPoint q { p.x + offset.x, p.y + offset.y };
            if (taken.insert(q).second) {
                m_placed[id] = q;
                placed = true;
                break;
            }
        }
        if (!placed) {
            // The node keeps its rounded point even though it is shared, so every node used by a
            // kept piece has an entry in m_placed.
            m_placed[id] = p; // a crowd of 288 nodes on one point; it joins them
        }
        m_report.add("nodes\tmoved");
    }
    for (Piece& piece : m_pieces) {
        if (piece.dropped) {
            continue;
        }
        for (std::int64_t id : piece.nodes) {
            // Looked up by id, so all pieces that share a node get the same moved point and still
            // meet.
            piece.points.push_back(m_placed[id]);
        }
        if (piece.points.size() == 3 && piece.points[0] == piece.points[2]) {
            piece.dropped = true; // there and back over one segment: no street
            m_report.add("pieces\tdropped\tdegenerate");
            continue;
        }
        // Ids run from 1 without gaps in the order of m_pieces, which is also the order write
        // uses. Later steps must therefore not drop or reorder pieces.
        piece.streetId = ++m_nextStreetId;
        m_report.add("pieces\twritten");
    }
}

// A roundabout drawn as several ways, or cut at its junctions, is a ring of
// pieces: each piece's last node is the first node of the next. The pieces of
// a closed ring, one way along their drawing, are written as roundabout
// streets (mapgen takes such a ring as one roundabout); a roundabout piece
// that closes no ring (cut by the box, or a piece dropped) stays a plain one
// way street.
void Importer::markRoundabouts()
{
    std::unordered_map<std::int64_t, std::vector<std::size_t>> byFirst;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        const Piece& p = m_pieces[i];
        // Requires traffic along the drawn order, since the walk goes from each piece's last node
        // to the piece that starts there.
        if (p.roundabout && !p.dropped && p.direction > 0) {
            byFirst[p.nodes.front()].push_back(i);
        }
    }
    std::vector<int> ring(m_pieces.size(), 0); // 0 unknown, 1 in a closed ring, -1 in none
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        Piece& p = m_pieces[i];
        if (!p.roundabout || ring[i] != 0) {
            continue;
        }
        std::vector<std::size_t> walked { i };
        bool closed = false;
        if (!p.dropped && p.direction > 0) {
            // Follows the pieces until one ends where the first began; a closed way that was not
            // cut does so at once. The bound on the length matters when a piece leads into a loop
            // that never returns to the start: without it the walk would circle forever.
            for (std::size_t at = i; walked.size() <= m_pieces.size();) {
                const std::int64_t end = m_pieces[at].nodes.back();
                if (end == p.nodes.front()) {
                    closed = true;
                    break;
                }
                const auto next = byFirst.find(end);
                // Stops where the way on is missing, ambiguous because two roundabout pieces start
                // at the node, or already settled by an earlier walk.
                if (next == byFirst.end() || next->second.size() != 1 || ring[next->second.front()] != 0) {
                    break;
                }
                at = next->second.front();
                walked.push_back(at);
            }
        }
        if (closed) {
            // Settles the whole ring at once, so it is counted once and its other pieces are
            // skipped when the outer loop reaches them.
            for (std::size_t k : walked) {
                ring[k] = 1;
            }
            m_report.add("roundabouts	written");
        } else {
            // Just the starting piece is ruled out. The others on the walk may still form a ring
            // among themselves and are tried from their own start.
            ring[i] = -1;
            p.roundabout = false;
            if (!p.dropped) {
                m_report.add("roundabouts	pieces_not_in_a_ring");
            }
        }
    }
}

// Area-weighted centroid of a closed outline, in projected metres.
bool centroid(const std::vector<FixedPoint>& ring, FixedPoint& out)
{
    if (ring.size() < 3) {
        return false;
    }
    // Works relative to the ring's first point, which keeps the products small and precise. The
    // cosine at that point is accurate enough for outlines the size of buildings or sites.
    const double lat0 = ring[0].y / 1e7;
    Projector proj { std::cos(lat0 * M_PI / 180.0) };
    const double ox = ring[0].x / 1e7;
    const double oy = ring[0].y / 1e7;
    double area2 = 0, cx = 0, cy = 0, sx = 0, sy = 0;
    // Expects the last point to repeat the first, so consecutive pairs cover every edge. `cross`
    // is twice the signed area of the triangle each edge forms with the origin.
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const double x0 = proj.x(ring[i].x / 1e7 - ox), y0 = proj.y(ring[i].y / 1e7 - oy);
        const double x1 = proj.x(ring[i + 1].x / 1e7 - ox), y1 = proj.y(ring[i + 1].y / 1e7 - oy);
        const double cross = x0 * y1 - x1 * y0;
        area2 += cross;
        cx += (x0 + x1) * cross;
        cy += (y0 + y1) * cross;
        sx += x0;
        sy += y0;
    }
    double mx, my;
    // An outline folded onto a line has no area to divide by, so the mean of its points stands in.
    // The repeated closing point is left out, hence size minus one.
    if (std::fabs(area2) < 1e-6) {
        mx = sx / static_cast<double>(ring.size() - 1);
        my = sy / static_cast<double>(ring.size() - 1);
    } else {
        // For a unit square area2 is 2 and cx is 3, which gives 3 / (3 * 2) = 0.5. A ring drawn
        // the other way round flips both signs and gives the same point.
        mx = cx / (3.0 * area2);
        my = cy / (3.0 * area2);
    }
    const double lon = ox + mx / (kMetresPerDegree * proj.cosLat);
    const double lat = oy + my / kMetresPerDegree;
    out = FixedPoint { static_cast<std::int32_t>(std::llround(lon * 1e7)),
        static_cast<std::int32_t>(std::llround(lat * 1e7)) };
    return true;
}

// The location of a node, or the centroid of a closed way; false when it has none.
bool objectPoint(const Importer*, const OsmData& data, const OsmWay& w, FixedPoint& out)
{
    // Three corners and the repeated first node make the smallest outline. Open ways have no
    // inside and are refused, as are ways with a node whose location is unknown.
    if (w.nodes.size() < 4 || w.nodes.front() != w.nodes.back()) {
        return false;
    }
    std::vector<FixedPoint> ring;
    for (std::int64_t id : w.nodes) {
        auto it = data.locations.find(id);
        if (it == data.locations.end()) {
            return false;
        }
        ring.push_back(it->second);
    }
    return centroid(ring, out);
}

void Importer::readAddresses()
{
    // Shared by nodes and ways. Each object is counted as read and then either kept or dropped
    // under one reason; the caller has already made sure that the house number tag exists, which
    // the dereference below relies on.
    auto take = [this](std::int64_t id, char type, const Tags& tags, FixedPoint at) {
        m_report.add("housenumbers\tread");
        Address a;
        a.id = id;
        a.type = type;
        a.at = toUnit(at);
        a.lon = at.x / 1e7;
        a.lat = at.y / 1e7;
        if (!parseHouseNumbers(*findTag(tags, "addr:housenumber"), a.numbers)) {
            m_report.add("housenumbers\tdropped\tnumber_form");
            return;
        }
        const std::string* street = findTag(tags, "addr:street");
        if (!street) {
            m_report.add(std::string("housenumbers\tdropped\t")
                + (findTag(tags, "addr:place") ? "place_only" : "no_street"));
            return;
        }
        a.street = text(*street);
        if (const std::string* city = findTag(tags, "addr:city")) {
            a.city = text(*city);
        }
        if (const std::string* postcode = findTag(tags, "addr:postcode")) {
            a.postcode = text(*postcode, false);
            if (a.postcode.size() > kMaxPostalLength) {
                // A code that is too long is discarded, not shortened, since a cut code would be a
                // different one. The address itself stays.
                a.postcode.clear();
            }
        }
        m_addresses.push_back(std::move(a));
    };
    for (const OsmNode& node : m_data.taggedNodes) {
        if (node.valid && findTag(node.tags, "addr:housenumber") && inBox(node.location)) {
            take(node.id, 'n', node.tags, node.location);
        }
    }
    for (const OsmWay& w : m_data.ways) {
        if (!findTag(w.tags, "addr:housenumber")) {
            continue;
        }
        FixedPoint at;
        // Nothing tells where such a way is, so its nodes decide whether it belongs to the box and
        // should show in the report at all.
        if (!objectPoint(this, m_data, w, at)) {
            // Counted only when the way has a node in the box.
            bool any = false;
            for (std::int64_t id : w.nodes) {
                const FixedPoint* p = location(id);
                any = any || (p && inBox(*p));
            }
            if (any) {
                m_report.add("housenumbers\tread");
                m_report.add("housenumbers\tdropped\tnot_an_outline");
            }
            continue;
        }
        if (inBox(at)) {
            take(w.id, 'w', w.tags, at);
        }
    }
    // The order decides which of two equal numbers survives: matching and the later duplicate pass
    // both keep the first. It also decides which address gives a postal code its settlement point.
    std::stable_sort(m_addresses.begin(), m_addresses.end(),
        [](const Address& a, const Address& b) { return a.id != b.id ? a.id < b.id : a.type < b.type; });
}

// The closest approach of one piece to a point. measure leaves `piece` at 0, as it does not know
// the index; the caller sets it. `found` stays false for a piece with fewer than two points.
struct Nearest {
    bool found = false;
    std::size_t piece = 0;
    double distance = 0;
    int side = 1;
    double along = 0;
};

// The distance from (lon, lat) to a piece, the side it lies on and the metres along the piece to its
// projection.
Nearest measure(const Piece& piece, double lon, double lat)
{
    Nearest best;
    // The projection is centred on the address, so the address is the origin and the nearest point
    // of a segment is simply the one closest to (0, 0).
    Projector proj { std::cos(lat * M_PI / 180.0) };
    double travelled = 0;
    for (std::size_t i = 0; i + 1 < piece.points.size(); ++i) {
        const double ax = proj.x(piece.points[i].x / 1e5 - lon), ay = proj.y(piece.points[i].y / 1e5 - lat);
        const double bx = proj.x(piece.points[i + 1].x / 1e5 - lon),
                     by = proj.y(piece.points[i + 1].y / 1e5 - lat);
        const double dx = bx - ax, dy = by - ay;
        const double length2 = dx * dx + dy * dy;
        // Fraction along the segment of the foot of the perpendicular, held to 0..1 so that beyond
        // an end the end itself is nearest. A segment of zero length takes its start and avoids
        // the division.
        double t = length2 > 0 ? -(ax * dx + ay * dy) / length2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double nx = ax + t * dx, ny = ay + t * dy;
        const double nLon = lon + nx / (kMetresPerDegree * proj.cosLat);
        const double nLat = lat + ny / kMetresPerDegree;
        const double distance = greatCircleDistance(lon, lat, nLon, nLat);
        // Strictly nearer, so at a corner equally far from two segments the earlier one decides
        // the side.
        if (!best.found || distance < best.distance) {
            best.found = true;
            best.distance = distance;
            // The address sits at the origin: the cross product of the segment with the vector to it.
            const double cross = dx * (0 - ay) - dy * (0 - ax);
            // On a street drawn eastward an address to the north gives a positive product and lies
            // left. One exactly on the line gives 0 and goes to the right.
            best.side = cross > 0 ? 1 : 2; // left: side 1, right: side 2
            best.along = travelled + t * std::sqrt(length2);
        }
        travelled += std::sqrt(length2);
    }
    return best;
}

// Looks up the pieces whose folded name equals the address's street, takes the nearest and stores
// its numbers there. The matched addresses also build the city and postal boxes used from
// buildAreas on, so an address that fails to match adds nothing to them.
void Importer::matchAddresses()
{
    std::unordered_map<std::u16string, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        if (!m_pieces[i].dropped && !m_pieces[i].name.empty()) {
            byName[foldName(m_pieces[i].name)].push_back(i);
        }
    }
    std::set<std::tuple<std::u16string, std::u16string, std::uint32_t, char>> seen;
    for (const Address& a : m_addresses) {
        auto it = byName.find(foldName(a.street));
        if (it == byName.end()) {
            m_report.add("housenumbers\tdropped\tno_such_street");
            continue;
        }
        // The limit is applied to the nearest piece of the name alone. The city plays no part, so
        // a street of the same name in the next town can win if it is closer.
        Nearest best;
        for (std::size_t i : it->second) {
            Nearest n = measure(m_pieces[i], a.lon, a.lat);
            n.piece = i;
            if (n.found && (!best.found || n.distance < best.distance)) {
                best = n;
            }
        }
        if (!best.found || best.distance > kMatchDistance) {
            m_report.add("housenumbers\tdropped\ttoo_far");
            continue;
        }
        bool any = false;
        for (const HouseNumber& number : a.numbers) {
            // Duplicates on one street keep the lowest id; addresses come in id order.
            if (!seen.emplace(foldName(a.street), a.city, number.number, number.letter).second) {
                continue;
            }
            m_numbers.push_back(PlacedNumber { best.piece, best.side, best.along, number, a.id, a.type });
            m_report.add("housenumbers\tnumbers_written");
            any = true;
        }
        // An object counts as a duplicate when none of its numbers was new; one new number is
        // enough to count it as written.
        if (!any) {
            m_report.add("housenumbers\tdropped\tduplicate");
            continue;
        }
        m_report.add("housenumbers\twritten");
        if (!a.city.empty()) {
            UnitBox& box = m_cities[a.city];
            box.add(a.at);
            // The whole piece is included, not just the address, so that a city's box covers the
            // streets its addresses stand on.
            for (UnitPoint p : m_pieces[best.piece].points) {
                box.add(p);
            }
            if (!a.postcode.empty()) {
                m_cityPostcodes[a.city].insert(a.postcode);
                ++m_cityCodeCounts[a.city][a.postcode];
                // try_emplace leaves an existing entry alone, so the site stays with the address
                // of the lowest id.
                m_codeSites.try_emplace({ a.city, a.postcode }, a.at);
            }
        }
        if (!a.postcode.empty()) {
            m_postals[a.postcode].add(a.at);
        }
    }
}

// Gives each interpolation way to the nearest piece of its street, much as matchAddresses does,
// but measured from one node of the way. The two end nodes supply the range of numbers.
void Importer::readInterpolations()
{
    std::unordered_map<std::int64_t, const OsmNode*> nodes;
    for (const OsmNode& node : m_data.taggedNodes) {
        nodes[node.id] = &node;
    }
    std::unordered_map<std::u16string, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        if (!m_pieces[i].dropped && !m_pieces[i].name.empty()) {
            byName[foldName(m_pieces[i].name)].push_back(i);
        }
    }
    for (const OsmWay& w : m_data.ways) {
        const std::string* scheme = findTag(w.tags, "addr:interpolation");
        if (!scheme || w.nodes.size() < 2) {
            continue;
        }
        // The middle entry of the node list stands for the way when testing the box and measuring.
        // With two nodes it is the second, with five the third.
        const FixedPoint* mid = location(w.nodes[w.nodes.size() / 2]);
        if (!mid || !inBox(*mid)) {
            continue;
        }
        m_report.add("interpolations\tread");
        if (*scheme != "odd" && *scheme != "even" && *scheme != "all") {
            m_report.add("interpolations\tdropped\tscheme");
            continue;
        }
        auto endNode = [&](std::int64_t id) -> const OsmNode* {
            auto it = nodes.find(id);
            return it == nodes.end() ? nullptr : it->second;
        };
        const OsmNode* first = endNode(w.nodes.front());
        const OsmNode* last = endNode(w.nodes.back());
        std::vector<HouseNumber> a, b;
        // Each end must carry exactly one number: a list such as "2;4" leaves open where the range
        // begins. The order of the tests guards the dereferences.
        if (!first || !last || !findTag(first->tags, "addr:housenumber")
            || !findTag(last->tags, "addr:housenumber")
            || !parseHouseNumbers(*findTag(first->tags, "addr:housenumber"), a)
            || !parseHouseNumbers(*findTag(last->tags, "addr:housenumber"), b) || a.size() != 1
            || b.size() != 1) {
            m_report.add("interpolations\tdropped\tend_numbers");
            continue;
        }
        const std::string* street = findTag(w.tags, "addr:street");
        // The way's own street comes first, then that of its first node. Without either the lookup
        // fails and it is reported as having no such street.
        if (!street) {
            street = findTag(first->tags, "addr:street");
        }
        auto it = street ? byName.find(foldName(text(*street))) : byName.end();
        if (it == byName.end()) {
            m_report.add("interpolations\tdropped\tno_such_street");
            continue;
        }
        Nearest best;
        for (std::size_t i : it->second) {
            Nearest n = measure(m_pieces[i], mid->x / 1e7, mid->y / 1e7);
            n.piece = i;
            if (n.found && (!best.found || n.distance < best.distance)) {
                best = n;
            }
        }
        if (!best.found || best.distance > kMatchDistance) {
            m_report.add("interpolations\tdropped\ttoo_far");
            continue;
        }
        m_ranges.push_back(PlacedRange { best.piece, best.side, *scheme, std::min(a[0].number, b[0].number),
            std::max(a[0].number, b[0].number) });
        m_report.add("interpolations\twritten");
    }
}

void Importer::buildAreas()
{
    // Postal areas and cities from addresses were gathered while matching; widen them now.
    for (auto& [code, box] : m_postals) {
        box = box.widened(kPostalMargin);
    }
    for (auto& [name, box] : m_cities) {
        box = box.widened(kCityMargin);
    }
    // Municipalities whose outline lies wholly in the extract.
    for (const OsmRelation& r : m_data.relations) {
        const std::string* boundary = findTag(r.tags, "boundary");
        const std::string* level = findTag(r.tags, "admin_level");
        const std::string* name = findTag(r.tags, "name");
        if (!boundary || *boundary != "administrative" || !level || *level != "8" || !name) {
            continue;
        }
        UnitBox box;
        bool complete = true;
        bool inside = false;
        for (const OsmMember& m : r.members) {
            if (m.type != 'w') {
                continue;
            }
            const OsmWay* w = way(m.ref);
            // One member way or node that is not in the extract makes the outline incomplete. A
            // box from the remaining part would be too small and would give points to the wrong
            // city.
            if (!w) {
                complete = false;
                break;
            }
            for (std::int64_t id : w->nodes) {
                const FixedPoint* p = location(id);
                if (!p) {
                    complete = false;
                    break;
                }
                // One node of the outline inside the import's box is enough, so a municipality cut
                // by the box still counts. `box` covers the full outline either way.
                inside = inside || inBox(*p);
                box.add(toUnit(*p));
            }
        }
        if (!complete || box.empty) {
            m_report.add("boundaries\tincomplete");
            continue;
        }
        if (inside) {
            // United with the box of its addresses: a street that its
            // addresses give to the municipality must lie in its area, also
            // where they stand beyond the outline.
            const std::u16string cityName = text(*name);
            m_cities[cityName].add(box);
            m_report.add("boundaries\twritten");
            // The outline itself decides which points without a city of their own are the municipality's.
            Municipality m;
            m.name = cityName;
            if (!assembleOutline(m_data, r, m.polygons)) {
                // The box added above stays, so the municipality is still written as a city. It
                // just has no exact outline for cityAt to test.
                m_report.add("boundaries\tnot_assembled");
                continue;
            }
            // Starts from a real point of the first outer ring, so the comparisons below need no
            // empty state. It relies on assembleOutline succeeding with at least one polygon that
            // has points. Inner rings cannot reach outside and are left out.
            m.min = m.max = m.polygons.front().outer.front();
            for (const OutlinePolygon& polygon : m.polygons) {
                for (FixedPoint p : polygon.outer) {
                    m.min = FixedPoint { std::min(m.min.x, p.x), std::min(m.min.y, p.y) };
                    m.max = FixedPoint { std::max(m.max.x, p.x), std::max(m.max.y, p.y) };
                }
            }
            m_municipalities.push_back(std::move(m));
        }
    }
    // Place nodes of a name no address carries.
    for (const OsmNode& node : m_data.taggedNodes) {
        const std::string* place = findTag(node.tags, "place");
        const std::string* name = findTag(node.tags, "name");
        if (!node.valid || !place || !name || !inBox(node.location)) {
            continue;
        }
        // The reach in metres by type of place. Other place values are skipped and give neither a
        // city nor a centre.
        double radius = 0;
        if (*place == "city") {
            radius = 5000;
        } else if (*place == "town") {
            radius = 2500;
        } else if (*place == "village") {
            radius = 1000;
        } else if (*place == "suburb") {
            radius = 800;
        } else if (*place == "hamlet") {
            radius = 300;
        } else {
            continue;
        }
        std::u16string cityName = text(*name);
        // Stored before the test for a known city, because cityAt and placeSettlements use the
        // centre even when the city already has a box from addresses or an outline.
        m_placeNodes.push_back(PlaceNode { cityName, node.location, radius });
        if (m_cities.count(cityName)) {
            continue;
        }
        UnitBox box;
        box.add(toUnit(node.location));
        m_cities[cityName] = box.widened(radius);
        m_report.add("places\twritten");
    }
}

// A number given twice on a street of one city keeps the object that came first
// (the lowest id). Matching compares the addresses' own cities, which one of the
// two may lack; the cities of the pieces, known only now, decide.
void Importer::dropDuplicateNumbers()
{
    // Must run after assignAreas, which sets the piece's city, and before the addresses are
    // written. Going through m_numbers in order keeps the lowest id, since matching filled it in
    // that order.
    std::set<std::tuple<std::u16string, std::u16string, std::uint32_t, char>> seen;
    std::map<std::pair<char, std::int64_t>, std::pair<int, int>> bySource; // kept, removed
    std::vector<PlacedNumber> kept;
    for (const PlacedNumber& n : m_numbers) {
        const Piece& p = m_pieces[n.piece];
        std::pair<int, int>& source = bySource[{ n.sourceType, n.sourceId }];
        if (seen.emplace(foldName(p.name), p.city, n.number.number, n.number.letter).second) {
            kept.push_back(n);
            ++source.first;
        } else {
            // Takes back what matchAddresses counted, so the totals agree with the numbers that
            // end up in the description.
            m_report.subtract("housenumbers\tnumbers_written");
            ++source.second;
        }
    }
    for (const auto& [id, source] : bySource) {
        // An object moves from written to dropped when all of its numbers went. If one of three
        // numbers survives, the object remains written.
        if (source.first == 0 && source.second > 0) {
            m_report.subtract("housenumbers\twritten");
            m_report.add("housenumbers\tdropped\tduplicate");
        }
    }
    m_numbers = std::move(kept);
}

// Gives each piece a city and then a postal code, the most specific evidence first. The city comes
// from the piece's own addresses, else from where its first point lies. The code comes from its
// own addresses, then from those of the same street in the same city, then from the boxes. Codes
// wait until all cities are known, because the street's votes are grouped by city.
void Importer::assignAreas()
{
    std::vector<std::map<std::u16string, int>> cityVotes(m_pieces.size()), postVotes(m_pieces.size());
    std::unordered_map<std::int64_t, const Address*> addressOf;
    for (const Address& a : m_addresses) {
        // Doubling the id and adding 1 for ways keeps node 5 (10) apart from way 5 (11) in one
        // key.
        addressOf[a.id * 2 + (a.type == 'w' ? 1 : 0)] = &a;
    }
    std::set<std::pair<std::int64_t, char>> counted;
    for (const PlacedNumber& n : m_numbers) {
        // One vote per object: a building with five numbers counts no more than one with a single
        // number.
        if (!counted.emplace(n.sourceId, n.sourceType).second) {
            continue;
        }
        const Address* a = addressOf[n.sourceId * 2 + (n.sourceType == 'w' ? 1 : 0)];
        if (!a) {
            continue;
        }
        if (!a->city.empty()) {
            ++cityVotes[n.piece][a->city];
        }
        if (!a->postcode.empty()) {
            ++postVotes[n.piece][a->postcode];
        }
    }
    auto majority = [](const std::map<std::u16string, int>& votes) {
        std::u16string best;
        int count = 0;
        for (const auto& [name, n] : votes) {
            // Strictly greater, so on a tie the name that sorts first wins and the result stays
            // repeatable. Without votes the answer is empty.
            if (n > count) {
                best = name;
                count = n;
            }
        }
        return best;
    };
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        Piece& piece = m_pieces[i];
        if (piece.dropped) {
            continue;
        }
        piece.city = majority(cityVotes[i]);
        if (piece.city.empty()) {
            const UnitPoint first = piece.points.front();
            // Back from 1e-5 to 1e-7 degree; the largest value, 180 degrees, becomes 1800000000
            // and still fits 32 bits.
            piece.city = cityAt(FixedPoint { first.x * 100, first.y * 100 });
        }
    }
    // A street's own addresses give its postal code to every piece of it in
    // its city, before any box: boxes of neighbouring codes overlap.
    std::map<std::pair<std::u16string, std::u16string>, std::map<std::u16string, int>> streetVotes;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        const Piece& piece = m_pieces[i];
        if (!piece.dropped && !piece.name.empty()) {
            for (const auto& [code, n] : postVotes[i]) {
                // Pools the votes over all pieces of the street. A piece between two junctions
                // with no house of its own then gets the code of its neighbours.
                streetVotes[{ foldName(piece.name), piece.city }][code] += n;
            }
        }
    }
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        Piece& piece = m_pieces[i];
        if (piece.dropped) {
            continue;
        }
        piece.postcode = majority(postVotes[i]);
        if (piece.postcode.empty() && !piece.name.empty()) {
            auto street = streetVotes.find({ foldName(piece.name), piece.city });
            if (street != streetVotes.end()) {
                piece.postcode = majority(street->second);
            }
        }
        if (piece.postcode.empty()) {
            piece.postcode = postalFor(piece.city, piece.points.front());
        }
    }
}

// The name of the smallest box that holds the point; empty when none does.
std::u16string smallestBoxHolding(const std::map<std::u16string, UnitBox>& boxes, UnitPoint p)
{
    std::u16string best;
    double area = 0;
    for (const auto& [name, box] : boxes) {
        // The smallest box is taken as the most specific, for example that of a village inside the
        // box of a larger town.
        if (box.contains(p) && (best.empty() || box.area() < area)) {
            best = name;
            area = box.area();
        }
    }
    return best;
}

std::u16string Importer::cityNamed(const std::u16string& name) const
{
    // An exact match is returned at once. Otherwise the spelling used in m_cities is returned, not
    // the caller's, so that a later comparison or lookup by name finds the city.
    if (name.empty() || m_cities.count(name)) {
        return name;
    }
    const std::u16string folded = foldName(name);
    for (const auto& [city, box] : m_cities) {
        if (foldName(city) == folded) {
            return city;
        }
    }
    return {};
}

std::u16string Importer::cityAt(FixedPoint p) const
{
    // An outline is exact where boxes overlap, so it comes first; the first municipality in file
    // order that holds the point wins.
    for (const Municipality& m : m_municipalities) {
        if (municipalityHolds(m, p)) {
            return m.name;
        }
    }
    const PlaceNode* nearest = nullptr;
    double nearestDistance = 0;
    for (const PlaceNode& place : m_placeNodes) {
        const double d = greatCircleDistance(p.x / 1e7, p.y / 1e7, place.at.x / 1e7, place.at.y / 1e7);
        // A place competes only within its own radius, and the nearest of those wins. A point 900
        // m from a village and 2000 m from a town goes to the village, while one 1200 m from the
        // village goes to the town.
        if (d <= place.radius && (!nearest || d < nearestDistance)) {
            nearest = &place;
            nearestDistance = d;
        }
    }
    if (nearest) {
        return nearest->name;
    }
    return smallestBoxHolding(m_cities, toUnit(p));
}

std::u16string Importer::postalAt(UnitPoint p) const { return smallestBoxHolding(m_postals, p); }

std::u16string Importer::postalFor(const std::u16string& city, UnitPoint p) const
{
    auto codes = m_cityCodeCounts.find(city);
    // Covers an unknown or empty city too, so a piece without a city can still get a code from a
    // box.
    if (codes == m_cityCodeCounts.end() || codes->second.empty()) {
        return postalAt(p);
    }
    std::u16string best;
    double area = 0;
    for (const auto& [code, n] : codes->second) {
        auto box = m_postals.find(code);
        // Restricted to codes that addresses of this city carry, so an overlapping box of the
        // neighbouring city cannot win here.
        if (box != m_postals.end() && box->second.contains(p)
            && (best.empty() || box->second.area() < area)) {
            best = code;
            area = box->second.area();
        }
    }
    if (!best.empty()) {
        return best;
    }
    // No box of the city's codes holds the point, so its most frequent code is used, with the same
    // rule for ties as in assignAreas.
    int count = 0;
    for (const auto& [code, n] : codes->second) {
        if (n > count) {
            best = code;
            count = n;
        }
    }
    return best;
}

void Importer::placeSettlements()
{
    // A street is found by its name: a city with unnamed roads only has none.
    std::set<std::u16string> withStreets;
    for (const Piece& p : m_pieces) {
        if (!p.dropped && !p.city.empty() && !p.name.empty()) {
            withStreets.insert(p.city);
        }
    }
    // The town of a settlement: its own when it has streets, else the town
    // of the named street nearest to its point.
    auto townOf = [&](const std::u16string& name, UnitPoint at) {
        // Covers a city with a named street of its own, whose settlement points lead back to
        // itself.
        if (withStreets.count(name)) {
            return name;
        }
        const Piece* nearest = nullptr;
        double distance = 0;
        for (const Piece& p : m_pieces) {
            if (p.dropped || p.city.empty() || p.name.empty()) {
                continue;
            }
            // Looks through all named pieces that have a city, so the answer has streets whenever
            // it is not empty. Their cities do not change in the loops below, which touch the
            // names without named streets.
            const Nearest n = measure(p, at.x / 1e5, at.y / 1e5);
            if (n.found && (!nearest || n.distance < distance)) {
                nearest = &p;
                distance = n.distance;
            }
        }
        return nearest ? nearest->city : std::u16string();
    };
    // A city without streets of its own: its point is its place node, else
    // the middle of its box; its roads and points of interest are the town's.
    for (const auto& [name, box] : m_cities) {
        if (withStreets.count(name)) {
            continue;
        }
        // The box's middle, used unless a place node of that name is found; the first one in file
        // order counts.
        UnitPoint at { box.minX + (box.maxX - box.minX) / 2, box.minY + (box.maxY - box.minY) / 2 };
        for (const PlaceNode& place : m_placeNodes) {
            if (place.name == name) {
                at = toUnit(place.at);
                break;
            }
        }
        const std::u16string town = townOf(name, at);
        if (!town.empty()) {
            m_settlements.push_back(Settlement { name, town, postalFor(town, at), at });
            m_report.add("settlements\twritten");
            // Pieces that bear this name are all unnamed, as it would have streets otherwise. They
            // and the points of interest move to the town, which is why readPois has to run
            // earlier.
            for (Piece& piece : m_pieces) {
                if (piece.city == name) {
                    piece.city = town;
                }
            }
            for (Poi& poi : m_pois) {
                if (poi.city == name) {
                    poi.city = town;
                }
            }
        }
    }
    // Each postal code of a city: a point at the first address that carries it.
    for (const auto& [key, at] : m_codeSites) {
        const std::u16string town = townOf(key.first, at);
        if (!town.empty()) {
            m_settlements.push_back(Settlement { key.first, town, key.second, at });
            m_report.add("settlements\twritten");
        }
    }
}

void Importer::readPois()
{
    // Counts the object as read, then drops it under one reason or stores it with a city and
    // postal code. It needs the finished city and postal maps, hence its place after buildAreas.
    auto take = [this](std::int64_t id, char type, const Tags& tags, FixedPoint at) {
        m_report.add("pois\tread");
        const PoiCategory category = poiCategory(tags);
        if (category.category.empty()) {
            m_report.add("pois\tdropped\tnot_in_table");
            return;
        }
        const std::string* name = findTag(tags, "name");
        std::u16string fitted = name ? text(*name) : std::u16string();
        if (fitted.empty() && !category.keptUnnamed) {
            m_report.add("pois\tdropped\tunnamed");
            return;
        }
        if (fitted.empty()) {
            // Takes the category as the name, so a kind that may go unnamed still has something to
            // be listed under.
            fitted = platform::fromUtf8(category.category);
        }
        Poi poi { id, type, category.category, fitted, toUnit(at), {}, {} };
        // Its own address names its town where a city of that name exists; otherwise where it stands does.
        if (const std::string* city = findTag(tags, "addr:city")) {
            // A city name the map does not contain comes back empty, and the location then decides
            // below. The point therefore does not refer to a city without a line of its own.
            poi.city = cityNamed(text(*city));
        }
        if (poi.city.empty()) {
            poi.city = cityAt(at);
        }
        if (const std::string* postcode = findTag(tags, "addr:postcode")) {
            const std::u16string code = text(*postcode, false);
            // A code is taken from the tag only if some matched address established it, since the
            // description has lines for those codes alone. Otherwise the city and the location
            // choose one.
            if (m_postals.count(code)) {
                poi.postcode = code;
            }
        }
        if (poi.postcode.empty()) {
            poi.postcode = postalFor(poi.city, poi.at);
        }
        m_pois.push_back(std::move(poi));
        m_report.add("pois\twritten");
    };
    auto isPoi = [](const Tags& tags) {
        return findTag(tags, "amenity") || findTag(tags, "shop") || findTag(tags, "tourism")
            || findTag(tags, "leisure");
    };
    for (const OsmNode& node : m_data.taggedNodes) {
        if (node.valid && isPoi(node.tags) && inBox(node.location)) {
            take(node.id, 'n', node.tags, node.location);
        }
    }
    for (const OsmWay& w : m_data.ways) {
        if (!isPoi(w.tags)) {
            continue;
        }
        FixedPoint at;
        if (objectPoint(this, m_data, w, at)) {
            if (inBox(at)) {
                take(w.id, 'w', w.tags, at);
            }
            continue;
        }
        // As with addresses, a way without a usable outline is reported when one of its nodes lies
        // in the box.
        bool any = false;
        for (std::int64_t id : w.nodes) {
            const FixedPoint* p = location(id);
            any = any || (p && inBox(*p));
        }
        if (any) {
            m_report.add("pois\tread");
            m_report.add("pois\tdropped\tnot_an_outline");
        }
    }
}

// Resolves each restriction to the two pieces that meet at its via node. The tests go one by one
// and the first that fails gives the reason in the report, so their order decides what is counted
// where.
void Importer::readRestrictions()
{
    for (const OsmRelation& r : m_data.relations) {
        const std::string* type = findTag(r.tags, "type");
        if (!type || *type != "restriction") {
            continue;
        }
        const OsmMember* from = nullptr;
        const OsmMember* to = nullptr;
        const OsmMember* via = nullptr;
        int froms = 0, tos = 0, vias = 0;
        bool viaWay = false;
        for (const OsmMember& m : r.members) {
            if (m.role == "from") {
                from = &m;
                ++froms;
            } else if (m.role == "to") {
                to = &m;
                ++tos;
            } else if (m.role == "via") {
                via = &m;
                ++vias;
                viaWay = viaWay || m.type != 'n';
            }
        }
        // With a box, a restriction counts when one of its members reaches into it.
        const FixedPoint* viaAt = (via && via->type == 'n') ? location(via->ref) : nullptr;
        if (m_options.hasBox) {
            bool touches = viaAt && inBox(*viaAt);
            for (const OsmMember& m : r.members) {
                const OsmWay* w = m.type == 'w' ? way(m.ref) : nullptr;
                // `w` and `touches` are part of the condition, so a missing way and one already
                // known to reach the box end the search at once.
                for (std::size_t i = 0; w && !touches && i < w->nodes.size(); ++i) {
                    const FixedPoint* p = location(w->nodes[i]);
                    touches = p && inBox(*p);
                }
            }
            if (!touches) {
                continue;
            }
            if (viaAt && !inBox(*viaAt)) {
                viaAt = nullptr; // outside the box counts as missing
            }
        }
        m_report.add("restrictions\tread");
        const std::string* value = findTag(r.tags, "restriction");
        if (!value) {
            value = findTag(r.tags, "restriction:motorcar");
        }
        const std::string* except = findTag(r.tags, "except");
        if (except && except->find("motorcar") != std::string::npos) {
            m_report.add("restrictions\tdropped\texcept_motorcar");
            continue;
        }
        if (viaWay) {
            m_report.add("restrictions\tdropped\tvia_way");
            continue;
        }
        // With exactly one of each role the three pointers are set and unambiguous; the code below
        // dereferences them without further tests.
        if (froms != 1 || tos != 1 || vias != 1 || from->type != 'w' || to->type != 'w') {
            m_report.add("restrictions\tdropped\tmembers");
            continue;
        }
        if (!viaAt || !way(from->ref) || !way(to->ref)) {
            m_report.add("restrictions\tdropped\tmissing_member");
            continue;
        }
        const bool no = value && value->rfind("no_", 0) == 0;
        const bool only = value && value->rfind("only_", 0) == 0;
        static const std::set<std::string> known { "no_left_turn", "no_right_turn", "no_straight_on",
            "no_u_turn", "only_left_turn", "only_right_turn", "only_straight_on", "only_u_turn" };
        if (!value || !known.count(*value)) {
            m_report.add("restrictions\tdropped\tunknown_value");
            continue;
        }
        auto fromIt = m_wayPieces.find(from->ref);
        auto toIt = m_wayPieces.find(to->ref);
        // The way exists but gave no usable piece, because it was not a road to import or all its
        // pieces were dropped.
        if (fromIt == m_wayPieces.end() || toIt == m_wayPieces.end()) {
            m_report.add("restrictions\tdropped\tnot_a_road");
            continue;
        }
        const std::int64_t viaId = via->ref;
        std::size_t fromPiece = SIZE_MAX, toPiece = SIZE_MAX;
        for (std::size_t i : fromIt->second) {
            // A piece that ends at the via node is preferred, as traffic along the drawing arrives
            // there; one that starts there is the fallback. For a way cut into 1..7 and 7..9 with
            // via 7, this picks 1..7 and the loop below, with the preference reversed, picks 7..9.
            if (m_pieces[i].nodes.back() == viaId
                || (m_pieces[i].nodes.front() == viaId && fromPiece == SIZE_MAX)) {
                fromPiece = i;
            }
        }
        for (std::size_t i : toIt->second) {
            if (m_pieces[i].nodes.front() == viaId
                || (m_pieces[i].nodes.back() == viaId && toPiece == SIZE_MAX)) {
                toPiece = i;
            }
        }
        if (fromPiece == SIZE_MAX || toPiece == SIZE_MAX) {
            m_report.add("restrictions\tdropped\tvia_not_junction");
            continue;
        }
        if (from->ref == to->ref && *value == "no_u_turn") {
            // Turning back means leaving on the piece one came by, whereas the two loops may have
            // picked the pieces on either side of the junction.
            toPiece = fromPiece;
        }
        // The via node must join at least two pieces, so that it is a junction of the map.
        int arms = 0;
        for (const Piece& piece : m_pieces) {
            if (!piece.dropped) {
                // Counts ends, not pieces: a ring that starts and finishes at the via node brings
                // two arms by itself.
                arms += (piece.nodes.front() == viaId ? 1 : 0) + (piece.nodes.back() == viaId ? 1 : 0);
            }
        }
        const bool ringAtVia = m_pieces[toPiece].nodes.front() == m_pieces[toPiece].nodes.back();
        // Beyond the two arms, a turn from a piece onto itself makes sense just as a ban within
        // one way. An "only" turn onto a ring is refused because both ends of the ring lie at the
        // junction and the direction would be open.
        if (arms < 2 || (fromPiece == toPiece && !(no && from->ref == to->ref)) || (only && ringAtVia)) {
            m_report.add("restrictions\tdropped\tvia_not_junction");
            continue;
        }
        // The via node is an end of a kept piece at this point, so m_placed has it. Its moved
        // point is used, so that the turn sits exactly where the streets meet.
        m_turns.push_back(Turn { r.id, only && !no, fromPiece, toPiece, m_placed[viaId] });
        m_report.add("restrictions\twritten");
    }
}

bool Importer::unitPoints(
    const std::vector<std::int64_t>& nodes, std::vector<UnitPoint>& out, bool& reachesBox) const
{
    // `out` starts afresh, but `reachesBox` is only ever raised, so the caller has to set it to
    // false first. After a false return both hold what was found up to the missing node.
    out.clear();
    for (std::int64_t id : nodes) {
        const FixedPoint* p = location(id);
        if (!p) {
            return false;
        }
        reachesBox = reachesBox || inBox(*p);
        const UnitPoint u = toUnit(*p);
        if (out.empty() || !(out.back() == u)) {
            out.push_back(u);
        }
    }
    return true;
}

// Areas from closed ways and from the outer rings of complete multipolygon
// relations (inner rings are dropped and counted), waterways from their
// ways; each kept when it reaches into the box. Then the raster's box.
void Importer::readSurfaces()
{
    // Takes one ring of node ids, from a closed way or from a relation, and stores it or counts
    // the reason it was dropped. Every call counts one area as read.
    auto addArea = [&](const std::string& kind, const Tags& tags, const std::vector<std::int64_t>& ring) {
        m_report.add("areas\tread");
        std::vector<UnitPoint> points;
        bool reaches = false;
        if (!unitPoints(ring, points, reaches)) {
            m_report.add("areas\tdropped\tmissing_nodes");
            return;
        }
        if (!reaches) {
            m_report.add("areas\tdropped\toutside_box");
            return;
        }
        // The description closes an area by itself, so the repeated first point goes. Removing it
        // before the size test makes sure that three distinct corners remain.
        if (points.size() > 1 && points.front() == points.back()) {
            points.pop_back();
        }
        if (points.size() < 3) {
            m_report.add("areas\tdropped\tdegenerate");
            return;
        }
        const std::string* name = findTag(tags, "name");
        m_areas.push_back(Surface { kind, name ? text(*name) : std::u16string(), std::move(points) });
        m_report.add("areas\twritten");
    };
    // One way may become both a waterway and an area, as the two kinds are looked up
    // independently. A waterway does not have to be closed.
    for (const OsmWay& w : m_data.ways) {
        const std::string waterway = waterwayKind(w.tags);
        if (!waterway.empty()) {
            m_report.add("waterways\tread");
            std::vector<UnitPoint> points;
            bool reaches = false;
            if (!unitPoints(w.nodes, points, reaches)) {
                m_report.add("waterways\tdropped\tmissing_nodes");
            } else if (!reaches) {
                m_report.add("waterways\tdropped\toutside_box");
            } else if (points.size() < 2) {
                m_report.add("waterways\tdropped\tdegenerate");
            } else {
                const std::string* name = findTag(w.tags, "name");
                m_waterways.push_back(
                    Surface { waterway, name ? text(*name) : std::u16string(), std::move(points) });
                m_report.add("waterways\twritten");
            }
        }
        const std::string kind = areaKind(w.tags);
        if (kind.empty() || w.nodes.size() < 4 || w.nodes.front() != w.nodes.back()) {
            continue;
        }
        addArea(kind, w.tags, w.nodes);
    }
    for (const OsmRelation& r : m_data.relations) {
        const std::string* type = findTag(r.tags, "type");
        const std::string kind = areaKind(r.tags);
        if (!type || *type != "multipolygon" || kind.empty()) {
            continue;
        }
        // Outer ways joined end to end into rings; the relation counts as
        // read once per ring, or once when it is incomplete.
        std::vector<std::vector<std::int64_t>> open;
        bool complete = true;
        std::uint64_t inner = 0;
        for (const OsmMember& m : r.members) {
            if (m.type != 'w') {
                continue;
            }
            const OsmWay* w = way(m.ref);
            if (!w || w->nodes.size() < 2) {
                complete = false;
                break;
            }
            // Any role other than "inner" counts as outer, including an empty one.
            if (m.role == "inner") {
                ++inner;
            } else {
                open.push_back(w->nodes);
            }
        }
        if (!complete || open.empty()) {
            m_report.add("areas\tread");
            m_report.add("areas\tdropped\tincomplete_relation");
            continue;
        }
        std::vector<std::vector<std::int64_t>> rings;
        // Takes one way and extends it with any way that touches its open end until the ring
        // closes. A way already closed forms a ring at once, so a relation may give several.
        while (!open.empty()) {
            std::vector<std::int64_t> ring = std::move(open.front());
            open.erase(open.begin());
            while (ring.front() != ring.back()) {
                auto next = std::find_if(open.begin(), open.end(), [&](const std::vector<std::int64_t>& o) {
                    return o.front() == ring.back() || o.back() == ring.back();
                });
                if (next == open.end()) {
                    break;
                }
                if (next->front() != ring.back()) {
                    // Ways join in either drawn direction. Turned round where needed, each begins
                    // at the node the ring ends with.
                    std::reverse(next->begin(), next->end());
                }
                // Skips the first node of the added way, which is already the ring's last.
                ring.insert(ring.end(), next->begin() + 1, next->end());
                open.erase(next);
            }
            if (ring.front() != ring.back()) {
                // One ring that cannot be closed rejects the relation as a whole, including rings
                // finished before it.
                complete = false;
                break;
            }
            rings.push_back(std::move(ring));
        }
        if (!complete) {
            m_report.add("areas\tread");
            m_report.add("areas\tdropped\topen_ring");
            continue;
        }
        for (const std::vector<std::int64_t>& ring : rings) {
            addArea(kind, r.tags, ring);
        }
        if (inner > 0) {
            m_report.add("areas\tinner_rings_dropped", inner);
        }
    }
    // The raster's box: the import's box, or that of what was written.
    UnitBox box;
    if (m_options.hasBox) {
        box.add(UnitPoint { roundToUnit(m_options.box.minX), roundToUnit(m_options.box.minY) });
        box.add(UnitPoint { roundToUnit(m_options.box.maxX), roundToUnit(m_options.box.maxY) });
    } else {
        for (const Piece& p : m_pieces) {
            if (!p.dropped) {
                for (UnitPoint u : p.points) {
                    box.add(u);
                }
            }
        }
        for (const auto* list : { &m_areas, &m_waterways }) {
            for (const Surface& s : *list) {
                for (UnitPoint u : s.points) {
                    box.add(u);
                }
            }
        }
    }
    if (!box.empty) {
        // In units of 1e-5 degree. With nothing to surround, the box stays empty and write leaves
        // out the raster.
        constexpr std::int32_t kHalfDegree = 50000;
        box.minX = std::max(-18000000, box.minX - kHalfDegree);
        box.maxX = std::min(18000000, box.maxX + kHalfDegree);
        box.minY = std::max(-9000000, box.minY - kHalfDegree);
        box.maxY = std::min(9000000, box.maxY + kHalfDegree);
        m_rasterBox = box;
    }
}

// Writes the description from the finished members and changes none of them. Optional words appear
// when their value exists, so an empty city or code leaves no trace in the line.
std::string Importer::write() const
{
    auto point = [](UnitPoint p) { return formatUnit(p.x) + " " + formatUnit(p.y); };
    std::string out;
    out += "# " + m_options.name + ": imported by osmimport from " + m_options.inputName + "\n";
    out += "# replication timestamp "
        + (m_data.replicationTimestamp.empty() ? std::string("unknown") : m_data.replicationTimestamp) + "\n";
    if (m_options.hasBox) {
        out += "# box " + formatUnit(roundToUnit(m_options.box.minX)) + ","
            + formatUnit(roundToUnit(m_options.box.minY)) + "," + formatUnit(roundToUnit(m_options.box.maxX))
            + "," + formatUnit(roundToUnit(m_options.box.maxY)) + "\n";
    } else {
        out += "# box none (the whole file)\n";
    }
    out += "# \u00a9 OpenStreetMap contributors, ODbL 1.0\n";
    // The name goes in without escaping, which works because isPlainName admits no quote or
    // backslash.
    out += "dataset \"" + m_options.name + "\" codepage " + std::to_string(m_options.codePage) + "\n";
    out += "country " + m_options.countryCode + " " + quoted(m_countryName) + "\n";
    out += "state " + m_options.stateCode + " " + quoted(m_stateName) + "\n";
    for (const auto& [name, box] : m_cities) {
        out += "city " + quoted(name) + " box " + boxText(box);
        auto it = m_cityPostcodes.find(name);
        if (it != m_cityPostcodes.end() && !it->second.empty()) {
            out += " postal";
            for (const std::u16string& code : it->second) {
                out += " " + quoted(code);
            }
        }
        out += "\n";
    }
    for (const auto& [code, box] : m_postals) {
        out += "postal " + quoted(code) + " box " + boxText(box) + "\n";
    }
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        const Piece& p = m_pieces[i];
        if (p.dropped) {
            continue;
        }
        out += "street " + (p.name.empty() ? std::string("unnamed") : quoted(p.name)) + " id "
            + std::to_string(p.streetId);
        for (const std::u16string& alt : p.altNames) {
            out += " alt " + quoted(alt);
        }
        for (const std::u16string& number : p.numbers) {
            out += " number " + quoted(number);
        }
        out += " class " + p.roadClass;
        if (p.direction != 0) {
            out += p.direction > 0 ? " oneway" : " against";
        }
        if (p.roundabout) {
            out += " roundabout";
        }
        if (!p.city.empty()) {
            out += " city " + quoted(p.city);
        }
        if (!p.postcode.empty()) {
            out += " postal " + quoted(p.postcode);
        }
        std::string houses;
        // Each side is built separately, side 1 as left and side 2 as right, and the word "houses"
        // appears once if either has something.
        for (int side = 1; side <= 2; ++side) {
            std::vector<const PlacedNumber*> numbers;
            for (const PlacedNumber& n : m_numbers) {
                if (n.piece == i && n.side == side) {
                    numbers.push_back(&n);
                }
            }
            // In order along the piece, not by value, so the list follows the street. Numbers at
            // the same spot keep the order in which they were matched.
            std::stable_sort(numbers.begin(), numbers.end(),
                [](const PlacedNumber* a, const PlacedNumber* b) { return a->along < b->along; });
            std::vector<const PlacedRange*> ranges;
            for (const PlacedRange& r : m_ranges) {
                if (r.piece == i && r.side == side) {
                    ranges.push_back(&r);
                }
            }
            const char* sideName = side == 1 ? " left" : " right";
            // A range whose numbers hold every single number of the side stands alone.
            auto inRange = [](const PlacedRange& r, const HouseNumber& n) {
                // Numbers with a letter are never part of a range. For odd and even ranges the
                // parity is taken from `first`: in 2-8 the number 6 is covered and 5 is not.
                return n.letter == 0 && n.number >= r.first && n.number <= r.last
                    && (r.scheme == "all" || n.number % 2 == r.first % 2);
            };
            // True also when the side has no single numbers, so a lone range is written in its
            // short form, such as "left even 2-8".
            if (ranges.size() == 1 && std::all_of(numbers.begin(), numbers.end(), [&](const PlacedNumber* n) {
                    return inRange(*ranges[0], n->number);
                })) {
                houses += std::string(sideName) + " " + ranges[0]->scheme + " "
                    + std::to_string(ranges[0]->first) + "-" + std::to_string(ranges[0]->last);
                continue;
            }
            if (numbers.empty() && ranges.empty()) {
                continue;
            }
            // Numbers and ranges on one side: the ranges' numbers join the list.
            houses += std::string(sideName) + " list";
            for (const PlacedNumber* n : numbers) {
                houses += " " + std::to_string(n->number.number);
                if (n->number.letter) {
                    houses += n->number.letter;
                }
            }
            for (const PlacedRange* r : ranges) {
                const std::uint32_t step = r->scheme == "all" ? 1 : 2;
                for (std::uint32_t k = r->first; k <= r->last; k += step) {
                    // Skips numbers already listed. With 5 and 6 on the side and an even range
                    // 2-8, the line reads 5 6 2 4 8 if 5 comes first along the street.
                    if (std::none_of(numbers.begin(), numbers.end(), [&](const PlacedNumber* n) {
                            return n->number.letter == 0 && n->number.number == k;
                        })) {
                        houses += " " + std::to_string(k);
                    }
                }
            }
        }
        if (!houses.empty()) {
            out += " houses" + houses;
        }
        out += " :";
        for (std::size_t k = 0; k < p.points.size(); ++k) {
            out += (k ? ", " : " ") + point(p.points[k]);
        }
        out += "\n";
    }
    for (const Poi& poi : m_pois) {
        out += "poi " + quoted(poi.name) + " category " + poi.category;
        if (!poi.city.empty()) {
            out += " city " + quoted(poi.city);
        }
        if (!poi.postcode.empty()) {
            out += " postal " + quoted(poi.postcode);
        }
        out += " : " + point(poi.at) + "\n";
    }
    for (const Settlement& s : m_settlements) {
        out += "place " + quoted(s.name) + " type " + std::to_string(kSettlementType) + " city "
            + quoted(s.city);
        if (!s.postcode.empty()) {
            out += " postal " + quoted(s.postcode);
        }
        out += " : " + point(s.at) + "\n";
    }
    for (const Surface& a : m_areas) {
        out += "area " + a.kind + (a.name.empty() ? std::string() : " " + quoted(a.name)) + " :";
        for (std::size_t k = 0; k < a.points.size(); ++k) {
            out += (k ? ", " : " ") + point(a.points[k]);
        }
        out += "\n";
    }
    for (const Surface& w : m_waterways) {
        out += "waterway " + w.kind + (w.name.empty() ? std::string() : " " + quoted(w.name)) + " :";
        for (std::size_t k = 0; k < w.points.size(); ++k) {
            out += (k ? ", " : " ") + point(w.points[k]);
        }
        out += "\n";
    }
    // The raster: land over the import's box grown by half a degree, so that
    // overview scales show land around the data, and the water areas on it.
    if (!m_rasterBox.empty) {
        const UnitBox& b = m_rasterBox;
        out += "raster land : " + point({ b.minX, b.minY }) + ", " + point({ b.maxX, b.minY }) + ", "
            + point({ b.maxX, b.maxY }) + ", " + point({ b.minX, b.maxY }) + "\n";
        for (const Surface& a : m_areas) {
            if (a.kind != "water") {
                continue;
            }
            out += "raster water :";
            for (std::size_t k = 0; k < a.points.size(); ++k) {
                out += (k ? ", " : " ") + point(a.points[k]);
            }
            out += "\n";
        }
    }
    // Turns name streets by the ids written above, so both pieces must have been written;
    // readRestrictions makes sure by choosing among kept pieces.
    for (const Turn& t : m_turns) {
        out += std::string("turn ") + (t.mandatory ? "only" : "forbidden") + " id "
            + std::to_string(m_pieces[t.from].streetId) + " id " + std::to_string(m_pieces[t.to].streetId)
            + " at " + point(t.at) + "\n";
    }
    return out;
}

// Runs the steps in the order their data needs and fills the result at the end. When checkSpan
// fails it returns false with the error set and neither a description nor a report.
bool Importer::run(ImportResult& result)
{
    m_countryName = text(m_options.countryName);
    m_stateName = text(m_options.stateName);
    if (!checkSpan(result)) {
        return false;
    }
    // Creates these lines up front, so that they show with 0 when an extract has none of a kind,
    // and in a fixed order.
    for (const char* kind :
        { "roads", "housenumbers", "interpolations", "pois", "restrictions", "areas", "waterways" }) {
        m_report.ensure(std::string(kind) + "\tread");
        m_report.ensure(std::string(kind) + "\twritten");
    }
    buildPieces();
    placePoints();
    markRoundabouts();
    // Built here because the dropping is complete and readRestrictions looks pieces up by way.
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        if (!m_pieces[i].dropped) {
            m_wayPieces[m_pieces[i].wayId].push_back(i);
        }
    }
    readAddresses();
    matchAddresses();
    readInterpolations();
    buildAreas();
    assignAreas();
    dropDuplicateNumbers();
    readPois();
    placeSettlements();
    readRestrictions();
    readSurfaces();
    result.description = write();
    // Copied after all steps, so it includes the corrections made by dropDuplicateNumbers.
    result.report = m_report.lines();
    std::unordered_map<std::int64_t, const Address*> addressOf;
    for (const Address& a : m_addresses) {
        addressOf[a.id * 2 + (a.type == 'w' ? 1 : 0)] = &a;
    }
    for (const PlacedNumber& n : m_numbers) {
        // Brings back the address for its unrounded position; street and city come from the piece,
        // whose city placeSettlements may have changed since matching.
        const Address* a = addressOf[n.sourceId * 2 + (n.sourceType == 'w' ? 1 : 0)];
        const Piece& p = m_pieces[n.piece];
        if (a && !p.dropped) {
            result.addresses.push_back(WrittenAddress { n.sourceType, n.sourceId, a->lon, a->lat,
                n.number.number, n.number.letter, p.name, p.city, p.streetId, n.side });
        }
    }
    std::stable_sort(result.addresses.begin(), result.addresses.end(),
        [](const WrittenAddress& x, const WrittenAddress& y) {
            // Nodes before ways, since 'n' sorts before 'w', then by id. The stable sort leaves
            // the numbers of one object in their order.
            return std::pair(x.osmType, x.osmId) < std::pair(y.osmType, y.osmId);
        });
    return true;
}

} // namespace

// Reads "minLon,minLat,maxLon,maxLat" in degrees into units of 1e-7 degree. The numbers are parsed
// as integers, so no rounding creeps in, and `box` is left alone unless all four are valid.
bool parseBox(const std::string& text, Box& box)
{
    std::int32_t values[4] = {};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // The last part takes the rest of the text, so a fifth value leaves a comma in it and
        // fails the test for leftovers below.
        const std::size_t end = i < 3 ? text.find(',', start) : text.size();
        if (end == std::string::npos) {
            return false;
        }
        const std::string part = text.substr(start, end - start);
        // Digits, one optional sign and one optional point, at most seven decimals.
        std::size_t j = 0;
        bool negative = false;
        if (j < part.size() && (part[j] == '-' || part[j] == '+')) {
            negative = part[j] == '-';
            ++j;
        }
        std::int64_t whole = 0;
        std::size_t digits = 0;
        // At most four digits are taken, so `whole` cannot overflow; any further one remains
        // unread and makes the text invalid.
        while (j < part.size() && part[j] >= '0' && part[j] <= '9' && digits < 4) {
            whole = whole * 10 + (part[j] - '0');
            ++j;
            ++digits;
        }
        std::int64_t fraction = 0;
        int decimals = 0;
        if (j < part.size() && part[j] == '.') {
            ++j;
            while (j < part.size() && part[j] >= '0' && part[j] <= '9' && decimals < 7) {
                fraction = fraction * 10 + (part[j] - '0');
                ++j;
                ++decimals;
            }
        }
        // Requires a digit before the point and nothing left over: "8." is accepted, while ".5",
        // "8 " and eight decimals are not.
        if (digits == 0 || j != part.size()) {
            return false;
        }
        // Pads to seven decimals. "8.5" has fraction 5 with one decimal, becomes 5000000 after six
        // steps and gives 85000000 in all.
        for (int d = decimals; d < 7; ++d) {
            fraction *= 10;
        }
        std::int64_t value = whole * 10000000 + fraction;
        // Longitudes are at even positions. The sign is applied later, so one comparison covers
        // both ends, and a value that passes fits 32 bits.
        const std::int64_t limit = (i % 2 == 0 ? 180 : 90) * 10000000LL;
        if (value > limit) {
            return false;
        }
        values[i] = static_cast<std::int32_t>(negative ? -value : value);
        start = end + 1;
    }
    // Equal bounds are allowed, and a box across the 180th meridian is not, as its west edge would
    // be the larger number.
    if (values[0] > values[2] || values[1] > values[3]) {
        return false;
    }
    box = Box { values[0], values[1], values[2], values[3] };
    return true;
}

// Takes the file's name without its directory and strips known endings, leaving the rest for
// isPlainName to judge.
std::string defaultName(const std::string& inputPath)
{
    std::string name = inputPath.substr(
        inputPath.find_last_of('/') == std::string::npos ? 0 : inputPath.find_last_of('/') + 1);
    // Compression endings come first so that the one beneath is reached: "town.osm.bz2" becomes
    // "town.osm" and then "town". A name that consists of an ending alone is kept, so the result
    // does not become empty here.
    for (const char* ext : { ".gz", ".bz2", ".pbf", ".osm" }) {
        const std::string e = ext;
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
            name.resize(name.size() - e.size());
        }
    }
    return name;
}

// One to 64 ASCII letters, digits, "-" or "_". Points are refused, so a file "a.b.osm" needs a
// name given in the options, as its default would be "a.b".
bool isPlainName(const std::string& name)
{
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                || c == '_')) {
            return false;
        }
    }
    return true;
}

bool isAreaCode(const std::string& code)
{
    // With at most three characters, all digits, stoi can neither throw nor overflow. Leading
    // zeros are accepted, so "007" passes as 7.
    if (code.empty() || code.size() > 3 || code.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int value = std::stoi(code);
    return value >= 1 && value <= 255;
}

std::string ImportResult::reportText() const
{
    std::string out;
    for (const ReportLine& line : report) {
        out += line.key + "\t" + std::to_string(line.count) + "\n";
    }
    return out;
}

std::uint64_t ImportResult::count(const std::string& key) const
{
    // A key that was never counted gives 0, the same as one whose count is 0.
    for (const ReportLine& line : report) {
        if (line.key == key) {
            return line.count;
        }
    }
    return 0;
}

// Checks the options before the file is read, so a bad one fails quickly. Failures are reported in
// `error`, and exceptions derived from std::exception as well as others are turned into one and do
// not leave the function.
ImportResult importFile(const std::string& inputPath, const Options& options)
{
    ImportResult result;
    Options effective = options;
    if (effective.name.empty()) {
        effective.name = defaultName(inputPath);
    }
    if (!isPlainName(effective.name)) {
        result.error = "the map's name must be a plain name (letters, digits, \"-\" and \"_\")";
        return result;
    }
    if (effective.inputName.empty()) {
        const std::size_t slash = inputPath.find_last_of('/');
        effective.inputName = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
    }
    if (!isAreaCode(effective.countryCode) || !isAreaCode(effective.stateCode)) {
        result.error = "country and state codes are numbers from 1 to 255";
        return result;
    }
    // The two values are refused even if the platform reports them as supported. Every name in the
    // description is later fitted to this code page.
    if (!platform::isCodePageSupported(effective.codePage) || effective.codePage == 65001
        || effective.codePage == 0) {
        result.error = "code page " + std::to_string(effective.codePage) + " is not one of the device's";
        return result;
    }
    try {
        OsmData data;
        const Status status = readOsmFile(inputPath, data);
        if (!status.ok) {
            result.error = status.message;
            return result;
        }
        Importer importer(data, effective);
        // The importer refers to `data` and `effective`, both of which outlive it here. A false
        // return means that run has already set the error.
        result.ok = importer.run(result);
    } catch (const std::bad_alloc&) {
        // The result is replaced on each failure, so a caller cannot find half a description
        // beside an error. The handler for bad_alloc must come first, as the one for
        // std::exception would catch it too.
        result = ImportResult {};
        result.error = "out of memory";
    } catch (const std::exception& error) {
        result = ImportResult {};
        result.error = error.what();
    } catch (...) {
        result = ImportResult {};
        result.error = "import failed";
    }
    return result;
}

} // namespace osmimport
