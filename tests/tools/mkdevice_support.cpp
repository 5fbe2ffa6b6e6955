/*
 * Captures folder contents for comparison and sets up throwaway folders on disk. A snapshot reads
 * files through the same reader that tests can call directly. File system errors are not reported:
 * they show up as missing entries, empty strings or an empty path.
 */
#include "tests/tools/mkdevice_support.h"

#include "testsupport/platform/sourcedir.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mkdevicetest {

std::map<std::string, FileState> snapshot(const std::string& folder)
{
    std::map<std::string, FileState> files;
    std::error_code ec;
    // A missing folder sets ec at once and gives an empty map.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Directories are skipped, so an empty one leaves no trace in the snapshot.
        if (!it->is_regular_file())
            continue;
        FileState state;
        state.bytes = readFile(it->path().string());
        state.mtime = fs::last_write_time(it->path(), ec);
        // For folder /tmp/a, the file /tmp/a/b/c.txt gets the key b/c.txt.
        files[it->path().lexically_relative(folder).generic_string()] = state;
    }
    return files;
}

// A file that cannot be opened reads the same as an empty one.
std::string readFile(const std::string& path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

ScratchFolder::ScratchFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/trekko-mkdevice-test-XXXXXX";
    // mkdtemp replaces the X's in place; on failure the empty path tells the destructor to remove
    // nothing.
    if (!::mkdtemp(m_path.data()))
        m_path.clear();
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    if (!m_path.empty())
        fs::remove_all(m_path, ec);
}

ScratchData::ScratchData()
{
    std::error_code ec;
    // The contents of data/ land directly in the scratch folder, so file() takes paths relative to
    // data/.
    fs::copy(testsupport::sourceDir() + "/data", path(), fs::copy_options::recursive, ec);
}

} // namespace mkdevicetest
