// The page stores of a road-network level: they turn a {page, offset}
// position into the crossing record there, own the level's spatial index, give
// a crossing's entry of the positions file and derive a crossing's position.
//   LockedPageStore  pages on demand through a page cache, under a lock
//   SepPageStore     the whole level read into memory at opening
//   MappedPageStore  the level mapped into memory (a packed level is expanded
//                    into private memory at opening)
// A record exists only when it lies wholly inside its page; a page outside
// the level gives a null record.
//
// Positions file ("<level name>.sep"): every store that holds it reads a
// crossing's position as the two floats at the crossing's own {page, offset}
// of that file; positionsEntry addresses the same file by crossing id in
// 12-byte entries, pageSize / 12 of them per page.
#pragma once

#include "foundation/critsec.h"
#include "foundation/geometry.h"
#include "mapdata/cache/damagedfile.h"
#include "mapdata/storage/coordinates.h"
#include "platform/wintypes.h"
#include "roadnet/crossingrecord.h"
#include "roadnet/enginelink.h"
#include "roadnet/pagecache.h"
#include "roadnet/spatialindex.h"

#include <cstdint>
#include <string>
#include <vector>

// What a level is opened with (the profile's values for it).
struct LevelOpenArgs {
    std::u16string levelFile;
    std::u16string indexFile;
    std::uint32_t crossingCount = 0;
    PagePosition endPosition; // "Last page", "Last offset"
    FloatBox box {};
    std::uint32_t pageSize = 0;
    int openMode = 0;
    bool skipIndex = false;
    bool separated = false;
    bool sfs = false;
    bool additionalAttributes = false;
    bool packed = false;
};

// The smallest page size a store opens: a record of one link needs 16 bytes.
inline constexpr std::uint32_t kMinPageSize = 16;

class PageStore {
public:
    virtual ~PageStore() = default;
    [[nodiscard]] virtual bool open(const LevelOpenArgs& args) = 0;
    virtual CrossingRecord recordAt(PagePosition position) = 0;
    virtual void setCacheSize(std::uint32_t kilobytes) = 0;
    // The crossing's 12-byte entry of the positions file, or null.
    virtual const std::uint8_t* positionsEntry(const CrossingRecord& record) = 0;
};

// The positions file of a level file: its name up to the last "." and ".sep".
std::u16string positionsFileName(const std::u16string& levelFile);
// Byte address of crossing id i's entry, and the size of a positions file.
std::uint64_t positionsEntryAddress(std::uint32_t id, std::uint32_t pageSize);
std::uint64_t positionsFileSize(std::uint32_t crossingCount, std::uint32_t pageSize);

// The position of a crossing for the largest finite float in both coordinates:
// it lies in no box.
FloatPoint defaultCrossingPoint();

// A damaged level: every store checks what the format lets it check, on
// opening and on each page it reads (a level held in memory: every page on
// opening) - the level file's size against the profile's last page and
// offset, each record within its page, its crossing id below the level's
// count, each link's far key within the level's pages and a page, each index
// entry within the level, the positions file's size and each position
// within the level's box (a degree around it). A store that finds damage
// refuses to open, or gives no record of the page, and notes the file with
// noteDamagedFile (mapdata/cache/damagedfile.h).

class LockedPageStore : public PageStore {
public:
    explicit LockedPageStore(EngineLinkPtr engineLink);
    ~LockedPageStore() override;

    [[nodiscard]] bool open(const LevelOpenArgs& args) override;
    CrossingRecord recordAt(PagePosition position) override;
    void setCacheSize(std::uint32_t kilobytes) override;
    const std::uint8_t* positionsEntry(const CrossingRecord& record) override;

    // Where the crossing lies: from the positions file, else from street
    // geometry, else the default point.
    FloatPoint crossingPosition(const CrossingRecord& record, PagePosition position);

    bool isOpen() const { return m_isOpen; }
    const SpatialIndex& index() const { return m_index; }
    // The file found damaged ("" none).
    const std::u16string& damage() const { return m_damage; }
    const FloatBox& box() const { return m_box; }
    std::uint32_t pageSize() const { return m_pageSize; }
    PagePosition endPosition() const { return m_endPosition; }
    std::uint32_t crossingCount() const { return m_crossingCount; }
    bool positionsFromEngine() const { return m_positionsFromEngine; }
    PageCache* levelCache() { return m_levelCache; }
    // Changes whenever page memory of the level cache is reused or freed; a
    // record of this store taken before a change must be fetched again. Never
    // changes for a level held in memory.
    std::uint64_t pageReuses() const { return m_levelCache ? m_levelCache->reuses() : 0; }
    PageCache* positionsCache() { return m_positionsCache; }
    bool additionalAttributes() const { return m_additionalAttributes; }
    bool separated() const { return m_separated; }
    bool packed() const { return m_packed; }
    // The smallest link id of the level that stands for a chain of street
    // segments (all bits set: none); the road network sets it after opening.
    std::uint32_t optimizationStart() const { return m_optimizationStart; }
    void setOptimizationStart(std::uint32_t id) { m_optimizationStart = id; }

