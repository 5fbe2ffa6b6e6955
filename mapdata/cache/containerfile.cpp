/*
 * Keeps the installed factory in one process-wide atomic pointer and asks it for each new
 * container file.
 */
#include "mapdata/cache/containerfile.h"

#include <atomic>

namespace {

// Constant-initialised: no order of static initialisation matters.
std::atomic<IContainerFiles*>& installed()
{
    static std::atomic<IContainerFiles*> files { nullptr };
    return files;
}

} // namespace

void installContainerFiles(IContainerFiles* files) { installed().store(files, std::memory_order_release); }

std::unique_ptr<IRandomFile> newContainerFile()
{
    // Pairs with the release store, so the factory is seen fully built.
    IContainerFiles* files = installed().load(std::memory_order_acquire);
    return files ? files->newFile() : nullptr;
}
