/*
 * Routes a window's messages to the handlers kept in that window's table, then to the chained
 * procedure if none marked the message handled. registerClass reserves room for a pointer in the
 * window's extra bytes, WM_CREATE stores the MessageWindow there, and windowProc reads it back to
 * reach the table. m_depth counts the dispatches in progress: above zero, a removal only nulls the
 * entry and parks the handler, and the outermost dispatch sweeps up both.
 */
#include "foundation/messagewindow.h"

#include <algorithm>
#include <cstring>

#include "platform/text/wprintf.h"
#include "platform/ui/gdi.h"
#include "platform/ui/winuser.h"

namespace {

// The registration, one for the program. 64-bit values print in up to 20
// digits each: "Vlx" and five of them fit.
struct Registration {
    WCHAR className[3 + 5 * 20 + 1] = {};
    int extraOffset = 0;
    WNDPROC chained = nullptr;
    // Kept through resetForTests, so the hook is added only once.
    bool resetHooked = false;
};

Registration& registration()
{
    static Registration r;
    return r;
}

} // namespace

bool MessageHandler::unlinkFromSignal() { return window ? window->detachForGoneReceiver(this) : true; }

MessageHandlerTable::~MessageHandlerTable()
{
    for (auto& [message, entry] : m_entries) {
        (void)message;
        // The handler of an emptied entry sits in the graveyard, which the second loop frees.
        if (entry.handler) {
            entry.handler->unlinkFromReceiver();
            delete entry.handler;
        }
    }
    for (MessageHandler* h : m_graveyard)
        delete h;
}

void MessageHandlerTable::insert(MessageHandler* handler)
{
    m_entries.emplace(handler->message, Entry { handler, m_nextSequence++ });
}

void MessageHandlerTable::detach(MessageHandler* handler)
{
    auto [first, last] = m_entries.equal_range(handler->message);
    for (auto it = first; it != last; ++it)
        if (it->second.handler == handler) {
            // Erasing could invalidate the iterator a running dispatch stands on, so the entry
            // stays, emptied, until the sweep.
            if (m_depth > 0) {
                it->second.handler = nullptr;
                m_emptied = true;
            } else {
                m_entries.erase(it);
            }
            return;
        }
}

bool MessageHandlerTable::detachForGoneReceiver(MessageHandler* handler)
{
    detach(handler);
    if (m_depth == 0)
        return true;
    // A dispatch may stand in this handler's invoke: free it later.
    handler->window = nullptr;
    m_graveyard.push_back(handler);
    return false;
}

void MessageHandlerTable::release(MessageHandler* handler)
{
    handler->unlinkFromReceiver();
    if (m_depth > 0) {
        // A dispatch may stand in this handler's invoke: free it later.
        handler->window = nullptr;
        m_graveyard.push_back(handler);
    } else {
        delete handler;
    }
}

void MessageHandlerTable::removeTarget(const MessageHandler& prototype)
{
    void* target = prototype.getTarget();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        MessageHandler* h = it->second.handler;
        // Matches by receiver address alone, whatever message number the handler or the prototype
        // carries.
        if (h && h->getTarget() == target) {
            release(h);
            if (m_depth > 0) {
                it->second.handler = nullptr;
                m_emptied = true;
                ++it;
            } else {
                it = m_entries.erase(it);
            }
        } else {
            ++it;
        }
    }
}

void MessageHandlerTable::dispatch(UINT message, const MessageRecord& record)
{
    // Only the handlers present now are called; entries are never erased
    // while a dispatch runs, so the walk can always step on.
    const std::uint64_t limit = m_nextSequence;
    ++m_depth;
    // A handler added meanwhile for the same message lands at the end of this range, so the walk
    // does reach it; its sequence keeps it out. With m_nextSequence at 3, entries 0 to 2 run and a
    // newcomer numbered 3 is skipped, while a nested dispatch, whose limit is then 4, calls it.
    for (auto it = m_entries.lower_bound(message); it != m_entries.end() && it->first == message; ++it)
        if (MessageHandler* h = it->second.handler; h && it->second.sequence < limit)
            h->invoke(record);
    if (--m_depth == 0)
        sweep();
}

void MessageHandlerTable::sweep()
{
    if (m_emptied) {
        std::erase_if(m_entries, [](const auto& e) { return e.second.handler == nullptr; });
        m_emptied = false;
    }
    // Swapped out first, so the member list is already empty while the handlers are deleted.
    std::vector<MessageHandler*> dead;
    dead.swap(m_graveyard);
    for (MessageHandler* h : dead)
        delete h;
}

bool MessageHandlerTable::empty() const
{
    return std::none_of(m_entries.begin(), m_entries.end(), [](const auto& e) { return e.second.handler; });
}

ATOM MessageWindow::registerClass(const WNDCLASSW& description, HINSTANCE instance)
{
    Registration& r = registration();
    if (!r.resetHooked) {
        r.resetHooked = true;
        platform::ui::addResetHook(&MessageWindow::resetForTests);
    }
    WNDCLASSW known;
    // Returning here leaves the chained procedure and offset that existing windows depend on.
    // After a failed RegisterClassW the name is set but unknown, so the next call tries again.
    if (r.className[0] && GetClassInfoW(instance, r.className, &known))
        return 0;
    r.chained = description.lpfnWndProc ? description.lpfnWndProc : DefWindowProcW;
    WNDCLASSW wc = description;
    // Taken before cbWndExtra grows: with 8 extra bytes asked for, the pointer sits at offset 8,
    // behind the description's own.
    r.extraOffset = wc.cbWndExtra;
    wc.style |= CS_DBLCLKS;
    if (!wc.hbrBackground)
        wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    wc.hInstance = instance;
    wc.lpfnWndProc = &MessageWindow::windowProc;
    wc.cbWndExtra += static_cast<int>(sizeof(MessageWindow*));
    // Built after the style and background are settled, so the name reflects the values
    // registered.
    swprintf(r.className, std::size(r.className), u"Vlx%u%u%u%u%Iu", wc.style, wc.hCursor.id(),
        wc.hbrBackground.id(), wc.hIcon.id(), reinterpret_cast<std::uintptr_t>(wc.lpszMenuName));
    wc.lpszClassName = r.className;
    return RegisterClassW(&wc);
}

LPCWSTR MessageWindow::className() { return registration().className; }

LRESULT MessageWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const Registration& r = registration();
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = create ? static_cast<MessageWindow*>(create->lpCreateParams) : nullptr;
        SetWindowLongPtrW(hwnd, r.extraOffset, reinterpret_cast<LONG_PTR>(self));
        if (self)
            self->m_hwnd = hwnd;
    }
    // Null until WM_CREATE has stored the pointer, so earlier messages such as WM_NCCREATE go
    // straight to the chained procedure.
    if (auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hwnd, r.extraOffset))) {
        LRESULT result = 0;
        bool handled = false;
        // The handlers share these two locals: marking the message handled does not stop later
        // handlers, which may still overwrite the result.
        self->m_handlers.dispatch(message, MessageRecord { wParam, lParam, &result, &handled });
        if (handled)
            return result;
    }
    return CallWindowProcW(r.chained ? r.chained : DefWindowProcW, hwnd, message, wParam, lParam);
}

void MessageWindow::resetForTests()
{
    Registration& r = registration();
    r.className[0] = 0;
    r.extraOffset = 0;
    r.chained = nullptr;
}
