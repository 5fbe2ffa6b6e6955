// Geo molecules over the engine town: names, the representative, the element
// list and the map's search kind, crossing streets, house numbers and points.
#include "enginetownmap.h"
#include "mapdata/engine/geomoleculeimpl.h"
#include "mapdata/engine/rtecrawler.h"
#include "mapdata/engine/shapepoints.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/messageboxcapture.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using RetrievalEngine::HouseNumberRange;
using RetrievalEngine::MoleculeHandle;
using RetrievalEngine::MoleculePoint;

// Makes molecules directly on the town's map. A molecule id holds the element in its low 28 bits
// and the type, the position of the name among the representative's entries, in the top four; 15
// there marks an element that stands alone.
class Molecule : public EngineTownMap {
protected:
    // The shapes' debug lines stay out of the test output.
    testsupport::DebugCapture debug;

    MoleculeHandle byId(std::uint32_t id, std::uint32_t language = 0)
    {
        return zeb::adopt<MoleculeHandle>(new GeoMoleculeImpl(db.get(), id, language));
    }
    // The shift binds before the OR, so type 1 sets 0x10000000 and picks the second name entry,
    // while type 0 leaves the element's id as it is.
    MoleculeHandle street(std::size_t element, std::uint32_t type = 0)
    {
        return byId(id(element) | type << 28);
    }
    // The default language does not narrow the search to one language: "town hall" is found with
    // it although its entry has language 2.
    MoleculeHandle byKey(std::size_t element, const std::u16string& text, std::uint32_t language = 0xFFFF)
    {
        return zeb::adopt<MoleculeHandle>(new GeoMoleculeImpl(db.get(), id(element), text, language));
    }
    // Sorted because the tests compare the result as a whole with getElements(), which lists ids
    // in ascending order.
    std::vector<std::uint32_t> ids(std::initializer_list<std::size_t> elements) const
    {
        std::vector<std::uint32_t> out;
        for (std::size_t e : elements)
            out.push_back(id(e));
        std::sort(out.begin(), out.end());
        return out;
    }
    // Changes one field in a copy of the filter and sets it back whole, so the other filter
    // settings survive.
    void gatherElements(bool on)
    {
        SearchFilter filter = db->searchFilterCopy();
        filter.gatherElements = on ? 1 : 0;
        db->setSearchFilter(filter);
    }
};

TEST_F(Molecule, NamesComeFromTheRepresentativesEntries)
{
    // The type moves getName() to the second entry, while getMainName() stays with the first.
    MoleculeHandle second = street(town.markt, 1);
    EXPECT_EQ(second->getName(), u"KIRCHGASSE");
    EXPECT_EQ(second->getMainName(), u"MARKT");
    EXPECT_EQ(second->getNameKind(), 101);
    EXPECT_EQ(street(town.markt, 0)->getMarkedName(), u"KIRCHG.");

    // Built with language 0; the name kind 2 checked below comes from the entry and replaces it.
    MoleculeHandle english = street(town.rathaus, 1);
    EXPECT_EQ(english->getName(), u"TOWN HALL");
    EXPECT_EQ(english->getNameKind(), 2);
    EXPECT_EQ(english->getMainName(), u"RATHAUS");

    // A type beyond the entries names nothing.
    MoleculeHandle beyond = street(town.markt, 5);
    EXPECT_EQ(beyond->getName(), u"");
    EXPECT_EQ(beyond->getMainName(), u"");
    EXPECT_TRUE(beyond->getElements().empty());

    // A single-element molecule keeps the constructor's values.
    MoleculeHandle single = byId(id(town.markt) | 0xF0000000u, 7);
    EXPECT_EQ(single->getName(), u"");
    EXPECT_EQ(single->getNameKind(), 7);
    EXPECT_EQ(single->getElements(), ids({ town.markt }));
}

TEST_F(Molecule, TextsClassAndArea)
{
    MoleculeHandle first = street(town.lindenallee[0]);
    EXPECT_EQ(std::u16string(first->getShortText()), u"10115");
    EXPECT_EQ(std::u16string(street(town.lindenallee[3])->getShortText()), u"");
    EXPECT_EQ(first->getClassCode(), testsupport::EngineTownFixture::kStreetClass);
    EXPECT_EQ(street(town.feldweg)->getClassCode(), 1004);
    const auto area = std::uint32_t(db->lookupAttribute(id(town.lindenallee[0])));
    // 0xFFFFFFFF asks for the element's own area as stored; another level is looked up through the
    // area's parents.
    EXPECT_EQ(first->getArea(0xFFFFFFFF), area);
    EXPECT_EQ(first->getArea(2), db->parentArea(area, 2));
    std::u16string typeText;
    EXPECT_EQ(first->getClassText(), db->typeName(typeText, 1010));
}

