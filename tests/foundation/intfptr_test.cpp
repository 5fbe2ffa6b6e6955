/*
 * Checks two kinds of shared pointer through objects that count their own deletions. An IntfPtr
 * reaches an interface through a holder: it may share the count of a RefCntPtr, be made from an
 * IntfPtr to another interface, or wrap a plain pointer it does not own. A PooledSharedPtr keeps
 * its count in a cell taken from CountCellPool, a single pool that the fixture resets around each
 * of its tests.
 */
#include "foundation/intfptr.h"
#include "foundation/pooledsharedptr.h"
#include "tests/foundation/intfptrfixture.h"

#include "tests/foundation/allocfail.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

struct IFirst {
    virtual ~IFirst() = default;
    virtual int first() const = 0;
};

struct ISecond {
    virtual ~ISecond() = default;
    virtual int second() const = 0;
};

struct IUnrelated {
    virtual ~IUnrelated() = default;
};

// Implements both interfaces; counts its deletions.
struct Impl : IFirst, ISecond {
    explicit Impl(int* deaths)
        : deaths(deaths)
    {
    }
    ~Impl() override { ++*deaths; }
    int first() const override { return 1; }
    int second() const override { return 2; }
    int* deaths;
};

// Each test of this suite runs once with each of the two counting models.
template <class Model> class IntfPtrCounted : public testing::Test {
};
using Models = testing::Types<zeb::MTModel, STModel>;
TYPED_TEST_SUITE(IntfPtrCounted, Models);

// Three owners share the count: counted, original and copy. Two of them end with the inner scope,
// so the object must live on until copy is deleted.
TYPED_TEST(IntfPtrCounted, LastOfTwoCopiesDeletesTheObject)
{
    int deaths = 0;
    auto* copy = new zeb::IntfPtr<IFirst>;
    {
        zeb::RefCntPtr<Impl, TypeParam> counted(new Impl(&deaths));
        zeb::IntfPtr<IFirst> original(counted);
        EXPECT_EQ(counted.getRep()->count, 2);
        *copy = original;
        EXPECT_EQ(counted.getRep()->count, 3);
        EXPECT_EQ(copy->get(), static_cast<IFirst*>(counted.get()));
    }
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ((*copy)->first(), 1);
    delete copy;
    EXPECT_EQ(deaths, 1);
}

// The second interface is reached from an IntfPtr to the first, not from the counted pointer, yet
// it must hold a share of the object once both of those are gone.
TYPED_TEST(IntfPtrCounted, SecondaryInterfaceKeepsTheWholeObjectAlive)
{
    int deaths = 0;
    zeb::IntfPtr<ISecond> second;
    {
        zeb::RefCntPtr<Impl, TypeParam> counted(new Impl(&deaths));
        zeb::IntfPtr<IFirst> first(counted);
        second = zeb::IntfPtr<ISecond>(first);
        // The same object seen through the other base.
        EXPECT_EQ(second.get(), static_cast<ISecond*>(counted.get()));
    }
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(second->second(), 2);
    // Copies of the secondary pointer clone the whole chain.
    zeb::IntfPtr<ISecond> copy(second);
    second = zeb::IntfPtr<ISecond>();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(copy->second(), 2);
    copy = zeb::IntfPtr<ISecond>();
    EXPECT_EQ(deaths, 1);
}

// Emptiness must survive a copy, a change of interface and a start from an empty RefCntPtr, with
// no holder created on the way.
TEST(IntfPtr, EmptyPointersStayEmpty)
{
    zeb::IntfPtr<IFirst> empty;
    zeb::IntfPtr<IFirst> copy(empty);
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_TRUE(zeb::IntfPtr<ISecond>(empty).isEmpty());
    EXPECT_TRUE(zeb::IntfPtr<IFirst>(zeb::RefCntPtr<Impl, zeb::MTModel>()).isEmpty());

    // Assigning an empty pointer to a full one releases the object.
    int deaths = 0;
    // The temporary RefCntPtr ends with this statement and leaves full as the only owner, so the
    // assignment below brings the count to 0.
    zeb::IntfPtr<IFirst> full { zeb::RefCntPtr<Impl, zeb::MTModel>(new Impl(&deaths)) };
    full = empty;
    EXPECT_TRUE(full.isEmpty());
    EXPECT_EQ(deaths, 1);
}

