// tmcinfo [--root DIR] MAPFOLDER TMCFOLDER [--language N] [--map MAP] QUERY...
// Opens the static traffic tables as the message manager opens them (the map
// folder's containers and "Loc2Cookie.fsr", the tmc folder's "tmcstatic.SFS"
// and the event container of language N) and answers each query in order,
// one tab-separated line per answer, texts in UTF-8:
//   --location ID [--extent E]  a location: its parts, type row, names, area,
//                               line, chain and elements in both directions
//   --event CODE                an event: text, update class, flags, properties
//   --message HEX               a raw message (44 hexadecimal digits) built and
//                               evaluated, with MAP's elements when given
// With --root the folders and MAP are device paths in DIR; without it they are
// host paths, and their deepest common folder is the device root.
// Exit 0 answered; 1 the tables do not open or a location or event is
// missing; 2 a usage error or a folder that cannot be opened.
#include "foundation/widefromnarrow.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/mapdatabase.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"
#include "traffic/tmclocationdb.h"
#include "traffic/tmcmessage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const kUsage
    = "usage: tmcinfo [--root DIR] MAPFOLDER TMCFOLDER [--language N] [--map MAP] QUERY...\n"
      "       QUERY: --location ID [--extent E] | --event CODE | --message HEX\n";

struct Query {
    // Has no default, so a Query is created with its kind; the kind tells which of the fields
    // below count.
    enum class Kind { Location, Event, Message } kind;
    // The location ID or the event code; left at 0 for a message, which uses `raw`.
    std::uint32_t value = 0;
    int extent = 1;
    TmcRawMessage raw {};
};

// Accepts plain decimal digits up to `max` and leaves `out` untouched on failure.
bool parseNumber(const char* text, std::uint32_t max, std::uint32_t& out)
{
    // strtoull would accept leading blanks and a sign, and turn "-1" into a huge number; insisting
    // on a digit at the start rules that out.
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    // Cleared first because strtoull sets errno on overflow but does not reset it on success.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (*end || errno || v > max)
        return false;
    out = std::uint32_t(v);
    return true;
}

// Reads exactly two hexadecimal digits per byte of the block, in upper or lower case. A bad digit
// may leave `out` half filled, so it must be dropped after a false result.
bool parseBlock(const char* text, TmcRawMessage& out)
{
    if (std::strlen(text) != 2 * TmcRawMessage::kBlockSize)
        return false;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'  ? c - 'a' + 10
            : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                    : -1;
    };
    for (std::size_t i = 0; i < TmcRawMessage::kBlockSize; ++i) {
        // The first digit of a pair is the high half: "4F" gives 4 and 15, which is 4 << 4 | 15 =
        // 79.
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.block[i] = std::uint8_t(hi << 4 | lo);
    }
    return true;
}

std::string utf8(const std::string& narrow) { return platform::toUtf8(WideFromNarrow(narrow)); }
std::string utf8(const char16_t* wide) { return platform::toUtf8(wide); }

// Formats the elements as ELEMENT:V0:V1:V2, joined by commas, the element in eight hexadecimal
// digits. An empty list becomes "none", so the output column is not left blank.
std::string refsText(const std::vector<TmcLinkRef>& refs)
{
    if (refs.empty())
        return "none";
    std::string out;
    for (const TmcLinkRef& r : refs) {
        // Eight digits, three colons, three numbers of up to 11 characters and the final zero make
        // 45 bytes, so nothing is cut off.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%08X:%d:%d:%d", unsigned(r.element), int(r.values[0]),
            int(r.values[1]), int(r.values[2]));
        out += (out.empty() ? "" : ",") + std::string(buffer);
    }
    return out;
}

// Joins numbers with commas. Unlike refsText(), an empty list gives an empty text.
template <class T> std::string joined(const std::vector<T>& values)
{
    std::string out;
    for (const T& v : values)
        out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
}

