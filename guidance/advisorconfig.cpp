/*
 * Reads the advice configuration from loose files or an SFS container and publishes it as
 * reference-counted tables. A load turns the path into a folder and perhaps a container to mount,
 * reads the general texts and decision tables, then the sentence and distance columns picked by
 * the speech options. While the configuration stays loaded, a change of column rereads just those
 * columns and carries the rest over. A change builds a new table object and swaps the pointer, so
 * a snapshot handed out earlier keeps its contents. One lock guards the state; it must be
 * re-entrant, because load holds it while calling open and close.
 */
#include "guidance/advisorconfig.h"

#include "foundation/debugtrace.h"
#include "mapdata/cache/rawfile.h"
#include "mapdata/storage/sfsfile.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/text/wtext.h"

#include <new>
#include <utility>

namespace {

// Ends in a separator because openFile joins folder and file name without adding one.
constexpr std::u16string_view kDefaultFolder = u"\\CONFIGFILES\\";
constexpr std::u16string_view kDefaultContainer = u"\\CONFIGFILES\\ADVISOR.SFS";

// Open modes of both file kinds: read, shared for reading, existing file,
// sequential scan.
constexpr unsigned kRead = 0;
constexpr unsigned kShareRead = 1;
constexpr unsigned kOpenExisting = 2;
constexpr unsigned kSequential = 1;

// The accessors of AdvisorTables return references, so their fallback has to be an object that
// outlives the call.
const AdvisorTextMap& emptyMap()
{
    static platform::NeverDestroyed<const AdvisorTextMap> empty;
    return *empty;
}

const DecisionTableSet& emptySet()
{
    static platform::NeverDestroyed<const DecisionTableSet> empty;
    return *empty;
}

// Takes rvalues only: for an lvalue T would be a reference type, which new cannot create. The
// source map is moved from, not copied.
template <class T> zeb::RefCntPtr<const T, zeb::MTModel> share(T&& value)
{
    return zeb::adopt<zeb::RefCntPtr<const T, zeb::MTModel>>(new (std::nothrow) T(std::move(value)));
}

AdvisorTablesPtr makeTables(AdvisorTextMapPtr general, AdvisorTextMapPtr sentences,
    AdvisorTextMapPtr distances, DecisionTableSetPtr decisionTables)
{
    return zeb::adopt<AdvisorTablesPtr>(new (std::nothrow) AdvisorTables(
        std::move(general), std::move(sentences), std::move(distances), std::move(decisionTables)));
}

AdvisorTablesPtr emptyTables() { return makeTables({}, {}, {}, {}); }

// Paths compare as the device compares them: without case, "\" and "/" alike.
std::u16string pathKey(std::u16string_view path)
{
    // For example, "\ConfigFiles/advisor.sfs" becomes "\CONFIGFILES\ADVISOR.SFS".
    std::u16string key(path);
    for (char16_t& c : key) {
        c = c == u'/' ? u'\\' : towupper(c);
    }
    return key;
}

// The result has no trailing separator: "\CONFIGFILES\ADVISOR.SFS" gives "\CONFIGFILES". A path
// without a separator comes back whole.
std::u16string folderOf(std::u16string_view path)
{
    const std::size_t slash = path.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(0, slash));
}

} // namespace

AdvisorTables::AdvisorTables(AdvisorTextMapPtr general, AdvisorTextMapPtr sentences,
    AdvisorTextMapPtr distances, DecisionTableSetPtr decisionTables)
    : m_general(std::move(general))
    , m_sentences(std::move(sentences))
    , m_distances(std::move(distances))
    , m_decisionTables(std::move(decisionTables))
{
}

// An empty pointer, as in emptyTables, reads as an empty map, so callers need no null check.
const AdvisorTextMap& AdvisorTables::general() const { return m_general ? *m_general : emptyMap(); }
const AdvisorTextMap& AdvisorTables::sentences() const { return m_sentences ? *m_sentences : emptyMap(); }
const AdvisorTextMap& AdvisorTables::distances() const { return m_distances ? *m_distances : emptyMap(); }
const DecisionTableSet& AdvisorTables::decisionTables() const
{
    return m_decisionTables ? *m_decisionTables : emptySet();
}

