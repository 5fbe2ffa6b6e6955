#include "tools/mapgen/compose.h"

#include "foundation/geometry.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "tools/mapgen/attributes.h"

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

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The rank order of the level writer: per crossing its links in the order
// added, one-way away first, both ways next, one-way towards last.
std::vector<std::vector<std::uint32_t>> rankOrder(const testsupport::RoadLevelWriter& w)
{
    std::vector<std::vector<std::uint32_t>> order(w.crossings.size());
    for (std::uint32_t l = 0; l < w.links.size(); ++l)
        order[w.links[l].from].push_back(l);
    for (auto& links : order)
        std::stable_sort(links.begin(), links.end(), [&](std::uint32_t a, std::uint32_t b) {
            return testsupport::linkRank(w.links[a]) < testsupport::linkRank(w.links[b]);
        });
    return order;
}

// Within each direction rank, the links that continue highest up come first,
// otherwise in the order given.
void continuingFirst(const testsupport::RoadLevelWriter& w, std::vector<std::vector<std::uint32_t>>& order,
    const std::vector<std::uint8_t>& reach)
{
    for (auto& links : order)
        std::stable_sort(links.begin(), links.end(), [&](std::uint32_t a, std::uint32_t b) {
            const int ra = testsupport::linkRank(w.links[a]);
            const int rb = testsupport::linkRank(w.links[b]);
            return ra != rb ? ra < rb : reach[a] > reach[b];
        });
}

struct Chain {
    std::vector<std::uint32_t> links; // level-0 writer links in travel order
    std::uint32_t from = 0, to = 0;
};

struct UpperPlan {
    std::vector<bool> isCrossing; // per level-0 crossing
    std::vector<Chain> chains;
    // Per level-0 link that leaves a crossing of the level as the first
    // segment of a chain: 2 × chain + 0 along it, + 1 against it.
    std::vector<std::uint32_t> chainStart;
};

