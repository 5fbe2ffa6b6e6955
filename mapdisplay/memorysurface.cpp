/*
 * Creates a memory DC with a bitmap selected into it and undoes both on destruction, or stays
 * empty when either cannot be had.
 */
#include "mapdisplay/memorysurface.h"

#include <new>

MemorySurface::MemorySurface(HDC target, const RECT& rect)
    : m_rect(rect)
{
    if (rect.right <= 0 || rect.bottom <= 0) {
        return;
    }
    HDC dc = CreateCompatibleDC(target);
    if (!dc) {
        return;
    }
    // Made from the target, not from dc: a new memory DC holds a monochrome bitmap, so a bitmap
    // compatible with it would be monochrome too.
    HBITMAP bitmap = CreateCompatibleBitmap(target, rect.right, rect.bottom);
    if (!bitmap) {
        DeleteDC(dc);
        return;
    }
    m_dc = dc;
    m_bitmap = bitmap;
    m_previous = SelectObject(dc, bitmap);
    m_width = rect.right;
    m_height = rect.bottom;
}

MemorySurface::~MemorySurface()
{
    if (!m_dc) {
        return;
    }
    SelectObject(m_dc, m_previous);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
}

MemorySurfaceHandle makeMemorySurface(HDC target, const RECT& rect)
{
    return zeb::adopt<MemorySurfaceHandle>(new (std::nothrow) MemorySurface(target, rect));
}