namespace {
platform::NeverDestroyed<AdvisorConfig>& holder()
{
    static platform::NeverDestroyed<AdvisorConfig> config;
    return config;
}
} // namespace

AdvisorConfig& AdvisorConfig::instance() { return *holder(); }

void AdvisorConfig::resetForTests()
{
    // The order matters: close still needs the container name and the mounts, and resetState then
    // wipes what is left.
    AdvisorConfig& config = instance();
    ScopedLockGuard guard(config.m_lock);
    config.close();
    SfsLibrary::close(config.m_mounts);
    config.resetState();
}

AdvisorConfig::AdvisorConfig() { resetState(); }

// Takes no lock itself; it runs in the constructor and under the guard of resetForTests. The value
// -1 marks that no column has been read yet.
void AdvisorConfig::resetState()
{
    m_folder = kDefaultFolder;
    m_container.clear();
    m_tables = emptyTables();
    m_loaded = false;
    m_fault = {};
    m_lastColumn = -1;
    m_lastKind = -1;
    m_lastBeep = false;
    m_lastFoot = false;
}

// Answers tables even when the configuration was not found; loaded() and fault() tell the
// difference. Calling it again with the same options after a successful load reads no file and
// returns the same snapshot.
AdvisorTablesPtr AdvisorConfig::load(std::u16string_view path, const SpeechOptions& options)
{
    ScopedLockGuard guard(m_lock);
    const std::int32_t column = std::int32_t(options.languageCode);
    const std::int32_t kind = std::int32_t(options.guidanceKind);

    // A changed foot flag forces a full reload. A changed beep flag does so only while the foot
    // flag is off; with it on, the new beep value is just recorded below.
    if (options.footFlag != m_lastFoot || (!m_lastFoot && options.beepFlag != m_lastBeep)) {
        close();
        m_loaded = false;
        m_lastColumn = -1;
        m_lastKind = -1;
    }

    // Taken after the possible close above, so a forced reload does not start from the old tables.
    // Otherwise the general texts and decision tables are shared with the next snapshot without
    // being read again.
    const AdvisorTablesPtr previous = m_tables;
    AdvisorTextMapPtr general = previous->generalPtr();
    DecisionTableSetPtr decisionTables = previous->decisionTablesPtr();
    bool changed = false;
    bool readAll = false;
    if (!m_loaded) {
        // A load that found no configuration starts from scratch each time,
        // so a container that appears later is mounted and read.
        close();
        open(path);
        AdvisorTextMap generalMap;
        const int gotGeneral = readGeneralProperties(generalMap, m_folder);
        DecisionTableSet set;
        const int gotTables = readDecisionTables(set, m_folder);
        general = share(std::move(generalMap));
        // When the parser reports failure, whatever it had put into the set is dropped, so the
        // decision tables read as empty.
        decisionTables = gotTables ? share(std::move(set)) : DecisionTableSetPtr();
        m_loaded = gotGeneral && gotTables;
        if (m_loaded)
            m_fault = {};
        else
            noteFault(gotGeneral);
        changed = true;
        readAll = true;
    }

    AdvisorTextMapPtr sentences;
    AdvisorTextMapPtr distances;
    // Going from language code 2 to 3 with the same kind, for instance, reads the sentence files
    // at column 3 and also reads "SOD.csv" again at the unchanged kind.
    if (readAll || column != m_lastColumn || kind != m_lastKind || options.footFlag != m_lastFoot) {
        AdvisorTextMap sentenceMap;
        static_cast<void>(readSentenceTables(sentenceMap, m_folder, column));
        // Starts from a copy because readDestinationTable clears the map only once the file is
        // open: if "SOD.csv" cannot be opened, the earlier distances survive.
        AdvisorTextMap distanceMap = m_tables->distances();
        static_cast<void>(readDestinationTable(distanceMap, m_folder, kind));
        sentences = share(std::move(sentenceMap));
        distances = share(std::move(distanceMap));
        m_lastColumn = column;
        m_lastKind = kind;
        changed = true;
    }
    if (!m_loaded) {
        // Read again, with everything else, at the next load.
        m_lastColumn = -1;
        m_lastKind = -1;
    }
    // Stored last, since the comparisons above need the flags of the previous load.
    m_lastBeep = options.beepFlag;
    m_lastFoot = options.footFlag;

    if (changed) {
        // Every change reads the sentence files and "SOD.csv" (step 3).
        AdvisorTablesPtr next = makeTables(
            std::move(general), std::move(sentences), std::move(distances), std::move(decisionTables));
        // If the allocation failed, the tables in place stay current, so m_tables is not replaced
        // by an empty pointer.
        if (next) {
            m_tables = std::move(next);
        }
    }
    return m_tables;
}

