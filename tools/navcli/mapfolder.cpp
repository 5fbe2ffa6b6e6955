#include "tools/navcli/mapfolder.h"

#include "mapdisplay/registermapdisplay.h"
#include "platform/files/deviceroot.h"
#include "platform/kernel/diagnostics.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "tools/common/hostfile.h"

#include <cstdio>
#include <string>

namespace navcli {

int openMapFolder(const char* data, MapFolder& out)
{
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

    // The core's trace lines are no output of the tool.
    platform::setDebugSink([](std::u16string_view) {});
    platform::cesfs::registerModule();
    registerMapDisplay();
    out.engine = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(4096);
    if (!out.engine || !out.engine->open(device)) {
        std::fprintf(stderr, "navcli: %s: the map list cannot be opened\n", list.c_str());
        return 1;
    }
    return 0;
}

} // namespace navcli
