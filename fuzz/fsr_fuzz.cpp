// Fixed-record tables: the input is a .fsr file. Reads the header, opens the
// table mapped and cached, walks every record through the cursors, and looks
// up keys taken from the records (whole, cut short, and as prefixes) with
// exact, prefix, seek and contains searches. A damaged table never shows a
// message box: a box aborts the run.
#include "fuzz/fuzzroot.h"

#include "mapdata/cache/rawfile.h"
#include "mapdata/tables/fsrtable.h"
#include "mapdata/tables/gentable.h"
#include "platform/kernel/diagnostics.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr const WCHAR* kTable = u"\\maps\\fuzz.fsr";

// Reads the last byte of the record a cursor stands on, if any.
void touch(const FsrCursor& cursor)
{
    if (!cursor.valid())
        return;
    const ByteSpan record = cursor.record();
    if (record.size != 0) {
        volatile std::uint8_t last = record.data[record.size - 1];
        static_cast<void>(last);
    }
}

void lookUp(const FsrTable& table, ByteSpan key)
{
    for (bool prefix : { false, true }) {
        int steps = 0;
        for (FsrCursorHolder run = table.find(key, prefix); run.valid() && steps < 1000; run.nextMatching())
            ++steps;
        touch(table.seek(key, prefix));
    }
    static_cast<void>(table.findContaining(key, 0, table.recordCount()).valid());
}

void exercise(FsrTable& table)
{
    std::vector<std::vector<std::uint8_t>> keys;
    std::uint32_t walked = 0;
    for (FsrCursor c = table.recordAt(0); c.valid() && walked < 100000; c.next(), ++walked) {
        if (walked < 4 || (walked & (walked - 1)) == 0) {
            const ByteSpan record = c.record();
            keys.emplace_back(record.data, record.data + record.size);
        }
    }
    touch(table.recordAt(table.recordCount() - 1));
    touch(table.recordAt(table.recordCount()));
    const std::uint32_t keyBytes = table.columns() ? table.columns()->keyBytes() : 0;
    for (const std::vector<std::uint8_t>& record : keys) {
        const std::uint32_t whole = std::uint32_t(std::min<std::size_t>(keyBytes, record.size()));
        lookUp(table, { record.data(), whole });
        if (whole > 1)
            lookUp(table, { record.data(), whole - 1 });
        lookUp(table, { record.data(), whole / 2 });
    }
    const std::uint8_t high[8] = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
    lookUp(table, { high, sizeof high });
    lookUp(table, { nullptr, 0 });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::putDeviceFile(kTable, data, size);
    {
        RawFile file;
        FsrHeader header;
        if (file.open(kTable, 0, 1, 2, 2))
            static_cast<void>(gentable::readFsrHeader(file, header)); // any outcome will do
    }
    {
        FsrTable table;
        if (table.openMapped(kTable)) {
            fuzz::reachedOpen();
            exercise(table);
        }
    }
    {
        FsrTable table(BlockCache::create(64));
        if (table.openCached(kTable))
            exercise(table);
    }
    if (!platform::messageBoxCalls().empty())
        std::abort();
    return 0;
}
