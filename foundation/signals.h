// Signals and slots. A source owns one EventSource per kind of notification;
// a receiver connects one of its member functions to it, and firing the event
// calls every connected member function on the firing thread, in order of
// connection. Both sides keep the connection (the source in its Signal, the
// receiver in its ConnectionList), so destroying either side disconnects.
//
// A receiver class exposes its ConnectionList through a member function
// `ConnectionList& connectionList()`; deriving from SignalReceiver gives it
// one. Connect and disconnect a receiver through the same pointer type: the
// receiver is identified by its address.
//
// Two models of event source:
//   EventSource<Arg, STModel>      used from one thread only; no locks.
//   EventSource<Arg, zeb::MTModel> fired, connected and disconnected from any
//                                  thread; see its own comment for the locks
//                                  it holds while handlers run.
// Arg is the handlers' parameter type: void (handlers without parameter), a
// value type (passed by value) or a reference type.
//
// A receiver's ConnectionList has a short lock of its own, the innermost of
// all: it is taken under an event's locks and nothing else is taken while it
// is held. So one receiver may be connected to and disconnected from several
// multi-threaded events on different threads at once, also while a deferred
// removal (below) runs on an emitting thread.
//
// A disconnect made while the event is being fired (by one of its handlers)
// is deferred: the connection is still called by the rest of that walk and
// deleted when the outermost emission of the event ends.
//
// A receiver destroyed by a handler while the event is being fired (by its
// own handler or by an earlier one) leaves its connections to that event
// dead: the rest of the walk skips them and the event frees them when the
// outermost emission ends. Destroying a receiver while another thread fires
// an event to it is not supported: disconnect it first.
#pragma once

#include "foundation/critsec.h"
#include "foundation/ilock.h"
#include "foundation/refcntptr.h"

#include <cstdint>
#include <new>
#include <type_traits>

class SignalBase;
class ConnectionList;

// The value an emission hands to its connections, by pointer. Handlers without
// parameter are handed the address of a word that nobody reads.
template <class Arg>
using SignalValue = std::conditional_t<std::is_void_v<Arg>, const std::int32_t,
    std::conditional_t<std::is_reference_v<Arg>, std::remove_reference_t<Arg>, const Arg>>;

// The member function type of a handler of receiver class R.
template <class R, class Arg> struct HandlerType {
    using type = void (R::*)(Arg);
};
template <class R> struct HandlerType<R, void> {
    using type = void (R::*)();
};
template <class R, class Arg> using HandlerOf = typename HandlerType<R, Arg>::type;

// Root of every connection. A connection is linked into two lists at once:
// its signal's connections and its receiver's ConnectionList.
class SignalConnection {
public:
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;

    // Unlinks nothing: callers unlink first.
    virtual ~SignalConnection() = default;
    // Called when the receiver goes. Removes the connection from its
    // signal's list and returns true: the caller deletes it. While the signal
    // is being fired the connection stays in the list, marked dead, and the
    // signal deletes it when the outermost emission ends; then false.
    [[nodiscard]] virtual bool unlinkFromSignal() = 0;
    // Removes the connection from its receiver's list.
    virtual void unlinkFromReceiver() = 0;

protected:
    SignalConnection() = default;

private:
    friend class SignalBase;
    friend class ConnectionList;

    SignalConnection* m_sigPrev = nullptr;
    SignalConnection* m_sigNext = nullptr;
    SignalConnection* m_recvPrev = nullptr;
    SignalConnection* m_recvNext = nullptr;
    // Queued for removal at the end of the running emission.
    bool m_pendingRemoval = false;
    // The receiver is gone: never called again, and no longer in any
    // receiver's list. Always queued too.
    bool m_dead = false;
};

// The receiver's side: every connection whose receiver is this object, in
// order of connection. Destroying it disconnects them all.
class ConnectionList {
public:
    ConnectionList() = default;
    ConnectionList(const ConnectionList&) = delete;
    ConnectionList& operator=(const ConnectionList&) = delete;
    ~ConnectionList();

    void append(SignalConnection* connection);
    void remove(SignalConnection* connection);
    bool empty() const;

private:
    // Guards the links of this list (innermost; see the top of this file).
    mutable CritSec m_lock;
    SignalConnection* m_first = nullptr;
    SignalConnection* m_last = nullptr;
};

