// The reader of the registry file (the format: registryfile.h).
#include "platform/files/devicepath.h"
#include "platform/files/hostfile.h"
#include "platform/kernel/diagnostics.h"
#include "platform/registry/namecompare.h"
#include "platform/registry/registry.h"
#include "platform/registry/registryfile.h"
#include "platform/text/text.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::regfile {

namespace {

using platform::names::compareNoCase;
using platform::registry::kMaxFileBytes;
using platform::registry::kMaxKeyDepth;
using platform::registry::kMaxValueBytes;
using regtree::Bytes;
using regtree::descend;
using regtree::kCurrentUserName;
using regtree::Key;
using regtree::kLocalMachineName;
using regtree::refusal;
using regtree::Value;

int registryHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `count` hex digits at `pos`.
bool readHex(std::string_view s, std::size_t pos, int count, unsigned& value)
{
    if (pos + count > s.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        int d = registryHexDigit(s[pos + i]);
        if (d < 0)
            return false;
        value = value * 16 + d;
    }
    return true;
}

// True when the bytes are UTF-8 as the writer writes it: shortest forms, no
// encoded surrogates, nothing past U+10FFFF.
bool isUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        char32_t code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            code = code << 6 | (t & 0x3F);
        }
        if ((n == 2 && code < 0x800) || (n == 3 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Decodes UTF-8 text with the escapes of the file into `out`, where an escape
// starts with `lead` ('\\' in quoted texts, '%' in key names). A run of text
// that is not UTF-8 is read in the device's ANSI code page, and `eightBit` is
// set.
bool unescape(std::string_view s, char lead, std::u16string& out, bool& eightBit)
{
    // The text never has more UTF-16 units than the bytes it was read from.
    out.resize(s.size());
    char16_t* o = out.data();
    std::size_t i = 0;
    while (true) {
        // The run up to the next escape: plain ASCII, the usual case, needs
        // no decoding.
        const std::size_t start = i;
        unsigned high = 0;
        for (; i < s.size() && s[i] != lead; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            high |= c;
            *o++ = c;
        }
        if (high >= 0x80) {
            o -= i - start;
            const std::string_view run = s.substr(start, i - start);
            const bool utf8 = isUtf8(run);
            eightBit = eightBit || !utf8;
            const std::u16string wide = utf8 ? platform::fromUtf8(run) : platform::toWide(run, CP_ACP);
            o = std::copy(wide.begin(), wide.end(), o);
        }
        if (i == s.size())
            break;
        if (i + 1 >= s.size())
            return false;
        char e = s[i + 1];
        unsigned v = 0;
        std::size_t len = 2;
        if (lead == '\\' && (e == '\\' || e == '"')) {
            *o++ = static_cast<char16_t>(e);
        } else if (lead == '\\' && (e == 'n' || e == 'r' || e == 't')) {
            *o++ = e == 'n' ? u'\n' : e == 'r' ? u'\r' : u'\t';
        } else if (e == 'u') {
            if (!readHex(s, i + 2, 4, v))
                return false;
            *o++ = static_cast<char16_t>(v);
            len = 6;
        } else if (lead == '\\' && e == 'x') {
            if (!readHex(s, i + 2, 2, v))
                return false;
            *o++ = static_cast<char16_t>(v);
            len = 4;
        } else if (lead == '%') {
            if (!readHex(s, i + 1, 2, v))
                return false;
            *o++ = static_cast<char16_t>(v);
            len = 3;
        } else {
            return false;
        }
        i += len;
    }
    out.resize(std::size_t(o - out.data()));
    return true;
}

// Reads a quoted text at `pos`; on success `pos` is just past the closing quote.
bool readQuoted(std::string_view line, std::size_t& pos, std::u16string& out, bool& eightBit)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    std::size_t i = pos + 1;
    while (i < line.size() && line[i] != '"')
        i += (line[i] == '\\') ? 2 : 1;
    if (i >= line.size())
        return false;
    if (!unescape(line.substr(pos + 1, i - pos - 1), '\\', out, eightBit))
        return false;
    pos = i + 1;
    return true;
}

void pushWide(std::vector<BYTE>& data, std::u16string_view text)
{
    const std::size_t at = data.size();
    data.resize(at + 2 * text.size());
    BYTE* o = data.data() + at;
    for (char16_t c : text) {
        *o++ = static_cast<BYTE>(c & 0xFF);
        *o++ = static_cast<BYTE>(c >> 8);
    }
}

bool parseData(std::string_view rest, DWORD& type, std::vector<BYTE>& data, bool& eightBit)
{
    data.clear();
    std::u16string text;
    auto startsWith = [&](std::string_view p) { return rest.substr(0, p.size()) == p; };
    if (startsWith("sz:") || startsWith("expand_sz:")) {
        type = startsWith("sz:") ? REG_SZ : REG_EXPAND_SZ;
        std::size_t pos = rest.find(':') + 1;
        if (!readQuoted(rest, pos, text, eightBit) || pos != rest.size())
            return false;
        pushWide(data, text);
        pushWide(data, std::u16string_view(u"\0", 1));
        return true;
    }
    if (startsWith("multi_sz:")) {
        type = REG_MULTI_SZ;
        std::size_t pos = 9;
        while (pos < rest.size()) {
            if (!readQuoted(rest, pos, text, eightBit) || text.empty())
                return false;
            pushWide(data, text);
            pushWide(data, std::u16string_view(u"\0", 1));
            if (pos < rest.size() && rest[pos++] != ',')
                return false;
            if (pos == rest.size() && rest.back() == ',')
                return false;
        }
        pushWide(data, std::u16string_view(u"\0", 1));
        return true;
    }
    if (startsWith("dword:")) {
        type = REG_DWORD;
        unsigned v = 0;
        if (rest.size() != 14 || !readHex(rest, 6, 8, v))
            return false;
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<BYTE>(v >> (8 * i)));
        return true;
    }
    std::size_t pos;
    if (startsWith("hex:")) {
        type = REG_BINARY;
        pos = 4;
    } else if (startsWith("hex(")) {
        std::size_t close = rest.find("):");
        if (close == std::string_view::npos || close == 4 || close > 14)
            return false;
        unsigned long long t = 0;
        for (std::size_t i = 4; i < close; ++i) {
            if (rest[i] < '0' || rest[i] > '9')
                return false;
            t = t * 10 + (rest[i] - '0');
        }
        if (t > 0xFFFFFFFFull)
            return false;
        type = static_cast<DWORD>(t);
        pos = close + 2;
    } else {
        return false;
    }
    // "hh,hh,…,hh": three characters for each byte but the last.
    const std::size_t length = rest.size() - pos;
    if (length == 0)
        return true;
    if (length % 3 != 2)
        return false;
    data.resize((length + 1) / 3);
    for (std::size_t i = 0; i < data.size(); ++i, pos += 3) {
        const int a = registryHexDigit(rest[pos]);
        const int b = registryHexDigit(rest[pos + 1]);
        if (a < 0 || b < 0 || (pos + 2 < rest.size() && rest[pos + 2] != ','))
            return false;
        data[i] = static_cast<BYTE>(a << 4 | b);
    }
    return true;
}

