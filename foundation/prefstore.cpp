#include "foundation/prefstore.h"

#include "foundation/debugtrace.h"
#include "foundation/inifilelock.h"
#include "foundation/linereader.h"
#include "foundation/profile.h"
#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/files/hostfile.h"
#include "platform/text/text.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

using platform::crt::fclose;
using platform::crt::feof;
using platform::crt::fseek;

namespace {

bool isLeadBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool isTrailBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view trim(std::u16string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isLeadBlank(text[begin]))
        ++begin;
    while (end > begin && isTrailBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Splits an entry at its first "="; a line without one has an empty key.
void splitEntry(std::u16string_view line, std::u16string_view& key, std::u16string_view& value)
{
    std::size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos) {
        key = {};
        value = {};
        return;
    }
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
}

// The header line begins with the bracketed name, in any case.
bool headerMatches(std::u16string_view line, std::u16string_view sectionName)
{
    if (line.size() < sectionName.size())
        return false;
    for (std::size_t i = 0; i < sectionName.size(); ++i) {
        if (line[i] != sectionName[i] && towlower(line[i]) != towlower(sectionName[i]))
            return false;
    }
    return true;
}

// Two bracketed section names that name the same section.
bool sameSection(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && headerMatches(a, b);
}

bool startsWith(std::u16string_view line, char16_t c) { return !line.empty() && line[0] == c; }

void appendLine(std::u16string& out, std::u16string_view line)
{
    out += line;
    out += u'\n';
}

void appendEntry(std::u16string& out, std::u16string_view key, std::u16string_view value)
{
    out += key;
    out += u" = ";
    out += value;
    out += u'\n';
}

std::u16string bracketed(std::u16string_view section)
{
    std::u16string name;
    name.reserve(section.size() + 2);
    name += u'[';
    name += section;
    name += u']';
    return name;
}

} // namespace

// ---------------------------------------------------------------------------
// PrefFile

PrefFile::PrefFile(std::u16string_view path)
    : m_path(path)
{
}

PrefFile::~PrefFile()
{
    static_cast<void>(flush());
    if (m_in)
        fclose(m_in);
}

bool PrefFile::open()
{
    if (!m_in) {
        m_in = _wfopen(m_path.c_str(), u"rt");
        if (!m_in)
            return false;
        dropInput();
    }
    ++m_refs;
    return true;
}

void PrefFile::close(bool fileLocked)
{
    if (!m_in)
        return;
    if (m_refs > 0)
        --m_refs;
    if (m_refs >= 1)
        return;
    if (!flush(fileLocked))
        return; // held on with its edits; the next flush tries again
    fclose(m_in);
    m_in = nullptr;
    m_refs = 0;
    dropInput();
}

SectionEdits& PrefFile::sectionFor(std::u16string_view sectionName)
{
    for (SectionEdits& section : m_sections) {
        if (sameSection(section.name, sectionName))
            return section;
    }
    SectionEdits& section = m_sections.emplace_back();
    section.name.assign(sectionName);
    return section;
}

bool PrefFile::read(std::u16string_view sectionName, std::u16string_view key, std::u16string& result)
{
    result.clear();
    if (!m_in)
        return false;
    for (const SectionEdits& section : m_sections) {
        if (!sameSection(section.name, sectionName))
            continue;
        for (const KeyEdit& edit : section.keys) {
            if (edit.key == key) {
                result = edit.value;
                return true;
            }
        }
        break;
    }

    if (!m_inputRead && !readInput())
        return false;
    // The first section whose header matches; its first entry of the key.
    for (const InputSection& input : m_input) {
        if (!headerMatches(input.header, sectionName))
            continue;
        for (const auto& [k, v] : input.entries) {
            if (k != key)
                continue;
            result = v;
            SectionEdits& section = sectionFor(sectionName);
            section.keys.push_back(KeyEdit { false, std::u16string(key), result });
            noteRead(sectionName, key, result, true);
            return true;
        }
        break;
    }
    return false;
}

