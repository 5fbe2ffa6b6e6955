// fsrdump FILE [--find KEY [--prefix] | --search TEXT [--group N] [--alternatives]]:
// prints a .fsr or .fsx table: its
// header, its columns and every record in file order, one line each with the
// fields separated by tabs. The kind is told by the magic number, not by the
// extension.
//
// With --find, only the run of records that match KEY follows the header
// lines: KEY holds the values of the leading columns separated by tabs, as the
// dump prints them (texts in UTF-8). --prefix matches texts by their start.
//
// With --search, a .fsr table is searched by name as the address entry does:
// the header lines, then one line per result with the record number, the
// phase (prefix, alternative or contains) and the name. --group N names the
// leading key column of a table with two key columns; --alternatives adds the
// alternative spellings and the contains phase.
//
// Exit status: 0 when records were printed (or the whole table dumped), 1 when
// no record matched or the file was read and refused (one line with the
// reason: a header the table code rejects, records that end before the
// header's count), 2 on a usage error or when the file cannot be opened.
#include "foundation/byteio.h"
#include "mapdata/tables/fsrtable.h"
#include "mapdata/tables/gentable.h"
#include "mapdata/tables/namesearch.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"
#include "tools/fsrdump/fsrkey.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using byteio::loadU16;
using byteio::loadU32;
using byteio::loadU64;

std::string g_name;

// An error: a line on stderr and the status, 1 for a file that was read and
// refused, 2 for one that cannot be opened or a key that does not fit.
int fail(const char* reason, int status)
{
    std::fflush(stdout);
    std::fprintf(stderr, "fsrdump: %s: %s\n", g_name.c_str(), reason);
    return status;
}

int refuse(const char* reason) { return fail(reason, 1); }