// The crossings and chains of one upper level over level 0: `isArm` tells the
// level-0 links that belong to the level; `seeds` are crossings it must have
// (those of the level above).
void planUpper(const testsupport::RoadLevelWriter& w0, const std::vector<std::vector<std::uint32_t>>& order0,
    const std::vector<std::uint32_t>& pairOf, const std::vector<bool>& isArm,
    const std::set<std::pair<std::uint32_t, std::uint32_t>>& turnLinks, const std::vector<bool>& seeds,
    UpperPlan& plan)
{
    const std::size_t crossingCount = w0.crossings.size();
    std::vector<std::vector<std::uint32_t>> arms(crossingCount);
    for (std::uint32_t c = 0; c < crossingCount; ++c)
        for (std::uint32_t l : order0[c])
            if (isArm[l])
                arms[c].push_back(l);
    plan.isCrossing = seeds;
    for (std::uint32_t c = 0; c < crossingCount; ++c) {
        if (arms[c].empty() || plan.isCrossing[c])
            continue;
        bool split = arms[c].size() != 2;
        if (!split) {
            const testsupport::LevelLink& a = w0.links[arms[c][0]];
            const testsupport::LevelLink& b = w0.links[arms[c][1]];
            split = a.roadType != b.roadType || a.extraCode != b.extraCode
                || reverseDirection(a.directionCode) != b.directionCode;
        }
        plan.isCrossing[c] = split;
    }
    for (const auto& [entry, exit] : turnLinks)
        if (isArm[entry] && isArm[exit])
            plan.isCrossing[w0.links[entry].from] = true;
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
                Chain chain;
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
                    // A loop: its middle crossing joins the level.
                    plan.isCrossing[w0.links[chain.links[chain.links.size() / 2 - 1]].to] = true;
                    again = true;
                    break;
                }
                plan.chains.push_back(std::move(chain));
            }
        }
        if (again)
            continue;
        // A ring without a crossing of the level on it: its first crossing joins.
        for (std::uint32_t l = 0; l < w0.links.size() && !again; ++l)
            if (isArm[l] && !used[l]) {
                plan.isCrossing[w0.links[l].from] = true;
                again = true;
            }
        if (!again)
            break;
    }
    plan.chainStart.assign(w0.links.size(), kNone);
    for (std::uint32_t i = 0; i < plan.chains.size(); ++i) {
        plan.chainStart[plan.chains[i].links.front()] = 2 * i;
        plan.chainStart[pairOf[plan.chains[i].links.back()]] = 2 * i + 1;
    }
}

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
    // Areas and waterways join no street and no network: nothing cuts them.
    for (std::size_t ai = 0; ai < d.areas.size(); ++ai) {
        ComposedElement element;
        element.area = ai;
        element.points = d.areas[ai].points;
        out.elements.push_back(std::move(element));
    }
    for (std::size_t wi = 0; wi < d.waterways.size(); ++wi) {
        ComposedElement element;
        element.waterway = wi;
        element.points = d.waterways[wi].points;
        out.elements.push_back(std::move(element));
    }
    const testsupport::MapFilesBuilder ids;
    for (std::size_t i = 0; i < out.elements.size(); ++i)
        out.elements[i].id = ids.idOf(i);
    const std::uint32_t maxId = out.elements.empty() ? 0 : out.elements.back().id;
    const std::uint32_t optimizationStart = ((maxId >> 16) + 1) << 16;

    // Level 0: a crossing per piece end, a link pair per piece.
    testsupport::RoadLevelWriter& w0 = out.levels[0];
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
        element.linkMetres = units * 5;
        testsupport::LevelLink there;
        there.from = element.fromCrossing;
        there.to = element.toCrossing;
        there.lengthMetres = units * 5;
        there.directionCode = s.direction;
        there.roadType = s.roadClass->roadType;
        there.extraCode = linkCodeOf(s);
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
    // The link order of the level writer, before the links that continue
    // upwards are put first.
    const std::vector<std::vector<std::uint32_t>> order0 = rankOrder(w0);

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
                    out.mandatory[0].push_back({ c, f, to[0] });
                    out.graphTurns.push_back({ c, f, to[0], true });
                    turnLinks.insert({ f, to[0] });
                }
        } else {
            for (std::uint32_t f : from)
                for (std::uint32_t x : to)
                    if (f != x || uTurn) {
                        w0.crossings[c].forbiddenTurns.emplace_back(f, x);
                        if (f != x)
                            out.graphTurns.push_back({ c, f, x, false });
                        turnLinks.insert({ f, x });
                    }
        }
    }

    // The upper levels, top first: the links of the classes that reach a
    // level form its graph; every crossing of a level is one of the level
    // below too.
    const std::size_t crossingCount = w0.crossings.size();
    std::vector<std::uint8_t> levelOfLink(w0.links.size(), 0);
    for (std::uint32_t l = 0; l < w0.links.size(); ++l) {
        levelOfLink[l] = d.streets[out.elements[elementOfLink[l]].street].roadClass->level;
        out.levelCount = std::max<std::size_t>(out.levelCount, std::size_t(levelOfLink[l]) + 1);
    }
    std::array<UpperPlan, kMaxLevels> plans;
    std::vector<bool> seeds(crossingCount, false);
    for (std::size_t k = out.levelCount - 1; k >= 1; --k) {
        std::vector<bool> isArm(w0.links.size());
        for (std::uint32_t l = 0; l < w0.links.size(); ++l)
            isArm[l] = levelOfLink[l] >= k;
        planUpper(w0, order0, pairOf, isArm, turnLinks, seeds, plans[k]);
        seeds = plans[k].isCrossing;
    }

    // Level 0's order: the arms that continue highest up come first within
    // their rank, so every upper level finds its links at the indices below
    // (an arm the level above lacks, drawn before one it keeps, would
    // otherwise shift the continuing arm's index).
    out.order[0] = order0;
    if (out.levelCount > 1) {
        std::vector<std::uint8_t> reach(w0.links.size(), 0);
        for (std::uint32_t l = 0; l < w0.links.size(); ++l)
            for (std::size_t k = 1; k < out.levelCount; ++k)
                if (plans[k].chainStart[l] != kNone)
                    reach[l] = std::uint8_t(k);
        continuingFirst(w0, out.order[0], reach);
    }
    // Per level, the level-0 link each link starts with, and each level-0
    // crossing's crossing there.
    std::array<std::vector<std::uint32_t>, kMaxLevels> firstLink;
    std::array<std::vector<std::uint32_t>, kMaxLevels> crossingOn;
    crossingOn[0].resize(crossingCount);
    for (std::uint32_t c = 0; c < crossingCount; ++c)
        crossingOn[0][c] = c;
    for (std::size_t k = 1; k < out.levelCount; ++k) {
        const UpperPlan& plan = plans[k];
        testsupport::RoadLevelWriter& w = out.levels[k];
        crossingOn[k].assign(crossingCount, kNone);
        std::vector<std::uint32_t> crossing0; // per crossing of this level
        for (std::uint32_t c = 0; c < crossingCount; ++c)
            if (plan.isCrossing[c]) {
                crossingOn[k][c] = w.addCrossing(w0.crossings[c].position.x, w0.crossings[c].position.y);
                crossing0.push_back(c);
                out.upperOf[k].push_back(crossingOn[k - 1][c]);
            }
        // Link ids: a chain of one segment keeps it, a longer one counts up
        // from the level's start, above every id of the level below.
        if (k == 1) {
            out.optimizationStart[1] = optimizationStart;
        } else {
            std::uint32_t highest = out.optimizationStart[k - 1];
            for (const testsupport::LevelLink& link : out.levels[k - 1].links)
                highest = std::max(highest, link.segmentId);
            out.optimizationStart[k] = ((highest >> 16) + 1) << 16;
        }
        std::vector<std::uint32_t> chainIds(plan.chains.size(), 0);
        std::uint32_t nextId = out.optimizationStart[k];
        for (std::size_t i = 0; i < plan.chains.size(); ++i) {
            if (plan.chains[i].links.size() == 1)
                continue;
            chainIds[i] = nextId;
            nextId += 2;
            testsupport::LinkChain chain { chainIds[i], {} };
            for (std::uint32_t l : plan.chains[i].links)
                chain.segments.push_back(w0.links[l].segmentId);
            out.chains[k].push_back(std::move(chain));
        }
        // Links from each crossing in the order of the links they continue
        // on the level below.
        std::vector<std::uint32_t> upperLinkOf(w0.links.size(), kNone); // level-0 link leaving a crossing
        std::vector<std::uint32_t> linkOfChain(2 * plan.chains.size(), kNone);
        for (std::uint32_t c : crossing0) {
            std::vector<std::uint32_t> arms;
            for (std::uint32_t l : out.order[k - 1][crossingOn[k - 1][c]])
                arms.push_back(k == 1 ? l : firstLink[k - 1][l]);
            for (std::uint32_t l : arms) {
                if (plan.chainStart[l] == kNone)
                    continue;
                const std::uint32_t i = plan.chainStart[l] / 2;
                const bool forward = plan.chainStart[l] % 2 == 0;
                const Chain& chain = plan.chains[i];
                testsupport::LevelLink link;
                link.from = crossingOn[k][c];
                link.to = crossingOn[k][forward ? chain.to : chain.from];
                for (std::uint32_t s : chain.links)
                    link.lengthMetres += w0.links[s].lengthMetres;
                link.directionCode = forward ? w0.links[chain.links.front()].directionCode
                                             : reverseDirection(w0.links[chain.links.front()].directionCode);
                link.roadType = w0.links[chain.links.front()].roadType;
                link.extraCode = w0.links[chain.links.front()].extraCode;
                link.segmentId = chain.links.size() == 1 ? w0.links[chain.links.front()].segmentId
                                                         : chainIds[i] + (forward ? 0 : 1);
                const std::uint32_t id = w.addLink(link);
                firstLink[k].push_back(l);
                upperLinkOf[l] = id;
                linkOfChain[plan.chainStart[l]] = id;
            }
        }
        // Turn rules between two links of the level go up with them.
        for (std::uint32_t c : crossing0)
            for (const auto& [entry, exit] : w0.crossings[c].forbiddenTurns)
                if (upperLinkOf[entry] != kNone && upperLinkOf[exit] != kNone)
                    w.crossings[crossingOn[k][c]].forbiddenTurns.emplace_back(
                        upperLinkOf[entry], upperLinkOf[exit]);
        for (const auto& [c, entry, exit] : out.mandatory[0])
            if (plan.isCrossing[c] && upperLinkOf[entry] != kNone && upperLinkOf[exit] != kNone)
                out.mandatory[k].push_back({ crossingOn[k][c], upperLinkOf[entry], upperLinkOf[exit] });
        // Reverse indices are set from the pairs once the order is known.
        for (std::uint32_t i = 0; i < plan.chains.size(); ++i) {
            w.links[linkOfChain[2 * i]].reverseIndex = linkOfChain[2 * i + 1];
            w.links[linkOfChain[2 * i + 1]].reverseIndex = linkOfChain[2 * i];
        }
        out.order[k] = rankOrder(w);
        if (k + 1 < out.levelCount) {
            std::vector<std::uint8_t> reach(w.links.size(), 0);
            for (std::uint32_t u = 0; u < w.links.size(); ++u)
                reach[u] = plans[k + 1].chainStart[firstLink[k][u]] != kNone ? 1 : 0;
            continuingFirst(w, out.order[k], reach);
        }
    }
    for (std::uint32_t l = 0; l < w0.links.size(); ++l)
        w0.links[l].reverseIndex = pairOf[l]; // a writer link id until writeLevels
    return true;
}

