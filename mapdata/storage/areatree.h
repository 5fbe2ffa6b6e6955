// The area trees of a map folder: "EAreaI.tre" (countries, federal states and
// smaller areas, each with its element) and "NAreaI.tre" (named areas, each
// linked to a record of the first tree). Both are files of 8192-byte pages
// read through the block cache; a record is addressed by its byte offset.
//
// A record: u16 length, u32 level, u32 parent offset, then (first tree) u32
// element id, or (second tree) u32 link into the first tree and u32 element
// id; a box of four 32-bit floats (lower x, lower y, upper x, upper y, in
// degrees); the NUL-terminated 8-bit name; the u32 offsets of the children up
// to the record's end.
//
// A record is believed only when its length covers the fixed fields, it ends
// inside its page and inside the bytes the file holds there, and its name ends
// inside it; anything else is "no record here". Upward walks stop after
// kMaxAreaWalk steps, so parents that form a cycle cannot hang a caller.
#pragma once

#include "mapdata/cache/blockcache.h"
#include "mapdata/cache/cachedfile.h"
#include "mapdata/storage/coordinates.h"
#include "mapdata/tables/fsrtable.h"

#include <cstdint>
#include <string_view>

enum class AreaTreeKind {
    Entity, // "EAreaI.tre"
    Name, // "NAreaI.tre", linked to the entity tree
};

// Area cookies: offset × 2 in the entity tree, offset × 2 + 1 in the name
// tree. Both values from kRootArea up mean "no area".
inline constexpr std::uint32_t kNoArea = 0xFFFFFFFF;
inline constexpr std::uint32_t kRootArea = 0xFFFFFFFE;
inline constexpr bool isNoArea(std::uint32_t cookie) { return cookie >= kRootArea; }

// No parent: ends every upward walk.
inline constexpr std::uint32_t kNoParent = 0xFFFFFFFF;
inline constexpr std::uint32_t kAreaPageSize = 8192;
// The level the upward walks step over.
inline constexpr std::uint32_t kTransparentLevel = 21;
// More steps than any tree is deep.
inline constexpr std::uint32_t kMaxAreaWalk = 64;

// A reference to one record: it holds the record's page while it lives, so the
// name it hands out stays readable.
class AreaRecord {
public:
    AreaRecord() = default;

    bool exists() const { return m_record != nullptr; }
    // The offset the reference was placed on; kNoArea for a closed tree.
    std::uint32_t offset() const { return m_offset; }
    // Where the next record of the file starts.
    std::uint32_t nextOffset() const { return m_offset + m_length; }

    std::uint32_t length() const { return m_length; }
    std::uint32_t level() const { return m_level; }
    std::uint32_t parent() const { return m_parent; }
    std::uint32_t elementId() const { return m_elementId; }
    // Offset of the linked entity record (name tree only); 0 for none.
    std::uint32_t link() const { return m_link; }
    const FloatBox& box() const { return m_box; }
    // The name without its NUL.
    std::string_view name() const { return m_name; }
    std::uint32_t childCount() const { return m_childCount; }
    // Offset of child i (i below childCount).
    std::uint32_t child(std::uint32_t i) const;

private:
    friend class AreaTree;
    // Places a reference on `offset` of a tree file of the given kind.
    static AreaRecord read(const CachedFileHandle& file, AreaTreeKind kind, std::uint32_t offset);

    PageCursor m_page;
    const std::uint8_t* m_record = nullptr;
    std::uint32_t m_offset = kNoArea;
    std::uint32_t m_length = 0;
    std::uint32_t m_level = 0;
    std::uint32_t m_parent = kNoParent;
    std::uint32_t m_elementId = 0;
    std::uint32_t m_link = 0;
    FloatBox m_box {};
    std::string_view m_name;
    const std::uint8_t* m_children = nullptr;
    std::uint32_t m_childCount = 0;
};

class AreaTree {
public:
    AreaTree(AreaTreeKind kind, const BlockCacheHandle& cache);
    ~AreaTree();
    AreaTree(const AreaTree&) = delete;
    AreaTree& operator=(const AreaTree&) = delete;

    // A name tree walks the entity tree's file; link it before opening it.
    void linkTo(const AreaTree& entityTree) { m_link = entityTree.m_file; }

    // Opens folder + "\" + the tree's file name, memory-mapped or read through
    // the mounted containers; opening again closes first.
    [[nodiscard]] bool open(const WCHAR* folder, TableOpener opener);
    // Removes the file from the block cache and lets go of it and the link.
    void close();
    bool isOpen() const { return bool(m_file); }
    AreaTreeKind kind() const { return m_kind; }
    const CachedFileHandle& file() const { return m_file; }

    // The record's level; -1 when the tree is closed or no record stands there.
    std::int32_t levelOf(std::uint32_t offset) const;
    // A reference on `offset`; kNoArea places it on the start of the file
    // without a record. A closed tree gives an empty reference.
    AreaRecord recordAt(std::uint32_t offset) const;
    // Entity tree: the cookie of the first record of `level` on the way up from
    // `offset` (records of level 21 are stepped over; a record above `level`
    // gives kNoArea). Where the walk meets no record, the cookie of that offset.
    std::uint32_t ancestorOfLevel(std::uint32_t offset, std::uint32_t level) const;
    // Name tree: the area of `level` holding the named area at `offset`; first
    // among the named areas (levels other than 8 and 10), then through the
    // link of the nearest record that has one, up the entity tree.
    std::uint32_t areaOfLevel(std::uint32_t offset, std::uint32_t level) const;

    static const WCHAR* fileName(AreaTreeKind kind);

private:
    static std::uint32_t walkEntityTree(
        const CachedFileHandle& file, std::uint32_t offset, std::uint32_t level);

    const AreaTreeKind m_kind;
    BlockCacheHandle m_cache;
    CachedFileHandle m_file;
    CachedFileHandle m_link; // the entity tree's file, for a name tree
};
