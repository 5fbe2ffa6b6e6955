// The key-only order of the table writer: a table whose records of one key
// must keep the order they were added in (the rows of a link in travel order).
#include "mapdata/tables/collation.h"
#include "testsupport/mapdata/fsrwriter.h"

#include <algorithm>

namespace testsupport {

std::vector<const std::vector<std::uint8_t>*> sortedByKeyColumns(
    const ColumnSet& columns, const std::vector<std::vector<std::uint8_t>>& records)
{
    using Record = std::vector<std::uint8_t>;
    auto compare = [&](const Record& a, const Record& b) {
        for (std::uint32_t i = 0; i < columns.keyColumnCount() && i < columns.count(); ++i) {
            const ColumnDescriptor& col = columns[i];
            const FieldType type = FieldType(col.type);
            const int c
                = collation::exactComparator(gentable::kFsrCollation, type)
                      .compare({ a.data() + col.offset, col.size }, { b.data() + col.offset, col.size });
            if (c != 0)
                return c;
        }
        return 0;
    };
    std::vector<const Record*> order;
    order.reserve(records.size());
    for (const Record& r : records)
        order.push_back(&r);
    std::stable_sort(
        order.begin(), order.end(), [&](const Record* a, const Record* b) { return compare(*a, *b) < 0; });
    return order;
}

} // namespace testsupport