void reportSkipped(std::size_t lineNumber, const char16_t* why)
{
    OutputDebugStringW(platform::formatW(
        u"registry.reg line %lu: %s; the line is skipped\r\n", static_cast<unsigned long>(lineNumber), why)
                           .c_str());
}

// A root key's name in a header, as the file spells it (UTF-8, any case).
bool isRootName(std::string_view spelled, std::u16string_view root)
{
    bool ascii = true;
    for (char c : spelled)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii)
        return platform::names::equalNoCase(platform::fromUtf8(spelled), root);
    if (spelled.size() != root.size())
        return false;
    // The root names are plain ASCII letters and "_".
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (std::size_t i = 0; i < spelled.size(); ++i)
        if (lower(static_cast<char16_t>(spelled[i])) != lower(root[i]))
            return false;
    return true;
}

// What reading one file keeps from line to line.
struct RegistryReader {
    // The header read last, name by name (its root first) as the file spells
    // it, with the key each name led to: a header that starts with the same
    // spelling names the same keys, as in every file the registry wrote.
    struct Level {
        std::string_view spelled;
        Key* key;
    };
    std::vector<Level> levels;
    std::vector<std::string_view> parts; // of the header being read
    std::vector<std::u16string> names; // its names below the levels it shares
    // The subkeys of keys whose subkeys came out of order, by their parent
    // and folded name (the parent's address in the first characters).
    std::unordered_map<std::u16string, Key*> subkeysOf;
    std::u16string lookup;
    // Keys whose subkeys or values came out of order, in the order found.
    std::vector<Key*> unsorted;
};

