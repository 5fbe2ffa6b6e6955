/*
 * Threads each connection on two doubly linked lists, its signal's and its receiver's, so that
 * whichever side is destroyed first can walk its own list and detach the other. While m_depth is
 * above zero, removals are only flagged and counted in m_queued, and endEmission() carries them
 * out when the depth returns to zero. The signal's list functions take no lock themselves, so
 * their callers must serialise them.
 */
#include "foundation/signals.h"

ConnectionList::~ConnectionList()
{
    ScopedLockGuard guard(m_lock);
    SignalConnection* c = m_first;
    m_first = m_last = nullptr;
    while (c) {
        // Read before the links are cleared and the connection is possibly deleted.
        SignalConnection* following = c->m_recvNext;
        c->m_recvPrev = c->m_recvNext = nullptr;
        if (c->unlinkFromSignal()) {
            delete c;
        }
        c = following;
    }
}

void ConnectionList::append(SignalConnection* connection)
{
    ScopedLockGuard guard(m_lock);
    connection->m_recvPrev = m_last;
    connection->m_recvNext = nullptr;
    if (m_last) {
        m_last->m_recvNext = connection;
    } else {
        m_first = connection;
    }
    m_last = connection;
}

void ConnectionList::remove(SignalConnection* connection)
{
    ScopedLockGuard guard(m_lock);
    if (connection->m_recvPrev) {
        connection->m_recvPrev->m_recvNext = connection->m_recvNext;
    } else {
        m_first = connection->m_recvNext;
    }
    if (connection->m_recvNext) {
        connection->m_recvNext->m_recvPrev = connection->m_recvPrev;
    } else {
        m_last = connection->m_recvPrev;
    }
    connection->m_recvPrev = connection->m_recvNext = nullptr;
}

bool ConnectionList::empty() const
{
    ScopedLockGuard guard(m_lock);
    return m_first == nullptr;
}

SignalBase::~SignalBase()
{
    SignalConnection* c = m_first;
    while (c) {
        SignalConnection* following = c->m_sigNext;
        // A dead connection's receiver no longer exists, and unlinkFromReceiver() would reach
        // through its pointer.
        if (!c->m_dead) {
            c->unlinkFromReceiver();
        }
        delete c;
        c = following;
    }
}

void SignalBase::append(SignalConnection* connection)
{
    connection->m_sigPrev = m_last;
    connection->m_sigNext = nullptr;
    if (m_last) {
        m_last->m_sigNext = connection;
    } else {
        m_first = connection;
    }
    m_last = connection;
}

void SignalBase::unlink(SignalConnection* connection)
{
    // Keeps m_queued equal to the number of flagged connections, which removeQueued() relies on to
    // stop.
    if (connection->m_pendingRemoval) {
        connection->m_pendingRemoval = false;
        --m_queued;
    }
    if (connection->m_sigPrev) {
        connection->m_sigPrev->m_sigNext = connection->m_sigNext;
    } else {
        m_first = connection->m_sigNext;
    }
    if (connection->m_sigNext) {
        connection->m_sigNext->m_sigPrev = connection->m_sigPrev;
    } else {
        m_last = connection->m_sigPrev;
    }
    connection->m_sigPrev = connection->m_sigNext = nullptr;
}

bool SignalBase::unlinkForGoneReceiver(SignalConnection* connection)
{
    if (m_depth > 0) {
        // A walk may stand on this connection: keep it linked until the
        // outermost emission ends.
        connection->m_dead = true;
        queue(connection);
        return false;
    }
    unlink(connection);
    return true;
}

void SignalBase::queue(SignalConnection* connection)
{
    // A handler may disconnect a receiver and then destroy it; counting that connection twice
    // would leave m_queued above zero after its removal.
    if (!connection->m_pendingRemoval) {
        connection->m_pendingRemoval = true;
        ++m_queued;
    }
}

void SignalBase::removeOrQueue(SignalConnection* connection)
{
    if (m_depth > 0) {
        queue(connection);
        return;
    }
    connection->unlinkFromReceiver();
    unlink(connection);
    delete connection;
}

void SignalBase::beginEmission(ILock& lock)
{
    lock.lock();
    ++m_depth;
    lock.unlock();
}

void SignalBase::endEmission(ILock& lock)
{
    lock.lock();
    // When a handler fires the same event again, the depth goes from 1 to 2; the inner end brings
    // it back to 1 and removes nothing, because the outer walk still stands on a connection.
    if (--m_depth == 0 && m_queued > 0) {
        removeQueued();
    }
    lock.unlock();
}

void SignalBase::removeQueued()
{
    // unlink() lowers m_queued, so with the first and third of five connections queued the walk
    // ends after the third.
    for (SignalConnection* c = m_first; c && m_queued > 0;) {
        SignalConnection* following = c->m_sigNext;
        if (c->m_pendingRemoval) {
            // A dead connection's receiver has already dropped it.
            if (!c->m_dead) {
                c->unlinkFromReceiver();
            }
            unlink(c);
            delete c;
        }
        c = following;
    }
}