// Prints the block of lines for one location. Returns false when the tables do not have it, after
// a line that says so, and main() turns that into exit status 1.
bool location(ITmcLocationDatabase& db, std::uint32_t id, int extent)
{
    const TmcLocationPtr l = db.location(id);
    if (!l) {
        std::printf("location\t%u\tnone\n", unsigned(id));
        return false;
    }
    std::printf("location\t%u\t%u\t%u\t%u\n", unsigned(l->id()), unsigned(l->countryCode()),
        unsigned(l->tableNumber()), unsigned(TmcIdCode(l->id())));
    // The results of the getters are ignored, so a getter that sets nothing shows as 0.
    std::uint8_t c = 0, t = 0, s = 0;
    (void)l->locationClass(c);
    (void)l->locationType(t);
    (void)l->locationSubtype(s);
    std::printf("type\t%u\t%u\t%u\n", unsigned(c), unsigned(t), unsigned(s));
    std::printf("names\t%s\t%s\t%s\t%s\n", utf8(l->roadNumber()).c_str(), utf8(l->roadName()).c_str(),
        utf8(l->firstName()).c_str(), utf8(l->secondName()).c_str());
    std::printf("area\t%u\t%s\n", unsigned(l->areaRef()), utf8(l->areaName()).c_str());
    std::printf("line\t%u\n", unsigned(l->lineRef()));
    for (bool positive : { true, false }) {
        std::vector<std::uint32_t> ids;
        // "none" is printed when chain() reports failure; a chain that is found but empty gives a
        // blank column.
        const bool found = l->chain(positive, extent, ids);
        std::printf("chain\t%s\t%s\n", positive ? "+" : "-", found ? joined(ids).c_str() : "none");
    }
    for (bool positive : { true, false }) {
        std::vector<TmcLinkRef> refs;
        const bool found = l->links(positive, extent, refs, false, false);
        std::printf("links\t%s\t%s\n", positive ? "+" : "-", found ? refsText(refs).c_str() : "none");
    }
    return true;
}

// Prints the lines for one event, or a "none" line and false when the tables do not have the code.
bool event(ITmcLocationDatabase& db, std::uint16_t code)
{
    const TmcEventPtr e = db.event(code);
    if (!e) {
        std::printf("event\t%u\tnone\n", unsigned(code));
        return false;
    }
    std::printf("event\t%u\t%s\n", unsigned(e->code()), utf8(e->text()).c_str());
    const std::uint32_t updateClass = e->updateClass();
    std::printf("class\t%u\t%s\n", unsigned(updateClass), utf8(e->updateClassName()).c_str());
    std::printf("flags\t%d\t%d\n", e->isCancellation() ? 1 : 0, e->isUnidirectional() ? 1 : 0);
    std::printf("properties\t%u\t%u\t%u\t%u\t%u\n", unsigned(e->property133()), unsigned(e->property134()),
        unsigned(e->property135()), unsigned(e->property136()), unsigned(e->property137()));
    return true;
}

// Returns nothing, because an invalid message is an answer too and leaves the exit status alone.
// The message keeps working with `db` and `engine`, so both must be open during the call.
void message(ITmcLocationDatabase& db, const TmcRawMessage& raw, const TmcEngineHolder& engine, int language)
{
    TmcMessage m(raw, &db, engine, std::uint32_t(language));
    std::printf("message\t%d\t%d\t%d\t%d\n", m.isValid() ? 1 : 0, m.isCancellation() ? 1 : 0,
        m.cancelsAllEvents() ? 1 : 0, m.cancelsAllLocations() ? 1 : 0);
    // An invalid message gets just the line above; the others are left out, so a reader of the
    // output must not expect a fixed number of lines.
    if (!m.isValid())
        return;
    // Runs ahead of the getters below, so the lines show the evaluated message.
    m.evaluate();
    std::printf("key\t%08X\n", unsigned(m.locationAndEvent()));
    std::printf("location\t%u\t%u\t%d\n", unsigned(TmcLocationId(raw)), unsigned(m.extent()),
        raw.direction() ? 1 : 0);
    std::printf("events\t%s\n", joined(m.eventCodes()).c_str());
    std::printf("country\t%u\t%s\n", unsigned(m.countryNumber()), utf8(m.countryText()).c_str());
    std::printf("road\t%s\n", utf8(m.roadText()).c_str());
    std::printf("stretch\t%s\n", utf8(m.stretchText()).c_str());
    std::printf("text\t%s\n", utf8(m.eventText()).c_str());
    std::printf("blocking\t%d\n", m.isBlocking() ? 1 : 0);
    std::string names;
    // An empty record stands in when the message has none, so the "classes" line is printed either
    // way.
    TmcClassNameRecord record;
    if (const TmcClassNameRecordPtr& r = m.classNameHolder().classNameRecord())
        record = *r;
    for (const std::u16string& name : record.names)
        names += (names.empty() ? "" : "|") + platform::toUtf8(name);
    std::printf("classes\t%s\t%u\t%u\t%u\n", names.c_str(), unsigned(record.marker), unsigned(record.first),
        unsigned(record.second));
    std::printf("links\t%s\n", refsText(m.links()).c_str());
    const FloatBox& b = m.boundingBox();
    std::printf("box\t%.6f\t%.6f\t%.6f\t%.6f\n", double(b.lowerX), double(b.lowerY), double(b.upperX),
        double(b.upperY));
}