AdvisorTablesPtr AdvisorConfig::tables() const
{
    ScopedLockGuard guard(m_lock);
    return m_tables;
}

// Matches on the folder the container lies in, not on its file name, and through pathKey, so case
// and slash direction do not matter.
bool AdvisorConfig::holdsContainer() const
{
    if (m_container.empty()) {
        return false;
    }
    const std::u16string wanted = pathKey(folderOf(m_container));
    for (const std::u16string& folder : m_mounts.folders()) {
        if (pathKey(folder) == wanted) {
            return true;
        }
    }
    return false;
}

// Sets folder and container from the path and leaves the folder with a trailing separator.
// "\maps\Advisor.sfs" gives the container "\MAPS\ADVISOR.SFS" and the folder "\MAPS\"; "\maps"
// gives no container and the folder "\MAPS\".
void AdvisorConfig::open(std::u16string_view path)
{
    ScopedLockGuard guard(m_lock);
    if (path.empty() || path == u"\\") {
        m_folder = kDefaultFolder;
        m_container = kDefaultContainer;
    } else {
        std::u16string upper(path);
        for (char16_t& c : upper) {
            c = towupper(c);
        }
        if (upper.find(u".SFS") != std::u16string::npos) {
            m_container = upper;
            m_folder = folderOf(upper) + u"\\";
        } else {
            m_container.clear();
            m_folder = upper;
            if (m_folder.back() != u'\\' && m_folder.back() != u'/') {
                m_folder += u'\\';
            }
        }
    }
    // A mount that close left in place is used again instead of being opened twice. A failed mount
    // is not reported here; it shows when the files cannot be read, and load then notes the fault.
    if (!m_container.empty() && !holdsContainer()) {
        static_cast<void>(SfsLibrary::open(m_mounts, m_container.c_str()));
    }
}

void AdvisorConfig::close()
{
    ScopedLockGuard guard(m_lock);
    // Has to run before the container name is cleared, because holdsContainer answers false for an
    // empty name.
    if (holdsContainer()) {
        static_cast<void>(SfsLibrary::unmountUnused(m_mounts));
    }
    m_container.clear();
    if (AdvisorTablesPtr empty = emptyTables()) {
        m_tables = std::move(empty);
    }
    // Nothing is loaded any more: the next load reads the configuration again
    // instead of answering the empty tables.
    m_loaded = false;
    m_lastColumn = -1;
    m_lastKind = -1;
}

// Tries the path as a plain file first and as an SfsFile second, so a loose file wins over one of
// the same path in a container. Empty when neither opens or memory runs out.
std::unique_ptr<AdvisorCsvStream> AdvisorConfig::openFile(
    std::u16string_view folder, std::u16string_view name)
{
    std::u16string path(folder);
    path += name;
    std::unique_ptr<IRandomFile> file(new (std::nothrow) RawFile());
    if (!file) {
        return nullptr;
    }
    if (!file->open(path.c_str(), kRead, kShareRead, kOpenExisting, kSequential)) {
        file.reset(new (std::nothrow) SfsFile());
        if (!file || !file->open(path.c_str(), kRead, kShareRead, kOpenExisting, kSequential)) {
            return nullptr;
        }
    }
    return std::unique_ptr<AdvisorCsvStream>(new (std::nothrow) AdvisorCsvStream(std::move(file)));
}

