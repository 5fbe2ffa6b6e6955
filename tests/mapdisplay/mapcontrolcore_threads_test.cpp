#include "mapcontrolcorefixture.h"

#include "mapdata/engine/maplist.h"

#include <thread>

namespace {

using MapControlCoreThreads = coretest::MapControlCoreFixture;

// An open or close on another thread reaches the core's listeners on the
// window's thread, after the window has run its messages.
TEST_F(MapControlCoreThreads, OpenOnAnotherThreadRebuildsTheViewsOnTheWindowThread)
{
    makeCore();
    MapDataPtr engine = m_core->ensureEngine();
    ASSERT_TRUE(engine);
    bool opened = false;
    std::thread opener([&] { opened = engine->open(testsupport::GeneratedMapSet::kLevelList); });
    opener.join();
    ASSERT_TRUE(opened);
    EXPECT_EQ(m_log.dataChanged, 0);
    m_driver.runUntilIdle();
    EXPECT_EQ(m_log.dataChanged, 1);
    EXPECT_DOUBLE_EQ(m_core->getScale(), 10.0);
    EXPECT_GE(m_log.begins, 1);

    // The open announced its own close first.
    const int closes = m_log.dataChanged2;
    std::thread closer([&] { engine->close(); });
    closer.join();
    EXPECT_EQ(m_log.dataChanged2, closes);
    m_driver.runUntilIdle();
    EXPECT_EQ(m_log.dataChanged2, closes + 1);
}

// Attaching another engine stops the old one's announcements.
TEST_F(MapControlCoreThreads, AttachLeavesTheOldEngineSilent)
{
    makeCore();
    MapDataPtr first = m_core->ensureEngine();
    MapDataPtr second(MapList::create(1024));
    ASSERT_TRUE(first && second);
    m_core->attachEngine(second);
    std::thread opener([&] { static_cast<void>(first->open(testsupport::GeneratedMapSet::kLevelList)); });
    opener.join();
    m_driver.runUntilIdle();
    EXPECT_EQ(m_log.dataChanged, 0);
}

} // namespace
