// Layout files: where the controls of a screen or popup sit, in design units.
//
// A layout file is ini text whose name ends in "lt.ini", one section per
// control, named by the control's key ("back", "mainmenu", …), plus the
// fixed sections "size" (a popup's own rectangle) and "message_area" (the
// text area of the message box). Keys "x", "y", "cx" and "cy" are decimal
// integers in design units (text that is not a number reads as 0); a linked
// button's section also names its neighbours in "above", "below", "left" and
// "right". A missing file or section reads as all keys missing.
//
// These readers hold the placement rules every control follows, so they
// exist once. They read through the profile functions and scale with
// theResolution() as it stands when they run; they return what they read and
// leave moving windows to the controls.
#pragma once

#include "platform/wintypes.h"

#include <string>

// A value of -1000 in a button's section stands for a missing key.
inline constexpr int kLayoutMissing = -1000;

// A control's place in screen pixels.
struct LayoutPlace {
    POINT position {};
    SIZE size {};
};

// The result of a button's placement: the place to move to, and whether to
// move at all.
struct ButtonLayout {
    bool move = false;
    LayoutPlace place;
};

// A linked button's neighbours, by control key.
struct NeighbourKeys {
    std::u16string above;
    std::u16string below;
    std::u16string left;
    std::u16string right;
};

// Places a skinned or linked button. "x", "y", "cx" and "cy" default to -1000.
// The position pair is taken (y as read) when "x" is not -1000, the size pair
// (cy as read) when "cx" is not -1000; each taken pair is scaled and replaces
// its half of `held`, the button's stored place. `move` is set when at least
// one pair was taken; otherwise the button stays where it was created.
ButtonLayout readButtonLayout(const WCHAR* file, const WCHAR* key, const LayoutPlace& held);

// A linked button's neighbour keys, each defaulting to the key it holds.
NeighbourKeys readNeighbourKeys(const WCHAR* file, const WCHAR* key, const NeighbourKeys& held);

// Places a widget: "x", "y", "cx" and "cy" default to the widget's current
// place; position and size are then scaled (so a widget missing from the file
// still has its current values scaled). The widget always moves.
LayoutPlace readWidgetLayout(const WCHAR* file, const WCHAR* key, const LayoutPlace& current);

// The rectangle of a layout label, a popup's "size" or the message box's
// "message_area": (x, y, x + cx, y + cy), every key defaulting to 0, summed
// in design units and then scaled edge by edge.
RECT readLayoutRect(const WCHAR* file, const WCHAR* section);

// Whether a box in screen pixels can be shown in an area of `bounds` pixels
// at (0, 0): not empty, no wider nor taller than the area, and not wholly
// outside it.
bool layoutBoxShowable(const RECT& box, SIZE bounds);

// A box read as readLayoutRect reads it, refused as damaged when it cannot
// be shown in `bounds`: then one debug line names the file and the section
// and `fallback` is returned instead.
RECT readLayoutBox(const WCHAR* file, const WCHAR* section, SIZE bounds, const RECT& fallback);