TEST_F(Molecule, ConstructionByName)
{
    // Found in another language; no street-flagged neighbour takes over.
    MoleculeHandle hall = byKey(town.rathaus, u"town hall");
    // Case does not matter in the match. TOWN HALL is the second entry, hence the 1 in the top
    // four bits.
    EXPECT_EQ(hall->getId(), id(town.rathaus) | 1u << 28);
    EXPECT_EQ(hall->getNameKind(), 2);
    EXPECT_EQ(hall->getName(), u"TOWN HALL");
    // An element below class 1000 without the name stands alone.
    EXPECT_EQ(byKey(town.rathaus, u"KIRCHE")->getId(), id(town.rathaus) | 0xF0000000u);
    // A street element keeps itself.
    EXPECT_EQ(byKey(town.hauptstrasse[1], u"Hauptstrasse")->getId(), id(town.hauptstrasse[1]));
}

TEST_F(Molecule, TheTypeIsThePositionInTheRepresentative)
{
    // "NEUE GASSE" is second in the unflagged element and first in its
    // street-flagged neighbour, which becomes the representative.
    MoleculeHandle neue = byKey(town.alteGasse, u"NEUE GASSE");
    // The position is counted anew in the representative: 1 in the first element, 0 in the
    // neighbour. Keeping the 1 together with the neighbour's id would name another entry.
    EXPECT_EQ(neue->getId(), id(town.neueGasse));
    EXPECT_EQ(neue->getName(), u"NEUE GASSE");
    // An id must be enough to build the same molecule again, so the name has to survive the way
    // through getId() and byId().
    EXPECT_EQ(byId(neue->getId())->getName(), u"NEUE GASSE");
    EXPECT_EQ(byId(byKey(town.alteGasse, u"ALTE GASSE")->getId())->getName(), u"ALTE GASSE");
    // While the filter gathers elements no representative is sought.
    gatherElements(true);
    EXPECT_EQ(byKey(town.alteGasse, u"NEUE GASSE")->getId(), id(town.alteGasse) | 1u << 28);
}

TEST_F(Molecule, PositionsBeyond14AreNoPosition)
{
    // 14 is the highest position an id can carry, as 15 is the mark of a lone element. Position 16
    // shifted by 28 would leave the 32 bits altogether and read as type 0, the first name.
    EXPECT_EQ(byKey(town.manyNames[0], u"N14")->getId(), id(town.manyNames[0]) | 14u << 28);
    EXPECT_EQ(byKey(town.manyNames[0], u"N15")->getId(), id(town.manyNames[0]) | 0xF0000000u);
    EXPECT_EQ(byKey(town.manyNames[0], u"N16")->getId(), id(town.manyNames[0]) | 0xF0000000u);

    std::set<std::uint32_t> seen;
    RteCrawler crawler(db.get(), &seen);
    // Starts with a valid molecule so that the check after the failed call shows that the handle
    // is emptied.
    MoleculeHandle current = street(town.markt);
    EXPECT_FALSE(
        GeoMoleculeImpl::createMolecule(current, db.get(), crawler, u"N15", id(town.manyNames[0]), 15, true));
    EXPECT_FALSE(current);
    EXPECT_FALSE(
        GeoMoleculeImpl::createMoleculeUncrawled(current, db.get(), u"N16", id(town.manyNames[0]), 16));
    // The position is refused before any crawling, so no element has been marked as seen.
    EXPECT_TRUE(seen.empty());
}