// Gives a receiver class its ConnectionList.
class SignalReceiver {
public:
    ConnectionList& connectionList() { return m_connections; }

protected:
    SignalReceiver() = default;
    ~SignalReceiver() = default;

private:
    ConnectionList m_connections;
};

// The part of a signal that does not depend on the argument type.
class SignalBase {
public:
    SignalBase(const SignalBase&) = delete;
    SignalBase& operator=(const SignalBase&) = delete;

    // Links a connection at the end of the list.
    void append(SignalConnection* connection);
    // Takes a connection out of the list (and out of the removal queue).
    void unlink(SignalConnection* connection);
    // The connection's receiver is going: unlinks it and returns true (the
    // caller deletes it), or, while an emission runs, marks it dead and
    // queues it, returning false.
    [[nodiscard]] bool unlinkForGoneReceiver(SignalConnection* connection);
    bool firing() const { return m_depth > 0; }

protected:
    SignalBase() = default;
    // Unlinks every connection from its receiver and deletes it.
    ~SignalBase();

    static SignalConnection* next(SignalConnection* connection) { return connection->m_sigNext; }
    static bool isDead(const SignalConnection* connection) { return connection->m_dead; }

    // While an emission runs the connection is queued once; otherwise it is
    // unlinked from both sides and deleted at once.
    void removeOrQueue(SignalConnection* connection);
    void beginEmission(ILock& lock);
    void endEmission(ILock& lock);

    SignalConnection* m_first = nullptr;
    SignalConnection* m_last = nullptr;

private:
    void queue(SignalConnection* connection);
    void removeQueued();

    // Emissions of this signal now running on the emitting thread.
    int m_depth = 0;
    int m_queued = 0;
};

template <class Arg> class Signal;

// The layer typed by the event's argument.
template <class Arg> class TypedConnection : public SignalConnection {
public:
    using Value = SignalValue<Arg>;
    virtual void emit(Value* value) = 0;
    virtual void* getTarget() const = 0;
};

// A connection to receiver object of class R. On its own (not as the base of
// a MemberConnection) it is the prototype that a disconnect compares against.
template <class R, class Arg> class ReceiverConnection : public TypedConnection<Arg> {
public:
    using Value = SignalValue<Arg>;

    ReceiverConnection(Signal<Arg>* signal, R* receiver)
        : signal(signal)
        , receiver(receiver)
    {
    }

    bool unlinkFromSignal() override { return signal ? signal->unlinkForGoneReceiver(this) : true; }
    void unlinkFromReceiver() override { receiver->connectionList().remove(this); }
    void emit(Value*) override { }
    void* getTarget() const override { return receiver; }

    Signal<Arg>* signal;
    R* receiver;
};

// A connection that calls a member function of the receiver.
template <class R, class Arg> class MemberConnection final : public ReceiverConnection<R, Arg> {
public:
    using Value = SignalValue<Arg>;
    using Handler = HandlerOf<R, Arg>;

    MemberConnection(Signal<Arg>* signal, R* receiver, Handler handler)
        : ReceiverConnection<R, Arg>(signal, receiver)
        , handler(handler)
    {
    }

    void emit([[maybe_unused]] Value* value) override
    {
        R* target = this->receiver;
        Handler call = handler;
        if constexpr (std::is_void_v<Arg>) {
            (target->*call)();
        } else {
            (target->*call)(*value);
        }
    }

    Handler handler;
};

// The connections of one event. Embedded in its EventSource; destroying it
// unlinks every connection from its receiver and deletes it.
template <class Arg> class Signal final : public SignalBase {
public:
    using Value = SignalValue<Arg>;
    using Connection = TypedConnection<Arg>;

    Signal() = default;
    ~Signal() = default;

    // Calls every live connection in order with the value. The lock guards
    // the emission depth and the removals; it is taken around them only, not
    // while handlers run (what the caller holds then is the caller's
    // business). No connection is freed while the walk runs: removals are
    // deferred to the end of the outermost emission, so the walk can always
    // step to the next one. A connection appended by a handler is called in
    // the same walk.
    void emit(Value& value, ILock& lock)
    {
        beginEmission(lock);
        for (SignalConnection* c = m_first; c; c = next(c)) {
            if (!isDead(c)) {
                static_cast<Connection*>(c)->emit(&value);
            }
        }
        endEmission(lock);
    }

    // Removes, or queues while firing, every connection whose target is the
    // prototype's.
    void disconnectReceiver(const Connection& prototype)
    {
        void* target = prototype.getTarget();
        for (SignalConnection* c = m_first; c;) {
            SignalConnection* following = next(c);
            if (!isDead(c) && static_cast<Connection*>(c)->getTarget() == target) {
                removeOrQueue(c);
            }
            c = following;
        }
    }

    // Makes a connection and links it into the signal and the receiver; an
    // allocation failure connects nothing.
    template <class R> void connect(R* receiver, HandlerOf<R, Arg> handler)
    {
        auto* connection = new (std::nothrow) MemberConnection<R, Arg>(this, receiver, handler);
        if (connection) {
            append(connection);
            receiver->connectionList().append(connection);
        }
    }
};

