#include "mapdisplay/mappainter.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(MapPainterTest, LevelKeyCarriesTheClassOfTheFirstTypeCode)
{
    struct Case {
        std::uint8_t level;
        std::uint16_t typeCode;
        std::uint32_t key;
    };
    const Case cases[] = {
        { 0, 0, 0x00000 },
        { 3, 999, 0x00003 },
        { 3, 1000, 0x10003 },
        { 6, 1999, 0x10006 },
        { 6, 2000, 0x20006 },
        { 255, 65535, 0x200FF },
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapdisplay::levelKey(c.level, c.typeCode), c.key) << int(c.level) << " " << c.typeCode;
    EXPECT_NE(mapdisplay::levelKey(255, 65535), mapdisplay::kFinalLevelKey);
}

// The road-number country is looked up only with the option on, for type
// codes 1010 to 1030 labelled at the scale, strictly between 2 and 500 m per
// pixel.
TEST(MapPainterTest, CountryKeyOnlyForNumberedRoadsLabelledAtMiddleScales)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        bool option;
        std::uint16_t typeCode;
        float labelScale;
        float scale;
        bool looksUp;
    };
    const Case cases[] = {
        { true, 1010, 100.0f, 10.0f, true },
        { true, 1030, 100.0f, 10.0f, true },
        { false, 1010, 100.0f, 10.0f, false },
        { true, 1009, 100.0f, 10.0f, false },
        { true, 1031, 100.0f, 10.0f, false },
        { true, 1020, 10.0f, 10.0f, false }, // labelled only above the scale
        { true, 1020, 10.5f, 10.0f, true },
        { true, 1020, 1000.0f, 2.0f, false },
        { true, 1020, 1000.0f, 2.01f, true },
        { true, 1020, 1000.0f, 499.9f, true },
        { true, 1020, 1000.0f, 500.0f, false },
        { true, 1020, nan, 10.0f, false },
        { true, 1020, 1000.0f, nan, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapdisplay::looksUpCountry(c.option, c.typeCode, c.labelScale, c.scale), c.looksUp)
            << c.option << " " << c.typeCode << " " << c.labelScale << " " << c.scale;
}

} // namespace

#include "mapcontrolcorefixture.h"
#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/tiltedprojection.h"
#include "mapwindowfixture.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/gdirecorder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr std::uint32_t kFinal = 0x300FFu;

class MapPainterPaintTest : public coretest::MapControlCoreFixture {
protected:
    // Paints the picture once with the elements themselves left out (every
    // level answers 1) and returns what was drawn into the level's DC up to
    // the final notice: the decorations the painter adds of its own.
    // Nothing when no level was offered.
    std::optional<std::vector<std::string>> paintWithoutElements()
    {
        std::unique_ptr<testsupport::GdiRecorder> recorder;
        m_log.duringLevel = [&](PaintLevelEvent& e) {
            if (e.levelKey == kFinal) {
                if (recorder)
                    recorder->stop();
                return;
            }
            if (!recorder)
                recorder = std::make_unique<testsupport::GdiRecorder>(e.dc);
            e.result = 1;
        };
        m_core->invalidate();
        m_driver.runUntilIdle();
        m_log.duringLevel = nullptr;
        if (!recorder)
            return std::nullopt;
        return recorder->lines();
    }
};

// Counts the elements the painter offers by id (level answer bit 4).
struct ElementCounter : SignalReceiver {
    void onElementId(PaintElementIdEvent& e)
    {
        ++count;
        if (begins && *begins == firstPaint)
            inFirstPaint = count;
        e.result = 0;
    }
    int count = 0;
    // The count when the last element of the paint numbered firstPaint was
    // offered.
    const int* begins = nullptr;
    int firstPaint = 0;
    int inFirstPaint = 0;
};