TEST_F(Molecule, CreatedBySearches)
{
    // Collects the message boxes: none may come from the crawl that succeeds, and one from the
    // crawl that fails.
    testsupport::MessageBoxCapture boxes;
    std::set<std::uint32_t> seen;
    RteCrawler crawler(db.get(), &seen);
    const auto& h = town.hauptstrasse;
    MoleculeHandle current;
    ASSERT_TRUE(
        GeoMoleculeImpl::createMolecule(current, db.get(), crawler, u"HAUPTSTRASSE", id(h[1]), 0, true));
    EXPECT_EQ(current->getId(), id(h[1]));
    EXPECT_EQ(current->getElements(), ids({ h[0], h[1], h[2] }));
    // The crawl records every element it takes, so the set grows by the three parts of the street.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(boxes.calls().empty());

    // A failed crawl is reported; the molecule stays, with no elements.
    ASSERT_TRUE(
        GeoMoleculeImpl::createMolecule(current, db.get(), crawler, u"NIRGENDS", id(town.markt), 0, true));
    EXPECT_EQ(current->getId(), id(town.markt));
    const auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"mapdata/engine/geomoleculeimpl");
    EXPECT_EQ(calls[0].caption, u"237");

    ASSERT_TRUE(
        GeoMoleculeImpl::createMoleculeUncrawled(current, db.get(), u"KIRCHGASSE", id(town.markt), 1));
    EXPECT_EQ(current->getId(), id(town.markt) | 1u << 28);
    EXPECT_EQ(current->getName(), u"KIRCHGASSE");
    EXPECT_EQ(current->getElements(), ids({ town.markt }));
}

TEST_F(Molecule, ElementsLeaveTheMapsSearchKindAlone)
{
    const auto& l = town.lindenallee;
    // The search kind belongs to the map, which all molecules share. Kind 2 is set here so that a
    // list or crossing query that leaves its own kind behind shows up in the checks below.
    db->setSearchKind(2);
    EXPECT_EQ(street(l[0])->getElements(), ids({ l[0], l[1], l[2] }));

    MoleculePoint point;
    street(town.hauptstrasse[0])->getCrossingPoint(point, id(town.kreuzweg[0]));
    EXPECT_EQ(db->searchKind(), 2u);
    EXPECT_EQ(street(l[0])->getElements(), ids({ l[0], l[1], l[2] }));

    // Gathering crawls with kind 3, and again after a list of another kind.
    MoleculeHandle linden = street(l[0]);
    EXPECT_EQ(linden->getElements().size(), 3u);
    gatherElements(true);
    EXPECT_EQ(linden->getElements(), ids({ l[0], l[1] }));
    street(town.hauptstrasse[0])->getCrossingPoint(point, id(town.kreuzweg[0]));
    EXPECT_EQ(db->searchKind(), 2u);
    gatherElements(false);
    EXPECT_EQ(street(l[0])->getElements(), ids({ l[0], l[1], l[2] }));
}

TEST_F(Molecule, CrossingStreetsMeetAnEndPoint)
{
    // The 99 must be gone afterwards: the call replaces the contents of the vector and does not
    // append to them.
    std::vector<std::uint32_t> out { 99 };
    street(town.hauptstrasse[0])->getCrossingStreets(out);
    // KREUZWEG meets the chain with both its elements and is listed once;
    // QUERSTRASSE crosses between end points, FELDWEG and GRABEN are of
    // classes 1004 and 1091.
    ASSERT_EQ(out.size(), 1u);
    // Either part of KREUZWEG may stand for the street, so the test does not depend on which one
    // is met first.
    EXPECT_TRUE(out[0] == id(town.kreuzweg[0]) || out[0] == id(town.kreuzweg[1])) << std::hex << out[0];

    street(town.kreuzweg[0])->getCrossingStreets(out);
    ASSERT_EQ(out.size(), 1u);
    // What is listed are molecule ids, which can be turned back into molecules.
    EXPECT_EQ(byId(out[0])->getName(), u"HAUPTSTRASSE");

    EXPECT_TRUE(street(town.feldweg)->getCrossingStreets(out).empty());
    EXPECT_TRUE(street(town.graben)->getCrossingStreets(out).empty());
}

