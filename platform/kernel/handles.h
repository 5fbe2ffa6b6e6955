// Handles: distinct 32-bit ids into one process-wide table of kernel objects.
//
// Every handle kind (HANDLE, HWND, HKEY, HMODULE, ...) is its own type so that
// a window cannot be passed where a file is expected. A handle compares with
// NULL/nullptr and tests false when empty. Ids count upwards and are not
// reused until the id space wraps, so a stale handle is detected as invalid.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/wintypes.h"

namespace platform {

// The kinds of GDI object behind the one handle kind Gdi. Any stands for
// HGDIOBJ, which takes every kind.
enum class GdiKind : std::uint8_t { Any, DC, Brush, Pen, Font, Bitmap, Region, Palette };

// The GDI kind of a handle tag; tags that are not GDI handles have none (their
// kind is never looked at, but clang evaluates it in the conversions below).
template <class Tag> struct GdiTagKind {
    static constexpr bool isGdi = false;
    static constexpr GdiKind kind = GdiKind::Any;
};

namespace handles {
// True when the id names a live GDI object of the given kind (any for Any).
[[nodiscard]] bool isGdiObject(std::uint32_t id, GdiKind kind);
} // namespace handles

} // namespace platform

template <class Tag> class HandleT {
public:
    constexpr HandleT() noexcept = default;
    constexpr HandleT(std::nullptr_t) noexcept { }

    // A GDI handle of one kind converts to HGDIOBJ implicitly; the way back
    // is explicit and checked against the object's kind (a wrong kind gives
    // NULL), so "(HBRUSH)SelectObject(dc, brush)" reads as on the device.
    template <class From>
    requires(
        platform::GdiTagKind<Tag>::isGdi&& platform::GdiTagKind<From>::isGdi&& platform::GdiTagKind<Tag>::kind
            == platform::GdiKind::Any
        && platform::GdiTagKind<From>::kind
            != platform::GdiKind::Any) constexpr HandleT(HandleT<From> other) noexcept
        : m_id(other.id())
    {
    }
    template <class From>
    requires(
        platform::GdiTagKind<Tag>::isGdi&& platform::GdiTagKind<From>::isGdi&& platform::GdiTagKind<Tag>::kind
            != platform::GdiKind::Any
        && platform::GdiTagKind<From>::kind
            == platform::GdiKind::Any) explicit HandleT(HandleT<From> other) noexcept
        : m_id(platform::handles::isGdiObject(other.id(), platform::GdiTagKind<Tag>::kind) ? other.id() : 0)
    {
    }
    static constexpr HandleT fromId(std::uint32_t id) noexcept
    {
        HandleT h;
        h.m_id = id;
        return h;
    }

    constexpr std::uint32_t id() const noexcept { return m_id; }
    explicit constexpr operator bool() const noexcept { return m_id != 0; }

    friend constexpr bool operator==(HandleT, HandleT) noexcept = default;
    friend constexpr auto operator<=>(HandleT, HandleT) noexcept = default;
    friend constexpr bool operator==(HandleT h, std::nullptr_t) noexcept { return h.m_id == 0; }

private:
    std::uint32_t m_id = 0;
};

template <class Tag> struct std::hash<HandleT<Tag>> {
    std::size_t operator()(HandleT<Tag> h) const noexcept { return std::hash<std::uint32_t>()(h.id()); }
};

using HANDLE = HandleT<struct HandleTag>;
using HMODULE = HandleT<struct ModuleTag>;
using HINSTANCE = HMODULE;
using HKEY = HandleT<struct KeyTag>;
using HWND = HandleT<struct WindowTag>;

