/*
 * Reads a junction scene from text into route elements, junction arms and a fake map, and turns a
 * scene into a route calculation result. readJunctionScene goes line by line: it cuts the comment,
 * splits off the shape at the colon, splits the rest into words and acts on the first word. An arm
 * must follow the item it belongs to, while element statements may stand anywhere, because they
 * are collected and get their shapes after the last line. scene.map must be set before the call.
 * On a fault the scene keeps what was read up to then.
 */
#include "testsupport/guidance/junctionscene.h"

#include "platform/text/codepage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <new>
#include <utility>

namespace testsupport {

namespace {

// A route point with a single candidate that lives in the object itself. begin() and end() point
// at it and just past it, so they are valid only as long as the point is.
class SceneRoutePoint final : public IRoutePoint {
public:
    SceneRoutePoint(std::int32_t kind, std::int32_t link, FloatPoint point)
        : m_kind(kind)
    {
        m_candidate.link = link;
        m_candidate.x = point.x;
        m_candidate.y = point.y;
    }
    std::int32_t getKind() override { return m_kind; }
    std::int32_t getLink() override { return m_candidate.link; }
    FloatPoint getPoint() override { return { m_candidate.x, m_candidate.y }; }
    const RoutePointCandidate* begin() override { return &m_candidate; }
    const RoutePointCandidate* end() override { return &m_candidate + 1; }
    std::size_t size() override { return 1; }

private:
    std::int32_t m_kind;
    RoutePointCandidate m_candidate;
};

// One statement split into words; a quoted text is one word (kept with its
// quotes so that it can be told from a bare word).
bool splitWords(std::string_view text, std::vector<std::string>& words, std::string& why)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '"') {
            // The next quote closes the text whatever stands before it, so a text cannot contain a
            // quote. Spaces and tabs inside it are kept.
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) {
                why = "a text without its closing quote";
                return false;
            }
            words.emplace_back(text.substr(i, close - i + 1));
            i = close + 1;
        } else {
            // A bare word ends at white space and not at a quote: ab"c d" gives the two words ab"c
            // and d".
            std::size_t end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r')
                ++end;
            words.emplace_back(text.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

// Looking at the first quote is enough for words from splitWords, which lets a word begin with a
// quote only when it found the closing one. The empty text "" has size 2 and passes. textOf relies
// on this check, since a shorter word would make its size() - 2 wrap round.
bool isText(const std::string& word) { return word.size() >= 2 && word.front() == '"'; }
std::u16string textOf(const std::string& word) { return platform::fromUtf8(word.substr(1, word.size() - 2)); }

// Both bounds are inclusive, and `out` is left alone on failure. strtoll stops at the first
// character it cannot use, so the look at *end refuses "12m", and errno catches numbers beyond 64
// bits.
bool toInt(const std::string& word, std::int64_t low, std::int64_t high, std::int64_t& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    out = v;
    return true;
}

bool toHex(const std::string& word, std::uint32_t& out)
{
    std::string digits = word;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    // At most eight characters after the prefix keep the value within 32 bits, even where unsigned
    // long is wider.
    if (digits.empty() || digits.size() > 8)
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(digits.c_str(), &end, 16);
    // strtoul accepts a sign and would wrap "-1" round to a huge value, so signs are refused here.
    if (*end != '\0' || digits[0] == '-' || digits[0] == '+')
        return false;
    out = std::uint32_t(v);
    return true;
}

bool toFloat(const std::string& word, float& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    // strtof also reads "inf" and "nan" and gives infinity for a number that is too large;
    // isfinite turns all of these away.
    if (*end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// A point on the earth: longitude X and latitude Y in degrees.
bool toPoint(const std::string& x, const std::string& y, FloatPoint& p)
{
    return toFloat(x, p.x) && toFloat(y, p.y) && std::fabs(p.x) <= 180.0F && std::fabs(p.y) <= 90.0F;
}

// "X Y, X Y, ..." with at least one point.
bool readPoints(std::string_view text, std::vector<FloatPoint>& points)
{
    std::size_t start = 0;
    // The loop also runs when start equals the size, so that a comma at the end leaves an empty
    // last piece, which is refused for not having two words. After the real last piece start is
    // size + 1 and the loop ends.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        std::vector<std::string> words;
        std::string why;
        if (!splitWords(text.substr(start, comma - start), words, why) || words.size() != 2)
            return false;
        FloatPoint p {};
        if (!toPoint(words[0], words[1], p))
            return false;
        points.push_back(p);
        start = comma + 1;
    }
    return !points.empty();
}

// An element statement waiting for its shape, which may come from an item or arm on a later line.
// `link` keeps the sign for comparing with those; road.id holds the same bits unsigned.
struct ElementLine {
    std::int32_t link = 0;
    FakeRoad road;
};

} // namespace

RoutePointPtr fakeRoutePoint(std::int32_t kind, std::int32_t link, FloatPoint point)
{
    return zeb::adopt<RoutePointPtr>(
        static_cast<IRoutePoint*>(new (std::nothrow) SceneRoutePoint(kind, link, point)));
}

RouteCalcResult JunctionScene::result() const
{
    const RouteCursorPtr route = RouteFixture::create(elements);
    const RoutePointPtr destination
        = hasDestination ? fakeRoutePoint(destinationKind, destinationLink) : RoutePointPtr();
    // Summed wide: the reader keeps a scene's totals within 32 bits, a scene built
    // by hand may not, and then the totals stop at the largest value.
    std::int64_t time = 0;
    std::int64_t distance = 0;
    for (const RouteFixtureElement& e : elements) {
        time += e.element.time;
        distance += e.element.length;
    }
    // Two elements of 2,000,000,000 each add up to 4,000,000,000, which is passed on as
    // 2,147,483,647.
    return RouteCalcResult::ok(std::int32_t(std::min<std::int64_t>(time, INT32_MAX)),
        std::int32_t(std::min<std::int64_t>(distance, INT32_MAX)), route, RouteCalcResult::kRouteFound,
        RoutePointPtr(), destination);
}

bool readJunctionScene(std::string_view text, JunctionScene& scene, std::string& fault)
{
    std::vector<ElementLine> elementLines;
    std::int64_t totalLength = 0;
    std::int64_t totalTime = 0;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    // A last line without a line feed runs to the end of the text, and a line feed at the very end
    // starts no further line. A CR before the line feed stays in the line and splitWords skips it
    // as white space.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Empty and comment lines count too, so a fault gives the line's place in the text,
        // starting from 1.
        ++lineNumber;
        // Returns false so that a branch can set the fault and leave the function in one
        // statement.
        auto fail = [&](const std::string& why) {
            fault = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        // A "#" outside a quoted text starts a comment.
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"')
                quoted = !quoted;
            else if (line[i] == '#' && !quoted) {
                line = line.substr(0, i);
                break;
            }
        }
        std::string_view head = line;
        std::string_view shape;
        bool hasShape = false;
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            head = line.substr(0, colon);
            shape = line.substr(colon + 1);
            hasShape = true;
        }
        std::vector<std::string> words;
        std::string why;
        if (!splitWords(head, words, why))
            return fail(why);
        // Empty lines and lines with nothing but a comment end here.
        if (words.empty()) {
            if (hasShape)
                return fail("a shape without a statement");
            continue;
        }
        const std::string& what = words[0];
        std::int64_t n = 0;
        if (what == "item" || what == "armA" || what == "armB") {
            std::uint32_t word = 0;
            std::vector<FloatPoint> points;
            if (words.size() < 3 || !toInt(words[1], INT32_MIN, INT32_MAX, n) || !toHex(words[2], word))
                return fail(what + " needs LINK HEXWORD");
            if (!hasShape || !readPoints(shape, points))
                return fail(what + " needs \": X Y, X Y, ...\"");
            const auto link = std::int32_t(n);
            if (what == "item") {
                // -1 means that no length was given. The options below accept 0 and up, so a given
                // length cannot be mistaken for it.
                std::int64_t length = -1;
                std::int64_t time = 0;
                // Options are pairs in either order, such as "length 120 time 9". An unknown name,
                // a missing value and an unreadable one share one fault, and of a repeated option
                // the last counts.
                for (std::size_t i = 3; i < words.size(); i += 2) {
                    std::int64_t* target = words[i] == "length" ? &length
                        : words[i] == "time"                    ? &time
                                                                : nullptr;
                    if (!target || i + 1 >= words.size() || !toInt(words[i + 1], 0, INT32_MAX, *target))
                        return fail("item takes only length M and time S");
                }
                // A route element holds its length in whole metres.
                const double metres = length >= 0 ? double(length) : RouteFixture::polylineMetres(points);
                // A given length has passed toInt and fits; one measured along the points may not.
                // The check has to come before the element is built from it.
                if (metres > double(INT32_MAX))
                    return fail("item: the shape is longer than an element can be");
                RouteFixtureElement e;
                // The constructor gets the low 11 bits of the word, 0x234 for 0x1234; the full
                // word is stored in `attributes` further down.
                e.element = RouteElement(link, metres, std::uint16_t(word & 0x7FF), points.front(), 50.0);
                e.element.time = std::int32_t(time);
                // The route's distance and time are 32-bit sums of its items.
                totalLength += e.element.length;
                totalTime += time;
                // Checked after each item, so the fault names the line that goes over the limit,
                // and the 64-bit sums stay far from their own. A total of 2147483647 is still
                // accepted.
                if (totalLength > INT32_MAX || totalTime > INT32_MAX)
                    return fail("item: the route's total length or time is more than 2^31 - 1");
                e.element.attributes = word;
                e.element.shape = points;
                scene.elements.push_back(std::move(e));
            } else {
                if (words.size() != 3)
                    return fail(what + " takes only LINK HEXWORD");
                // An arm belongs to the last item read before it, so there has to be one.
                if (scene.elements.empty())
                    return fail(what + " before the first item");
                // The arm and its points go into two parallel vectors at the same index; the
                // search for element shapes at the end depends on that pairing.
                RouteFixtureElement& at = scene.elements.back();
                JunctionArm arm;
                arm.x = points.front().x;
                arm.y = points.front().y;
                arm.link = link;
                arm.attributes = word;
                (what == "armA" ? at.armsA : at.armsB).push_back(arm);
                (what == "armA" ? at.armShapesA : at.armShapesB).push_back(points);
            }
            continue;
        }
        if (hasShape)
            return fail(what + " takes no shape");
        if (what == "element") {
            if (words.size() < 2 || !toInt(words[1], INT32_MIN, INT32_MAX, n))
                return fail("element needs LINK");
            ElementLine e;
            e.link = std::int32_t(n);
            // A negative link keeps its bits: -5 becomes 0xFFFFFFFB. The links of a street are
            // converted in the same way, so the two can be compared.
            e.road.id = std::uint32_t(e.link);
            e.road.type = 0;
            // Most keys take one value, and the step at the end of the loop moves on by two words;
            // a signpost takes three and moves on by itself. A key whose value is missing or
            // unreadable matches no branch and ends in the fault.
            for (std::size_t i = 2; i < words.size();) {
                const std::string& key = words[i];
                const bool hasValue = i + 1 < words.size();
                if (key == "class" && hasValue && toInt(words[i + 1], 0, 65535, n)) {
                    e.road.type = std::uint32_t(n);
                } else if (key == "country" && hasValue && toInt(words[i + 1], 0, 65535, n)) {
                    e.road.country = std::uint16_t(n);
                } else if (key == "word" && hasValue && toHex(words[i + 1], e.road.attributes)) {
                } else if (key == "name" && hasValue && isText(words[i + 1])) {
                    e.road.name = textOf(words[i + 1]);
                    // The name goes to the front whatever the order of the keys: alt "B" name "A"
                    // gives the names A, B.
                    e.road.names.insert(e.road.names.begin(), e.road.name);
                } else if (key == "alt" && hasValue && isText(words[i + 1])) {
                    e.road.names.push_back(textOf(words[i + 1]));
                } else if (key == "number" && hasValue && isText(words[i + 1])) {
                    e.road.routeNumbers.push_back(textOf(words[i + 1]));
                } else if (key == "signpost" && i + 3 < words.size()
                    && toInt(words[i + 1], INT32_MIN, INT32_MAX, n) && isText(words[i + 2])
                    && isText(words[i + 3])) {
                    SignpostEntry entry;
                    entry.value = std::uint32_t(std::int32_t(n));
                    // The first substr takes the quotes off, the second keeps at most six bytes:
                    // "ABCDEFGH" gives ABCDEF.
                    entry.code = words[i + 2].substr(1, words[i + 2].size() - 2).substr(0, 6);
                    entry.text = textOf(words[i + 3]);
                    e.road.signposts.push_back(std::move(entry));
                    i += 4;
                    continue;
                } else {
                    return fail("element: cannot read \"" + key + "\"");
                }
                i += 2;
            }
            elementLines.push_back(std::move(e));
        } else if (what == "street") {
            if (words.size() < 3 || !isText(words[1]))
                return fail("street needs \"NAME\" LINK ...");
            FakeStreet street;
            street.name = textOf(words[1]);
            for (std::size_t i = 2; i < words.size(); ++i) {
                if (!toInt(words[i], INT32_MIN, INT32_MAX, n))
                    return fail("street: \"" + words[i] + "\" is not a link");
                street.elementIds.push_back(std::uint32_t(std::int32_t(n)));
            }
            scene.map->m_streets.push_back(std::move(street));
        } else if (what == "place") {
            FakeRoad place;
            FloatPoint p {};
            if (words.size() != 4 || !toPoint(words[1], words[2], p) || !isText(words[3]))
                return fail("place needs X Y \"NAME\"");
            // Elements join the map only after the last line, so the count here covers the places
            // read so far and whatever the map held at the start. In an empty map the places get
            // 0x7F000000, 0x7F000001 and so on. Element ids are their links, so links from
            // 2130706432 up can collide with places.
            place.id = 0x7F000000U + std::uint32_t(scene.map->m_roads.size());
            place.type = 920;
            place.points = { p };
            place.name = textOf(words[3]);
            place.names = { place.name };
            scene.map->m_roads.push_back(std::move(place));
        } else if (what == "destination") {
            std::int64_t kind = 0;
            if (words.size() != 3 || !toInt(words[1], INT32_MIN, INT32_MAX, kind)
                || !toInt(words[2], INT32_MIN, INT32_MAX, n))
                return fail("destination needs KIND LINK");
            // A later destination statement replaces an earlier one.
            scene.hasDestination = true;
            scene.destinationKind = std::int32_t(kind);
            scene.destinationLink = std::int32_t(n);
        } else {
            return fail("unknown statement \"" + what + "\"");
        }
    }
    // Each element takes the shape of the first item or arm of its link.
    for (ElementLine& e : elementLines) {
        for (const RouteFixtureElement& r : scene.elements) {
            // True once an arm of the item before has given its points, which ends the search.
            // Within one item its own link is tried first, then the A arms, then the B arms.
            if (!e.road.points.empty())
                break;
            if (r.element.link == e.link) {
                e.road.points = r.element.shape;
                break;
            }
            for (std::size_t i = 0; i < r.armsA.size() && e.road.points.empty(); ++i) {
                if (r.armsA[i].link == e.link)
                    e.road.points = r.armShapesA[i];
            }
            for (std::size_t i = 0; i < r.armsB.size() && e.road.points.empty(); ++i) {
                if (r.armsB[i].link == e.link)
                    e.road.points = r.armShapesB[i];
            }
        }
        // An element whose link has no item or arm is added all the same, without points. The
        // elements keep the order of their statements and come after the places.
        scene.map->m_roads.push_back(std::move(e.road));
    }
    return true;
}

} // namespace testsupport
