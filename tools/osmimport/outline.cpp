// A relation's outline as polygons. libosmium's area assembler joins the
// member ways into rings and sorts them into outer and inner rings; the ways
// are handed to it as objects built from the data the reader kept. Whatever
// it throws ends here, as a refused outline.
#include "tools/osmimport/osmdata.h"

#include <osmium/area/assembler.hpp>
#include <osmium/builder/osm_object_builder.hpp>
#include <osmium/memory/buffer.hpp>
#include <osmium/osm.hpp>

#include <algorithm>
#include <exception>

namespace osmimport {

namespace {

const OsmWay* outlineWay(const OsmData& data, std::int64_t id)
{
    auto it = std::lower_bound(
        data.ways.begin(), data.ways.end(), id, [](const OsmWay& w, std::int64_t v) { return w.id < v; });
    return it != data.ways.end() && it->id == id ? &*it : nullptr;
}

// A ring repeats its first node at the end, and that closing point is copied too.
std::vector<FixedPoint> outlineRing(const osmium::NodeRefList& ring)
{
    std::vector<FixedPoint> points;
    points.reserve(ring.size());
    for (const osmium::NodeRef& ref : ring) {
        points.push_back(FixedPoint { ref.location().x(), ref.location().y() });
    }
    return points;
}

// Refuses the whole relation rather than give a partial outline: one member way or one node
// location lacking is enough. It may also leave by an exception with polygons half filled, which
// assembleOutline tidies up.
bool assembleOutlineOrThrow(
    const OsmData& data, const OsmRelation& relation, std::vector<OutlinePolygon>& polygons)
{
    osmium::memory::Buffer input { 4096, osmium::memory::Buffer::auto_grow::yes };
    std::vector<std::size_t> wayOffsets;
    for (const OsmMember& m : relation.members) {
        if (m.type != 'w') {
            continue;
        }
        const OsmWay* w = outlineWay(data, m.ref);
        if (!w) {
            return false;
        }
        // The next object starts where the committed bytes end, so the offset is taken before
        // anything is built.
        const std::size_t offset = input.committed();
        {
            // Both builders must be gone before the commit, since their destructors finish the
            // padding of the object; the node list, declared last, ends first.
            osmium::builder::WayBuilder builder { input };
            builder.set_id(w->id);
            osmium::builder::WayNodeListBuilder nodes { input, &builder };
            for (std::int64_t id : w->nodes) {
                auto at = data.locations.find(id);
                if (at == data.locations.end()) {
                    return false;
                }
                nodes.add_node_ref(id, osmium::Location { at->second.x, at->second.y });
            }
        }
        input.commit();
        wayOffsets.push_back(offset);
    }
    if (wayOffsets.empty()) {
        return false;
    }
    const std::size_t relationOffset = input.committed();
    {
        osmium::builder::RelationBuilder builder { input };
        builder.set_id(relation.id);
        osmium::builder::RelationMemberListBuilder members { input, &builder };
        for (const OsmMember& m : relation.members) {
            // The same filter as in the loop over the ways, so the members and the ways match one
            // to one and in order.
            if (m.type == 'w') {
                members.add_member(osmium::item_type::way, m.ref, m.role);
            }
        }
    }
    input.commit();
    // The buffer may have moved while it grew; the objects are looked up once it is complete.
    std::vector<const osmium::Way*> ways;
    for (std::size_t offset : wayOffsets) {
        ways.push_back(&input.get<osmium::Way>(offset));
    }
    const osmium::Relation& built = input.get<osmium::Relation>(relationOffset);

    osmium::area::AssemblerConfig config;
    // A relation that cannot be joined then gives no area at all instead of one without rings.
    config.create_empty_areas = false;
    osmium::area::Assembler assembler { config };
    osmium::memory::Buffer output { 4096, osmium::memory::Buffer::auto_grow::yes };
    if (!assembler(built, ways, output)) {
        return false;
    }
    polygons.clear();
    for (const osmium::Area& area : output.select<osmium::Area>()) {
        for (const osmium::OuterRing& outer : area.outer_rings()) {
            OutlinePolygon polygon;
            polygon.outer = outlineRing(outer);
            for (const osmium::InnerRing& inner : area.inner_rings(outer)) {
                polygon.inners.push_back(outlineRing(inner));
            }
            polygons.push_back(std::move(polygon));
        }
    }
    return !polygons.empty();
}

} // namespace

bool assembleOutline(const OsmData& data, const OsmRelation& relation, std::vector<OutlinePolygon>& polygons)
{
    polygons.clear();
    try {
        if (assembleOutlineOrThrow(data, relation, polygons)) {
            return true;
        }
    } catch (const std::exception&) {
    } catch (...) {
    }
    // Reached by a plain refusal and by either exception. Polygons gathered before a throw are
    // dropped here, so false comes with an empty list.
    polygons.clear();
    return false;
}

} // namespace osmimport
