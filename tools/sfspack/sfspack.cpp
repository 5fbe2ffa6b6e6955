// sfspack DIR OUT.sfs: packs every regular file below DIR, recursively, into a
// container: a ZIP archive written with libzip, entries stored (never
// compressed), named by their path below DIR with "/" separators and marked
// UTF-8, in sorted order with one fixed time stamp, so that the same folder
// always gives the same bytes. A symbolic link to a regular file inside DIR is
// packed as that file; other links, FIFOs and the like are skipped with a line
// on stderr each. A host name that is not UTF-8 or holds a control character
// or "\", and two names that differ only in case, are refused: the reader
// could not read them back as they are. OUT is written through a temporary
// file in its folder and a rename. Exit 0 when written; one line on stderr and
// exit 2 otherwise, with no output file left behind.
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "platform/files/atomicfile.h"
#include "platform/text/codepage.h"
#include "platform/text/text.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"

namespace fs = std::filesystem;

namespace {

// 1 January 2000, 00:00, in local time as ZIP stores it.
std::time_t fixedTime()
{
    std::tm tm {};
    tm.tm_year = 100;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

struct Entry {
    std::string name; // below DIR, "/" separators, UTF-8
    fs::path path;
};

// The reader takes entry names as UTF-8 and reads "\\" as a folder separator;
// the device allows no control characters in a name. A host name that breaks
// one of these cannot be stored so that it reads back as itself.
bool isEntryName(const std::string& name)
{
    const std::u16string wide = platform::fromUtf8(name);
    if (platform::toUtf8(wide) != name)
        return false;
    for (char16_t c : wide) {
        if (c < 0x20 || c == u'\\')
            return false;
    }
    return true;
}

// A host path for a message line: control bytes, and every byte above 0x7F
// when the path is not UTF-8, as \xHH.
std::string printable(const fs::path& path)
{
    const std::string& bytes = path.native();
    const bool utf8 = platform::toUtf8(platform::fromUtf8(bytes)) == bytes;
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// The name as the device compares it: each character folded to lower case.
std::u16string folded(const std::string& name)
{
    std::u16string wide = platform::fromUtf8(name);
    for (char16_t& c : wide)
        c = towlower(c);
    return wide;
}

bool isInside(const fs::path& path, const fs::path& folder)
{
    const auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Lists the regular files below DIR and the links to regular files inside it.
// Anything else is skipped with a line on stderr. Fails (with its line) when
// the folder cannot be read or a name cannot be stored.
bool listFolder(const fs::path& root, std::vector<Entry>& entries)
{
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::fprintf(stderr, "sfspack: %s: %s\n", printable(root).c_str(),
            fs::exists(root, ec) ? "not a folder" : "no such folder");
        return false;
    }
    const fs::path top = fs::canonical(root, ec);
    if (ec) {
        std::fprintf(stderr, "sfspack: %s: cannot read the folder\n", printable(root).c_str());
        return false;
    }
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec) {
        std::fprintf(stderr, "sfspack: %s: cannot read the folder\n", printable(root).c_str());
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec)
            break;
        const fs::path& path = it->path();
        const std::string name = path.lexically_relative(root).generic_string();
        const fs::file_type type = it->symlink_status(ec).type();
        if (ec)
            break;
        if (!isEntryName(path.filename().string())) {
            std::fprintf(
                stderr, "sfspack: %s: the name cannot be stored in a container\n", printable(path).c_str());
            return false;
        }
        if (type == fs::file_type::directory)
            continue;
        const char* skip = nullptr;
        if (type == fs::file_type::symlink) {
            std::error_code lec;
            const fs::path target = fs::canonical(path, lec);
            if (lec)
                skip = "a link that leads nowhere";
            else if (!isInside(target, top))
                skip = "a link out of the folder";
            else if (!fs::is_regular_file(target, lec))
                skip = "a link to something other than a file";
        } else if (type != fs::file_type::regular) {
            skip = "not a regular file";
        }
        if (skip) {
            std::fprintf(stderr, "sfspack: %s: skipped: %s\n", printable(path).c_str(), skip);
            continue;
        }
        entries.push_back({ name, path });
    }
    if (ec) {
        std::fprintf(stderr, "sfspack: %s: cannot read the folder: %s\n", printable(root).c_str(),
            ec.message().c_str());
        return false;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    // The device tells no names apart that differ in case alone: neither two
    // files nor a file and a folder.
    std::map<std::u16string, std::string> seen;
    for (const Entry& entry : entries) {
        std::string prefix;
        std::size_t from = 0;
        for (;;) {
            const std::size_t slash = entry.name.find('/', from);
            prefix = entry.name.substr(0, slash);
            const auto [at, added] = seen.emplace(folded(prefix), prefix);
            if (!added && at->second != prefix) {
                std::fprintf(stderr, "sfspack: %s: %s and %s differ only in case\n", printable(root).c_str(),
                    at->second.c_str(), prefix.c_str());
                return false;
            }
            if (slash == std::string::npos)
                break;
            from = slash + 1;
        }
    }
    return true;
}

// An archive without entries is the end record alone; libzip writes none.
bool writeEmpty(const std::string& out)
{
    const char record[22] = { 0x50, 0x4b, 0x05, 0x06 };
    return platform::replaceFileAtomically(out, std::string_view(record, sizeof record));
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    static const char usage[] = "usage: sfspack DIR OUT.sfs\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            std::fputs("  packs the regular files below DIR (and links to files inside DIR) into a\n"
                       "  container of stored entries; anything else is skipped with a line on stderr.\n"
                       "Exit status: 0 written, 2 usage or other error (nothing written).\n",
                stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (i > 2 || argv[i][0] == '-' || argv[i][0] == '\0')
            return tools::usageError("sfspack", usage, "%s", tools::argumentFault(argc, argv, i, {}).c_str());
    }
    if (argc < 3)
        return tools::usageError("sfspack", usage, argc < 2 ? "missing DIR" : "missing OUT.sfs");
    const std::string out = argv[2];
    std::vector<Entry> entries;
    if (!listFolder(argv[1], entries))
        return 2;
    if (entries.empty()) {
        if (!writeEmpty(out)) {
            std::fprintf(stderr, "sfspack: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
            return 2;
        }
        return 0;
    }
    if (entries.size() > 0xFFFF) {
        std::fprintf(stderr, "sfspack: %zu files are more than a container holds\n", entries.size());
        return 2;
    }

    // libzip writes the archive to a temporary file beside OUT and renames it
    // over OUT when zip_close succeeds; until then OUT stays as it was.
    int error = 0;
    zip_t* archive = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        std::fprintf(stderr, "sfspack: cannot write %s: %s\n", out.c_str(), zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return 2;
    }
    const std::time_t stamp = fixedTime();
    for (const Entry& entry : entries) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(entry.path, ec);
        if (ec || size >= 0xFFFFFFFFu) {
            std::fprintf(stderr, "sfspack: cannot store %s\n", entry.path.c_str());
            zip_discard(archive);
            return 2;
        }
        zip_source_t* source = zip_source_file(archive, entry.path.c_str(), 0, -1);
        const zip_int64_t index = source
            ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
            : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            std::fprintf(stderr, "sfspack: cannot add %s: %s\n", entry.path.c_str(), zip_strerror(archive));
            zip_discard(archive);
            return 2;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) != 0
            || zip_file_set_mtime(archive, i, stamp, 0) != 0) {
            std::fprintf(stderr, "sfspack: cannot add %s: %s\n", entry.path.c_str(), zip_strerror(archive));
            zip_discard(archive);
            return 2;
        }
    }
    if (zip_close(archive) != 0) {
        std::fprintf(stderr, "sfspack: cannot write %s: %s\n", out.c_str(), zip_strerror(archive));
        zip_discard(archive);
        return 2;
    }
    return 0;
}