template <class Arg, class Model> class EventSource;

// An event used from one thread only.
template <class Arg> class EventSource<Arg, STModel> {
public:
    using Value = SignalValue<Arg>;

    EventSource() = default;
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    template <class R> void connect(R* receiver, HandlerOf<R, Arg> handler)
    {
        m_signal.connect(receiver, handler);
    }

    // Removes every connection of the receiver (deferred while firing).
    template <class R> void disconnect(R* receiver)
    {
        ReceiverConnection<R, Arg> prototype(nullptr, receiver);
        m_signal.disconnectReceiver(prototype);
    }

    void fire(Value& value) requires(!std::is_void_v<Arg>)
    {
        NullLock lock;
        m_signal.emit(value, lock);
    }

    void fire() requires std::is_void_v<Arg>
    {
        const std::int32_t unused = 0;
        NullLock lock;
        m_signal.emit(unused, lock);
    }

private:
    Signal<Arg> m_signal;
};

// An event fired, connected and disconnected from any thread.
//
// Locks: m_emitLock serialises emissions, connects and disconnects, and an
// emission holds it for its whole walk: while a handler runs, the firing
// thread holds the event's emit lock, besides whatever locks the firing code
// itself held. m_listLock guards the emission depth and the removal of
// connections and is not held while handlers run. Both are recursive, so a
// handler may connect to, disconnect from or fire the event that is calling
// it; the lock order is m_emitLock before m_listLock, before the receivers'
// list locks.
//
// Holding the emit lock is what makes disconnect() from another thread wait
// until a running emission has ended: once it returns no handler of that
// receiver runs and the event keeps no pointer to it, so the receiver may be
// destroyed. Disconnect a receiver before destroying it.
//
// The rule that follows: connect(), disconnect() and fire() all wait for an
// emission running on another thread, so
//   - never call them on an event whose handlers take a lock that the caller
//     holds (the running handler waits for the caller's lock, the caller
//     for the emit lock): leave the lock first, or disconnect first and then
//     take the lock;
//   - a handler never waits for another thread that may be calling them on
//     the same event (a handler that needs the user-interface thread posts
//     a message to it rather than sending one), and never takes a lock that
//     is held elsewhere around such calls.
template <class Arg> class EventSource<Arg, zeb::MTModel> {
public:
    using Value = SignalValue<Arg>;

    EventSource() = default;
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    template <class R> void connect(R* receiver, HandlerOf<R, Arg> handler)
    {
        ScopedLockGuard emitting(m_emitLock);
        ScopedLockGuard listing(m_listLock);
        m_signal.connect(receiver, handler);
    }

    // Removes every connection of the receiver: at once when called outside an
    // emission (waiting for one running on another thread), deferred to the end
    // of the emission when called by a handler of this event.
    template <class R> void disconnect(R* receiver)
    {
        ReceiverConnection<R, Arg> prototype(nullptr, receiver);
        ScopedLockGuard emitting(m_emitLock);
        ScopedLockGuard listing(m_listLock);
        m_signal.disconnectReceiver(prototype);
    }

    // Holds the emit lock while the handlers run (see above).
    void fire(Value& value) requires(!std::is_void_v<Arg>)
    {
        ScopedLockGuard emitting(m_emitLock);
        CritSecLock lock(m_listLock);
        m_signal.emit(value, lock);
    }

    void fire() requires std::is_void_v<Arg>
    {
        const std::int32_t unused = 0;
        ScopedLockGuard emitting(m_emitLock);
        CritSecLock lock(m_listLock);
        m_signal.emit(unused, lock);
    }

private:
    // Declared first, destroyed last: the locks go before the connections.
    Signal<Arg> m_signal;
    CritSec m_emitLock;
    CritSec m_listLock;
};
