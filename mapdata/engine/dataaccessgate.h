// The data-access gate keeps the two kinds of work on one engine object apart:
// queries on one side, opening and closing on the other. Any number of callers
// may be inside one side at once; a caller of a side waits while the other side
// is occupied. Waiting for the other side and counting in are one step under
// the program-wide gate lock, so the two sides are never inside together.
//
// Opening and closing go first: while a caller waits to open or close, new
// queries wait behind it, so that a map switch or the program's end gets in
// even while other threads query without pause. A thread already inside the
// query side enters it again at once (a list calling its database), since
// the waiting close could not get in before that thread leaves anyway.
//
// Lock order: a gate side first (its wait holds no other lock), then the map
// lock (maplock.h). A thread holding the map lock never waits on a gate;
// debug builds assert this.
#pragma once

#include <condition_variable>
#include <cstdint>

class DataAccessGate {
public:
    // One side, embedded by value in its engine object.
    class Side {
    public:
        // An open/close side holds off new queries while its callers wait.
        enum class Role { Query, OpenClose };

        explicit Side(Role role = Role::Query)
            : m_role(role)
        {
        }
        Side(const Side&) = delete;
        Side& operator=(const Side&) = delete;

    private:
        friend class DataAccessGate;
        const Role m_role;
        std::uint32_t m_count = 0; // callers inside; guarded by the gate lock
        std::uint32_t m_waiting = 0; // callers waiting to enter; guarded by the gate lock
        std::condition_variable m_idle; // signalled when m_count drops to 0
    };

    // The two sides of an engine object, the query side first.
    struct Sides {
        Side query;
        Side openClose { Side::Role::OpenClose };
    };

    // Before an operation: waits until `other` is idle, then counts the caller
    // into `side`. Does nothing once the gate is disabled.
    static void enter(Side& side, Side& other);
    // After the operation, on every path out, with the side that was entered.
    static void leave(Side& side);

    // The number of callers inside a side, read under the gate lock.
    static std::uint32_t count(const Side& side);

    [[nodiscard]] static bool gateEnabled();
    // Run at program exit (registered on first use of the gate): from then on
    // enter and leave do nothing, so engine objects destroyed during exit need
    // no gate lock. Running it again is harmless.
    static void exitHook();
    // Tests: turns the gate on again after exitHook.
    static void resetForTests();
};

// Holds one entry of a gate side for its scope.
class GateEntry {
public:
    GateEntry(DataAccessGate::Side& side, DataAccessGate::Side& other)
        : m_side(side)
    {
        DataAccessGate::enter(side, other);
    }
    ~GateEntry() { DataAccessGate::leave(m_side); }
    GateEntry(const GateEntry&) = delete;
    GateEntry& operator=(const GateEntry&) = delete;

private:
    DataAccessGate::Side& m_side;
};