void foldedLookup(std::u16string& lookup, const Key& parent, std::u16string_view name)
{
    const Key* address = &parent;
    lookup.assign(sizeof(Key*) / sizeof(char16_t), u'\0');
    std::memcpy(lookup.data(), &address, sizeof(Key*));
    for (char16_t c : name)
        lookup.push_back(platform::names::lowerOfName(c));
}

Key* appendLoadedSubkey(Key& parent, std::u16string_view name)
{
    parent.subkeys.push_back(newSubkey(parent, name));
    return parent.subkeys.back().get();
}

// The subkey of that name, made when missing. While the subkeys come in
// order, as the registry writes them, only the last one can match; a parent
// whose subkeys come out of order finds them through the table from then on.
Key* loadedSubkey(RegistryReader& r, Key& parent, std::u16string_view name)
{
    if (!parent.subkeysUnsorted) {
        const int order = parent.subkeys.empty() ? -1 : compareNoCase(parent.subkeys.back()->name, name);
        if (order == 0)
            return parent.subkeys.back().get();
        if (order < 0)
            return appendLoadedSubkey(parent, name);
        parent.subkeysUnsorted = true;
        if (!parent.valuesUnsorted)
            r.unsorted.push_back(&parent);
        for (const auto& sub : parent.subkeys) {
            foldedLookup(r.lookup, parent, sub->name);
            r.subkeysOf[r.lookup] = sub.get();
        }
    }
    foldedLookup(r.lookup, parent, name);
    Key*& sub = r.subkeysOf[r.lookup];
    if (!sub)
        sub = appendLoadedSubkey(parent, name);
    return sub;
}

// The key a header's path names, made with its parents when missing; null
// when the header is skipped, with the reason in `why` (null for a damaged
// line, which is skipped quietly). Every name is checked against the limits
// before a key is made.
Key* headerKey(
    regtree::Tree& tree, RegistryReader& r, std::string_view path, const char16_t*& why, bool& eightBit)
{
    why = nullptr;
    r.parts.clear();
    std::size_t cut = path.find('\\');
    r.parts.push_back(path.substr(0, cut));
    std::string_view tail = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    // Names past the deepest allowed are not split off: the first of them
    // refuses the header already.
    while (!tail.empty() && r.parts.size() <= kMaxKeyDepth + 1) {
        std::size_t next = tail.find('\\');
        std::string_view part = tail.substr(0, next);
        tail = next == std::string_view::npos ? std::string_view() : tail.substr(next + 1);
        if (!part.empty())
            r.parts.push_back(part);
    }
    std::size_t same = 0;
    while (same < r.parts.size() && same < r.levels.size() && r.levels[same].spelled == r.parts[same])
        ++same;
    Key* key = nullptr;
    if (same > 0) {
        key = r.levels[same - 1].key;
    } else if (isRootName(r.parts[0], kLocalMachineName)) {
        key = tree.localMachine.get();
    } else if (isRootName(r.parts[0], kCurrentUserName)) {
        key = tree.currentUser.get();
    } else {
        return nullptr;
    }
    const std::size_t first = same > 0 ? same : 1; // the first name not shared
    const std::size_t fresh = r.parts.size() - first;
    if (r.names.size() < fresh)
        r.names.resize(fresh);
    Key probe; // stands for the deepest key so far
    probe.depth = key->depth;
    probe.pathLength = key->pathLength;
    for (std::size_t i = 0; i < fresh; ++i) {
        std::u16string& name = r.names[i];
        if (!unescape(r.parts[first + i], '%', name, eightBit) || name.empty())
            return nullptr;
        if ((why = refusal(probe, name)))
            return nullptr;
        descend(probe, name);
    }
    r.levels.resize(first);
    r.levels[first - 1] = RegistryReader::Level { r.parts[first - 1], key };
    for (std::size_t i = 0; i < fresh; ++i) {
        key = loadedSubkey(r, *key, r.names[i]);
        r.levels.push_back(RegistryReader::Level { r.parts[first + i], key });
    }
    return key;
}

