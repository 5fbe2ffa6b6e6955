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
//
// A damaged box never leaves a control that cannot be seen or tapped: a box
// with a value that is no decimal integer of 32 bits ("abc", "0x10"), or
// whose scaled box has a negative size, is larger than the screen or lies
// wholly off it, is refused with one debug line naming file and section, and
// the reader's fallback is used instead (each reader names its own). Buttons
// and popup boxes refuse an empty box too; widgets and labels without a
// default box take an empty box as it stands (an all-zero box is how a file
// says "missing") when its other side is no larger than the screen and it
// touches the screen.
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
// one pair was taken; otherwise the button stays where it was created. A
// refused box (a taken place that is empty or cannot be shown, or a value
// that is no number) gives `held` held on the screen, moved to only when it
// is not empty.
ButtonLayout readButtonLayout(const WCHAR* file, const WCHAR* key, const LayoutPlace& held);

// A linked button's neighbour keys, each defaulting to the key it holds.
NeighbourKeys readNeighbourKeys(const WCHAR* file, const WCHAR* key, const NeighbourKeys& held);

// Places a widget: "x", "y", "cx" and "cy" default to the widget's current
// place; position and size are then scaled (so a widget missing from the file
// still has its current values scaled). The widget always moves. A refused
// box gives the current place, scaled and held on the screen.
LayoutPlace readWidgetLayout(const WCHAR* file, const WCHAR* key, const LayoutPlace& current);

// The rectangle of a layout label, a popup's "size" or the message box's
// "message_area": (x, y, x + cx, y + cy), every key defaulting to 0 (text
// that is no number reads as 0), summed in design units and then scaled edge
// by edge. Unchecked.
RECT readLayoutRect(const WCHAR* file, const WCHAR* section);

// Whether a box in screen pixels can be shown in an area of `bounds` pixels
// at (0, 0): not empty, no wider nor taller than the area, and not wholly
// outside it.
bool layoutBoxShowable(const RECT& box, SIZE bounds);

// A box read as readLayoutRect reads it, refused as damaged when a value is
// no number or it cannot be shown in `bounds`: then one debug line names the
// file and the section and `fallback` is returned instead.
RECT readLayoutBox(const WCHAR* file, const WCHAR* section, SIZE bounds, const RECT& fallback);

// A layout label's box on the screen. With a default box, a refused box
// (empty included) gives the default (defaultLayoutBox); without one, a
// refused box gives the empty box at (0, 0), as a missing section does.
RECT readLabelBox(const WCHAR* file, const WCHAR* section, const RECT* defaultBox);

// The box moved and shrunk as little as needed to lie within an area of
// `bounds` pixels at (0, 0); a negative size becomes 0.
RECT clampLayoutBox(const RECT& box, SIZE bounds);

// A built-in box given in units of the portrait screen (240 x 320),
// stretched to the screen as it is and held on it: right for either
// orientation and whatever the layout folder's design size says.
RECT defaultLayoutBox(const RECT& portraitBox);
