// A window whose procedure hands each message to the handlers that receivers
// registered for its number, then to a chained window procedure unless a
// handler marked the message handled. The tuner wrapper receives the tuner
// module's messages through a hidden one; the map window receives its paint,
// size, mouse and key messages this way.
//
// A MessageHandler is a signal connection: it lives in the window's handler
// table and in the receiver's ConnectionList, and destroying either side
// removes it from the other.
//
// Usage: MessageWindow::registerClass once, then CreateWindowExW with
// MessageWindow::className(), style 0, 0,0 1x1, no parent or menu, and the
// MessageWindow as creation parameter. The owner's destructor calls
// removeHandlers for itself, destroys the window and then the MessageWindow.
//
// Dispatch survives the table changing under it: a handler may run a nested
// loop, and code reached from there may add and remove handlers of the same
// window or destroy a receiver. A handler removed during a dispatch is not
// called afterwards and is freed when the outermost dispatch of the window
// has ended; a handler added during a dispatch is first called for the next
// message. All of this happens on the window's thread; the table has no lock.
#pragma once

#include <cstdint>
#include <map>
#include <new>
#include <vector>

#include "foundation/signals.h"
#include "platform/ui/winuser.h"

class MessageHandlerTable;

// What one dispatch hands to each handler.
struct MessageRecord {
    WPARAM wParam;
    LPARAM lParam;
    // The result the window procedure returns when the message is handled;
    // 0 at the start.
    LRESULT* result;
    // Set by a handler that wants the chained procedure skipped.
    bool* handled;
};

class MessageHandler : public SignalConnection {
public:
    // Empties the handler's table entry. True: the caller deletes it; false
    // during a dispatch of the window, which frees it when the outermost
    // dispatch ends.
    bool unlinkFromSignal() override;
    // Removes the handler from its receiver's ConnectionList.
    void unlinkFromReceiver() override = 0;
    virtual void invoke(const MessageRecord& record) = 0;
    virtual void* getTarget() const = 0;

    MessageHandlerTable* window;
    UINT message;

protected:
    MessageHandler(MessageHandlerTable* table, UINT msg)
        : window(table)
        , message(msg)
    {
    }
};

template <class R>
using MessageHandlerOf
    = void (R::*)(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result, bool* handled);

// A handler for receiver class R. On its own it is the prototype that
// removeHandlers compares against.
template <class R> class ReceiverMessageHandler : public MessageHandler {
public:
    ReceiverMessageHandler(MessageHandlerTable* table, R* target, UINT msg)
        : MessageHandler(table, msg)
        , receiver(target)
    {
    }
    void unlinkFromReceiver() override { receiver->connectionList().remove(this); }
    void invoke(const MessageRecord&) override { }
    void* getTarget() const override { return receiver; }

    R* receiver;
};

template <class R> class MemberMessageHandler final : public ReceiverMessageHandler<R> {
public:
    MemberMessageHandler(MessageHandlerTable* table, R* target, UINT msg, MessageHandlerOf<R> member)
        : ReceiverMessageHandler<R>(table, target, msg)
        , handler(member)
    {
    }
    void invoke(const MessageRecord& record) override
    {
        // Copied first: the handler may destroy its receiver and this
        // handler with it.
        R* target = this->receiver;
        const MessageHandlerOf<R> call = handler;
        const UINT number = this->message;
        (target->*call)(number, record.wParam, record.lParam, record.result, record.handled);
    }

    MessageHandlerOf<R> handler;
};

// The handlers of one window by message number, in order of registration.
class MessageHandlerTable {
public:
    MessageHandlerTable() = default;
    MessageHandlerTable(const MessageHandlerTable&) = delete;
    MessageHandlerTable& operator=(const MessageHandlerTable&) = delete;
    // Unlinks every handler from its receiver and deletes it.
    ~MessageHandlerTable();

    void insert(MessageHandler* handler);
    // Empties the entry of a handler (erased at once outside a dispatch).
    void detach(MessageHandler* handler);
    // The receiver of a handler goes: empties its entry; true when the caller
    // is to delete it, false when a running dispatch frees it at its end.
    [[nodiscard]] bool detachForGoneReceiver(MessageHandler* handler);
    // Unlinks and frees every handler of the prototype's receiver.
    void removeTarget(const MessageHandler& prototype);
    // Calls the handlers of a message that were there when it started.
    void dispatch(UINT message, const MessageRecord& record);
    bool empty() const;

private:
    struct Entry {
        MessageHandler* handler;
        std::uint64_t sequence;
    };
    void release(MessageHandler* handler);
    void sweep();

    std::multimap<UINT, Entry> m_entries;
    std::uint64_t m_nextSequence = 0;
    int m_depth = 0;
    bool m_emptied = false;
    // Handlers taken out during a dispatch, freed when the outermost ends.
    std::vector<MessageHandler*> m_graveyard;
};

class MessageWindow {
public:
    MessageWindow() = default;
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Registers the class once: 0 when a class of the name already made is
    // known for the instance (whatever the description says now), otherwise
    // the class atom (0 on failure).
    static ATOM registerClass(const WNDCLASSW& description, HINSTANCE instance);
    // The registered class's name (empty before the first registration).
    static LPCWSTR className();
    static LRESULT windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Adds a handler after those already registered for the number; an
    // allocation failure adds nothing.
    template <class R> void addHandler(UINT message, R* receiver, MessageHandlerOf<R> handler)
    {
        auto* h = new (std::nothrow) MemberMessageHandler<R>(&m_handlers, receiver, message, handler);
        if (h) {
            m_handlers.insert(h);
            receiver->connectionList().append(h);
        }
    }
    // Removes every handler of the receiver.
    template <class R> void removeHandlers(R* receiver)
    {
        ReceiverMessageHandler<R> prototype(&m_handlers, receiver, 0);
        m_handlers.removeTarget(prototype);
    }

    HWND hwnd() const { return m_hwnd; }
    void setHwnd(HWND hwnd) { m_hwnd = hwnd; }
    const MessageHandlerTable& handlers() const { return m_handlers; }

    // Forgets the registration (class name, offset, chained procedure).
    static void resetForTests();

private:
    HWND m_hwnd;
    MessageHandlerTable m_handlers;
};
