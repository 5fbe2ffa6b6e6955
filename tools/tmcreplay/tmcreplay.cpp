// tmcreplay [--root DIR] FILE TMCDIR [--maps DIR]: reads a replay file or an
// RDS capture once, without pacing, hands every decoded message to a message
// manager over the tables of TMCDIR (and the location-to-element table of
// DIR, else of TMCDIR), keeps a message store as the traffic facade does, and
// prints the store's sorted list, one tab-separated UTF-8 line per summary:
//   STATE COUNTRY ROADCLASS ROADNUMBER ROAD STRETCH EVENT BLOCKING KEY
// with the key as 8 hexadecimal digits; then on stderr
// "decoded=N accepted=M refused=K encrypted=E". A service that announces
// encryption (a TMC system group with table number 0) sends messages that no
// ordinary location table can place: a message of a service (its PI) whose
// last announcement, or before any its first one in the file, is table number
// 0 is counted as encrypted and never handed to the manager, as the tuner
// driver never passes such a service's groups on.
// Exit status: 0 listed; 1 the tables do not open or no RDS group could be
// read from FILE; 2 usage error or a file or folder that cannot be read.
#include "mapdata/cache/blockcache.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "testsupport/platform/rdsgroupwriter.h"
#include "testsupport/traffic/rdscapturereader.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"
#include "traffic/rdsgroup.h"
#include "traffic/rdstmcdecoder.h"
#include "traffic/tmcmessagemanager.h"
#include "traffic/tmcmessagestore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: tmcreplay [--root DIR] FILE TMCDIR [--maps DIR]\n";

// The store fed from the manager's signals, as the traffic facade feeds it.
struct StoreFeed : SignalReceiver {
    TmcMessageStore store;
    void added(const TmcMessagePtr& m) { store.addMessage(*m); }
    void removed(const TmcMessagePtr& m) { store.removeMessage(*m); }
    void replaced(const TmcMessageReplacement& r) { store.replaceMessage(*r.oldMessage, *r.newMessage); }
};

struct Counts {
    std::size_t decoded = 0;
    std::size_t accepted = 0;
    std::size_t encrypted = 0;
    // By PI: whether the service's last TMC system group (before its first
    // one: that one) had table number 0.
    std::map<std::uint16_t, bool> encryptedService;
};

// Calls back with (PI, table number) for each TMC system group in group text.
template <typename F>
void systemGroups(GroupTextReader& groups, const std::uint8_t* bytes, std::size_t n, F&& f)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (!groups.feed(bytes[i]))
            continue;
        std::uint8_t g[8];
        groups.getGroup(g);
        const auto b = static_cast<std::uint16_t>(g[2] << 8 | g[3]);
        const auto c = static_cast<std::uint16_t>(g[4] << 8 | g[5]);
        const auto d = static_cast<std::uint16_t>(g[6] << 8 | g[7]);
        if (isTmcSystemGroup(b, c, d))
            f(static_cast<std::uint16_t>(g[0] << 8 | g[1]), tmcTableNumber(c));
    }
}

// Each service's first announcement, so that the messages it sends before it
// are judged by it.
void firstAnnouncements(const std::string& text, Counts& counts)
{
    GroupTextReader groups;
    systemGroups(groups, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
        [&](std::uint16_t pi, int table) { counts.encryptedService.emplace(pi, table == 0); });
}

// Feeds text to the decoder `chunk` bytes at a time. A reader of its own
// follows the same bytes to see the TMC system groups as they complete.
void feed(RdsTmcDecoder& decoder, GroupTextReader& groups, ITmcMessageManager& manager,
    const std::string& text, std::size_t chunk, Counts& counts)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t used = decoder.decode(bytes + at, std::min(chunk, text.size() - at));
        systemGroups(groups, bytes + at, used,
            [&](std::uint16_t pi, int table) { counts.encryptedService[pi] = table == 0; });
        if (decoder.hasMessage()) {
            ++counts.decoded;
            const TmcRawMessage* message = decoder.takeMessage();
            const auto service = counts.encryptedService.find(message->pi());
            if (service != counts.encryptedService.end() && service->second)
                ++counts.encrypted;
            else if (manager.processMessage(*message))
                ++counts.accepted;
        }
        at += used;
    }
}

