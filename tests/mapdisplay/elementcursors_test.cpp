/*
 * Builds small map files on a temporary device root, opens them as a database and checks which
 * elements the street, visible and paint cursors hand out. Element specs go through the files
 * builder and the block cache into the database, and a cursor then filters them by box, level,
 * style visibility and, for painting, by how they project onto the window. The fixture prepares
 * two line styles and a plan view before a test opens its map. Module registration, element slots
 * and the coordinate mode are process-wide state, so set-up and tear-down reset them around each
 * test.
 */
#include "mapdisplay/elementcursors.h"

#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"
#include "mapdisplay/mapstyle.h"
#include "mapdisplay/projection.h"
#include "mapdisplay/stylelibrary.h"
#include "mapdisplay/tiltedprojection.h"
#include "platform/modules/cesfs.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/mapdisplay/stylelibrarywriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using mapdisplay::ElementCursor;
using mapdisplay::LevelQuery;
using testsupport::MapElementSpec;

constexpr std::uint16_t kShown = 1020; // visible at every scale
constexpr std::uint16_t kHidden = 1030; // visible only below scale 1

// The spec's group becomes the type code a cursor reports and its priority becomes the level.
// Elements with different levels but one type code therefore share a style.
MapElementSpec element(char type, std::vector<IntPoint> points, std::uint16_t typeCode, std::uint8_t level)
{
    MapElementSpec e;
    e.type = type;
    e.points = std::move(points);
    e.group = typeCode;
    e.priority = level;
    return e;
}

