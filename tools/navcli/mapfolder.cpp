#include "tools/navcli/mapfolder.h"

#include "foundation/linereader.h"
#include "foundation/profile.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/storage/levellist.h"
#include "mapdisplay/registermapdisplay.h"
#include "platform/files/deviceroot.h"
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
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace navcli {
namespace {

bool g_rootMode = false;
std::string g_dataSet;

const char* const kInitUsage
    = "usage: navcli --root DIR [--program PATH] init --data DATADIR [--name NAME]\n"
      "Copies DATADIR, a data folder as mapgen writes it, into \"\\Storage Card\\NAME\"\n"
      "of the device root DIR (NAME: DATADIR's name; a folder there is replaced) and\n"
      "makes it the data set in use; prints WROTE and the device path of each file\n"
      "written.\n";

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

// Copies one file of a data set into the new copy, checking every read and
// write (a full card or a file size limit fails one); the folder install
// flushes the copy to the disk before it goes into place. False with errno,
// and `reading` set when the data set's file could not be read.
bool copyDataFile(const std::filesystem::path& from, const std::filesystem::path& to, bool& reading)
{
    reading = true;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    reading = false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        errno = err;
        return false;
    }
    int err = 0;
    std::vector<char> buffer(1 << 16);
    while (err == 0) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            reading = n < 0;
            break;
        }
        for (ssize_t done = 0; err == 0 && done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w > 0)
                done += w;
            else if (w == 0 || errno != EINTR)
                err = w < 0 ? errno : EIO;
        }
    }
    if (::close(out) != 0 && err == 0)
        err = errno;
    ::close(in);
    errno = err;
    return err == 0;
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
        || folderName.find_first_of("/\\") != std::string::npos
        || platform::isFolderInstallName(folderName)) {
        std::fprintf(stderr, "navcli: init: %s: not a folder name\n", folderName.c_str());
        return 2;
    }
    const std::filesystem::path cards = top / "Storage Card";
    const std::filesystem::path target = cards / folderName;
    std::filesystem::create_directories(cards, ec);
    if (ec) {
        std::fprintf(stderr, "navcli: %s: %s\n", cards.string().c_str(), ec.message().c_str());
        return 2;
    }
    // The data set is copied whole into a hidden folder beside the target,
    // flushed to the disk and exchanged with the target in one step, so
    // that a copy that fails or is killed leaves the data sets as they were.
    platform::FolderInstall install;
    if (!install.begin(target.string())) {
        std::fprintf(stderr, "navcli: init: %s: cannot be written: %s\n", target.string().c_str(),
            std::strerror(errno));
        return 2;
    }
    const std::filesystem::path copy = install.copyPath();
    const std::u16string folder = u"\\Storage Card\\" + platform::fromUtf8(folderName);
    std::vector<std::string> written;
    for (auto it = std::filesystem::recursive_directory_iterator(source, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::filesystem::path inside = it->path().lexically_relative(source);
        if (it->is_directory(ec)) {
            std::filesystem::create_directories(copy / inside, ec);
            if (ec) {
                std::fprintf(stderr, "navcli: init: %s: cannot be written: %s\n",
                    (target / inside).string().c_str(), ec.message().c_str());
                return 2;
            }
        } else if (it->is_regular_file(ec)) {
            bool reading = false;
            if (!copyDataFile(it->path(), copy / inside, reading)) {
                std::fprintf(stderr, "navcli: init: %s: %s: %s\n",
                    (reading ? it->path() : target / inside).string().c_str(),
                    reading ? "cannot be read" : "cannot be written", std::strerror(errno));
                return 2;
            }
            std::string device = "\\Storage Card\\" + folderName + "\\" + inside.generic_string();
            for (char& c : device)
                if (c == '/')
                    c = '\\';
            written.push_back(device);
        }
    }
    if (ec) {
        std::fprintf(stderr, "navcli: init: cannot copy %s: %s\n", data, ec.message().c_str());
        return 2;
    }
    if (!install.place()) {
        std::fprintf(stderr, "navcli: init: %s: cannot be replaced: %s\n", target.string().c_str(),
            std::strerror(errno));
        return 2;
    }
    const std::u16string program = platform::programPath();
    const std::size_t cut = program.find_last_of(u'\\');
    const std::u16string ini = program.substr(0, cut == std::u16string::npos ? 0 : cut + 1) + u"NavLib.ini";
    quiet();
    if (!ProfileWriteString(u"Properties", u"Last used database directory", folder.c_str(), ini.c_str())) {
        std::fprintf(stderr, "navcli: init: %s: cannot write\n", platform::toUtf8(ini).c_str());
        return 2;
    }
    install.commit();
    std::sort(written.begin(), written.end());
    for (const std::string& path : written)
        std::printf("WROTE\t%s\n", path.c_str());
    std::printf("WROTE\t%s\n", platform::toUtf8(ini).c_str());
    return 0;
}

} // namespace navcli
