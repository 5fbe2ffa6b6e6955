// The key text of fsrdump --find. The input's first byte gives the number of
// columns (up to 8), the next bytes their type codes, and the rest is the key
// text, laid out over those columns.
#include "fuzz/fuzzroot.h"

#include "tools/fsrdump/fsrkey.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t count = data[0] % 9;
    if (size < 1 + count)
        return 0;
    std::vector<FieldType> types;
    for (std::size_t i = 0; i < count; ++i)
        types.push_back(FieldType(data[1 + i] % kFieldTypeCount));
    const ColumnSet columns(types, std::uint32_t(count));
    const std::string text(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);

    std::vector<std::uint8_t> key;
    if (!fsrdump::buildKey(columns, text, key))
        return 0;
    if (key.size() > columns.keyBytes())
        std::abort(); // a key longer than the columns it stands for
    fuzz::reachedOpen();
    return 0;
}
