// Road-network levels: the input is a level file of 128-byte pages, also used
// as its own positions file and index file. Each store kind opens it expanded
// and packed, walks every record in file order, follows every link, reads the
// positions, and runs a box query over the index.
#include "fuzz/fuzzroot.h"

#include "roadnet/pagestore.h"

#include <memory>

namespace {

constexpr std::uint32_t kPageSize = 128;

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
    if (size == 0 || size > 0xFFFF * kPageSize)
        return 0;
    if (!fuzz::writeDeviceFile(u"\\maps\\fuzz.lvl", data, size)
        || !fuzz::writeDeviceFile(u"\\maps\\fuzz.sep", data, size)
        || !fuzz::writeDeviceFile(u"\\maps\\fuzz.idx", data, size))
        return 0;
    const std::uint32_t pages = std::uint32_t((size + kPageSize - 1) / kPageSize);
    for (bool packed : { false, true }) {
        LevelOpenArgs args;
        args.levelFile = u"\\maps\\fuzz.lvl";
        args.indexFile = u"\\maps\\fuzz.idx";
        args.crossingCount = 1;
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
                store->setCacheSize(1);
                exercise(*store, pages);
            }
        }
    }
    return 0;
}
