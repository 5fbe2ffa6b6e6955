// The sign icons the traffic overlay draws along a message's line, one per
// update-class name: loaded on first use from the folder's "signs/" subfolder
// (file = folder + name, the name as the traffic tables give it) and kept
// for the life of the program. An icon whose file cannot be loaded still gets
// its entry (an empty bitmap that draws nothing), so a missing file is tried
// once only.
//
// Program-wide; the cache's own lock is innermost (nothing else is taken
// while it is held). The returned icons stay valid until setFolder or reset.
#pragma once

#include "mapdisplay/maskedbitmap.h"

#include <string>

namespace SignIconCache {

// Clears the cache; the folder gets "\" unless it ends in "/" or "\", then
// "signs/".
void setFolder(const std::u16string& folder);
std::u16string folder();
// The icon of a name (an empty one when its file cannot be loaded).
MaskedBitmap get(const std::u16string& name);
std::size_t size();
// Empties the cache and the folder (tests).
void reset();

} // namespace SignIconCache
