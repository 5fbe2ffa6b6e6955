#include "tools/mapgen/writer.h"

#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/mapdata/levellistwriter.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/mapdisplay/isorasterwriter.h"
#include "testsupport/mapdisplay/stylelibrarywriter.h"
#include "testsupport/platform/sfswriter.h"
#include "tools/mapgen/attributes.h"
#include "tools/mapgen/description.h"
#include "tools/stylegen/styleset.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

namespace mapgen {

namespace {

namespace fs = std::filesystem;

std::uint32_t storedDirection(std::uint32_t code)
{
    return code == kAlongDrawing ? 1 : code == kAgainstDrawing ? 2 : 0;
}

// Side scheme codes of spread numbers.
std::uint16_t schemeOf(HouseSide::Form form)
{
    switch (form) {
    case HouseSide::Form::Even:
        return 12;
    case HouseSide::Form::Odd:
        return 13;
    case HouseSide::Form::All:
        return 14;
    case HouseSide::Form::List:
        return 15;
    case HouseSide::Form::None:
        break;
    }
    return 0;
}

// The numbers of one side on each of a street's elements: a range's
// numbers, or a list's entries, in runs proportional to the elements' lengths.
std::vector<std::vector<HouseNumberValue>> spread(const HouseSide& side, const std::vector<double>& lengths)
{
    std::vector<HouseNumberValue> all;
    if (side.form == HouseSide::Form::List) {
        all = side.list;
    } else if (side.form != HouseSide::Form::None) {
        const std::int64_t step = side.form == HouseSide::Form::All ? 1 : 2;
        const std::int64_t direction = side.to >= side.from ? step : -step;
        for (std::int64_t n = side.from;; n += direction) {
            all.push_back({ std::uint32_t(n), 0 });
            if (n == std::int64_t(side.to))
                break;
        }
    }
    double total = 0;
    for (double l : lengths)
        total += l;
    std::vector<std::vector<HouseNumberValue>> out(lengths.size());
    double done = 0;
    std::size_t begin = 0;
    for (std::size_t e = 0; e < lengths.size(); ++e) {
        done += lengths[e];
        std::size_t end = e + 1 == lengths.size()
            ? all.size()
            : std::min(all.size(), std::size_t(std::floor(double(all.size()) * done / total + 0.5)));
        end = std::max(end, begin);
        out[e].assign(all.begin() + std::ptrdiff_t(begin), all.begin() + std::ptrdiff_t(end));
        begin = end;
    }
    return out;
}

FloatBox floatBox(const IntBox& b) { return toFloatBox(b); }

std::string bytesText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

bool isSurface(const ComposedElement& e) { return e.area != kNoIndex || e.waterway != kNoIndex; }

// The raster is drawn from this many metres per pixel upwards.
constexpr int kRasterScale = 15;
// Land and water of the raster's colour table (0x00BBGGRR).
constexpr std::uint32_t kRasterLand = RGB(0xF0, 0xEC, 0xE2);
constexpr std::uint32_t kRasterWater = RGB(0x9C, 0xC4, 0xE8);

// A polygon clipped to a rectangle (Sutherland-Hodgman; the rectangle is
// convex, the polygon need not be). Empty when nothing is left.
std::vector<std::pair<float, float>> clipped(
    std::vector<std::pair<float, float>> points, float x0, float y0, float x1, float y1)
{
    using Point = std::pair<float, float>;
    // Each edge: the coordinate it bounds (0 x, 1 y), its value, and whether
    // the inside lies above it.
    const struct {
        int axis;
        float value;
        bool above;
    } edges[] = { { 0, x0, true }, { 0, x1, false }, { 1, y0, true }, { 1, y1, false } };
    for (const auto& e : edges) {
        if (points.empty())
            break;
        auto at = [&](const Point& p) { return e.axis == 0 ? p.first : p.second; };
        auto inside = [&](const Point& p) { return e.above ? at(p) >= e.value : at(p) <= e.value; };
        std::vector<Point> out;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point& a = points[i];
            const Point& b = points[(i + 1) % points.size()];
            if (inside(a))
                out.push_back(a);
            if (inside(a) != inside(b)) {
                const float t = (e.value - at(a)) / (at(b) - at(a));
                const Point cut { a.first + t * (b.first - a.first), a.second + t * (b.second - a.second) };
                out.push_back(e.axis == 0 ? Point { e.value, cut.second } : Point { cut.first, e.value });
            }
        }
        points = std::move(out);
    }
    if (points.size() < 3)
        points.clear();
    return points;
}

// The background raster of the land and water polygons: their box in cells
// of an eighth of its larger side (at least 0.01 degree). Each cell holds its
// polygons clipped to it, land first and water over it, so that drawing one
// cell never paints over another.
std::string rasterBytes(const std::vector<RasterPolygon>& polygons)
{
    IntBox box { polygons[0].points[0].x, polygons[0].points[0].y, polygons[0].points[0].x,
        polygons[0].points[0].y };
    for (const RasterPolygon& r : polygons)
        for (const IntPoint& p : r.points)
            box.unite({ p.x, p.y, p.x, p.y });
    const std::int32_t side = std::max({ box.upperX - box.lowerX, box.upperY - box.lowerY, 8000 });
    const float cell = float(side / 8) / 100000.0f;
    auto degrees = [](std::int32_t unit) { return float(unit) / 100000.0f; };
    testsupport::IsoRasterWriter w(
        degrees(box.lowerX), degrees(box.lowerY), degrees(box.upperX), degrees(box.upperY), cell, cell);
    w.colours({ kRasterLand, kRasterWater });
    for (std::size_t row = 0; row < w.rows(); ++row)
        for (std::size_t column = 0; column < w.columns(); ++column) {
            const float x0 = degrees(box.lowerX) + float(column) * cell;
            const float y0 = degrees(box.lowerY) + float(row) * cell;
            testsupport::IsoPolygon group;
            for (const bool water : { false, true })
                for (const RasterPolygon& r : polygons) {
                    if (r.water != water)
                        continue;
                    testsupport::IsoPolygon polygon;
                    polygon.brush = water ? 1 : 0;
                    for (const IntPoint& p : r.points)
                        polygon.points.emplace_back(degrees(p.x), degrees(p.y));
                    polygon.points = clipped(std::move(polygon.points), x0, y0, x0 + cell, y0 + cell);
                    if (!polygon.points.empty())
                        group.children.push_back(std::move(polygon));
                }
            if (group.children.size() == 1)
                w.cellGroup(row * w.columns() + column, group.children.front());
            else if (!group.children.empty())
                w.cellGroup(row * w.columns() + column, group);
        }
    return w.bytes();
}

bool writeText(const fs::path& path, const std::string& bytes)
{
    return testsupport::writeHostFile(path.string(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// A file or folder that cannot be written.
struct Failing {
    Failure& failure;
    bool operator()(const std::string& message) const
    {
        failure = { 0, message, true, errno };
        return false;
    }
};

// The three parking tables: BID2C (parking id, car-park key), ParkingLots
// (street key, car-park key, padding), sorted by the car-park key in bytes
// 4-7, and ParkingStreets (street key, element id, from, to). Each car park
// gets a street key of its own, from 1 in statement order.
bool writeParkingTables(
    const Description& d, const Composed& c, const testsupport::MapFilesBuilder& map, const fs::path& tmc)
{
    using testsupport::FsrWriter;
    using FT = FieldType;
    constexpr std::uint32_t kLotRecordSize = 92;
    FsrWriter byId({ FT::UInt32, FT::UInt32 }, 1);
    byId.setKeyOrderOnly(true);
    FsrWriter lots({ FT::UInt32, FT::UInt32 }, 0);
    lots.setKeyOrderOnly(true);
    lots.setRecordSize(kLotRecordSize);
    FsrWriter streets({ FT::UInt32, FT::UInt32, FT::UInt8, FT::UInt8 }, 1);
    streets.setKeyOrderOnly(true);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lotRows; // car-park key, street key
    for (std::size_t k = 0; k < d.carParks.size(); ++k) {
        const CarPark& park = d.carParks[k];
        const std::uint32_t streetKey = std::uint32_t(k + 1);
        byId.add({ std::int64_t(park.id), std::int64_t(park.key) });
        lotRows.emplace_back(park.key, streetKey);
        for (const CarParkStreet& street : park.streets)
            for (std::size_t e = 0; e < c.elements.size(); ++e) {
                const std::size_t s = c.elements[e].street;
                if (s == kNoIndex || d.streets[s].id != street.streetId)
                    continue;
                streets.add({ std::int64_t(streetKey), std::int64_t(map.idOf(e)), std::int64_t(street.from),
                    std::int64_t(street.to) });
            }
    }
    std::sort(lotRows.begin(), lotRows.end());
    for (const auto& [key, streetKey] : lotRows)
        lots.add({ std::int64_t(streetKey), std::int64_t(key) });
    return byId.write((tmc / "BID2C.fsr").string()) && lots.write((tmc / "ParkingLots.fsr").string())
        && streets.write((tmc / "ParkingStreets.fsr").string());
}

// One sign BMP per built-in sign name, named as the name, in tmc/signs/.
bool writeSigns(const fs::path& tmc, Failure& failure)
{
    std::error_code error;
    fs::create_directory(tmc / "signs", error);
    if (error) {
        failure = { 0, "cannot create " + (tmc / "signs").string() + ": " + error.message(), true };
        return false;
    }
    const std::string_view text = signNamesText();
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view name = text.substr(at, end - at);
        at = end + 1;
        if (!name.empty() && name.back() == '\r')
            name.remove_suffix(1);
        if (name.empty())
            continue;
        stylegen::IconImage icon;
        if (!stylegen::drawSign(name, icon)
            || !testsupport::writeHostFile(
                (tmc / "signs" / std::string(name)).string(), stylegen::iconBmp(icon))) {
            failure = { 0, "cannot write the sign " + std::string(name), true, errno };
            return false;
        }
    }
    return true;
}

} // namespace

bool writeDataFolder(const Description& d, Composed& c, const fs::path& root, bool container,
    const StyleFiles& styles, WriteCounts& counts, Failure& failure, testsupport::RoadGraph* graph)
{
    const Failing fail { failure };
    std::error_code error;
    for (const char* folder : { "maps", "kwa", "db", "tmc" }) {
        fs::create_directory(root / folder, error);
        if (error) {
            // Named within the output folder: `root` may be a hidden one.
            failure = { 0, "cannot create " + std::string(folder), true, error.value() };
            return false;
        }
    }
    auto encode = [&](const std::string& text) {
        std::string out;
        (void)encodeName(text, d.codePage, out); // checked by the parser
        return out;
    };

    JunctionAttributes junctions;
    if (!junctionAttributes(d, c, junctions, failure))
        return false;

    // Elements.
    testsupport::MapFilesBuilder map;
    map.setDatasetFlag(2);
    map.setSearchLevel(15);
    for (std::size_t index = 0; index < c.elements.size(); ++index) {
        const ComposedElement& e = c.elements[index];
        testsupport::MapElementSpec record;
        record.points = e.points;
        if (e.street != kNoIndex) {
            const Street& s = d.streets[e.street];
            // A segment's letter tells the engine which corner of its box it starts at.
            record.type = e.points.size() == 2 ? testsupport::segmentLetter(e.points[0], e.points[1]) : 'p';
            if (!s.name.empty())
                record.name.push_back({ encode(s.name), 1 });
            for (const std::string& alternative : s.alternatives)
                record.name.push_back({ encode(alternative), 1 });
            // Route numbers are the pieces after "/".
            for (const std::string& number : s.numbers)
                record.name.push_back({ "/" + encode(number), 1 });
            record.attributes = streetWord(s) | storedDirection(s.direction) | junctions.extraBits[index];
            record.group = s.roadClass->group;
            record.priority = s.roadClass->priority;
        } else if (e.area != kNoIndex || e.waterway != kNoIndex) {
            // No street flag: an area or a waterway is drawn, never routed or searched.
            const Surface& surface = e.area != kNoIndex ? d.areas[e.area] : d.waterways[e.waterway];
            if (e.area != kNoIndex)
                record.type = 'y';
            else
                record.type
                    = e.points.size() == 2 ? testsupport::segmentLetter(e.points[0], e.points[1]) : 'p';
            if (!surface.name.empty())
                record.name.push_back({ encode(surface.name), 1 });
            record.group = surface.kind->code;
            record.priority = surface.kind->level;
        } else {
            const Poi& p = d.pois[e.poi];
            record.type = 't';
            record.name.push_back({ encode(p.name), 1 });
            record.group = p.placeType != 0 ? p.placeType : p.category->code;
            record.priority = kPoiLevel;
        }
        map.add(record);
    }

    // Areas: the country, its state, the cities in the state.
    testsupport::DatasetFolderBuilder& tables = map.datasets();
    const std::uint16_t stateCode = std::uint16_t(d.countryCode << 8 | d.stateCode);
    tables.addCountry(d.countryCode, 100, encode(d.countryName));
    tables.addFederalState(stateCode, 100, encode(d.stateName));
    IntBox all { c.elements[0].points[0].x, c.elements[0].points[0].y, c.elements[0].points[0].x,
        c.elements[0].points[0].y };
    for (const ComposedElement& e : c.elements)
        for (const IntPoint& p : e.points)
            all.unite({ p.x, p.y, p.x, p.y });
    for (const City& city : d.cities)
        all.unite(city.box);
    for (const PostalArea& postal : d.postalAreas)
        all.unite(postal.box);
    // The smallest box that holds the point: where boxes overlap, the
    // smaller one is the more particular place.
    auto smallestHolding = [](const auto& areas, const IntPoint& p) -> std::size_t {
        std::size_t best = kNoIndex;
        double bestArea = 0;
        for (std::size_t i = 0; i < areas.size(); ++i) {
            const IntBox& b = areas[i].box;
            const double area = (double(b.upperX) - b.lowerX) * (double(b.upperY) - b.lowerY);
            if (boxHolds(b, p) && (best == kNoIndex || area < bestArea)) {
                best = i;
                bestArea = area;
            }
        }
        return best;
    };
    // An element's own city and postal code (those of its street or point of
    // interest) override the box rule.
    auto ownCity = [&](const ComposedElement& e) -> const std::string* {
        if (e.street != kNoIndex)
            return &d.streets[e.street].city;
        return e.poi != kNoIndex ? &d.pois[e.poi].city : nullptr;
    };
    auto ownPostal = [&](const ComposedElement& e) -> const std::string* {
        if (e.street != kNoIndex)
            return &d.streets[e.street].postal;
        return e.poi != kNoIndex ? &d.pois[e.poi].postal : nullptr;
    };
    auto cityOfElement = [&](const ComposedElement& e) -> std::size_t {
        if (const std::string* own = ownCity(e); own && !own->empty()) {
            for (std::size_t i = 0; i < d.cities.size(); ++i)
                if (d.cities[i].name == *own)
                    return i;
        }
        return smallestHolding(d.cities, e.points[0]);
    };
    auto postalOfElement = [&](const ComposedElement& e) -> std::size_t {
        if (const std::string* own = ownPostal(e); own && !own->empty()) {
            for (std::size_t i = 0; i < d.postalAreas.size(); ++i)
                if (d.postalAreas[i].code == *own)
                    return i;
        }
        return smallestHolding(d.postalAreas, e.points[0]);
    };
    using Area = testsupport::DatasetFolderBuilder::Area;
    Area country;
    country.level = 10;
    country.name = std::to_string(d.countryCode);
    country.box = floatBox(all);
    const std::size_t countryArea = tables.addArea(country);
    Area state;
    state.level = 8;
    state.name = std::to_string(stateCode);
    state.parent = std::int32_t(countryArea);
    state.box = floatBox(all);
    tables.addArea(state);
    std::vector<std::size_t> cityAreas;
    for (std::size_t i = 0; i < d.cities.size(); ++i) {
        Area city;
        // A city's area is of level 2, under the state: the searches take an
        // element's city among the levels 0 to 2 of its areas.
        city.level = 2;
        city.name = encode(d.cities[i].name);
        city.parent = std::int32_t(countryArea + 1);
        city.named = true;
        city.cityType = 101;
        // The engine finds a city's elements inside its area's box, so the box
        // holds every element of the city, also one that its own town put
        // beyond the description's box.
        IntBox box = d.cities[i].box;
        std::vector<std::size_t> own;
        for (std::size_t e = 0; e < c.elements.size(); ++e) {
            if (isSurface(c.elements[e]) || cityOfElement(c.elements[e]) != i)
                continue;
            own.push_back(e);
            city.elements.push_back(map.idOf(e));
            for (const IntPoint& p : c.elements[e].points)
                box.unite({ p.x, p.y, p.x, p.y });
        }
        city.box = floatBox(box);
        // The city list shows the postal code of the city's element: the first
        // of its elements whose code is one that the city names, else its first.
        const std::vector<std::string>& codes = d.cities[i].postalCodes;
        const auto named = std::find_if(own.begin(), own.end(), [&](std::size_t e) {
            const std::size_t postal = postalOfElement(c.elements[e]);
            return postal != kNoIndex
                && std::find(codes.begin(), codes.end(), d.postalAreas[postal].code) != codes.end();
        });
        if (!own.empty()) {
            city.elementId = map.idOf(named != own.end() ? *named : own.front());
        } else {
            // A city without elements of its own leads through its settlement
            // point: the city list gives the area of the point's own city, and
            // a target at the city lies at the point.
            for (std::size_t e = 0; e < c.elements.size(); ++e) {
                const std::size_t poi = c.elements[e].poi;
                if (poi != kNoIndex && d.pois[poi].placeType >= 1 && d.pois[poi].placeType <= 19
                    && d.pois[poi].name == d.cities[i].name) {
                    city.elementId = map.idOf(e);
                    break;
                }
            }
        }
        cityAreas.push_back(tables.addArea(city));
    }
    for (std::size_t i = 0; i < d.postalAreas.size(); ++i) {
        std::uint32_t selector = 0xFFFFFFFFu;
        for (std::size_t k = 0; k < d.cities.size() && selector == 0xFFFFFFFFu; ++k)
            for (const std::string& code : d.cities[k].postalCodes)
                if (code == d.postalAreas[i].code)
                    selector = tables.areaCookie(cityAreas[k]);
        // The country's number is the code's group: searches ask for the codes of one country.
        // The engine's postal-area search looks the box up in group 0, so each code is there too.
        const FloatBox box = floatBox(d.postalAreas[i].box);
        tables.addPostalCode(d.countryCode, encode(d.postalAreas[i].code), selector, box);
        if (d.countryCode != 0)
            tables.addPostalCode(0, encode(d.postalAreas[i].code), selector, box);
    }
    for (std::size_t e = 0; e < c.elements.size(); ++e) {
        if (isSurface(c.elements[e]))
            continue;
        const std::size_t postal = postalOfElement(c.elements[e]);
        if (postal != kNoIndex)
            tables.addElementPostalCodes(map.idOf(e), { encode(d.postalAreas[postal].code) });
    }
    tables.addCountryCookie(map.idOf(c.elements.size() - 1), d.countryCode);
    for (const SignpostRow& sign : junctions.signposts)
        tables.addSignpost(
            map.idOf(sign.element), map.idOf(sign.target), encode(sign.code), encode(sign.text));

    // House numbers, street by street.
    for (std::size_t s = 0; s < d.streets.size(); ++s) {
        const Street& street = d.streets[s];
        if (street.left.form == HouseSide::Form::None && street.right.form == HouseSide::Form::None)
            continue;
        std::vector<std::size_t> pieces;
        std::vector<double> lengths;
        for (std::size_t e = 0; e < c.elements.size(); ++e)
            if (c.elements[e].street == s) {
                pieces.push_back(e);
                lengths.push_back(c.elements[e].length);
            }
        const auto left = spread(street.left, lengths);
        const auto right = spread(street.right, lengths);
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (left[k].empty() && right[k].empty())
                continue;
            const std::uint16_t scheme1 = left[k].empty() ? 0 : schemeOf(street.left.form);
            const std::uint16_t scheme2 = right[k].empty() ? 0 : schemeOf(street.right.form);
            // A range keeps its two ends, a list every number.
            auto entries = [](const HouseSide& side, const std::vector<HouseNumberValue>& values) {
                if (side.form == HouseSide::Form::List || values.empty())
                    return values;
                return std::vector<HouseNumberValue> { values.front(), values.back() };
            };
            const auto one = entries(street.left, left[k]);
            const auto two = entries(street.right, right[k]);
            if (d.houseNumberIndex) {
                // Ranges only (the parser refuses lists): both ends of each side.
                const std::array<std::uint32_t, 4> values { one.empty() ? 0 : one.front().number,
                    one.empty() ? 0 : one.back().number, two.empty() ? 0 : two.front().number,
                    two.empty() ? 0 : two.back().number };
                const std::uint32_t widest = *std::max_element(values.begin(), values.end());
                const unsigned file = widest < 0x100 ? 1 : widest < 0x10000 ? 2 : 3;
                if (!tables.houseNumberIndex().add(
                        map.idOf(pieces[k]), file, std::uint8_t(scheme1 | scheme2 << 4), values)) {
                    failure = { 0, "house numbers of \"" + street.name + "\" do not fit the index files" };
                    return false;
                }
                continue;
            }
            const std::size_t rows = std::max(one.size(), two.size());
            for (std::size_t r = 0; r < rows; ++r) {
                const HouseNumberValue a = r < one.size() ? one[r] : HouseNumberValue {};
                const HouseNumberValue b = r < two.size() ? two[r] : HouseNumberValue {};
                tables.addHouseNumbers(map.idOf(pieces[k]), std::uint16_t(r), scheme1, scheme2, a.number,
                    b.number, std::int8_t(a.letter), std::int8_t(b.letter));
            }
        }
    }

    // Points of interest.
    for (std::size_t e = 0; e < c.elements.size(); ++e)
        if (c.elements[e].poi != kNoIndex && d.pois[c.elements[e].poi].placeType == 0) {
            const Poi& p = d.pois[c.elements[e].poi];
            tables.addGlobalPoi(p.category->code, p.subcode, encode(p.name), std::int32_t(map.idOf(e)), 0);
        }

    // The map's files and its level list.
    const fs::path maps = root / "maps";
    if (container) {
        // The map list reads the raster through the container when there is one.
        const fs::path staging = root / ".maps-staging";
        fs::create_directories(staging, error);
        if (!d.raster.empty() && !writeText(staging / (d.name + ".iso"), rasterBytes(d.raster)))
            return fail("cannot write the background raster");
        if (!map.writeContainer(staging.string(), (maps / "maps.sfs").string(), d.name))
            return fail("cannot write the map's container");
        fs::remove_all(staging, error);
    } else if (!map.write(maps.string(), d.name)) {
        return fail("cannot write the map's files");
    }
    // The style files are plain files beside the level list in both forms,
    // where the map list reads them; the raster's line follows the map line
    // (the map lines end at the first raster line).
    const std::u16string wideName = platform::fromUtf8(d.name); // letters, digits, "-" and "_"
    if (!writeText(maps / styles.dayName, styles.dayBytes)
        || !writeText(maps / styles.nightName, styles.nightBytes))
        return fail("cannot write the style files");
    testsupport::LevelListWriter levelList;
    levelList.map(wideName + u".dat", platform::fromUtf8(styles.dayName), 100000000,
        platform::fromUtf8(styles.nightName));
    if (!d.raster.empty()) {
        if (!container && !writeText(maps / (d.name + ".iso"), rasterBytes(d.raster)))
            return fail("cannot write the background raster");
        levelList.iso(kRasterScale, wideName + u".iso");
    }
    if (!levelList.writeHost((maps / (d.name + ".lvl")).string()))
        return fail("cannot write the level list");

    // The road network.
    std::array<testsupport::WrittenLevel, kMaxLevels> levels;
    writeLevels(c, levels);
    counts.levels = c.levelCount;
    for (std::size_t k = 0; k < c.levelCount; ++k) {
        counts.crossings[k] = c.levels[k].crossings.size();
        counts.links[k] = c.levels[k].links.size();
    }
    if (graph) {
        *graph = {};
        for (std::uint32_t i = 0; i < c.levels[0].crossings.size(); ++i)
            graph->crossings.push_back(
                { c.levels[0].crossings[i].position, levels[0].ids[i], levels[0].where[i] });
        for (const ComposedElement& e : c.elements)
            if (e.street != kNoIndex)
                graph->links.push_back({ e.fromCrossing, e.toCrossing, e.id, e.linkMetres,
                    d.streets[e.street].roadClass->roadType, d.streets[e.street].direction, false });
        graph->turns = c.graphTurns;
    }
    testsupport::RoadProfileWriter profile;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> contained; // level, positions, link tables
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> plain; // spatial index files
    for (std::size_t i = 0; i < c.levelCount; ++i) {
        const std::string base = "level" + std::to_string(i);
        contained.emplace_back(base + ".net", levels[i].level);
        contained.emplace_back(base + ".sep", levels[i].positions);
        plain.emplace_back(base + ".idx", levels[i].index);
        testsupport::ProfileLevel level
            = testsupport::ProfileLevel::of(levels[i], base + ".net", base + ".idx", 4096, true);
        if (i > 0)
            level.optimizationStart = c.optimizationStart[i];
        profile.levels.push_back(level);
    }
    std::vector<testsupport::LinkChain> chains;
    for (std::size_t k = 1; k < c.levelCount; ++k)
        chains.insert(chains.end(), c.chains[k].begin(), c.chains[k].end());
    if (!chains.empty()) {
        contained.emplace_back("o2s.fsr", testsupport::RoadProfileWriter::linkToSegmentsTable(chains));
        contained.emplace_back("s2o.fsr", testsupport::RoadProfileWriter::segmentToLinksTable(chains));
        profile.linkToSegments = "o2s.fsr";
        profile.segmentToLinks = "s2o.fsr";
    }
    profile.sfs = container ? 1 : 0;
    profile.defrag = d.packed ? 1 : 0;
    if (hasLinkCodes(d))
        profile.additionalAttributes = 1;
    const fs::path kwa = root / "kwa";
    if (container) {
        testsupport::SfsWriter sfs;
        for (const auto& [name, bytes] : contained)
            sfs.add(name, bytesText(bytes));
        if (!sfs.write((kwa / "kwa.sfs").string()))
            return fail("cannot write the road network's container");
    } else {
        plain.insert(plain.end(), contained.begin(), contained.end());
    }
    for (const auto& [name, bytes] : plain)
        if (!testsupport::writeHostFile((kwa / name).string(), bytes))
            return fail("cannot write " + name);
    if (!profile.write((kwa / (d.name + ".rd")).string()))
        return fail("cannot write the road network's profile");

    // Traffic: the sign icons, plain in both forms, and the parking tables.
    if (!writeSigns(root / "tmc", failure))
        return false;
    if (!d.carParks.empty() && !writeParkingTables(d, c, map, root / "tmc"))
        return fail("cannot write the parking tables");
    return true;
}

} // namespace mapgen
