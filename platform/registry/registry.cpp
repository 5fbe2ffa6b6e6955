#include "platform/registry/registry.h"

#include "platform/files/atomicfile.h"
#include "platform/files/deviceroot.h"
#include "platform/files/hostfile.h"
#include "platform/kernel/diagnostics.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/registry/namecompare.h"
#include "platform/text/text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The file is UTF-8 text, one item per line, and is written in a fixed order
// (keys depth first, subkeys and values sorted by name without case), so the
// same registry always gives the same bytes:
//
//   ; comment
//   [HKEY_LOCAL_MACHINE\Software\Apps\NavigationServer]
//   "Configuration file"=sz:"\\Windows\\Kelpo.ini"
//   "Count"=dword:0000000a
//   "Blob"=hex:01,ff
//   "List"=multi_sz:"one","two"
//   "Other"=hex(2):41,00,00,00
//
// Quoted texts escape \\ \" \n \r \t, other control characters as \xHH and
// unpaired surrogates as \uHHHH. Key names in brackets escape "%" and control
// characters as %HH and unpaired surrogates as %uHHHH. A value whose bytes do
// not have the canonical form of its type is written as hex(type), so every
// value reads back byte for byte. Lines that cannot be read are skipped.
//
// A key path is at most kMaxKeyDepth names below its root, kMaxKeyNameLength
// characters each and kMaxKeyPathLength in all; a key name holds neither "\"
// nor a null, a value name no null. A header that breaks these rules is
// skipped with its values and reported on the debug output, so every line
// written stays short and the file grows only linearly with the registry.
//
// A file saved as UTF-16 with a byte-order mark (as desktop editors save
// .reg files) is read as the same text. A value holds at most kMaxValueBytes
// and the file at most kMaxFileBytes: a longer value is refused (on reading
// as on setting), a larger file is not read. A file that could not be read
// whole (not a regular file, too large, or with lines that had to be
// skipped) is set aside under a new name before the first write, so that
// what it held is never lost; the values read from it stay.

namespace {

using platform::names::compareNoCase;

using Bytes = std::vector<BYTE>;

struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    // Shared with the copies taken for writing the file: replaced, never
    // changed in place.
    std::shared_ptr<const Bytes> bytes;
    const Bytes& data() const
    {
        static const Bytes none;
        return bytes ? *bytes : none;
    }
};

struct Key {
    std::u16string name;
    std::size_t depth = 0; // names below the root
    std::size_t pathLength = 0; // characters below the root, separators included
    std::vector<std::shared_ptr<Key>> subkeys; // sorted by name without case
    std::vector<Value> values; // sorted by name without case
    bool deleted = false;
    // Set only while the file is read: the subkeys or the values came out of
    // order, and are sorted once the whole file was read.
    bool subkeysUnsorted = false;
    bool valuesUnsorted = false;
};

class KeyHandle final : public platform::KernelObject {
public:
    explicit KeyHandle(std::shared_ptr<Key> key)
        : KernelObject(platform::HandleKind::RegistryKey)
        , key(std::move(key))
    {
    }
    void onHandleClosed() override;
    std::shared_ptr<Key> key;
};

struct RegistryState {
    // Every change holds `writeLock` from before it looks at the registry
    // until the file holds it, so the writes come in the order of the
    // changes; `lock` guards the registry in memory and is held only to read
    // it, to copy it and to change it once the file was written. Lock order:
    // writeLock, then lock.
    std::mutex writeLock;
    std::mutex lock;
    bool loaded = false;
    // Why the file could not be read whole (empty when it was): such a file
    // is set aside under another name before anything is written over it.
    std::u16string unreadWhy;
    // Changes made while a WriteBatch lives wait for its end to be written.
    int batches = 0;
    bool batchPending = false;
    std::string root;
    std::uint64_t rootGeneration = 0; // deviceRootGeneration() when `root` was last compared
    std::shared_ptr<Key> localMachine;
    std::shared_ptr<Key> currentUser;
    // The handle resolved last, so that a run of calls through one open key
    // skips the handle table; forgotten when that handle is closed.
    std::uint32_t lastId = 0;
    const KeyHandle* lastHandle = nullptr;
    std::shared_ptr<Key> lastKey;
};

RegistryState& registryState()
{
    static platform::NeverDestroyed<RegistryState> s;
    return *s;
}

