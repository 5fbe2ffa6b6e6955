/*
 * Joins the base map's box cursor with the cursors of the open layers into one cursor that walks
 * them one after the other. The two merge functions first drop layers without a record and hand
 * back the base cursor unchanged when no layer is left; otherwise they build a merged cursor.
 * MergedWalk keeps the position and chooses the part to stand on. The record and element cursors
 * forward their queries to that part, adding the layer's tag to ids or the LayerElement wrapper to
 * elements.
 */
#include "mapdata/engine/mergedcursor.h"

#include "mapdata/engine/layerelement.h"
#include "mapdata/engine/retrievalengineimpl.h"

#include <cstddef>
#include <new>
#include <utility>

namespace RetrievalEngine {

namespace {

// The order of a merged walk: the base cursor while it has a record, then
// each layer's cursor in turn. A layer cursor that runs out hands over to the
// next one that still stands on a record, without stepping it.
template <class Handle> class MergedWalk {
public:
    MergedWalk(Handle base, std::vector<LayerCursor<Handle>> layers)
        : m_base(std::move(base))
        , m_layers(std::move(layers))
    {
        first();
    }

protected:
    // m_at holds this value on the base cursor, an index into m_layers on a layer, and
    // m_layers.size() at the end. With two layers kept it runs from kOnBase through 0 and 1 to 2.
    static constexpr std::size_t kOnBase = static_cast<std::size_t>(-1);

    bool onRecord() const { return m_at == kOnBase || m_at < m_layers.size(); }
    bool onLayer() const { return m_at != kOnBase && m_at < m_layers.size(); }
    const LayerCursor<Handle>& layer() const { return m_layers[m_at]; }

    // The cursor the walk stands on; at the end one that has run out, which
    // answers its empty values.
    auto& cursor() const
    {
        if (onLayer())
            return *m_layers[m_at].m_cursor;
        // Without a base this needs at least one layer; the merge functions see to that by
        // returning before they build a walk over an empty list.
        return m_base ? *m_base : *m_layers.back().m_cursor;
    }

    void advance()
    {
        if (m_at == kOnBase) {
            // The result of next is not needed, because first asks the base again whether it is
            // valid and moves on to the layers once it has run out.
            m_base->next();
            first();
        } else if (m_at < m_layers.size()) {
            if (!m_layers[m_at].m_cursor->next())
                settleFrom(m_at + 1);
        }
    }

private:
    void first()
    {
        if (m_base && m_base->isValid())
            m_at = kOnBase;
        else
            settleFrom(0);
    }
    void settleFrom(std::size_t i)
    {
        // Stops at m_layers.size() when no later layer has a record, which onRecord reads as the
        // end.
        while (i < m_layers.size() && !(m_layers[i].m_cursor && m_layers[i].m_cursor->isValid()))
            ++i;
        m_at = i;
    }

    Handle m_base;
    std::vector<LayerCursor<Handle>> m_layers;
    std::size_t m_at = kOnBase;
};

class MergedRecordCursor final : public AreaRecordIterator, private MergedWalk<AreaRecordIteratorHandle> {
public:
    using MergedWalk::MergedWalk;

    bool next() override
    {
        step();
        return isValid();
    }
    std::uint32_t elementId() override { return position(); }
    bool isValid() override { return onRecord(); }
    void step() override { advance(); }
    std::uint32_t position() override
    {
        // Base ids pass unchanged; a layer's own id is combined with the layer's number, so that
        // equal ids of two maps stay apart.
        return onLayer() ? RetrievalEngineImpl::layerId(layer().m_number, cursor().position())
                         : cursor().position();
    }
    std::uint8_t priority() override { return cursor().priority(); }
    std::int32_t kind() override { return cursor().kind(); }
    FloatBox& box(FloatBox& out) override { return cursor().box(out); }
    std::uint32_t pointCount() override { return cursor().pointCount(); }
    FloatPoint& pointAt(FloatPoint& out, std::uint32_t index) override
    {
        return cursor().pointAt(out, index);
    }
    std::uint16_t recordCode() override { return cursor().recordCode(); }
    std::uint32_t& attributes(std::uint32_t& out) override { return cursor().attributes(out); }
};

class MergedElementCursor final : public AreaElementIterator, private MergedWalk<AreaElementIteratorHandle> {
public:
    MergedElementCursor(
        RetrievalEngineImpl& engine, AreaElementIteratorHandle base, LayerElementCursors layers)
        : MergedWalk(std::move(base), std::move(layers))
        , m_engine(engine)
    {
    }

    bool next() override
    {
        // Dropped before the step, or current would go on answering the layer element of the
        // previous position.
        m_wrapped = {};
        advance();
        return isValid();
    }
    MapElementHandle& current(MapElementHandle& out) override
    {
        if (!onLayer())
            return cursor().current(out);
        // A layer's element is wrapped once, when it is first asked for.
        if (!m_wrapped) {
            MapElementHandle inner;
            // When the layer gives no element, m_wrapped stays empty, so out comes back empty and
            // the next call tries again.
            if (cursor().current(inner))
                m_wrapped = zeb::adopt<MapElementHandle>(static_cast<IMapElement*>(
                    new (std::nothrow) LayerElement(layer().m_list, inner, m_engine, layer().m_number)));
        }
        out = m_wrapped;
        return out;
    }
    bool isValid() override { return onRecord(); }

private:
    // A plain reference that is handed to each LayerElement, so the engine must outlive this
    // cursor.
    RetrievalEngineImpl& m_engine;
    MapElementHandle m_wrapped;
};

// The layers that have a record in the box.
template <class Handle> std::vector<LayerCursor<Handle>> withRecords(std::vector<LayerCursor<Handle>> layers)
{
    std::vector<LayerCursor<Handle>> kept;
    for (LayerCursor<Handle>& layer : layers)
        if (layer.m_cursor && layer.m_cursor->isValid())
            kept.push_back(std::move(layer));
    return kept;
}

} // namespace

AreaRecordIteratorHandle mergeRecordCursors(const AreaRecordIteratorHandle& base, LayerRecordCursors layers)
{
    layers = withRecords(std::move(layers));
    if (layers.empty())
        return base;
    return zeb::adopt<AreaRecordIteratorHandle>(
        static_cast<AreaRecordIterator*>(new (std::nothrow) MergedRecordCursor(base, std::move(layers))));
}

AreaElementIteratorHandle mergeElementCursors(
    RetrievalEngineImpl& engine, const AreaElementIteratorHandle& base, LayerElementCursors layers)
{
    layers = withRecords(std::move(layers));
    if (layers.empty())
        return base;
    return zeb::adopt<AreaElementIteratorHandle>(static_cast<AreaElementIterator*>(
        new (std::nothrow) MergedElementCursor(engine, base, std::move(layers))));
}

} // namespace RetrievalEngine
