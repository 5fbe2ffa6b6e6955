// The rubber-band rectangle of the map window: while the stylus is down, a
// rectangle that follows the view's rotation and tilt is drawn inverted over
// the map, and on release its world box is what the map zooms to.
#pragma once

#include "mapdata/storage/coordinates.h"
#include "mapdisplay/projection.h"
#include "platform/ui/winuser.h"

// Runs a modal loop on the window's messages from the press at start until
// the stylus is lifted, Escape is pressed or the right button goes down. The
// projection converts between screen and world and is not changed; the caller
// hands a private copy, so that no view lock is held during the loop.
//
// end receives the point where the loop ended (start when the capture was
// already taken). Returns true with the ordered world box in box when the
// drag was not cancelled: released at least threshold pixels away on some
// axis, and no paint arrived since the last move. A drag up and to the left
// gives the box mirrored about the window's world box, so that it zooms out.
bool dragRectangle(
    HWND window, const Projection& projection, POINT start, int threshold, POINT& end, IntBox& box);

// Draws the band between two screen points with the current pen and raster
// operation: each side of the world box they span, sampled at most once per
// pixel of the drag along that side.
void drawRubberBand(HDC dc, const Projection& projection, POINT a, POINT b);
