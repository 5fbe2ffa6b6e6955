/*
 * Checks the traffic overlay's building blocks apart from the map: joining road elements into one
 * line, cutting lines by percent, following the parking tables, and drawing and caching sign
 * bitmaps. The geometry tests feed hand-made elements through a lookup callback and compare the
 * points walked and the arrowhead flag. The parking test writes three small tables to a temporary
 * device root and follows an id through car parks to street rows. The bitmap tests draw into
 * memory device contexts and read pixels back. The sign icon cache is reached through static calls
 * and keeps its folder and icons between them, so the folder is set before an icon is fetched and
 * the cache is reset at the end.
 */
#include "mapdisplay/maskedbitmap.h"
#include "mapdisplay/parkingdata.h"
#include "mapdisplay/signiconcache.h"
#include "mapdisplay/trafficoverlay.h"
#include "platform/ui/winuser.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/bmpwriter.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Road elements by index for the geometry builder.
struct Roads {
    std::map<std::uint32_t, TrafficElement> elements;

    // The shape needs at least one point, because the box starts at its first point and grows over
    // the rest. Adding an index a second time replaces the element.
    void add(std::uint32_t index, std::vector<FloatPoint> shape, std::uint32_t attributes = 0)
    {
        TrafficElement e;
        e.shape = shape;
        e.attributes = attributes;
        e.box = { shape[0].x, shape[0].y, shape[0].x, shape[0].y };
        for (const FloatPoint& p : shape) {
            e.box.lowerX = std::min(e.box.lowerX, p.x);
            e.box.lowerY = std::min(e.box.lowerY, p.y);
            e.box.upperX = std::max(e.box.upperX, p.x);
            e.box.upperY = std::max(e.box.upperY, p.y);
        }
        elements[index] = e;
    }
    TrafficElementSource source() const
    {
        // The callback holds a pointer to this object, so the Roads must outlive it. An unknown
        // index returns false and leaves the output untouched.
        return [this](std::uint32_t index, TrafficElement& out) {
            const auto it = elements.find(index);
            if (it == elements.end())
                return false;
            out = it->second;
            return true;
        };
    }
};

TmcLinkRef link(std::uint32_t index, std::uint32_t code)
{
    TmcLinkRef ref;
    // The direction code takes the top two bits, so element 4 with code 2 becomes 0x80000004, and
    // an index must stay below 2^30 to keep clear of them.
    ref.element = index | code << 30;
    return ref;
}

using Points = std::vector<std::pair<float, float>>;

// Turns the points into pairs, which compare with == as whole vectors in the expectations.
Points pointsOf(const TrafficOverlayItem& item)
{
    Points out;
    for (const FloatPoint& p : item.points)
        out.emplace_back(p.x, p.y);
    return out;
}

} // namespace

TEST(TrafficGeometry, PiecesChainIntoOneLineWithTheirArrowheadCount)
{
    // A chain 1 -> 2 -> 3 along x, and a separate ring 7 -> 8 -> 7.
    Roads roads;
    // The attribute bits from 9 up hold a direction of their own, which counts when the link's
    // code is 2: here 2 stands for both ways. A link with code 1 or 3 still gives a single piece
    // of this element.
    roads.add(1, { { 1, 1 }, { 2, 1 } }, 2u << 9);
    roads.add(2, { { 2, 1 }, { 3, 1 }, { 3, 2 } });
    roads.add(3, { { 3, 2 }, { 4, 2 } });
    roads.add(4, { { 5, 5 }, { 6, 5 } }, 3u << 9); // backward through its attributes
    roads.add(7, { { 8, 8 }, { 9, 8 } });
    roads.add(8, { { 9, 8 }, { 8, 8 } });
    struct Case {
        const char* name;
        std::vector<TmcLinkRef> links;
        Points points;
        int singleArrowhead;
    };
    // The links come in any order: 3, 1, 2 still gives the line from (1, 1) to (4, 2), since
    // pieces join where one's end point equals another's start. In the ring each piece begins
    // where the other ends, so there is no open end to start from and no points are expected. The
    // flag expected is 1 for one or three pieces, 0 for two, and 1 again when no piece comes
    // about.
    const std::vector<Case> cases = {
        { "one element forward", { link(1, 1) }, { { 1, 1 }, { 2, 1 } }, 1 },
        { "one element backward", { link(1, 3) }, { { 2, 1 }, { 1, 1 } }, 1 },
        { "both directions", { link(1, 2) }, { { 1, 1 }, { 2, 1 } }, 0 },
        { "backward from the attributes", { link(4, 2) }, { { 6, 5 }, { 5, 5 } }, 1 },
        { "two chained, entered backwards", { link(2, 1), link(1, 1) },
            { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 3, 2 } }, 0 },
        { "three chained", { link(3, 1), link(1, 1), link(2, 1) },
            { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 3, 2 }, { 4, 2 } }, 1 },
        { "closed ring", { link(7, 1), link(8, 1) }, {}, 0 },
        { "direction code 0", { link(1, 0) }, {}, 1 },
        { "missing element", { link(99, 1) }, {}, 1 },
    };
    for (const Case& c : cases) {
        TrafficOverlayItem item;
        BuildTrafficGeometry(item, c.links, roads.source());
        EXPECT_EQ(pointsOf(item), c.points) << c.name;
        EXPECT_EQ(item.singleArrowhead, c.singleArrowhead) << c.name;
    }
}

