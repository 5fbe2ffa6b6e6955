#include "foundation/profile.h"

#include "foundation/critsec.h"
#include "foundation/debugtrace.h"
#include "foundation/inifilelock.h"
#include "foundation/linereader.h"
#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/files/hostfile.h"
#include "platform/files/program.h"
#include "platform/files/wstdio.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/text/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using platform::crt::fclose;

namespace {

// Every profile call of the process holds it from start to end.
CritSec& profileLock()
{
    static platform::NeverDestroyed<CritSec> lock;
    return *lock;
}

// Removes leading and trailing spaces (only spaces).
std::u16string_view trimSpaces(std::u16string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    if (begin == end)
        return text; // a text of spaces only keeps them
    while (text[end - 1] == u' ')
        --end;
    return text.substr(begin, end - begin);
}

bool sameName(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && _wcsnicmp(a.data(), b.data(), a.size()) == 0;
}

// A section header: "[" first, and a "]" somewhere after it. The name lies
// between them; whatever follows the "]" is ignored.
bool headerName(std::u16string_view line, std::u16string_view& name)
{
    if (line.empty() || line[0] != u'[')
        return false;
    std::size_t close = line.find(u']', 1);
    if (close == std::u16string_view::npos)
        return false;
    name = trimSpaces(line.substr(1, close - 1));
    return true;
}

// An entry inside a section: not "[" or ";" first, and an "=". The line
// reader has taken the line feed; a carriage return before it goes too.
bool entryParts(std::u16string_view line, std::u16string_view& key, std::u16string_view& value)
{
    if (line.empty() || line[0] == u'[' || line[0] == u';')
        return false;
    std::size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos)
        return false;
    key = trimSpaces(line.substr(0, eq));
    value = line.substr(eq + 1);
    if (!value.empty() && value.back() == u'\r')
        value.remove_suffix(1);
    value = trimSpaces(value);
    return true;
}

bool isEmpty(const WCHAR* text) { return !text || !*text; }

// Opens the file for reading, creating it empty when it does not exist.
WFILE* openInput(const std::u16string& path)
{
    if (path.empty())
        return nullptr;
    WFILE* in = _wfopen(path.c_str(), u"rt");
    if (!in)
        in = _wfopen(path.c_str(), u"w+t");
    return in;
}

void appendProfileLine(std::u16string& out, std::u16string_view line)
{
    out += line;
    out += u'\n';
}

// The value of the first entry named `key` among lines [from, end).
bool entryValue(const std::vector<std::u16string>& lines, std::size_t from, std::size_t end,
    std::u16string_view key, std::u16string& value)
{
    std::u16string_view k;
    std::u16string_view v;
    for (std::size_t i = from; i < end; ++i) {
        if (entryParts(lines[i], k, v) && sameName(k, key)) {
            value.assign(v);
            return true;
        }
    }
    return false;
}

} // namespace

