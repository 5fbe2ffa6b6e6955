#include "mapdisplay/gdiobjectcache.h"
#include "mapdisplay/maplabels.h"

#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class GdiObjectCacheTest : public ::testing::Test {
protected:
    GdiObjectCacheTest() { BrushCache::resetForTests(); }
    ~GdiObjectCacheTest() override { BrushCache::resetForTests(); }

    testsupport::UiFixture ui;
};

TEST_F(GdiObjectCacheTest, TheSeventhColourEvictsTheLeastRecentlyUsedBrush)
{
    GdiObjectCache<COLORREF>& cache = BrushCache::instance();
    EXPECT_EQ(cache.capacity(), 6u);
    for (COLORREF colour = 1; colour <= 6; ++colour) {
        ASSERT_TRUE(cache.get(colour)) << colour;
    }
    // Colour 1 is used again, so colour 2 is now the oldest.
    EXPECT_TRUE(cache.get(1));
    EXPECT_TRUE(cache.get(7));
    EXPECT_EQ(cache.count(), 6u);
    EXPECT_TRUE(cache.contains(1));
    EXPECT_FALSE(cache.contains(2));
    EXPECT_TRUE(cache.contains(7));
}

TEST_F(GdiObjectCacheTest, HeldObjectsAreNeverDeletedAndTheCacheGrowsInstead)
{
    GdiObjectCache<COLORREF>& cache = BrushCache::instance();
    std::vector<GdiObjectHolder> held;
    for (COLORREF colour = 1; colour <= 7; ++colour) {
        held.push_back(cache.get(colour));
    }
    EXPECT_EQ(cache.count(), 7u);
    EXPECT_FALSE(cache.shrink());

    // An evicted brush stays usable while its holder lives.
    GdiObjectHolder first = held.front();
    held.clear();
    EXPECT_TRUE(cache.get(8));
    EXPECT_EQ(cache.count(), 6u);
    EXPECT_TRUE(cache.contains(1));
    EXPECT_FALSE(cache.contains(2));
    LOGBRUSH brush {};
    EXPECT_EQ(GetObjectW(first->handle(), sizeof brush, &brush), int(sizeof brush));
    EXPECT_EQ(brush.lbColor, 1u);

    EXPECT_FALSE(cache.flushUnused());
    EXPECT_EQ(cache.count(), 1u);
    first = GdiObjectHolder();
    EXPECT_TRUE(cache.flushUnused());
}

TEST_F(GdiObjectCacheTest, TheSameKeyTwiceGivesTheSameObject)
{
    GdiObjectCache<COLORREF>& cache = BrushCache::instance();
    GdiObjectHolder one = cache.get(0x123456);
    GdiObjectHolder two = cache.get(0x123456);
    ASSERT_TRUE(one);
    EXPECT_EQ(one.get(), two.get());
    cache.get(0x654321);
    // Found again through the map after another key was newest.
    EXPECT_EQ(cache.get(0x123456).get(), one.get());
    EXPECT_EQ(cache.count(), 2u);
}

TEST_F(GdiObjectCacheTest, FontsAreOrderedByAngleThenId)
{
    EXPECT_TRUE((FontKey { 9, 0 } < FontKey { 0, 20 }));
    EXPECT_TRUE((FontKey { 0, 20 } < FontKey { 3, 20 }));
    EXPECT_FALSE((FontKey { 3, 20 } < FontKey { 3, 20 }));
    EXPECT_TRUE((FontKey { 3, -20 } < FontKey { 0, 0 }));
}

// A font the registry does not know cannot be made: the cache tries,
// pausing after every batch of failures, and then gives up instead of
// retrying for ever.
TEST_F(GdiObjectCacheTest, AnObjectThatCannotBeMadeIsGivenUpAfterTheLastPause)
{
    FontRegistry::resetForTests();
    FontSet fonts;
    fonts.cache().setRetryPolicy(GdiRetryPolicy { 10, 0, 3 });
    testsupport::DebugCapture debug;
    EXPECT_FALSE(fonts.cache().get(FontKey { 77, 0 }));
    EXPECT_EQ(fonts.cache().count(), 0u);
    std::size_t failures = 0;
    for (const auto& line : debug.lines()) {
        failures += line.find(u"NO_MEMORY_IN_CACHE") != std::u16string::npos;
    }
    EXPECT_EQ(failures, 30u);

    // A registered description is made at once.
    LOGFONTW font {};
    font.lfHeight = -12;
    font.lfFaceName[0] = u'X';
    const std::uint32_t id = FontRegistry::instance().addFont(font);
    EXPECT_TRUE(fonts.cache().get(FontKey { id, 40 }));
    FontRegistry::resetForTests();
}

} // namespace
