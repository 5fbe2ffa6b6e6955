// Counted pointers: zeb::RefCntPtr owns a shared object through a separately
// allocated count block zeb::RefCntRep {count, ptr}. The counting model is
// chosen per use: zeb::MTModel for objects whose pointers are copied and
// released on several threads, STModel for objects confined to one thread (or
// guarded by their owner's lock). TFactory makes and frees the count block and
// deletes the object when the last reference goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

namespace zeb {

// Counts changed with interlocked (atomic) operations. The last release
// synchronises with every earlier one, so the object's destructor sees all
// writes made through other copies.
struct MTModel {
    static void increment(std::int32_t& count)
    {
        std::atomic_ref<std::int32_t>(count).fetch_add(1, std::memory_order_relaxed);
    }
    // True when this decrement released the last reference.
    static bool decrement(std::int32_t& count)
    {
        return std::atomic_ref<std::int32_t>(count).fetch_sub(1, std::memory_order_acq_rel) == 1;
    }
};

// The count block: the number of pointers that share it, and the object.
template <class T, class Model> struct RefCntRep {
    std::int32_t count;
    T* ptr;
};

} // namespace zeb

// Counts changed with plain increments and decrements.
struct STModel {
    static void increment(std::int32_t& count) { ++count; }
    static bool decrement(std::int32_t& count)
    {
        std::int32_t before = count;
        count = before - 1;
        return before == 1;
    }
};

// Makes and frees the count blocks of one object type and model.
template <class T, class Model> struct TFactory {
    // A new block {1, object}, or null when it cannot be allocated.
    static zeb::RefCntRep<T, Model>* AllocRep(T* object)
    {
        return new (std::nothrow) zeb::RefCntRep<T, Model> { 1, object };
    }

    // Deletes the object (through its virtual destructor when it has one),
    // then frees the block. Kept out of line: when several releases of one
    // block are inlined into a caller, g++ cannot see that only the last one
    // frees it and reports a use after free that cannot happen.
    [[gnu::noinline]] static void DeallocRep(zeb::RefCntRep<T, Model>* rep)
    {
        if (rep->ptr) {
            delete rep->ptr;
        }
        delete rep;
    }
};

namespace zeb {

template <class T, class Model, class Factory = TFactory<T, Model>> class RefCntPtr {
public:
    using Rep = RefCntRep<T, Model>;

    RefCntPtr() = default;

    // Takes ownership of object. When the count block cannot be allocated the
    // pointer stays empty and the object is left to the caller.
    explicit RefCntPtr(T* object)
    {
        if (object) {
            m_rep = Factory::AllocRep(object);
        }
    }

    RefCntPtr(const RefCntPtr& other)
        : m_rep(other.m_rep)
    {
        if (m_rep) {
            Model::increment(m_rep->count);
        }
    }

    // The new block is counted before the old one is released, so assigning
    // from a pointer that the released object owns is safe.
    RefCntPtr& operator=(const RefCntPtr& other)
    {
        if (m_rep == other.m_rep) {
            return *this;
        }
        Rep* old = m_rep;
        m_rep = other.m_rep;
        if (m_rep) {
            Model::increment(m_rep->count);
        }
        release(old);
        return *this;
    }

    ~RefCntPtr() { release(m_rep); }

    T* get() const { return m_rep ? m_rep->ptr : nullptr; }
    T* operator->() const { return m_rep->ptr; }
    T& operator*() const { return *m_rep->ptr; }
    bool isEmpty() const { return m_rep == nullptr; }
    explicit operator bool() const { return m_rep != nullptr; }

    // The shared count block, null for an empty pointer.
    Rep* getRep() const { return m_rep; }

private:
    static void release(Rep* rep)
    {
        if (rep && Model::decrement(rep->count)) {
            Factory::DeallocRep(rep);
        }
    }

    Rep* m_rep = nullptr;
};

// Takes an object fresh from `new (std::nothrow)` into a counted pointer of
// type Ptr. When either the object or its count block could not be allocated,
// the pointer is empty and the object, if there was one, is deleted.
template <class Ptr, class U> [[nodiscard]] Ptr adopt(U* object)
{
    Ptr handle(object);
    if (!handle) {
        delete object;
    }
    return handle;
}

} // namespace zeb
