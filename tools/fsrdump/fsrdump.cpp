// fsrdump FILE: prints a .fsr or .fsx table: its header, its columns and every
// record in file order, one line each with the fields separated by tabs.
// The kind is told by the magic number, not by the extension.
#include "basiccomp/fsr/code/inc/fsrscramble.h"
#include "basiccomp/fsr/code/inc/gentable.h"
#include "foundation/byteio.h"
#include "mapstorage/rawfile.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using byteio::loadU16;
using byteio::loadU32;
using byteio::loadU64;

std::string g_name;

int fail(const char* reason)
{
    std::fprintf(stderr, "fsrdump: %s: %s\n", g_name.c_str(), reason);
    return 1;
}

void appendf(std::string& out, const char* format, auto... args)
{
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, format, args...);
    if (n > 0)
        out.append(buf, std::size_t(n) < sizeof buf ? std::size_t(n) : sizeof buf - 1);
}

void appendText(std::string& out, const std::uint8_t* p, std::uint32_t size)
{
    const void* nul = std::memchr(p, 0, size);
    const std::size_t len = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - p) : size;
    const std::string utf8
        = platform::toUtf8(platform::toWide(std::string_view(reinterpret_cast<const char*>(p), len)));
    for (char c : utf8) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
}

// One field of a record whose bytes are p[0..length); a column the record does
// not hold whole stays empty (a text column shows the part it holds).
void appendField(
    std::string& out, const ColumnDescriptor& col, const std::uint8_t* record, std::uint32_t length)
{
    const FieldType type = FieldType(col.type);
    if (col.offset >= length)
        return;
    const std::uint32_t present = std::min(col.size, length - col.offset);
    const std::uint8_t* p = record + col.offset;
    if (isTextType(type)) {
        appendText(out, p, present);
        return;
    }
    if (present < col.size)
        return;
    switch (type) {
    case FieldType::Int8:
        appendf(out, "%d", int(std::int8_t(p[0])));
        break;
    case FieldType::UInt8:
        appendf(out, "%u", unsigned(p[0]));
        break;
    case FieldType::Int16:
        appendf(out, "%d", int(std::int16_t(loadU16(p))));
        break;
    case FieldType::UInt16:
        appendf(out, "%u", unsigned(loadU16(p)));
        break;
    case FieldType::Int32:
        appendf(out, "%" PRId32, std::int32_t(loadU32(p)));
        break;
    case FieldType::UInt32:
        appendf(out, "%" PRIu32, loadU32(p));
        break;
    case FieldType::Int64:
        appendf(out, "%" PRId64, std::int64_t(loadU64(p)));
        break;
    case FieldType::UInt64:
        appendf(out, "%" PRIu64, loadU64(p));
        break;
    case FieldType::Float32: {
        float f;
        std::memcpy(&f, p, 4);
        appendf(out, "%.9g", double(f));
        break;
    }
    case FieldType::Float64: {
        double d;
        std::memcpy(&d, p, 8);
        appendf(out, "%.17g", d);
        break;
    }
    default:
        break;
    }
}

void printRecord(const ColumnSet& columns, const std::uint8_t* record, std::uint32_t length)
{
    std::string line;
    for (std::uint32_t i = 0; i < columns.count(); ++i) {
        if (i)
            line += '\t';
        appendField(line, columns[i], record, length);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void printColumns(const ColumnSet& columns)
{
    for (std::uint32_t i = 0; i < columns.count(); ++i)
        std::printf("# column %u %s size=%u offset=%u\n", i, fieldTypeName(FieldType(columns[i].type)),
            columns[i].size, columns[i].offset);
}

bool readPage(IRandomFile& file, std::uint32_t page, std::vector<std::uint8_t>& buffer)
{
    const std::uint64_t offset = std::uint64_t(page) * buffer.size();
    if (offset > 0x7FFFFFFFu || file.seek(LONG(offset), 0) != DWORD(offset))
        return false;
    return file.read(buffer.data(), DWORD(buffer.size())) == buffer.size();
}

int dumpFsr(IRandomFile& file)
{
    FsrHeader h;
    const gentable::HeaderError e = gentable::readFsrHeader(file, h);
    if (e != gentable::HeaderError::Ok)
        return fail(gentable::headerErrorText(e));
    std::printf("# fsr version=%u pageSize=%u recordSize=%u indexEntrySize=%u records=%u dataPages=%u "
                "keyColumns=%u scrambled=%s\n",
        h.version, h.pageSize, h.recordSize, h.indexEntrySize, h.recordCount, h.pageCount,
        h.columns.keyColumnCount(), h.scrambled ? "yes" : "no");
    printColumns(h.columns);

    std::vector<std::uint8_t> page(h.pageSize);
    for (std::uint32_t p = 1; p <= h.pageCount; ++p) {
        std::fflush(stdout);
        if (!readPage(file, p, page))
            return fail("data page cannot be read");
        if (h.scrambled)
            fsrscramble::scrambleBlock(page.data(), page.size(), fsrscramble::pageSeed(p));
        const std::uint32_t n
            = p < h.pageCount ? h.recordsPerPage : (h.recordCount - 1) % h.recordsPerPage + 1;
        for (std::uint32_t i = 0; i < n; ++i)
            printRecord(h.columns, page.data() + i * h.recordSize, h.recordSize);
    }
    return 0;
}

int dumpFsx(IRandomFile& file)
{
    FsxHeader h;
    const gentable::HeaderError e = gentable::readFsxHeader(file, h);
    if (e != gentable::HeaderError::Ok)
        return fail(gentable::headerErrorText(e));
    std::printf("# fsx version=%u pageSize=%u indexEntrySize=%u records=%u dataPages=%u collation=%u\n",
        h.version, h.pageSize, h.indexEntrySize, h.recordCount, h.pageCount, h.collation);
    printColumns(h.columns);
    if (h.recordCount == 0)
        return 0;

    std::vector<std::uint8_t> page(h.pageSize);
    for (std::uint32_t p = 1; p <= h.pageCount; ++p) {
        std::fflush(stdout);
        if (!readPage(file, p, page))
            return fail("data page cannot be read");
        // Records follow their length words up to a length 0; a length that
        // would run past the page ends the page's records.
        std::uint32_t at = 0;
        while (at + 2 <= h.pageSize) {
            const std::uint32_t length = loadU16(page.data() + at);
            if (length == 0 || at + 2 + length > h.pageSize)
                break;
            printRecord(h.columns, page.data() + at + 2, length);
            at += 2 + length;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fsrdump FILE\n");
        return 2;
    }
    g_name = argv[1];
    std::error_code ec;
    const std::filesystem::path host = std::filesystem::absolute(argv[1], ec);
    if (ec)
        return fail("cannot resolve the path");
    platform::setDeviceRoot(host.parent_path().string());
    const std::u16string device = u"\\" + platform::fromUtf8(host.filename().string());

    RawFile file;
    if (!file.open(device.c_str(), 0, 1, 2, 2))
        return fail("cannot open the file");
    std::uint8_t magic[6];
    if (file.read(magic, sizeof magic) != sizeof magic)
        return fail(gentable::headerErrorText(gentable::HeaderError::ShortHeader));
    int status;
    if (loadU32(magic) == gentable::kFsxMagic)
        status = dumpFsx(file);
    else if (loadU32(magic + 2) == gentable::kFsrMagic)
        status = dumpFsr(file);
    else
        status = fail(gentable::headerErrorText(gentable::HeaderError::BadMagic));
    std::fflush(stdout);
    return status;
}
