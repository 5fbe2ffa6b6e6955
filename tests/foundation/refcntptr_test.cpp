#include "foundation/refcntptr.h"

#include "tests/foundation/allocfail.h"

#include <gtest/gtest.h>

namespace {

struct Base {
    virtual ~Base() = default;
};

// Counts its destructions; held through its base so that deletion has to go
// through the virtual destructor.
struct Tracked : Base {
    explicit Tracked(int* deaths)
        : deaths(deaths)
    {
    }
    ~Tracked() override { ++*deaths; }
    int* deaths;
};

// Owns a pointer to another object: assigning that pointer to the only
// pointer that holds the owner releases the owner during the assignment.
template <class Model> struct Owner : Base {
    zeb::RefCntPtr<Base, Model> child;
};

template <class Model> class RefCntPtrTest : public testing::Test {
protected:
    using Ptr = zeb::RefCntPtr<Base, Model>;
    static std::int32_t count(const Ptr& p) { return p.getRep()->count; }
    int deaths = 0;
};

using RefCntModels = testing::Types<zeb::MTModel, STModel>;
TYPED_TEST_SUITE(RefCntPtrTest, RefCntModels);

TYPED_TEST(RefCntPtrTest, EmptyPointerStaysEmptyThroughCopyAndAssignment)
{
    using Ptr = typename TestFixture::Ptr;
    Ptr empty(nullptr);
    EXPECT_TRUE(empty.isEmpty());
    Ptr copy(empty);
    Ptr assigned;
    assigned = empty;
    const Ptr& self = assigned;
    assigned = self;
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_TRUE(assigned.isEmpty());
    EXPECT_EQ(assigned.get(), nullptr);
}

TYPED_TEST(RefCntPtrTest, CopiesShareOneBlockAndTheLastReleaseDeletes)
{
    using Ptr = typename TestFixture::Ptr;
    {
        Ptr first(new Tracked(&this->deaths));
        EXPECT_EQ(this->count(first), 1);
        {
            Ptr second(first);
            EXPECT_EQ(second.getRep(), first.getRep());
            EXPECT_EQ(this->count(first), 2);
        }
        EXPECT_EQ(this->count(first), 1);
        EXPECT_EQ(this->deaths, 0);
    }
    EXPECT_EQ(this->deaths, 1);
}

TYPED_TEST(RefCntPtrTest, AssignmentCases)
{
    using Ptr = typename TestFixture::Ptr;
    Ptr a(new Tracked(&this->deaths));
    Ptr sharer(a);

    // Self-assignment and assignment from a pointer that shares the block.
    const Ptr& self = a;
    a = self;
    EXPECT_EQ(this->count(a), 2);
    a = sharer;
    EXPECT_EQ(this->count(a), 2);

    // Assigning another block releases the old one and counts the new one.
    int otherDeaths = 0;
    Ptr b(new Tracked(&otherDeaths));
    sharer = b;
    EXPECT_EQ(this->count(a), 1);
    EXPECT_EQ(this->count(b), 2);

    // Assigning an empty pointer to the last holder deletes the object.
    a = Ptr();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(this->deaths, 1);

    // Assigning empty to one of two holders only lowers the count.
    sharer = Ptr();
    EXPECT_EQ(otherDeaths, 0);
    EXPECT_EQ(this->count(b), 1);
}

TYPED_TEST(RefCntPtrTest, AssigningFromAPointerOwnedByTheReleasedObject)
{
    using Ptr = typename TestFixture::Ptr;
    auto* owner = new Owner<TypeParam>;
    owner->child = Ptr(new Tracked(&this->deaths));
    Ptr p(owner);
    // Releasing the owner first would free the child's block before it is counted.
    p = owner->child;
    EXPECT_EQ(this->deaths, 0);
    EXPECT_EQ(this->count(p), 1);
    p = Ptr();
    EXPECT_EQ(this->deaths, 1);
}

TYPED_TEST(RefCntPtrTest, BlockThatCannotBeAllocatedLeavesPointerEmptyAndObjectAlive)
{
    using Ptr = typename TestFixture::Ptr;
    Tracked* object = new Tracked(&this->deaths);
    allocfail::failNextNothrowNew();
    Ptr p(object);
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(this->deaths, 0);
    delete object;
}

TEST(RefCntPtr, PlainRecordIsFreed)
{
    struct Record {
        int a, b;
    };
    zeb::RefCntPtr<Record, STModel> p(new Record { 1, 2 });
    zeb::RefCntPtr<Record, STModel> q(p);
    EXPECT_EQ(q->b, 2);
    EXPECT_EQ((*p).a, 1);
}

} // namespace