// The device path of a host path inside the root folder.
std::u16string deviceOf(const std::filesystem::path& path, const std::filesystem::path& root)
{
    // With the root /a, the path /a/b/c gives b/c and then \b\c. The root itself comes out as ".",
    // which is replaced by nothing and leaves a single backslash.
    const std::string inside = path.lexically_relative(root).generic_string();
    std::u16string device = u"\\" + platform::fromUtf8(inside == "." ? "" : inside);
    for (char16_t& c : device)
        if (c == u'/')
            c = u'\\';
    return device;
}

// The deepest folder that holds all the paths.
std::filesystem::path commonFolder(const std::vector<std::filesystem::path>& paths)
{
    // Starts from the first path and shortens it against each one, so the list must not be empty.
    std::filesystem::path common = paths.front();
    for (const std::filesystem::path& p : paths) {
        std::filesystem::path next;
        auto a = common.begin(), b = p.begin();
        // Compares whole path components, not characters: /a/bc and /a/bd share /a, not /a/b.
        for (; a != common.end() && b != p.end() && *a == *b; ++a, ++b)
            next /= *a;
        common = next;
    }
    return common;
}

// Why a folder at a device path cannot be read, or null.
const char* folderProblem(const std::u16string& device)
{
    // A device path that cannot be mapped is reported as missing; one that maps to something other
    // than a folder gets its own text.
    std::string host;
    const platform::PathStatus status = platform::mapDevicePath(device, host);
    if (status != platform::PathStatus::Ok)
        return "no such folder";
    const tools::HostKind kind = tools::hostKind(host);
    return kind == tools::HostKind::Folder ? nullptr
        : kind == tools::HostKind::Missing ? "no such folder"
                                           : "not a folder";
}

// Why the map at a device path (its base path, a file, or a container in its
// folder) cannot be opened at all, or null.
const char* mapProblem(const std::u16string& device)
{
    std::string host;
    const platform::PathStatus status = platform::mapDevicePath(device, host);
    // The path exists as it stands, so the file itself is judged.
    if (status == platform::PathStatus::Ok)
        return tools::fileProblem(host, false);
    if (status != platform::PathStatus::NotFound)
        return "no such folder";
    std::string dataHost;
    // A base path has no file of its own name, so the ".dat" file beside it counts as proof that
    // the map is there.
    if (platform::mapDevicePath(device + u".dat", dataHost) == platform::PathStatus::Ok)
        return nullptr;
    // The last chance is a container in the same folder. It is found through `host`, which is used
    // here although the path itself was not found. A folder that cannot be listed gives no entries
    // and ends in "no such file".
    std::error_code ec;
    for (const auto& entry :
        std::filesystem::directory_iterator(std::filesystem::path(host).parent_path(), ec)) {
        std::string ext = entry.path().extension().string();
        // Lowers the ASCII letters so that .SFS and .sfs both match, whatever the case rules of
        // the host file system.
        for (char& c : ext)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // One container is enough to go on, whatever it holds; whether the map is really inside
        // shows when it is opened.
        if (ext == ".sfs")
            return nullptr;
    }
    return "no such file";
}

} // namespace

