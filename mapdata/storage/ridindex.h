// The spatial index of a map (.rid): a tree of 2048-byte pages over the map's
// elements. The position of an element's 16-byte record in the leaf pages is
// its element id, used everywhere in the system; the record points to the
// element's data and name.
//
// Every read of a page goes through RidPage, which checks it against the
// page's bytes inside the file; a page that claims more entries than it can
// hold has none. The index is a read-only map file: nothing here writes to it.
#pragma once

#include "mapdata/cache/blockcache.h"
#include "mapdata/cache/cachedfile.h"
#include "mapdata/storage/coordinates.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rid {

inline constexpr std::uint32_t kPageSize = 2048;
inline constexpr std::uint32_t kEntriesOffset = 8;
inline constexpr std::uint32_t kInnerEntrySize = 20;
inline constexpr std::uint32_t kLeafRecordSize = 16;
inline constexpr std::uint32_t kMaxInnerEntries = (kPageSize - kEntriesOffset) / kInnerEntrySize; // 102
inline constexpr std::uint32_t kMaxLeafRecords = 127;
inline constexpr std::uint8_t kLeafKind = 'E';
// Deeper trees than this are taken for corrupt.
inline constexpr std::uint32_t kMaxDepth = 32;
inline constexpr std::uint32_t kNoElement = 0xFFFFFFFFu;

// Header fields.
inline constexpr std::uint32_t kMagicOffset = 0;
inline constexpr std::uint32_t kVersionOffset = 4;
inline constexpr std::uint32_t kPageSizeOffset = 8;
inline constexpr std::uint32_t kRootLowOffset = 12;
inline constexpr std::uint32_t kPageCountLowOffset = 14;
inline constexpr std::uint32_t kCoordinateModeOffset = 16;
inline constexpr std::uint32_t kDatasetFlagOffset = 20;
inline constexpr std::uint32_t kSearchLevelOffset = 28;
inline constexpr std::uint32_t kRootHighOffset = 512;
inline constexpr std::uint32_t kPageCountHighOffset = 514;
inline constexpr std::uint32_t kMaxVersion = 3;

// The leaf page and slot of an element id: id >> 7 and id & 127 from version
// 3 on, id >> 12 and id & 0xFFF before.
struct RecordPosition {
    std::uint32_t page;
    std::uint32_t slot;
};
RecordPosition recordPosition(std::uint32_t version, std::uint32_t id);

} // namespace rid

// One element's record in a leaf page.
struct RidRecord {
    std::uint32_t attributes = 0; // the stored attribute word
    std::uint32_t dataOffset = 0; // in the element data file: page = >> 13, position = & 0x1FFF
    std::uint16_t group = 0;
    std::uint8_t priority = 0;
    std::uint8_t type = 0; // the element type letter
    std::uint32_t nameOffset = 0; // in the names file
};

// A bounded view of one tree page.
class RidPage {
public:
    RidPage() = default;

    // Loads page `page` of the file; false (and empty) when it cannot be
    // loaded or does not hold its 8-byte head inside the file.
    [[nodiscard]] bool load(const CachedFileHandle& file, std::uint32_t page);
    bool loaded() const { return m_cursor.data() != nullptr; }
    std::uint32_t page() const { return m_cursor.page(); }

    bool isLeaf() const;
    // The entries the page holds: its count, or 0 when that count exceeds
    // what the page (or the part of it inside the file) can hold.
    std::uint32_t entryCount() const;
    [[nodiscard]] bool innerEntry(std::uint32_t i, IntBox& box, std::uint32_t& child) const;
    [[nodiscard]] bool leafRecord(std::uint32_t slot, RidRecord& record) const;

private:
    PageCursor m_cursor;
};

// The depth-first walk over the leaves below every inner entry whose box
// meets a query box (touching boxes meet). Records inside a leaf are not
// tested; the caller tests each element's own box. A corrupt tree ends the
// branch where it goes wrong: a child outside the file, the header page or
// a page already on the path is not entered, the walk descends at most
// rid::kMaxDepth levels and enters no more pages than the file holds.
class RidAreaWalk {
public:
    RidAreaWalk() = default;

    // Starts at the root and stands on the first leaf with records, or has
    // ended. `filePages` is the number of pages in the file.
    void start(
        const CachedFileHandle& file, std::uint32_t rootPage, std::uint32_t filePages, const IntBox& box);
    bool valid() const { return m_leaf.loaded(); }
    // The current leaf page (valid only).
    const RidPage& leaf() const { return m_leaf; }
    // Moves to the next leaf with records; the walk ends after the last.
    void nextLeaf();

private:
    struct Frame {
        std::uint32_t page;
        std::uint32_t entry;
    };
    // The first entry from `from` on that meets the box with a child that may
    // be entered; false when there is none.
    bool findEntry(const RidPage& page, std::uint32_t from, std::uint32_t& entry, std::uint32_t& child) const;
    bool onPath(std::uint32_t page) const;
    // Visits `page` and goes on until a leaf with records or the end.
    void visit(std::uint32_t page);
    // Backs up to the next entry of a page on the stack; false at the end.
    bool backUp(std::uint32_t& child);

    CachedFileHandle m_file;
    IntBox m_box {};
    std::uint32_t m_filePages = 0;
    std::uint32_t m_entered = 0;
    std::array<Frame, rid::kMaxDepth> m_stack {};
    std::uint32_t m_depth = 0;
    RidPage m_leaf;
};

// The index file of one map.
class RidIndex {
public:
    explicit RidIndex(const BlockCacheHandle& cache);
    ~RidIndex();
    RidIndex(const RidIndex&) = delete;
    RidIndex& operator=(const RidIndex&) = delete;

    // The file name: baseName with ".rid" appended unless the text after its
    // last "." is exactly "RID" or "rid".
    static std::u16string fileName(std::u16string_view baseName);

    // Opens the index memory-mapped (open) or read through the mounted
    // containers (openCached); an open index is closed first. dataMode opens
    // it as the element data file is opened. False, and closed, for a missing
    // file, a wrong magic, a version above 3 or a page size other than 2048.
    [[nodiscard]] bool open(std::u16string_view baseName, bool dataMode);
    [[nodiscard]] bool openCached(std::u16string_view baseName, bool dataMode);
    // Hands the file back to the block cache. The file is never written.
    void close();
    bool isOpen() const { return bool(m_file); }

    // The union of the root's entry boxes; false while closed, when the root
    // is a leaf (our index files always have an inner root) or has no entries.
    [[nodiscard]] bool boundingBox(IntBox& box) const;

    // Header words, read from the header page each time; 0 while closed.
    std::uint32_t version() const;
    std::uint32_t coordinateMode() const;
    std::uint32_t searchLevel() const;
    std::uint32_t datasetFlag() const;
    std::uint32_t rootPage() const { return m_rootPage; }
    // Pages in the file itself.
    std::uint32_t filePages() const { return m_filePages; }

    // The record of an element id; false while closed, or when its page is
    // not a leaf of the file or does not hold the slot.
    [[nodiscard]] bool record(std::uint32_t id, RidRecord& record) const;
    // A walk over the leaves below the entries that meet the box.
    RidAreaWalk walk(const IntBox& box) const;

    const CachedFileHandle& file() const { return m_file; }

private:
    bool open(std::u16string_view baseName, bool dataMode, bool mapped);
    std::uint32_t headerWord(std::uint32_t offset) const;

    BlockCacheHandle m_cache;
    CachedFileHandle m_file;
    std::uint32_t m_rootPage = 0;
    std::uint32_t m_version = 0;
    std::uint32_t m_filePages = 0;
};
