/*
 * Turns the text of a route file into legs, each a list of route points with optional shape
 * points. parseRouteFile walks the text line by line and sorts each line into blank, shape or
 * point; small helpers cut words at a moving position and convert them strictly. The first fault
 * stops the parse with its line number and a message, and legs may then hold the legs finished so
 * far.
 */
#include "tools/mapshot/routefile.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace mapshot {

namespace {

// Far beyond 180, so it cannot be mistaken for a longitude that was read.
constexpr float kMissing = std::numeric_limits<float>::max();

void skipBlanks(const std::string& s, std::size_t& at)
{
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t'))
        ++at;
}

// The next blank-separated word; empty at the end.
std::string word(const std::string& s, std::size_t& at)
{
    skipBlanks(s, at);
    const std::size_t from = at;
    // A comma also ends a word and is left in place for parseShape, so a word asked for at a comma
    // is empty.
    while (at < s.size() && s[at] != ' ' && s[at] != '\t' && s[at] != ',')
        ++at;
    return s.substr(from, at - from);
}

bool toDegrees(const std::string& w, float limit, float& out)
{
    if (w.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    // The number must fill the whole word: "12abc" stops at the a and is refused. Both ends of the
    // range are allowed, and out stays untouched on failure.
    if (errno != 0 || end != w.c_str() + w.size() || !std::isfinite(v) || std::fabs(v) > double(limit))
        return false;
    out = float(v);
    return true;
}

bool toId(const std::string& w, std::int32_t& out)
{
    if (w.empty() || w[0] == '-' || w[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
    const unsigned long long v = std::strtoull(w.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (errno != 0 || end != w.c_str() + w.size() || v > 0xFFFFFFFFULL)
        return false;
    // Ids from 0x80000000 up keep their bits and turn negative: 0xFFFFFFFF is stored as -1.
    out = std::int32_t(std::uint32_t(v));
    return true;
}

bool parseShape(const std::string& line, std::vector<FloatPoint>& shape, std::string& fault)
{
    std::size_t at = 5; // past "shape"
    for (;;) {
        FloatPoint p {};
        if (!toDegrees(word(line, at), 180.0F, p.x) || !toDegrees(word(line, at), 90.0F, p.y)) {
            fault = "a shape point needs a longitude and a latitude in degrees";
            return false;
        }
        shape.push_back(p);
        skipBlanks(line, at);
        if (at == line.size())
            return true;
        if (line[at] != ',') {
            fault = "shape points are separated by commas";
            return false;
        }
        // Past a comma the loop demands another point, so a trailing comma is a fault.
        ++at;
    }
}

} // namespace

bool parseRouteFile(const std::string& text, std::vector<RouteElementVector>& legs, std::size_t& faultLine,
    std::string& fault)
{
    legs.clear();
    RouteElementVector leg;
    std::size_t lineNo = 0;
    std::size_t at = 0;
    // True only right after a route point, which also ensures that leg.back() exists for a shape
    // line.
    bool shapeAllowed = false;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        faultLine = lineNo;
        std::size_t pos = 0;
        skipBlanks(line, pos);
        if (pos == line.size()) {
            // Several blank lines in a row, or blank lines at the start, make no empty leg.
            if (!leg.empty())
                legs.push_back(std::move(leg));
            leg.clear();
            shapeAllowed = false;
            continue;
        }
        if (line.compare(pos, 5, "shape") == 0 && (pos + 5 == line.size() || line[pos + 5] == ' ')) {
            if (!shapeAllowed) {
                fault = "a shape line must follow a route point";
                return false;
            }
            if (!parseShape(line.substr(pos), leg.back().shape, fault))
                return false;
            shapeAllowed = false;
            continue;
        }
        RouteElement e;
        const std::string lon = word(line, pos);
        // Only the longitude can be "-"; a valid latitude and id must still follow.
        const bool missing = lon == "-";
        if (!missing && !toDegrees(lon, 180.0F, e.x)) {
            fault = "a route point is \"LON LAT ELEMENT-ID\" with LON a longitude in degrees or \"-\"";
            return false;
        }
        if (missing)
            e.x = kMissing;
        if (!toDegrees(word(line, pos), 90.0F, e.y)) {
            fault = "the latitude is not a number of degrees";
            return false;
        }
        if (!toId(word(line, pos), e.link)) {
            fault = "the element id is not a decimal or 0x-hexadecimal number";
            return false;
        }
        skipBlanks(line, pos);
        if (pos != line.size()) {
            fault = "text after the element id";
            return false;
        }
        leg.push_back(std::move(e));
        shapeAllowed = true;
    }
    // The last leg needs no blank line after it.
    if (!leg.empty())
        legs.push_back(std::move(leg));
    if (legs.empty()) {
        faultLine = lineNo == 0 ? 1 : lineNo;
        fault = "no route point";
        return false;
    }
    return true;
}

} // namespace mapshot