bool PrefFile::readInput()
{
    dropInput();
    if (fseek(m_in, 0, SEEK_SET) != 0)
        return false;
    LineReader reader(m_in);
    std::u16string line;
    std::u16string_view k;
    std::u16string_view v;
    std::size_t total = 0;
    while (reader.readLine(line)) {
        total += line.size() + 1;
        if (total > kMaxIniFileBytes) {
            // No configuration: read as empty, as the profile functions do.
            DebugTrace(u"prefs: %s is larger than %d bytes and is not read\r\n", m_path.c_str(),
                static_cast<int>(kMaxIniFileBytes));
            m_input.clear();
            break;
        }
        if (startsWith(line, u'[')) {
            m_input.push_back(InputSection { line, {} });
            continue;
        }
        if (m_input.empty() || startsWith(line, u';'))
            continue;
        splitEntry(line, k, v);
        if (!k.empty())
            m_input.back().entries.emplace_back(k, v);
    }
    m_inputRead = true;
    return true;
}

void PrefFile::dropInput()
{
    m_input.clear();
    m_input.shrink_to_fit();
    m_inputRead = false;
}

void PrefFile::noteRead(
    std::u16string_view sectionName, std::u16string_view key, std::u16string_view value, bool inFile)
{
    for (ReadValue& read : m_read) {
        if (read.key == key && sameSection(read.sectionName, sectionName)) {
            read.value.assign(value);
            read.inFile = inFile;
            return;
        }
    }
    m_read.push_back(
        ReadValue { std::u16string(sectionName), std::u16string(key), std::u16string(value), inFile });
}

void PrefFile::noteDefault(
    std::u16string_view sectionName, std::u16string_view key, std::u16string_view defaultText)
{
    if (m_in)
        noteRead(sectionName, key, defaultText, false);
}

bool PrefFile::lastRead(
    std::u16string_view sectionName, std::u16string_view key, std::u16string& value, bool& inFile) const
{
    for (const ReadValue& read : m_read) {
        if (read.key == key && sameSection(read.sectionName, sectionName)) {
            value = read.value;
            inFile = read.inFile;
            return true;
        }
    }
    return false;
}

bool PrefFile::write(
    std::u16string_view sectionName, std::u16string_view key, std::u16string_view value, bool asRead)
{
    if (!m_in)
        return false;
    m_dirty = true;
    std::u16string readValue;
    bool readInFile = false;
    if (asRead && !lastRead(sectionName, key, readValue, readInFile))
        asRead = false;
    SectionEdits& section = sectionFor(sectionName);
    section.changed = true;
    for (KeyEdit& edit : section.keys) {
        if (edit.key == key) {
            edit.value.assign(value);
            edit.changed = true;
            edit.asRead = asRead;
            edit.readInFile = readInFile;
            return true;
        }
    }
    section.keys.push_back(KeyEdit { true, std::u16string(key), std::u16string(value), asRead, readInFile });
    return true;
}

void PrefFile::discardEdits()
{
    m_sections.clear();
    m_dirty = false;
}

namespace {

// An edit the merge writes: a change of the program's own, or a key it saved
// with the default it read while the file lacks the key.
bool writesValue(const KeyEdit& edit) { return edit.changed && !edit.asRead; }
bool addsWhenMissing(const KeyEdit& edit) { return edit.changed && (!edit.asRead || !edit.readInFile); }

bool hasWork(const SectionEdits& section)
{
    for (const KeyEdit& edit : section.keys)
        if (addsWhenMissing(edit))
            return true;
    return false;
}

} // namespace

