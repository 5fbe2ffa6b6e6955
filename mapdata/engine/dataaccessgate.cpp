#include "mapdata/engine/dataaccessgate.h"

#include "platform/kernel/neverdestroyed.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <mutex>

namespace {

struct GateState {
    std::mutex lock;
    std::atomic<bool> enabled { true };
};

GateState& gateState()
{
    // Never destroyed; the exit hook turns the gate off when the program ends.
    static platform::NeverDestroyed<GateState> state;
    static const bool hooked = std::atexit(&DataAccessGate::exitHook) == 0;
    (void)hooked;
    return *state;
}

} // namespace

void DataAccessGate::enter(Side& side, Side& other)
{
    GateState& gate = gateState();
    if (!gate.enabled.load(std::memory_order_acquire)) {
        return;
    }
    std::unique_lock<std::mutex> lock(gate.lock);
    while (other.count_ != 0) {
        other.idle_.wait(lock);
    }
    ++side.count_;
}

void DataAccessGate::leave(Side& side)
{
    GateState& gate = gateState();
    if (!gate.enabled.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> lock(gate.lock);
    assert(side.count_ != 0 && "leave without enter");
    if (side.count_ != 0 && --side.count_ == 0) {
        // Under the lock: a woken caller of the other side may go on to
        // destroy the object that holds this side.
        side.idle_.notify_all();
    }
}

std::uint32_t DataAccessGate::count(const Side& side)
{
    std::lock_guard<std::mutex> lock(gateState().lock);
    return side.count_;
}

bool DataAccessGate::gateEnabled() { return gateState().enabled.load(std::memory_order_acquire); }

void DataAccessGate::exitHook() { gateState().enabled.store(false, std::memory_order_release); }

void DataAccessGate::resetForTests() { gateState().enabled.store(true, std::memory_order_release); }
