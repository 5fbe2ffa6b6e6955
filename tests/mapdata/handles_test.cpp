#include "mapdata/engine/enginehandles.h"

#include <gtest/gtest.h>

#include <new>

namespace {

struct Element {
    explicit Element(int value)
        : value(value)
    {
    }
    virtual ~Element() { ++destroyed; }
    int value;
    static inline int destroyed = 0;
};

// A pool of two slots: the count block and the storage of one element each.
struct Slot {
    zeb::RefCntRep<Element, STModel> rep { 0, nullptr };
    alignas(Element) unsigned char storage[sizeof(Element)];
};
Slot pool[2];

zeb::RefCntRep<Element, STModel>* slotOf(Element* object)
{
    for (Slot& slot : pool) {
        if (static_cast<void*>(slot.storage) == static_cast<void*>(object)) {
            return &slot.rep;
        }
    }
    return nullptr;
}

using ElementHandle = RetrievalEngine::PoolHandle<Element, &slotOf>;

// The handle for a new element in the first free slot, or empty.
ElementHandle create(int value)
{
    for (Slot& slot : pool) {
        if (slot.rep.count == 0) {
            return ElementHandle(new (slot.storage) Element(value));
        }
    }
    return ElementHandle();
}

TEST(EngineHandles, PoolSlotReleaseFreesNothing)
{
    Element::destroyed = 0;
    {
        ElementHandle a = create(1);
        ASSERT_FALSE(a.isEmpty());
        EXPECT_EQ(a.getRep(), &pool[0].rep);
        EXPECT_EQ(pool[0].rep.count, 1);
        {
            ElementHandle copy = a;
            EXPECT_EQ(pool[0].rep.count, 2);
            ElementHandle b = create(2);
            EXPECT_EQ(b.getRep(), &pool[1].rep);
            EXPECT_TRUE(create(3).isEmpty()); // pool full
        }
        EXPECT_EQ(pool[0].rep.count, 1);
        EXPECT_EQ(pool[1].rep.count, 0); // b's slot is free again
        EXPECT_EQ(a->value, 1);
    }
    // The last release only marks the slot free: no destructor ran, and the
    // storage still holds the element.
    EXPECT_EQ(pool[0].rep.count, 0);
    EXPECT_EQ(Element::destroyed, 0);
    EXPECT_EQ(reinterpret_cast<Element*>(pool[0].storage)->value, 1);

    ElementHandle again = create(4);
    EXPECT_EQ(again.getRep(), &pool[0].rep);
    EXPECT_EQ(again->value, 4);
}

TEST(EngineHandles, CountedKindsDestroyOnLastRelease)
{
    struct Owned {
        explicit Owned(int* destroyed)
            : destroyed(destroyed)
        {
        }
        ~Owned() { ++*destroyed; }
        int* destroyed;
    };
    int shared = 0;
    int local = 0;
    {
        RetrievalEngine::EngineHandle<Owned> a(new Owned(&shared));
        RetrievalEngine::LocalHandle<Owned> b(new Owned(&local));
        RetrievalEngine::EngineHandle<Owned> a2 = a;
        a = a2; // same block: no change
        EXPECT_EQ(a.getRep()->count, 2);
        EXPECT_TRUE(RetrievalEngine::EngineHandle<Owned>(nullptr).isEmpty());
    }
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(local, 1);
}

} // namespace