// The new content of the file: its lines with the edits merged in.
void PrefFile::merge(const std::vector<std::u16string>& lines, std::u16string& out) const
{
    std::vector<SectionEdits> pending;
    for (const SectionEdits& section : m_sections)
        if (hasWork(section))
            pending.push_back(section);
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t current = kNone; // the section being rewritten

    auto finishCurrent = [&] {
        if (current == kNone)
            return;
        for (const KeyEdit& edit : pending[current].keys)
            if (addsWhenMissing(edit))
                appendEntry(out, edit.key, edit.value);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(current));
        current = kNone;
    };

    std::u16string_view k;
    std::u16string_view v;
    for (const std::u16string& line : lines) {
        if (startsWith(line, u'[')) {
            finishCurrent();
            for (std::size_t i = 0; i < pending.size(); ++i) {
                if (headerMatches(line, pending[i].name)) {
                    current = i;
                    break;
                }
            }
            appendLine(out, line);
            continue;
        }
        if (current == kNone || startsWith(line, u';')) {
            appendLine(out, line);
            continue;
        }
        splitEntry(line, k, v);
        if (k.empty() || k.front() == u'[' || k.front() == u';') {
            // No entry, or one that would read as a header or a comment once
            // written back trimmed: the line stays as it stands.
            appendLine(out, line);
            continue;
        }
        std::vector<KeyEdit>& keys = pending[current].keys;
        std::size_t found = 0;
        while (found < keys.size() && keys[found].key != k)
            ++found;
        if (found < keys.size()) {
            appendEntry(out, k, writesValue(keys[found]) ? std::u16string_view(keys[found].value) : v);
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(found));
        } else {
            appendEntry(out, k, v);
        }
    }

    finishCurrent();
    for (const SectionEdits& section : pending) {
        appendLine(out, section.name);
        for (const KeyEdit& edit : section.keys)
            if (addsWhenMissing(edit))
                appendEntry(out, edit.key, edit.value);
    }
}

// The file as it stands, read whole (the caller holds its lock): its lines
// and its bytes (one byte more than the bound tells a file past it, whose
// lines are not split). False when it cannot be read; a file that is missing
// now gives the lines the program read.
bool PrefFile::currentLines(const std::string& host, std::vector<std::u16string>& lines, std::string& bytes)
{
    const platform::HostRead status = platform::readHostFilePrefix(host, kMaxIniFileBytes + 1, bytes);
    if (status == platform::HostRead::Missing) {
        bytes.clear();
        return inputLines(lines);
    }
    if (status != platform::HostRead::Ok)
        return false;
    if (bytes.size() <= kMaxIniFileBytes)
        splitTextLines(bytes, lines);
    return true;
}

// The lines of the input the program holds open, the file as it was opened.
bool PrefFile::inputLines(std::vector<std::u16string>& lines)
{
    lines.clear();
    if (fseek(m_in, 0, SEEK_SET) != 0)
        return false;
    LineReader reader(m_in);
    std::u16string line;
    while (reader.readLine(line))
        lines.push_back(line);
    // The reader stops at the end of the file or at a read error; only the
    // end gives the whole content.
    return feof(m_in) != 0;
}

namespace {

// The host path of a held file; false when the path maps to none.
bool prefHostPath(std::u16string_view path, std::string& host)
{
    const platform::PathStatus status = platform::mapDevicePath(path, host);
    return status == platform::PathStatus::Ok || status == platform::PathStatus::NotFound;
}

} // namespace

bool PrefFile::flush(bool fileLocked)
{
    if (!m_dirty)
        return true;
    if (!m_in)
        return false;
    std::string host;
    if (!prefHostPath(m_path, host))
        return false;
    // Read and replaced under the file's lock: a program that writes it
    // meanwhile waits, and what it wrote before is read here.
    std::optional<IniFileLock> lock;
    if (!fileLocked)
        lock.emplace(host, false);
    std::vector<std::u16string> lines;
    std::string before;
    if (!currentLines(host, lines, before))
        return false;
    std::u16string content;
    merge(lines, content);
    const std::string bytes = textModeBytes(content);
    if (before.size() > kMaxIniFileBytes || bytes.size() > kMaxIniFileBytes) {
        // The readers would refuse what was written, and every setting of
        // the file would be lost with it: the file stays as it is, and the
        // edits, which can never be written, are dropped.
        DebugTrace(u"prefs: %s is not written: with the changes it would be larger than %d bytes\r\n",
            m_path.c_str(), static_cast<int>(kMaxIniFileBytes));
        discardEdits();
        return false;
    }
    // Nothing of the program's own to write: the file is left alone.
    if (bytes != before && !platform::replaceFileAtomically(host, bytes, m_in))
        return false;
    // What the file holds now is what the program last knew of its changes.
    for (const SectionEdits& section : m_sections)
        for (const KeyEdit& edit : section.keys)
            if (addsWhenMissing(edit))
                noteRead(section.name, edit.key, edit.value, true);
    discardEdits();
    // The old input still reads the replaced content.
    fclose(m_in);
    m_in = _wfopen(m_path.c_str(), u"rt");
    dropInput();
    return true;
}

