// The streets of an area that named layers add: a layer knows nothing of the
// base map's areas, so each street of a layer inside the area's box takes
// the area of the base element found at its centre. The layers' streets go
// into the set of group numbers that the base map filled for the area.
#pragma once

#include "mapdata/engine/engineinterfaces.h"

#include <cstdint>
#include <vector>

class MapDatabase;

namespace RetrievalEngine {

// Adds to `out` the group number of every street of the layers' maps, in
// the box of the base map's area `cookie`, whose base element belongs to
// that area or to one it holds. A group number already present stays as it
// is. Nothing is added for an area without a box.
void addLayerAreaStreets(
    AreaStreetSet& out, std::uint32_t cookie, MapDatabase& base, const std::vector<MapDatabase*>& layers);

} // namespace RetrievalEngine
