/*
 * Collects named byte strings in a sorted map and lays them out as a ZIP archive without
 * compression. build walks the map once, writing each local header and its data to the output
 * while gathering the matching central directory records on the side, then appends those records
 * and the end record. write builds the whole archive in memory before it touches the host file, so
 * entries that do not fit leave the file alone.
 */
#include "testsupport/platform/sfswriter.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/files/atomicfile.h"

namespace testsupport {
namespace {

constexpr std::uint16_t kVersion = 10; // stored entries need ZIP 1.0
constexpr std::uint16_t kUtf8Flag = 0x0800; // general-purpose bit 11
constexpr std::uint16_t kDosTime = 0; // 00:00:00
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01

// The CRC-32 that ZIP uses, taken bytewise through a table filled on first use. The register
// starts as all ones and is inverted at the end, so empty input gives 0 and "123456789" gives
// 0xCBF43926.
std::uint32_t crc32(std::string_view bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put16(std::string& out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first, as ZIP numbers are little-endian: 0x04034b50 comes out as 50 4B 03 04, the "PK"
// signature.
void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

void SfsWriter::add(std::string_view name, std::string_view bytes)
{
    std::string key(name);
    // Done before the map lookup, so that "a\b" and "a/b" are one entry and the later bytes win.
    for (char& c : key)
        if (c == '\\')
            c = '/';
    m_entries[std::move(key)] = std::string(bytes);
}

bool SfsWriter::addFolder(const std::string& hostFolder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(hostFolder);
    if (!fs::is_directory(root, ec))
        return false;
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec)
        return false;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return false;
        // Folders get no entry of their own; the iterator still descends into them. symlink_status
        // looks at the link itself, so a link to a file is skipped too.
        if (it->symlink_status(ec).type() != fs::file_type::regular)
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (!in)
            return false;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            return false;
        add(it->path().lexically_relative(root).generic_string(), bytes);
    }
    // A failed increment puts the iterator at the end, which looks like a finished walk; ec tells
    // the two apart.
    return !ec;
}

bool SfsWriter::build(std::string& out) const
{
    out.clear();
    if (m_entries.size() > 0xFFFF)
        return false;
    std::string central;
    for (const auto& [name, bytes] : m_entries) {
        // Checked before the casts below, which would otherwise cut the values. 0xFFFFFFFF itself
        // is refused because ZIP64 uses it as a marker.
        if (name.size() > 0xFFFF || bytes.size() >= 0xFFFFFFFFu || out.size() >= 0xFFFFFFFFu)
            return false;
        const std::uint32_t crc = crc32(bytes);
        const auto size = static_cast<std::uint32_t>(bytes.size());
        // Where this entry's local header starts. A header takes 30 bytes plus the name, so after
        // a first entry "a" of 3 bytes the next offset is 34.
        const auto offset = static_cast<std::uint32_t>(out.size());

        put32(out, 0x04034b50);
        put16(out, kVersion);
        put16(out, kUtf8Flag);
        put16(out, 0); // stored
        put16(out, kDosTime);
        put16(out, kDosDate);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(name.size()));
        put16(out, 0); // no extra field
        out += name;
        out += bytes;

        put32(central, 0x02014b50);
        put16(central, kVersion); // made by: MS-DOS attributes, ZIP 1.0
        put16(central, kVersion);
        put16(central, kUtf8Flag);
        put16(central, 0);
        put16(central, kDosTime);
        put16(central, kDosDate);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<std::uint32_t>(name.size()));
        put16(central, 0); // extra
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        // Readers find the entry's data through this offset, so it has to be taken before the
        // local header is appended.
        put32(central, offset);
        central += name;
    }
    if (out.size() + central.size() >= 0xFFFFFFFFu)
        return false;
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    const auto count = static_cast<std::uint32_t>(m_entries.size());
    out += central;
    // The end record, 22 bytes without a comment; with no entries it is the whole archive.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0); // comment
    return true;
}

bool SfsWriter::write(const std::string& hostPath) const
{
    std::string bytes;
    return build(bytes) && platform::replaceFileAtomically(hostPath, bytes);
}

} // namespace testsupport
