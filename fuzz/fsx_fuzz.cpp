// Length-prefixed tables: the input is a .fsx file. Reads the header, opens
// the table mapped and cached, walks every record from the empty key, and
// looks up keys taken from the records (whole, cut short, as prefixes).
#include "fuzz/fuzzroot.h"

#include "mapdata/cache/rawfile.h"
#include "mapdata/tables/fsrtable.h"
#include "mapdata/tables/gentable.h"

#include <vector>

namespace {

constexpr const WCHAR* kTable = u"\\maps\\fuzz.fsx";

void lookUp(const FsxTable& table, ByteSpan key)
{
    for (bool prefix : { false, true }) {
        int steps = 0;
        for (FsxCursor c = table.find(key, prefix); c.valid() && steps < 1000; c.nextMatching())
            ++steps;
    }
}

void exercise(FsxTable& table)
{
    std::vector<std::vector<std::uint8_t>> keys;
    std::uint32_t walked = 0;
    for (FsxCursor c = table.find({ nullptr, 0 }, false); c.valid() && walked < 100000; c.next(), ++walked) {
        if (walked < 4 || (walked & (walked - 1)) == 0) {
            const ByteSpan record = c.record();
            keys.emplace_back(record.data, record.data + record.size);
        }
    }
    for (const std::vector<std::uint8_t>& record : keys) {
        const std::uint32_t whole = std::uint32_t(record.size());
        lookUp(table, { record.data(), whole });
        if (whole > 1)
            lookUp(table, { record.data(), whole - 1 });
        lookUp(table, { record.data(), whole / 2 });
    }
    const std::uint8_t high[8] = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
    lookUp(table, { high, sizeof high });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::putDeviceFile(kTable, data, size);
    {
        RawFile file;
        FsxHeader header;
        if (file.open(kTable, 0, 1, 2, 2))
            static_cast<void>(gentable::readFsxHeader(file, header)); // any outcome will do
    }
    {
        FsxTable table;
        if (table.openMapped(kTable)) {
            fuzz::reachedOpen();
            exercise(table);
        }
    }
    {
        FsxTable table(BlockCache::create(64));
        if (table.openCached(kTable))
            exercise(table);
    }
    return 0;
}
