#include "tools/mapgen/compose.h"

#include "foundation/geometry.h"
#include "testsupport/mapdata/mapfilesbuilder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace mapgen {

namespace {

using Key = std::pair<std::int32_t, std::int32_t>;
Key keyOf(const IntPoint& p) { return { p.x, p.y }; }

std::uint32_t reverseDirection(std::uint32_t code) { return code == 1 ? 3 : code == 3 ? 1 : code; }

std::string pointText(const IntPoint& p)
{
    auto one = [](std::int32_t v) {
        const std::int64_t a = v < 0 ? -std::int64_t(v) : v;
        std::string fraction = std::to_string(a % 100000);
        fraction.insert(0, 5 - fraction.size(), '0');
        return (v < 0 ? "-" : "") + std::to_string(a / 100000) + "." + fraction;
    };
    return one(p.x) + " " + one(p.y);
}

double lengthOf(const std::vector<IntPoint>& points)
{
    double sum = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const FloatPoint a = toDegrees(points[i - 1]);
        const FloatPoint b = toDegrees(points[i]);
        sum += geoDistance(a, b.x, b.y);
    }
    return sum;
}

// The street pieces: cut at the ends and at every shared point; a piece that
// would start and end at one point is cut again at its middle point.
void cutStreets(const Description& d, std::vector<ComposedElement>& out)
{
    std::map<Key, int> uses;
    for (const Street& s : d.streets)
        for (const IntPoint& p : s.points)
            ++uses[keyOf(p)];
    for (std::size_t si = 0; si < d.streets.size(); ++si) {
        const std::vector<IntPoint>& pts = d.streets[si].points;
        std::vector<std::size_t> cuts { 0 };
        for (std::size_t i = 1; i + 1 < pts.size(); ++i)
            if (uses[keyOf(pts[i])] >= 2)
                cuts.push_back(i);
        cuts.push_back(pts.size() - 1);
        for (std::size_t c = 1; c < cuts.size(); ++c) {
            std::size_t a = cuts[c - 1];
            const std::size_t b = cuts[c];
            std::vector<std::size_t> ends;
            if (keyOf(pts[a]) == keyOf(pts[b]))
                ends.push_back((a + b) / 2);
            ends.push_back(b);
            for (std::size_t e : ends) {
                ComposedElement element;
                element.street = si;
                element.points.assign(pts.begin() + std::ptrdiff_t(a), pts.begin() + std::ptrdiff_t(e) + 1);
                out.push_back(std::move(element));
                a = e;
            }
        }
    }
}

struct Level1Plan {
    std::vector<bool> isCrossing; // per level-0 crossing
    struct Chain {
        std::vector<std::uint32_t> links; // level-0 writer links in travel order
        std::uint32_t from = 0, to = 0;
    };
    std::vector<Chain> chains;
};

} // namespace