class ElementCursorsTest : public ::testing::Test {
protected:
    ElementCursorsTest()
    {
        // The resets come before anything is opened, so state left by an earlier test in the same
        // process can't reach this one.
        platform::cesfs::registerModule();
        GeoElement::resetForTests();
        resetProgramCoordinateModeForTests();
        // A constructor can't use the ASSERT macros, which return from the function; a failure
        // here is recorded and set-up goes on.
        EXPECT_TRUE(root.makeDir(u"\\maps"));
        cache = BlockCache::create(2048);
        testsupport::LineStyleSpec shown;
        shown.head = { kShown, 0, 0, 0.0f, 0.0f };
        testsupport::LineStyleSpec hidden;
        // Differs from the shown style, apart from the code, only in the 1.0 limit: the element is
        // filtered out at scale 10 and kept at 0.5.
        hidden.head = { kHidden, 0, 0, 1.0f, 0.0f };
        const std::string bytes = testsupport::StyleLibraryWriter(6).line(shown).line(hidden).bytes();
        StyleLibrary library;
        EXPECT_TRUE(library.read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(styles.loadFrom(library));
        view.setCentre(IntPoint { 1000000, 5000000 });
        view.setSize(240, 320);
        view.setScale(10.0);
    }
    ~ElementCursorsTest() override
    {
        // The database was created on the cache, so it is dropped first. Both must be gone before
        // the slot count below, which expects that nothing still holds an element; the final reset
        // comes after the count so that it can't hide a leak.
        map = MapDatabasePtr();
        cache = BlockCacheHandle();
        resetSfsRegistryForTests();
        SfsLibrary::resetForTests();
        platform::cesfs::resetForTests();
        EXPECT_EQ(GeoElement::slotsInUseForTests(), 0u) << "every element dropped";
        GeoElement::resetForTests();
    }

    // Writes through the host path but opens through the device path of the same directory. The
    // reference stays good until the next call replaces the fixture's map, so a test should open
    // one map at a time.
    MapDatabase& open(const std::vector<MapElementSpec>& elements)
    {
        testsupport::MapFilesBuilder files;
        for (const MapElementSpec& e : elements)
            files.add(e);
        EXPECT_TRUE(files.write(root.hostPath(u"\\maps"), "m"));
        map = MapDatabase::create(cache);
        EXPECT_TRUE(map->open(u"\\maps\\m"));
        return *map;
    }

    // The type codes and levels of what a cursor visits, closing it.
    static std::vector<std::pair<std::uint16_t, int>> visit(ElementCursor c)
    {
        // The pairs keep the cursor's order, so comparing them with a list also checks the
        // sequence of the visit.
        std::vector<std::pair<std::uint16_t, int>> seen;
        for (; c.isValid(); c.next()) {
            EXPECT_TRUE(c.element());
            seen.emplace_back(c.typeCode(), c.level());
        }
        c.close();
        return seen;
    }

    testsupport::TempDeviceRoot root;
    BlockCacheHandle cache;
    MapDatabasePtr map;
    MapStyle styles;
    PlanProjection view { IntBox { 0, 0, 2000000, 9000000 } };
};

const IntBox kEverything { 0, 0, 2000000, 9000000 };
const IntPoint kA { 1000000, 5000000 };
// At scale 10 this lies 90 and 70 pixels from kA, inside the 240 x 320 window centred there, so a
// line between the two is long enough to be painted.
const IntPoint kB { 1000900, 5000700 };

TEST_F(ElementCursorsTest, BoxMeetingNoIndexBoxGivesAnInvalidCursorAtOnce)
{
    MapDatabase& m = open({ element('p', { kA, kB }, kShown, 0) });
    const IntBox far { 1500000, 8000000, 1600000, 8100000 };
    EXPECT_FALSE(ElementCursor::openStreets(m, far, 0).isValid());
    EXPECT_FALSE(ElementCursor::openVisible(m, far, 10.0f, styles).isValid());
    LevelQuery q;
    q.box = far;
    EXPECT_FALSE(ElementCursor::openPaint(m, q, 10.0f, styles, view).isValid());
}

TEST_F(ElementCursorsTest, PaintCursorKeepsItsLevelAndRecordsTheVisibleLevelsAbove)
{
    MapDatabase& m = open({
        element('p', { kA, kB }, kShown, 0),
        element('p', { kA, kB }, kShown, 3),
        element('p', { kA, kB }, kShown, 6),
        element('p', { kA, kB }, kHidden, 9), // not visible: never recorded
        element('p', { kA, kB }, kShown, 3),
    });
    LevelQuery q;
    q.box = kEverything;

    // A level without a visible element still reports the levels above.
    q.level = 1;
    ElementCursor empty = ElementCursor::openPaint(m, q, 10.0f, styles, view);
    EXPECT_FALSE(empty.isValid());
    // Levels 0, 3 and 6 hold visible elements. Seen from level 1 the nearest one above is 3 and
    // the topmost is 6; counting the hidden element would give 9.
    EXPECT_EQ(empty.query().highest, 6);
    EXPECT_EQ(empty.query().next, 3);

    q.level = 3;
    ElementCursor c = ElementCursor::openPaint(m, q, 10.0f, styles, view);
    const std::vector<std::pair<std::uint16_t, int>> three { { kShown, 3 }, { kShown, 3 } };
    // The pairs from visit don't carry the query, and visit closes the cursor it was given. A
    // separate copy is walked to its end to read the recorded levels.
    ElementCursor walked = c;
    EXPECT_EQ(visit(c), three);
    for (; walked.isValid(); walked.next()) { }
    EXPECT_EQ(walked.query().highest, 6);
    EXPECT_EQ(walked.query().next, 6);

    // The top level sees nothing above it.
    q.level = 6;
    ElementCursor top = ElementCursor::openPaint(m, q, 10.0f, styles, view);
    for (; top.isValid(); top.next()) { }
    EXPECT_EQ(top.query().highest, 6);
    // 255 stands for no visible level above; a painter going from level to level by this value
    // would end here.
    EXPECT_EQ(top.query().next, 255);
}

TEST_F(ElementCursorsTest, FiltersOfTheThreeCursors)
{
    // Below scale 1 the hidden style shows.
    MapDatabase& m = open({
        element('p', { kA, kB }, kShown, 6),
        element('p', { kA, kB }, kHidden, 6),
        element('p', { kA, kB }, kShown, 2),
    });
    using Seen = std::vector<std::pair<std::uint16_t, int>>;
    // The street cursor is given no styles, so it filters by level alone and returns the hidden
    // type too.
    EXPECT_EQ(visit(ElementCursor::openStreets(m, kEverything, 6)), (Seen { { kShown, 6 }, { kHidden, 6 } }));
    EXPECT_EQ(visit(ElementCursor::openVisible(m, kEverything, 10.0f, styles)),
        (Seen { { kShown, 6 }, { kShown, 2 } }));
    EXPECT_EQ(visit(ElementCursor::openVisible(m, kEverything, 0.5f, styles)).size(), 3u);
}

TEST_F(ElementCursorsTest, OnePixelLineIsRefusedWhileAPointThereIsShown)
{
    // One unit is a tenth of a pixel at scale 10, so both ends of this line fall together on the
    // screen.
    const IntPoint near { kA.x + 1, kA.y + 1 };
    MapDatabase& m = open({
        element('p', { kA, near }, kShown, 0),
        element('t', { kA }, kShown, 0),
        element('p', { kA, kB }, kShown, 0),
    });
    LevelQuery q;
    q.box = kEverything;
    ElementCursor c = ElementCursor::openPaint(m, q, 10.0f, styles, view);
    std::vector<char> letters;
    for (; c.isValid(); c.next())
        letters.push_back(char(c.typeLetter()));
    EXPECT_EQ(letters, (std::vector<char> { 't', 'p' }));
    EXPECT_EQ(mapdisplay::elementClassOf('t'), mapdisplay::ElementClass::point);
    EXPECT_EQ(mapdisplay::elementClassOf('z'), mapdisplay::ElementClass::area);
    EXPECT_EQ(mapdisplay::elementClassOf('m'), mapdisplay::ElementClass::line);
}

// In the perspective view both corners of a line's box may lie behind the
// eye, where every point shows at one place below the window, while the line
// runs on before it: a long road across the view's axes, seen from near one
// of its ends. It is painted whichever way the view looks, at every tilt.
TEST_F(ElementCursorsTest, ALineBeforeTheEyeIsPaintedWhereverItsBoxCornersShow)
{
    const IntPoint from { kA.x - 20000, kA.y + 20000 };
    const IntPoint to { kA.x + 20000, kA.y - 20000 };
    // The line is one diagonal of its box. The corners compared below, (from.x, to.y) and (to.x,
    // from.y), are the ends of the other diagonal and lie far from the line itself.
    MapDatabase& m = open({ element('p', { from, to }, kShown, 0) });
    LevelQuery q;
    q.box = kEverything;
    int cornersTogether = 0;
    for (const int tilt : { 30, 60, 84 }) {
        for (int heading = 0; heading < 360; heading += 15) {
            for (const double along : { 0.1, 0.5, 0.9 }) {
                PerspectiveProjection tilted(new PlanProjection(kEverything));
                tilted.setSize(240, 320);
                tilted.setScale(10.0);
                tilted.setRotation(double(heading));
                ASSERT_TRUE(tilted.setTilt(tilt));
                tilted.setCentre(IntPoint {
                    int(from.x + (to.x - from.x) * along), int(from.y + (to.y - from.y) * along) });
                bool shown = false;
                // Samples the line at 101 points, 400 units apart on each axis, to find out
                // independently of the cursor whether some part is on the screen. The check runs
                // one way: a view where no sample shows demands nothing of the cursor.
                for (int i = 0; i <= 100 && !shown; ++i)
                    shown = tilted.isOnScreen(tilted.worldToScreen(
                        IntPoint { from.x + (to.x - from.x) * i / 100, from.y + (to.y - from.y) * i / 100 }));
                const POINT a = tilted.worldToScreen(IntPoint { from.x, to.y });
                const POINT b = tilted.worldToScreen(IntPoint { to.x, from.y });
                cornersTogether += a.x == b.x && a.y == b.y;
                if (shown) {
                    EXPECT_EQ(visit(ElementCursor::openPaint(m, q, 10.0f, styles, tilted)).size(), 1u)
                        << "tilt " << tilt << ", heading " << heading << ", " << along << " along";
                }
            }
        }
    }
    // Guards the test itself: without a view that puts both corners at one place, the loops would
    // pass without having met the difficult case.
    EXPECT_GT(cornersTogether, 0) << "no view shows the box's corners at one place";
}

TEST_F(ElementCursorsTest, VisibleCursorFactoryServesTheMapListsSearch)
{
    MapDatabase& m = open({ element('p', { kA, kB }, kHidden, 0), element('p', { kA, kB }, kShown, 0) });
    mapdisplay::VisibleCursorFactory factory;
    // Declared before the cursor, so the lock is released only after the cursor has been
    // destroyed.
    MapLockGuard lock;
    std::unique_ptr<IVisibleCursor> c(factory.openCursor(m, kEverything, 10.0f, styles));
    ASSERT_TRUE(c && c->isValid());
    // The type code sits in bytes 8 and 9 of the record, low byte first: 1020 is stored as 252 and
    // 3, and 252 + 3 * 256 gives it back. The hidden element comes first in the file, so opening
    // must already have skipped it.
    EXPECT_EQ(c->record()[8] | (c->record()[9] << 8), kShown);
    EXPECT_TRUE(c->element());
    c->next();
    EXPECT_FALSE(c->isValid());
}

} // namespace
