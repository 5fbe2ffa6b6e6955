#include "tools/navcli/mapfolder.h"

#include "foundation/linereader.h"
#include "foundation/profile.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/storage/levellist.h"
#include "mapdisplay/registermapdisplay.h"
#include "onboard/server/datasets.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/files/filecopy.h"
#include "platform/files/folderinstall.h"
#include "platform/files/program.h"
#include "platform/kernel/diagnostics.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "platform/text/wtext.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"
#include "traffic/tmcreceiverdriver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

namespace navcli {
namespace {

bool g_rootMode = false;
std::string g_dataSet;

const char* const kInitUsage
    = "usage: navcli --root DIR [--program PATH] init --data DATADIR [--name NAME]\n"
      "Copies DATADIR, a data set as mapgen writes it (maps, kwa and db, with a map\n"
      "list and a road network), into \"\\Storage Card\\NAME\" of the device root DIR\n"
      "(NAME: DATADIR's name; only a folder there is replaced) and makes it the data\n"
      "set in use; prints WROTE and the device path of each file written.\n";

std::string lastFolder(const std::u16string& path)
{
    const std::size_t cut = path.find_last_of(u'\\');
    return platform::toUtf8(cut == std::u16string::npos ? path : path.substr(cut + 1));
}

// The first map of a level list that the map database refuses, as "MAP: why"
// (MAP as the list names it); empty when every map opens.
std::string refusedMap(const std::u16string& levelList)
{
    LineReader reader(levelList.c_str());
    if (!reader.isOpen())
        return {};
    const std::u16string folder = levellist::folderOf(levelList);
    const BlockCacheHandle cache = BlockCache::create(512);
    const MapDatabasePtr map = cache ? MapDatabase::create(cache) : MapDatabasePtr();
    std::u16string line;
    for (;;) {
        reader.readLine(line, levellist::kLineCapacity);
        levellist::MapLine fields;
        if (!map || levellist::endsMapLines(line) || !levellist::parseMapLine(line, fields))
            return {};
        if (!map->open(folder + fields.map))
            return platform::toUtf8(fields.map) + ": " + (map->openFault() ? map->openFault() : "refused");
        map->close();
    }
}

// What init needs of DATADIR, NAME and the card, and what it copied.
struct InitCopy {
    std::filesystem::path shown; // NAME's folder as the user names it (a link stays so)
    std::filesystem::path copy; // the hidden folder being filled
    std::string device; // "\Storage Card\NAME"
    struct stat card { }; // the folder NAME lies in
    std::vector<std::pair<dev_t, ino_t>> ancestors; // the folders being copied, outermost first
    std::vector<std::string> written; // the device paths of the files
};

void tellInit(const std::filesystem::path& path, const char* what, int err = 0)
{
    if (err != 0)
        std::fprintf(stderr, "navcli: init: %s: %s: %s\n", path.string().c_str(), what, std::strerror(err));
    else
        std::fprintf(stderr, "navcli: init: %s: %s\n", path.string().c_str(), what);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `inner` is `outer` or lies below it (both made canonical).
bool liesWithin(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue; // a trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// Whether a file name matches a search pattern of the data folder's parts,
// "*" followed by a suffix, without regard to (ASCII) case.
bool matchesPartFile(std::string_view name, const std::u16string_view pattern)
{
    const std::string suffix
        = platform::toUtf8(pattern.substr(pattern.empty() || pattern[0] != u'*' ? 0 : 1));
    if (name.size() < suffix.size())
        return false;
    const std::string_view end = name.substr(name.size() - suffix.size());
    return std::equal(end.begin(), end.end(), suffix.begin(), suffix.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// What the folder lacks to be a data set as the search for data sets takes
// one, with the files the route server then opens ("no folder kwa"); empty
// when it lacks nothing. Symbolic links are followed, as the copy follows them.
std::string dataSetLack(const std::filesystem::path& dir)
{
    for (const DataFolderPart& part : kDataFolderParts) {
        const std::string folder = platform::toUtf8(part.folder);
        const std::filesystem::path sub = dir / folder;
        struct stat st { };
        if (::stat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return "no folder " + folder;
        if (!part.file)
            continue;
        DIR* listing = ::opendir(sub.c_str());
        if (!listing)
            return folder + " cannot be read: " + std::strerror(errno);
        bool found = false;
        while (const dirent* entry = ::readdir(listing)) {
            found = matchesPartFile(entry->d_name, part.file)
                && ::stat((sub / entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
            if (found)
                break;
        }
        ::closedir(listing);
        if (!found)
            return std::string("no ") + part.fileKind + " (" + platform::toUtf8(part.file) + ") in " + folder;
    }
    return {};
}

// Copies the folder `from` (DATADIR or a folder in it) into the hidden folder
// at `inside`, following symbolic links: a link is copied as the file or
// folder it leads to. False after the line that says what could not be
// copied and why.
bool copyDataFolder(InitCopy& c, const std::filesystem::path& from, const std::filesystem::path& inside)
{
    DIR* dir = ::opendir(from.c_str());
    if (!dir) {
        tellInit(from, "cannot be read", errno);
        return false;
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    const int listed = errno;
    ::closedir(dir);
    if (listed != 0) {
        tellInit(from, "cannot be read", listed);
        return false;
    }
    for (const std::string& name : names) {
        const std::filesystem::path source = from / name;
        const std::filesystem::path part = inside / name;
        struct stat st { };
        if (::stat(source.c_str(), &st) != 0) {
            const int err = errno;
            if (::lstat(source.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                tellInit(source, "is a symbolic link that leads to no file");
            else
                tellInit(source, "cannot be read", err);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            // A link may lead to a folder the copy is in already, or to the
            // card, which holds the copy.
            const std::pair<dev_t, ino_t> id { st.st_dev, st.st_ino };
            if (std::find(c.ancestors.begin(), c.ancestors.end(), id) != c.ancestors.end()) {
                tellInit(source, "is a symbolic link that leads round in a circle");
                return false;
            }
            if (sameFile(st, c.card)) {
                tellInit(source, ("holds " + c.shown.string() + ", the folder it is copied to").c_str());
                return false;
            }
            if (::mkdir((c.copy / part).c_str(), 0777) != 0) {
                tellInit(c.shown / part, "cannot be written", errno);
                return false;
            }
            c.ancestors.push_back(id);
            const bool copied = copyDataFolder(c, source, part);
            c.ancestors.pop_back();
            if (!copied)
                return false;
        } else if (S_ISREG(st.st_mode)) {
            platform::CopyFault fault = platform::CopyFault::None;
            if (!platform::copyRegularFile(source.string(), (c.copy / part).string(), 0666, false, fault)) {
                const int err = errno;
                if (fault == platform::CopyFault::Source)
                    tellInit(source, "cannot be read", err);
                else
                    tellInit(c.shown / part, "cannot be written", err);
                return false;
            }
            std::string device = c.device + "\\" + part.generic_string();
            std::replace(device.begin(), device.end(), '/', '\\');
            c.written.push_back(std::move(device));
        } else {
            tellInit(source, "is no regular file or folder");
            return false;
        }
    }
    return true;
}

void quiet()
{
    // The core's trace lines are no output of the tool.
    platform::setDebugSink([](std::u16string_view) {});
    platform::cesfs::registerModule();
    registerMapDisplay();
}

int openDeviceRoot(MapFolder& out, const NavLibBackend* backend)
{
    out.top = platform::deviceRoot();
    if (tools::hostKind(out.top.string()) != tools::HostKind::Folder) {
        std::fprintf(stderr, "navcli: %s: not a folder\n", out.top.string().c_str());
        return 2;
    }
    quiet();
    out.core = backend ? createNavLib(4096, *backend) : createNavLib(4096);
    if (!out.core) {
        std::fprintf(stderr, "navcli: the navigation core: out of memory\n");
        return 2;
    }
    if (!g_dataSet.empty()) {
        // A data set is named by its device folder; its last folder name will do.
        std::vector<std::u16string> names;
        out.core->getDataSetNames(names);
        const std::u16string wanted = platform::fromUtf8(g_dataSet);
        const std::u16string* chosen = nullptr;
        for (const std::u16string& name : names) {
            if (_wcsicmp(name.c_str(), wanted.c_str()) == 0
                || _wcsicmp(platform::fromUtf8(lastFolder(name)).c_str(), wanted.c_str()) == 0)
                chosen = &name;
        }
        if (!chosen || !out.core->selectDataSet(chosen->c_str())) {
            std::string known;
            for (const std::u16string& name : names)
                known += (known.empty() ? "" : ", ") + platform::toUtf8(name);
            std::fprintf(stderr, "navcli: --dataset %s: no such data set (the root has: %s)\n",
                g_dataSet.c_str(), known.empty() ? "none" : known.c_str());
            return 1;
        }
    }
    out.core->getRetrievalEngine(out.view);
    if (!out.core->isDataSetOpen() || !out.view) {
        std::fprintf(
            stderr, "navcli: %s: no data set open (init one, or give --dataset)\n", out.top.string().c_str());
        return 1;
    }
    return 0;
}

} // namespace

MapFolder::~MapFolder()
{
    if (core) {
        view = {};
        core = {};
        releaseTmcReceiverDriver();
    }
}

int takeRootOptions(int& argc, char** argv)
{
    bool root = false;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--root") == 0 || std::strncmp(argv[i], "--root=", 7) == 0)
            root = true;
        if (std::strcmp(argv[i], "--dataset") == 0) {
            if (!valued)
                return tools::usageError("navcli", kInitUsage, "--dataset: needs a value");
            g_dataSet = argv[++i];
            continue;
        }
        argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
    if (!root) {
        if (!g_dataSet.empty())
            return tools::usageError("navcli", kInitUsage, "--dataset: needs --root DIR");
        return 0;
    }
    std::string error;
    if (!platform::takePlatformOptions(argc, argv, &error))
        return tools::usageError("navcli", kInitUsage, "%s", error.c_str());
    platform::setDefaultProgramPath(u"\\Programme\\Quorvel\\Pathvane4\\Trekko.exe");
    g_rootMode = true;
    return 0;
}

bool rootMode() { return g_rootMode; }

int openMapFolder(const char* data, MapFolder& out, const NavLibBackend* backend)
{
    if (g_rootMode)
        return openDeviceRoot(out, backend);
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::absolute(data, ec);
    if (ec || tools::hostKind(dir.string()) != tools::HostKind::Folder) {
        std::fprintf(stderr, "navcli: %s: not a folder\n", data);
        return 2;
    }
    std::filesystem::path maps = dir / "maps";
    std::string list;
    for (const auto& entry : std::filesystem::directory_iterator(maps, ec)) {
        if (entry.path().extension() == ".lvl" && (list.empty() || entry.path().string() < list))
            list = entry.path().string();
    }
    if (list.empty()) {
        std::fprintf(stderr, "navcli: %s: no map list in maps\n", data);
        return 2;
    }
    out.top = dir.parent_path();
    platform::setDeviceRoot(out.top.string());
    const std::string relative = std::filesystem::path(list).lexically_relative(out.top).generic_string();
    std::u16string device = u"\\" + platform::fromUtf8(relative);
    for (char16_t& c : device)
        if (c == u'/')
            c = u'\\';

    quiet();
    out.engine = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
    if (!out.engine || !out.engine->open(device)) {
        const std::string refused = out.engine ? refusedMap(device) : std::string();
        if (refused.empty())
            std::fprintf(stderr, "navcli: %s: the map list cannot be opened\n", list.c_str());
        else
            std::fprintf(stderr, "navcli: %s\n", refused.c_str());
        return 1;
    }
    out.view = zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>(out.engine);
    return 0;
}

int runInit(int argc, char** argv)
{
    const char* data = nullptr;
    const char* name = nullptr;
    bool command = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kInitUsage, stdout);
            return 0;
        } else if (a == "--data" || a == "--name") {
            if (i + 1 >= argc)
                return tools::usageError("navcli", kInitUsage, "%s: needs a value", a.c_str());
            (a == "--data" ? data : name) = argv[++i];
        } else if (a == "init" && !command) {
            command = true;
        } else {
            return tools::usageError("navcli", kInitUsage, "init: unexpected argument %s", a.c_str());
        }
    }
    if (!g_rootMode)
        return tools::usageError("navcli", kInitUsage, "init: needs --root DIR");
    if (!data)
        return tools::usageError("navcli", kInitUsage, "init: needs --data DATADIR");
    const std::filesystem::path top = platform::deviceRoot();
    if (tools::hostKind(top.string()) != tools::HostKind::Folder) {
        std::fprintf(stderr, "navcli: %s: not a folder\n", top.string().c_str());
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path source = std::filesystem::absolute(data, ec).lexically_normal();
    if (ec || tools::hostKind(source.string()) != tools::HostKind::Folder) {
        std::fprintf(stderr, "navcli: %s: not a folder\n", data);
        return 2;
    }
    std::string folderName = name ? name
        : source.has_filename()   ? source.filename().string()
                                  : source.parent_path().filename().string();
    if (folderName.empty() || folderName == "." || folderName == ".."
        || folderName.find_first_of("/\\") != std::string::npos || platform::isFolderInstallName(folderName)
        || platform::isFolderInstallLockName(folderName)) {
        std::fprintf(stderr, "navcli: init: %s: not a folder name\n", folderName.c_str());
        return 2;
    }
    // NAME's folder as the device finds it: without regard to case, so that
    // "--name Town" replaces the data set "town" instead of making a second
    // folder that the device could not tell from it. A name the device
    // forbids (< > : " | ? * or a control character) is no folder name.
    InitCopy c;
    std::string mapped;
    const platform::PathStatus mapping
        = platform::mapDevicePath(platform::fromUtf8("\\Storage Card\\" + folderName), mapped);
    if (mapping == platform::PathStatus::Invalid) {
        std::fprintf(stderr, "navcli: init: %s: not a folder name\n", folderName.c_str());
        return 2;
    }
    const bool found = mapping == platform::PathStatus::Ok || mapping == platform::PathStatus::NotFound;
    c.shown = found ? std::filesystem::path(mapped) : top / "Storage Card" / folderName;
    const std::filesystem::path cards = c.shown.parent_path();
    c.device = "\\Storage Card\\" + c.shown.filename().string();
    // Only a folder is replaced. A symbolic link in its place is followed
    // where it leads to a folder inside the device root, and stays; one that
    // leads outside the root or to no file is refused, as the device's files
    // refuse it.
    std::filesystem::path target = c.shown;
    struct stat st { };
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            target = std::filesystem::canonical(c.shown, ec);
            if (ec) {
                tellInit(c.shown, "is a symbolic link that leads to no file");
                return 2;
            }
            if (!liesWithin(target, std::filesystem::canonical(top, ec)) || ec) {
                tellInit(c.shown, "is a symbolic link that leads outside the device root");
                return 2;
            }
        }
        if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            tellInit(c.shown, "is no folder (init replaces a data set's folder only)");
            return 2;
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        tellInit(c.shown, "cannot be read", errno);
        return 2;
    }
    // DATADIR must not hold the folder the copy goes to (it would copy
    // itself without end) nor lie in the one it replaces (it would go with it).
    std::error_code fromError;
    const std::filesystem::path from = std::filesystem::canonical(source, fromError);
    const std::filesystem::path to = std::filesystem::weakly_canonical(target, ec);
    const bool compared = !fromError && !ec && !from.empty() && !to.empty();
    if (compared && liesWithin(to.parent_path(), from)) {
        tellInit(data, ("holds " + c.shown.string() + ", the folder it is copied to").c_str());
        return 2;
    }
    if (compared && liesWithin(from, to)) {
        tellInit(data, ("lies in " + c.shown.string() + ", the folder it replaces").c_str());
        return 2;
    }
    const std::string lack = dataSetLack(source);
    if (!lack.empty()) {
        tellInit(data, ("no data set: " + lack).c_str());
        return 2;
    }
    std::filesystem::create_directories(cards, ec);
    if (ec) {
        std::fprintf(stderr, "navcli: %s: %s\n", cards.string().c_str(), ec.message().c_str());
        return 2;
    }
    // The data set is copied whole into a hidden folder beside the target,
    // flushed to the disk and exchanged with the target in one step, so
    // that a copy that fails or is killed leaves the data sets as they were.
    // One init of a folder runs at a time.
    platform::FolderInstall install;
    if (!install.begin(target.string())) {
        if (errno == EWOULDBLOCK)
            tellInit(c.shown, "another init of it is running");
        else if (errno == ENOTDIR)
            tellInit(c.shown, "is no folder (init replaces a data set's folder only)");
        else if (!install.locked() && !install.lockPath().empty())
            tellInit(install.lockPath(), "the lock of an init of it cannot be made", errno);
        else
            tellInit(c.shown, "cannot be written", errno);
        return 2;
    }
    c.copy = install.copyPath();
    if (::stat(target.parent_path().c_str(), &c.card) != 0) {
        tellInit(c.shown, "cannot be written", errno);
        return 2;
    }
    struct stat sourceFolder { };
    if (::stat(source.c_str(), &sourceFolder) != 0) {
        tellInit(data, "cannot be read", errno);
        return 2;
    }
    c.ancestors.emplace_back(sourceFolder.st_dev, sourceFolder.st_ino);
    if (!copyDataFolder(c, source, {}))
        return 2;
    if (!install.place()) {
        if (errno == ENOTDIR)
            tellInit(c.shown, "is no folder (init replaces a data set's folder only)");
        else
            tellInit(c.shown, "cannot be replaced", errno);
        return 2;
    }
    const std::u16string program = platform::programPath();
    const std::size_t cut = program.find_last_of(u'\\');
    const std::u16string ini = program.substr(0, cut == std::u16string::npos ? 0 : cut + 1) + u"NavLib.ini";
    quiet();
    errno = 0;
    if (!ProfileWriteString(u"Properties", u"Last used database directory",
            platform::fromUtf8(c.device).c_str(), ini.c_str())) {
        // Named by its host path, as every other line of init names a file;
        // the profile functions leave errno unset where its folder is missing.
        int err = errno;
        std::string host;
        const platform::PathStatus status = platform::mapDevicePath(ini, host);
        if (err == 0)
            err = status == platform::PathStatus::PathNotFound ? ENOENT : EACCES;
        tellInit(host, "cannot be written", err);
        return 2;
    }
    install.commit();
    std::sort(c.written.begin(), c.written.end());
    for (const std::string& path : c.written)
        std::printf("WROTE\t%s\n", path.c_str());
    std::printf("WROTE\t%s\n", platform::toUtf8(ini).c_str());
    std::fflush(stdout);
    // The install stands; what could not be removed is told.
    for (const platform::FolderInstall::Unremoved& left : install.unremoved())
        tellInit(left.path, "cannot be removed", left.error);
    return 0;
}

} // namespace navcli
