#include "platform/kernel/handles.h"

#include "platform/kernel/handlelist.h"
#include "platform/ui/gdi.h"
#include "platform/ui/winuser.h"

#include <gtest/gtest.h>

namespace {

struct Dummy : platform::KernelObject {
    explicit Dummy(int* closed)
        : KernelObject(platform::HandleKind::Other)
        , closed(closed)
    {
    }
    void onHandleClosed() override { ++*closed; }
    int* closed;
};

TEST(Handles, NullAndInvalidCompareAsOnTheDevice)
{
    HANDLE empty;
    EXPECT_TRUE(empty == NULL);
    EXPECT_TRUE(empty == nullptr);
    EXPECT_FALSE(empty);
    EXPECT_TRUE(INVALID_HANDLE_VALUE);
    EXPECT_NE(INVALID_HANDLE_VALUE, HANDLE());
}

TEST(Handles, ClosedIdIsStaleAndNotReusedAtOnce)
{
    int closed = 0;
    std::uint32_t first = platform::handles::insert(std::make_shared<Dummy>(&closed));
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(platform::handles::lookupAs<Dummy>(first, platform::HandleKind::Other));
    EXPECT_FALSE(platform::handles::lookupAs<Dummy>(first, platform::HandleKind::Event));

    EXPECT_TRUE(platform::handles::remove(first));
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(platform::handles::remove(first));
    EXPECT_EQ(platform::handles::lookup(first), nullptr);

    std::uint32_t second = platform::handles::insert(std::make_shared<Dummy>(&closed));
    EXPECT_NE(second, first);
    EXPECT_TRUE(platform::handles::remove(second));
}

TEST(Handles, ReservedIdsNeverResolve)
{
    EXPECT_EQ(platform::handles::lookup(0), nullptr);
    EXPECT_EQ(platform::handles::lookup(INVALID_HANDLE_VALUE.id()), nullptr);
    EXPECT_FALSE(platform::handles::remove(kFirstReservedHandleId));
}

// The leak checks of the tests count open handles: an object made on first
// use and kept for the program (a stock object) is not one, an object a
// caller made and must close is, and closing a marked id ends its mark.
TEST(Handles, ProgramWideObjectsAreLeftOutOfTheCountAndTheList)
{
    const std::size_t before = platform::handles::count();
    ASSERT_TRUE(GetStockObject(LTGRAY_BRUSH));
    EXPECT_EQ(platform::handles::count(), before);

    const HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_TRUE(brush);
    EXPECT_EQ(platform::handles::count(), before + 1);
    const std::vector<platform::handles::Entry> listed = platform::handles::entries();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.back().id, brush.id());
    EXPECT_EQ(listed.back().kind, platform::HandleKind::Gdi);
    EXPECT_STREQ(platform::handles::kindName(listed.back().kind), "Gdi");
    EXPECT_TRUE(DeleteObject(brush));

    int closed = 0;
    const std::uint32_t id = platform::handles::insert(std::make_shared<Dummy>(&closed));
    platform::handles::setProgramWide(id, true);
    EXPECT_EQ(platform::handles::count(), before);
    platform::handles::setProgramWide(id, false);
    EXPECT_EQ(platform::handles::count(), before + 1);
    platform::handles::setProgramWide(id, true);
    EXPECT_TRUE(platform::handles::remove(id));
    EXPECT_EQ(platform::handles::count(), before);
    platform::handles::setProgramWide(id, true); // a closed id is not marked
    EXPECT_EQ(platform::handles::count(), before);
}

// The desktop window is made by whichever caller first needs it and lives
// until the window system is reset: the test that happens to make it first
// has not leaked a window.
TEST(Handles, TheDesktopMadeOnFirstUseIsProgramWide)
{
    platform::ui::resetForTests();
    const std::size_t before = platform::handles::count();
    ASSERT_TRUE(GetDesktopWindow());
    EXPECT_EQ(platform::handles::count(), before);
    platform::ui::resetForTests();
}

} // namespace
