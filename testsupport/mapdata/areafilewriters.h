// Writers of the map folder's area files, for tests and the map generator:
// both area trees, the house-number index, "map.aid" and the point-list
// files. Paged formats are padded to whole 8192-byte pages.
#pragma once

#include "mapdata/storage/areatree.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Both area trees. Records refer to each other by their index in the list of
// their tree (parent, children) or, for a name-tree link, in the entity
// tree's list; the writer turns the indices into file offsets.
class AreaTreeWriter {
public:
    static constexpr std::int32_t kNone = -1;

    struct Record {
        std::uint32_t level = 0;
        std::int32_t parent = kNone; // kNone: no parent
        std::uint32_t elementId = 0;
        std::int32_t link = kNone; // name tree: entity record index; kNone: no link (0)
        FloatBox box {};
        std::string name; // 8-bit text, written with its NUL
        std::vector<std::int32_t> children;
    };

    // Adds a record to a tree, in file order; returns its index. The entity
    // tree's first record is the root, and the countries follow it.
    std::size_t add(AreaTreeKind kind, const Record& record);

    // Where record i lies, and its cookie (offset × 2, + 1 in the name tree).
    // Valid once the tree's records are all added.
    std::uint32_t offsetOf(AreaTreeKind kind, std::size_t i) const;
    std::uint32_t cookieOf(AreaTreeKind kind, std::size_t i) const;

    // A tree's file image: each record in the order given, on the next page
    // when it does not fit the rest of the current one. Empty when a record
    // is longer than a page or refers to a record that does not exist.
    std::vector<std::uint8_t> bytes(AreaTreeKind kind) const;
    bool write(AreaTreeKind kind, const std::string& hostPath) const;

private:
    std::vector<std::uint32_t> layout(AreaTreeKind kind) const;
    const std::vector<Record>& records(AreaTreeKind kind) const
    {
        return kind == AreaTreeKind::Name ? m_name : m_entity;
    }

    std::vector<Record> m_entity;
    std::vector<Record> m_name;
};

// The three house-number files, "Hn1Byte.dcr" (file 1) to "Hn3Byte.dcr".
class HouseNumberIndexWriter {
public:
    // A record of element `elementId` in file 1, 2 or 3: the low nibble is
    // side 1's scheme, the high nibble side 2's. False (nothing added) for an
    // id below 128, a file outside 1 to 3 or a value wider than the file's.
    bool add(std::uint32_t elementId, unsigned file, std::uint8_t nibbles,
        const std::array<std::uint32_t, 4>& values);

    // The file image, zero where no element has a record; empty without records.
    std::vector<std::uint8_t> bytes(unsigned file) const;
    bool write(unsigned file, const std::string& hostPath) const;

private:
    struct Entry {
        std::uint32_t number;
        std::uint8_t nibbles;
        std::array<std::uint32_t, 4> values;
    };
    std::array<std::vector<Entry>, 3> m_entries;
};

// "map.aid".
class AreaIdWriter {
public:
    void add(std::uint32_t first, std::uint32_t second, std::uint32_t kind);
    std::vector<std::uint8_t> bytes() const { return m_bytes; }
    bool write(const std::string& hostPath) const;

private:
    std::vector<std::uint8_t> m_bytes;
};

// "EAreaP.fsr" and "ETypeP.fsr".
class PointListWriter {
public:
    void add(std::uint32_t key, const std::vector<std::uint32_t>& values);
    std::vector<std::uint8_t> bytes() const { return m_bytes; }
    bool write(const std::string& hostPath) const;

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace testsupport
