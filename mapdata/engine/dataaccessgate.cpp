#include "mapdata/engine/dataaccessgate.h"

#include "mapdata/engine/maplock.h"
#include "platform/kernel/neverdestroyed.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <mutex>
#include <vector>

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

// Set when the calling thread's entry list has been destroyed with its other
// thread-locals. Plain data, so it outlives every thread-local destructor: an
// engine object destroyed after that (by a static destructor at program exit
// or another thread-local's destructor) still passes the gate, only without
// the re-entry bookkeeping.
thread_local bool t_enteredGone = false;

// The sides the calling thread is inside, once per entry, latest last.
struct EnteredSides {
    std::vector<const DataAccessGate::Side*> sides;
    ~EnteredSides() { t_enteredGone = true; }
};
thread_local EnteredSides t_entered;

// The calling thread's entry list; null once it is gone.
std::vector<const DataAccessGate::Side*>* enteredSides()
{
    return t_enteredGone ? nullptr : &t_entered.sides;
}

bool insideAlready(const DataAccessGate::Side& side)
{
    const auto* entered = enteredSides();
    return entered && std::find(entered->begin(), entered->end(), &side) != entered->end();
}

} // namespace

void DataAccessGate::enter(Side& side, Side& other)
{
    GateState& gate = gateState();
    if (!gate.enabled.load(std::memory_order_acquire)) {
        return;
    }
    std::unique_lock<std::mutex> lock(gate.lock);
    // A new query also waits behind a caller waiting to open or close;
    // a thread already inside re-enters without waiting.
    const bool yields
        = side.m_role == Side::Role::Query && other.m_role == Side::Role::OpenClose && !insideAlready(side);
    auto mustWait = [&] { return other.m_count != 0 || (yields && other.m_waiting != 0); };
    if (mustWait()) {
        assert(!mapLockHeldByThisThread() && "waiting on a gate side while holding the map lock");
        ++side.m_waiting;
        while (mustWait()) {
            other.m_idle.wait(lock);
        }
        --side.m_waiting;
    }
    ++side.m_count;
    if (auto* entered = enteredSides())
        entered->push_back(&side);
}

void DataAccessGate::leave(Side& side)
{
    GateState& gate = gateState();
    if (!gate.enabled.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> lock(gate.lock);
    assert(side.m_count != 0 && "leave without enter");
    if (auto* entered = enteredSides()) {
        const auto entry = std::find(entered->rbegin(), entered->rend(), &side);
        if (entry != entered->rend()) {
            entered->erase(std::next(entry).base());
        }
    }
    if (side.m_count != 0 && --side.m_count == 0) {
        // Under the lock: a woken caller of the other side may go on to
        // destroy the object that holds this side.
        side.m_idle.notify_all();
    }
}

std::uint32_t DataAccessGate::count(const Side& side)
{
    std::lock_guard<std::mutex> lock(gateState().lock);
    return side.m_count;
}

bool DataAccessGate::gateEnabled() { return gateState().enabled.load(std::memory_order_acquire); }

void DataAccessGate::exitHook() { gateState().enabled.store(false, std::memory_order_release); }

void DataAccessGate::resetForTests() { gateState().enabled.store(true, std::memory_order_release); }