std::u16string resolveProgramPath(const WCHAR* name)
{
    if (!name)
        return std::u16string();
    std::u16string_view view(name);
    if (view.find_first_of(u"\\/") != std::u16string_view::npos)
        return std::u16string(view);
    WCHAR module[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::u16string_view modulePath(module, length < MAX_PATH ? length : MAX_PATH - 1);
    std::size_t cut = modulePath.find_last_of(u"\\/");
    std::u16string path(cut == std::u16string_view::npos ? std::u16string_view() : modulePath.substr(0, cut));
    path += u'\\';
    path += view;
    return path;
}

namespace {

// A file larger than this is no configuration: it is refused whole (read as
// missing, never rewritten) instead of being parsed. The largest ini file of
// a device is a few kilobytes.
constexpr std::int64_t kMaxProfileBytes = kMaxIniFileBytes;

// Parsed files kept, the least recently used going first.
constexpr std::size_t kMaxCachedFiles = 64;
// At most this many refused links are remembered to be asked about again.
constexpr std::size_t kMaxRefusedLinks = 64;

// A file modified this shortly before it was read may be modified again
// without its size or time stamp changing (the host stamps files with a
// coarse clock, some file systems to the second or two): such a file is read
// again at every call until it has been quiet this long, and parsed again
// only when its bytes differ from the ones parsed (their checksum tells).
constexpr std::int64_t kUnsettledNs = 3'000'000'000;
// Where the file system keeps the time stamps' fractions of a second (most
// do), the host's clock moves in steps of a few milliseconds: a change made
// after this much has passed always gets a later time stamp.
constexpr std::int64_t kUnsettledFineNs = 100'000'000;

// How long after its last change a file's time stamp cannot be trusted.
std::int64_t unsettledSpan(std::int64_t modifiedNs)
{
    return modifiedNs % 1'000'000'000 != 0 ? kUnsettledFineNs : kUnsettledNs;
}

// Whether a file's stamp, unchanged since it was read at `readAtNs`, tells
// that its bytes are unchanged at `nowNs`: a change after the read would
// have given the file a stamp near its own time, so the stamp is to be
// trusted when it was already old at the read, or when it lies so far in
// the future (a file copied from a device whose clock runs ahead) that no
// change made until now can have given the file that stamp.
bool stampTrusted(std::int64_t modifiedNs, std::int64_t readAtNs, std::int64_t nowNs)
{
    const std::int64_t span = unsettledSpan(modifiedNs);
    return readAtNs - modifiedNs >= span || modifiedNs - nowNs >= span;
}

// What the host says about a file; equal stamps mean the same content once
// the file has settled.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

std::int64_t nowNs()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool stampOf(const std::string& host, FileStamp& stamp)
{
    struct stat info { };
    if (::stat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return true;
}

// One file as the profile functions last read it: its lines, and where each
// section's lines lie.
struct ProfileText {
    struct Section {
        std::size_t header = 0; // index of the header line
        std::size_t end = 0; // one past the section's last line
        std::u16string_view name;
    };

    std::string host;
    FileStamp stamp;
    std::uint64_t checksum = 0; // of the bytes the lines were parsed from
    std::int64_t readAtNs = 0;
    std::uint64_t lastUse = 0;
    bool refused = false; // too large: reads as missing, never rewritten
    std::vector<std::u16string> lines;
    std::vector<Section> sections;

    // The first section of that name; null when there is none.
    const Section* find(std::u16string_view name) const
    {
        for (const Section& section : sections)
            if (sameName(section.name, name))
                return &section;
        return nullptr;
    }

    void index()
    {
        sections.clear();
        std::u16string_view name;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Any line beginning with "[" ends a section, a header or not.
            if (lines[i].empty() || lines[i][0] != u'[')
                continue;
            if (!sections.empty() && sections.back().end == 0)
                sections.back().end = i;
            if (headerName(lines[i], name))
                sections.push_back(Section { i, 0, name });
        }
        if (!sections.empty() && sections.back().end == 0)
            sections.back().end = lines.size();
    }
};

struct ProfileCache {
    std::vector<std::unique_ptr<ProfileText>> files;
    std::uint64_t uses = 0;
    // Host paths refused as links: asked about again once they map, so that
    // a link mended and then broken again is told again.
    std::vector<std::string> refusedLinks;
};

// Guarded by the profile lock.
ProfileCache& profileCache()
{
    static platform::NeverDestroyed<ProfileCache> cache;
    return *cache;
}

std::uint64_t g_parses = 0; // guarded by the profile lock

// FNV-1a over the bytes, eight at a time.
std::uint64_t checksumOf(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ull ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, 8);
        hash = (hash ^ word) * 1099511628211ull;
        hash ^= hash >> 29;
    }
    for (; i < bytes.size(); ++i)
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    return hash;
}

// Drops what is known of the file: the next call reads it again.
void forgetText(const std::string& host)
{
    auto& files = profileCache().files;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if ((*it)->host == host) {
            files.erase(it);
            return;
        }
    }
}

