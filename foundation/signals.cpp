#include "foundation/signals.h"

ConnectionList::~ConnectionList()
{
    SignalConnection* c = first_;
    while (c) {
        SignalConnection* following = c->recvNext_;
        c->unlinkFromSignal();
        delete c;
        c = following;
    }
}

void ConnectionList::append(SignalConnection* connection)
{
    connection->recvPrev_ = last_;
    connection->recvNext_ = nullptr;
    if (last_) {
        last_->recvNext_ = connection;
    } else {
        first_ = connection;
    }
    last_ = connection;
}

void ConnectionList::remove(SignalConnection* connection)
{
    if (connection->recvPrev_) {
        connection->recvPrev_->recvNext_ = connection->recvNext_;
    } else {
        first_ = connection->recvNext_;
    }
    if (connection->recvNext_) {
        connection->recvNext_->recvPrev_ = connection->recvPrev_;
    } else {
        last_ = connection->recvPrev_;
    }
    connection->recvPrev_ = connection->recvNext_ = nullptr;
}

void SignalBase::append(SignalConnection* connection)
{
    connection->sigPrev_ = last_;
    connection->sigNext_ = nullptr;
    if (last_) {
        last_->sigNext_ = connection;
    } else {
        first_ = connection;
    }
    last_ = connection;
}

void SignalBase::unlink(SignalConnection* connection)
{
    if (connection->pendingRemoval_) {
        connection->pendingRemoval_ = false;
        --queued_;
    }
    if (connection->sigPrev_) {
        connection->sigPrev_->sigNext_ = connection->sigNext_;
    } else {
        first_ = connection->sigNext_;
    }
    if (connection->sigNext_) {
        connection->sigNext_->sigPrev_ = connection->sigPrev_;
    } else {
        last_ = connection->sigPrev_;
    }
    connection->sigPrev_ = connection->sigNext_ = nullptr;
}

void SignalBase::removeOrQueue(SignalConnection* connection)
{
    if (depth_ > 0) {
        if (!connection->pendingRemoval_) {
            connection->pendingRemoval_ = true;
            ++queued_;
        }
        return;
    }
    connection->unlinkFromReceiver();
    unlink(connection);
    delete connection;
}

void SignalBase::beginEmission(ILock& lock)
{
    lock.lock();
    ++depth_;
    lock.unlock();
}

void SignalBase::endEmission(ILock& lock)
{
    lock.lock();
    if (--depth_ == 0 && queued_ > 0) {
        removeQueued();
    }
    lock.unlock();
}

void SignalBase::removeQueued()
{
    for (SignalConnection* c = first_; c && queued_ > 0;) {
        SignalConnection* following = c->sigNext_;
        if (c->pendingRemoval_) {
            c->unlinkFromReceiver();
            unlink(c);
            delete c;
        }
        c = following;
    }
}

void SignalBase::deleteConnections()
{
    SignalConnection* c = first_;
    while (c) {
        SignalConnection* following = c->sigNext_;
        c->unlinkFromReceiver();
        delete c;
        c = following;
    }
    first_ = last_ = nullptr;
    queued_ = 0;
}