TEST(TrafficGeometry, BothDirectionsFromAttributeBitsAndBoxOfAllElements)
{
    Roads roads;
    roads.add(4, { { 5, 5 }, { 6, 5 } }, 2u << 9);
    roads.add(5, { { 6, 5 }, { 7, 6 } });
    TrafficOverlayItem item;
    BuildTrafficGeometry(item, { link(4, 2), link(5, 1) }, roads.source());
    // The box spans both linked elements: x from 5 of element 4 to 7 of element 5, and y up to 6,
    // which only element 5 reaches.
    EXPECT_EQ(item.box.lowerX, 5);
    EXPECT_EQ(item.box.upperX, 7);
    EXPECT_EQ(item.box.upperY, 6);
    // Attribute code 2 gives both pieces of element 4: the walk goes forward
    // along it and on into element 5.
    EXPECT_EQ(pointsOf(item), (Points { { 5, 5 }, { 6, 5 }, { 7, 6 } }));
}

TEST(TrafficGeometry, WalkEndsWhereItComesBackToAWalkedPiece)
{
    // A tail 1 leads into the loop 2 -> 3 -> 4 -> 2.
    Roads roads;
    roads.add(1, { { 0, 0 }, { 1, 0 } });
    roads.add(2, { { 1, 0 }, { 2, 0 } });
    roads.add(3, { { 2, 0 }, { 2, 1 } });
    roads.add(4, { { 2, 1 }, { 1, 0 } });
    TrafficOverlayItem item;
    BuildTrafficGeometry(item, { link(1, 1), link(2, 1), link(3, 1), link(4, 1) }, roads.source());
    // The point (1, 0) appears twice, once on entering the loop and once on closing it; the walk
    // then stops instead of taking element 2 again.
    EXPECT_EQ(pointsOf(item), (Points { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 2, 1 }, { 1, 0 } }));
}

TEST(ParkingOverlay, OccupancyByLevelAndStreetCuts)
{
    // Level 0 gives -1; from level 1 on the occupancy is (level - 1) * 50, so level 4 gives 150.
    const std::vector<std::pair<int, int>> levels
        = { { 0, -1 }, { 1, 0 }, { 2, 50 }, { 3, 100 }, { 4, 150 } };
    for (const auto& [level, occupancy] : levels)
        EXPECT_EQ(ParkingOccupancy(level), occupancy) << level;

    // Two legs of 100 make a length of 200, so one percent is two units: 25 to 75 percent runs
    // from 50 to 150 along the line, which keeps the corner and ends at (100, 50).
    const std::vector<POINT> line = { { 0, 0 }, { 100, 0 }, { 100, 100 } };
    struct Case {
        unsigned from;
        unsigned to;
        std::vector<POINT> cut;
    };
    // A cut that starts past the end still yields two points, both on the last vertex.
    const std::vector<Case> cases = {
        { 0, 100, { { 0, 0 }, { 100, 0 }, { 100, 100 } } },
        { 25, 75, { { 50, 0 }, { 100, 0 }, { 100, 50 } } },
        { 10, 40, { { 20, 0 }, { 80, 0 } } },
        // Beyond the length the end stays at the last vertex.
        { 50, 180, { { 100, 0 }, { 100, 100 } } },
        { 150, 200, { { 100, 100 }, { 100, 100 } } },
    };
    for (const Case& c : cases) {
        const std::vector<POINT> cut = CutPolyline(line, c.from, c.to);
        // The sizes must agree before the loop indexes both vectors.
        ASSERT_EQ(cut.size(), c.cut.size()) << c.from << "-" << c.to;
        for (std::size_t i = 0; i < cut.size(); ++i) {
            EXPECT_EQ(cut[i].x, c.cut[i].x) << c.from << "-" << c.to << " #" << i;
            EXPECT_EQ(cut[i].y, c.cut[i].y) << c.from << "-" << c.to << " #" << i;
        }
    }
}

