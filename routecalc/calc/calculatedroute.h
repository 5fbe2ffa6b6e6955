// The calculated route: a cursor over the elements of a route found by the
// route search engine. Each element's shape (oriented in the direction of
// travel, cut at the start and the destination) and attribute word are
// filled the first time any cursor arrives at it; at each junction a cursor
// lists the other roads with their shapes.
//
// A route owns its elements: when it is made it copies the engine's
// assembled elements into a store of its own, which all its cursors share
// with interlocked counts, so a later search on the same engine changes
// nothing a kept route reads. Cursors are walked on several threads at once;
// the first arrival at an element reads the map with no lock held and then
// publishes the filled element under the store's lock, which is innermost.
// Each cursor keeps its own position, junction and arms and is used by one
// thread at a time.
#pragma once

#include "foundation/critsec.h"
#include "mapdata/engine/engineobjects.h"
#include "roadnet/mapenginelink.h"
#include "roadnet/roadnetwork.h"
#include "routecalc/calc/routecursor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class RouteSearchEngine;

// The elements of one route. Everything but each element's shape and
// attribute word is fixed when the store is made; those two are written once,
// by fill, and read only after isFilled answered true.
class RouteElementStore {
public:
    RouteElementStore(RouteElementVector elements, FloatPoint destination);

    const RouteElementVector& elements() const { return m_elements; }
    std::size_t size() const { return m_elements.size(); }
    // The destination point the route was searched to.
    FloatPoint destination() const { return m_destination; }
    bool isFilled(std::size_t index) const { return m_filled[index].load(std::memory_order_acquire) != 0; }
    // Publishes the element's shape and attribute word unless another cursor
    // did so first.
    void fill(std::size_t index, std::vector<FloatPoint>&& shape, std::uint32_t attributes);

    RouteElementStore(const RouteElementStore&) = delete;
    RouteElementStore& operator=(const RouteElementStore&) = delete;

private:
    RouteElementVector m_elements;
    FloatPoint m_destination;
    std::vector<std::atomic<std::uint8_t>> m_filled;
    CritSec m_lock;
};

using RouteElementStorePtr = zeb::RefCntPtr<RouteElementStore, zeb::MTModel>;

class CalculatedRoute final : public ICalculatedRoute {
public:
    // A cursor over the route the engine found last, at its first element;
    // with `turnsBack` the route begins by driving to the far end of the
    // start link and back. Empty when memory runs out.
    static RouteCursorPtr create(
        RouteSearchEngine& engine, const EngineIntfPtr& mapAccess, std::int32_t vehicleKind, bool turnsBack);

    CalculatedRoute(const RouteElementStorePtr& store, const EngineIntfPtr& mapAccess,
        const RoadNetworkPtr& network, std::int32_t vehicleKind);
    ~CalculatedRoute() override = default;

    // IRouteItemIterator
    bool next() override;
    const RouteElement* current() override;
    bool isValid() override;
    // ICalculatedRoute
    void getJunctionArms(std::vector<JunctionArm>& armsA, std::vector<JunctionArm>& armsB) override;
    bool getShape(const RouteShapeKey& key, std::vector<FloatPoint>& points) override;
    RouteCursorPtr clone() override;
    RouteCursorPtr cloneAtPosition() override;
    bool previous() override;

    std::int32_t index() const { return m_index; }
    const JunctionInfo& junction() const { return m_junction; }

    // The attribute word with bits 0 to 10 set from the link's attribute code.
    static std::uint32_t withCodeBits(std::uint32_t word, std::uint16_t code);
    // The attribute word of a road driven against its digitised direction.
    static std::uint32_t turnDirectionBits(std::uint32_t word);
    // Starts the route with the way to the far end of the start link, when
    // element 1 begins at an end of that link.
    static void extendStart(RouteElementVector& elements, RetrievalEngine::EngineBase* map);

private:
    CalculatedRoute(const CalculatedRoute&) = default;
    CalculatedRoute& operator=(const CalculatedRoute&) = delete;

    bool arrive(bool forward);
    // Fills the element's shape and attribute word on the first arrival.
    void fillElement(std::size_t index);
    // The shape of a route element or an arm, oriented and cut; false when it
    // cannot be read or does not start within 5 m of the key's point.
    bool loadShape(const RouteShapeKey& key, std::uint32_t& attributes, std::vector<FloatPoint>& shape,
        RetrievalEngine::IMapElement* element) const;
    void loadArms();
    RetrievalEngine::MapElementHandle mapElement(std::int32_t link) const;

    RouteElementStorePtr m_store;
    EngineIntfPtr m_mapAccess;
    RoadNetworkPtr m_network;
    std::int32_t m_index = 0;
    JunctionInfo m_junction;
    bool m_armsLoaded = false;
    std::vector<std::vector<FloatPoint>> m_armShapesA;
    std::vector<std::vector<FloatPoint>> m_armShapesB;
    std::int32_t m_vehicleKind = 0;
};
