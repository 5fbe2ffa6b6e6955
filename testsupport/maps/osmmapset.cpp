/*
 * Imports a shared OSM file, generates map data from it and keeps the result in a cache folder
 * that later test programs can reuse. get() hands out one set per distinct source; the constructor
 * derives the folder's name from the input, the options and the running program, and tries load()
 * first. On a miss it builds everything in a staging folder, renames that into place and calls
 * load() again, so fresh and cached sets are read the same way. parseAddress() reads what
 * addressLines() writes, so the two must change together.
 */
#include "testsupport/maps/osmmapset.h"

#include "platform/text/codepage.h"
#include "tools/mapgen/generator.h"
#include "tools/osmimport/osmimport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeAll(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer before the state is tested, so a write that fails only then, as
    // on a full disk, still gives false.
    out.close();
    return static_cast<bool>(out);
}

// FNV-1a, 64 bits.
std::uint64_t hashOf(const std::string& bytes, std::uint64_t h = 14695981039346656037ull)
{
    // Bytes are taken as unsigned: a sign-extended 0xFC would flip the upper bits of the hash as
    // well.
    for (unsigned char c : bytes) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

// Splits at the first '=': "Bavaria=BY" gives "Bavaria" and "BY", while "=BY" and "Bavaria=" are
// refused with both outputs untouched. A second '=' stays in the code.
bool splitPair(const std::string& text, std::string& name, std::string& code)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
        return false;
    }
    name = text.substr(0, eq);
    code = text.substr(eq + 1);
    return true;
}

// One line per written house number, tab-separated, the two names last.
std::string addressLines(const std::vector<osmimport::WrittenAddress>& addresses)
{
    std::string out;
    for (const osmimport::WrittenAddress& a : addresses) {
        char line[160];
        std::snprintf(line, sizeof line, "%c\t%lld\t%.7f\t%.7f\t%u\t%c\t%u\t%d\t", a.osmType,
            static_cast<long long>(a.osmId), a.lon, a.lat, a.number, a.letter ? a.letter : '-', a.streetId,
            a.side);
        // The names are appended outside the fixed buffer, so their length is not bound by its 160
        // bytes. A missing letter was written as '-', since a zero character would end the line
        // early.
        out += line + platform::toUtf8(a.street) + "\t" + platform::toUtf8(a.city) + "\n";
    }
    return out;
}

bool parseAddress(const std::string& line, osmimport::WrittenAddress& a)
{
    char type = 0, letter = 0;
    long long id = 0;
    int used = 0;
    // %n stores the offset where the names begin but is not counted in the result, so a full match
    // returns 8. The names are cut out by hand because they may contain spaces.
    if (std::sscanf(line.c_str(), "%c\t%lld\t%lf\t%lf\t%u\t%c\t%u\t%d\t%n", &type, &id, &a.lon, &a.lat,
            &a.number, &letter, &a.streetId, &a.side, &used)
            != 8
        || used == 0) {
        return false;
    }
    const std::string names = line.substr(static_cast<std::size_t>(used));
    const std::size_t tab = names.rfind('\t');
    if (tab == std::string::npos) {
        return false;
    }
    a.osmType = type;
    a.osmId = id;
    a.letter = letter == '-' ? 0 : letter;
    a.street = platform::fromUtf8(names.substr(0, tab));
    a.city = platform::fromUtf8(names.substr(tab + 1));
    return true;
}

} // namespace

std::string OsmMapSet::sharedFolder() { return std::string(TREKKO_SHARED_DATA) + "/osm"; }

// The lock is held while a set is built, so two threads asking for the same source build it once.
// Sets live behind pointers in the map, which keeps the returned reference valid as more are
// added. A set that failed or was skipped is kept too and is not tried again.
const OsmMapSet& OsmMapSet::get(const Source& source)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<OsmMapSet>> sets;
    const std::string key
        = source.file + "|" + source.bbox + "|" + source.name + "|" + source.country + "|" + source.state;
    std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<OsmMapSet>& set = sets[key];
    if (!set) {
        set.reset(new OsmMapSet(source));
    }
    return *set;
}

std::uint64_t OsmMapSet::count(const std::string& key) const
{
    const auto found = m_report.find(key);
    return found == m_report.end() ? 0 : found->second;
}

