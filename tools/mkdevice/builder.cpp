/*
 * Builds a device root folder on the host from the statements of a manifest. A run checks the
 * root, loads what the last run recorded, executes the statements in order and stops at the first
 * that fails; it then removes files that no statement produced any more, or after a failure keeps
 * the old records, and saves the new state. Two records carry this from run to run: the owner of
 * each generated file, and one content key per data set and step. An equal key lets a data set or
 * step be carried over without running it; other content is compared byte by byte and written only
 * when it differs.
 */
#include "tools/mkdevice/builder.h"

#include "foundation/profile.h"
#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/files/fileapi.h"
#include "platform/text/codepage.h"
#include "tools/mapgen/generator.h"
#include "tools/mkdevice/hash.h"
#include "tools/mkdevice/manifest.h"
#include "tools/mkdevice/registryseed.h"
#include "tools/mkdevice/steps/steps.h"
#include "tools/osmimport/osmimport.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mkdevice {
namespace {

// Lies inside the device root, so emptying the root also drops the recorded files and keys, and
// the next run starts without them.
constexpr const char* kStateFolder = ".mkdevice";
// Compared as a whole with the stamp file, so a root stamped with any other text counts as foreign
// and is refused when it is not empty.
constexpr std::string_view kStamp = "mkdevice device root\n";
// The sentinel that tells a missing ini key from a present one.
constexpr const char16_t* kMissing = u"\x01mkdevice: no such key\x01";

// Gives false when the file cannot be opened or a read fails. After a failed open the caller's
// bytes are unchanged; after a failed read they hold what came before the error, so use them only
// on true.
bool readHostFile(const std::string& path, std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes.clear();
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it has to be asked before fclose.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Writes a state file of the root unless it already holds these bytes.
bool writeStateFile(const std::string& path, std::string_view bytes)
{
    std::string old;
    // An old file that cannot be read counts as different, so a missing state file is simply
    // written.
    if (readHostFile(path, old) && old == bytes)
        return true;
    return platform::replaceFileAtomically(path, bytes);
}

std::string utf8(const std::u16string& text) { return platform::toUtf8(text); }

// Adds a data file or a whole folder (names and contents) to a key.
void hashPath(ContentHash& hash, const std::string& base, const std::string& relative)
{
    const std::string host = base + "/" + relative;
    // The name goes in before the contents, so that renaming an input changes the key even when
    // its bytes stay the same.
    hash.addText(relative);
    std::error_code ec;
    if (fs::is_directory(host, ec)) {
        for (const std::string& file : listFilesBelow(host)) {
            std::string bytes;
            hash.addText(file);
            if (readHostFile(host + "/" + file, bytes))
                hash.addText(bytes);
        }
        return;
    }
    std::string bytes;
    if (readHostFile(host, bytes))
        hash.addText(bytes);
    else
        hash.addText("\x01missing");
}

// The attribution of a data set made from an OpenStreetMap extract (UTF-8,
// CR LF), for the data folder's ATTRIBUTION.txt.
std::string attributionText(const std::string& extractName)
{
    std::string text = "\u00a9 OpenStreetMap contributors, ODbL 1.0\r\n\r\n";
    text += "The map data of this folder is made from the OpenStreetMap extract " + extractName + ".\r\n";
    text += "It is available under the Open Database License (ODbL) 1.0:\r\n";
    text += "https://opendatacommons.org/licenses/odbl/1-0/\r\n";
    text += "Copyright and licence of OpenStreetMap: https://www.openstreetmap.org/copyright\r\n";
    return text;
}

// One generated file of the root. The owner is "copy", "tree", "dataset:NAME" or "step:NAME";
// carryOver uses it to find the files that belong to a data set or step.
struct Entry {
    std::string owner;
    std::u16string devicePath;
};

// Executes one manifest against one root. The m_old members hold what the last run left, the m_new
// members what this run produced or carried over; their difference is what removeStale deletes. An
// object is meant for a single run, since the lists and counters are not reset.
class Builder : public StepContext {
public:
    Builder(const Options& options, const Manifest& manifest, std::FILE* out, std::FILE* err)
        : m_options(options)
        , m_manifest(manifest)
        , m_out(out)
        , m_err(err)
        , m_state(options.root + "/" + kStateFolder)
    {
    }

    // Returns the status of prepareRoot when the root cannot be used, 1 when a statement failed,
    // otherwise 0. State is saved in both of the latter cases.
    int run()
    {
        const auto start = std::chrono::steady_clock::now();
        if (const int status = prepareRoot())
            return status;
        // Has to precede the statements: they reach files through device paths, which are resolved
        // against this root.
        platform::setDeviceRoot(m_options.root);
        loadState();
        // Registry seeds do not pass through writeOwned, so the file is read before and after the
        // statements, and the comparison decides whether it is reported as written.
        std::string registryBefore;
        const bool hadRegistry = readHostFile(m_options.root + "/registry.reg", registryBefore);

        bool ok = true;
        for (const Statement& s : m_manifest.statements) {
            if (!statement(s)) {
                std::fprintf(
                    m_err, "mkdevice: %s:%d: %s\n", m_manifest.fileName.c_str(), s.line, m_error.c_str());
                ok = false;
                break;
            }
        }
        // Stale files may be removed only after all statements ran. After an early stop the new
        // entries lack the files of the statements not reached, and these would look stale
        // although the manifest still wants them.
        if (ok)
            removeStale();
        else
            keepOldEntries();
        saveState();

        std::string registryAfter;
        if (readHostFile(m_options.root + "/registry.reg", registryAfter)) {
            // The registry counts as one file of the root, whether or not it changed, just as
            // writeOwned counts unchanged files.
            ++m_files;
            if (!hadRegistry || registryAfter != registryBefore) {
                ++m_changed;
                std::fprintf(m_out, "write\t\\registry.reg\t%zu\n", registryAfter.size());
            }
        }
        const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
        std::fprintf(
            m_out, "files\t%d\tchanged\t%d\tms\t%lld\n", m_files, m_changed, static_cast<long long>(ms));
        return ok ? 0 : 1;
    }

    // StepContext
    bool writeFile(const std::u16string& devicePath, std::string_view bytes) override
    {
        // The path comes from a step, so it is normalised first and refused if it would lead out
        // of the root. On failure m_error holds the reason, which step() reports when the step
        // gives no message of its own.
        std::u16string normal;
        if (!normaliseDevicePath(devicePath, normal)) {
            m_error = "\"" + utf8(devicePath) + "\" leaves the device root";
            return false;
        }
        // m_owner is set only while a step runs; it ties the file to that step, so that a later
        // run can carry it over or remove it.
        return writeOwned(normal, bytes, m_owner);
    }
    bool makeFolder(const std::u16string& devicePath) override
    {
        std::u16string normal;
        if (!normaliseDevicePath(devicePath, normal)) {
            m_error = "\"" + utf8(devicePath) + "\" leaves the device root";
            return false;
        }
        // Folders are created but not recorded, so removeStale does not delete them when the step
        // stops asking for them.
        return ensureFolder(normal);
    }
    std::u16string variable(const std::string& name) const override
    {
        // An unknown name gives an empty string, which the caller cannot tell from a variable that
        // is defined as empty.
        auto it = m_manifest.variables.find(name);
        return it == m_manifest.variables.end() ? std::u16string() : it->second;
    }
    const std::string& dataDir() const override { return m_options.dataDir; }
    const std::string& sharedDir() const override { return m_options.sharedDir; }
    const std::string& cacheDir() const override { return m_options.cacheDir; }

private:
    // The root must be empty or carry the stamp; --reset empties it. The exit
    // status of a failure (1 for a root that is refused, 2 for one that cannot
    // be made or written), or 0.
    int prepareRoot()
    {
        std::error_code ec;
        // The error code is not looked at here; the folder test that follows decides, and it also
        // catches a path that names a file.
        fs::create_directories(m_options.root, ec);
        if (!fs::is_directory(m_options.root, ec)) {
            std::fprintf(m_err, "mkdevice: %s: not a folder\n", m_options.root.c_str());
            return 2;
        }
        const bool empty = fs::is_empty(m_options.root, ec);
        std::string stamp;
        // Both the presence and the exact text of the stamp count. This test comes before anything
        // in the folder is deleted or written, so that a mistyped root does not cost the user a
        // folder of other files.
        const bool stamped = readHostFile(m_state + "/stamp", stamp) && stamp == kStamp;
        if (!empty && !stamped) {
            std::fprintf(m_err,
                "mkdevice: %s is not empty and is no device root that mkdevice built; nothing changed\n",
                m_options.root.c_str());
            return 1;
        }
        // A root that is not empty gets this far only with a valid stamp, so a reset empties
        // nothing but a root that was built here. Seeded user files go as well.
        if (m_options.reset && !empty) {
            // remove_all removes a symbolic link itself, never what it points to.
            for (fs::directory_iterator it(m_options.root, ec), end; !ec && it != end; it.increment(ec))
                fs::remove_all(it->path(), ec);
        }
        // Needed after a reset too, which has just removed the state folder together with the old
        // stamp. Without the stamp the next run would refuse the root.
        fs::create_directories(m_state, ec);
        if (!writeStateFile(m_state + "/stamp", kStamp)) {
            std::fprintf(m_err, "mkdevice: %s: cannot write the stamp\n", m_state.c_str());
            return 2;
        }
        return 0;
    }

    // Reads the two state files, one record per line, split at the first tab: "copy", a tab and
    // "\App\a.ini" gives the owner "copy" and that path. Lines without a tab are skipped. Missing
    // files leave the lists empty, so nothing is carried over and nothing is removed.
    void loadState()
    {
        std::string text;
        if (readHostFile(m_state + "/files", text)) {
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line)) {
                const std::size_t tab = line.find('\t');
                if (tab != std::string::npos)
                    m_oldEntries.push_back({ line.substr(0, tab), platform::fromUtf8(line.substr(tab + 1)) });
            }
        }
        if (readHostFile(m_state + "/keys", text)) {
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line)) {
                const std::size_t tab = line.find('\t');
                if (tab != std::string::npos)
                    m_oldKeys[line.substr(0, tab)] = line.substr(tab + 1);
            }
        }
    }

    // Writes the records that the next loadState reads. Sorting by path gives the same text for
    // the same set of files, so writeStateFile leaves the state untouched when nothing changed.
    void saveState()
    {
        std::map<std::u16string, Entry> sorted;
        for (const auto& [key, entry] : m_newEntries)
            sorted[entry.devicePath] = entry;
        std::string files;
        for (const auto& [path, entry] : sorted)
            files += entry.owner + "\t" + utf8(path) + "\n";
        std::string keys;
        for (const auto& [owner, key] : m_newKeys)
            keys += owner + "\t" + key + "\n";
        if (!writeStateFile(m_state + "/files", files) || !writeStateFile(m_state + "/keys", keys))
            std::fprintf(m_err, "mkdevice: cannot write the state in %s\n", m_state.c_str());
        // The staging folders are needed only until their data sets are shipped. They are cleared
        // after a failed run too, because saveState runs in both cases.
        std::error_code ec;
        fs::remove_all(m_state + "/staging", ec);
    }

    // After a failure nothing is removed, and what the state knew stays known.
    void keepOldEntries()
    {
        // emplace does not replace an existing entry, so whatever this run already recorded wins
        // and only the gaps are filled from the old state. Paths are compared by devicePathKey, as
        // in the rest of the class.
        for (const Entry& entry : m_oldEntries)
            m_newEntries.emplace(devicePathKey(entry.devicePath), entry);
        for (const auto& [owner, key] : m_oldKeys)
            m_newKeys.emplace(owner, key);
    }

    // Deletes the files that the last run recorded and this one did not, for example those of a
    // statement taken out of the manifest. A file that cannot be deleted is reported but does not
    // fail the run.
    void removeStale()
    {
        for (const Entry& entry : m_oldEntries) {
            if (m_newEntries.count(devicePathKey(entry.devicePath)))
                continue;
            // Already gone by other means: there is nothing to delete, and it is neither counted
            // nor printed.
            if (GetFileAttributesW(entry.devicePath.c_str()) == INVALID_FILE_ATTRIBUTES)
                continue;
            if (DeleteFileW(entry.devicePath.c_str())) {
                ++m_changed;
                std::fprintf(m_out, "remove\t%s\n", utf8(entry.devicePath).c_str());
            } else {
                std::fprintf(m_err, "mkdevice: cannot remove %s\n", utf8(entry.devicePath).c_str());
            }
        }
    }

    // Stores the message that run() prints with the manifest line, and returns false so that a
    // caller can write "return fail(...)".
    bool fail(std::string message)
    {
        m_error = std::move(message);
        return false;
    }

    // Creates each missing folder along a path, outermost first, because CreateDirectoryW makes
    // only one level at a time. The path has to start with a backslash, which the start at
    // position 1 skips. For "\a\b" the prefixes are "\a" (next is 2) and "\a\b" (next is the size,
    // 4); then pos is 5 and the loop ends.
    bool ensureFolder(const std::u16string& devicePath)
    {
        std::u16string prefix;
        std::size_t pos = 1;
        while (pos <= devicePath.size()) {
            std::size_t next = devicePath.find(u'\\', pos);
            if (next == std::u16string::npos)
                next = devicePath.size();
            prefix = devicePath.substr(0, next);
            const DWORD attributes = GetFileAttributesW(prefix.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                if (!CreateDirectoryW(prefix.c_str(), nullptr))
                    return fail("cannot create the folder " + utf8(prefix));
            } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                // An existing file is not replaced by a folder; the statement fails instead.
                return fail(utf8(prefix) + " is a file where a folder belongs");
            }
            pos = next + 1;
        }
        return true;
    }

    // Finds the host file for a device path and creates the folders above it if needed.
    // PathNotFound means that a parent is missing, so the parents are made and the path is mapped
    // a second time.
    bool hostPathOf(const std::u16string& devicePath, std::string& host)
    {
        platform::PathStatus status = platform::mapDevicePath(devicePath, host);
        if (status == platform::PathStatus::PathNotFound) {
            const std::size_t slash = devicePath.rfind(u'\\');
            // A slash at position 0 means that the file lies directly in the root, where there is
            // no parent folder to create.
            if (slash != 0 && slash != std::u16string::npos && !ensureFolder(devicePath.substr(0, slash)))
                return false;
            status = platform::mapDevicePath(devicePath, host);
        }
        // NotFound is no failure here: the folder exists and only the file itself is missing,
        // which is the normal case for a new file.
        if (status != platform::PathStatus::Ok && status != platform::PathStatus::NotFound)
            return fail("the device path " + utf8(devicePath) + " cannot be written");
        return true;
    }

    // Content mkdevice owns: written when it differs, recorded for removal.
    bool writeOwned(const std::u16string& devicePath, std::string_view bytes, const std::string& owner)
    {
        std::string host;
        if (!hostPathOf(devicePath, host))
            return false;
        // Counted and recorded before the comparison, because an unchanged file belongs to the
        // root as well; without its entry removeStale would delete it. When two statements write
        // the same path, the later owner replaces the earlier one in the map, while m_files counts
        // both.
        ++m_files;
        m_newEntries[devicePathKey(devicePath)] = { owner, devicePath };
        std::string old;
        if (readHostFile(host, old) && old == bytes)
            return true;
        // The atomic replacement means that an interrupted run leaves the old file or the new one,
        // not a half-written mix.
        if (!platform::replaceFileAtomically(host, bytes))
            return fail("cannot write " + utf8(devicePath));
        ++m_changed;
        std::fprintf(m_out, "write\t%s\t%zu\n", utf8(devicePath).c_str(), bytes.size());
        return true;
    }

    // The source is relative to the data folder, and the message names it in that form.
    bool readSource(const std::string& source, std::string& bytes)
    {
        if (!readHostFile(m_options.dataDir + "/" + source, bytes))
            return fail("cannot read " + source);
        return true;
    }

    // Executes one statement; on false m_error holds the reason.
    bool statement(const Statement& s)
    {
        switch (s.kind) {
        case Statement::Kind::Folder:
        case Statement::Kind::Mkdir:
            return ensureFolder(s.destination);
        case Statement::Kind::Program:
            // Nothing is written for a program: its path stays in the manifest, where printProgram
            // looks it up.
            return true;
        case Statement::Kind::Copy: {
            std::string bytes;
            // Copies have no content key. The source is read on each run and writeOwned decides by
            // its bytes whether to write.
            return readSource(s.source, bytes) && writeOwned(s.destination, bytes, "copy");
        }
        case Statement::Kind::Tree: {
            if (!ensureFolder(s.destination))
                return false;
            // Files come with host separators and are turned into device paths: "img/a.bmp" below
            // the destination "\App" becomes "\App\img\a.bmp". A file deleted from the source
            // folder is not listed any more, so its copy is removed as stale at the end of the
            // run.
            for (const std::string& file : listFilesBelow(m_options.dataDir + "/" + s.source)) {
                std::string bytes;
                std::u16string target = s.destination + u"\\" + platform::fromUtf8(file);
                std::replace(target.begin(), target.end(), u'/', u'\\');
                if (!readSource(s.source + "/" + file, bytes) || !writeOwned(target, bytes, "tree"))
                    return false;
            }
            return true;
        }
        case Statement::Kind::Seed:
            return seed(s);
        case Statement::Kind::Registry:
            return registry(s);
        case Statement::Kind::Dataset:
            return dataset(s);
        case Statement::Kind::Step:
            return step(s);
        }
        // Reached only for a kind that has no case above, since each case returns.
        return fail("unknown statement");
    }

    // User state: copied when missing, otherwise only missing keys are added.
    bool seed(const Statement& s)
    {
        std::string bytes;
        if (!readSource(s.source, bytes))
            return false;
        // The seeded file is not entered in m_newEntries, neither here nor when keys are merged,
        // so removeStale leaves it alone even when the statement disappears from the manifest.
        if (GetFileAttributesW(s.destination.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::string host;
            if (!hostPathOf(s.destination, host))
                return false;
            ++m_files;
            if (!platform::replaceFileAtomically(host, bytes))
                return fail("cannot write " + utf8(s.destination));
            ++m_changed;
            std::fprintf(m_out, "write\t%s\t%zu\n", utf8(s.destination).c_str(), bytes.size());
            return true;
        }
        ++m_files;
        // The seed is decoded as code page 1252 for the merge, while the first copy above takes
        // its bytes over unchanged.
        const std::u16string text = platform::toWide(bytes, 1252);
        std::u16string section;
        bool changed = false;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find(u'\n', pos);
            // The last line may lack a newline; end is then the size of the text, and pos moves
            // past it and ends the loop.
            if (end == std::u16string::npos)
                end = text.size();
            std::u16string line = text.substr(pos, end - pos);
            pos = end + 1;
            // Removes the carriage return of CR LF files along with trailing blanks, which would
            // otherwise become part of the value.
            while (!line.empty() && (line.back() == u'\r' || line.back() == u' '))
                line.pop_back();
            while (!line.empty() && line.front() == u' ')
                line.erase(0, 1);
            if (line.empty() || line[0] == u';')
                continue;
            if (line[0] == u'[') {
                // For "[Main]" the bracket is at 5, so 4 characters from position 1 give "Main".
                // Without a closing bracket the rest of the line is the name.
                const std::size_t close = line.find(u']');
                section = line.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
                continue;
            }
            const std::size_t equals = line.find(u'=');
            // Lines that are not assignments are skipped, and so are keys before the first
            // section, which have no section to be written to.
            if (equals == std::u16string::npos || section.empty())
                continue;
            // Split at the first equals sign, so the value may contain more of them: "Path = a=b"
            // gives the key "Path" and the value "a=b" once the blanks are trimmed.
            std::u16string key = line.substr(0, equals);
            std::u16string value = line.substr(equals + 1);
            while (!key.empty() && key.back() == u' ')
                key.pop_back();
            while (!value.empty() && value.front() == u' ')
                value.erase(0, 1);
            std::u16string present;
            ProfileReadString(present, section.c_str(), key.c_str(), s.destination.c_str(), kMissing);
            // Anything but the sentinel is the user's own setting and stays, even when the seed
            // has another value for the key.
            if (present != kMissing)
                continue;
            if (!ProfileWriteString(section.c_str(), key.c_str(), value.c_str(), s.destination.c_str()))
                return fail("cannot add [" + utf8(section) + "] " + utf8(key) + " to " + utf8(s.destination));
            changed = true;
        }
        if (changed) {
            // The profile functions have written the file themselves, so it is read back only to
            // report its new size. A merge that added several keys counts as one change.
            std::string host;
            std::string now;
            if (hostPathOf(s.destination, host))
                readHostFile(host, now);
            ++m_changed;
            std::fprintf(m_out, "write\t%s\t%zu\n", utf8(s.destination).c_str(), now.size());
        }
        return true;
    }

    bool registry(const Statement& s)
    {
        std::string bytes;
        if (!readSource(s.source, bytes))
            return false;
        std::vector<RegistryKeySeed> keys;
        std::string error;
        // The whole seed is parsed before any of it is applied, so a syntax error leaves the
        // registry as the earlier statements made it. The change is reported by run(), not here.
        if (!parseRegistrySeed(bytes, s.source, keys, error) || !applyRegistrySeed(keys, error))
            return fail(error);
        return true;
    }

    // Carries the files of an unchanged data set or step over; false when one is missing.
    bool carryOver(const std::string& owner, const std::string& key)
    {
        // Needs the key of the last run to be equal; a data set or step that is new or has changed
        // inputs has to be built.
        auto old = m_oldKeys.find(owner);
        if (old == m_oldKeys.end() || old->second != key)
            return false;
        // The entries are collected first and recorded only when all their files exist, so a false
        // return leaves the new state as it was. The pointers stay valid because m_oldEntries is
        // not modified after loadState.
        std::vector<const Entry*> entries;
        for (const Entry& entry : m_oldEntries)
            if (entry.owner == owner) {
                // Only existence is checked, not content: a file deleted from the root leads to a
                // rebuild, while one edited in place is carried over as it is. An owner without
                // any files, such as a step that only makes folders, passes as well.
                if (GetFileAttributesW(entry.devicePath.c_str()) == INVALID_FILE_ATTRIBUTES)
                    return false;
                entries.push_back(&entry);
            }
        for (const Entry* entry : entries)
            m_newEntries[devicePathKey(entry->devicePath)] = *entry;
        m_files += static_cast<int>(entries.size());
        // The key has to be carried along with the files, otherwise the run after this one would
        // find no key and build again.
        m_newKeys[owner] = key;
        return true;
    }

    // Writes every file below a host folder under a device folder.
    bool shipFolder(const std::string& host, const std::u16string& devicePath, const std::string& owner)
    {
        // Also makes the folder when the host folder holds no files.
        if (!ensureFolder(devicePath))
            return false;
        for (const std::string& file : listFilesBelow(host)) {
            std::string bytes;
            if (!readHostFile(host + "/" + file, bytes))
                return fail("cannot read " + host + "/" + file);
            std::u16string target = devicePath + u"\\" + platform::fromUtf8(file);
            std::replace(target.begin(), target.end(), u'/', u'\\');
            if (!writeOwned(target, bytes, owner))
                return false;
        }
        return true;
    }

    // Puts a generated data set on the device by the cheapest way that works: carry over the files
    // of the last run, else ship a cached result, else generate it in the staging folder. One key
    // over everything hashed below decides about the first two.
    bool dataset(const Statement& s)
    {
        const auto start = std::chrono::steady_clock::now();
        const std::string owner = "dataset:" + s.name;
        const bool imported = s.datasetKind == "osm";
        // An imported data set's extract lives in the shared data; without
        // it the data set is left out of the device.
        const std::string input = m_options.sharedDir + "/" + s.source;
        std::error_code ec;
        // Skipping counts as success, but nothing is recorded for the owner. If an earlier run had
        // shipped this data set, its files are therefore removed as stale at the end.
        if (imported && (m_options.sharedDir.empty() || !fs::is_regular_file(input, ec))) {
            printTimed("dataset", s.name, "skipped", start);
            return true;
        }
        // The description, or the extract: what the data set is made from.
        std::string sourceBytes;
        if (imported ? !readHostFile(input, sourceBytes) : !readSource(s.source, sourceBytes))
            return fail("cannot read " + (imported ? input : s.source));
        ContentHash hash;
        // The leading word keeps the keys of data sets apart from those of steps, which start with
        // "step".
        hash.addText("dataset");
        hash.addText(s.datasetKind);
        hash.addText(s.sfs ? "sfs" : "plain");
        // These options shape only the import, so they enter the key only for extracts; changing
        // the box alone is enough to import again.
        if (imported) {
            hash.addText(s.source);
            hash.addText(s.bbox);
            hash.addText(s.country);
            hash.addText(s.state);
        }
        hash.addText(sourceBytes);
        // A description may name its own style description: its bytes make
        // the style files too.
        if (!imported) {
            const fs::path style = mapgen::styleDescriptionOf(m_options.dataDir + "/" + s.source);
            std::string styleBytes;
            if (!style.empty()) {
                hash.addText(style.lexically_relative(m_options.dataDir).generic_string());
                hash.addText(
                    readHostFile(style.string(), styleBytes) ? styleBytes : std::string("\x01missing"));
            }
        }
        // The generator is part of this program, so a rebuilt program gives new keys, and data
        // sets are generated afresh instead of being reused from older code.
        hash.addValue(executableHash());
        const std::string key = hash.hex();
        const char* outcome = "unchanged";
        if (!carryOver(owner, key)) {
            outcome = "built";
            std::string folder;
            // The key is part of the cache folder's name, so a result made from other inputs is
            // never found under it, and several variants of a data set can lie side by side.
            const std::string cached = m_options.cacheDir.empty()
                ? std::string()
                : m_options.cacheDir + "/datasets/" + s.name + "-" + key;
            if (!cached.empty() && fs::is_directory(cached, ec)) {
                folder = cached;
            } else {
                folder = m_state + "/staging/" + s.name;
                // Clears what an interrupted run may have left, since stray files in the folder
                // would be shipped and cached with the data set. Only the parent is created here.
                fs::remove_all(folder, ec);
                fs::create_directories(m_state + "/staging", ec);
                mapgen::Options options;
                options.sfs = s.sfs;
                const bool made
                    = imported ? importAndGenerate(s, input, folder, options) : generate(s, folder, options);
                if (!made)
                    return false;
                // Cached before shipping, so the generated result is kept even if writing to the
                // device fails. A failure to cache does not fail the data set.
                if (!cached.empty())
                    storeInCache(folder, cached);
            }
            // Goes through writeOwned, so after a rebuild only the files whose bytes really differ
            // are written and counted as changed.
            if (!shipFolder(folder, s.destination, owner))
                return false;
            // Recorded only after all files are shipped; carryOver records the key itself in the
            // other branch.
            m_newKeys[owner] = key;
        }
        // A data folder has these two as well, empty until traffic tables arrive.
        if (!ensureFolder(s.destination + u"\\db") || !ensureFolder(s.destination + u"\\tmc"))
            return false;
        printTimed("dataset", s.name, outcome, start);
        return true;
    }

    bool generate(const Statement& s, const std::string& folder, const mapgen::Options& options)
    {
        const mapgen::Result result
            = mapgen::generateFromFile(m_options.dataDir + "/" + s.source, folder, options);
        if (!result.ok)
            return fail("data set " + s.name + ": " + result.error);
        return true;
    }

    // Imports an extract of the shared data, generates its data set, and
    // writes the data's attribution beside it.
    bool importAndGenerate(const Statement& s, const std::string& input, const std::string& folder,
        const mapgen::Options& options)
    {
        // The options start at their defaults, and each one is parsed only when the statement
        // gives it; a value that does not parse fails the statement before the extract is
        // imported.
        osmimport::Options import;
        import.name = s.name;
        import.inputName = fs::path(s.source).filename().string();
        if (!s.bbox.empty() && !osmimport::parseBox(s.bbox, import.box))
            return fail("data set " + s.name + ": bad box \"" + s.bbox + "\"");
        import.hasBox = !s.bbox.empty();
        if (!s.country.empty() && !splitAreaOption(s.country, import.countryName, import.countryCode))
            return fail("data set " + s.name + ": bad country \"" + s.country + "\"");
        if (!s.state.empty() && !splitAreaOption(s.state, import.stateName, import.stateCode))
            return fail("data set " + s.name + ": bad state \"" + s.state + "\"");
        // The importer returns a description as text, which goes straight to the generator under
        // the name NAME.txt, without a file in between.
        const osmimport::ImportResult imported = osmimport::importFile(input, import);
        if (!imported.ok)
            return fail("data set " + s.name + ": " + s.source + ": " + imported.error);
        const mapgen::Result result
            = mapgen::generateFromText(imported.description, s.name + ".txt", folder, options);
        if (!result.ok)
            return fail("data set " + s.name + ": " + result.error);
        const std::string attribution
            = platform::toNarrow(platform::fromUtf8(attributionText(import.inputName)), 1252);
        // Written into the generated folder before that is cached and shipped, so the attribution
        // travels with the data on both ways and is owned by the data set.
        if (!platform::replaceFileAtomically(folder + "/ATTRIBUTION.txt", attribution))
            return fail("data set " + s.name + ": cannot write ATTRIBUTION.txt");
        return true;
    }

    // Copies a result into the cache under its final name (a copy beside
    // it, then one rename, so that a parallel run sees all or nothing).
    void storeInCache(const std::string& folder, const std::string& cached)
    {
        std::error_code ec;
        // The process id gives parallel runs separate temporary copies, so they cannot write into
        // each other's folder.
        const std::string temporary = cached + ".tmp" + std::to_string(::getpid());
        fs::create_directories(fs::path(cached).parent_path(), ec);
        fs::remove_all(temporary, ec);
        fs::copy(folder, temporary, fs::copy_options::recursive, ec);
        if (!ec)
            fs::rename(temporary, cached, ec);
        // The rename also fails when another run has already stored a non-empty folder under this
        // name; that one stays and this copy is dropped. Errors are not reported, because the
        // cache only saves time.
        if (ec)
            fs::remove_all(temporary, ec);
    }

    // Runs a named step unless its inputs are unchanged. The step first lists the paths it reads,
    // so the key can be computed without running it.
    bool step(const Statement& s)
    {
        const auto start = std::chrono::steady_clock::now();
        const StepDefinition* definition = findStep(s.name);
        if (!definition)
            return fail("unknown step \"" + s.name + "\"");
        StepInputs inputs;
        std::string error;
        if (!definition->inputs(s.args, inputs, error))
            return fail("step " + s.name + ": " + error);
        ContentHash hash;
        hash.addText("step");
        hash.addText(s.name);
        for (const std::string& arg : s.args)
            hash.addText(arg);
        for (const std::string& path : inputs.dataPaths)
            hashPath(hash, m_options.dataDir, path);
        // Each shared path is hashed even when it is missing. A step that can do without shared
        // data thus runs now, and runs again once the file arrives, because the marker in its key
        // is replaced by the content.
        bool sharedMissing = false;
        for (const std::string& path : inputs.sharedPaths) {
            std::error_code ec;
            if (!fs::exists(m_options.sharedDir + "/" + path, ec))
                sharedMissing = true;
            hashPath(hash, m_options.sharedDir, path);
        }
        hash.addValue(executableHash());
        const std::string owner = "step:" + s.name;
        const char* outcome = "unchanged";
        // As with a skipped data set, nothing is recorded, so files from an earlier run of this
        // step are removed as stale.
        if (inputs.needsShared && sharedMissing) {
            outcome = "skipped";
        } else if (!carryOver(owner, hash.hex())) {
            outcome = "built";
            // The step writes through the StepContext methods of this object, and writeFile takes
            // the owner from here. It is cleared right after the run, also when the step fails.
            m_owner = owner;
            const bool ok = definition->run(*this, s.args, error);
            m_owner.clear();
            // The step's own message goes first; if it gave none, the reason left in m_error by
            // writeFile or makeFolder is used.
            if (!ok)
                return fail("step " + s.name + ": " + (error.empty() ? m_error : error));
            m_newKeys[owner] = hash.hex();
        }
        printTimed("step", s.name, outcome, start);
        return true;
    }

    // Prints one tab-separated line: a step "fonts" that ran for 12 ms gives step, fonts, built,
    // 12. The outcome is built, unchanged or skipped.
    void printTimed(const char* what, const std::string& name, const char* outcome,
        std::chrono::steady_clock::time_point start)
    {
        const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
        std::fprintf(m_out, "%s\t%s\t%s\t%lld\n", what, name.c_str(), outcome, static_cast<long long>(ms));
    }

    // Options and manifest are held by reference and must outlive the builder; build() keeps both
    // alive for the whole run.
    const Options& m_options;
    const Manifest& m_manifest;
    std::FILE* m_out;
    std::FILE* m_err;
    // Host path of the state folder, not a device path.
    std::string m_state;
    std::string m_error;
    // Owner for the files a step writes; empty outside a running step.
    std::string m_owner;
    std::vector<Entry> m_oldEntries;
    std::map<std::string, std::string> m_oldKeys;
    std::map<std::u16string, Entry> m_newEntries; // by devicePathKey
    std::map<std::string, std::string> m_newKeys;
    // Counts files written, carried over and found unchanged; m_changed counts only those written
    // or removed.
    int m_files = 0;
    int m_changed = 0;
};

} // namespace