// Covers a counted, a secondary and a plain pointer. An assignment that dropped its old holder
// before copying the source would copy from a holder already gone.
TEST(IntfPtr, SelfAssignmentKeepsThePointer)
{
    int deaths = 0;
    zeb::IntfPtr<IFirst> counted { zeb::RefCntPtr<Impl, zeb::MTModel>(new Impl(&deaths)) };
    zeb::IntfPtr<ISecond> secondary(counted);
    Impl plainObject(&deaths);
    zeb::IntfPtr<IFirst> plain(&plainObject);

    auto& counted2 = counted;
    counted = counted2;
    auto& secondary2 = secondary;
    secondary = secondary2;
    auto& plain2 = plain;
    plain = plain2;

    EXPECT_EQ(counted->first(), 1);
    EXPECT_EQ(secondary->second(), 2);
    EXPECT_EQ(plain->first(), 1);
    EXPECT_EQ(deaths, 0);
}

TEST(IntfPtr, PlainAndForeignInterfaces)
{
    int deaths = 0;
    {
        // Declared before the pointers, so it outlives them; they own no share of it.
        Impl object(&deaths);
        zeb::IntfPtr<IFirst> plain(&object);
        zeb::IntfPtr<IFirst> copy(plain);
        EXPECT_EQ(copy.get(), &object);
        zeb::IntfPtr<ISecond> second(copy);
        EXPECT_EQ(second.get(), static_cast<ISecond*>(&object));
        // An interface the object lacks: a holder with a null interface.
        zeb::IntfPtr<IUnrelated> unrelated(copy);
        EXPECT_FALSE(unrelated.isEmpty());
        EXPECT_EQ(unrelated.get(), nullptr);
        EXPECT_EQ(zeb::IntfPtr<IUnrelated>(unrelated).get(), nullptr);
    }
    // Plain holders own nothing: only the stack object's own end counted.
    EXPECT_EQ(deaths, 1);
}

// isEmpty asks for a holder; the truth test asks for an interface to call,
// so `if (p) p->f()` never calls through a null interface.
TEST(IntfPtr, TestsTrueOnlyWithAnInterfaceToCall)
{
    int deaths = 0;
    Impl object(&deaths);
    const zeb::IntfPtr<IFirst> plain(&object);
    struct Case {
        const char* what;
        bool holder;
        bool callable;
        bool empty;
        bool truth;
    };
    // The truth values are taken while the table is built, mostly from short-lived pointers, so
    // the loop below only compares booleans.
    const Case cases[] = {
        { "empty", false, false, zeb::IntfPtr<IFirst>().isEmpty(),
            static_cast<bool>(zeb::IntfPtr<IFirst>()) },
        { "plain null", true, false, zeb::IntfPtr<IFirst>(static_cast<IFirst*>(nullptr)).isEmpty(),
            static_cast<bool>(zeb::IntfPtr<IFirst>(static_cast<IFirst*>(nullptr))) },
        { "interface the object lacks", true, false, zeb::IntfPtr<IUnrelated>(plain).isEmpty(),
            static_cast<bool>(zeb::IntfPtr<IUnrelated>(plain)) },
        { "plain", true, true, plain.isEmpty(), static_cast<bool>(plain) },
        { "secondary", true, true, zeb::IntfPtr<ISecond>(plain).isEmpty(),
            static_cast<bool>(zeb::IntfPtr<ISecond>(plain)) },
        { "counted", true, true,
            zeb::IntfPtr<IFirst>(zeb::RefCntPtr<Impl, STModel>(new Impl(&deaths))).isEmpty(),
            static_cast<bool>(zeb::IntfPtr<IFirst>(zeb::RefCntPtr<Impl, STModel>(new Impl(&deaths)))) },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.empty, !k.holder);
        EXPECT_EQ(k.truth, k.callable);
    }
}