// Sorts what came out of order (a stable sort, so that equal names keep the
// order of the file) and keeps one value of each name: the name as it came
// first, the type and data as they came last.
void sortLoaded(const std::vector<Key*>& unsorted)
{
    auto byName = [](const auto& a, const auto& b) { return compareNoCase(a, b) < 0; };
    for (Key* key : unsorted) {
        if (key->subkeysUnsorted) {
            std::stable_sort(key->subkeys.begin(), key->subkeys.end(),
                [&](const std::shared_ptr<Key>& a, const std::shared_ptr<Key>& b) {
                    return byName(a->name, b->name);
                });
            key->subkeysUnsorted = false;
        }
        if (!key->valuesUnsorted)
            continue;
        key->valuesUnsorted = false;
        std::vector<Value>& values = key->values;
        std::stable_sort(values.begin(), values.end(),
            [&](const Value& a, const Value& b) { return byName(a.name, b.name); });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (kept > 0 && compareNoCase(values[kept - 1].name, values[i].name) == 0) {
                values[kept - 1].type = values[i].type;
                values[kept - 1].bytes = std::move(values[i].bytes);
                continue;
            }
            if (kept != i)
                values[kept] = std::move(values[i]);
            ++kept;
        }
        values.resize(kept);
    }
}

// Reads the file into the empty registry in time linear in its size: keys
// and values are collected in the order of the file and what came out of
// order is sorted once at the end.
std::u16string parseText(regtree::Tree& tree, std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // The first line that could not be read, for the line that sets the
    // file aside; the rest are only counted.
    std::size_t unread = 0;
    std::size_t firstUnread = 0;
    auto skip = [&](std::size_t number) {
        if (unread++ == 0)
            firstUnread = number;
    };
    // Lines read in the ANSI code page, as the unread ones.
    std::size_t eightBitLines = 0;
    std::size_t firstEightBit = 0;
    bool eightBit = false;
    auto readEightBit = [&](std::size_t number) {
        if (eightBit && eightBitLines++ == 0)
            firstEightBit = number;
    };
    RegistryReader reader;
    Key* current = nullptr;
    std::u16string name;
    std::vector<BYTE> data;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == ';')
            continue;
        eightBit = false;
        if (line[0] == '[') {
            current = nullptr;
            std::size_t close = line.rfind(']');
            if (close == 0 || close == std::string_view::npos) {
                skip(lineNumber);
                continue;
            }
            const char16_t* why = nullptr;
            current = headerKey(tree, reader, line.substr(1, close - 1), why, eightBit);
            if (!current) {
                if (why)
                    reportSkipped(lineNumber, why);
                skip(lineNumber);
            } else {
                readEightBit(lineNumber);
            }
            continue;
        }
        if (!current || line[0] != '"') {
            skip(lineNumber);
            continue;
        }
        std::size_t pos = 0;
        if (!readQuoted(line, pos, name, eightBit) || pos >= line.size() || line[pos] != '=') {
            skip(lineNumber);
            continue;
        }
        if (name.find(u'\0') != std::u16string::npos) {
            reportSkipped(lineNumber, u"a value name holds a null");
            skip(lineNumber);
            continue;
        }
        DWORD type = 0;
        // Each byte of a value takes at least one character of its line and
        // at most eight (a \uHHHH escape for two bytes, or "hh," for one).
        const std::string_view rest = line.substr(pos + 1);
        if (rest.size() > 8 * kMaxValueBytes + 32 || !parseData(rest, type, data, eightBit)
            || data.size() > kMaxValueBytes) {
            if (data.size() > kMaxValueBytes || rest.size() > 8 * kMaxValueBytes + 32)
                reportSkipped(lineNumber, u"the value is larger than the bound of a registry value");
            skip(lineNumber);
            continue;
        }
        if (!current->valuesUnsorted && !current->values.empty()
            && compareNoCase(current->values.back().name, name) >= 0) {
            current->valuesUnsorted = true;
            if (!current->subkeysUnsorted)
                reader.unsorted.push_back(current);
        }
        current->values.push_back(Value { name, type, std::make_shared<const Bytes>(data) });
        readEightBit(lineNumber);
    }
    sortLoaded(reader.unsorted);
    std::u16string why;
    if (unread == 1)
        why = platform::formatW(u"line %lu cannot be read", static_cast<unsigned long>(firstUnread));
    else if (unread > 1)
        why = platform::formatW(u"line %lu cannot be read, %lu such lines in all",
            static_cast<unsigned long>(firstUnread), static_cast<unsigned long>(unread));
    if (eightBitLines > 0) {
        if (!why.empty())
            why += u"; ";
        why += platform::formatW(u"line %lu is not UTF-8 and was read as code page %u",
            static_cast<unsigned long>(firstEightBit), static_cast<unsigned>(GetACP()));
        if (eightBitLines > 1)
            why += platform::formatW(u", %lu such lines in all", static_cast<unsigned long>(eightBitLines));
    }
    return why;
}

