/*
 * Turns a line of tab-separated values into the raw bytes of a record's leading columns. buildKey
 * splits the text, sizes a zeroed buffer from the last column given and fills it field by field
 * according to the column type. Numbers pass through putNumber and parseNumber, texts through
 * unescape and the code page conversion. The first field that does not fit ends the work with
 * false.
 */
#include "tools/fsrdump/fsrkey.h"

#include "platform/text/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace fsrdump {
namespace {

// The text of a key field as the dump prints it: escapes undone.
std::string unescape(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept as it is.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        // An unknown escape yields the character itself, which is also how a doubled backslash
        // becomes one.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

template <class T> bool parseNumber(const std::string& text, T& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    if constexpr (std::is_floating_point_v<T>) {
        value = T(std::strtod(text.c_str(), &end));
    } else if constexpr (std::is_signed_v<T>) {
        const long long v = std::strtoll(text.c_str(), &end, 10);
        // Narrow types are checked here, so "200" fails for Int8. For 64 bits this test cannot
        // fail, and overflow shows in errno instead.
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            return false;
        value = T(v);
    } else {
        if (text[0] == '-')
            return false;
        const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        if (v > std::numeric_limits<T>::max())
            return false;
        value = T(v);
    }
    return errno == 0 && end && *end == 0;
}

template <class T> bool putNumber(const std::string& text, std::uint8_t* out)
{
    T value;
    if (!parseNumber(text, value))
        return false;
    // memcpy also works where the column offset is not aligned for T.
    std::memcpy(out, &value, sizeof value); // little-endian like the files
    return true;
}

// Lays out the tab-separated fields of KEY at the offsets of the leading
// columns; the key ends after the last column given. Texts are UTF-8 and
// stored in the code page. False when a field does not fit its column.
} // namespace

bool buildKey(const ColumnSet& columns, const std::string& text, std::vector<std::uint8_t>& key)
{
    std::vector<std::string> fields;
    // Empty text means no fields and an empty key, whereas a trailing tab adds an empty last
    // field, which a number column refuses.
    if (!text.empty()) {
        std::size_t from = 0;
        for (std::size_t tab; (tab = text.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(text.substr(from, tab - from));
        fields.push_back(text.substr(from));
    }
    if (fields.size() > columns.count())
        return false;
    // With columns at offsets 0 and 32 of sizes 32 and 4, two fields give 36 bytes. The zero fill
    // pads short texts and any gaps between columns.
    key.assign(fields.empty() ? 0
                              : columns[std::uint32_t(fields.size() - 1)].offset
                + columns[std::uint32_t(fields.size() - 1)].size,
        0);
    for (std::uint32_t i = 0; i < fields.size(); ++i) {
        const ColumnDescriptor& col = columns[i];
        std::uint8_t* out = key.data() + col.offset;
        bool ok = false;
        switch (FieldType(col.type)) {
        case FieldType::Int8:
            ok = putNumber<std::int8_t>(fields[i], out);
            break;
        case FieldType::UInt8:
            ok = putNumber<std::uint8_t>(fields[i], out);
            break;
        case FieldType::Int16:
            ok = putNumber<std::int16_t>(fields[i], out);
            break;
        case FieldType::UInt16:
            ok = putNumber<std::uint16_t>(fields[i], out);
            break;
        case FieldType::Int32:
            ok = putNumber<std::int32_t>(fields[i], out);
            break;
        case FieldType::UInt32:
            ok = putNumber<std::uint32_t>(fields[i], out);
            break;
        case FieldType::Int64:
            ok = putNumber<std::int64_t>(fields[i], out);
            break;
        case FieldType::UInt64:
            ok = putNumber<std::uint64_t>(fields[i], out);
            break;
        case FieldType::Float32:
            ok = putNumber<float>(fields[i], out);
            break;
        case FieldType::Float64:
            ok = putNumber<double>(fields[i], out);
            break;
        default: {
            // Escapes are undone only after the split, so an escaped tab stays inside its field.
            // The size is checked in code page bytes, and a text that fills its column gets no
            // terminator.
            const std::string bytes = platform::toNarrow(platform::fromUtf8(unescape(fields[i])));
            ok = bytes.size() <= col.size;
            if (ok)
                std::memcpy(out, bytes.data(), bytes.size());
        }
        }
        // The key is partly filled at this point, so callers must not use it after false.
        if (!ok)
            return false;
    }
    return true;
}

} // namespace fsrdump