TEST_F(Molecule, HouseNumbersOfAllElements)
{
    MoleculeHandle haupt = street(town.hauptstrasse[0]);
    EXPECT_TRUE(haupt->hasHouseNumbers());
    EXPECT_FALSE(street(town.parallelweg[0])->hasHouseNumbers());
    for (std::uint32_t n : { 3u, 4u, 16u })
        EXPECT_TRUE(haupt->hasHouseNumber({ n, 0 })) << n;
    // 14 lies within the range 2 to 20 of its side but is not among the numbers, so the answer has
    // to come from the numbers themselves and not from the range.
    for (std::uint32_t n : { 0u, 11u, 14u })
        EXPECT_FALSE(haupt->hasHouseNumber({ n, 0 })) << n;

    HouseNumberRange range;
    // The range spans all the elements of the street: side 1 starts at 2 on the first and ends at
    // 20, beyond the 10 where the first one stops.
    ASSERT_TRUE(haupt->getHouseNumberRange(range));
    EXPECT_EQ(range.lowSide1, 2u);
    EXPECT_EQ(range.highSide1, 20u);
    EXPECT_EQ(range.lowSide2, 1u);
    EXPECT_EQ(range.highSide2, 9u);
    EXPECT_EQ(range.mixedSide1, 1);
    EXPECT_EQ(range.mixedSide2, 1);

    // One side only: the other side is 0 to 0.
    HouseNumberRange oneSide;
    ASSERT_TRUE(street(town.kreuzweg[0])->getHouseNumberRange(oneSide));
    EXPECT_EQ(oneSide.lowSide1, 1u);
    EXPECT_EQ(oneSide.highSide1, 5u);
    EXPECT_EQ(oneSide.lowSide2, 0u);
    EXPECT_EQ(oneSide.highSide2, 0u);
    EXPECT_EQ(oneSide.mixedSide1, 0);

    // Filled with marks beforehand: a street without numbers returns false and leaves the caller's
    // range untouched.
    HouseNumberRange none { 7, 8, 9, 10, 0, 0 };
    EXPECT_FALSE(street(town.parallelweg[0])->getHouseNumberRange(none));
    EXPECT_EQ(none.lowSide1, 7u);

    std::vector<std::u16string> texts;
    ASSERT_TRUE(haupt->getHouseNumbers(texts));
    // Sorted as text and not by value, so "10" stands before "2".
    EXPECT_EQ(texts,
        (std::vector<std::u16string> {
            u"1", u"10", u"12", u"16", u"2", u"20", u"3", u"4", u"5", u"6", u"7", u"8", u"9" }));
}

TEST_F(Molecule, LocatesHouseNumbers)
{
    MoleculeHandle haupt = street(town.hauptstrasse[0]);
    MoleculePoint p;
    // 6 is number 2 of 2, 4, ... 10 spread along the first element: its middle.
    haupt->locateHouseNumber(p, { 6, 0 });
    EXPECT_EQ(p.elementId, id(town.hauptstrasse[0]));
    // Floats near 10 are about 1e-6 apart, so this allows two steps of rounding. Near 50 they are
    // almost 4e-6 apart, so the check on y lets only 50 itself pass.
    EXPECT_NEAR(p.x, 10.0005f, 2e-6f);
    EXPECT_NEAR(p.y, 50.0f, 2e-6f);
    // 16 is the second of three listed numbers of the second element.
    haupt->locateHouseNumber(p, { 16, 0 });
    EXPECT_EQ(p.elementId, id(town.hauptstrasse[1]));
    EXPECT_NEAR(p.x, 10.0015f, 2e-6f);
    // No number (or one the street lacks): the middle point of the element
    // nearest to the centroid.
    haupt->locateHouseNumber(p, { 0, 0 });
    EXPECT_EQ(p.elementId, id(town.hauptstrasse[1]));
    // The middle is one of the element's shape points and not the spot halfway along it, which
    // would be 10.0015. It is passed on without arithmetic, so it can be compared exactly.
    EXPECT_EQ(p.x, 10.002f);
    // A fresh point, so that the element id below cannot be left over from the call before.
    MoleculePoint lacking;
    haupt->locateHouseNumber(lacking, { 11, 0 });
    EXPECT_EQ(lacking.elementId, p.elementId);

    // One element: its middle shape point (number 1 of 2).
    street(town.parallelweg[2])->locateHouseNumber(p, { 0, 0 });
    EXPECT_EQ(p.elementId, id(town.parallelweg[2]));
    EXPECT_EQ(p.x, 10.041f);
    // Equal distances: the first element of the list.
    MoleculeHandle twins = street(town.zwillingsweg[0]);
    twins->locateHouseNumber(p, { 0, 0 });
    EXPECT_EQ(p.elementId, twins->getElements().front());
    // No elements: no point.
    street(town.markt, 5)->locateHouseNumber(p, { 0, 0 });
    // p still held the twins' result, so this also shows that a failed search overwrites the
    // caller's point.
    EXPECT_EQ(p.elementId, 0xFFFFFFFFu);
    EXPECT_EQ(p.x, 0.0f);
}