// The text of a file saved as UTF-16 with a byte-order mark, as UTF-8; the
// bytes as they are otherwise.
std::string utf8Text(std::string bytes)
{
    const bool little = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xFE;
    const bool big = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE
        && static_cast<unsigned char>(bytes[1]) == 0xFF;
    if (!little && !big)
        return bytes;
    std::u16string wide((bytes.size() - 2) / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(bytes[2 + 2 * i]);
        const unsigned char b = static_cast<unsigned char>(bytes[3 + 2 * i]);
        wide[i] = static_cast<char16_t>(little ? (a | b << 8) : (a << 8 | b));
    }
    return platform::toUtf8(wide);
}

} // namespace

bool FileStamp::operator==(const FileStamp& other) const
{
    if (exists != other.exists)
        return false;
    return !exists
        || (device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
            && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec);
}

FileStamp stampOf(const std::string& hostPath)
{
    FileStamp stamp;
    struct stat info { };
    // Through a symbolic link: another program's write replaces the file it
    // leads to.
    if (::stat(hostPath.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    return stamp;
}

std::string registryHostPath(const std::string& root)
{
    const std::string exact = root + "/" + platform::registry::kFileName;
    struct stat info { };
    if (::lstat(exact.c_str(), &info) == 0)
        return exact;
    // The name as a FAT card or a desktop copy may spell it.
    std::string hostPath;
    if (platform::mapDevicePath(u"\\registry.reg", hostPath) == platform::PathStatus::Ok
        && hostPath.size() == exact.size() && hostPath.compare(0, root.size() + 1, root + "/") == 0)
        return hostPath;
    return exact;
}

Loaded readRegistryFile(const std::string& hostPath)
{
    Loaded loaded;
    loaded.tree = regtree::emptyTree();
    loaded.stamp = stampOf(hostPath);
    tellUnkeptAgain();
    // A link that leads outside the device root is neither read nor written.
    if (platform::refusedLink(u"\\registry.reg", hostPath)) {
        loaded.refused = true;
        return loaded;
    }
    std::string bytes;
    const platform::HostRead read = platform::readHostFile(hostPath, kMaxFileBytes, bytes);
    loaded.read = read == platform::HostRead::Ok;
    loaded.retry = read == platform::HostRead::Failed;
    if (read != platform::HostRead::Ok && read != platform::HostRead::Missing)
        loaded.unreadWhy = platform::describeHostRead(read);
    std::u16string why = parseText(loaded.tree, utf8Text(std::move(bytes)));
    if (loaded.unreadWhy.empty() && !why.empty()) {
        reportRegistry(platform::formatW(
            u"%S: %s; it is kept before the first write", platform::registry::kFileName, why.c_str()));
        loaded.unreadWhy = std::move(why);
    }
    return loaded;
}

std::u16string parseRegistryText(regtree::Tree& tree, std::string_view text) { return parseText(tree, text); }

} // namespace platform::regfile