// Called by the handle table after it removed the id, outside its lock; the
// registry takes the table's lock inside its own, never the other way round.
void KeyHandle::onHandleClosed()
{
    RegistryState& s = registryState();
    std::lock_guard guard(s.lock);
    if (s.lastHandle == this) {
        s.lastId = 0;
        s.lastHandle = nullptr;
        s.lastKey.reset();
    }
}

constexpr std::u16string_view kLocalMachineName = u"HKEY_LOCAL_MACHINE";
constexpr std::u16string_view kCurrentUserName = u"HKEY_CURRENT_USER";

using platform::registry::kMaxFileBytes;
using platform::registry::kMaxKeyDepth;
using platform::registry::kMaxKeyNameLength;
using platform::registry::kMaxKeyPathLength;
using platform::registry::kMaxValueBytes;

void markDeleted(Key& top)
{
    std::vector<Key*> pending { &top };
    while (!pending.empty()) {
        Key* key = pending.back();
        pending.pop_back();
        key->deleted = true;
        for (auto& sub : key->subkeys)
            pending.push_back(sub.get());
    }
}

// Why a key of this name may not be made below `parent`; null when it may.
const char16_t* refusal(const Key& parent, std::u16string_view name)
{
    if (name.empty())
        return u"a key name is empty";
    if (name.find_first_of(std::u16string_view(u"\\\0", 2)) != std::u16string_view::npos)
        return u"a key name holds \"\\\" or a null";
    if (name.size() > kMaxKeyNameLength)
        return u"a key name is too long";
    if (parent.depth >= kMaxKeyDepth)
        return u"the key path is too deep";
    if (parent.pathLength + (parent.depth > 0 ? 1 : 0) + name.size() > kMaxKeyPathLength)
        return u"the key path is too long";
    return nullptr;
}

// Moves the depth and path length of `key` one name further down.
void descend(Key& key, std::u16string_view name)
{
    key.pathLength += (key.depth > 0 ? 1 : 0) + name.size();
    ++key.depth;
}

template <class Vec, class Get> auto lowerBound(Vec& items, std::u16string_view name, Get get)
{
    return std::lower_bound(items.begin(), items.end(), name,
        [&](const auto& item, std::u16string_view n) { return compareNoCase(get(item), n) < 0; });
}

std::vector<std::shared_ptr<Key>>::iterator findSubkeyPos(Key& key, std::u16string_view name)
{
    return lowerBound(
        key.subkeys, name, [](const std::shared_ptr<Key>& k) -> std::u16string_view { return k->name; });
}

std::shared_ptr<Key> findSubkey(Key& key, std::u16string_view name)
{
    auto it = findSubkeyPos(key, name);
    return (it != key.subkeys.end() && compareNoCase((*it)->name, name) == 0) ? *it : nullptr;
}

std::vector<Value>::iterator findValuePos(Key& key, std::u16string_view name)
{
    return lowerBound(key.values, name, [](const Value& v) -> std::u16string_view { return v.name; });
}

Value* findValue(Key& key, std::u16string_view name)
{
    auto it = findValuePos(key, name);
    return (it != key.values.end() && compareNoCase(it->name, name) == 0) ? &*it : nullptr;
}

// Returns the subkey, creating it when missing; `created` tells which.
std::shared_ptr<Key> addSubkey(Key& key, std::u16string_view name, bool& created)
{
    auto it = findSubkeyPos(key, name);
    if (it != key.subkeys.end() && compareNoCase((*it)->name, name) == 0) {
        created = false;
        return *it;
    }
    auto sub = std::make_shared<Key>();
    sub->name.assign(name);
    sub->depth = key.depth;
    sub->pathLength = key.pathLength;
    descend(*sub, name);
    created = true;
    return *key.subkeys.insert(it, std::move(sub));
}

void setValue(Key& key, std::u16string_view name, DWORD type, std::shared_ptr<const Bytes> bytes)
{
    auto it = findValuePos(key, name);
    if (it == key.values.end() || compareNoCase(it->name, name) != 0) {
        Value v;
        v.name.assign(name);
        it = key.values.insert(it, std::move(v));
    }
    it->type = type;
    it->bytes = std::move(bytes);
}

// Splits "a\b\\c" into its non-empty components.
template <class F> void forEachComponent(std::u16string_view path, F f)
{
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find(u'\\', i);
        if (j == std::u16string_view::npos)
            j = path.size();
        if (j > i)
            f(path.substr(i, j - i));
        i = j + 1;
    }
}

