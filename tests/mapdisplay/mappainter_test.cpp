#include "mapdisplay/mappainter.h"

#include <gtest/gtest.h>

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

} // namespace

#include "mapcontrolcorefixture.h"
#include "mapdisplay/mappaintpass.h"
#include "testsupport/platform/gdirecorder.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using MapPainterPaintTest = coretest::MapControlCoreFixture;

constexpr std::uint32_t kFinal = 0x300FFu;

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
