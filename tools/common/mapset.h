// Opening a map set from the command line as the program opens it: the fake
// style loader registered as the map display, then the retrieval engine over
// its own block cache. For the tools that drive along real streets.
#pragma once

#include "mapdata/engine/retrievalengineimpl.h"

#include <cstdint>
#include <vector>

namespace tools {

struct OpenedMapSet {
    RetrievalEngine::RetrievalEngineHandle handle;
    RetrievalEngine::RetrievalEngineImpl* engine = nullptr;
};

// Opens LEVELLIST: without `root` its folder becomes the device root, with
// it `root` is the device root and LEVELLIST a device path. 0 when open;
// otherwise one line "TOOL: WHAT: why" on stderr and the exit status: 2 when
// the root or the file cannot be reached, 1 when the engine refuses the set.
int openMapSet(const char* tool, const char* root, const char* levelList, OpenedMapSet& out);

// "ID,ID,…" of element ids, each decimal or 0x-hexadecimal (32 bits). False
// for an empty list, an empty item or one that is not such a number.
bool parseIdList(const char* text, std::vector<std::uint32_t>& ids);

} // namespace tools