OsmMapSet::OsmMapSet(const Source& source)
{
    const std::string input = sharedFolder() + "/" + source.file;
    std::error_code error;
    // A missing input marks the set as skipped, which callers can tell apart from a failed import.
    if (!fs::is_regular_file(input, error)) {
        m_skipped = true;
        m_message = "no shared data at " + input;
        return;
    }
    osmimport::Options options;
    options.name = source.name;
    options.inputName = source.file;
    // An empty box text means no box and is not parsed; the country and state pairs are required.
    if ((!source.bbox.empty() && !osmimport::parseBox(source.bbox, options.box))
        || !splitPair(source.country, options.countryName, options.countryCode)
        || !splitPair(source.state, options.stateName, options.stateCode)) {
        m_message = "bad options";
        return;
    }
    options.hasBox = !source.bbox.empty();
    // The key: the input's bytes, the options, and the program that holds the import and mapgen (its
    // file's time changes with every link), so a changed import never meets an old entry.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const auto linked = fs::last_write_time(program, error).time_since_epoch().count();
    // The hash of the input's bytes seeds the hash of the options, so a change in either gives
    // another folder.
    const std::uint64_t key = hashOf(source.bbox + "|" + source.name + "|" + source.country + "|"
            + source.state + "|" + program.string() + "|" + std::to_string(linked),
        hashOf(readAll(input)));
    char hex[17];
    // Sixteen zero-padded digits plus the terminator fill the 17 characters.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
    const fs::path cache = fs::path(TREKKO_OSM_CACHE_DIR);
    m_folder = (cache / (source.name + "-" + hex)).string();
    if (load()) {
        return;
    }
    fs::create_directories(cache, error);
    // The process id keeps programs that build the same entry at once out of each other's folder.
    // Staging inside the cache folder lets a plain rename publish the entry whole.
    const fs::path staging = cache / (source.name + "-" + hex + ".tmp" + std::to_string(::getpid()));
    fs::remove_all(staging, error);
    fs::create_directories(staging, error);
    const osmimport::ImportResult imported = osmimport::importFile(input, options);
    if (!imported.ok) {
        m_message = input + ": " + imported.error;
        fs::remove_all(staging, error);
        return;
    }
    const mapgen::Result generated = mapgen::generateFromText(
        imported.description, source.name + ".txt", staging / "data", mapgen::Options {});
    if (!generated.ok || !writeAll(staging / "description.txt", imported.description)
        || !writeAll(staging / "report.txt", imported.reportText())
        || !writeAll(staging / "addresses.txt", addressLines(imported.addresses))
        || !writeAll(staging / "summary.txt", generated.summary)) {
        m_message = generated.ok ? "cannot write the cache" : generated.error;
        fs::remove_all(staging, error);
        return;
    }
    // Another program may have finished the same entry first; then its entry stays.
    fs::rename(staging, m_folder, error);
    // A rename onto a folder that already has files fails, so this program drops its own copy and
    // loads the other one below.
    if (error) {
        fs::remove_all(staging, error);
    }
    if (!load()) {
        m_message = "cannot read the cache at " + m_folder;
    }
}

bool OsmMapSet::load()
{
    std::error_code error;
    // The summary's presence is what marks an entry as usable; without it the constructor goes on
    // to generate.
    if (!fs::is_regular_file(fs::path(m_folder) / "summary.txt", error)) {
        return false;
    }
    m_summary = readAll(fs::path(m_folder) / "summary.txt");
    m_report.clear();
    const std::string report = readAll(fs::path(m_folder) / "report.txt");
    std::size_t at = 0;
    while (at < report.size()) {
        std::size_t end = report.find('\n', at);
        if (end == std::string::npos) {
            end = report.size();
        }
        const std::string line = report.substr(at, end - at);
        // The last tab separates the count, so a key may itself contain tabs: "a\tb\t12" is stored
        // as "a\tb" with 12. Lines without a tab are passed over.
        const std::size_t tab = line.rfind('\t');
        if (tab != std::string::npos) {
            m_report[line.substr(0, tab)] = std::strtoull(line.c_str() + tab + 1, nullptr, 10);
        }
        at = end + 1;
    }
    m_addresses.clear();
    const std::string addresses = readAll(fs::path(m_folder) / "addresses.txt");
    at = 0;
    while (at < addresses.size()) {
        std::size_t end = addresses.find('\n', at);
        if (end == std::string::npos) {
            end = addresses.size();
        }
        osmimport::WrittenAddress a;
        // A line that does not parse is left out and does not make the load fail.
        if (parseAddress(addresses.substr(at, end - at), a)) {
            m_addresses.push_back(a);
        }
        at = end + 1;
    }
    m_ok = !m_summary.empty();
    return m_ok;
}

} // namespace testsupport
