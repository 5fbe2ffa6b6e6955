// Road-network levels: the input is a level file of 128-byte pages; after the
// marker "\n#part#\n" comes its index file, and after a second marker its
// positions file. Without an index part the level has no index; without a
// positions part the level's own bytes are its positions, whose whole
// entries give the crossing count. Each store kind opens it expanded and
// packed, walks every record in file order, follows every link, reads the
// positions, and runs a box query over the index.
#include "fuzz/fuzzroot.h"

#include "roadnet/pagestore.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace {

constexpr std::uint32_t kPageSize = 128;
constexpr std::string_view kLevelPartMarker = "\n#part#\n";

// The part of `rest` before the next marker (all of it when there is none).
std::string_view takeLevelPart(std::string_view& rest, bool& found)
{
    const std::size_t at = rest.find(kLevelPartMarker);
    found = at != std::string_view::npos;
    const std::string_view part = rest.substr(0, at);
    rest = found ? rest.substr(at + kLevelPartMarker.size()) : std::string_view();
    return part;
}

void exercise(LockedPageStore& store, std::uint32_t pages)
{
    PagePosition at { 0, 0 };
    for (std::uint32_t steps = 0; steps < 20000 && at.page < pages; ++steps) {
        const CrossingRecord record = store.recordAt(at);
        if (record.isNull()) {
            at = { std::uint16_t(at.page + 1), 0 };
            continue;
        }
        for (std::uint32_t i = 0; i < linkCount(record); ++i) {
            const CrossingRecord target = store.recordAt(linkTarget(record, i));
            static_cast<void>(target);
            static_cast<void>(isTurnForbidden(record, i, (i + 1) % 16));
        }
        static_cast<void>(store.positionsEntry(record));
        static_cast<void>(store.crossingPosition(record, at));
        static_cast<void>(attributeHeader(record));
        static_cast<void>(upperReference(record));
        at = nextRecord(store.recordAt(at), at, kPageSize);
    }
    static_cast<void>(collectLeafPages(store.index(), store.box(), { 0.0F, 0.0F, 50.0F, 50.0F }));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    bool hasIndex = false;
    bool hasPositions = false;
    const std::string_view level = takeLevelPart(rest, hasIndex);
    const std::string_view index = takeLevelPart(rest, hasPositions);
    const std::string_view positions = hasPositions ? rest : level;
    if (level.empty() || level.size() > 0xFFFF * kPageSize)
        return 0;
    fuzz::putDeviceFile(u"\\maps\\fuzz.lvl", level);
    fuzz::putDeviceFile(u"\\maps\\fuzz.sep", positions);
    if (hasIndex) {
        fuzz::putDeviceFile(u"\\maps\\fuzz.idx", index);
    } else {
        std::error_code error;
        std::filesystem::remove(fuzz::hostPath(u"\\maps\\fuzz.idx"), error);
        fuzz::requireFixture(!error, "roadlevel_fuzz", "the index (removed)");
    }
    constexpr std::size_t kPerPage = kPageSize / 12;
    const std::size_t entries
        = positions.size() / kPageSize * kPerPage + std::min(kPerPage, positions.size() % kPageSize / 12);
    bool opened = false;
    const std::uint32_t pages = std::uint32_t((level.size() + kPageSize - 1) / kPageSize);
    for (bool packed : { false, true }) {
        LevelOpenArgs args;
        args.levelFile = u"\\maps\\fuzz.lvl";
        args.indexFile = u"\\maps\\fuzz.idx";
        args.crossingCount = std::uint32_t(std::max<std::size_t>(entries, 1));
        args.endPosition = { std::uint16_t(pages - 1), 0 };
        args.box = { 0.0F, 0.0F, 100.0F, 100.0F };
        args.pageSize = kPageSize;
        args.separated = true;
        args.packed = packed;
        std::unique_ptr<LockedPageStore> stores[] = { std::make_unique<LockedPageStore>(EngineLinkPtr {}),
            std::make_unique<SepPageStore>(EngineLinkPtr {}),
            std::make_unique<MappedPageStore>(EngineLinkPtr {}) };
        for (auto& store : stores) {
            if (store->open(args) || store->isOpen()) {
                opened = true;
                store->setCacheSize(1);
                exercise(*store, pages);
            }
        }
    }
    if (opened)
        fuzz::reachedOpen();
    return 0;
}