// The file as it stands now, read again only when it changed since it was
// last read; null when it can be neither opened nor created. The caller
// holds the lock; the result stays valid until the next call.
ProfileText* currentText(const std::u16string& path)
{
    std::string host;
    const platform::PathStatus status
        = path.empty() ? platform::PathStatus::Invalid : platform::mapDevicePath(path, host);
    std::vector<std::string>& refusedLinks = profileCache().refusedLinks;
    const auto toldBefore = std::find(refusedLinks.begin(), refusedLinks.end(), host);
    if (status != platform::PathStatus::Ok && status != platform::PathStatus::NotFound) {
        // A link that leads outside the root or to no file is told of once;
        // the file reads as missing and is never written.
        if (status == platform::PathStatus::AccessDenied && platform::refusedLink(path, host)
            && toldBefore == refusedLinks.end() && refusedLinks.size() < kMaxRefusedLinks)
            refusedLinks.push_back(host);
        return nullptr;
    }
    if (toldBefore != refusedLinks.end()) {
        static_cast<void>(platform::refusedLink(path, host)); // found well now
        refusedLinks.erase(toldBefore);
    }

    const std::int64_t now = nowNs();
    FileStamp stamp;
    if (!stampOf(host, stamp)) {
        // A file that does not exist is created empty, as a read always did.
        WFILE* created = openInput(path);
        if (!created)
            return nullptr;
        fclose(created);
        if (!stampOf(host, stamp))
            return nullptr;
    }

    ProfileCache& cache = profileCache();
    ProfileText* text = nullptr;
    for (const auto& file : cache.files)
        if (file->host == host)
            text = file.get();
    if (text && text->stamp == stamp && stampTrusted(stamp.modifiedNs, text->readAtNs, now)) {
        text->lastUse = ++cache.uses;
        return text;
    }

    // One more byte than the bound, to tell a file that grew past it since
    // its size was taken.
    bool tooLarge = stamp.size > kMaxProfileBytes;
    std::string bytes;
    if (!tooLarge) {
        if (platform::readHostFilePrefix(host, kMaxProfileBytes + 1, bytes) != platform::HostRead::Ok) {
            forgetText(host); // the next call tries again
            return nullptr;
        }
        tooLarge = bytes.size() > static_cast<std::size_t>(kMaxProfileBytes);
    }
    const std::uint64_t checksum = tooLarge ? 0 : checksumOf(bytes);
    if (text && text->stamp == stamp && !tooLarge && !text->refused && text->checksum == checksum) {
        // Just written, but the bytes parsed last: the lines stand.
        text->readAtNs = now;
        text->lastUse = ++cache.uses;
        return text;
    }
    if (!text) {
        if (cache.files.size() >= kMaxCachedFiles) {
            auto oldest = cache.files.begin();
            for (auto it = cache.files.begin(); it != cache.files.end(); ++it)
                if ((*it)->lastUse < (*oldest)->lastUse)
                    oldest = it;
            cache.files.erase(oldest);
        }
        cache.files.push_back(std::make_unique<ProfileText>());
        text = cache.files.back().get();
        text->host = host;
    }

    const bool wasRefused = text->refused && text->stamp == stamp;
    text->stamp = stamp;
    text->readAtNs = now;
    text->lastUse = ++cache.uses;
    text->checksum = checksum;
    if (tooLarge) {
        text->lines.clear();
    } else {
        splitTextLines(bytes, text->lines);
        ++g_parses;
    }
    text->refused = tooLarge;
    text->index();
    if (tooLarge && !wasRefused)
        DebugTrace(u"profile: %s is larger than %d bytes and is not read\r\n", path.c_str(),
            static_cast<int>(kMaxProfileBytes));
    return text;
}