bool compose(const Description& d, Composed& out, Failure& failure)
{
    out = {};
    cutStreets(d, out.elements);
    const std::size_t streetElements = out.elements.size();
    for (std::size_t pi = 0; pi < d.pois.size(); ++pi) {
        ComposedElement element;
        element.poi = pi;
        element.points = { d.pois[pi].point };
        out.elements.push_back(std::move(element));
    }
    const testsupport::MapFilesBuilder ids;
    for (std::size_t i = 0; i < out.elements.size(); ++i)
        out.elements[i].id = ids.idOf(i);
    const std::uint32_t maxId = out.elements.empty() ? 0 : out.elements.back().id;
    out.optimizationStart = ((maxId >> 16) + 1) << 16;

    // Level 0: a crossing per piece end, a link pair per piece.
    testsupport::RoadLevelWriter& w0 = out.level0;
    std::map<Key, std::uint32_t> crossingAt;
    auto crossing = [&](const IntPoint& p) {
        const auto found = crossingAt.find(keyOf(p));
        if (found != crossingAt.end())
            return found->second;
        const FloatPoint f = toDegrees(p);
        const std::uint32_t c = w0.addCrossing(f.x, f.y);
        out.crossingPoints.push_back(p);
        crossingAt.emplace(keyOf(p), c);
        return c;
    };
    std::vector<std::uint32_t> elementOfLink; // per writer link
    std::vector<std::uint32_t> pairOf;
    for (std::size_t e = 0; e < streetElements; ++e) {
        ComposedElement& element = out.elements[e];
        const Street& s = d.streets[element.street];
        element.fromCrossing = crossing(element.points.front());
        element.toCrossing = crossing(element.points.back());
        element.length = lengthOf(element.points);
        const std::uint32_t units
            = std::max<std::uint32_t>(1, std::uint32_t(std::lround(element.length / 5.0)));
        testsupport::LevelLink there;
        there.from = element.fromCrossing;
        there.to = element.toCrossing;
        there.lengthMetres = units * 5;
        there.directionCode = s.direction;
        there.roadType = s.roadClass->roadType;
        there.segmentId = element.id;
        testsupport::LevelLink back = there;
        back.from = there.to;
        back.to = there.from;
        back.directionCode = reverseDirection(s.direction);
        const std::uint32_t a = w0.addLink(there);
        const std::uint32_t b = w0.addLink(back);
        elementOfLink.push_back(std::uint32_t(e));
        elementOfLink.push_back(std::uint32_t(e));
        pairOf.push_back(b);
        pairOf.push_back(a);
    }
    // The link order of the level writer: links in the order added, one-way
    // away first, both ways next, one-way towards last.
    const testsupport::WrittenLevel probe = w0.write();
    const std::vector<std::vector<std::uint32_t>>& order0 = probe.order;

    // Turns.
    std::set<std::pair<std::uint32_t, std::uint32_t>> turnLinks; // {entry, exit} with a rule
    for (const Turn& t : d.turns) {
        // A street of a turn is named, or given by its id.
        auto matches = [&](const Street& s, const std::string& name, std::uint32_t id) {
            return id != 0 ? s.id == id : s.name == name;
        };
        auto known = [&](const std::string& name, std::uint32_t id) {
            return std::any_of(
                d.streets.begin(), d.streets.end(), [&](const Street& s) { return matches(s, name, id); });
        };
        for (const auto& [name, id] : { std::pair { &t.from, t.fromId }, std::pair { &t.to, t.toId } })
            if (!known(*name, id)) {
                failure = { t.line,
                    id != 0 ? "unknown street id " + std::to_string(id) + " in a turn"
                            : "unknown street \"" + *name + "\" in a turn" };
                return false;
            }
        const auto found = crossingAt.find(keyOf(t.at));
        auto arms = [&](const std::string& name, std::uint32_t id) {
            std::vector<std::uint32_t> links;
            if (found == crossingAt.end())
                return links;
            for (std::uint32_t l : order0[found->second])
                if (matches(d.streets[out.elements[elementOfLink[l]].street], name, id))
                    links.push_back(l);
            return links;
        };
        const std::vector<std::uint32_t> from = arms(t.from, t.fromId);
        const std::vector<std::uint32_t> to = arms(t.to, t.toId);
        // A forbidden turn from a street given by id into itself forbids the U-turn too.
        const bool uTurn = !t.mandatory && t.fromId != 0 && t.fromId == t.toId;
        if (from.empty() || to.empty() || order0[found->second].size() < 2) {
            failure
                = { t.line, pointText(t.at) + " is no junction of \"" + t.from + "\" and \"" + t.to + "\"" };
            return false;
        }
        const std::uint32_t c = found->second;
        if (t.mandatory) {
            if (to.size() != 1) {
                failure = { t.line,
                    "\"" + t.to + "\" passes through the junction: a mandatory turn needs one way out" };
                return false;
            }
            for (std::uint32_t f : from)
                if (f != to[0]) {
                    out.mandatory0.push_back({ c, f, to[0] });
                    turnLinks.insert({ f, to[0] });
                }
        } else {
            for (std::uint32_t f : from)
                for (std::uint32_t x : to)
                    if (f != x || uTurn) {
                        w0.crossings[c].forbiddenTurns.emplace_back(f, x);
                        turnLinks.insert({ f, x });
                    }
        }
    }

    // Level 1: the graph of the level-1 classes.
    const std::size_t crossingCount = w0.crossings.size();
    auto isUpperLink
        = [&](std::uint32_t l) { return d.streets[out.elements[elementOfLink[l]].street].roadClass->level1; };
    std::vector<std::vector<std::uint32_t>> arms(crossingCount);
    for (std::uint32_t c = 0; c < crossingCount; ++c)
        for (std::uint32_t l : order0[c])
            if (isUpperLink(l))
                arms[c].push_back(l);
    Level1Plan plan;
    plan.isCrossing.assign(crossingCount, false);
    for (std::uint32_t c = 0; c < crossingCount; ++c) {
        if (arms[c].empty())
            continue;
        bool split = arms[c].size() != 2;
        if (!split) {
            const testsupport::LevelLink& a = w0.links[arms[c][0]];
            const testsupport::LevelLink& b = w0.links[arms[c][1]];
            split = a.roadType != b.roadType || reverseDirection(a.directionCode) != b.directionCode;
        }
        for (const auto& [entry, exit] : turnLinks)
            if (w0.links[entry].from == c && isUpperLink(entry) && isUpperLink(exit))
                split = true;
        plan.isCrossing[c] = split;
    }
    for (;;) {
        plan.chains.clear();
        std::vector<bool> used(w0.links.size(), false);
        bool again = false;
        for (std::uint32_t c = 0; c < crossingCount && !again; ++c) {
            if (!plan.isCrossing[c])
                continue;
            for (std::uint32_t first : arms[c]) {
                if (used[first])
                    continue;
                Level1Plan::Chain chain;
                chain.from = c;
                std::uint32_t l = first;
                for (;;) {
                    chain.links.push_back(l);
                    used[l] = used[pairOf[l]] = true;
                    const std::uint32_t at = w0.links[l].to;
                    if (plan.isCrossing[at])
                        break;
                    l = arms[at][0] == pairOf[l] ? arms[at][1] : arms[at][0];
                }
                chain.to = w0.links[l].to;
                if (chain.to == chain.from) {
                    // A loop: its middle crossing joins level 1.
                    plan.isCrossing[w0.links[chain.links[chain.links.size() / 2 - 1]].to] = true;
                    again = true;
                    break;
                }
                plan.chains.push_back(std::move(chain));
            }
        }
        if (again)
            continue;
        // A ring of level-1 roads without a crossing on it: its first crossing joins.
        for (std::uint32_t l = 0; l < w0.links.size() && !again; ++l)
            if (isUpperLink(l) && !used[l]) {
                plan.isCrossing[w0.links[l].from] = true;
                again = true;
            }
        if (!again)
            break;
    }

    // Level-1 crossings and links; links from each crossing in the order of
    // their first segments on level 0.
    testsupport::RoadLevelWriter& w1 = out.level1;
    std::vector<std::uint32_t> upperIndex(crossingCount, 0xFFFFFFFFu);
    for (std::uint32_t c = 0; c < crossingCount; ++c)
        if (plan.isCrossing[c]) {
            upperIndex[c] = w1.addCrossing(w0.crossings[c].position.x, w0.crossings[c].position.y);
            out.upperOf.push_back(c);
        }
    // Per level-0 link that leaves a level-1 crossing: the chain it starts and the way.
    std::map<std::uint32_t, std::pair<std::size_t, bool>> chainFrom;
    for (std::size_t i = 0; i < plan.chains.size(); ++i) {
        chainFrom[plan.chains[i].links.front()] = { i, true };
        chainFrom[pairOf[plan.chains[i].links.back()]] = { i, false };
    }
    std::vector<std::uint32_t> chainIds(plan.chains.size(), 0);
    std::uint32_t nextId = out.optimizationStart;
    for (std::size_t i = 0; i < plan.chains.size(); ++i) {
        if (plan.chains[i].links.size() == 1)
            continue;
        chainIds[i] = nextId;
        nextId += 2;
        testsupport::LinkChain chain { chainIds[i], {} };
        for (std::uint32_t l : plan.chains[i].links)
            chain.segments.push_back(w0.links[l].segmentId);
        out.chains.push_back(std::move(chain));
    }
    std::map<std::uint32_t, std::uint32_t>
        upperLinkOf; // level-0 link leaving a level-1 crossing -> level-1 link
    std::vector<std::uint32_t> upperPair;
    std::map<std::pair<std::size_t, bool>, std::uint32_t> linkOfChain;
    for (std::uint32_t c : out.upperOf)
        for (std::uint32_t l : order0[c]) {
            const auto found = chainFrom.find(l);
            if (found == chainFrom.end())
                continue;
            const auto [i, forward] = found->second;
            const Level1Plan::Chain& chain = plan.chains[i];
            testsupport::LevelLink link;
            link.from = upperIndex[c];
            link.to = upperIndex[forward ? chain.to : chain.from];
            for (std::uint32_t s : chain.links)
                link.lengthMetres += w0.links[s].lengthMetres;
            link.directionCode = forward ? w0.links[chain.links.front()].directionCode
                                         : reverseDirection(w0.links[chain.links.front()].directionCode);
            link.roadType = w0.links[chain.links.front()].roadType;
            link.segmentId = chain.links.size() == 1 ? w0.links[chain.links.front()].segmentId
                                                     : chainIds[i] + (forward ? 0 : 1);
            const std::uint32_t id = w1.addLink(link);
            upperLinkOf[l] = id;
            linkOfChain[{ i, forward }] = id;
        }
    upperPair.resize(w1.links.size());
    for (std::size_t i = 0; i < plan.chains.size(); ++i) {
        const std::uint32_t a = linkOfChain[{ i, true }];
        const std::uint32_t b = linkOfChain[{ i, false }];
        upperPair[a] = b;
        upperPair[b] = a;
    }
    // Turn rules between two level-1 links go up with them.
    for (std::uint32_t c : out.upperOf)
        for (const auto& [entry, exit] : w0.crossings[c].forbiddenTurns)
            if (upperLinkOf.count(entry) && upperLinkOf.count(exit))
                w1.crossings[upperIndex[c]].forbiddenTurns.emplace_back(
                    upperLinkOf[entry], upperLinkOf[exit]);
    for (const auto& [c, entry, exit] : out.mandatory0)
        if (plan.isCrossing[c] && upperLinkOf.count(entry) && upperLinkOf.count(exit))
            out.mandatory1.push_back({ upperIndex[c], upperLinkOf[entry], upperLinkOf[exit] });

    // Reverse indices are set from the pairs once the order is known.
    for (std::uint32_t l = 0; l < w0.links.size(); ++l)
        w0.links[l].reverseIndex = pairOf[l]; // a writer link id until writeLevels
    for (std::uint32_t l = 0; l < w1.links.size(); ++l)
        w1.links[l].reverseIndex = upperPair[l];
    return true;
}