int AdvisorConfig::readGeneralProperties(AdvisorTextMap& general, std::u16string_view folder)
{
    const std::unique_ptr<AdvisorCsvStream> stream = openFile(folder, u"General.properties");
    if (!stream) {
        return 0;
    }
    return ReadAdvisorCsvTable(general, *stream, 0);
}

// Merges three files into one map, all read at the same column. A file that does not open is
// skipped and the result is still 1, so missing sentences do not make a load fail.
int AdvisorConfig::readSentenceTables(AdvisorTextMap& sentences, std::u16string_view folder, int column)
{
    sentences.clear();
    for (const std::u16string_view name : { u"SOA.csv", u"SpokenDistances.csv", u"RouteNumbers.csv" }) {
        if (const std::unique_ptr<AdvisorCsvStream> stream = openFile(folder, name)) {
            static_cast<void>(ReadAdvisorCsvTable(sentences, *stream, column));
        }
    }
    return 1;
}

int AdvisorConfig::readDestinationTable(AdvisorTextMap& distances, std::u16string_view folder, int column)
{
    const std::unique_ptr<AdvisorCsvStream> stream = openFile(folder, u"SOD.csv");
    if (!stream) {
        return 0;
    }
    distances.clear();
    return ReadAdvisorCsvTable(distances, *stream, column);
}

int AdvisorConfig::readDecisionTables(DecisionTableSet& set, std::u16string_view folder)
{
    const std::unique_ptr<AdvisorCsvStream> stream = openFile(folder, u"DecisionTables.csv");
    if (!stream) {
        return 0;
    }
    return ParseDecisionTables(*stream, set);
}

// Names the file behind a failed load: the container if one is set, otherwise the first of the two
// required files that failed. With "General.properties" read, that is "DecisionTables.csv", called
// damaged if it exists and "cannot open" if not.
void AdvisorConfig::noteFault(bool gotGeneral)
{
    Fault fault;
    if (!m_container.empty()) {
        // A container that is there but did not mount, or mounted without
        // the configuration's files, is damaged.
        fault.file = m_container;
        fault.damaged
            = holdsContainer() || GetFileAttributesW(m_container.c_str()) != INVALID_FILE_ATTRIBUTES;
    } else {
        fault.file = m_folder + (gotGeneral ? u"DecisionTables.csv" : u"General.properties");
        fault.damaged = GetFileAttributesW(fault.file.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // A failed load is retried on the next call, so an unchanged fault is traced once. A
    // successful load clears m_fault, which lets the same fault be traced again later.
    if (fault == m_fault)
        return;
    m_fault = fault;
    DebugTrace(u"AdvisorConfig: %s: %s; advices cannot be made\n", fault.file.c_str(),
        fault.damaged ? u"damaged" : u"cannot open");
}

// Returns a copy made under the lock, as the string getters below do, so a load on another thread
// cannot change it while the caller reads it.
AdvisorConfig::Fault AdvisorConfig::fault() const
{
    ScopedLockGuard guard(m_lock);
    return m_fault;
}

std::u16string AdvisorConfig::folder() const
{
    ScopedLockGuard guard(m_lock);
    return m_folder;
}

std::u16string AdvisorConfig::container() const
{
    ScopedLockGuard guard(m_lock);
    return m_container;
}

bool AdvisorConfig::loaded() const
{
    ScopedLockGuard guard(m_lock);
    return m_loaded;
}

std::int32_t AdvisorConfig::lastColumn() const
{
    ScopedLockGuard guard(m_lock);
    return m_lastColumn;
}

std::int32_t AdvisorConfig::lastKind() const
{
    ScopedLockGuard guard(m_lock);
    return m_lastKind;
}

bool AdvisorConfig::lastBeep() const
{
    ScopedLockGuard guard(m_lock);
    return m_lastBeep;
}

bool AdvisorConfig::lastFoot() const
{
    ScopedLockGuard guard(m_lock);
    return m_lastFoot;
}
