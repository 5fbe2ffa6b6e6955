#include "platform/registry/stopgap.h"

#include "platform/files/deviceroot.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::stopgap {

std::u16string utf8ToWide(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c < 0x80) {
            out.push_back(static_cast<char16_t>(c));
            ++i;
            continue;
        }
        int extra = (c >= 0xF0 && c <= 0xF4) ? 3 : (c >= 0xE0) ? 2 : (c >= 0xC2 && c <= 0xDF) ? 1 : -1;
        if (extra < 0) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        std::uint32_t cp = c & (0x3Fu >> extra);
        std::size_t j = 1;
        bool ok = true;
        for (; j <= static_cast<std::size_t>(extra); ++j) {
            if (i + j >= n || (p[i + j] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i + j] & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = { 0, 0x80, 0x800, 0x10000 };
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            i += j; // the lead byte and the continuation bytes seen
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += j;
    }
    return out;
}

std::string wideToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

WCHAR foldCase(WCHAR c) noexcept
{
    if (c >= u'a' && c <= u'z')
        return static_cast<WCHAR>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<WCHAR>(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    return c;
}

int compareNoCase(std::u16string_view a, std::u16string_view b) noexcept
{
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        WCHAR x = foldCase(a[i]);
        WCHAR y = foldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool replaceFileAtomically(const std::string& hostPath, std::string_view bytes)
{
    static std::atomic<unsigned> counter { 0 };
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
    std::u16string wide = utf8ToWide(wanted);
    std::string found = wanted;
    bool exact = false;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == wanted) {
            exact = true;
            break;
        }
        if (found == wanted && equalNoCase(utf8ToWide(name), wide))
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
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(wideToUtf8(part));
        }
        i = j + 1;
    }
    std::string path = deviceRoot();
    for (const std::string& part : parts) {
        std::string name = resolveComponent(path, part);
        path += '/';
        path += name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return false; // never follow a link that could lead out of the root
    }
    hostPath = std::move(path);
    return true;
}

} // namespace platform::stopgap
