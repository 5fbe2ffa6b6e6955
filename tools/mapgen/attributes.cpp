/*
 * Derives the guidance marks of streets and junctions. One part depends on a street's own flags
 * alone and can be used while the elements are still being composed. The other,
 * junctionAttributes, needs the finished elements, because it finds the ones meant by a signpost
 * or fork by comparing their end points with the junction. Its results refer to elements by their
 * index in Composed::elements, so that order must not change afterwards.
 */
#include "tools/mapgen/attributes.h"

#include <algorithm>

namespace mapgen {

// The flags are independent and add up: a street with link and priority set gets bits 14, 19, 22
// and 23.
std::uint32_t streetWord(const Street& s)
{
    std::uint32_t word = storedbits::kStreet;
    if (s.roundabout)
        word |= storedbits::kRoundabout;
    if (s.link)
        word |= storedbits::kLink;
    if (s.priority)
        word |= storedbits::kPriority;
    if (s.placeName)
        word |= storedbits::kPlaceName;
    return word;
}

// A link holds a single code, so the order of the tests decides: a roundabout that is also a ramp
// gets 2, not 5.
std::uint32_t linkCodeOf(const Street& s)
{
    if (s.roundabout)
        return linkcodes::kRoundabout;
    if (s.ramp)
        return linkcodes::kRamp;
    if (s.connecting)
        return linkcodes::kConnecting;
    return linkcodes::kNone;
}

bool hasLinkCodes(const Description& d)
{
    return std::any_of(d.streets.begin(), d.streets.end(),
        [](const Street& s) { return linkCodeOf(s) != linkcodes::kNone; });
}

namespace {

// Only end points count; composing cuts streets at shared points, so a junction of two streets is
// an end of their pieces.
bool touches(const ComposedElement& e, const IntPoint& p)
{
    auto same = [&](const IntPoint& q) { return q.x == p.x && q.y == p.y; };
    return !e.points.empty() && (same(e.points.front()) || same(e.points.back()));
}

// Id 0 means the street is given by name, and then every street of that name matches.
bool matches(const Street& s, const std::string& name, std::uint32_t id)
{
    return id != 0 ? s.id == id : s.name == name;
}

// The street elements of the named street with an end at p.
std::vector<std::size_t> elementsAt(
    const Description& d, const Composed& c, const std::string& name, std::uint32_t id, const IntPoint& p)
{
    std::vector<std::size_t> out;
    for (std::size_t e = 0; e < c.elements.size(); ++e) {
        const ComposedElement& element = c.elements[e];
        // Elements that are not streets carry kNoIndex, which must be ruled out before it is used
        // as an index.
        if (element.street != kNoIndex && matches(d.streets[element.street], name, id) && touches(element, p))
            out.push_back(e);
    }
    return out;
}

std::string streetText(const std::string& name, std::uint32_t id)
{
    return id != 0 ? "street id " + std::to_string(id) : "\"" + name + "\"";
}

} // namespace

// Stops at the first statement that fails; `out` then holds what was resolved up to that point.
bool junctionAttributes(const Description& d, const Composed& c, JunctionAttributes& out, Failure& failure)
{
    out = {};
    out.extraBits.assign(c.elements.size(), 0);
    auto noElement = [&](int line, const std::string& name, std::uint32_t id) {
        failure = { line, streetText(name, id) + " has no element at the junction" };
        return false;
    };
    for (const Signpost& sign : d.signposts) {
        const std::vector<std::size_t> from = elementsAt(d, c, sign.from, sign.fromId, sign.at);
        const std::vector<std::size_t> to = elementsAt(d, c, sign.to, sign.toId, sign.at);
        if (from.empty())
            return noElement(sign.line, sign.from, sign.fromId);
        if (to.empty())
            return noElement(sign.line, sign.to, sign.toId);
        for (std::size_t f : from) {
            out.extraBits[f] |= storedbits::kSignpost;
            // Each arriving element is paired with each target. If one street passes through as
            // elements 3 and 4 and is both from and to, the rows are 3 to 4 and 4 to 3.
            for (std::size_t t : to)
                if (t != f)
                    out.signposts.push_back({ f, t, sign.code, sign.text });
        }
    }
    for (const Fork& fork : d.forks) {
        const std::vector<std::size_t> from = elementsAt(d, c, fork.from, fork.fromId, fork.at);
        if (from.empty())
            return noElement(fork.line, fork.from, fork.fromId);
        bool branches = false;
        for (std::size_t e = 0; e < c.elements.size(); ++e) {
            // Every street element that ends here and is not an arriving one counts as a branch;
            // the statement does not name them.
            if (c.elements[e].street == kNoIndex || !touches(c.elements[e], fork.at)
                || std::find(from.begin(), from.end(), e) != from.end())
                continue;
            out.extraBits[e] |= storedbits::kForkBranch;
            branches = true;
        }
        if (!branches) {
            failure = { fork.line, "a fork needs streets that branch at the junction" };
            return false;
        }
        for (std::size_t f : from)
            out.extraBits[f] |= storedbits::kForkArriving;
    }
    return true;
}

} // namespace mapgen