// Hashes the running program through /proc/self/exe, for use in the keys of data sets and steps.
// It is computed at the first call and kept for the rest of the process, since several statements
// ask for it.
std::uint64_t executableHash()
{
    // Streamed in blocks: holding the whole file would cost more in page
    // faults than the hash itself.
    static const std::uint64_t hash = [] {
        ContentHash h;
        if (std::FILE* file = std::fopen("/proc/self/exe", "rb")) {
            // Static, so that the 64 KiB block does not lie on the stack; the initialiser of the
            // outer static runs only once, so the buffer is not shared between calls.
            static char buffer[1 << 16];
            std::size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                h.addWords(buffer, got);
            std::fclose(file);
        }
        return h.value();
    }();
    return hash;
}

// Reads the manifest; on failure prints the reason and gives the exit status:
// 2 when the manifest cannot be opened (a missing data folder), 1 when it was
// read and refused.
int loadManifest(
    const std::string& dataDir, const std::string& manifestName, Manifest& manifest, std::FILE* err)
{
    const std::string path = dataDir + "/" + manifestName;
    std::string error;
    if (readManifest(path, dataDir, manifest, error))
        return 0;
    std::fprintf(err, "mkdevice: %s\n", error.c_str());
    // readManifest reports both cases as false, so a second attempt to open the file tells a
    // missing manifest from a refused one.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 2;
    std::fclose(file);
    return 1;
}