namespace {

// Puts each crossing's links into the record order, turns the writer link
// ids held in reverseIndex into the index of that link at its crossing, and
// the mandatory turns into list A words.
void finishLevel(testsupport::RoadLevelWriter& w, const std::vector<std::array<std::uint32_t, 3>>& mandatory,
    const std::vector<std::vector<std::uint32_t>>& order)
{
    // The links crossing by crossing in record order: the writer keeps them so.
    std::vector<std::uint32_t> indexOf(w.links.size(), 0);
    std::vector<std::uint32_t> newId(w.links.size(), 0);
    std::vector<testsupport::LevelLink> links;
    links.reserve(w.links.size());
    for (const auto& crossingLinks : order)
        for (std::uint32_t i = 0; i < crossingLinks.size(); ++i) {
            indexOf[crossingLinks[i]] = i;
            newId[crossingLinks[i]] = std::uint32_t(links.size());
            links.push_back(w.links[crossingLinks[i]]);
        }
    for (testsupport::LevelLink& link : links)
        link.reverseIndex = indexOf[*link.reverseIndex];
    for (testsupport::LevelCrossing& c : w.crossings) {
        for (auto& [entry, exit] : c.forbiddenTurns) {
            entry = newId[entry];
            exit = newId[exit];
        }
        c.attributeA.clear();
    }
    for (const auto& [c, entry, exit] : mandatory) {
        std::vector<std::uint32_t>& words = w.crossings[c].attributeA;
        // Vehicle class 0, two nibbles: the way out (nibble 0), the way in (nibble 1).
        words.push_back(2U << 8 | (indexOf[exit] & 0xF) << 12 | (indexOf[entry] & 0xF) << 16);
        words.front() = (words.front() & ~0xFU) | std::uint32_t(words.size());
    }
    w.links = std::move(links);
    w.keepLinkOrder = true;
}

} // namespace

void writeLevels(Composed& composed, std::array<testsupport::WrittenLevel, kMaxLevels>& written)
{
    for (std::size_t k = 0; k < composed.levelCount; ++k)
        finishLevel(composed.levels[k], composed.mandatory[k], composed.order[k]);
    for (std::size_t k = composed.levelCount - 1;; --k) {
        written[k] = composed.levels[k].write();
        if (k == 0)
            break;
        for (std::uint32_t i = 0; i < composed.upperOf[k].size(); ++i)
            composed.levels[k - 1].crossings[composed.upperOf[k][i]].upperReference = written[k].where[i];
    }
}

} // namespace mapgen
