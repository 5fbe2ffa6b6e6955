// The writer of the registry file (the format: registryfile.h).
#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/files/filecopy.h"
#include "platform/files/hostfile.h"
#include "platform/kernel/diagnostics.h"
#include "platform/kernel/lasterror.h"
#include "platform/registry/registry.h"
#include "platform/registry/registryfile.h"
#include "platform/text/text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace platform::regfile {

namespace {

using platform::registry::kMaxFileBytes;
using regtree::Bytes;
using regtree::Key;
using regtree::Value;

const char kHex[] = "0123456789abcdef";

// Appends UTF-16 text that holds no unpaired surrogate as UTF-8.
void appendUtf8(std::string& out, std::u16string_view text)
{
    std::size_t at = out.size();
    out.resize(at + 3 * text.size()); // at most three bytes for each unit
    char* o = out.data() + at;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            *o++ = char(c);
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            *o++ = char(0xF0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3F));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        } else {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(std::size_t(o - out.data()));
}

// Appends text as UTF-8, escaping what `escape` asks for.
template <class Escape> void appendEscaped(std::string& out, std::u16string_view text, Escape escape)
{
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        if (end > start)
            appendUtf8(out, text.substr(start, end - start));
    };
    char esc[8]; // each escape writes it afresh
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0x20 && c < 0x7F && c != u'\\' && c != u'"' && c != u'%')
            continue; // needs no escape in a text nor in a key name
        bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        bool lone = c >= 0xD800 && c <= 0xDFFF;
        if (std::size_t n = escape(c, lone, esc)) {
            flush(i);
            out.append(esc, n);
            start = i + 1;
        }
    }
    flush(text.size());
}

// Writes the two hex digits of a byte to `at`.
void putHexByte(char* at, unsigned b)
{
    at[0] = kHex[(b >> 4) & 15];
    at[1] = kHex[b & 15];
}

// Writes an escape of `lead` and the hex digits of `c` (two, or four after
// `wide`) to `esc`; returns its length.
std::size_t hexEscape(char* esc, const char* lead, char16_t c, bool wide)
{
    const std::size_t n = std::strlen(lead);
    std::memcpy(esc, lead, n);
    if (!wide) {
        putHexByte(esc + n, c & 0xFF);
        return n + 2;
    }
    putHexByte(esc + n, c >> 8);
    putHexByte(esc + n + 2, c & 0xFF);
    return n + 4;
}

void appendQuoted(std::string& out, std::u16string_view text)
{
    out.push_back('"');
    appendEscaped(out, text, [](char16_t c, bool lone, char* esc) -> std::size_t {
        const char* plain = nullptr;
        switch (c) {
        case u'\\':
            plain = "\\\\";
            break;
        case u'"':
            plain = "\\\"";
            break;
        case u'\n':
            plain = "\\n";
            break;
        case u'\r':
            plain = "\\r";
            break;
        case u'\t':
            plain = "\\t";
            break;
        default:
            break;
        }
        if (plain) {
            std::memcpy(esc, plain, 2);
            return 2;
        }
        if (lone)
            return hexEscape(esc, "\\u", c, true);
        if (c < 0x20 || c == 0x7F)
            return hexEscape(esc, "\\x", c, false);
        return 0;
    });
    out.push_back('"');
}

void appendKeyName(std::string& out, std::u16string_view name)
{
    appendEscaped(out, name, [](char16_t c, bool lone, char* esc) -> std::size_t {
        if (lone)
            return hexEscape(esc, "%u", c, true);
        if (c < 0x20 || c == 0x7F || c == u'%')
            return hexEscape(esc, "%", c, false);
        return 0;
    });
}

std::u16string_view wideFromBytes(const std::vector<BYTE>& data, std::u16string& buffer)
{
    buffer.resize(data.size() / 2);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return buffer;
}

// `wide` is room for the text of a value, kept from one value to the next.
void appendValue(std::string& out, const Value& v, std::u16string& wide)
{
    appendQuoted(out, v.name);
    out.push_back('=');
    const Bytes& data = v.data();
    bool even = data.size() % 2 == 0;
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && even && !data.empty()) {
        std::u16string_view text = wideFromBytes(data, wide);
        if (text.find(u'\0') == text.size() - 1) {
            out += v.type == REG_SZ ? "sz:" : "expand_sz:";
            appendQuoted(out, text.substr(0, text.size() - 1));
            out.push_back('\n');
            return;
        }
    }
    if (v.type == REG_MULTI_SZ && even && !data.empty()) {
        std::u16string_view text = wideFromBytes(data, wide);
        // Canonical form: non-empty strings, each ended by a null, then one more null.
        bool canonical = text.back() == u'\0' && (text.size() == 1 || (text.size() >= 3 && text[0] != u'\0'));
        for (std::size_t i = 1; canonical && i + 1 < text.size(); ++i)
            canonical = !(text[i] == u'\0' && text[i - 1] == u'\0');
        if (canonical && text.size() >= 2)
            canonical = text[text.size() - 2] == u'\0';
        if (canonical) {
            out += "multi_sz:";
            std::size_t start = 0;
            bool first = true;
            while (start + 1 < text.size()) {
                std::size_t end = text.find(u'\0', start);
                if (!first)
                    out.push_back(',');
                appendQuoted(out, text.substr(start, end - start));
                first = false;
                start = end + 1;
            }
            out.push_back('\n');
            return;
        }
    }
    if (v.type == REG_DWORD && data.size() == 4) {
        DWORD d = data[0] | (data[1] << 8) | (data[2] << 16) | (DWORD(data[3]) << 24);
        char line[] = "dword:00000000\n";
        for (int i = 0; i < 4; ++i)
            putHexByte(line + 6 + 2 * i, (d >> (24 - 8 * i)) & 0xFF);
        out += line;
        return;
    }
    if (v.type == REG_BINARY) {
        out += "hex:";
    } else {
        out += "hex(" + std::to_string(v.type) + "):";
    }
    if (!data.empty()) {
        const std::size_t at = out.size();
        out.resize(at + 3 * data.size() - 1);
        char* o = out.data() + at;
        putHexByte(o, data[0]);
        for (std::size_t i = 1; i < data.size(); ++i) {
            o[3 * i - 1] = ',';
            putHexByte(o + 3 * i, data[i]);
        }
    }
    out.push_back('\n');
}

