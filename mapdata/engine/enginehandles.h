// Counted handles of the engine. Everything an engine operation hands out
// travels as a zeb::RefCntPtr; the counting model goes with the kind of object:
//   EngineHandle (interlocked): the engine as made by its factories, element
//     data holders and element lists, view objects that own a system handle;
//   LocalHandle (plain): the merged cursors and result sets of the layer
//     searches, the draw context kept by the painter. These stay inside one
//     operation's call or under the map lock.
// A wrap whose count block cannot be allocated gives the empty handle and
// leaves the object to the caller.
#pragma once

#include "foundation/refcntptr.h"

namespace RetrievalEngine {

template <class T> using EngineHandle = zeb::RefCntPtr<T, zeb::MTModel>;
template <class T> using LocalHandle = zeb::RefCntPtr<T, STModel>;

// Count blocks that live in the slots of a fixed pool. SlotOf(object) names the
// slot holding the object; making a handle sets that slot's count to 1, and the
// last release only brings the count back to 0, which marks the slot free. The
// object is neither destroyed nor freed: the pool reuses its storage.
template <class T, class Model, zeb::RefCntRep<T, Model>* (*SlotOf)(T*)> struct PoolSlotFactory {
    static zeb::RefCntRep<T, Model>* AllocRep(T* object)
    {
        zeb::RefCntRep<T, Model>* rep = SlotOf(object);
        if (rep) {
            rep->count = 1;
            rep->ptr = object;
        }
        return rep;
    }
    static void DeallocRep(zeb::RefCntRep<T, Model>*) { }
};

// A handle to a pool slot, counted plainly: for pools whose handles are made,
// copied and dropped only under the map lock.
template <class T, zeb::RefCntRep<T, STModel>* (*SlotOf)(T*)>
using PoolHandle = zeb::RefCntPtr<T, STModel, PoolSlotFactory<T, STModel, SlotOf>>;

// A handle to a pool slot, counted with interlocked operations: for pools whose
// handles are dropped on any thread (a held element released by its holder
// wherever that dies). The pool claims a free slot with an acquire
// compare-and-swap from 0 to 1, so the last release on another thread (an
// acquire-release decrement) happens before the slot's reuse; the factory's
// plain store of 1 after the claim then writes a count nobody else can see yet.
template <class T, zeb::RefCntRep<T, zeb::MTModel>* (*SlotOf)(T*)>
using SharedPoolHandle = zeb::RefCntPtr<T, zeb::MTModel, PoolSlotFactory<T, zeb::MTModel, SlotOf>>;

} // namespace RetrievalEngine