namespace {

// Turns the writer link ids held in reverseIndex into the index of that link
// at its crossing, and the mandatory turns into list A words.
void finishLevel(testsupport::RoadLevelWriter& w, const std::vector<std::array<std::uint32_t, 3>>& mandatory)
{
    std::vector<testsupport::LevelLink> links = w.links;
    for (testsupport::LevelLink& link : w.links)
        link.reverseIndex.reset();
    const testsupport::WrittenLevel probe = w.write();
    std::vector<std::uint32_t> indexOf(w.links.size(), 0);
    for (const auto& order : probe.order)
        for (std::uint32_t i = 0; i < order.size(); ++i)
            indexOf[order[i]] = i;
    for (std::uint32_t l = 0; l < w.links.size(); ++l)
        w.links[l].reverseIndex = indexOf[*links[l].reverseIndex];
    for (testsupport::LevelCrossing& c : w.crossings)
        c.attributeA.clear();
    for (const auto& [c, entry, exit] : mandatory) {
        std::vector<std::uint32_t>& words = w.crossings[c].attributeA;
        // Vehicle class 0, two nibbles: the way out (nibble 0), the way in (nibble 1).
        words.push_back(2U << 8 | (indexOf[exit] & 0xF) << 12 | (indexOf[entry] & 0xF) << 16);
        words.front() = (words.front() & ~0xFU) | std::uint32_t(words.size());
    }
}

} // namespace

void writeLevels(Composed& composed, testsupport::WrittenLevel& level0, testsupport::WrittenLevel& level1)
{
    finishLevel(composed.level0, composed.mandatory0);
    finishLevel(composed.level1, composed.mandatory1);
    level1 = composed.level1.write();
    for (std::uint32_t i = 0; i < composed.upperOf.size(); ++i)
        composed.level0.crossings[composed.upperOf[i]].upperReference = level1.where[i];
    level0 = composed.level0.write();
}

} // namespace mapgen