int build(const Options& options, std::FILE* out, std::FILE* err)
{
    Manifest manifest;
    if (const int status = loadManifest(options.dataDir, options.manifest, manifest, err))
        return status;
    // Step names are checked before the builder touches the root, so a misspelt step changes
    // nothing, instead of stopping the run halfway.
    for (const Statement& s : manifest.statements)
        if (s.kind == Statement::Kind::Step && !findStep(s.name)) {
            std::fprintf(err, "mkdevice: %s:%d: unknown step \"%s\"\n", manifest.fileName.c_str(), s.line,
                s.name.c_str());
            return 1;
        }
    Builder builder(options, manifest, out, err);
    return builder.run();
}

// Answers from the manifest alone, so no device root has to exist. The path goes to out as UTF-8;
// an unknown name gives 1, a manifest that fails to load the status of loadManifest.
int printProgram(const std::string& dataDir, const std::string& manifestName, const std::string& name,
    std::FILE* out, std::FILE* err)
{
    Manifest manifest;
    if (const int status = loadManifest(dataDir, manifestName, manifest, err))
        return status;
    auto it = manifest.programs.find(name);
    if (it == manifest.programs.end()) {
        std::fprintf(err, "mkdevice: the manifest has no program \"%s\"\n", name.c_str());
        return 1;
    }
    std::fprintf(out, "%s\n", platform::toUtf8(it->second).c_str());
    return 0;
}

} // namespace mkdevice
