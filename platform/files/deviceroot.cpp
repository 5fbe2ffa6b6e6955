/*
 * Keeps one process-wide root path under a mutex: the first read settles it from the environment
 * unless a set came earlier, and later changes of the variable go unseen.
 */
#include "platform/files/deviceroot.h"
#include "platform/kernel/neverdestroyed.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

struct RootState {
    std::mutex lock;
    bool set = false;
    std::string path;
    std::atomic<std::uint64_t> generation { 0 };
};

RootState& rootState()
{
    // Never destroyed: objects destroyed at program end may still close,
    // write and rename files.
    static platform::NeverDestroyed<RootState> s;
    return *s;
}

} // namespace

std::string deviceRoot()
{
    RootState& s = rootState();
    std::lock_guard guard(s.lock);
    if (!s.set) {
        const char* env = std::getenv("TREKKO_ROOT");
        s.path = (env && *env) ? env : ".";
        s.set = true;
    }
    return s.path;
}

void setDeviceRoot(const std::string& hostPath)
{
    RootState& s = rootState();
    std::lock_guard guard(s.lock);
    s.path = hostPath;
    s.set = true;
    // Raised once the path is stored. The release pairs with the acquire in deviceRootGeneration,
    // which reads the count without the lock.
    s.generation.fetch_add(1, std::memory_order_release);
}

std::uint64_t deviceRootGeneration() { return rootState().generation.load(std::memory_order_acquire); }

} // namespace platform