// A table that did not open: refused when its bytes were read, an error when
// the file could not be opened at all.
int notOpened(const TableOpenStatus& status)
{
    const bool read = status.reason == TableOpenStatus::Reason::BadHeader
        || status.reason == TableOpenStatus::Reason::CannotOpenData;
    return fail(status.text(), read ? 1 : 2);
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

struct Options {
    bool find = false;
    bool prefix = false;
    std::string key;
    bool search = false;
    bool alternatives = false;
    bool hasGroup = false;
    std::string group;
};

const char* kUsage
    = "usage: fsrdump FILE [--find KEY [--prefix] | --search TEXT [--group N] [--alternatives]]\n";

// A walk over every record that ends before the header's count is a fault
// of the file, not the end of the table.
int checkCount(std::uint32_t printed, std::uint32_t recordCount)
{
    if (printed == recordCount)
        return 0;
    char reason[96];
    std::snprintf(
        reason, sizeof reason, "the records end after %u of the %u the header counts", printed, recordCount);
    return refuse(reason);
}

int dumpFsr(const FsrTable& table, const Options& options)
{
    const ColumnSet& columns = *table.columns();
    std::vector<std::uint8_t> key;
    if (options.find && !fsrdump::buildKey(columns, options.key, key))
        return fail("the key does not fit the columns", 2);
    std::printf("# fsr version=%u pageSize=%u recordSize=%u indexEntrySize=%u records=%u dataPages=%u "
                "keyColumns=%u scrambled=%s\n",
        table.version(), table.pageSize(), table.recordSize(), table.indexEntrySize(), table.recordCount(),
        table.pageCount(), columns.keyColumnCount(), table.scrambled() ? "yes" : "no");
    printColumns(columns);

    std::uint32_t printed = 0;
    if (options.find) {
        for (FsrCursorHolder run = table.find({ key.data(), std::uint32_t(key.size()) }, options.prefix);
             run.valid(); run.nextMatching(), ++printed)
            printRecord(columns, run.current(), table.recordSize());
        return printed ? 0 : 1;
    }
    for (FsrCursor c = table.recordAt(0); c.valid(); c.next(), ++printed)
        printRecord(columns, c.current(), table.recordSize());
    return checkCount(printed, table.recordCount());
}

int dumpFsx(const FsxTable& table, const Options& options)
{
    const ColumnSet& columns = *table.columns();
    std::vector<std::uint8_t> key;
    if (options.find && !fsrdump::buildKey(columns, options.key, key))
        return fail("the key does not fit the columns", 2);
    std::printf("# fsx version=%u pageSize=%u indexEntrySize=%u records=%u dataPages=%u collation=%u\n",
        table.version(), table.pageSize(), table.indexEntrySize(), table.recordCount(), table.pageCount(),
        table.collation());
    printColumns(columns);

    // Without a key, the empty key: every record from the first on.
    std::uint32_t printed = 0;
    for (FsxCursor c = table.find({ key.data(), std::uint32_t(key.size()) }, options.prefix); c.valid();
         c.nextMatching(), ++printed)
        printRecord(columns, c.current(), c.length());
    if (options.find)
        return printed ? 0 : 1;
    return checkCount(printed, table.recordCount());
}

const char* phaseName(NameSearch::Phase phase)
{
    switch (phase) {
    case NameSearch::Phase::Prefix:
        return "prefix";
    case NameSearch::Phase::Alternative:
        return "alternative";
    case NameSearch::Phase::Contains:
        break;
    }
    return "contains";
}

int searchNames(const std::u16string& device, const Options& options)
{
    const BlockCacheHandle cache = BlockCache::create(1024);
    NameTable table(cache);
    if (!table.openMapped(device.c_str()))
        return notOpened(table.lastOpenStatus());
    const ColumnSet& columns = *table.columns();
    const std::uint32_t keyColumns = columns.keyColumnCount();
    if (keyColumns == 0 || keyColumns > 2 || !isTextType(FieldType(columns[keyColumns - 1].type)))
        return refuse("the table is not searched by name");
    if (options.hasGroup != (keyColumns == 2))
        return fail(keyColumns == 2 ? "--group: needed for a table with two key columns"
                                    : "--group: the table has one key column",
            2);
    std::vector<std::uint8_t> key;
    const std::string text = options.hasGroup ? options.group + "\t" + options.key : options.key;
    if (!fsrdump::buildKey(columns, text, key)
        || key.size() != columns[keyColumns - 1].offset + columns[keyColumns - 1].size)
        return fail("the key does not fit the columns", 2);
    std::printf("# fsr version=%u pageSize=%u recordSize=%u indexEntrySize=%u records=%u dataPages=%u "
                "keyColumns=%u scrambled=%s\n",
        table.version(), table.pageSize(), table.recordSize(), table.indexEntrySize(), table.recordCount(),
        table.pageCount(), keyColumns, table.scrambled() ? "yes" : "no");
    printColumns(columns);

    const ColumnDescriptor& name = columns[keyColumns - 1];
    std::uint32_t printed = 0;
    for (NameSearch s = table.search({ key.data(), std::uint32_t(key.size()) }, options.alternatives);
         s.valid(); s.next(), ++printed) {
        std::string line;
        appendf(line, "%u\t%s\t", s.index(), phaseName(s.phase()));
        appendText(line, s.current() + name.offset, name.size);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return printed ? 0 : 1;
}

// Opens the file as a .fsx table, else as a .fsr table (the kind is told by
// the magic number) and dumps it; a refused file gets the table's reason.
int dump(const std::u16string& device, const Options& options)
{
    const BlockCacheHandle cache = BlockCache::create(1024);
    FsxTable fsx(cache);
    if (fsx.openMapped(device.c_str()))
        return dumpFsx(fsx, options);
    const TableOpenStatus& notFsx = fsx.lastOpenStatus();
    const bool otherKind = notFsx.reason == TableOpenStatus::Reason::BadHeader
        && (notFsx.header == gentable::HeaderError::BadMagic
            || notFsx.header == gentable::HeaderError::ShortHeader);
    if (!otherKind)
        return notOpened(notFsx);
    FsrTable fsr(cache);
    if (fsr.openMapped(device.c_str()))
        return dumpFsr(fsr, options);
    return notOpened(fsr.lastOpenStatus());
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs("  prints the header, the columns and the records of a .fsr or .fsx table;\n"
                       "  --find prints only the records whose leading columns match KEY (values\n"
                       "  separated by tabs), --prefix matches texts by their start;\n"
                       "  --search prints the results of a name search for TEXT: record number,\n"
                       "  phase and name; --group N limits it to the group N of a table with two\n"
                       "  key columns, --alternatives adds alternative spellings and contained text.\n"
                       "Exit status: 0 printed, 1 no record matched or the file was refused, 2 usage\n"
                       "error or the file cannot be opened.\n",
                stdout);
            return 0;
        }
    }
    Options options;
    const char* name = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--find" && i + 1 < argc && !options.find) {
            options.find = true;
            options.key = argv[++i];
        } else if (arg == "--prefix" && !options.prefix) {
            options.prefix = true;
        } else if (arg == "--search" && i + 1 < argc && !options.search) {
            options.search = true;
            options.key = argv[++i];
        } else if (arg == "--group" && i + 1 < argc && !options.hasGroup) {
            options.hasGroup = true;
            options.group = argv[++i];
        } else if (arg == "--alternatives" && !options.alternatives) {
            options.alternatives = true;
        } else if (!name && !arg.starts_with("--")) {
            name = argv[i];
        } else {
            return tools::usageError("fsrdump", kUsage, "%s",
                tools::argumentFault(argc, argv, i,
                    { { "--find", 1 }, { "--prefix", 0 }, { "--search", 1 }, { "--group", 1 },
                        { "--alternatives", 0 } })
                    .c_str());
        }
    }
    if (!name)
        return tools::usageError("fsrdump", kUsage, "missing FILE");
    if (options.prefix && !options.find)
        return tools::usageError("fsrdump", kUsage, "--prefix: needs --find");
    if (options.find && options.search)
        return tools::usageError("fsrdump", kUsage, "--find and --search exclude each other");
    if ((options.hasGroup || options.alternatives) && !options.search)
        return tools::usageError(
            "fsrdump", kUsage, "%s: needs --search", options.hasGroup ? "--group" : "--alternatives");
    g_name = name;
    std::error_code ec;
    const std::filesystem::path host = std::filesystem::absolute(name, ec);
    if (ec)
        return fail("cannot resolve the path", 2);
    std::u16string device;
    std::string target;
    if (!tools::useFileFolderAsRoot(host.string(), device, &target))
        return fail("the name cannot be used on the device", 2);
    if (const char* problem = tools::fileProblem(target, false))
        return fail(problem, 2);

    const int status = options.search ? searchNames(device, options) : dump(device, options);
    std::fflush(stdout);
    return status;
}