// A waiting tap or a key that moves, zooms or leaves ends the paint within
// ten elements; other keys do not.
TEST_F(MapPainterPaintTest, WaitingInputEndsThePaintOnlyForTapsAndViewKeys)
{
    struct Case {
        UINT message;
        WPARAM key;
        bool ends;
    };
    const Case cases[] = {
        { WM_LBUTTONDOWN, 0, true },
        { WM_KEYDOWN, 0x25, true }, // Left
        { WM_KEYDOWN, 0x1B, true }, // Escape
        { WM_KEYDOWN, 0x6B, true }, // numeric plus
        { WM_KEYDOWN, 0x0D, false }, // Return
        { WM_KEYDOWN, 'A', false },
    };
    makeCore();
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    m_driver.runUntilIdle();
    ElementCounter counter;
    m_core->m_PaintElementId.connect(&counter, &ElementCounter::onElementId);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.message) + " " + std::to_string(c.key));
        const int beginsBefore = m_log.begins;
        bool posted = false;
        int offeredAtPost = -1;
        int offeredAtEnd = -1;
        int paintOfFirstFinal = 0;
        m_log.duringLevel = [&](PaintLevelEvent& e) {
            if (e.levelKey == kFinal) {
                if (paintOfFirstFinal == 0)
                    paintOfFirstFinal = m_log.begins - beginsBefore;
                return;
            }
            e.result = 16; // offer the elements by id
            if (!posted) {
                posted = true;
                offeredAtPost = counter.count;
                const LPARAM at = LPARAM(160 << 16 | 120);
                PostMessageW(m_core->getHwnd(), c.message, c.key, at);
                if (c.message == WM_LBUTTONDOWN) // a whole tap, so no drag is left open
                    PostMessageW(m_core->getHwnd(), WM_LBUTTONUP, 0, at);
            }
        };
        m_log.beginAnswer = 6;
        counter.count = 0;
        counter.begins = &m_log.begins;
        counter.firstPaint = beginsBefore + 1;
        m_core->invalidate();
        m_driver.runUntilIdle();
        offeredAtEnd = counter.inFirstPaint;
        m_log.duringLevel = nullptr;
        ASSERT_TRUE(posted);
        if (c.ends) {
            EXPECT_GE(paintOfFirstFinal, 2); // the first paint stopped before its final notice
            EXPECT_LE(offeredAtEnd - offeredAtPost, 10);
        } else {
            EXPECT_EQ(paintOfFirstFinal, 1);
        }
    }
    m_core->m_PaintElementId.disconnect(&counter);
}

} // namespace

#include "mapdata/engine/retrievalengineimpl.h"
#include "testsupport/mapdata/mapfilesbuilder.h"

namespace {

// A hand-made map beside the unit-test town, drawn with the town's day styles:
// streets of the residential type code on chosen levels.
class HandMapPaintTest : public MapPainterPaintTest {
protected:
    static constexpr std::uint16_t kResidential = 1060;
    static constexpr const char16_t* kList = u"\\maps\\hand.lvl";
    static constexpr IntPoint kFrom { 1010800, 5000400 };
    static constexpr IntPoint kTo { 1011000, 5000400 };

    static testsupport::MapElementSpec street(std::uint8_t level, std::uint32_t attributes = 0)
    {
        testsupport::MapElementSpec e;
        e.type = 'p';
        e.points = { kFrom, kTo };
        e.group = kResidential;
        e.priority = level;
        e.attributes = attributes;
        return e;
    }

    // Writes the map and opens it in a core at 2 m per pixel over the street.
    void open(const std::vector<testsupport::MapElementSpec>& elements)
    {
        testsupport::MapFilesBuilder files;
        for (const testsupport::MapElementSpec& e : elements)
            files.add(e);
        files.setDatasetFlag(2);
        files.setLevelList("hand.lvl");
        files.setStyleFile("default-day.rvs");
        ASSERT_TRUE(files.write(m_root->hostPath(u"\\maps"), "hand"));
        makeCore();
        ASSERT_TRUE(m_core->openMap(kList));
        m_core->setScaleLimits(0.0, 1e9);
        m_core->centreOn(FloatPoint { 10.109, 50.004 });
        m_core->setScale(2.0);
        m_driver.runUntilIdle();
    }

    POINT screenOf(const IntPoint& p)
    {
        const POINT at = m_core->currentView()->worldToScreen(p);
        m_core->releaseView(false);
        return at;
    }

