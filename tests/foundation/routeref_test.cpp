/*
 * Checks a reference that bundles a kind, two numbers and three counted pointers: its empty state,
 * how copies share the objects, and the order of release. Objects that count or log their own
 * destruction make the releases visible. A separate table test matches a six-word record against
 * an id whose top two bits decide how a flag in the record is treated.
 */
#include "foundation/routeref.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct Counted {
    explicit Counted(int* deaths)
        : deaths(deaths)
    {
    }
    virtual ~Counted() { ++*deaths; }
    int* deaths;
};
struct RouteData : Counted {
    using Counted::Counted;
};
struct RoutePart : Counted {
    using Counted::Counted;
};

using Ref = RouteRef<RouteData, RoutePart>;

TEST(RouteRef, NewReferenceIsEmptyAndReleasesNothing)
{
    {
        Ref ref(Ref::kNoRoute);
        EXPECT_EQ(ref.kind, 1);
        EXPECT_TRUE(ref.data.isEmpty());
        EXPECT_EQ(ref.value1, 0);
        EXPECT_EQ(ref.value2, 0);
        EXPECT_TRUE(ref.part1.isEmpty());
        EXPECT_TRUE(ref.part2.isEmpty());
    }
    // Destroying an empty reference touches no block (the sanitizers would
    // report a bad free).
}

TEST(RouteRef, AssignmentCopiesValuesAndSharesPointers)
{
    int deaths = 0;
    Ref a(Ref::kNoRoute);
    a.kind = 3;
    a.value1 = 11;
    a.value2 = 22;
    // Each object gets a count of its own, but all three report to one counter, so deaths == 3
    // means that none is left.
    a.data = zeb::RefCntPtr<RouteData, STModel>(new RouteData(&deaths));
    a.part1 = zeb::RefCntPtr<RoutePart, STModel>(new RoutePart(&deaths));
    a.part2 = zeb::RefCntPtr<RoutePart, STModel>(new RoutePart(&deaths));

    const Ref& self = a;
    // With counts of 1, a release that came before the matching add would delete the objects here.
    a = self;
    EXPECT_EQ(a.data.getRep()->count, 1);
    EXPECT_EQ(a.part1.getRep()->count, 1);
    EXPECT_EQ(a.part2.getRep()->count, 1);

    {
        Ref b(Ref::kNoRoute);
        b = a;
        EXPECT_EQ(b.kind, 3);
        EXPECT_EQ(b.value1, 11);
        EXPECT_EQ(b.value2, 22);
        EXPECT_EQ(b.data.get(), a.data.get());
        EXPECT_EQ(a.part2.getRep()->count, 2);
        Ref c(b);
        // Held by a, b and c at this point; the end of the block drops b and c.
        EXPECT_EQ(a.part1.getRep()->count, 3);
    }
    EXPECT_EQ(a.data.getRep()->count, 1);

    // Overwriting the last copy with a new reference deletes all three objects.
    a = Ref(Ref::kNoRoute);
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(a.kind, 1);
    EXPECT_EQ(a.value1, 0);
}

TEST(RouteRef, ReleasesPart2ThenPart1ThenData)
{
    std::vector<char> order;
    struct Logged {
        Logged(std::vector<char>* log, char name)
            : log(log)
            , name(name)
        {
        }
        // Runs when the last pointer lets go, so the log spells the release order.
        virtual ~Logged() { log->push_back(name); }
        std::vector<char>* log;
        char name;
    };
    {
        RouteRef<Logged, Logged> ref(2);
        ref.data = zeb::RefCntPtr<Logged, STModel>(new Logged(&order, 'd'));
        ref.part1 = zeb::RefCntPtr<Logged, STModel>(new Logged(&order, '1'));
        ref.part2 = zeb::RefCntPtr<Logged, STModel>(new Logged(&order, '2'));
    }
    EXPECT_EQ(std::string(order.begin(), order.end()), "21d");
}

TEST(ElementRecordMatches, DirectionCodes)
{
    constexpr std::uint32_t index = 0x0ABCDEF;
    // The filler 0xEFFFFFF used below leaves this bit clear, so flagSet alone decides it.
    constexpr std::uint32_t flag = 1u << 28;
    struct Case {
        std::uint32_t code;
        bool flagSet;
        bool matches;
    };
    // Code 0 matches nothing, 1 needs the flag clear, 2 accepts either state and 3 needs it set.
    const Case cases[] = {
        { 0, false, false },
        { 0, true, false }, //
        { 1, false, true },
        { 1, true, false }, //
        { 2, false, true },
        { 2, true, true }, //
        { 3, false, false },
        { 3, true, true },
    };
    for (const Case& c : cases) {
        // Bits 28 and 29 of the id and the rest of the sixth word do not count.
        std::array<std::uint32_t, 6> record { 0xFFFFFFFF, 7, index, 9, 9,
            (c.flagSet ? flag : 0u) | 0xEFFFFFF };
        // Code 2 gives 0x80000000 | 0x30000000 | 0x00ABCDEF = 0xB0ABCDEF.
        std::uint32_t id = (c.code << 30) | (3u << 28) | index;
        EXPECT_EQ(elementRecordMatches(record, id), c.matches) << "code " << c.code << " flag " << c.flagSet;
        // Another index never matches.
        EXPECT_FALSE(elementRecordMatches(record, id + 1)) << "code " << c.code;
    }
}

} // namespace