// GDI handles: all of the table's kind Gdi, each GDI kind its own type.
struct GdiObjectTag;
struct DcTag;
struct BrushTag;
struct PenTag;
struct FontTag;
struct BitmapTag;
struct RegionTag;
template <> struct platform::GdiTagKind<GdiObjectTag> {
    static constexpr bool isGdi = true;
    static constexpr GdiKind kind = GdiKind::Any;
};
template <> struct platform::GdiTagKind<DcTag> {
    static constexpr bool isGdi = true;
    static constexpr GdiKind kind = GdiKind::DC;
};
template <> struct platform::GdiTagKind<BrushTag> {
    static constexpr bool isGdi = true;
    static constexpr GdiKind kind = GdiKind::Brush;
};
template <> struct platform::GdiTagKind<PenTag> {
    static constexpr bool isGdi = true;
    static constexpr GdiKind kind = GdiKind::Pen;
};
template <> struct platform::GdiTagKind<FontTag> {
    static constexpr bool isGdi = true;
    static constexpr GdiKind kind = GdiKind::Font;
};
template <> struct platform::GdiTagKind<BitmapTag> {
    static constexpr bool isGdi = true;
    static constexpr GdiKind kind = GdiKind::Bitmap;
};
template <> struct platform::GdiTagKind<RegionTag> {
    static constexpr bool isGdi = true;
    static constexpr GdiKind kind = GdiKind::Region;
};
using HGDIOBJ = HandleT<GdiObjectTag>;
using HDC = HandleT<DcTag>;
using HBRUSH = HandleT<BrushTag>;
using HPEN = HandleT<PenTag>;
using HFONT = HandleT<FontTag>;
using HBITMAP = HandleT<BitmapTag>;
using HRGN = HandleT<RegionTag>;

using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;
using PHKEY = HKEY*;

// Ids at and above this value are never handed out by the table: they are
// reserved for pseudo handles (the current thread, predefined registry keys,
// INVALID_HANDLE_VALUE).
inline constexpr std::uint32_t kFirstReservedHandleId = 0x80000000u;

inline constexpr HANDLE INVALID_HANDLE_VALUE = HANDLE::fromId(0xFFFFFFFFu);

namespace platform {

enum class HandleKind : std::uint8_t {
    Event,
    Mutex,
    Semaphore,
    Thread,
    Process,
    File,
    FileMapping,
    Find,
    MsgQueue,
    Notification,
    Module,
    RegistryKey,
    Window,
    Gdi,
    Other,
    SfsFile, // a file inside a container, opened through the module "ceSfs.dll"
    SerialPort, // a "COMn:" opened by CreateFileW
};

// Base of every object a handle can refer to. The object lives as long as a
// handle or an internal reference holds it; closing the last handle does not
// end, for instance, a running thread.
class KernelObject {
public:
    explicit KernelObject(HandleKind kind) noexcept
        : m_kind(kind)
    {
    }
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject();

    HandleKind kind() const noexcept { return m_kind; }

    // Called once for each handle of this object that is closed.
    virtual void onHandleClosed() { }

private:
    HandleKind m_kind;
};

namespace handles {

// Enters an object and returns its new id, or 0 when the table is full.
[[nodiscard]] std::uint32_t insert(std::shared_ptr<KernelObject> object);

// The object behind an id, or null for a free, closed or reserved id.
[[nodiscard]] std::shared_ptr<KernelObject> lookup(std::uint32_t id);

// Removes an id (after calling onHandleClosed). False when it was not valid.
[[nodiscard]] bool remove(std::uint32_t id);

// Ids in use, less the program-wide ones (handlelist.h); for leak checks.
std::size_t count();

// The object behind an id when it is of the wanted kind, else null.
template <class T> [[nodiscard]] std::shared_ptr<T> lookupAs(std::uint32_t id, HandleKind kind)
{
    std::shared_ptr<KernelObject> object = lookup(id);
    if (!object || object->kind() != kind)
        return nullptr;
    return std::static_pointer_cast<T>(std::move(object));
}

} // namespace handles
} // namespace platform

// Closes a handle of any kind. Closing a pseudo handle (the current thread)
// succeeds and does nothing; a closed, stale or empty handle fails with
// ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE handle);
