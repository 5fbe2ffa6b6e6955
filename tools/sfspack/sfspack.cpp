// sfspack DIR OUT.sfs: packs every regular file below DIR, recursively, into a
// container: a ZIP archive written with libzip, entries stored (never
// compressed), named by their path below DIR with "/" separators and marked
// UTF-8, in sorted order with one fixed time stamp, so that the same folder
// always gives the same bytes. OUT is written through a temporary file in its
// folder and a rename. Silent on success; one line on stderr and a non-zero
// exit otherwise, with no output file left behind.
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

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
    std::string name; // below DIR, "/" separators
    fs::path path;
};

bool listFolder(const fs::path& root, std::vector<Entry>& entries)
{
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return false;
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec)
        return false;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return false;
        if (it->symlink_status(ec).type() != fs::file_type::regular)
            continue;
        entries.push_back({ it->path().lexically_relative(root).generic_string(), it->path() });
    }
    if (ec)
        return false;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

// An archive without entries is the end record alone; libzip writes none.
bool writeEmpty(const std::string& out)
{
    const std::string temp = out + ".sfspack-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    unsigned char record[22] = { 0x50, 0x4b, 0x05, 0x06 };
    bool ok = write(fd, record, sizeof record) == static_cast<ssize_t>(sizeof record) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(name.data(), out.c_str()) == 0;
    if (!ok)
        std::remove(name.data());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sfspack DIR OUT.sfs\n");
        return 2;
    }
    const std::string out = argv[2];
    std::vector<Entry> entries;
    if (!listFolder(argv[1], entries)) {
        std::fprintf(stderr, "sfspack: cannot read the folder %s\n", argv[1]);
        return 1;
    }
    if (entries.empty()) {
        if (!writeEmpty(out)) {
            std::fprintf(stderr, "sfspack: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
            return 1;
        }
        return 0;
    }
    if (entries.size() > 0xFFFF) {
        std::fprintf(stderr, "sfspack: %zu files are more than a container holds\n", entries.size());
        return 1;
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
        return 1;
    }
    const std::time_t stamp = fixedTime();
    for (const Entry& entry : entries) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(entry.path, ec);
        if (ec || size >= 0xFFFFFFFFu) {
            std::fprintf(stderr, "sfspack: cannot store %s\n", entry.path.c_str());
            zip_discard(archive);
            return 1;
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
            return 1;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) != 0
            || zip_file_set_mtime(archive, i, stamp, 0) != 0) {
            std::fprintf(stderr, "sfspack: cannot add %s: %s\n", entry.path.c_str(), zip_strerror(archive));
            zip_discard(archive);
            return 1;
        }
    }
    if (zip_close(archive) != 0) {
        std::fprintf(stderr, "sfspack: cannot write %s: %s\n", out.c_str(), zip_strerror(archive));
        zip_discard(archive);
        return 1;
    }
    return 0;
}
