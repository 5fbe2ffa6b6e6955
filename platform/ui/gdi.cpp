#include "platform/ui/gdi.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/device/device.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/ui/internal.h"

namespace platform {
namespace {

class GdiObject : public KernelObject {
public:
    explicit GdiObject(GdiKind kind)
        : KernelObject(HandleKind::Gdi)
        , m_gdiKind(kind)
    {
    }
    GdiKind gdiKind() const { return m_gdiKind; }

private:
    GdiKind m_gdiKind;
};

class Brush : public GdiObject {
public:
    Brush(bool hollow, COLORREF color, bool stock)
        : GdiObject(GdiKind::Brush)
        , m_hollow(hollow)
        , m_color(color)
        , m_stock(stock)
    {
    }
    bool hollow() const { return m_hollow; }
    COLORREF color() const { return m_color; }
    bool stock() const { return m_stock; }

private:
    bool m_hollow;
    COLORREF m_color;
    bool m_stock;
};

class DeviceContext : public GdiObject {
public:
    DeviceContext(std::shared_ptr<ui::Surface> surface, POINT origin, ui::Region visible, HWND window)
        : GdiObject(GdiKind::DC)
        , m_surface(std::move(surface))
        , m_origin(origin)
        , m_visible(std::move(visible))
        , m_window(window)
    {
    }
    const std::shared_ptr<ui::Surface>& surface() const { return m_surface; }
    POINT origin() const { return m_origin; }
    const ui::Region& visible() const { return m_visible; }
    HWND window() const { return m_window; }

private:
    // Fixed at creation, so the DC is safe to use from any thread.
    std::shared_ptr<ui::Surface> m_surface;
    POINT m_origin;
    ui::Region m_visible;
    HWND m_window;
};

struct ScreenState {
    std::mutex lock;
    int width = 240;
    int height = 320;
    std::shared_ptr<ui::Surface> surface;
    std::array<std::uint32_t, 6> stockIds {};
};

ScreenState& screenState()
{
    static NeverDestroyed<ScreenState> s;
    return *s;
}

std::shared_ptr<Brush> brushOf(HBRUSH brush)
{
    std::shared_ptr<GdiObject> object = handles::lookupAs<GdiObject>(brush.id(), HandleKind::Gdi);
    if (!object || object->gdiKind() != GdiKind::Brush)
        return nullptr;
    return std::static_pointer_cast<Brush>(object);
}

std::shared_ptr<DeviceContext> dcOf(HDC dc)
{
    std::shared_ptr<GdiObject> object = handles::lookupAs<GdiObject>(dc.id(), HandleKind::Gdi);
    if (!object || object->gdiKind() != GdiKind::DC)
        return nullptr;
    return std::static_pointer_cast<DeviceContext>(object);
}

} // namespace

bool handles::isGdiObject(std::uint32_t id, GdiKind kind)
{
    std::shared_ptr<GdiObject> object = lookupAs<GdiObject>(id, HandleKind::Gdi);
    return object && (kind == GdiKind::Any || object->gdiKind() == kind);
}

namespace ui {

Surface::Surface(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0)
{
}

void Surface::fill(const RECT& rect, const Region& clip, std::uint16_t pixel)
{
    Region area(rectIntersect(rect, RECT { 0, 0, m_width, m_height }));
    area.intersect(clip);
    std::lock_guard guard(m_lock);
    for (const RECT& r : area.rects())
        for (LONG y = r.top; y < r.bottom; ++y)
            std::fill_n(m_pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_width + r.left,
                r.right - r.left, pixel);
}

std::uint16_t Surface::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    std::lock_guard guard(m_lock);
    return m_pixels[static_cast<std::size_t>(y) * m_width + x];
}

std::vector<std::uint16_t> Surface::pixels() const
{
    std::lock_guard guard(m_lock);
    return m_pixels;
}

std::shared_ptr<Surface> screenSurface()
{
    ScreenState& s = screenState();
    std::lock_guard guard(s.lock);
    if (!s.surface)
        s.surface = std::make_shared<Surface>(s.width, s.height);
    return s.surface;
}

SIZE screenSize()
{
    ScreenState& s = screenState();
    std::lock_guard guard(s.lock);
    return SIZE { s.width, s.height };
}

bool parseScreenSize(const char* text, int& width, int& height)
{
    static constexpr struct {
        const char* text;
        int width;
        int height;
    } kSizes[] = { { "240x320", 240, 320 }, { "320x240", 320, 240 }, { "480x640", 480, 640 } };
    if (!text)
        return false;
    for (const auto& size : kSizes)
        if (std::strcmp(text, size.text) == 0) {
            width = size.width;
            height = size.height;
            return true;
        }
    return false;
}

bool setScreenSize(int width, int height)
{
    const bool known = (width == 240 && height == 320) || (width == 320 && height == 240)
        || (width == 480 && height == 640);
    if (!known)
        return false;
    {
        ScreenState& s = screenState();
        std::lock_guard guard(s.lock);
        s.width = width;
        s.height = height;
        s.surface.reset();
    }
    device::setWorkArea(RECT { 0, 0, width, height });
    return true;
}

void resetScreenForTests()
{
    if (!setScreenSize(240, 320))
        return;
}

HBRUSH createStockBrush(COLORREF color)
{
    return HBRUSH::fromId(handles::insert(std::make_shared<Brush>(false, color, /*stock=*/true)));
}

HDC createDc(std::shared_ptr<Surface> surface, POINT origin, const Region& visible, HWND window)
{
    return HDC::fromId(
        handles::insert(std::make_shared<DeviceContext>(std::move(surface), origin, visible, window)));
}

bool releaseDc(HDC dc) { return dcOf(dc) && handles::remove(dc.id()); }

HWND dcWindow(HDC dc)
{
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    return context ? context->window() : HWND {};
}

Region dcVisibleRegion(HDC dc)
{
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    return context ? context->visible() : Region {};
}

} // namespace ui
} // namespace platform

HGDIOBJ GetStockObject(int object)
{
    using platform::ScreenState;
    static constexpr COLORREF kColors[]
        = { RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64), RGB(0, 0, 0), 0 };
    if (object < WHITE_BRUSH || object > NULL_BRUSH)
        return nullptr;
    ScreenState& s = platform::screenState();
    std::lock_guard guard(s.lock);
    std::uint32_t& id = s.stockIds[static_cast<std::size_t>(object)];
    if (!platform::handles::isGdiObject(id, platform::GdiKind::Brush))
        id = platform::handles::insert(
            std::make_shared<platform::Brush>(object == NULL_BRUSH, kColors[object], /*stock=*/true));
    return HGDIOBJ::fromId(id);
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    return HBRUSH::fromId(platform::handles::insert(std::make_shared<platform::Brush>(false, color, false)));
}

BOOL DeleteObject(HGDIOBJ object)
{
    std::shared_ptr<platform::Brush> brush = platform::brushOf(HBRUSH(object));
    if (!brush || brush->stock())
        return FALSE;
    return platform::handles::remove(object.id()) ? TRUE : FALSE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    std::shared_ptr<platform::DeviceContext> context = platform::dcOf(dc);
    std::shared_ptr<platform::Brush> fill = platform::brushOf(brush);
    if (!context || !fill || !rect)
        return 0;
    if (fill->hollow())
        return 1;
    const POINT o = context->origin();
    const RECT onSurface { rect->left + o.x, rect->top + o.y, rect->right + o.x, rect->bottom + o.y };
    context->surface()->fill(onSurface, context->visible(), platform::ui::toPixel565(fill->color()));
    return 1;
}
