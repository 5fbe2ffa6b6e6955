// An off-screen picture: a bitmap compatible with a target DC, selected into
// a memory DC of its own. The paint pass keeps its back buffer in one, the
// drawing window its animation pictures and the junction views their
// drawings. Held through a counted pointer with single-threaded counts; used
// on the user-interface thread only, without a lock.
#pragma once

#include "foundation/refcntptr.h"
#include "platform/ui/gdi.h"

class MemorySurface {
public:
    // A surface of rect.right x rect.bottom pixels (it covers the target from
    // (0, 0) to the rectangle's far corner). A size that is not positive, or
    // a bitmap or DC the platform refuses, gives an empty surface: no DC,
    // nothing drawn.
    MemorySurface(HDC target, const RECT& rect);
    // Selects the previous object back, deletes the bitmap, then the DC.
    ~MemorySurface();
    MemorySurface(const MemorySurface&) = delete;
    MemorySurface& operator=(const MemorySurface&) = delete;

    bool isEmpty() const { return m_dc == nullptr; }
    HDC dc() const { return m_dc; }
    HBITMAP bitmap() const { return m_bitmap; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The rectangle the picture is valid for; its user sets it.
    const RECT& rect() const { return m_rect; }
    void setRect(const RECT& rect) { m_rect = rect; }

private:
    HBITMAP m_bitmap = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_previous = nullptr;
    int m_width = 0;
    int m_height = 0;
    RECT m_rect { 0, 0, 0, 0 };
};
using MemorySurfaceHandle = zeb::RefCntPtr<MemorySurface, STModel>;

// A new surface in a counted pointer; empty when memory runs out.
MemorySurfaceHandle makeMemorySurface(HDC target, const RECT& rect);
