/*
 * Opens a map set for a tool in two stages: first the paths, then the engine. The level list
 * becomes a device path under a root that is either given or taken from the file's folder, and the
 * file is checked on the host before the engine sees it. That is how an unreachable file (status
 * 2) is told from a set the engine refuses (status 1). The device root and the registrations made
 * on the way outlast the call. A separate parser reads lists of element ids.
 */
#include "tools/common/mapset.h"

#include "mapdata/engine/mapdisplay.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "tools/common/hostfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tools {

int openMapSet(const char* tool, const char* root, const char* levelList, OpenedMapSet& out)
{
    std::u16string device;
    if (root) {
        std::error_code ec;
        const std::filesystem::path host = std::filesystem::absolute(root, ec);
        const HostKind kind = ec ? HostKind::Unreadable : hostKind(host.string());
        if (kind != HostKind::Folder) {
            std::fprintf(stderr, "%s: %s: %s\n", tool, root,
                kind == HostKind::Missing ? "no such folder" : "not a folder");
            return 2;
        }
        platform::setDeviceRoot(host.string());
        // With a root, the level list is already a device path and is taken as it is; without one,
        // the branch below derives it from the host path.
        device = platform::fromUtf8(levelList);
    } else {
        std::error_code ec;
        const std::filesystem::path host = std::filesystem::absolute(levelList, ec);
        if (ec || !useFileFolderAsRoot(host.string(), device)) {
            std::fprintf(stderr, "%s: %s: the name cannot be used on the device\n", tool, levelList);
            return 2;
        }
    }
    std::string host;
    const platform::PathStatus status = platform::mapDevicePath(device, host);
    const char* problem = status == platform::PathStatus::Ok ? fileProblem(host, false)
        : status == platform::PathStatus::PathNotFound       ? "no such folder"
        : status == platform::PathStatus::NotFound           ? "no such file"
                                                             : "cannot be reached";
    if (problem) {
        std::fprintf(stderr, "%s: %s: %s\n", tool, levelList, problem);
        return 2;
    }

    // Style files are only checked for their signature until the map display exists.
    static testsupport::FakeStyleLoader styles;
    registerMapDisplay({ &styles, nullptr, nullptr });
    platform::cesfs::registerModule();
    out.handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
    if (!out.handle) {
        std::fprintf(stderr, "%s: out of memory\n", tool);
        return 2;
    }
    // A plain pointer into what the handle holds, so it must not be used after the handle is gone.
    // Both stay set when the open below fails.
    out.engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(out.handle.get());
    if (!out.engine->open(device)) {
        std::fprintf(stderr, "%s: %s: the map set cannot be opened\n", tool, levelList);
        return 1;
    }
    return 0;
}

bool parseIdList(const char* text, std::vector<std::uint32_t>& ids)
{
    ids.clear();
    const std::string all(text);
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = all.find(',', at);
        const std::string item = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char* end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(item.c_str(), &end, 0);
        // The end pointer catches trailing characters and errno a value too large for strtoull;
        // the limit then keeps it to 32 bits. Signs and a leading space are refused by hand
        // because strtoull would accept them. "12,0x1F" gives 12 and 31.
        if (item.empty() || *end || errno || v > 0xFFFFFFFFull || item[0] == '-' || item[0] == '+'
            || item[0] == ' ')
            return false;
        ids.push_back(std::uint32_t(v));
        if (comma == std::string::npos)
            return true;
        // After a trailing comma, at equals the length, substr returns an empty item and the list
        // is refused. The ids read before a fault stay in the vector.
        at = comma + 1;
    }
}

} // namespace tools