// Writes the key and every key below it, depth first.
void appendKey(std::string& out, std::string path, const Key& top)
{
    struct Level {
        const Key* key;
        std::size_t next; // the subkey to write next
        std::size_t pathSize; // of `path` at this key
    };
    std::vector<Level> stack;
    std::u16string wide;
    auto enter = [&](const Key& key) {
        out.push_back('[');
        out += path;
        out += "]\n";
        for (const Value& v : key.values)
            appendValue(out, v, wide);
        stack.push_back(Level { &key, 0, path.size() });
    };
    enter(top);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.key->subkeys.size()) {
            stack.pop_back();
            continue;
        }
        const Key& sub = *level.key->subkeys[level.next++];
        path.resize(level.pathSize);
        path.push_back('\\');
        appendKeyName(path, sub.name);
        enter(sub);
    }
}

// Why a write failed, in the system's words, without the line end.
std::u16string describeError(DWORD error)
{
    WCHAR text[256] = {};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        text, sizeof text / sizeof text[0], nullptr);
    while (n > 0 && (text[n - 1] == u'\r' || text[n - 1] == u'\n' || text[n - 1] == u'.'))
        --n;
    if (n == 0)
        return platform::formatW(u"error %lu", static_cast<unsigned long>(error));
    return std::u16string(text, n);
}

