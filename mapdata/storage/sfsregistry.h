// The program-wide container registry: one mount table shared by every map
// and its names file, made on first use. Creating it binds the container
// module; maps mount their containers into it.
#pragma once

#include "foundation/refcntptr.h"
#include "mapdata/storage/sfslibrary.h"

// Maps and their names files are opened on several threads.
using SfsRegistryPtr = zeb::RefCntPtr<SfsMountTable, zeb::MTModel>;

// The registry, created on first use (empty when there was no memory).
SfsRegistryPtr& sfsRegistry();
// Whether containers are available through the registry: the module is bound
// and the registry holds a mount.
[[nodiscard]] bool sfsRegistryAvailable(const SfsRegistryPtr& registry);

// For tests: lets go of the registry (its table unmounts what it mounted when
// the last user lets go), so that the next use creates it again. Call before
// SfsLibrary::resetForTests.
void resetSfsRegistryForTests();
