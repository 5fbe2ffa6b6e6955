#include "foundation/profile.h"

#include "foundation/critsec.h"
#include "foundation/linereader.h"
#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/files/program.h"
#include "platform/files/wstdio.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/text/text.h"

#include <string_view>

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

// The value of the key, when the section holds it; the caller holds the lock.
bool lookUp(const WCHAR* section, const WCHAR* key, const WCHAR* file, std::u16string& value)
{
    if (isEmpty(section))
        return false;
    WFILE* in = openInput(resolveProgramPath(file));
    if (!in)
        return false;
    bool found = false;
    if (!isEmpty(key)) {
        const std::u16string_view wantedSection(section);
        const std::u16string_view wantedKey(key);
        LineReader reader(in);
        std::u16string line;
        bool inSection = false;
        while (reader.readLine(line)) {
            if (!inSection) {
                std::u16string_view name;
                inSection = headerName(line, name) && sameName(name, wantedSection);
                continue;
            }
            if (!line.empty() && line[0] == u'[')
                break;
            std::u16string_view k;
            std::u16string_view v;
            if (entryParts(line, k, v) && sameName(k, wantedKey)) {
                value.assign(v);
                found = true;
                break;
            }
        }
    }
    fclose(in);
    return found;
}

// The rewrite of the file with the key set; the caller holds the lock.
bool rewrite(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file)
{
    if (isEmpty(key) || isEmpty(section))
        return false;
    const std::u16string path = resolveProgramPath(file);
    WFILE* in = openInput(path);
    if (!in)
        return false;

    const std::u16string_view wantedSection(section);
    const std::u16string_view wantedKey(key);
    LineReader reader(in);
    std::u16string line;
    std::u16string out;
    std::u16string_view name;
    std::u16string_view k;
    std::u16string_view v;

    // Up to the section: headers of other sections are written plainly,
    // everything else as it stands.
    bool sectionFound = false;
    while (reader.readLine(line)) {
        if (!headerName(line, name)) {
            appendProfileLine(out, line);
            continue;
        }
        if (sameName(name, wantedSection)) {
            sectionFound = true;
            break;
        }
        out += u'[';
        out += name;
        out += u"]\n";
    }

    // The section's lines up to the key or the next section; entries are
    // written back trimmed, other lines as they stand.
    bool haveNextHeader = false;
    if (sectionFound) {
        out += u'[';
        out += wantedSection;
        out += u"]\n";
        while (reader.readLine(line)) {
            if (!line.empty() && line[0] == u'[') {
                haveNextHeader = true;
                break;
            }
            if (!entryParts(line, k, v)) {
                appendProfileLine(out, line);
                continue;
            }
            if (sameName(k, wantedKey))
                break;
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
    } else {
        out += u'[';
        out += wantedSection;
        out += u"]\n";
    }

    out += wantedKey;
    out += u'=';
    if (value)
        out += value;
    out += u'\n';

    // The rest as it stands.
    if (haveNextHeader)
        appendProfileLine(out, line);
    while (reader.readLine(line))
        appendProfileLine(out, line);
    fclose(in);

    std::string host;
    if (platform::mapDevicePath(path, host) != platform::PathStatus::Ok)
        return false;
    return platform::replaceFileAtomically(host, textModeBytes(out));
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

int ProfileWriteString(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file)
{
    ScopedLockGuard guard(profileLock());
    return rewrite(section, key, value, file) ? 1 : 0;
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