std::u16string deviceOf(const std::filesystem::path& path, const std::filesystem::path& root)
{
    const std::string inside = path.lexically_relative(root).generic_string();
    std::u16string device = u"\\" + platform::fromUtf8(inside == "." ? "" : inside);
    for (char16_t& c : device)
        if (c == u'/')
            c = u'\\';
    return device;
}

std::filesystem::path commonFolder(const std::vector<std::filesystem::path>& paths)
{
    std::filesystem::path common = paths.front();
    for (const std::filesystem::path& p : paths) {
        std::filesystem::path next;
        auto a = common.begin(), b = p.begin();
        for (; a != common.end() && b != p.end() && *a == *b; ++a, ++b)
            next /= *a;
        common = next;
    }
    return common;
}

const char* folderProblem(const std::u16string& device)
{
    std::string host;
    if (platform::mapDevicePath(device, host) != platform::PathStatus::Ok)
        return "no such folder";
    const tools::HostKind kind = tools::hostKind(host);
    return kind == tools::HostKind::Folder ? nullptr
        : kind == tools::HostKind::Missing ? "no such folder"
                                           : "not a folder";
}

} // namespace

int main(int argc, char** argv)
{
    const char* root = nullptr;
    const char* maps = nullptr;
    std::vector<const char*> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("Replays the traffic messages of a replay file or an RDS capture (FILE, a host\n"
                       "path) through a message manager over the TMC tables of TMCDIR and prints the\n"
                       "message list, one tab-separated line per message: state, country, road class,\n"
                       "road number, road, stretch, event, blocking (0 or 1), key (8 hex digits).\n"
                       "On stderr: decoded=N accepted=M refused=K encrypted=E; messages of a service\n"
                       "that announces encryption (table number 0) are counted, never looked up.\n"
                       "  --root DIR   the device root; TMCDIR and --maps are device paths in it (else\n"
                       "               host paths whose deepest common folder is the root)\n"
                       "  --maps DIR   the folder of the location-to-element table (default TMCDIR)\n"
                       "Exit status: 0 listed, 1 the tables do not open or FILE holds no RDS group,\n"
                       "2 usage error or a file or folder that cannot be read.\n",
                stdout);
            return 0;
        }
        if (arg == "--root" && i + 1 < argc && !root) {
            root = argv[++i];
            continue;
        }
        if (arg == "--maps" && i + 1 < argc && !maps) {
            maps = argv[++i];
            continue;
        }
        if (words.size() == 2 || (arg.size() > 1 && arg[0] == '-'))
            return tools::usageError("tmcreplay", kUsage, "%s",
                tools::argumentFault(argc, argv, i, { { "--root", 1 }, { "--maps", 1 } }).c_str());
        words.push_back(argv[i]);
    }
    if (words.empty())
        return tools::usageError("tmcreplay", kUsage, "missing FILE");
    if (words.size() < 2)
        return tools::usageError("tmcreplay", kUsage, "missing TMCDIR");
    const char* file = words[0];
    const char* tmcArg = words[1];

    std::string text;
    std::FILE* f = std::fopen(file, "rb");
    if (!f) {
        std::fprintf(stderr, "tmcreplay: %s: %s\n", file, std::strerror(errno));
        return 2;
    }
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    const int readError = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (readError) {
        std::fprintf(stderr, "tmcreplay: %s: %s\n", file, std::strerror(readError));
        return 2;
    }

    testsupport::RdsCaptureReader capture;
    const bool isCapture = capture.read(text);
    const bool nothing = isCapture ? capture.groups().empty() : testsupport::countReplayGroups(text) == 0;

    std::u16string tmcFolder, mapFolder;
    const char* folderArgs[2] = { tmcArg, maps ? maps : tmcArg };
    if (root) {
        std::error_code ec;
        const std::filesystem::path host = std::filesystem::absolute(root, ec);
        if (ec || tools::hostKind(host.string()) != tools::HostKind::Folder) {
            std::fprintf(stderr, "tmcreplay: %s: no such folder\n", root);
            return 2;
        }
        platform::setDeviceRoot(host.string());
        tmcFolder = platform::fromUtf8(folderArgs[0]);
        mapFolder = platform::fromUtf8(folderArgs[1]);
    } else {
        std::vector<std::filesystem::path> paths;
        for (const char* folder : folderArgs) {
            const tools::HostKind kind = tools::hostKind(folder);
            if (kind != tools::HostKind::Folder) {
                std::fprintf(stderr, "tmcreplay: %s: %s\n", folder,
                    kind == tools::HostKind::Missing ? "no such folder" : "not a folder");
                return 2;
            }
            std::error_code ec;
            paths.push_back(std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec));
        }
        const std::filesystem::path top = commonFolder(paths);
        platform::setDeviceRoot(top.string());
        tmcFolder = deviceOf(paths[0], top);
        mapFolder = deviceOf(paths[1], top);
    }
    for (int i = 0; i < 2; ++i) {
        if (const char* problem = folderProblem(i == 0 ? tmcFolder : mapFolder)) {
            std::fprintf(stderr, "tmcreplay: %s: %s\n", folderArgs[i], problem);
            return 2;
        }
    }

    platform::cesfs::registerModule();
    const BlockCacheHandle cache = BlockCache::create(512);
    TmcMessageManagerPtr manager = CreateTmcMessageManager();
    if (!cache || !manager) {
        std::fputs("tmcreplay: out of memory\n", stderr);
        return 2;
    }
    if (!manager->openWith(mapFolder, tmcFolder, cache)) {
        std::fprintf(stderr, "tmcreplay: %s: the traffic tables do not open\n", tmcArg);
        return 1;
    }
    if (nothing) {
        std::fprintf(stderr, "tmcreplay: %s: no RDS group could be read\n", file);
        return 1;
    }
    StoreFeed feedStore;
    manager->messageAdded.connect(&feedStore, &StoreFeed::added);
    manager->messageRemoved.connect(&feedStore, &StoreFeed::removed);
    manager->messageReplaced.connect(&feedStore, &StoreFeed::replaced);

    // A capture's complete groups become group text, fed a line at a time.
    std::string groupText;
    if (isCapture) {
        for (const testsupport::CaptureGroup& g : capture.groups())
            if (g.complete())
                groupText += testsupport::RdsGroupWriter::lineOf(
                    { g.block(0), g.block(1), g.block(2), g.block(3) });
    }
    RdsTmcDecoder decoder;
    GroupTextReader groups;
    Counts counts;
    firstAnnouncements(isCapture ? groupText : text, counts);
    feed(decoder, groups, *manager, isCapture ? groupText : text, isCapture ? 17 : 8, counts);

    for (const TmcMessageSummary& s : feedStore.store.getSortedList()) {
        std::printf("%d\t%s\t%d\t%d\t%s\t%s\t%s\t%d\t%08X\n", s.state,
            platform::toUtf8(s.countryText).c_str(), s.roadClass, s.roadNumber,
            platform::toUtf8(s.roadText).c_str(), platform::toUtf8(s.stretchText).c_str(),
            platform::toUtf8(s.eventText).c_str(), s.isBlocking ? 1 : 0, s.key);
    }
    std::fflush(stdout);
    std::fprintf(stderr, "decoded=%zu accepted=%zu refused=%zu encrypted=%zu\n", counts.decoded,
        counts.accepted, counts.decoded - counts.accepted - counts.encrypted, counts.encrypted);
    manager->messageAdded.disconnect(&feedStore);
    manager->messageRemoved.disconnect(&feedStore);
    manager->messageReplaced.disconnect(&feedStore);
    return 0;
}
