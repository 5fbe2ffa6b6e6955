// The import's one reader of outside bytes. libosmium reports every failure by
// an exception; they all end here, as a status.
#include "tools/osmimport/osmdata.h"

#include <osmium/handler.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/osm.hpp>
#include <osmium/thread/pool.hpp>
#include <osmium/visitor.hpp>

#include <algorithm>
#include <exception>
#include <new>

namespace osmimport {

const std::string* findTag(const Tags& tags, const char* key)
{
    for (const auto& [k, v] : tags) {
        if (k == key) {
            return &v;
        }
    }
    return nullptr;
}

namespace {

// Names and values are bounded: a longer one is cut, never kept whole.
constexpr std::size_t kMaxTagText = 255;

Tags copyTags(const osmium::TagList& list)
{
    Tags tags;
    for (const osmium::Tag& tag : list) {
        std::string key(tag.key());
        std::string value(tag.value());
        if (key.size() > kMaxTagText) {
            key.resize(kMaxTagText);
        }
        if (value.size() > kMaxTagText) {
            value.resize(kMaxTagText);
        }
        tags.emplace_back(std::move(key), std::move(value));
    }
    return tags;
}

struct Collector : osmium::handler::Handler {
    OsmData* m_data = nullptr;
    osmium::Timestamp m_newest;

    void stamp(const osmium::OSMObject& object)
    {
        if (object.timestamp().valid() && object.timestamp() > m_newest) {
            m_newest = object.timestamp();
        }
    }

    void node(const osmium::Node& node)
    {
        stamp(node);
        const osmium::Location location = node.location();
        // A location outside the valid range of degrees is left out, as if the node were missing.
        if (location.valid()) {
            m_data->locations[node.id()] = FixedPoint { location.x(), location.y() };
        }
        if (!node.tags().empty()) {
            OsmNode kept;
            kept.id = node.id();
            kept.valid = location.valid();
            kept.location = kept.valid ? FixedPoint { location.x(), location.y() } : FixedPoint {};
            kept.tags = copyTags(node.tags());
            m_data->taggedNodes.push_back(std::move(kept));
        }
    }

    void way(const osmium::Way& way)
    {
        stamp(way);
        OsmWay kept;
        kept.id = way.id();
        kept.tags = copyTags(way.tags());
        kept.nodes.reserve(way.nodes().size());
        for (const osmium::NodeRef& ref : way.nodes()) {
            kept.nodes.push_back(ref.ref());
        }
        m_data->ways.push_back(std::move(kept));
    }

    void relation(const osmium::Relation& relation)
    {
        stamp(relation);
        OsmRelation kept;
        kept.id = relation.id();
        kept.tags = copyTags(relation.tags());
        for (const osmium::RelationMember& member : relation.members()) {
            OsmMember m;
            m.type = member.type() == osmium::item_type::node ? 'n'
                : member.type() == osmium::item_type::way     ? 'w'
                                                              : 'r';
            m.ref = member.ref();
            m.role = std::string(member.role()).substr(0, kMaxTagText);
            kept.members.push_back(std::move(m));
        }
        m_data->relations.push_back(std::move(kept));
    }
};

template <typename T> void sortById(std::vector<T>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.id < b.id; });
}

} // namespace

Status readOsmFile(const std::string& path, OsmData& data)
{
    data = OsmData {};
    try {
        osmium::io::File file(path);
        // A pool of the reader's own, so that its threads end with this call.
        osmium::thread::Pool pool(1);
        osmium::io::Reader reader(file,
            osmium::osm_entity_bits::node | osmium::osm_entity_bits::way | osmium::osm_entity_bits::relation,
            pool);
        const osmium::io::Header header = reader.header();
        Collector collector;
        collector.m_data = &data;
        osmium::apply(reader, collector);
        reader.close();
        std::string stamp = header.get("osmosis_replication_timestamp");
        if (stamp.empty()) {
            stamp = header.get("timestamp");
        }
        if (stamp.empty() && collector.m_newest.valid()) {
            stamp = collector.m_newest.to_iso();
        }
        data.replicationTimestamp = stamp;
    } catch (const std::bad_alloc&) {
        data = OsmData {};
        return Status { false, "out of memory" };
    } catch (const std::exception& error) {
        data = OsmData {};
        std::string message = error.what();
        if (message.empty()) {
            message = "unreadable input";
        }
        return Status { false, message };
    } catch (...) {
        data = OsmData {};
        return Status { false, "unreadable input" };
    }
    sortById(data.taggedNodes);
    sortById(data.ways);
    sortById(data.relations);
    return Status {};
}

} // namespace osmimport
