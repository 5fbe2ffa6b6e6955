/*
 * Compares names without case, writes files by way of a temporary one, and turns device paths into
 * host paths below the device root. The mapping first normalizes the path as text, then walks from
 * the root down, looking each component up in the folder reached so far.
 */
#include "platform/registry/stopgap.h"

#include "platform/files/deviceroot.h"
#include "platform/text/text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::stopgap {

int compareNoCase(std::u16string_view a, std::u16string_view b) noexcept
{
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        WCHAR x = towlower(a[i]);
        WCHAR y = towlower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // A name that begins another sorts before it: "ab" comes before "ABC".
    return a.size() < b.size() ? -1 : 1;
}

bool replaceFileAtomically(const std::string& hostPath, std::string_view bytes)
{
    static std::atomic<unsigned> counter { 0 };
    // The process id and the counter keep concurrent writers apart, and staying in the target's
    // folder keeps the rename within one file system.
    std::string tmp = hostPath + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    // The data must be on disk before the rename, or a crash could leave the target's name on a
    // partial file.
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(tmp.c_str(), hostPath.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

namespace {

// The entry of a folder whose name equals the wanted one without case, or the
// wanted name itself when there is none.
std::string resolveComponent(const std::string& folder, const std::string& wanted)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return wanted;
    std::u16string wide = platform::fromUtf8(wanted);
    std::string found = wanted;
    bool exact = false;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == wanted) {
            exact = true;
            break;
        }
        // The first match without case is held while the scan goes on, because an exact match
        // later in the folder wins.
        if (found == wanted && equalNoCase(platform::fromUtf8(name), wide))
            found = std::string(name);
    }
    ::closedir(dir);
    return exact ? wanted : found;
}

} // namespace

bool mapDevicePath(std::u16string_view devicePath, std::string& hostPath)
{
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= devicePath.size()) {
        std::size_t j = i;
        while (j < devicePath.size() && devicePath[j] != u'\\' && devicePath[j] != u'/')
            ++j;
        std::u16string_view part = devicePath.substr(i, j - i);
        if (part == u"..") {
            // Resolved on the text alone, so \a\..\b gives b even where a does not exist; a ..
            // with nothing left to drop fails.
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(platform::toUtf8(part));
        }
        i = j + 1;
    }
    std::string path = deviceRoot();
    for (const std::string& part : parts) {
        std::string name = resolveComponent(path, part);
        path += '/';
        path += name;
        struct stat st;
        // A component that does not exist passes as written, so the path of a file yet to be
        // created still maps.
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return false; // never follow a link that could lead out of the root
    }
    hostPath = std::move(path);
    return true;
}

} // namespace platform::stopgap
