// The box cursors of the engine facade while named layers are open: the base
// map's cursor joined with one cursor per layer, in the order the layers were
// added. The base map's elements come first, then each layer's in turn.
//
// A layer's records carry layer-tagged ids (bit 27 set, bits 28-31 the
// layer's number, as elementById decodes it), so an id stays valid when
// another layer is removed and a new one takes a lower place in the list.
// The element form hands out a layer's elements wrapped as LayerElement, with
// the same tagged id.
//
// Each part holds a counted reference to its layer's list, so removing a
// layer while a merged cursor walks it leaves that cursor's maps open until
// the cursor goes. A merged cursor belongs to one thread at a time.
#pragma once

#include "mapdata/engine/engineobjects.h"
#include "mapdata/engine/maplist.h"

#include <cstdint>
#include <vector>

namespace RetrievalEngine {

class RetrievalEngineImpl;

// One layer's cursor with the layer's number and list. The list is declared
// first so that it outlives the cursor, which reads the list's map.
template <class Handle> struct LayerCursor {
    MapListPtr m_list;
    Handle m_cursor;
    std::uint8_t m_number = 0;
};

using LayerRecordCursors = std::vector<LayerCursor<AreaRecordIteratorHandle>>;
using LayerElementCursors = std::vector<LayerCursor<AreaElementIteratorHandle>>;

// The base cursor (empty when the base map gave none) joined with the layers'
// cursors. Layers without a record in the box are left out; when none has
// one, the result is the base cursor itself. Empty when memory runs out.
[[nodiscard]] AreaRecordIteratorHandle mergeRecordCursors(
    const AreaRecordIteratorHandle& base, LayerRecordCursors layers);
[[nodiscard]] AreaElementIteratorHandle mergeElementCursors(
    RetrievalEngineImpl& engine, const AreaElementIteratorHandle& base, LayerElementCursors layers);

} // namespace RetrievalEngine
