// The import's one reader of outside bytes. libosmium reports every failure by
// an exception; they all end here, as a status.
#include "tools/osmimport/osmdata.h"

#include <osmium/handler.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/osm.hpp>
#include <osmium/thread/pool.hpp>
#include <osmium/visitor.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The tag list holds key and value texts, each ended by a zero byte. A damaged
// .pbf file can leave the last text without its end, so each is looked for
// within the list's own bytes only; the list ends at a text that has none.
Tags copyTags(const osmium::TagList& list)
{
    Tags tags;
    const char* at = reinterpret_cast<const char*>(list.data()) + sizeof(osmium::TagList);
    const char* end = reinterpret_cast<const char*>(list.data()) + list.byte_size();
    while (at < end) {
        const char* keyEnd = static_cast<const char*>(std::memchr(at, 0, std::size_t(end - at)));
        if (!keyEnd) {
            break;
        }
        const char* value = keyEnd + 1;
        const char* valueEnd = value < end
            ? static_cast<const char*>(std::memchr(value, 0, std::size_t(end - value)))
            : nullptr;
        if (!valueEnd) {
            break;
        }
        std::string key(at, std::size_t(keyEnd - at));
        std::string text(value, std::size_t(valueEnd - value));
        if (key.size() > kMaxTagText) {
            key.resize(kMaxTagText);
        }
        if (text.size() > kMaxTagText) {
            text.resize(kMaxTagText);
        }
        tags.emplace_back(std::move(key), std::move(text));
        at = valueEnd + 1;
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

// Reads a protobuf varint of at most ten bytes; false past the end.
bool varint(const std::vector<unsigned char>& bytes, std::size_t& at, std::uint64_t& value)
{
    value = 0;
    for (int shift = 0; shift < 70 && at < bytes.size(); shift += 7) {
        const unsigned char b = bytes[at++];
        value |= std::uint64_t(b & 0x7F) << (shift < 64 ? shift : 63);
        if ((b & 0x80) == 0)
            return true;
    }
    return false;
}

// The fields of one blob header: whether it names its type (field 1) and
// its data size (field 3, an int32). False for a header that is no message.
bool scanBlobHeader(const std::vector<unsigned char>& header, bool& typed, std::int32_t& dataSize)
{
    typed = false;
    dataSize = 0;
    std::size_t at = 0;
    while (at < header.size()) {
        std::uint64_t key = 0;
        std::uint64_t value = 0;
        if (!varint(header, at, key))
            return false;
        switch (key & 7) {
        case 0:
            if (!varint(header, at, value))
                return false;
            if (key >> 3 == 3)
                dataSize = std::int32_t(std::uint32_t(value));
            break;
        case 1:
        case 5: {
            const std::size_t width = (key & 7) == 1 ? 8 : 4;
            if (header.size() - at < width)
                return false;
            at += width;
            break;
        }
        case 2:
            if (!varint(header, at, value) || value > header.size() - at)
                return false;
            if (key >> 3 == 1)
                typed = true;
            at += std::size_t(value);
            break;
        default:
            return false;
        }
    }
    return true;
}

// libosmium compares each blob header's type with the one it expects without
// looking whether the header names one (it hands a null pointer to strncmp),
// so the headers of a .pbf file are walked first: a header without its type,
// or one that is no message, is refused here. Whatever else is wrong with the
// file (a length, a blob or a size it cannot hold) libosmium refuses itself;
// the walk stops there. Empty when the headers hold their types.
std::string pbfHeaderError(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return {};
    std::string error;
    std::vector<unsigned char> header;
    for (;;) {
        unsigned char size[4];
        if (std::fread(size, 1, 4, file) != 4)
            break;
        const std::uint32_t length = std::uint32_t(size[0]) << 24 | std::uint32_t(size[1]) << 16
            | std::uint32_t(size[2]) << 8 | size[3];
        if (length == 0 || length > 64 * 1024)
            break;
        header.resize(length);
        if (std::fread(header.data(), 1, length, file) != length)
            break;
        bool typed = false;
        std::int32_t dataSize = 0;
        if (!scanBlobHeader(header, typed, dataSize)) {
            error = "PBF format error: a blob header is damaged";
            break;
        }
        if (!typed) {
            error = "PBF format error: a blob header does not name its type";
            break;
        }
        if (dataSize <= 0 || std::fseek(file, long(dataSize), SEEK_CUR) != 0)
            break;
    }
    std::fclose(file);
    return error;
}

// A .pbf file mapped into memory for the time of one read. libosmium's .pbf
// parser owns the descriptor it opens and closes it only when the file parsed
// to its end, so a damaged file would leave it open; the reader is handed the
// mapped bytes instead, and this object closes and unmaps on every path out.
class MappedInput {
public:
    explicit MappedInput(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            m_error = errno;
            return;
        }
        struct stat info { };
        if (::fstat(fd, &info) != 0) {
            m_error = errno;
        } else if (!S_ISREG(info.st_mode)) {
            m_error = EINVAL;
        } else if (info.st_size == 0) {
            m_ok = true;
        } else {
            void* at = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (at == MAP_FAILED) {
                m_error = errno;
            } else {
                m_map = at;
                m_size = std::size_t(info.st_size);
                m_ok = true;
            }
        }
        ::close(fd);
    }
    ~MappedInput()
    {
        if (m_map)
            ::munmap(m_map, m_size);
    }
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;

    bool ok() const { return m_ok; }
    int error() const { return m_error; }
    // Never null, so that libosmium takes the bytes and does not open the file.
    const char* data() const { return m_map ? static_cast<const char*>(m_map) : &m_empty; }
    std::size_t size() const { return m_map ? m_size : 0; }

private:
    void* m_map = nullptr;
    std::size_t m_size = 0;
    bool m_ok = false;
    int m_error = 0;
    char m_empty = 0;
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
        std::unique_ptr<MappedInput> mapped;
        if (file.format() == osmium::io::file_format::pbf) {
            const std::string error = pbfHeaderError(path);
            if (!error.empty())
                return Status { false, error };
            mapped = std::make_unique<MappedInput>(path);
            if (!mapped->ok())
                return Status { false, std::string("cannot read: ") + std::strerror(mapped->error()) };
            file = osmium::io::File(mapped->data(), mapped->size(), "pbf");
        }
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