    static std::string pointsText(std::initializer_list<POINT> points)
    {
        std::string text;
        for (const POINT& p : points)
            text += (text.empty() ? "" : " ") + std::to_string(p.x) + "," + std::to_string(p.y);
        return text;
    }
};

// A level left out by the callbacks sends the painter to the next level
// number, which gets a bare notice when nothing of it is in view; the levels
// seen above it follow.
TEST_F(HandMapPaintTest, SkippedLevelLeadsToTheNextLevelNumber)
{
    open({ street(0), street(3) });
    struct Case {
        std::uint32_t skipKey; // 0: none
        std::vector<std::uint32_t> keys;
    };
    const Case cases[] = {
        { 0, { 0x10000, 0x10003, kFinal } },
        { 0x10000, { 0x10000, 1, 0x10003, kFinal } },
        { 0x10003, { 0x10000, 0x10003, 4, kFinal } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skipKey);
        m_log.levelKeys.clear();
        m_log.duringLevel = [&](PaintLevelEvent& e) { e.result = e.levelKey == c.skipKey ? 1 : 0; };
        m_core->invalidate();
        m_driver.runUntilIdle();
        EXPECT_EQ(m_log.levelKeys, c.keys);
    }
    m_log.duringLevel = nullptr;
}

// Highlights by the street's attribute word: colours 3 to 5 draw the whole
// street, colours 1 and 2 the end marker at the node the street names by its
// first or last point, and colours of 0 draw nothing.
TEST_F(HandMapPaintTest, StreetHighlightsFollowColoursAndAttributeBits)
{
    // One street per attribute bit, 40 units (about 20 pixels) apart.
    const std::uint32_t bits[] = { 0x40000000, 0x80000, 0x100000, 0x8000, 0x10000, 0x200000 };
    std::vector<testsupport::MapElementSpec> streets;
    for (std::size_t i = 0; i < std::size(bits); ++i) {
        testsupport::MapElementSpec e = street(6, bits[i]);
        for (IntPoint& p : e.points)
            p.y -= std::int32_t(i) * 40;
        streets.push_back(e);
    }
    open(streets);
    auto* context = mapdisplay::MapDrawContext::from(m_core->drawContext());
    ASSERT_TRUE(context);
    context->namesEnabled = false;

    enum Drawing { kWhole, kAtFirst, kAtLast };
    struct Case {
        std::size_t colour; // 1 to 5; 0: all off
        std::vector<std::pair<std::size_t, Drawing>> drawn; // street, drawing
    };
    const Case cases[] = {
        { 0, {} },
        { 1, { { 3, kAtFirst }, { 4, kAtLast } } },
        { 2, { { 5, kAtFirst } } },
        { 3, { { 0, kWhole } } },
        { 4, { { 1, kWhole } } },
        { 5, { { 2, kWhole } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        context->highlightColours = {};
        if (c.colour != 0)
            context->highlightColours[c.colour - 1] = RGB(250, 0, 0);
        const std::optional<std::vector<std::string>> lines = paintWithoutElements();
        ASSERT_TRUE(lines);

        std::vector<std::string> expected;
        for (const auto& [index, drawing] : c.drawn) {
            const POINT a = screenOf(streets[index].points[0]);
            const POINT b = screenOf(streets[index].points[1]);
            const POINT end = drawing == kAtLast ? b : a;
            if (drawing == kWhole) {
                expected.push_back("Polyline 2: " + pointsText({ a, b }));
                continue;
            }
            expected.push_back("Polyline 2: " + pointsText({ drawing == kAtLast ? a : b, end }));
            expected.push_back(
                "Ellipse " + pointsText({ POINT { end.x - 6, end.y - 6 }, POINT { end.x + 6, end.y + 6 } }));
        }
        std::vector<std::string> drawn;
        for (const std::string& line : *lines)
            if (line.rfind("Polyline", 0) == 0 || line.rfind("Ellipse", 0) == 0)
                drawn.push_back(line);
        std::sort(expected.begin(), expected.end());
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, expected);
    }
}

// In the bird view a highlighted street that runs from ahead to behind the
// eye is drawn up to the eye's near limit, and no end marker is drawn at its
// end behind the eye (the marker's box was built around y = INT_MAX).
TEST_F(HandMapPaintTest, StreetHighlightsStopAtTheEye)
{
    testsupport::MapElementSpec e = street(6, 0x40000000 | 0x10000);
    e.points = { IntPoint { 1010900, 5000500 }, IntPoint { 1010900, 4998600 } };
    open({ e });
    auto* context = mapdisplay::MapDrawContext::from(m_core->drawContext());
    ASSERT_TRUE(context);
    context->namesEnabled = false;
    maptest::enterBirdView(*m_core);
    m_driver.runUntilIdle();
    ASSERT_TRUE(m_core->geoToScreenPoint(toDegrees(e.points[0])));
    ASSERT_FALSE(m_core->geoToScreenPoint(toDegrees(e.points[1])));

    context->highlightColours = {};
    context->highlightColours[0] = RGB(250, 0, 0); // the marker at the last point
    context->highlightColours[2] = RGB(250, 0, 0); // the whole street
    const std::optional<std::vector<std::string>> lines = paintWithoutElements();
    ASSERT_TRUE(lines);

    int polylines = 0;
    for (const std::string& line : *lines) {
        EXPECT_NE(line.rfind("Ellipse", 0), 0u) << line;
        if (line.rfind("Polyline", 0) != 0)
            continue;
        ++polylines;
        std::istringstream points(line.substr(line.find(':') + 1));
        std::string point;
        while (points >> point) {
            const long long x = std::stoll(point);
            const long long y = std::stoll(point.substr(point.find(',') + 1));
            EXPECT_TRUE(mapdisplay::isScreenPoint(POINT { LONG(x), LONG(y) })) << line;
        }
    }
    EXPECT_EQ(polylines, 1);
}

// A layer added to the engine facade is painted by the painter re-entered
// from the final level notice, into the same pass: its street comes after
// the notice and only there, the base paint goes on to its end, and the
// owner hears of one paint done per picture.
TEST_F(HandMapPaintTest, LayerIsPaintedAfterTheFinalNoticeByTheReenteredPainter)
{
    testsupport::MapFilesBuilder files;
    files.add(street(3));
    files.setDatasetFlag(2);
    files.setLevelList("hand.lvl");
    files.setStyleFile("default-day.rvs");
    ASSERT_TRUE(files.write(m_root->hostPath(u"\\maps"), "hand"));
    RetrievalEngine::RetrievalEngineHandle engine
        = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024);
    ASSERT_TRUE(engine);
    makeCore();
    m_core->attachEngine(MapDataPtr(engine));
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    auto& impl = static_cast<RetrievalEngine::RetrievalEngineImpl&>(*engine);
    ASSERT_TRUE(impl.addLayer(kList));
    m_core->setScaleLimits(0.0, 1e9);
    m_core->centreOn(FloatPoint { 10.109, 50.004 });
    m_core->setScale(2.0);
    m_driver.runUntilIdle();

    const std::string layerStreet = "Polyline 2: " + pointsText({ screenOf(kFrom), screenOf(kTo) });
    std::unique_ptr<testsupport::GdiRecorder> recorder;
    std::size_t atFinal = 0;
    m_log.duringLevel = [&](PaintLevelEvent& e) {
        if (!recorder)
            recorder = std::make_unique<testsupport::GdiRecorder>(e.dc);
        if (e.levelKey == kFinal)
            atFinal = recorder->lines().size();
    };
    const int dones = m_log.dones;
    const int begins = m_log.begins;
    m_log.levelKeys.clear();
    m_core->invalidate();
    m_driver.runUntilIdle();
    m_log.duringLevel = nullptr;
    ASSERT_TRUE(recorder);
    recorder->stop();

    const std::vector<std::string> lines = recorder->lines();
    ASSERT_GT(atFinal, 0u);
    const auto final = lines.begin() + std::ptrdiff_t(atFinal);
    EXPECT_EQ(std::count(lines.begin(), final, layerStreet), 0);
    EXPECT_GE(std::count(final, lines.end(), layerStreet), 1);
    // The town drew before the notice.
    EXPECT_GT(
        std::count_if(lines.begin(), final, [](const std::string& l) { return l.rfind("Polyline", 0) == 0; }),
        0);
    EXPECT_EQ(m_log.begins - begins, 1);
    EXPECT_EQ(m_log.finals(), 1);
    EXPECT_EQ(m_log.dones - dones, 1);
    m_core->attachEngine(MapDataPtr());
}

} // namespace