// Reads the whole command line first, then settles the device root and the three device paths,
// opens the tables and the optional map, and answers the queries in the order given. Usage errors
// therefore appear before anything is opened or printed.
int main(int argc, char** argv)
{
    const char* root = nullptr;
    const char* folders[2] = { nullptr, nullptr };
    const char* map = nullptr;
    std::uint32_t language = 1;
    bool hasLanguage = false;
    std::vector<Query> queries;
    // Reports the argument at index i. The branches below call it while i still stands on the
    // option, which is why they parse argv[i + 1] and advance only after success.
    auto usage = [&](int i) {
        const std::string fault = tools::argumentFault(argc, argv, i,
            { { "--root", 1 }, { "--language", 1 }, { "--map", 1 }, { "--location", 1 }, { "--extent", 1 },
                { "--event", 1 }, { "--message", 1 } });
        return tools::usageError("tmcinfo", kUsage, "%s", fault.c_str());
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option at the very end has no value, fails the conditions below that ask for one, and
        // lands in the usage branch at the bottom. A second --root, --language or --map ends there
        // as well.
        const bool value = i + 1 < argc;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(
                "Opens the static traffic tables of a map folder and a tmc folder and answers each query\n"
                "in order, tab-separated, texts in UTF-8:\n"
                "  --location ID [--extent E]  the location's parts, type, names, area, line, and its\n"
                "                              chain and elements over E locations (default 1) each way\n"
                "  --event CODE                the event's text, update class, flags and properties\n"
                "  --message HEX               a raw message (22 bytes in 44 hexadecimal digits) built\n"
                "                              and evaluated: validity, key, location, events, texts,\n"
                "                              blocking, update classes, elements and box\n"
                "  --language N  the event list's language (default 1)\n"
                "  --map MAP     a map (base path) whose elements messages are evaluated over\n"
                "  --root DIR    the device root; the folders and MAP are device paths in it (else\n"
                "                host paths whose deepest common folder is the root)\n"
                "Exit status: 0 answered, 1 the tables do not open or a location or event is\n"
                "missing, 2 usage error or a folder or map that cannot be opened.\n",
                stdout);
            return 0;
        }
        if (arg == "--root" && value && !root) {
            root = argv[++i];
        } else if (arg == "--language" && value && !hasLanguage) {
            if (!parseNumber(argv[i + 1], 255, language))
                return usage(i);
            // A flag of its own is needed, since 1 is both the default and a valid choice and so
            // cannot tell whether the option was given.
            hasLanguage = true;
            ++i;
        } else if (arg == "--map" && value && !map) {
            map = argv[++i];
        } else if (arg == "--location" && value) {
            Query q { Query::Kind::Location };
            if (!parseNumber(argv[i + 1], 0xFFFFFFFFu, q.value))
                return usage(i);
            queries.push_back(q);
            ++i;
        } else if (arg == "--extent" && value && !queries.empty()
            && queries.back().kind == Query::Kind::Location && std::strcmp(argv[i - 2], "--location") == 0) {
            // Reached only directly behind the ID: in "--location 5 --extent 3" the argument two
            // places back is --location. A second --extent, or one after another option, gets the
            // message of the next branch.
            std::uint32_t e = 0;
            if (!parseNumber(argv[i + 1], 255, e))
                return usage(i);
            queries.back().extent = int(e);
            ++i;
        } else if (arg == "--extent" && value) {
            return tools::usageError("tmcinfo", kUsage, "--extent: must follow --location ID");
        } else if (arg == "--event" && value) {
            Query q { Query::Kind::Event };
            if (!parseNumber(argv[i + 1], 0xFFFF, q.value))
                return usage(i);
            queries.push_back(q);
            ++i;
        } else if (arg == "--message" && value) {
            Query q { Query::Kind::Message };
            if (!parseBlock(argv[i + 1], q.raw))
                return usage(i);
            queries.push_back(q);
            ++i;
        } else if (arg.rfind("-", 0) == 0 || folders[1]) {
            // Takes unknown options, options without a value, repeated ones and a third positional
            // argument. A lone "-" is refused here too.
            return usage(i);
        } else {
            (folders[0] ? folders[1] : folders[0]) = argv[i];
        }
    }
    if (!folders[0])
        return tools::usageError("tmcinfo", kUsage, "missing MAPFOLDER");
    if (!folders[1])
        return tools::usageError("tmcinfo", kUsage, "missing TMCFOLDER");
    if (queries.empty())
        return tools::usageError("tmcinfo", kUsage, "missing QUERY");

    // Both ways of naming the folders end in these device paths, so the code after this block does
    // not care which one was used.
    std::u16string mapFolder, tmcFolder, mapPath;
    if (root) {
        std::error_code ec;
        const std::filesystem::path host = std::filesystem::absolute(root, ec);
        // A root that cannot be made absolute is treated as unreadable, and so ends in the same
        // error exit as a missing one.
        const tools::HostKind kind = ec ? tools::HostKind::Unreadable : tools::hostKind(host.string());
        if (kind != tools::HostKind::Folder) {
            std::fprintf(stderr, "tmcinfo: %s: %s\n", root,
                kind == tools::HostKind::Missing ? "no such folder" : "not a folder");
            return 2;
        }
        // Set before any device path is mapped, as the checks further down resolve paths through
        // this root.
        platform::setDeviceRoot(host.string());
        mapFolder = platform::fromUtf8(folders[0]);
        tmcFolder = platform::fromUtf8(folders[1]);
        if (map)
            mapPath = platform::fromUtf8(map);
    } else {
        std::vector<std::filesystem::path> paths;
        for (const char* folder : folders) {
            const tools::HostKind kind = tools::hostKind(folder);
            if (kind != tools::HostKind::Folder) {
                std::fprintf(stderr, "tmcinfo: %s: %s\n", folder,
                    kind == tools::HostKind::Missing ? "no such folder" : "not a folder");
                return 2;
            }
            std::error_code ec;
            // Links and ".." are resolved so that two spellings of one folder have equal
            // components; commonFolder() compares nothing but the names.
            paths.push_back(std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec));
        }
        std::vector<std::filesystem::path> all = paths;
        std::filesystem::path mapHost;
        if (map) {
            std::error_code ec;
            // The weak form is needed because a map given as a base path need not exist under
            // exactly that name.
            mapHost = std::filesystem::weakly_canonical(std::filesystem::absolute(map, ec), ec);
            // The map's folder is added, not the map, since the root must be a folder. `all` is a
            // separate list, so `paths` keeps just the two folders.
            all.push_back(mapHost.parent_path());
        }
        // For /m/maps/de and /m/tmc the root becomes /m, and the folders turn into \maps\de and
        // \tmc.
        const std::filesystem::path top = commonFolder(all);
        platform::setDeviceRoot(top.string());
        mapFolder = deviceOf(paths[0], top);
        tmcFolder = deviceOf(paths[1], top);
        if (map)
            mapPath = deviceOf(mapHost, top);
    }
    // For host paths this is a second look, now through the device mapping; with --root it is the
    // first. The message shows the folder as the user typed it.
    for (int i = 0; i < 2; ++i) {
        if (const char* problem = folderProblem(i == 0 ? mapFolder : tmcFolder)) {
            std::fprintf(stderr, "tmcinfo: %s: %s\n", folders[i], problem);
            return 2;
        }
    }
    if (map) {
        if (const char* problem = mapProblem(mapPath)) {
            std::fprintf(stderr, "tmcinfo: %s: %s\n", map, problem);
            return 2;
        }
    }

    // Comes before the tables and the map are opened, since those may lie in .SFS containers.
    platform::cesfs::registerModule();
    // One cache serves both the traffic tables and the map.
    const BlockCacheHandle cache = BlockCache::create(512);
    const TmcLocationDatabasePtr db = cache ? CreateTmcLocationDatabase(cache) : TmcLocationDatabasePtr();
    if (!db) {
        std::fputs("tmcinfo: out of memory\n", stderr);
        return 2;
    }
    MapDatabasePtr mapDb;
    // Stays empty without --map; messages are then evaluated without map elements.
    TmcEngineHolder engine;
    if (map) {
        mapDb = MapDatabase::create(cache);
        if (!mapDb || !mapDb->open(mapPath)) {
            std::fprintf(stderr, "tmcinfo: %s: the map cannot be opened\n", map);
            return 1;
        }
        // Wraps a plain pointer into mapDb, so the map must stay open until the last message is
        // answered.
        engine = TmcEngineHolder(static_cast<RetrievalEngine::EngineBase*>(mapDb.get()));
    }
    if (!db->open(mapFolder, tmcFolder, int(language))) {
        std::fprintf(stderr, "tmcinfo: %s %s: the traffic tables cannot be opened\n", folders[0], folders[1]);
        // The map was opened before the tables, so this early exit has to close it too.
        if (mapDb)
            mapDb->close();
        return 1;
    }
    int status = 0;
    for (const Query& q : queries) {
        switch (q.kind) {
        case Query::Kind::Location:
            // A miss sets the status but does not stop the loop: later queries are still answered,
            // and a later hit does not reset it to 0.
            if (!location(*db, q.value, q.extent))
                status = 1;
            break;
        case Query::Kind::Event:
            // The cast loses nothing, because the command line accepts event codes up to 0xFFFF.
            if (!event(*db, std::uint16_t(q.value)))
                status = 1;
            break;
        case Query::Kind::Message:
            message(*db, q.raw, engine, int(language));
            break;
        }
    }
    // Closed in reverse order of opening, after the last query has used them.
    db->close();
    if (mapDb)
        mapDb->close();
    std::fflush(stdout);
    return status;
}