    LockedPageStore(const LockedPageStore&) = delete;
    LockedPageStore& operator=(const LockedPageStore&) = delete;

protected:
    // Keeps the values every kind stores; false for a page size no record fits.
    [[nodiscard]] bool storeFields(const LevelOpenArgs& args);
    // Loads the index; false (damage noted) when its file is there but
    // empty, malformed or names a page beyond the level.
    bool loadIndex();
    // The page's records pass the format's checks (see lastDamagedFile);
    // with `positions` (the same page of the positions file) their positions
    // too.
    bool pageIntact(const std::uint8_t* page, std::uint32_t pageNumber, const std::uint8_t* positions) const;
    // Every page of a level held in memory, with its positions file when
    // there is one; false (damage noted) for the first that fails or a file
    // shorter than the profile says.
    bool levelIntact(const std::uint8_t* level, std::uint64_t levelSize, std::uint64_t fileSize,
        const std::uint8_t* positions, std::uint64_t positionsSize);
    // Notes the file as damaged; false.
    bool damaged(const std::u16string& file);
    // The bytes of the positions file at [at, at + count), or null.
    virtual const std::uint8_t* positionsBytes(std::uint64_t at, std::uint32_t count);
    // A record at `position` of a level held in memory.
    CrossingRecord recordIn(const std::uint8_t* level, std::uint64_t levelSize, PagePosition position) const;
    void closeCaches();

    CritSec m_lock;
    PageCache* m_levelCache = nullptr;
    PageCache* m_positionsCache = nullptr;
    FloatBox m_box {};
    PagePosition m_endPosition;
    std::u16string m_levelFile;
    std::u16string m_indexFile;
    std::uint32_t m_crossingCount = 0;
    std::uint32_t m_pageSize = 0;
    bool m_separated = false;
    bool m_sfs = false;
    bool m_additionalAttributes = false;
    bool m_packed = false;
    bool m_isOpen = false;
    bool m_positionsFromEngine = false;
    std::uint32_t m_optimizationStart = 0xFFFFFFFF;
    SpatialIndex m_index;
    EngineLinkPtr m_engineLink;
    std::u16string m_damage;
    // Per page of a level read through the cache: 0 not checked yet, 1
    // intact, 2 damaged.
    std::vector<std::uint8_t> m_pageChecks;

private:
    bool readFloatsAt(PagePosition position, FloatPoint& point);
    FloatPoint positionFromStreets(const CrossingRecord& record);
};

class SepPageStore final : public LockedPageStore {
public:
    explicit SepPageStore(EngineLinkPtr engineLink);
    ~SepPageStore() override;

    [[nodiscard]] bool open(const LevelOpenArgs& args) override;
    CrossingRecord recordAt(PagePosition position) override;
    void setCacheSize(std::uint32_t) override { }
    const std::uint8_t* positionsEntry(const CrossingRecord& record) override;

protected:
    const std::uint8_t* positionsBytes(std::uint64_t at, std::uint32_t count) override;

private:
    void release();

    std::uint8_t* m_levelData = nullptr;
    std::uint64_t m_levelSize = 0;
    std::uint8_t* m_positionsData = nullptr;
    std::uint64_t m_positionsSize = 0;
};

class MappedPageStore final : public LockedPageStore {
public:
    explicit MappedPageStore(EngineLinkPtr engineLink);
    ~MappedPageStore() override;

    [[nodiscard]] bool open(const LevelOpenArgs& args) override;
    CrossingRecord recordAt(PagePosition position) override;
    void setCacheSize(std::uint32_t) override { }
    const std::uint8_t* positionsEntry(const CrossingRecord& record) override;

protected:
    const std::uint8_t* positionsBytes(std::uint64_t at, std::uint32_t count) override;

private:
    struct MappedFile {
        HANDLE file = INVALID_HANDLE_VALUE;
        HANDLE mapping = INVALID_HANDLE_VALUE;
        const std::uint8_t* view = nullptr;
        std::uint64_t size = 0;
    };
    [[nodiscard]] static bool mapFile(const std::u16string& path, MappedFile& mapped);
    static void unmap(MappedFile& mapped);
    void release();

    MappedFile m_level;
    MappedFile m_positions;
    // A packed level, expanded into memory of its own.
    std::uint8_t* m_expanded = nullptr;
};