// ---------------------------------------------------------------------------
// PrefStore

PrefStore::~PrefStore()
{
    // Written as flushAll writes, each file's lock taken first; what could
    // not be written goes with the files.
    static_cast<void>(flushAll());
    dropAll();
}

PrefStore& PrefStore::instance()
{
    static PrefStore store;
    return store;
}

void PrefStore::resetForTests() { instance().dropAll(); }

void PrefStore::dropAll()
{
    ScopedLockGuard guard(m_lock);
    m_refused.clear();
    m_refusedWritten = false;
    for (PrefFile* file : m_files) {
        file->discardEdits();
        delete file;
    }
    m_files.clear();
}

PrefFile* PrefStore::held(std::u16string_view path) const
{
    for (PrefFile* file : m_files) {
        if (file->path() == path)
            return file;
    }
    return nullptr;
}

bool PrefStore::open(std::u16string_view path)
{
    ScopedLockGuard guard(m_lock);
    if (PrefFile* file = held(path))
        return file->open();
    std::unique_ptr<PrefFile> file(new (std::nothrow) PrefFile(path));
    const bool opened = file && file->open();
    // A file the device paths refuse (a link that leads outside the root or
    // to no file) is told of; one refused before is asked about again, so
    // that, mended meanwhile, it is told again when it is refused once more.
    // A file that is there but cannot be read (a folder) is not held either.
    // What the program saves to these is told as not saved.
    const auto it = std::find(m_refused.begin(), m_refused.end(), path);
    bool refused = false;
    if (!opened || it != m_refused.end()) {
        std::string host;
        const platform::PathStatus status = platform::mapDevicePath(path, host);
        const bool linkRefused = platform::refusedLink(path, host);
        refused = !opened && (linkRefused || status == platform::PathStatus::Ok);
    }
    if (refused && it == m_refused.end())
        m_refused.emplace_back(path);
    else if (!refused && it != m_refused.end())
        m_refused.erase(it);
    if (!opened)
        return false;
    m_files.push_back(file.release());
    return true;
}

// A close that writes the file takes the file's lock first and the store's
// lock after it: while another program holds the file, the program's reads
// go on.
void PrefStore::close(std::u16string_view path)
{
    std::optional<IniFileLock> fileLock;
    for (;;) {
        {
            ScopedLockGuard guard(m_lock);
            for (auto it = m_files.begin(); it != m_files.end(); ++it) {
                PrefFile* file = *it;
                if (file->path() != path)
                    continue;
                if (!fileLock && file->refs() <= 1 && file->dirty())
                    break; // the file's lock first
                file->close(fileLock.has_value());
                if (!file->isOpen()) {
                    m_files.erase(it);
                    delete file;
                }
                return;
            }
            if (!held(path))
                return;
        }
        std::string host;
        fileLock.emplace(prefHostPath(path, host) ? host : std::string(), false);
    }
}

