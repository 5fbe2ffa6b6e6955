// Screen scaling. Every screen, popup and control is designed in one fixed
// space (240 x 320 in portrait; a layout folder may declare another size in
// its "resolutionlt.ini") and placed on the real screen by scaling its design
// values with two factors, screen size / design size, one per axis.
//
// theResolution() is the one program-wide instance. It starts with the design
// and screen size 240 x 320 and factors 1.0, so it is usable before anything
// is loaded; the document loads it once from the layout folder before any
// control exists. It is used on the user-interface thread only. The window
// system's reset for tests puts it back to its initial values.
#pragma once

#include "platform/wintypes.h"

class CResolution {
public:
    CResolution() = default;
    virtual ~CResolution() = default;

    // Takes the screen size from a DC of the main window (of the screen when
    // there is none), reads the design size from section "resolution", keys
    // "x" and "y", of the file and computes both factors. A value that is
    // missing, or outside 100 to 4096 (reported on the debug output), is that
    // of the screen's orientation: 240 x 320 on a portrait screen, 320 x 240
    // on a landscape one.
    void load(const WCHAR* file);

    // Scale in place: left and right with factor X, top and bottom with
    // factor Y, so a scaled width is the difference of the scaled edges.
    void scaleRect(RECT& rect) const;
    // The first member with factor X, the second with factor Y.
    void scalePoint(POINT& point) const;
    void scaleSize(SIZE& size) const;
    // One value in place, also returned.
    int scaleX(int& value) const;
    int scaleY(int& value) const;

    int screenWidth() const { return m_screenWidth; }
    int screenHeight() const { return m_screenHeight; }
    float factorX() const { return m_factorX; }
    float factorY() const { return m_factorY; }
    int designWidth() const { return m_designWidth; }
    int designHeight() const { return m_designHeight; }

    // The rule behind every scale operation: the product in single
    // precision, truncated toward zero, plus one when the dropped fraction
    // is at least 0.5. Positive products round half up, negative ones toward
    // zero (-4.5 gives -4).
    static int scaleValue(int value, float factor);

private:
    int m_designWidth = 240;
    int m_designHeight = 320;
    int m_screenWidth = 240;
    int m_screenHeight = 320;
    float m_factorX = 1.0f;
    float m_factorY = 1.0f;
};

// The program-wide instance.
CResolution& theResolution();
