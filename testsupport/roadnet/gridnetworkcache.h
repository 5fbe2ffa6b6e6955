// Written grids kept in the build tree, for tests and benchmarks that need a
// large grid (a million crossings take seconds to write) more than once.
//
// get() answers the host path of the profile of a grid with exactly the
// given parameters, writing it on the first call. Entries lie in folders of
// the build tree's grid cache, named by a hash of every parameter and of the
// writer's version (kWriterVersion: raised whenever GridNetwork writes other
// bytes for the same parameters). An entry is written into a folder of its
// own and renamed into place when complete, so programs running side by side
// never see half of one; when two write the same entry, the first rename
// wins and the other's copy is removed. Entries are never removed; deleting
// the folder is always safe when no test runs.
//
// The network is written into plain files (inContainer is honoured); the
// Written record of the write is not kept: tests that need the level-0
// graph take GridNetwork::graph(), which lays level 0 out the same way.
#pragma once

#include "testsupport/roadnet/gridnetwork.h"

#include <cstdint>
#include <string>

namespace testsupport {

class GridNetworkCache {
public:
    static constexpr std::uint32_t kWriterVersion = 1;

    // The profile's host path; empty when the grid cannot be written.
    static std::string get(const GridNetwork& grid);
    // The text the key is hashed from: every parameter of the grid.
    static std::string keyText(const GridNetwork& grid);
    // The cache's folder in the build tree.
    static std::string folder();
};

} // namespace testsupport
