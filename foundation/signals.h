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
//                                  thread; see its own comment.
// Arg is the handlers' parameter type: void (handlers without parameter), a
// value type (passed by value) or a reference type.
//
// A receiver's ConnectionList has no lock of its own: it changes under the
// locks of the event being connected or disconnected. A receiver connected to
// several multi-threaded events must not be connected to or disconnected from
// them on different threads at the same time.
//
// A disconnect made while the event is being fired (by one of its handlers)
// is deferred: the connection is still called by the rest of that walk and
// deleted when the outermost emission of the event ends.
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
    // Removes the connection from its signal's list.
    virtual void unlinkFromSignal() = 0;
    // Removes the connection from its receiver's list.
    virtual void unlinkFromReceiver() = 0;

protected:
    SignalConnection() = default;

private:
    friend class SignalBase;
    friend class ConnectionList;

    SignalConnection* sigPrev_ = nullptr;
    SignalConnection* sigNext_ = nullptr;
    SignalConnection* recvPrev_ = nullptr;
    SignalConnection* recvNext_ = nullptr;
    // Queued for removal at the end of the running emission.
    bool pendingRemoval_ = false;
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
    bool empty() const { return first_ == nullptr; }

private:
    SignalConnection* first_ = nullptr;
    SignalConnection* last_ = nullptr;
};

// Gives a receiver class its ConnectionList.
class SignalReceiver {
public:
    ConnectionList& connectionList() { return connections_; }

protected:
    SignalReceiver() = default;
    ~SignalReceiver() = default;

private:
    ConnectionList connections_;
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
    bool firing() const { return depth_ > 0; }

protected:
    SignalBase() = default;
    ~SignalBase() = default;

    static SignalConnection* next(SignalConnection* connection) { return connection->sigNext_; }

    // While an emission runs the connection is queued once; otherwise it is
    // unlinked from both sides and deleted at once.
    void removeOrQueue(SignalConnection* connection);
    void beginEmission(ILock& lock);
    void endEmission(ILock& lock);
    // Unlinks every connection from its receiver and deletes it.
    void deleteConnections();

    SignalConnection* first_ = nullptr;
    SignalConnection* last_ = nullptr;

private:
    void removeQueued();

    // Emissions of this signal now running on the emitting thread.
    int depth_ = 0;
    int queued_ = 0;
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

    void unlinkFromSignal() override
    {
        if (signal) {
            signal->unlink(this);
        }
    }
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

template <class Arg> class Signal final : public SignalBase {
public:
    using Value = SignalValue<Arg>;
    using Connection = TypedConnection<Arg>;

    // Stores a new empty signal in member, or null when it cannot be allocated.
    static void create(Signal*& member) { member = new (std::nothrow) Signal; }

    // Unlinks every connection from its receiver, deletes it, frees the signal.
    static void destroy(Signal*& member)
    {
        if (member) {
            member->deleteConnections();
            delete member;
            member = nullptr;
        }
    }

    // Calls every connection in order with the value. The lock guards the
    // firing state and the removals; it is not held while handlers run.
    // A connection appended by a handler is called in the same walk.
    void emit(Value& value, ILock& lock)
    {
        beginEmission(lock);
        for (SignalConnection* c = first_; c;) {
            static_cast<Connection*>(c)->emit(&value);
            c = next(c);
        }
        endEmission(lock);
    }

    // Removes, or queues while firing, every connection whose target is the
    // prototype's.
    void disconnectReceiver(const Connection& prototype)
    {
        void* target = prototype.getTarget();
        for (SignalConnection* c = first_; c;) {
            SignalConnection* following = next(c);
            if (static_cast<Connection*>(c)->getTarget() == target) {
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

private:
    Signal() = default;
    ~Signal() = default;
};

template <class Arg, class Model> class EventSource;

// An event used from one thread only. A source whose signal could not be
// allocated ignores every operation.
template <class Arg> class EventSource<Arg, STModel> {
public:
    using Value = SignalValue<Arg>;

    EventSource() { Signal<Arg>::create(signal); }
    ~EventSource() { Signal<Arg>::destroy(signal); }
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    template <class R> void connect(R* receiver, HandlerOf<R, Arg> handler)
    {
        if (signal) {
            signal->connect(receiver, handler);
        }
    }

    // Removes every connection of the receiver (deferred while firing).
    template <class R> void disconnect(R* receiver)
    {
        if (signal) {
            ReceiverConnection<R, Arg> prototype(nullptr, receiver);
            signal->disconnectReceiver(prototype);
        }
    }

    void fire(Value& value) requires(!std::is_void_v<Arg>)
    {
        if (signal) {
            NullLock lock;
            signal->emit(value, lock);
        }
    }

    void fire() requires std::is_void_v<Arg>
    {
        if (signal) {
            const std::int32_t unused = 0;
            NullLock lock;
            signal->emit(unused, lock);
        }
    }

private:
    Signal<Arg>* signal;
};

// An event fired, connected and disconnected from any thread. emitLock
// serialises emissions, connects and disconnects; listLock guards the firing
// state and the removal of connections. Both are recursive, so a handler may
// connect to or disconnect from the event that is calling it; the lock order
// is emitLock before listLock.
//
// disconnect() from another thread waits until a running emission has ended;
// once it returns no handler of that receiver runs and the event keeps no
// pointer to it, so the receiver may be destroyed. Disconnect a receiver
// before destroying it. Never disconnect from a multi-threaded event while
// holding a lock that the event's handlers take (that deadlocks): disconnect
// first, then take the lock. A handler that needs the user-interface thread
// posts a message to it rather than waiting for it.
template <class Arg> class EventSource<Arg, zeb::MTModel> {
public:
    using Value = SignalValue<Arg>;

    EventSource() { Signal<Arg>::create(signal); }
    ~EventSource() { Signal<Arg>::destroy(signal); }
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    template <class R> void connect(R* receiver, HandlerOf<R, Arg> handler)
    {
        if (signal) {
            ScopedLockGuard emitting(emitLock);
            ScopedLockGuard listing(listLock);
            signal->connect(receiver, handler);
        }
    }

    // Removes every connection of the receiver: at once when called outside an
    // emission (waiting for one running on another thread), deferred to the end
    // of the emission when called by a handler of this event.
    template <class R> void disconnect(R* receiver)
    {
        if (signal) {
            ReceiverConnection<R, Arg> prototype(nullptr, receiver);
            ScopedLockGuard emitting(emitLock);
            ScopedLockGuard listing(listLock);
            signal->disconnectReceiver(prototype);
        }
    }

    void fire(Value& value) requires(!std::is_void_v<Arg>)
    {
        if (signal) {
            ScopedLockGuard emitting(emitLock);
            CritSecLock lock(listLock);
            signal->emit(value, lock);
        }
    }

    void fire() requires std::is_void_v<Arg>
    {
        if (signal) {
            const std::int32_t unused = 0;
            ScopedLockGuard emitting(emitLock);
            CritSecLock lock(listLock);
            signal->emit(unused, lock);
        }
    }

private:
    Signal<Arg>* signal;
    CritSec emitLock;
    CritSec listLock;
};