// Each file is written under its own lock, taken before the store's.
bool PrefStore::flushAll()
{
    std::vector<std::u16string> dirty;
    bool ok = true;
    {
        ScopedLockGuard guard(m_lock);
        for (const PrefFile* file : m_files)
            if (file->dirty())
                dirty.push_back(file->path());
        ok = !m_refusedWritten;
    }
    for (const std::u16string& path : dirty) {
        std::string host;
        const IniFileLock fileLock(prefHostPath(path, host) ? host : std::string(), false);
        ScopedLockGuard guard(m_lock);
        if (PrefFile* file = held(path); file && !file->flush(true))
            ok = false;
    }
    return ok;
}

std::u16string PrefStore::readString(std::u16string_view path, std::u16string_view section,
    std::u16string_view key, std::u16string_view defaultValue)
{
    std::u16string value;
    const std::u16string sectionName = bracketed(section);
    ScopedLockGuard guard(m_lock);
    PrefFile* file = held(path);
    if (!file)
        return std::u16string(defaultValue);
    if (!file->read(sectionName, key, value)) {
        value.assign(defaultValue);
        file->noteDefault(sectionName, key, value);
    }
    return value;
}

std::int32_t PrefStore::readInt(
    std::u16string_view path, std::u16string_view section, std::u16string_view key, std::int32_t defaultValue)
{
    std::u16string text;
    const std::u16string sectionName = bracketed(section);
    ScopedLockGuard guard(m_lock);
    PrefFile* file = held(path);
    if (!file)
        return defaultValue;
    if (!file->read(sectionName, key, text)) {
        file->noteDefault(sectionName, key, platform::formatW(u"%d", defaultValue));
        return defaultValue;
    }
    std::int32_t value = 0;
    return swscanf(text.c_str(), u"%d", &value) == 1 ? value : defaultValue;
}

double PrefStore::readDouble(
    std::u16string_view path, std::u16string_view section, std::u16string_view key, double defaultValue)
{
    std::u16string text;
    const std::u16string sectionName = bracketed(section);
    ScopedLockGuard guard(m_lock);
    PrefFile* file = held(path);
    if (!file)
        return defaultValue;
    if (!file->read(sectionName, key, text)) {
        file->noteDefault(sectionName, key, platform::formatW(u"%f", defaultValue));
        return defaultValue;
    }
    double value = 0;
    return swscanf(text.c_str(), u"%lf", &value) == 1 ? value : defaultValue;
}

// A value equal to the one last read is no change of the program's own: a
// number counts as equal when the text read gives the same number, as the
// reads above convert it ("1.5" read and saved as "1.500000" is no change).
void PrefStore::writeText(std::u16string_view path, std::u16string_view section, std::u16string_view key,
    std::u16string_view value, Kind kind)
{
    const std::u16string sectionName = bracketed(section);
    ScopedLockGuard guard(m_lock);
    PrefFile* file = held(path);
    if (!file) {
        if (std::find(m_refused.begin(), m_refused.end(), path) != m_refused.end())
            m_refusedWritten = true;
        return;
    }
    std::u16string read;
    bool inFile = false;
    bool asRead = file->lastRead(sectionName, key, read, inFile);
    if (asRead && read != value) {
        std::int32_t number = 0;
        double real = 0;
        if (kind == Kind::Int)
            asRead = swscanf(read.c_str(), u"%d", &number) == 1 && platform::formatW(u"%d", number) == value;
        else if (kind == Kind::Double)
            asRead = swscanf(read.c_str(), u"%lf", &real) == 1 && platform::formatW(u"%f", real) == value;
        else
            asRead = false;
    }
    static_cast<void>(file->write(sectionName, key, value, asRead));
}

void PrefStore::writeString(
    std::u16string_view path, std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    writeText(path, section, key, value, Kind::String);
}

void PrefStore::writeInt(
    std::u16string_view path, std::u16string_view section, std::u16string_view key, std::int32_t value)
{
    writeText(path, section, key, platform::formatW(u"%d", value), Kind::Int);
}

void PrefStore::writeDouble(
    std::u16string_view path, std::u16string_view section, std::u16string_view key, double value)
{
    writeText(path, section, key, platform::formatW(u"%f", value), Kind::Double);
}
