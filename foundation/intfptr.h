// Interface pointers: zeb::IntfPtr<I> owns one holder that knows the interface
// pointer and keeps the object alive. Copying clones the holder, so a user of
// the interface never sees whether the object is counted (either model), held
// through another interface of the same object, or not owned at all.
//
// No lock: a counted holder has the guarantees of its counting model; one
// IntfPtr variable used from two threads needs its owner's lock.
#pragma once

#include "foundation/refcntptr.h"

#include <new>
#include <utility>

namespace zeb {

template <class I> class IntfHolder {
public:
    virtual ~IntfHolder() = default;
    // A new holder of the same kind over the same object with its own share
    // of the ownership, or null when memory runs out.
    virtual IntfHolder* clone() const = 0;

    I* m_ptr;

protected:
    explicit IntfHolder(I* ptr)
        : m_ptr(ptr)
    {
    }
    IntfHolder(const IntfHolder&) = delete;
    IntfHolder& operator=(const IntfHolder&) = delete;
};

// Holds a counted pointer to the implementation; each clone is one more count.
template <class I, class T, class Model, class Factory> class CountedIntfHolder final : public IntfHolder<I> {
public:
    using Counted = RefCntPtr<T, Model, Factory>;

    explicit CountedIntfHolder(const Counted& object)
        : IntfHolder<I>(object.get())
        , m_object(object)
    {
    }
    IntfHolder<I>* clone() const override { return new (std::nothrow) CountedIntfHolder(m_object); }

private:
    Counted m_object;
};

// Holds a clone of another interface's holder of the same object; m_ptr is
// that object seen through I.
template <class I, class J> class IntfOfIntfHolder final : public IntfHolder<I> {
public:
    // Takes ownership of inner.
    explicit IntfOfIntfHolder(IntfHolder<J>* inner)
        : IntfHolder<I>(inner->m_ptr ? dynamic_cast<I*>(inner->m_ptr) : nullptr)
        , m_inner(inner)
    {
    }
    ~IntfOfIntfHolder() override { delete m_inner; }

    // Null when the inner holder is null or cannot be cloned.
    static IntfHolder<I>* make(const IntfHolder<J>* source)
    {
        IntfHolder<J>* inner = source ? source->clone() : nullptr;
        if (!inner) {
            return nullptr;
        }
        auto* holder = new (std::nothrow) IntfOfIntfHolder(inner);
        if (!holder) {
            delete inner;
        }
        return holder;
    }
    IntfHolder<I>* clone() const override { return make(m_inner); }

private:
    IntfHolder<J>* m_inner;
};

// Owns nothing: the object outlives every pointer to it.
template <class I> class PlainIntfHolder final : public IntfHolder<I> {
public:
    explicit PlainIntfHolder(I* ptr)
        : IntfHolder<I>(ptr)
        , m_plain(ptr)
    {
    }
    IntfHolder<I>* clone() const override { return new (std::nothrow) PlainIntfHolder(m_plain); }

private:
    I* m_plain;
};

template <class I> class IntfPtr {
public:
    IntfPtr() = default;

    // Over a counted implementation; empty when the counted pointer is empty
    // or the holder cannot be allocated.
    template <class T, class Model, class Factory>
    explicit IntfPtr(const RefCntPtr<T, Model, Factory>& object)
    {
        if (object) {
            m_holder = new (std::nothrow) CountedIntfHolder<I, T, Model, Factory>(object);
        }
    }

    // Another interface of the object behind `other`, which keeps the whole
    // object alive. Empty when `other` is empty or memory runs out; holds a
    // null interface when the object does not implement I.
    template <class J>
    explicit IntfPtr(const IntfPtr<J>& other)
        : m_holder(IntfOfIntfHolder<I, J>::make(other.holder()))
    {
    }

    // Over an object that it does not own; empty only when memory runs out.
    explicit IntfPtr(I* plain)
        : m_holder(new (std::nothrow) PlainIntfHolder<I>(plain))
    {
    }

    IntfPtr(const IntfPtr& other)
        : m_holder(other.m_holder ? other.m_holder->clone() : nullptr)
    {
    }
    IntfPtr(IntfPtr&& other) noexcept
        : m_holder(std::exchange(other.m_holder, nullptr))
    {
    }

    // The clone is made before the old holder goes, so self-assignment and
    // assigning from a pointer that the old object owns are safe.
    IntfPtr& operator=(const IntfPtr& other)
    {
        IntfHolder<I>* copy = other.m_holder ? other.m_holder->clone() : nullptr;
        delete m_holder;
        m_holder = copy;
        return *this;
    }
    IntfPtr& operator=(IntfPtr&& other) noexcept
    {
        if (this != &other) {
            IntfHolder<I>* old = std::exchange(m_holder, std::exchange(other.m_holder, nullptr));
            delete old;
        }
        return *this;
    }

    ~IntfPtr() { delete m_holder; }

    I* get() const { return m_holder ? m_holder->m_ptr : nullptr; }
    I* operator->() const { return m_holder->m_ptr; }
    I& operator*() const { return *m_holder->m_ptr; }
    // No holder at all.
    bool isEmpty() const { return m_holder == nullptr; }
    // An interface to call: false for an empty pointer and for a holder of a
    // null interface (a plain null pointer, or an interface the object lacks).
    explicit operator bool() const { return get() != nullptr; }

    const IntfHolder<I>* holder() const { return m_holder; }

private:
    IntfHolder<I>* m_holder = nullptr;
};

} // namespace zeb
