// Program-wide objects that must outlive every static destructor.
//
// The tables of handles, open files, mappings, the registry, the modules and
// the containers, and the program-wide locks, are used by objects that may
// themselves be destroyed while the program ends (a static object whose
// destructor closes a file or unmounts a container). Such an object is made
// in place on first use and never destroyed:
//
//     Table& table()
//     {
//         static platform::NeverDestroyed<Table> t;
//         return *t;
//     }
//
// The wrapper has no destructor, so nothing is registered to run at exit; the
// storage is static, so leak checkers see the object and what it holds.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace platform {

template <class T> class NeverDestroyed {
public:
    template <class... Args> explicit NeverDestroyed(Args&&... args)
    {
        ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() noexcept { return *std::launder(reinterpret_cast<T*>(m_storage)); }
    T& operator*() noexcept { return get(); }
    T* operator->() noexcept { return &get(); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

namespace detail {
struct DestroyedAtExit {
    ~DestroyedAtExit();
};
static_assert(std::is_trivially_destructible_v<NeverDestroyed<DestroyedAtExit>>);
} // namespace detail

} // namespace platform
