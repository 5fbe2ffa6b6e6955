/*
 * Rebuilds a tree from a flat run of 16-bit values and walks it to find the leaf pages a query box
 * meets. load turns the file into values, and loadValues places them without recursion, using a
 * stack of nodes whose right slot is still open. No node stores coordinates: collectLeafPages
 * derives each box by halving the level box on the way down, so it needs the level box the tree
 * was made for. A failed load leaves the index empty, and an empty index yields no pages.
 */
#include "roadnet/spatialindex.h"

#include "foundation/byteio.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint16_t kInner = 0xFFFF;
constexpr std::uint32_t kRootNode = 0xFFFFFFFF;

// Ranges that only touch do not meet, but equal low ends do, even for a range of no length. Of the
// halves 0..50 and 50..100, a query 50..50 misses the first, since 50 > 50 is false, and meets the
// second, so a point on a split line goes to one side only.
bool overlapsAxis(
    std::int32_t childLow, std::int32_t childHigh, std::int32_t queryLow, std::int32_t queryHigh)
{
    if (childLow > queryLow)
        return childLow < queryHigh;
    if (childLow < queryLow)
        return childHigh > queryLow;
    return true;
}

bool overlaps(const FloatBox& child, const FloatBox& query)
{
    const IntBox c = toIntBox(child);
    const IntBox q = toIntBox(query);
    return overlapsAxis(c.lowerX, c.upperX, q.lowerX, q.upperX)
        && overlapsAxis(c.lowerY, c.upperY, q.lowerY, q.upperY);
}

} // namespace

void SpatialIndex::clear()
{
    m_root = {};
    m_nodes.clear();
    m_empty = true;
}

void SpatialIndex::load(IFileStream& file)
{
    clear();
    const LONG size = file.seek(0, FILE_END);
    if (size < 4 || file.seek(0, FILE_BEGIN) != 0)
        return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!file.read(bytes.data(), DWORD(size)))
        return;
    std::vector<std::uint16_t> values(bytes.size() / 2, kInner);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = byteio::loadU16(bytes.data() + 2 * i);
    loadValues(values.data(), values.size(), bytes.size());
}

void SpatialIndex::loadValues(const std::uint16_t* values, std::size_t count, std::size_t fileBytes)
{
    clear();
    if (fileBytes < 4 || count < 1 || values[0] != kInner)
        return;
    // A tree with n inner nodes below the root takes 2n + 3 values, or 4n + 6 bytes, which makes
    // this n + 2: a complete tree stays under the limit.
    const std::size_t reserved = fileBytes / 4 + 1;
    std::vector<IndexNode> nodes;
    // Nodes are looked up by number each time, because push_back may move the array.
    auto at = [&](std::uint32_t n) -> IndexNode& { return n == kRootNode ? m_root : nodes[n]; };
    // A new inner node, or false when the reserve is used up.
    auto newInner = [&](std::uint32_t& number) {
        // 0x800000 is the first number that no longer fits the 23 bits innerNumber reads back.
        if (nodes.size() >= reserved || nodes.size() >= 0x800000)
            return false;
        number = std::uint32_t(nodes.size());
        nodes.push_back({});
        return true;
    };

    // Nodes whose right slot is still to be read, innermost last.
    std::vector<std::uint32_t> pending;
    std::size_t p = 1;
    std::uint32_t current = kRootNode;
    bool readLeft = true;
    for (;;) {
        if (p >= count) {
            clear();
            return;
        }
        const std::uint16_t v = values[p++];
        std::uint32_t number = 0;
        if (readLeft) {
            if (v == kInner) {
                if (!newInner(number)) {
                    clear();
                    return;
                }
                at(current).left = number << 1;
                pending.push_back(current);
                current = number;
                continue;
            }
            at(current).left = 1 | (std::uint32_t(v) << 1);
            readLeft = false;
            continue;
        }
        if (v != kInner) {
            at(current).right = 1 | (std::uint32_t(v) << 1);
            // A right leaf closes its node, and reading resumes at the right slot of the innermost
            // pending one. For 65535, 65535, 5, 6, 7 node 0 gets the words 11 and 13, then the
            // root gets 15 on its right; with nothing pending the tree is complete and later
            // values are ignored.
            if (pending.empty())
                break;
            current = pending.back();
            pending.pop_back();
            continue;
        }
        if (!newInner(number)) {
            clear();
            return;
        }
        at(current).right = number << 1;
        current = number;
        readLeft = true;
    }
    m_nodes = std::move(nodes);
    m_empty = false;
}

std::vector<LeafPage> collectLeafPages(
    const SpatialIndex& index, const FloatBox& levelBox, const FloatBox& query)
{
    std::vector<LeafPage> found; // in the order met; reversed at the end
    if (index.isEmpty())
        return found;
    // A child met on the walk: an inner node to split, or a leaf.
    struct Item {
        const IndexNode* node; // null for a leaf
        std::uint16_t page;
        FloatBox box;
        bool splitX;
    };
    std::vector<Item> stack { { &index.root(), 0, levelBox, true } };
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (!item.node) {
            // Leaves met one after another can name the same page; the first of such a run is
            // kept, with its own box and not the union.
            if (found.empty() || found.back().page != item.page)
                found.push_back({ item.page, 0, item.box });
            continue;
        }
        FloatBox left = item.box;
        FloatBox right = item.box;
        if (item.splitX) {
            const float m = (item.box.lowerX + item.box.upperX) * 0.5F;
            right.lowerX = m;
            left.upperX = m;
        } else {
            const float m = (item.box.lowerY + item.box.upperY) * 0.5F;
            right.lowerY = m;
            left.upperY = m;
        }
        // The right child is handled before the left one: pushed last.
        const std::pair<std::uint32_t, FloatBox> children[2]
            = { { item.node->left, left }, { item.node->right, right } };
        for (const auto& [word, box] : children) {
            if (!overlaps(box, query))
                continue;
            if (isLeafWord(word)) {
                stack.push_back({ nullptr, leafPage(word), box, !item.splitX });
            } else if (const IndexNode* next = index.node(innerNumber(word))) {
                stack.push_back({ next, 0, box, !item.splitX });
            }
        }
    }
    std::reverse(found.begin(), found.end());
    return found;
}