// The value of the key, when the section holds it; the caller holds the lock.
bool lookUp(const WCHAR* section, const WCHAR* key, const WCHAR* file, std::u16string& value)
{
    if (isEmpty(section))
        return false;
    const ProfileText* text = currentText(resolveProgramPath(file));
    if (!text || isEmpty(key))
        return false;
    const ProfileText::Section* found = text->find(section);
    return found && entryValue(text->lines, found->header + 1, found->end, key, value);
}

// The rewrite of the file with the key set; the caller holds the file's
// lock and the profile lock.
bool rewrite(const WCHAR* section, const WCHAR* key, const WCHAR* value, const std::u16string& path)
{
    const ProfileText* text = currentText(path);
    if (!text || text->refused)
        return false;

    const std::u16string_view wantedSection(section);
    const std::u16string_view wantedKey(key);
    const std::vector<std::u16string>& lines = text->lines;
    const ProfileText::Section* target = text->find(wantedSection);

    // A value that already stands is not written again: settings saved at
    // every start cost no copy of the file.
    std::u16string_view k;
    std::u16string_view v;
    if (target) {
        for (std::size_t i = target->header + 1; i < target->end; ++i) {
            if (entryParts(lines[i], k, v) && sameName(k, wantedKey)) {
                if (v == std::u16string_view(value ? value : u""))
                    return true;
                break;
            }
        }
    }

    std::u16string out;
    std::u16string_view name;

    // Up to the section: headers of other sections are written plainly,
    // everything else as it stands.
    const std::size_t stop = target ? target->header : lines.size();
    for (std::size_t i = 0; i < stop; ++i) {
        if (!headerName(lines[i], name)) {
            appendProfileLine(out, lines[i]);
            continue;
        }
        out += u'[';
        out += name;
        out += u"]\n";
    }
    out += u'[';
    out += wantedSection;
    out += u"]\n";

    // The section's lines up to the key; entries are written back trimmed,
    // other lines as they stand.
    std::size_t rest = lines.size();
    if (target) {
        rest = target->end;
        for (std::size_t i = target->header + 1; i < target->end; ++i) {
            const std::u16string& line = lines[i];
            if (!entryParts(line, k, v)) {
                appendProfileLine(out, line);
                continue;
            }
            if (sameName(k, wantedKey)) {
                rest = i + 1;
                break;
            }
            if (!k.empty() && (k.front() == u'[' || k.front() == u';')) {
                // Trimmed, this entry would read as a header or a comment.
                appendProfileLine(out, line);
                continue;
            }
            out += k;
            out += u'=';
            out += v;
            out += u'\n';
        }
    }

    out += wantedKey;
    out += u'=';
    if (value)
        out += value;
    out += u'\n';

    // The rest as it stands.
    for (std::size_t i = rest; i < lines.size(); ++i)
        appendProfileLine(out, lines[i]);

    const std::string host = text->host;
    const std::string bytes = textModeBytes(out);
    if (bytes.size() > static_cast<std::size_t>(kMaxProfileBytes)) {
        // The reader would refuse what it wrote, and every setting of the
        // file would be lost with it.
        DebugTrace(u"profile: %s is not written: with %s set it would be larger than %d bytes\r\n",
            path.c_str(), key, static_cast<int>(kMaxProfileBytes));
        return false;
    }
    forgetText(host);
    return platform::replaceFileAtomically(host, bytes);
}

} // namespace

std::u16string& ProfileReadString(std::u16string& result, const WCHAR* section, const WCHAR* key,
    const WCHAR* file, const WCHAR* defaultValue)
{
    ScopedLockGuard guard(profileLock());
    if (!lookUp(section, key, file, result))
        result.assign(defaultValue ? defaultValue : u"");
    return result;
}

int ProfileReadInt(const WCHAR* section, const WCHAR* key, const WCHAR* file, int defaultValue)
{
    ScopedLockGuard guard(profileLock());
    std::u16string value;
    if (!lookUp(section, key, file, value))
        return defaultValue;
    return _wtol(value.c_str());
}