// Arms one failed nothrow new before each way of building a pointer: from a RefCntPtr, by copy, by
// change of interface and from a plain pointer. The result must be empty, with no exception and no
// share of the count left behind.
TEST(IntfPtr, HolderThatCannotBeAllocatedGivesAnEmptyPointer)
{
    int deaths = 0;
    zeb::RefCntPtr<Impl, zeb::MTModel> counted(new Impl(&deaths));
    allocfail::failNextNothrowNew();
    zeb::IntfPtr<IFirst> failed(counted);
    EXPECT_TRUE(failed.isEmpty());
    // Only counted itself holds a share; one kept for the failed holder would make this 2.
    EXPECT_EQ(counted.getRep()->count, 1);

    zeb::IntfPtr<IFirst> first(counted);
    allocfail::failNextNothrowNew();
    zeb::IntfPtr<IFirst> copy(first);
    EXPECT_TRUE(copy.isEmpty());

    allocfail::failNextNothrowNew();
    zeb::IntfPtr<ISecond> second(first);
    EXPECT_TRUE(second.isEmpty());
    allocfail::failNextNothrowNew();
    zeb::IntfPtr<IFirst> plain(counted.get());
    EXPECT_TRUE(plain.isEmpty());

    // Every failure left the count as it was: one for counted, one for first.
    EXPECT_EQ(counted.getRep()->count, 2);
    EXPECT_EQ(deaths, 0);
}

// The pool outlives a single test, so it is reset on both sides. TearDown runs after the test
// body's pointers have ended and returned their cells.
class PooledSharedPtrTest : public testing::Test {
protected:
    void SetUp() override { CountCellPool::instance().resetForTests(); }
    void TearDown() override { CountCellPool::instance().resetForTests(); }
};

TEST_F(PooledSharedPtrTest, SpareCellFirstAndNoBlockAfterTheLastFree)
{
    CountCellPool& pool = CountCellPool::instance();
    int deaths = 0;
    {
        PooledSharedPtr<Pooled> first(new PooledImpl(&deaths));
        EXPECT_EQ(first.countCell(), pool.spareCell());
        EXPECT_EQ(pool.inUse(), 1);
        EXPECT_EQ(pool.blockCount(), 1u);

        // Enough pointers to need further blocks; every cell distinct.
        std::vector<PooledSharedPtr<Pooled>> more;
        // A set keeps one copy of equal addresses, so 41 entries mean that no two live pointers
        // share a cell.
        std::set<const CountCell*> cells { first.countCell() };
        for (int i = 0; i < 40; ++i) {
            more.emplace_back(new PooledImpl(&deaths));
            cells.insert(more.back().countCell());
        }
        EXPECT_EQ(cells.size(), 41u);
        // The first pointer and the 40 in the vector. Blocks double in size, and 9 + 18 + 36 = 63
        // cells cover these 41.
        EXPECT_EQ(pool.inUse(), 41);
        // Blocks of 9 (at the first cell), 18 (at the 10th) and 36 (at the 28th).
        EXPECT_EQ(pool.blockCount(), 3u);
    }
    EXPECT_EQ(deaths, 41);
    EXPECT_EQ(pool.inUse(), 0);
    EXPECT_EQ(pool.blockCount(), 0u);

    // And the spare cell comes first again.
    PooledSharedPtr<Pooled> again(new PooledImpl(&deaths));
    EXPECT_EQ(again.countCell(), pool.spareCell());
}

TEST_F(PooledSharedPtrTest, CopiesShareOneCount)
{
    CountCellPool& pool = CountCellPool::instance();
    int deaths = 0;
    PooledSharedPtr<Pooled> a(new PooledImpl(&deaths));
    {
        PooledSharedPtr<Pooled> b(a);
        PooledSharedPtr<Pooled> c;
        c = b;
        EXPECT_EQ(c.get(), a.get());
        // One each for a, b and c; assigning c to itself must leave it at 3.
        EXPECT_EQ(a.countCell()->count, 3);
        const auto& self = c;
        c = self;
        EXPECT_EQ(a.countCell()->count, 3);
    }
    EXPECT_EQ(a.countCell()->count, 1);
    EXPECT_EQ(deaths, 0);

    // Assigning another object releases the old one at its last count.
    PooledSharedPtr<Pooled> other(new PooledImpl(&deaths));
    // The old object's count falls from 1 to 0, so it is deleted and its cell returned; a and
    // other then share the one cell in use.
    a = other;
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(pool.inUse(), 1);
    a = PooledSharedPtr<Pooled>();
    other = PooledSharedPtr<Pooled>();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(pool.inUse(), 0);
    EXPECT_EQ(pool.blockCount(), 0u);

    // A null object takes no cell.
    PooledSharedPtr<Pooled> none(nullptr);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(pool.inUse(), 0);
}

} // namespace