// ---- writing ----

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

// The registry as it is to be written: a copy, so that the file is written
// while the registry goes on answering.
struct Snapshot {
    std::string root;
    std::shared_ptr<Key> currentUser;
    std::shared_ptr<Key> localMachine;
    std::u16string unreadWhy; // the file on disk was not read whole
};

std::string serialize(const Snapshot& s)
{
    std::string out = "; Device registry (UTF-8). Written by the platform in sorted order.\n";
    appendKey(out, "HKEY_CURRENT_USER", *s.currentUser);
    appendKey(out, "HKEY_LOCAL_MACHINE", *s.localMachine);
    return out;
}

void reportRegistry(const std::u16string& text)
{
    OutputDebugStringW((u"registry: " + text + u"\r\n").c_str());
}

// What must reach the user even when the debug lines go nowhere (the
// programs keep them quiet unless asked): one line on stderr.
void tellUser(const std::u16string& text)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, platform::toUtf8(text).c_str());
}

// Moves a file that was not read whole out of the way, under the first free
// name "registry.reg.unread", "registry.reg.unread-2", …; false when it
// stays (nothing may then be written over it).
bool setAside(const std::string& root, const std::u16string& why)
{
    const std::string file = root + "/" + platform::registry::kFileName;
    struct stat info { };
    if (::lstat(file.c_str(), &info) != 0)
        return errno == ENOENT; // gone meanwhile: nothing to keep
    for (int n = 1; n <= 100; ++n) {
        std::string name = std::string(platform::registry::kFileName) + ".unread";
        if (n > 1)
            name += "-" + std::to_string(n);
        const std::string target = root + "/" + name;
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            tellUser(platform::formatW(u"%S could not be read whole (%s); it is kept as %S and "
                                       u"written anew from the values that were read",
                platform::registry::kFileName, why.c_str(), name.c_str()));
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    tellUser(platform::formatW(u"%S could not be read whole (%s) and cannot be set aside: "
                               u"the change is not written",
        platform::registry::kFileName, why.c_str()));
    return false;
}

LONG save(Snapshot& s)
{
    std::string text = serialize(s);
    if (text.size() > kMaxFileBytes) {
        tellUser(platform::formatW(u"the change is not written: %S would grow past %lu bytes",
            platform::registry::kFileName, static_cast<unsigned long>(kMaxFileBytes)));
        return ERROR_CANTWRITE;
    }
    if (!s.unreadWhy.empty()) {
        if (!setAside(s.root, s.unreadWhy))
            return ERROR_CANTWRITE;
        s.unreadWhy.clear(); // done, whatever the write below does
    }
    std::string file = s.root + "/" + platform::registry::kFileName;
    return platform::replaceFileAtomically(file, text) ? ERROR_SUCCESS : LONG(ERROR_CANTWRITE);
}

// A copy of the tree below `top` (value bytes shared); the copy of `target`,
// when it lies in the tree, is stored in `targetCopy`. Key paths are at most
// kMaxKeyDepth deep, which bounds the recursion.
std::shared_ptr<Key> copyTree(const Key& top, const Key* target, std::shared_ptr<Key>& targetCopy)
{
    auto copy = std::make_shared<Key>();
    copy->name = top.name;
    copy->depth = top.depth;
    copy->pathLength = top.pathLength;
    copy->values = top.values;
    copy->subkeys.reserve(top.subkeys.size());
    for (const auto& sub : top.subkeys)
        copy->subkeys.push_back(copyTree(*sub, target, targetCopy));
    if (&top == target)
        targetCopy = copy;
    return copy;
}

// ---- reading ----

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

// Decodes UTF-8 text with the escapes of the file into `out`, where an escape
// starts with `lead` ('\\' in quoted texts, '%' in key names).
bool unescape(std::string_view s, char lead, std::u16string& out)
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
            const std::u16string wide = platform::fromUtf8(s.substr(start, i - start));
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
bool readQuoted(std::string_view line, std::size_t& pos, std::u16string& out)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    std::size_t i = pos + 1;
    while (i < line.size() && line[i] != '"')
        i += (line[i] == '\\') ? 2 : 1;
    if (i >= line.size())
        return false;
    if (!unescape(line.substr(pos + 1, i - pos - 1), '\\', out))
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

bool parseData(std::string_view rest, DWORD& type, std::vector<BYTE>& data)
{
    data.clear();
    std::u16string text;
    auto startsWith = [&](std::string_view p) { return rest.substr(0, p.size()) == p; };
    if (startsWith("sz:") || startsWith("expand_sz:")) {
        type = startsWith("sz:") ? REG_SZ : REG_EXPAND_SZ;
        std::size_t pos = rest.find(':') + 1;
        if (!readQuoted(rest, pos, text) || pos != rest.size())
            return false;
        pushWide(data, text);
        pushWide(data, std::u16string_view(u"\0", 1));
        return true;
    }
    if (startsWith("multi_sz:")) {
        type = REG_MULTI_SZ;
        std::size_t pos = 9;
        while (pos < rest.size()) {
            if (!readQuoted(rest, pos, text) || text.empty())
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
    auto made = std::make_shared<Key>();
    made->name.assign(name);
    made->depth = parent.depth;
    made->pathLength = parent.pathLength;
    descend(*made, name);
    Key* key = made.get();
    parent.subkeys.push_back(std::move(made));
    return key;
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
Key* headerKey(RegistryState& s, RegistryReader& r, std::string_view path, const char16_t*& why)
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
        key = s.localMachine.get();
    } else if (isRootName(r.parts[0], kCurrentUserName)) {
        key = s.currentUser.get();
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
        if (!unescape(r.parts[first + i], '%', name) || name.empty())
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
std::u16string parse(RegistryState& s, std::string_view text)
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
        if (line[0] == '[') {
            current = nullptr;
            std::size_t close = line.rfind(']');
            if (close == 0 || close == std::string_view::npos) {
                skip(lineNumber);
                continue;
            }
            const char16_t* why = nullptr;
            current = headerKey(s, reader, line.substr(1, close - 1), why);
            if (!current) {
                if (why)
                    reportSkipped(lineNumber, why);
                skip(lineNumber);
            }
            continue;
        }
        if (!current || line[0] != '"') {
            skip(lineNumber);
            continue;
        }
        std::size_t pos = 0;
        if (!readQuoted(line, pos, name) || pos >= line.size() || line[pos] != '=') {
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
        if (rest.size() > 8 * kMaxValueBytes + 32 || !parseData(rest, type, data)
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
    }
    sortLoaded(reader.unsorted);
    if (unread == 0)
        return std::u16string();
    return platform::formatW(u"line %lu cannot be read, %lu such lines in all",
        static_cast<unsigned long>(firstUnread), static_cast<unsigned long>(unread));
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

// Loads the registry of the current device root when it is not in memory yet.
void ensureLoaded(RegistryState& s)
{
    // The root is copied and compared again only after it was set.
    const std::uint64_t generation = platform::deviceRootGeneration();
    if (s.loaded && generation == s.rootGeneration)
        return;
    std::string root = platform::deviceRoot();
    s.rootGeneration = generation;
    if (s.loaded && root == s.root)
        return;
    if (s.loaded) {
        markDeleted(*s.localMachine);
        markDeleted(*s.currentUser);
    }
    s.root = std::move(root);
    s.localMachine = std::make_shared<Key>();
    s.localMachine->name = kLocalMachineName;
    s.currentUser = std::make_shared<Key>();
    s.currentUser->name = kCurrentUserName;
    std::string bytes;
    const platform::HostRead read
        = platform::readHostFile(s.root + "/" + platform::registry::kFileName, kMaxFileBytes, bytes);
    s.unreadWhy.clear();
    if (read != platform::HostRead::Ok && read != platform::HostRead::Missing)
        s.unreadWhy = platform::describeHostRead(read);
    std::u16string why = parse(s, utf8Text(std::move(bytes)));
    if (s.unreadWhy.empty() && !why.empty()) {
        reportRegistry(platform::formatW(
            u"%S: %s; it is set aside before the first write", platform::registry::kFileName, why.c_str()));
        s.unreadWhy = std::move(why);
    }
    s.loaded = true;
}

// The key behind a handle; the registry must be loaded.
std::shared_ptr<Key> resolve(RegistryState& s, HKEY hKey, LONG& error)
{
    if (hKey == HKEY_LOCAL_MACHINE)
        return s.localMachine;
    if (hKey == HKEY_CURRENT_USER)
        return s.currentUser;
    if (hKey.id() == 0 || hKey.id() != s.lastId) {
        auto handle = platform::handles::lookupAs<KeyHandle>(hKey.id(), platform::HandleKind::RegistryKey);
        if (!handle) {
            error = ERROR_INVALID_HANDLE;
            return nullptr;
        }
        s.lastId = hKey.id();
        s.lastHandle = handle.get();
        s.lastKey = handle->key;
    }
    if (s.lastKey->deleted) {
        error = ERROR_KEY_DELETED;
        return nullptr;
    }
    return s.lastKey;
}

LONG openHandle(const std::shared_ptr<Key>& key, PHKEY phkResult)
{
    std::uint32_t id = platform::handles::insert(std::make_shared<KeyHandle>(key));
    if (id == 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    *phkResult = HKEY::fromId(id);
    return ERROR_SUCCESS;
}

// Runs body(state, key) under the registry lock for the key behind a handle,
// loading the registry first; an invalid or deleted key gives its error.
template <class Body> LONG withKey(HKEY hKey, Body body)
{
    RegistryState& s = registryState();
    std::lock_guard guard(s.lock);
    ensureLoaded(s);
    LONG error = ERROR_SUCCESS;
    std::shared_ptr<Key> key = resolve(s, hKey, error);
    if (!key)
        return error;
    return body(s, key);
}

// Makes a change to the key behind a handle. `check(key)` tells, under the
// registry lock, what the call answers without writing (an error, or the
// answer of a call that changes nothing); nullopt when the change must be
// written. `apply(key, live)` makes the change: first on a copy of the
// registry, which is written to the file outside the registry lock (readers
// go on meanwhile), then, once the file holds it, on the registry itself
// (live true: handles may be opened then). A failed write changes nothing.
// Most calls change nothing and are answered under the registry lock alone.
template <class Check, class Apply> LONG change(HKEY hKey, Check check, Apply apply)
{
    std::optional<LONG> answer;
    LONG rc = withKey(hKey, [&](RegistryState&, const std::shared_ptr<Key>& key) -> LONG {
        answer = check(key);
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS || answer)
        return answer.value_or(rc);

    RegistryState& s = registryState();
    std::lock_guard writer(s.writeLock);
    Snapshot snapshot;
    std::shared_ptr<Key> key;
    bool batched = false;
    rc = withKey(hKey, [&](RegistryState& state, const std::shared_ptr<Key>& k) -> LONG {
        key = k;
        if ((answer = check(k)))
            return ERROR_SUCCESS;
        if (state.batches > 0) {
            // Written once, when the batch ends.
            batched = true;
            state.batchPending = true;
            return apply(k, true);
        }
        std::shared_ptr<Key> target;
        snapshot.root = state.root;
        snapshot.unreadWhy = state.unreadWhy;
        snapshot.currentUser = copyTree(*state.currentUser, k.get(), target);
        snapshot.localMachine = copyTree(*state.localMachine, k.get(), target);
        return target ? apply(target, false) : LONG(ERROR_KEY_DELETED);
    });
    if (rc != ERROR_SUCCESS || answer || batched)
        return answer.value_or(rc);
    const bool wasUnread = !snapshot.unreadWhy.empty();
    rc = save(snapshot);
    std::lock_guard guard(s.lock);
    if (wasUnread && snapshot.unreadWhy.empty() && s.root == snapshot.root)
        s.unreadWhy.clear(); // set aside
    if (rc != ERROR_SUCCESS)
        return rc;
    // Only a reload can have taken the key away meanwhile; the registry is
    // then read again from the file, which holds the change.
    if (key->deleted)
        return ERROR_SUCCESS;
    return apply(key, true);
}

// Writes the registry as it stands; the caller holds the write lock.
LONG saveWhole(RegistryState& s)
{
    Snapshot snapshot;
    {
        std::lock_guard guard(s.lock);
        if (!s.loaded)
            return ERROR_SUCCESS;
        std::shared_ptr<Key> none;
        snapshot.root = s.root;
        snapshot.unreadWhy = s.unreadWhy;
        snapshot.currentUser = copyTree(*s.currentUser, nullptr, none);
        snapshot.localMachine = copyTree(*s.localMachine, nullptr, none);
    }
    const bool wasUnread = !snapshot.unreadWhy.empty();
    const LONG rc = save(snapshot);
    std::lock_guard guard(s.lock);
    if (wasUnread && snapshot.unreadWhy.empty() && s.root == snapshot.root)
        s.unreadWhy.clear();
    return rc;
}

} // namespace

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    return withKey(hKey, [&](RegistryState&, std::shared_ptr<Key> key) -> LONG {
        forEachComponent(platform::textView(lpSubKey), [&](std::u16string_view part) {
            if (key)
                key = findSubkey(*key, part);
        });
        return key ? openHandle(key, phkResult) : LONG(ERROR_FILE_NOT_FOUND);
    });
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
    PHKEY phkResult, LPDWORD lpdwDisposition)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    const std::u16string_view path = platform::textView(lpSubKey);
    auto opened = [&](const std::shared_ptr<Key>& key, bool created) -> LONG {
        if (LONG rc = openHandle(key, phkResult); rc != ERROR_SUCCESS)
            return rc;
        if (lpdwDisposition)
            *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    };
    // A path beyond the limits is refused; a key that exists already is
    // opened without a write.
    auto check = [&](const std::shared_ptr<Key>& top) -> std::optional<LONG> {
        Key probe;
        probe.depth = top->depth;
        probe.pathLength = top->pathLength;
        bool fits = true;
        std::shared_ptr<Key> key = top;
        forEachComponent(path, [&](std::u16string_view part) {
            fits = fits && !refusal(probe, part);
            descend(probe, part);
            if (key)
                key = findSubkey(*key, part);
        });
        if (!fits)
            return LONG(ERROR_INVALID_PARAMETER);
        if (!key)
            return std::nullopt;
        return opened(key, false);
    };
    auto apply = [&](const std::shared_ptr<Key>& top, bool live) -> LONG {
        std::shared_ptr<Key> key = top;
        forEachComponent(path, [&](std::u16string_view part) {
            bool made = false;
            key = addSubkey(*key, part, made);
        });
        return live ? opened(key, true) : LONG(ERROR_SUCCESS);
    };
    return change(hKey, check, apply);
}

LONG RegQueryValueExW(
    HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    return withKey(hKey, [&](RegistryState&, const std::shared_ptr<Key>& key) -> LONG {
        const Value* v = findValue(*key, platform::textView(lpValueName));
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        if (lpType)
            *lpType = v->type;
        DWORD size = static_cast<DWORD>(v->data().size());
        if (lpData) {
            if (*lpcbData < size) {
                *lpcbData = size;
                return ERROR_MORE_DATA;
            }
            if (size)
                std::memcpy(lpData, v->data().data(), size);
        }
        if (lpcbData)
            *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    const std::u16string_view name = platform::textView(lpValueName);
    if (cbData > kMaxValueBytes) {
        reportRegistry(
            platform::formatW(u"the value \"%s\" of %lu bytes is refused: a value holds at most %lu",
                std::u16string(name.substr(0, 64)).c_str(), static_cast<unsigned long>(cbData),
                static_cast<unsigned long>(kMaxValueBytes)));
        return ERROR_INVALID_PARAMETER;
    }
    // The same type and bytes again change nothing and write nothing.
    auto check = [&](const std::shared_ptr<Key>& key) -> std::optional<LONG> {
        const Value* v = findValue(*key, name);
        if (v && v->type == dwType && v->data().size() == cbData
            && (cbData == 0 || std::memcmp(v->data().data(), lpData, cbData) == 0))
            return LONG(ERROR_SUCCESS);
        return std::nullopt;
    };
    std::shared_ptr<const Bytes> bytes;
    auto apply = [&](const std::shared_ptr<Key>& key, bool) -> LONG {
        if (!bytes)
            bytes = std::make_shared<const Bytes>(lpData, lpData + cbData);
        setValue(*key, name, dwType, bytes);
        return ERROR_SUCCESS;
    };
    return change(hKey, check, apply);
}

namespace {

// Copies a name into a caller's buffer of *cch characters (including the null).
bool copyName(std::u16string_view name, LPWSTR buffer, LPDWORD cch)
{
    if (*cch <= name.size())
        return false;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *cch = static_cast<DWORD>(name.size());
    return true;
}

} // namespace

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
    LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    if (!lpName || !lpcchName)
        return ERROR_INVALID_PARAMETER;
    return withKey(hKey, [&](RegistryState&, const std::shared_ptr<Key>& key) -> LONG {
        if (dwIndex >= key->subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        if (!copyName(key->subkeys[dwIndex]->name, lpName, lpcchName))
            return ERROR_MORE_DATA;
        if (lpClass && lpcchClass && *lpcchClass > 0)
            lpClass[0] = 0;
        if (lpcchClass)
            *lpcchClass = 0;
        if (lpftLastWriteTime)
            *lpftLastWriteTime = FILETIME { 0, 0 };
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
    LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (!lpValueName || !lpcchValueName || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    return withKey(hKey, [&](RegistryState&, const std::shared_ptr<Key>& key) -> LONG {
        if (dwIndex >= key->values.size())
            return ERROR_NO_MORE_ITEMS;
        const Value& v = key->values[dwIndex];
        DWORD size = static_cast<DWORD>(v.data().size());
        if (*lpcchValueName <= v.name.size())
            return ERROR_MORE_DATA;
        if (lpData && *lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        copyName(v.name, lpValueName, lpcchValueName);
        if (lpType)
            *lpType = v.type;
        if (lpData && size)
            std::memcpy(lpData, v.data().data(), size);
        if (lpcbData)
            *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    const std::u16string_view name = platform::textView(lpValueName);
    auto check = [&](const std::shared_ptr<Key>& key) -> std::optional<LONG> {
        if (!findValue(*key, name))
            return LONG(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    };
    auto apply = [&](const std::shared_ptr<Key>& key, bool) -> LONG {
        key->values.erase(findValuePos(*key, name));
        return ERROR_SUCCESS;
    };
    return change(hKey, check, apply);
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    std::vector<std::u16string_view> parts;
    forEachComponent(platform::textView(lpSubKey), [&](std::u16string_view part) { parts.push_back(part); });
    // The parent of the key to delete, or null when there is none.
    auto parentOf = [&](const std::shared_ptr<Key>& key) {
        std::shared_ptr<Key> parent = key;
        for (std::size_t i = 0; i + 1 < parts.size() && parent; ++i)
            parent = findSubkey(*parent, parts[i]);
        return parent;
    };
    auto check = [&](const std::shared_ptr<Key>& key) -> std::optional<LONG> {
        if (parts.empty())
            return LONG(ERROR_INVALID_PARAMETER); // the key itself or a root cannot be deleted
        const std::shared_ptr<Key> parent = parentOf(key);
        if (!parent || !findSubkey(*parent, parts.back()))
            return LONG(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    };
    auto apply = [&](const std::shared_ptr<Key>& key, bool live) -> LONG {
        const std::shared_ptr<Key> parent = parentOf(key);
        auto it = findSubkeyPos(*parent, parts.back());
        std::shared_ptr<Key> removed = std::move(*it);
        parent->subkeys.erase(it);
        if (live)
            markDeleted(*removed);
        return ERROR_SUCCESS;
    };
    return change(hKey, check, apply);
}

LONG RegCloseKey(HKEY hKey)
{
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;
    if (!platform::handles::lookupAs<KeyHandle>(hKey.id(), platform::HandleKind::RegistryKey))
        return ERROR_INVALID_HANDLE;
    return platform::handles::remove(hKey.id()) ? ERROR_SUCCESS : LONG(ERROR_INVALID_HANDLE);
}

LONG RegFlushKey(HKEY hKey)
{
    // Every change is already on disk when its call returns.
    return withKey(hKey, [](RegistryState&, const std::shared_ptr<Key>&) -> LONG { return ERROR_SUCCESS; });
}

namespace platform::registry {

WriteBatch::WriteBatch()
{
    RegistryState& s = registryState();
    std::lock_guard writer(s.writeLock);
    std::lock_guard guard(s.lock);
    ++s.batches;
}

WriteBatch::~WriteBatch()
{
    RegistryState& s = registryState();
    std::lock_guard writer(s.writeLock);
    {
        std::lock_guard guard(s.lock);
        if (--s.batches > 0 || !s.batchPending)
            return;
        s.batchPending = false;
    }
    static_cast<void>(saveWhole(s));
}

void reload()
{
    RegistryState& s = registryState();
    std::lock_guard guard(s.lock);
    if (s.loaded) {
        markDeleted(*s.localMachine);
        markDeleted(*s.currentUser);
    }
    s.loaded = false;
}

} // namespace platform::registry
