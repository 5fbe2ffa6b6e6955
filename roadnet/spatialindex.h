// The spatial index of a level: a tree of two-way nodes over the level's box,
// split at the middle, x first, alternating; leaves are pages of the level
// file. The file is a preorder sequence of u16 values: 65535 for the root,
// then two slots per inner node, 65535 for an inner child (whose slots follow
// at once) or a page number for a leaf.
#pragma once

#include "foundation/filestream.h"
#include "mapdata/storage/coordinates.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Each word: bit 0 set, a leaf whose page is bits 1-16; clear, the inner node
// numbered by bits 1-23.
struct IndexNode {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
};

inline bool isLeafWord(std::uint32_t word) { return (word & 1) != 0; }
inline std::uint16_t leafPage(std::uint32_t word) { return std::uint16_t(word >> 1); }
inline std::uint32_t innerNumber(std::uint32_t word) { return (word >> 1) & 0x7FFFFF; }

class SpatialIndex {
public:
    const IndexNode& root() const { return m_root; }
    // Null when k is beyond the nodes read.
    const IndexNode* node(std::uint32_t k) const { return k < m_nodes.size() ? &m_nodes[k] : nullptr; }
    bool isEmpty() const { return m_empty; }
    int kind() const { return 2; }
    std::size_t nodeCount() const { return m_nodes.size(); }

    // Reads the whole file; an index that is malformed or incomplete stays
    // empty.
    void load(IFileStream& file);
    void loadValues(const std::uint16_t* values, std::size_t count, std::size_t fileBytes);
    void clear();

private:
    IndexNode m_root;
    std::vector<IndexNode> m_nodes;
    bool m_empty = true;
};

struct LeafPage {
    std::uint16_t page;
    std::uint16_t offset;
    FloatBox box;
};

// The leaf pages whose boxes meet the query, leftmost first.
std::vector<LeafPage> collectLeafPages(
    const SpatialIndex& index, const FloatBox& levelBox, const FloatBox& query);