namespace {

// House numbers on a two-point street stand at 30 % and 70 % of its length,
// 10 pixels to either side; an end number equal to the start is not drawn
// again.
TEST_F(MapPainterPaintTest, HouseNumbersStandAtThirtyAndSeventyPercent)
{
    makeCore();
    ASSERT_TRUE(m_core->openMap(testsupport::GeneratedMapSet::kLevelList));
    auto* context = mapdisplay::MapDrawContext::from(m_core->drawContext());
    ASSERT_TRUE(context);
    context->namesEnabled = false;
    context->smallScaleNames = true;
    m_core->setScaleLimits(0.0, 1e9);
    m_core->setScale(0.5);
    // The view at 0.5 m per pixel shows one segment of the south ring (left
    // odd, right even numbers) from x = -23 to 263 on row 160: 30 % of it
    // lies at x = 63, 70 % at x = 176; the right side is 10 pixels below.
    struct Case {
        float lon;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        { 10.101f, { "63,170 \"2\"", "63,150 \"1\"", "176,170 \"4\"", "176,150 \"3\"" } },
        // Its end number on the right equals the start: drawn once.
        { 10.107f, { "63,170 \"14\"", "63,150 \"13\"", "176,150 \"15\"" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lon);
        m_core->centreOn(FloatPoint { c.lon, 50.0f });
        const std::optional<std::vector<std::string>> lines = paintWithoutElements();
        ASSERT_TRUE(lines);
        std::vector<std::string> texts;
        for (const std::string& line : *lines)
            if (line.rfind("ExtTextOutW ", 0) == 0)
                texts.push_back(line.substr(12).replace(line.substr(12).find(" options 0"), 10, ""));
        EXPECT_EQ(texts, c.texts);
    }
}

// A level list whose raster is random bytes paints as one without a raster:
// the background is filled, nothing of an earlier picture stays, and the
// refusal is traced once.
TEST_F(HandMapPaintTest, ADamagedRasterPaintsAsNoRaster)
{
    open({ street(0) });
    std::string noise(3000, '\0');
    std::uint32_t seed = 12345;
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    ASSERT_TRUE(m_root->writeFile(u"\\maps\\noise.iso", noise));
    ASSERT_TRUE(
        m_root->writeFile(u"\\maps\\noise.lvl", "hand.dat default-day.rvs 100000000\r\n1 noise.iso\r\n"));
    constexpr COLORREF kStale = RGB(255, 0, 255);
    const auto paintOverStale = [&](const char16_t* list) {
        EXPECT_TRUE(m_core->openMap(list));
        m_core->setScaleLimits(0.0, 1e9);
        m_core->centreOn(FloatPoint { 10.109, 50.004 });
        m_core->setScale(2.0);
        m_driver.runUntilIdle();
        HDC dc = GetDC(m_core->getHwnd());
        const RECT all { 0, 0, 240, 320 };
        HBRUSH stale = CreateSolidBrush(kStale);
        FillRect(dc, &all, stale);
        DeleteObject(stale);
        ReleaseDC(m_core->getHwnd(), dc);
        const COLORREF staleSeen = testsupport::UiDriver::pixel(5, 5); // in the screen's format
        m_core->invalidate();
        m_driver.runUntilIdle();
        std::vector<COLORREF> pixels;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 240; ++x)
                pixels.push_back(testsupport::UiDriver::pixel(x, y));
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), staleSeen), 0) << "an earlier picture shows";
        return pixels;
    };
    const std::vector<COLORREF> plain = paintOverStale(kList);
    testsupport::DebugCapture debug;
    const std::vector<COLORREF> damaged = paintOverStale(u"\\maps\\noise.lvl");
    EXPECT_TRUE(damaged == plain);
    const std::vector<std::u16string> lines = debug.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::u16string& l) { return l.find(u"noise.iso") != std::u16string::npos; }),
        1);
}

} // namespace