TEST_F(Molecule, ALostLastPointGivesTheLastPlacedOne)
{
    std::vector<FloatPoint> shape;
    ASSERT_TRUE(db->getShapePoints(id(town.endweg), shape));
    std::vector<FloatPoint> placed;
    ShapePoints(shape).pointsAlong(testsupport::EngineTownFixture::kEndwegCount, placed);
    // The test rests on this shape: pointsAlong() places one point fewer than it is asked for.
    // Should it ever place them all, the case below would no longer be reached, and the test stops
    // here.
    ASSERT_EQ(placed.size(), testsupport::EngineTownFixture::kEndwegCount - 1);

    MoleculePoint p;
    // This number belongs to the point that was not placed, so the search has to fall back to the
    // last one that was and not read past the end.
    street(town.endweg)->locateHouseNumber(p, { testsupport::EngineTownFixture::kEndwegCount, 0 });
    EXPECT_EQ(p.elementId, id(town.endweg));
    EXPECT_EQ(p.x, placed.back().x);
    EXPECT_EQ(p.y, placed.back().y);
}

TEST_F(Molecule, CrossingPointIsASharedEndPoint)
{
    MoleculePoint p;
    street(town.hauptstrasse[0])->getCrossingPoint(p, id(town.kreuzweg[0]));
    // The point is reported on the molecule's own element, not on that of the street it crosses.
    EXPECT_EQ(p.elementId, id(town.hauptstrasse[0]));
    EXPECT_EQ(p.x, 10.001f);
    EXPECT_EQ(p.y, 50.0f);
    // Crossing between end points is no crossing point; nor is a missing molecule.
    for (std::uint32_t other : { id(town.querstrasse), 0u, 0xFFFFFFFFu }) {
        // On the first pass p still holds the crossing found above, so a miss has to reset both
        // the id and the coordinates.
        street(town.hauptstrasse[0])->getCrossingPoint(p, other);
        EXPECT_EQ(p.elementId, 0xFFFFFFFFu) << other;
        EXPECT_EQ(p.x, 0.0f);
    }
}

} // namespace

namespace {

using MapMolecules = EngineTownMap;

TEST_F(MapMolecules, ById)
{
    RetrievalEngine::MoleculeHandle h;
    // Neither value is an id. 0xFFFFFFFF is also what a MoleculePoint carries when nothing was
    // found, so passing such a result on must simply fail.
    for (std::uint32_t none : { 0u, 0xFFFFFFFFu })
        EXPECT_FALSE(db->moleculeById(h, none, 0)) << none;
    ASSERT_TRUE(db->moleculeById(h, id(town.markt) | 2u << 28, 0x10007));
    EXPECT_EQ(h->getId(), id(town.markt) | 2u << 28);
    EXPECT_EQ(h->getNameKind(), 101) << "the entry's language once the names are read";
    EXPECT_EQ(h->getName(), u"SCHULWEG");
    ASSERT_TRUE(db->moleculeById(h, id(town.rathaus) | 0xF0000000u, 0x10007));
    // A lone element reads no entry and keeps the language it was given, of which only the low
    // part remains: 0x10007 comes back as 7.
    EXPECT_EQ(h->getNameKind(), 7);
}

TEST_F(MapMolecules, ByKey)
{
    RetrievalEngine::MoleculeHandle h;
    for (std::uint32_t none : { 0u, 0xFFFFFFFFu })
        EXPECT_FALSE(db->moleculeByKey(h, none, u"MARKT", 0xFFFF)) << none;
    ASSERT_TRUE(db->moleculeByKey(h, id(town.markt), u"schulweg", 0xFFFF));
    // The lower-case key matches SCHULWEG, the third entry of this element, hence type 2.
    EXPECT_EQ(h->getId(), id(town.markt) | 2u << 28);
    // The elements follow the chosen name: SCHULWEG gives two here, whereas KIRCHGASSE on the same
    // element gives one.
    EXPECT_EQ(h->getElements().size(), 2u);
}

} // namespace