std::string leafNameOf(const std::string& hostPath)
{
    const std::string::size_type slash = hostPath.rfind('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

std::string parentFolderOf(const std::string& hostPath)
{
    const std::string::size_type slash = hostPath.rfind('/');
    return slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash == 0 ? 1 : slash);
}

bool readFully(int fd, char* buffer, std::size_t size, std::size_t& got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// True when the two regular files hold the same bytes.
bool sameBytes(const std::string& a, const std::string& b)
{
    struct stat sa { };
    struct stat sb { };
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || !S_ISREG(sa.st_mode)
        || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return true;
    const int fa = ::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int fb = fa < 0 ? -1 : ::open(b.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    std::vector<char> x(65536);
    std::vector<char> y(65536);
    while (same) {
        std::size_t gx = 0;
        std::size_t gy = 0;
        same = readFully(fa, x.data(), x.size(), gx) && readFully(fb, y.data(), y.size(), gy) && gx == gy
            && std::memcmp(x.data(), y.data(), gx) == 0;
        if (gx == 0)
            break;
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

// Copies a regular file into `target`, which is created here and must not
// exist; errno tells why when it fails, and nothing is left then.
bool copyInto(const std::string& source, const std::string& target)
{
    platform::CopyFault fault = platform::CopyFault::None;
    return platform::copyRegularFile(source, target, 0644, true, fault);
}

// The line told last of a file that could not be kept: while the writes of
// the file keep failing for the same reason it is told once; a write that
// goes through, or a new reading of the file, lets it be told again.
struct UnkeptTold {
    std::mutex lock;
    std::string hostPath;
    std::u16string line;
};

UnkeptTold& unkeptTold()
{
    static auto* told = new UnkeptTold; // never destroyed: writes may come at program end
    return *told;
}

void tellUnkeptOnce(const std::string& hostPath, const std::u16string& line)
{
    UnkeptTold& told = unkeptTold();
    {
        std::lock_guard guard(told.lock);
        if (told.hostPath == hostPath && told.line == line)
            return;
        told.hostPath = hostPath;
        told.line = line;
    }
    tellUser(line);
}

// Keeps the file at `hostPath`, which could not be read whole, under the
// first free name NAME.unread, NAME.unread-2, … (or one a copy of it holds
// already), without taking it from its place: the file stays until the new
// one replaces it. A hard link keeps it where the file system has them,
// a copy elsewhere; what is no regular file is moved. `keptAs` receives the
// name; the caller tells it once the write's outcome is known. False when it
// could not be kept (nothing may then be written over it), with a line.
bool keepUnread(const std::string& hostPath, const std::u16string& why, std::string& keptAs)
{
    const std::string name = leafNameOf(hostPath);
    const std::string folder = parentFolderOf(hostPath);
    // A symbolic link is kept by what it leads to, which the write replaces.
    struct stat info { };
    if (::stat(hostPath.c_str(), &info) != 0)
        return errno == ENOENT; // gone meanwhile: nothing to keep
    auto kept = [&](const std::string& as) {
        keptAs = as;
        return true;
    };
    int err = 0;
    if (S_ISDIR(info.st_mode)) {
        err = EISDIR;
    } else {
        const bool regular = S_ISREG(info.st_mode);
        for (int n = 1; n <= 101 && err == 0; ++n) {
            std::string as = name + ".unread";
            if (n > 1 && n <= 100)
                as += "-" + std::to_string(n);
            std::string target = folder + "/" + as;
            if (n == 101) {
                // Every number is taken: a name of its own.
                target += "-XXXXXX";
                const int fd = ::mkostemp(target.data(), O_CLOEXEC);
                if (fd < 0) {
                    err = errno;
                    break;
                }
                ::close(fd);
                ::unlink(target.c_str());
                as = leafNameOf(target);
            }
            struct stat there { };
            if (::lstat(target.c_str(), &there) == 0) {
                if (regular && sameBytes(hostPath, target))
                    return kept(as); // kept before, by a start that could not write
                continue;
            }
            if (!regular) {
                if (::renameat2(AT_FDCWD, hostPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
                    return kept(as);
            } else if (::linkat(AT_FDCWD, hostPath.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0
                || (errno != EEXIST && copyInto(hostPath, target))) {
                return kept(as);
            }
            if (errno != EEXIST)
                err = errno;
        }
    }
    tellUnkeptOnce(hostPath,
        platform::formatW(u"%S could not be read whole (%s) and cannot be kept under another name "
                          u"(%s): the change is not written",
            name.c_str(), why.c_str(), describeError(platform::errorFromErrno(err ? err : EEXIST)).c_str()));
    return false;
}

} // namespace

std::string serialize(const regtree::Tree& tree)
{
    std::string out = "; Device registry (UTF-8). Written by the platform in sorted order.\n";
    appendKey(out, "HKEY_CURRENT_USER", *tree.currentUser);
    appendKey(out, "HKEY_LOCAL_MACHINE", *tree.localMachine);
    return out;
}

void reportRegistry(const std::u16string& text)
{
    OutputDebugStringW((u"registry: " + text + u"\r\n").c_str());
}

void tellUnkeptAgain()
{
    UnkeptTold& told = unkeptTold();
    std::lock_guard guard(told.lock);
    told.hostPath.clear();
    told.line.clear();
}

void tellUser(const std::u16string& text)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, platform::toUtf8(text).c_str());
}

FileLock::FileLock(const std::string& registryHostPath, LockMode mode)
{
    const std::string path = parentFolderOf(registryHostPath) + "/.registry.reg.lock";
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        // A card that cannot be written cannot take the file either.
        m_fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (m_fd < 0)
        return;
    while (::flock(m_fd, mode == LockMode::Shared ? LOCK_SH : LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

LONG writeRegistryFile(
    const std::string& hostPath, const regtree::Tree& tree, std::u16string& unreadWhy, FileStamp& written)
{
    // The registry functions leave the thread's last error alone.
    struct KeepLastError {
        DWORD error = GetLastError();
        ~KeepLastError() { SetLastError(error); }
    } keepLastError;
    const std::string name = leafNameOf(hostPath);
    if (platform::refusedLink(u"\\registry.reg", hostPath))
        return ERROR_ACCESS_DENIED;
    std::string text = serialize(tree);
    if (text.size() > kMaxFileBytes) {
        tellUser(platform::formatW(u"the change is not written: %S would grow past %lu bytes", name.c_str(),
            static_cast<unsigned long>(kMaxFileBytes)));
        return ERROR_CANTWRITE;
    }
    std::string keptAs;
    const std::u16string why = unreadWhy;
    if (!unreadWhy.empty()) {
        if (!keepUnread(hostPath, unreadWhy, keptAs))
            return ERROR_CANTWRITE;
        unreadWhy.clear(); // kept, whatever the write below does
    }
    if (!platform::replaceFileAtomically(hostPath, text)) {
        const DWORD error = GetLastError();
        if (!keptAs.empty())
            tellUser(platform::formatW(u"%S could not be read whole (%s); a copy is kept as %S", name.c_str(),
                why.c_str(), keptAs.c_str()));
        tellUser(platform::formatW(
            u"%S is not written: %s; it stays as it was", name.c_str(), describeError(error).c_str()));
        return ERROR_CANTWRITE;
    }
    if (!keptAs.empty())
        tellUser(platform::formatW(u"%S could not be read whole (%s); it is kept as %S and written anew from "
                                   u"the values that were read",
            name.c_str(), why.c_str(), keptAs.c_str()));
    tellUnkeptAgain();
    written = stampOf(hostPath);
    return ERROR_SUCCESS;
}

} // namespace platform::regfile