TEST(ParkingOverlay, TablesLeadFromIdToStreetRows)
{
    using testsupport::FsrWriter;
    using FT = FieldType;
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(root.makeDir(u"\\tmc"));
    FsrWriter byId({ FT::UInt32, FT::UInt32 }, 1);
    // Id 7 is listed with car park 20 before 10, while the lookup below is expected to return them
    // in ascending order.
    byId.add({ std::int64_t(7), std::int64_t(20) });
    byId.add({ std::int64_t(7), std::int64_t(10) });
    byId.add({ std::int64_t(9), std::int64_t(30) });
    ASSERT_TRUE(byId.write(root.hostPath(u"\\tmc\\BID2C.fsr")));
    // Car parks sorted by their key in bytes 4-7, not by the street key.
    FsrWriter lots({ FT::UInt32, FT::UInt32 }, 0);
    lots.setKeyOrderOnly(true);
    lots.setRecordSize(ParkingData::kCarParkRecordSize);
    // The first column is the street key and the second the car park. The car parks rise 10, 20,
    // 30 while the street keys fall 2, 1, 0, so a search by the wrong column would not find its
    // row.
    lots.add({ std::int64_t(2), std::int64_t(10) });
    lots.add({ std::int64_t(1), std::int64_t(20) });
    lots.add({ std::int64_t(0), std::int64_t(30) });
    ASSERT_TRUE(lots.write(root.hostPath(u"\\tmc\\ParkingLots.fsr")));
    FsrWriter streets({ FT::UInt32, FT::UInt32, FT::UInt8, FT::UInt8 }, 1);
    streets.setKeyOrderOnly(true);
    streets.add({ std::int64_t(1), std::int64_t(101), std::int64_t(0), std::int64_t(100) });
    streets.add({ std::int64_t(2), std::int64_t(102), std::int64_t(25), std::int64_t(75) });
    streets.add({ std::int64_t(2), std::int64_t(103), std::int64_t(0), std::int64_t(60) });
    ASSERT_TRUE(streets.write(root.hostPath(u"\\tmc\\ParkingStreets.fsr")));

    ParkingData data;
    ASSERT_TRUE(data.load(u"\\tmc"));
    EXPECT_EQ(data.carParksFor(7), (std::vector<std::uint32_t> { 10, 20 }));
    EXPECT_TRUE(data.carParksFor(8).empty());
    EXPECT_EQ(data.carParkRecord(20)[0], 1);
    EXPECT_EQ(data.carParkRecord(10)[0], 2);
    // A car park that is not in the table still gives a record that can be indexed, with 0 in its
    // first byte.
    EXPECT_EQ(data.carParkRecord(11)[0], 0);

    const ParkingEntry entry(7, 2, data, nullptr);
    EXPECT_EQ(entry.occupancy, 50);
    // Car park 10 has street key 2 and so brings elements 102 and 103; car park 20 has key 1 and
    // brings 101 after them.
    EXPECT_EQ(entry.elementRefs, (std::vector<std::uint32_t> { 102, 103, 101 }));
    // Element 101 is parked from 0 to 100 percent, the whole street, so it gets no partial entry.
    ASSERT_EQ(entry.partialStreets.size(), 2u);
    EXPECT_EQ(entry.partialStreets.at(102).from, 25);
    EXPECT_EQ(entry.partialStreets.at(103).to, 60);
    // An id BID2C does not list, and a car park without a street.
    const ParkingEntry unknown(8, 1, data, nullptr);
    EXPECT_TRUE(unknown.elementRefs.empty());
    EXPECT_TRUE(unknown.box.isEmpty());
    // Id 9 leads to car park 30, whose street key 0 matches no street row.
    EXPECT_TRUE(ParkingEntry(9, 1, data, nullptr).elementRefs.empty());

    ParkingData missing;
    EXPECT_FALSE(missing.load(u"\\nowhere"));
    EXPECT_FALSE(missing.tablesOpen());
}

class MaskedBitmapTest : public ::testing::Test {
protected:
    testsupport::UiFixture m_ui;
};

