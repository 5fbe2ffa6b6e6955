// Area trees: the input is both "EAreaI.tre" and "NAreaI.tre" (the name tree
// linked to the entity tree). Walks the records one after the other, reads
// every field and child, and runs the upward walks from each record, its
// children and its link.
#include "fuzz/fuzzroot.h"

#include "mapdata/storage/areatree.h"

namespace {

void walkFrom(const AreaTree& entity, const AreaTree& names, std::uint32_t offset)
{
    for (std::uint32_t level : { 4u, 8u, 10u, 21u }) {
        static_cast<void>(entity.ancestorOfLevel(offset, level));
        static_cast<void>(names.areaOfLevel(offset, level));
    }
}

void exercise(const AreaTree& tree, const AreaTree& entity, const AreaTree& names)
{
    std::uint32_t offset = 0;
    for (int steps = 0; steps < 2000; ++steps) {
        const AreaRecord record = tree.recordAt(offset);
        if (!record.exists()) {
            // The rest of a page is unused: go on with the next page.
            offset = (offset / kAreaPageSize + 1) * kAreaPageSize;
            if (!tree.recordAt(offset).exists())
                return;
            continue;
        }
        std::size_t sum = record.name().size();
        if (!record.name().empty())
            sum += std::uint8_t(record.name().back());
        for (std::uint32_t i = 0; i < record.childCount() && i < 64; ++i)
            walkFrom(entity, names, record.child(i));
        static_cast<void>(sum);
        static_cast<void>(tree.levelOf(record.parent()));
        walkFrom(entity, names, offset);
        walkFrom(entity, names, record.link());
        offset = record.nextOffset();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::putDeviceFile(u"\\maps\\EAreaI.tre", data, size);
    fuzz::putDeviceFile(u"\\maps\\NAreaI.tre", data, size);
    const BlockCacheHandle cache = BlockCache::create(256);
    AreaTree entity(AreaTreeKind::Entity, cache);
    AreaTree names(AreaTreeKind::Name, cache);
    if (!entity.open(u"\\maps", TableOpener::Mapped))
        return 0;
    fuzz::reachedOpen();
    names.linkTo(entity);
    if (!names.open(u"\\maps", TableOpener::Mapped))
        return 0;
    exercise(entity, entity, names);
    exercise(names, entity, names);
    walkFrom(entity, names, kNoParent);
    return 0;
}