float ProfileReadFloat(const WCHAR* section, const WCHAR* key, const WCHAR* file, float defaultValue)
{
    std::u16string value;
    ProfileReadString(value, section, key, file, u"");
    float result = defaultValue;
    if (!value.empty())
        swscanf(value.c_str(), u"%f", &result);
    return result;
}

double ProfileReadDouble(const WCHAR* section, const WCHAR* key, const WCHAR* file, double defaultValue)
{
    std::u16string value;
    ProfileReadString(value, section, key, file, u"");
    double result = defaultValue;
    if (!value.empty())
        swscanf(value.c_str(), u"%lf", &result);
    return result;
}

ProfileSnapshot::ProfileSnapshot(const WCHAR* file)
{
    ScopedLockGuard guard(profileLock());
    if (const ProfileText* text = currentText(resolveProgramPath(file)))
        m_lines = text->lines;
}

bool ProfileSnapshot::value(const WCHAR* section, const WCHAR* key, std::u16string& out) const
{
    if (isEmpty(section) || isEmpty(key))
        return false;
    // The first section of that name, up to the next line that begins with
    // "[", as ProfileText::index() divides the lines.
    const std::u16string_view wantedSection(section);
    std::u16string_view name;
    std::size_t i = 0;
    while (i < m_lines.size()
        && (m_lines[i].empty() || m_lines[i][0] != u'[' || !headerName(m_lines[i], name)
            || !sameName(name, wantedSection)))
        ++i;
    if (i == m_lines.size())
        return false;
    std::size_t end = i + 1;
    while (end < m_lines.size() && (m_lines[end].empty() || m_lines[end][0] != u'['))
        ++end;
    return entryValue(m_lines, i + 1, end, key, out);
}

std::u16string& ProfileSnapshot::readString(
    std::u16string& result, const WCHAR* section, const WCHAR* key, const WCHAR* defaultValue) const
{
    if (!value(section, key, result))
        result.assign(defaultValue ? defaultValue : u"");
    return result;
}

int ProfileSnapshot::readInt(const WCHAR* section, const WCHAR* key, int defaultValue) const
{
    std::u16string text;
    if (!value(section, key, text))
        return defaultValue;
    return _wtol(text.c_str());
}

double ProfileSnapshot::readDouble(const WCHAR* section, const WCHAR* key, double defaultValue) const
{
    std::u16string text;
    readString(text, section, key, u"");
    double result = defaultValue;
    if (!text.empty())
        swscanf(text.c_str(), u"%lf", &result);
    return result;
}

int ProfileWriteString(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file)
{
    if (isEmpty(key) || isEmpty(section))
        return 0;
    const std::u16string path = resolveProgramPath(file);
    // The file is read and replaced under its lock: another program that
    // writes a key of it meanwhile waits, and its change is read before
    // this one is written onto it. The lock is awaited before the profile
    // lock is taken, so the program's reads go on while another program
    // holds the file.
    std::string lockedHost;
    const platform::PathStatus status
        = path.empty() ? platform::PathStatus::Invalid : platform::mapDevicePath(path, lockedHost);
    if (status != platform::PathStatus::Ok && status != platform::PathStatus::NotFound)
        lockedHost.clear();
    IniFileLock lock(lockedHost, true);
    ScopedLockGuard guard(profileLock());
    if (rewrite(section, key, value, path))
        return 1;
    lock.removeCreatedFile();
    return 0;
}

int ProfileWriteInt(const WCHAR* section, const WCHAR* key, int value, const WCHAR* file)
{
    WCHAR text[16];
    swprintf(text, 16, u"%d", value);
    return ProfileWriteString(section, key, text, file);
}

int ProfileWriteFloat(const WCHAR* section, const WCHAR* key, float value, const WCHAR* file)
{
    std::u16string text = platform::formatW(u"%f", static_cast<double>(value));
    return ProfileWriteString(section, key, text.c_str(), file);
}

std::uint64_t profileParsesForTests()
{
    ScopedLockGuard guard(profileLock());
    return g_parses;
}