TEST_F(MaskedBitmapTest, KeyColourOfTheTopLeftPixelDrawsTransparent)
{
    HDC screen = GetDC(nullptr);
    HDC source = CreateCompatibleDC(screen);
    HDC target = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, 15, 15);
    HBITMAP canvas = CreateCompatibleBitmap(screen, 200, 200);
    HGDIOBJ oldSource = SelectObject(source, picture);
    HGDIOBJ oldTarget = SelectObject(target, canvas);
    const COLORREF magenta = RGB(255, 0, 255);
    const COLORREF blue = RGB(0, 0, 255);
    const COLORREF grey = RGB(128, 128, 128);
    // A checkerboard: pixels with an even x + y are magenta, among them the top-left one that
    // supplies the key colour.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x)
            SetPixel(source, x, y, (x + y) % 2 ? blue : magenta);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            SetPixel(target, x, y, grey);
    // The screen's depth may round the colours: compare with what was stored.
    const COLORREF shownBlue = GetPixel(source, 1, 0);
    const COLORREF shownGrey = GetPixel(target, 0, 0);
    // A bitmap can be selected into one device context at a time, so the picture is taken out of
    // this one before the icon is made from it.
    SelectObject(source, oldSource);

    MaskedBitmap icon(picture, MaskedBitmap::kTopLeftKey);
    // Deleting the picture before any drawing shows that the icon keeps pixels of its own.
    DeleteObject(picture);
    ASSERT_FALSE(icon.empty());
    icon.drawCentered(target, POINT { 100, 100 });
    // 15 x 15 centred on (100, 100) covers (93, 93) to (107, 107).
    EXPECT_EQ(GetPixel(target, 93, 93), shownGrey); // magenta: transparent
    // Target (94, 93) is icon pixel (1, 0) and (107, 106) is (14, 13); both have an odd sum and
    // are blue. The corner (107, 107) is (14, 14), even and so transparent.
    EXPECT_EQ(GetPixel(target, 94, 93), shownBlue);
    EXPECT_EQ(GetPixel(target, 107, 106), shownBlue);
    EXPECT_EQ(GetPixel(target, 107, 107), shownGrey);
    EXPECT_EQ(GetPixel(target, 108, 107), shownGrey);
    EXPECT_EQ(GetPixel(target, 92, 93), shownGrey);

    // Stretched to twice its size, icon pixel (1, 0) covers target columns 2 and 3, hence blue at
    // (2, 0).
    icon.drawStretched(target, RECT { 0, 0, 30, 30 });
    EXPECT_EQ(GetPixel(target, 0, 0), shownGrey);
    EXPECT_EQ(GetPixel(target, 2, 0), shownBlue);

    icon.release();
    EXPECT_TRUE(icon.empty());
    icon.drawCentered(target, POINT { 10, 10 }); // draws nothing
    EXPECT_TRUE(MaskedBitmap(nullptr, 0).empty());
    // The canvas has to leave the device context before it can be deleted.
    SelectObject(target, oldTarget);
    DeleteObject(canvas);
    DeleteDC(target);
    DeleteDC(source);
    ReleaseDC(nullptr, screen);
}

TEST_F(MaskedBitmapTest, SignIconsFromTheFolderAndAMissingOne)
{
    testsupport::TempDeviceRoot root;
    struct Case {
        std::u16string folder;
        std::u16string expected;
    };
    // A separator is added only where the folder lacks one, and the folder's own slashes are kept
    // as given. These paths are only compared as text, before any folder exists.
    for (const Case& c : std::vector<Case> { { u"\\tmc", u"\\tmc\\signs/" }, { u"\\tmc\\", u"\\tmc\\signs/" },
             { u"/tmc/", u"/tmc/signs/" } }) {
        SignIconCache::setFolder(c.folder);
        EXPECT_EQ(SignIconCache::folder(), c.expected);
    }
    ASSERT_TRUE(root.makeDir(u"\\tmc"));
    ASSERT_TRUE(root.makeDir(u"\\tmc\\signs"));
    testsupport::BmpWriter bmp(12, 8, 24);
    ASSERT_TRUE(bmp.writeFile(u"\\tmc\\signs\\Roadworks"));
    SignIconCache::setFolder(u"\\tmc");
    EXPECT_EQ(SignIconCache::get(u"Roadworks").width(), 12);
    EXPECT_TRUE(SignIconCache::get(u"Missing").empty());
    // The missing icon takes an entry too, so two names make two entries, and asking for Roadworks
    // again adds none. The count is absolute, so the test needs an empty cache at its start.
    EXPECT_EQ(SignIconCache::size(), 2u);
    EXPECT_EQ(SignIconCache::get(u"Roadworks").height(), 8);
    EXPECT_EQ(SignIconCache::size(), 2u);
    SignIconCache::reset();
    EXPECT_EQ(SignIconCache::size(), 0u);
}
