// Window classes and the window tree: creation, destruction, parents and
// owners, window data, geometry, z-order, visibility and enabling.
#include <algorithm>
#include <cstring>

#include "platform/kernel/diagnostics.h"
#include "platform/kernel/handlelist.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/kernel/threads.h"
#include "platform/ui/gdi.h"
#include "platform/ui/internal.h"

namespace platform::ui::detail {

// The state is built on the first call and shared by the whole window system. Functions whose
// names end in Locked expect the caller to hold State::lock already.
State& state()
{
    static NeverDestroyed<State> s;
    return *s;
}

namespace {

// Kept per thread, so a hook set on one thread is not run for windows that another thread creates.
thread_local CreateHook t_createHook;

// Folds A to Z and leaves other characters as they are, so accented letters in class names must
// match exactly.
char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

// Class names compare without regard to ASCII case: "Button" matches "BUTTON".
bool sameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// A null name becomes an empty view. RegisterClassW refuses empty names, so a search with a null
// name finds nothing.
std::u16string_view textOf(LPCWSTR text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// Class search: the instance's own classes first, then the global ones.
std::shared_ptr<WindowClass> findClassLocked(State& s, std::u16string_view name, HINSTANCE instance)
{
    // A class private to the instance hides a global class of the same name, because this loop
    // runs to its end before global classes are tried.
    for (const auto& c : s.classes)
        if (!c->global && c->wndClass.hInstance == instance && sameName(c->name, name))
            return c;
    for (const auto& c : s.classes)
        if (c->global && sameName(c->name, name))
            return c;
    return nullptr;
}

// A border is one pixel on each side, however many of these styles are combined. Client sizes and
// origins are derived from this value.
LONG borderOf(const Window& w) { return (w.m_style & (WS_BORDER | WS_DLGFRAME | DS_MODALFRAME)) ? 1 : 0; }

// Decided by the tree link, not by WS_CHILD. The desktop itself has no parent and so is not
// top-level.
bool isTopLevel(const Window& w) { return w.m_parent && w.m_parent == state().desktop.get(); }

// Child lists run from the bottom of the z-order at index 0 to the top at the end. The result is
// -1 when the window is not in the list.
std::ptrdiff_t indexIn(const std::vector<std::shared_ptr<Window>>& list, const Window* w)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == w)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// WS_EX_TOPMOST counts just for direct children of the desktop; on a deeper child the bit has no
// effect on stacking.
bool inTopBand(const Window& w) { return isTopLevel(w) && (w.m_exStyle & WS_EX_TOPMOST); }

// Puts `w` at the top of its band (top-level windows: topmost ones above).
void insertAtTopLocked(Window& parent, std::shared_ptr<Window> w)
{
    auto& list = parent.m_children;
    std::size_t at = list.size();
    // Steps down past the topmost windows. With [A, B, T1, T2], where T1 and T2 are topmost, a
    // plain window goes to index 2: [A, B, W, T1, T2]. The window's m_parent must be set before
    // the call, since isTopLevel reads it.
    if (isTopLevel(*w) && !(w->m_exStyle & WS_EX_TOPMOST))
        while (at > 0 && inTopBand(*list[at - 1]))
            --at;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(w));
}

void insertAtBottomLocked(Window& parent, std::shared_ptr<Window> w)
{
    auto& list = parent.m_children;
    std::size_t at = 0;
    // A topmost window sent to the bottom stops above the plain ones: [A, B, T1] becomes [A, B, W,
    // T1]. Other windows go to index 0.
    if (inTopBand(*w))
        while (at < list.size() && !inTopBand(*list[at]))
            ++at;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(w));
}

// Takes the window out of its parent's list but leaves m_parent set, so callers can insert it
// again through that pointer. The returned reference keeps the window alive meanwhile; it is null
// when the window was not linked.
std::shared_ptr<Window> unlinkLocked(Window& w)
{
    if (!w.m_parent)
        return nullptr;
    auto& list = w.m_parent->m_children;
    const std::ptrdiff_t i = indexIn(list, &w);
    if (i < 0)
        return nullptr;
    std::shared_ptr<Window> self = list[static_cast<std::size_t>(i)];
    list.erase(list.begin() + i);
    return self;
}

// An owned top-level window stays above its owner.
void keepOwnedAboveOwnersLocked(State& s)
{
    auto& list = s.desktop->m_children;
    // A pass makes at most one move, and the number of passes is bounded by the list's length, so
    // the loop ends even if owners should form a ring.
    for (std::size_t pass = 0; pass < list.size(); ++pass) {
        bool moved = false;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i]->m_owner)
                continue;
            const auto owner = std::find_if(
                list.begin(), list.end(), [&](const auto& o) { return o->m_hwnd == list[i]->m_owner; });
            // The owner is not among the top-level windows now, so there is nothing to stack
            // against.
            if (owner == list.end())
                continue;
            const std::size_t o = static_cast<std::size_t>(owner - list.begin());
            // The owner lies above its owned window. In [W, X, O], with i = 0 and o = 2, erasing W
            // shifts O to index 1, and inserting at 2 gives [X, O, W], directly above the owner.
            if (o > i) {
                std::shared_ptr<Window> w = list[i];
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(o), std::move(w));
                moved = true;
                // The indexes are stale after a move, so the scan starts again from the bottom in
                // the next pass.
                break;
            }
        }
        if (!moved)
            return;
    }
}

} // namespace

// Brings a top-level window to the top of its band and takes its owned windows above it again.
// Other windows are left alone.
void raiseLocked(State& s, Window& w)
{
    if (!isTopLevel(w))
        return;
    const std::ptrdiff_t before = indexIn(w.m_parent->m_children, &w);
    std::shared_ptr<Window> self = unlinkLocked(w);
    insertAtTopLocked(*w.m_parent, self);
    keepOwnedAboveOwnersLocked(s);
    // Compares the final position, after owned windows were settled, so a window that was already
    // in place is not repainted.
    if (indexIn(w.m_parent->m_children, &w) != before)
        invalidateAllLocked(w, true);
}

// Checks in builds with assertions that the calling thread is the one whose queue the window
// belongs to. The desktop has no queue and passes.
void assertOwner(const Window& w)
{
    assert(!w.m_queue || w.m_queue->threadId == GetCurrentThreadId());
    (void)w;
}

// Makes the desktop on first use. It is visible, has no parent, queue or class, and serves as the
// root that top-level windows hang from.
std::shared_ptr<Window> desktopLocked(State& s)
{
    if (!s.desktop) {
        auto d = std::make_shared<Window>();
        d->m_style = WS_VISIBLE;
        const std::uint32_t id = handles::insert(d);
        // The desktop lives until the window system is reset, whichever
        // caller happens to make it first.
        handles::setProgramWide(id, true);
        d->m_hwnd = HWND::fromId(id);
        s.desktop = d;
    }
    return s.desktop;
}

// The usual way from a handle to a window while the lock is held. Destroyed windows and proxies
// count as absent, and the last error is left untouched.
std::shared_ptr<Window> windowLocked(HWND hwnd)
{
    std::shared_ptr<Window> w = handles::lookupAs<Window>(hwnd.id(), HandleKind::Window);
    if (!w || w->m_destroyed || w->m_proxy)
        return nullptr;
    return w;
}

// The counterpart of windowLocked for handles that stand for a proxy; an ordinary window gives
// null here.
std::shared_ptr<Window> proxyLocked(HWND hwnd)
{
    std::shared_ptr<Window> w = handles::lookupAs<Window>(hwnd.id(), HandleKind::Window);
    return w && w->m_proxy ? w : nullptr;
}

// Like windowLocked, but sets the last error: access denied when the handle names a proxy, invalid
// handle otherwise. Callers can therefore return their failure value without setting an error
// themselves.
std::shared_ptr<Window> windowOrFail(HWND hwnd)
{
    std::shared_ptr<Window> w = windowLocked(hwnd);
    if (!w)
        SetLastError(proxyLocked(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Climbs until the parent is the desktop. The desktop itself, or a window cut off from the tree,
// runs out of parents and gives null.
Window* topLevelOfLocked(Window& w)
{
    Window* desktop = state().desktop.get();
    Window* p = &w;
    while (p && p->m_parent != desktop)
        p = p->m_parent;
    return p;
}

// m_rect is relative to the parent's client area. The desktop's rectangle is taken from the
// current screen size instead of its m_rect.
RECT windowRectLocal(const Window& w)
{
    if (state().desktop.get() == &w) {
        const SIZE size = screenSize();
        return RECT { 0, 0, size.cx, size.cy };
    }
    return w.m_rect;
}

// The client area starts at 0,0 and loses the border on both sides: a bordered 100 by 20 window
// has a 98 by 18 client area. The floor of 0 covers windows narrower than their two borders.
RECT clientRectLocal(const Window& w)
{
    const RECT r = windowRectLocal(w);
    const LONG b = borderOf(w);
    const LONG width = std::max<LONG>(0, r.right - r.left - 2 * b);
    const LONG height = std::max<LONG>(0, r.bottom - r.top - 2 * b);
    return RECT { 0, 0, width, height };
}

// Finds the screen position of the client area by adding offsets up to the root. A bordered
// top-level window at 10,20 gives 11,21; a borderless child at 5,5 inside it gives 16,26.
POINT clientOrigin(const Window& w)
{
    const RECT r = windowRectLocal(w);
    const LONG b = borderOf(w);
    POINT p { r.left + b, r.top + b };
    if (w.m_parent) {
        const POINT base = clientOrigin(*w.m_parent);
        p.x += base.x;
        p.y += base.y;
    }
    return p;
}

// The window's own border is part of this rectangle, so just the parent's client origin is added,
// not its own.
RECT screenWindowRect(const Window& w)
{
    RECT r = windowRectLocal(w);
    if (w.m_parent) {
        const POINT base = clientOrigin(*w.m_parent);
        r.left += base.x;
        r.right += base.x;
        r.top += base.y;
        r.bottom += base.y;
    }
    return r;
}

RECT screenClientRect(const Window& w)
{
    const POINT o = clientOrigin(w);
    const RECT c = clientRectLocal(w);
    return RECT { o.x, o.y, o.x + c.right, o.y + c.bottom };
}

// A window shows only if it and its ancestors all have WS_VISIBLE. The last test also rejects
// destroyed windows and windows without a parent, except the desktop.
bool visibleLocked(const Window& w)
{
    for (const Window* p = &w; p; p = p->m_parent)
        if (!(p->m_style & WS_VISIBLE))
            return false;
    return !w.m_destroyed && (w.m_parent || state().desktop.get() == &w);
}

// A window counts as its own descendant, which lets SetParent refuse a window as its own parent
// with the same test.
bool isDescendant(const Window& w, const Window& ancestor)
{
    for (const Window* p = &w; p; p = p->m_parent)
        if (p == &ancestor)
            return true;
    return false;
}

// Wakes the thread that owns the window so it notices the new work; the desktop has no queue to
// wake.
void notifyLocked(const Window& w)
{
    if (w.m_queue)
        w.m_queue->notify();
}

// Adds an area, given in the client coordinates of the window, to what must be repainted, then
// carries it down to the children it touches. Hidden windows collect nothing, and the visibility
// test is repeated on each level of the recursion.
void addUpdateLocked(Window& w, Region area, bool erase, int children)
{
    if (!visibleLocked(w))
        return;
    area.intersect(clientRectLocal(w));
    if (area.empty())
        return;
    w.m_update.unite(area);
    if (erase)
        w.m_erase = true;
    notifyLocked(w);
    // By default a WS_CLIPCHILDREN parent keeps the update to itself. kChildrenAll overrides that
    // style.
    const bool intoChildren
        = children == kChildrenAll || (children == kChildrenDefault && !(w.m_style & WS_CLIPCHILDREN));
    if (!intoChildren)
        return;
    for (const auto& c : w.m_children) {
        Region part = area;
        part.intersect(c->m_rect);
        if (part.empty())
            continue;
        // Moves the area into the child's client coordinates. For a bordered child whose left edge
        // is 30, parent x 40 becomes 40 - 31 = 9. What falls on the child's border is cut off by
        // the client clip in the recursive call.
        const LONG b = borderOf(*c);
        part.offset(-(c->m_rect.left + b), -(c->m_rect.top + b));
        addUpdateLocked(*c, std::move(part), erase, children);
    }
}

// Marks the entire client area and the visible descendants, even below a WS_CLIPCHILDREN window.
void invalidateAllLocked(Window& w, bool erase)
{
    addUpdateLocked(w, Region(clientRectLocal(w)), erase, kChildrenAll);
}

// Marks whatever lies under a screen rectangle for repainting, for example after a window moved
// away. The excepted window is skipped together with its whole subtree, as is a hidden one.
void invalidateScreenAreaLocked(Window& root, const RECT& area, const Window* except)
{
    if (&root == except || !(root.m_style & WS_VISIBLE))
        return;
    // The desktop collects no update region of its own; the walk just passes through it to its
    // children.
    if (&root != state().desktop.get()) {
        Region part(rectIntersect(area, screenClientRect(root)));
        if (!part.empty()) {
            const POINT o = clientOrigin(root);
            // The update region is kept in client coordinates, so the screen area is shifted back
            // by the client origin.
            part.offset(-o.x, -o.y);
            root.m_update.unite(part);
            root.m_erase = true;
            notifyLocked(root);
        }
    }
    for (const auto& c : root.m_children)
        invalidateScreenAreaLocked(*c, area, except);
}

// Drops pending painting for a window and its descendants, so that hidden windows hold no leftover
// updates.
void clearUpdateLocked(Window& w)
{
    w.m_update.clear();
    w.m_erase = false;
    for (const auto& c : w.m_children)
        clearUpdateLocked(*c);
}

namespace {

// Clips a screen region of a window as the window shows on the screen: to
// the screen, to its ancestors' client areas and by the windows above it.
void clipAsShownLocked(const Window& w, Region& rgn)
{
    const SIZE size = screenSize();
    rgn.intersect(RECT { 0, 0, size.cx, size.cy });
    // The desktop is left out because the screen rectangle has already been applied.
    for (const Window* a = w.m_parent; a && a != state().desktop.get(); a = a->m_parent)
        rgn.intersect(screenClientRect(*a));
    // Climbs through the ancestors, because a window above a parent also covers its children.
    // Top-level windows are always clipped by those above them; a deeper child just when it has
    // WS_CLIPSIBLINGS.
    for (const Window* cur = &w; cur->m_parent; cur = cur->m_parent) {
        const bool clip = isTopLevel(*cur) || (cur->m_style & WS_CLIPSIBLINGS);
        if (!clip)
            continue;
        const auto& list = cur->m_parent->m_children;
        // Higher indexes are nearer the top. In [A, B, C], A loses the areas of B and C, while C
        // loses nothing.
        for (std::size_t i = static_cast<std::size_t>(indexIn(list, cur)) + 1; i < list.size(); ++i)
            if (list[i]->m_style & WS_VISIBLE)
                rgn.subtract(screenWindowRect(*list[i]));
    }
}

} // namespace

// Gives the part of the client area that can really be seen, in screen coordinates. With
// WS_CLIPCHILDREN the visible children are cut out too, so that painting the parent does not draw
// over them.
Region visibleRegionLocked(const Window& w)
{
    if (!visibleLocked(w))
        return Region {};
    Region rgn(screenClientRect(w));
    clipAsShownLocked(w, rgn);
    if (w.m_style & WS_CLIPCHILDREN)
        for (const auto& c : w.m_children)
            if (c->m_style & WS_VISIBLE)
                rgn.subtract(screenWindowRect(*c));
    return rgn;
}

// The frame is the window rectangle minus the client rectangle, clipped like the client area. A
// window without a border gives an empty region.
Region frameRegionLocked(const Window& w)
{
    if (!borderOf(w) || !visibleLocked(w))
        return Region {};
    Region rgn(screenWindowRect(w));
    rgn.subtract(screenClientRect(w));
    clipAsShownLocked(w, rgn);
    return rgn;
}

// Takes a window out of the tree without messages: its handle, children,
// timers, queued messages and waiting senders go with it.
void discardLocked(State& s, Window& w)
{
    // Works on a copy, because discarding a child removes it from m_children and would upset an
    // iteration over the list itself.
    for (const auto& c : std::vector<std::shared_ptr<Window>>(w.m_children))
        discardLocked(s, *c);
    w.m_children.clear();
    w.m_destroyed = true;
    forgetInputLocked(s, w.m_hwnd);
    // Must come before m_parent is cleared, since unlinking finds the list through it. The local
    // reference keeps the window in existence after its parent's list has let go of it.
    std::shared_ptr<Window> self = unlinkLocked(w);
    w.m_parent = nullptr;
    if (const std::shared_ptr<Queue>& q = w.m_queue) {
        // Timers and posted messages are dropped from the window's own queue, so nothing is
        // delivered later to the dead handle.
        std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == w.m_hwnd; });
        std::erase_if(q->posted, [&](const MSG& m) { return m.hwnd == w.m_hwnd; });
    }
    for (auto& [id, q] : s.queues) {
        (void)id;
        // A thread may be waiting for the answer to a message sent to this window. The message is
        // marked done with result 0 and its sender woken before it is erased; otherwise that
        // sender would go on waiting.
        for (auto it = q->sent.begin(); it != q->sent.end();) {
            if ((*it)->hwnd == w.m_hwnd) {
                (*it)->done = true;
                (*it)->result = 0;
                if ((*it)->sender)
                    (*it)->sender->notify();
                it = q->sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    (void)handles::remove(w.m_hwnd.id());
}

// Returns handles from the bottom of the z-order to the top. It is a snapshot, so callers can use
// it after the tree has changed.
std::vector<HWND> topLevelWindowsLocked(State& s)
{
    std::vector<HWND> out;
    for (const auto& w : desktopLocked(s)->m_children)
        out.push_back(w->m_hwnd);
    return out;
}

// Returns the hook that was set before, so that a caller can put it back afterwards.
CreateHook setThreadCreateHookImpl(CreateHook hook)
{
    CreateHook previous = std::move(t_createHook);
    t_createHook = std::move(hook);
    return previous;
}

// CreateWindowExW calls this after releasing its lock and before WM_NCCREATE, so the hook learns
// of the handle ahead of the window's first message.
void runCreateHook(HWND hwnd, const CREATESTRUCTW& create)
{
    if (t_createHook)
        t_createHook(hwnd, create);
}

// Empties the tree without sending messages. The top-level windows are discarded first, while the
// desktop still exists, because unlinking goes through their parent. The create hook is cleared
// for the calling thread alone.
void resetTreeLocked(State& s)
{
    if (s.desktop) {
        for (const auto& w : std::vector<std::shared_ptr<Window>>(s.desktop->m_children))
            discardLocked(s, *w);
        (void)handles::remove(s.desktop->m_hwnd.id());
        s.desktop.reset();
    }
    s.classes.clear();
    t_createHook = nullptr;
}

} // namespace platform::ui::detail

using namespace platform::ui::detail;
using platform::ui::Region;
using platform::ui::screenSize;

namespace platform::ui {
CreateHook setThreadCreateHook(CreateHook hook) { return setThreadCreateHookImpl(std::move(hook)); }
} // namespace platform::ui

// Stores a class for later windows. Missing names, empty names and negative extra sizes are
// refused with result 0.
ATOM RegisterClassW(const WNDCLASSW* wndClass)
{
    if (!wndClass || !wndClass->lpszClassName || !*wndClass->lpszClassName || wndClass->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = state();
    std::lock_guard guard(s.lock);
    const bool global = (wndClass->style & CS_GLOBALCLASS) != 0;
    // Names clash within one scope: two global classes, or two classes of the same instance. A
    // global and a private class may share a name, and findClassLocked then prefers the private
    // one.
    for (const auto& c : s.classes)
        if (sameName(c->name, wndClass->lpszClassName)
            && (c->global == global && (global || c->wndClass.hInstance == wndClass->hInstance))) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    auto c = std::make_shared<WindowClass>();
    c->name = wndClass->lpszClassName;
    c->wndClass = *wndClass;
    // The caller's string pointers may not outlive this call, so they are not kept. The name lives
    // on in c->name; the menu name is dropped.
    c->wndClass.lpszClassName = nullptr;
    c->wndClass.lpszMenuName = nullptr;
    c->global = global;
    s.classes.push_back(c);
    // Atoms never repeat within a run (a reset keeps counting).
    return s.nextAtom == 0xFFFF ? s.nextAtom : s.nextAtom++;
}

// Removes the class from searches only. Existing windows keep working, since each holds its own
// reference to the class and its own procedure pointer.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<WindowClass> c = findClassLocked(s, textOf(className), instance);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    std::erase(s.classes, c);
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wndClass)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<WindowClass> c = findClassLocked(s, textOf(className), instance);
    if (!c || !wndClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wndClass = c->wndClass;
    // The stored name pointer is null, so the caller's own string is returned; it is valid only as
    // long as the caller keeps it.
    wndClass->lpszClassName = className;
    return TRUE;
}

// Creation has two phases. Under the lock the window is built, given a handle and linked into the
// tree; then, with the lock released, the hook and the messages run in the order WM_NCCREATE,
// WM_CREATE, WM_SIZE, WM_MOVE and finally showing. Handlers may destroy the window at these
// points, which is why IsWindow is asked again and again.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    State& s = state();
    HWND hwnd;
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<WindowClass> c = findClassLocked(s, textOf(className), instance);
        if (!c) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        std::shared_ptr<Window> parentWindow;
        // The parent argument has two meanings: with WS_CHILD it becomes the tree parent, without
        // it the owner of a top-level window.
        if (parent) {
            parentWindow = windowOrFail(parent);
            if (!parentWindow)
                return nullptr;
        } else if (style & WS_CHILD) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        auto w = std::make_shared<Window>();
        w->m_class = c;
        // The procedure is copied per window, so replacing it with GWL_WNDPROC leaves other
        // windows of the class as they are.
        w->m_proc = c->wndClass.lpfnWndProc;
        // The window starts hidden whatever the caller asked for. ShowWindow at the end makes it
        // visible; with the bit already set, that call would return early without WM_SHOWWINDOW or
        // activation.
        w->m_style = style & ~WS_VISIBLE;
        w->m_exStyle = exStyle;
        // The extra bytes start as zeros, so GetWindowLongW reads 0 until something is stored.
        w->m_extra.assign(static_cast<std::size_t>(c->wndClass.cbWndExtra), 0);
        w->m_queue = queueLocked(s);
        std::shared_ptr<Window> desktop = desktopLocked(s);
        Window* treeParent = desktop.get();
        if (style & WS_CHILD) {
            treeParent = parentWindow.get();
            // For a child, the menu argument carries the control id that GetDlgItem later searches
            // for.
            w->m_id = static_cast<LONG_PTR>(menu.id());
        } else if (parentWindow && parentWindow != desktop) {
            // The owner must be a top-level window, so a deeper window is replaced by its
            // top-level ancestor: a dialog opened with a button as parent is owned by the window
            // that contains the button.
            Window* top = parentWindow.get();
            while (top->m_parent && top->m_parent != desktop.get())
                top = top->m_parent;
            w->m_owner = top->m_hwnd;
        }
        const SIZE screen = screenSize();
        const bool topLevel = treeParent == desktop.get();
        // CW_USEDEFAULT in x decides for both coordinates, and the given y is then ignored.
        if (x == CW_USEDEFAULT) {
            x = 0;
            y = 0;
        }
        // Likewise the width decides for both sizes: the full screen for a top-level window,
        // nothing for a child.
        if (width == CW_USEDEFAULT) {
            width = topLevel ? screen.cx : 0;
            height = topLevel ? screen.cy : 0;
        }
        w->m_rect = RECT { x, y, x + std::max(0, width), y + std::max(0, height) };
        const std::uint32_t id = platform::handles::insert(w);
        // The window is not linked into the tree yet, so returning here simply lets it go.
        if (id == 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        w->m_hwnd = HWND::fromId(id);
        // Set before the insertion, because the insert functions use the parent to tell whether
        // the window is top-level and which band it belongs to.
        w->m_parent = treeParent;
        // A new child goes below its siblings, so the z-order from the top is
        // the order of creation (the tab order); a top-level window goes on top.
        if (topLevel)
            insertAtTopLocked(*treeParent, w);
        else
            insertAtBottomLocked(*treeParent, w);
        keepOwnedAboveOwnersLocked(s);
        hwnd = w->m_hwnd;
    }

    // Reports x, y and sizes after the defaults were filled in. The strings and param are the
    // caller's pointers, passed along without a copy.
    CREATESTRUCTW create {};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.x = x;
    create.y = y;
    create.cx = width;
    create.cy = height;
    // This is the requested style, including WS_VISIBLE, although the window's own m_style does
    // not have that bit yet.
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    runCreateHook(hwnd, create);
    if (!IsWindow(hwnd))
        return nullptr;
    // A zero from WM_NCCREATE or -1 from WM_CREATE refuses the window. After a refused
    // WM_NCCREATE, WM_CREATE is not sent at all.
    if (SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0
        || SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd))
        return nullptr;
    // WM_SIZE carries the client size, width in the low word and height in the high word: a
    // bordered 100 by 20 window reports 98 and 18.
    RECT client {};
    GetClientRect(hwnd, &client);
    SendMessageW(
        hwnd, WM_SIZE, SIZE_RESTORED, static_cast<LPARAM>(MAKELONG(WORD(client.right), WORD(client.bottom))));
    {
        // WM_MOVE carries the client origin relative to the parent's client area. For a top-level
        // window treeParent is null, which makes it screen coordinates: a bordered window at 10,20
        // reports 11,21.
        POINT origin { 0, 0 };
        MapWindowPoints(hwnd, treeParent(hwnd), &origin, 1);
        SendMessageW(hwnd, WM_MOVE, 0, static_cast<LPARAM>(MAKELONG(WORD(origin.x), WORD(origin.y))));
    }
    if ((style & WS_VISIBLE) && IsWindow(hwnd))
        ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Unlike GetParent this never gives the owner: a top-level window gives null, which
// MapWindowPoints reads as the screen. The last error is not set.
HWND platform::ui::detail::treeParent(HWND hwnd)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowLocked(hwnd);
    if (!w || !w->m_parent || w->m_parent == s.desktop.get())
        return nullptr;
    return w->m_parent->m_hwnd;
}

// Destroys in a fixed order: owned windows, input state, hiding, WM_DESTROY, children,
// WM_NCDESTROY, and last the removal of the handle. A parent thus hears WM_DESTROY before its
// children and WM_NCDESTROY after them. The lock is released around the steps that send messages.
BOOL DestroyWindow(HWND hwnd)
{
    State& s = state();
    std::vector<HWND> owned;
    std::vector<HWND> children;
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowOrFail(hwnd);
        if (!w || w == s.desktop)
            return FALSE;
        assertOwner(*w);
        // Owners are recorded just for top-level windows, so searching the desktop's children is
        // enough. Handles are collected first because destroying them changes this list.
        for (const auto& t : desktopLocked(s)->m_children)
            if (t->m_owner == hwnd)
                owned.push_back(t->m_hwnd);
    }
    for (HWND o : owned)
        DestroyWindow(o);
    leaveInput(hwnd, true);
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowLocked(hwnd);
        // Destroying the owned windows or leaving input may already have destroyed this one, in
        // which case the work is done.
        if (!w)
            return TRUE;
        // Must run while WS_VISIBLE is still set, or the window would count as hidden and the
        // uncovered area beneath would not be repainted.
        if (visibleLocked(*w))
            invalidateScreenAreaLocked(*desktopLocked(s), screenWindowRect(*w), w.get());
        // Hidden from here on: nothing paints it while it goes.
        w->m_style &= ~WS_VISIBLE;
        clearUpdateLocked(*w);
        releaseWindowStateLocked(*w);
    }
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    {
        // The children are read after WM_DESTROY, since its handler may have added or removed
        // some. They are listed from the top of the z-order down.
        std::lock_guard guard(s.lock);
        if (std::shared_ptr<Window> w = windowLocked(hwnd))
            for (auto it = w->m_children.rbegin(); it != w->m_children.rend(); ++it)
                children.push_back((*it)->m_hwnd);
    }
    for (HWND c : children)
        DestroyWindow(c);
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard guard(s.lock);
    // Looked up again because the WM_NCDESTROY handler could have finished the window off by a
    // nested call.
    if (std::shared_ptr<Window> w = windowLocked(hwnd))
        discardLocked(s, *w);
    return TRUE;
}

// Handles of peer windows are answered first by isPeerWindow. For others, a destroyed window or a
// proxy counts as no window, and the last error stays as it was.
BOOL IsWindow(HWND hwnd)
{
    if (bool alive = false; isPeerWindow(hwnd, alive))
        return alive ? TRUE : FALSE;
    State& s = state();
    std::lock_guard guard(s.lock);
    return windowLocked(hwnd) ? TRUE : FALSE;
}

HWND GetDesktopWindow()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    return desktopLocked(s)->m_hwnd;
}

HWND GetParent(HWND hwnd)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w)
        return nullptr;
    // A child reports its tree parent, other windows their owner. The desktop is not reported as a
    // parent; null is returned instead.
    if (w->m_style & WS_CHILD)
        return w->m_parent && w->m_parent != s.desktop.get() ? w->m_parent->m_hwnd : HWND {};
    return w->m_owner;
}

// Moves a window to another parent, or to the desktop for a null parent, and returns the former
// one; for a former top-level window that is the desktop's handle. Styles and m_rect are
// unchanged, so the same coordinates now count from the new parent's client area.
HWND SetParent(HWND child, HWND newParent)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(child);
    if (!w)
        return nullptr;
    assertOwner(*w);
    std::shared_ptr<Window> target = newParent ? windowOrFail(newParent) : desktopLocked(s);
    // Refuses a target that is the window itself or lies beneath it, since that would close the
    // tree into a ring. It refuses the desktop as child too, as every linked window descends from
    // it. For a bad handle windowOrFail has already set the error.
    if (!target || isDescendant(*target, *w)) {
        if (target)
            SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Window* old = w->m_parent;
    const bool wasVisible = visibleLocked(*w);
    // Done before unlinking, because the window's old screen position depends on its old parent.
    if (wasVisible)
        invalidateScreenAreaLocked(*desktopLocked(s), screenWindowRect(*w), w.get());
    std::shared_ptr<Window> self = unlinkLocked(*w);
    // The new parent must be in place before the insertion, which looks at it to choose the band.
    w->m_parent = target.get();
    insertAtTopLocked(*target, self ? self : w);
    keepOwnedAboveOwnersLocked(s);
    invalidateAllLocked(*w, true);
    return old ? old->m_hwnd : HWND {};
}

HWND GetWindow(HWND hwnd, UINT relation)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w)
        return nullptr;
    // The first child in z-order is the topmost one, at the end of the list.
    if (relation == GW_CHILD)
        return w->m_children.empty() ? HWND {} : w->m_children.back()->m_hwnd;
    if (relation == GW_OWNER)
        return w->m_owner;
    // The desktop has no siblings to step through.
    if (!w->m_parent)
        return nullptr;
    const auto& list = w->m_parent->m_children;
    const std::ptrdiff_t i = indexIn(list, w.get());
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(list.size());
    switch (relation) {
    case GW_HWNDFIRST:
        return list.back()->m_hwnd;
    case GW_HWNDLAST:
        return list.front()->m_hwnd;
    case GW_HWNDNEXT:
        // The next window is the one below, at the lower index. In [A, B, C], the next after C is
        // B, and nothing comes before C.
        return i > 0 ? list[static_cast<std::size_t>(i - 1)]->m_hwnd : HWND {};
    case GW_HWNDPREV:
        return i + 1 < n ? list[static_cast<std::size_t>(i + 1)]->m_hwnd : HWND {};
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    // The desktop has no queue and so belongs to no thread: the result is 0.
    if (!w || !w->m_queue)
        return 0;
    if (processId)
        *processId = 1;
    return w->m_queue->threadId;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text travels as a message, so the window procedure decides how to store it and whether
    // to accept it.
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount)
{
    if (!buffer || maxCount <= 0)
        return 0;
    // Leaves an empty string in the buffer should the window not answer WM_GETTEXT.
    buffer[0] = 0;
    return static_cast<int>(
        SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

namespace {

// Shared by the four Get and Set functions. Indexes from 0 up address the extra bytes of the
// class, negative ones the named fields. The old value is returned in both modes; just setting
// demands the owning thread. A result of 0 can be a stored 0 or a failure, told apart by the last
// error.
LONG_PTR windowLong(HWND hwnd, int index, std::size_t size, bool set, LONG_PTR value)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w)
        return 0;
    if (set)
        assertOwner(*w);
    // Setting changes the field and nothing else: new style bits written this way cause no
    // repaint, restacking or message.
    auto swap = [&](auto& field) {
        const LONG_PTR old = static_cast<LONG_PTR>(field);
        if (set)
            field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        return old;
    };
    if (index >= 0) {
        // The whole value must fit. With 8 extra bytes, an 8-byte value fits at index 0, but at
        // index 4 it would end at 12 and is refused; a 4-byte LONG at index 4 still fits.
        if (static_cast<std::size_t>(index) + size > w->m_extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        BYTE* at = w->m_extra.data() + index;
        LONG_PTR old = 0;
        if (size == sizeof(LONG)) {
            // Copied byte by byte because the index need not be aligned for the type.
            LONG v;
            std::memcpy(&v, at, sizeof v);
            old = v;
            if (set) {
                v = static_cast<LONG>(value);
                std::memcpy(at, &v, sizeof v);
            }
        } else {
            std::memcpy(&old, at, sizeof old);
            if (set)
                std::memcpy(at, &value, sizeof value);
        }
        return old;
    }
    switch (index) {
    case GWL_STYLE:
        return swap(w->m_style);
    case GWL_EXSTYLE:
        return swap(w->m_exStyle);
    case GWL_ID:
        return swap(w->m_id);
    case GWL_USERDATA:
        return swap(w->m_userData);
    case GWL_WNDPROC: {
        // Returns the former procedure, which a replacement can call through CallWindowProcW.
        const LONG_PTR old = reinterpret_cast<LONG_PTR>(w->m_proc);
        if (set)
            w->m_proc = reinterpret_cast<WNDPROC>(value);
        return old;
    }
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

} // namespace

// The result is cut down to a LONG. Where pointers are wider, the procedure and pointer-sized user
// data need GetWindowLongPtrW.
LONG GetWindowLongW(HWND hwnd, int index)
{
    return static_cast<LONG>(windowLong(hwnd, index, sizeof(LONG), false, 0));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value)
{
    return static_cast<LONG>(windowLong(hwnd, index, sizeof(LONG), true, value));
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    return windowLong(hwnd, index, sizeof(LONG_PTR), false, 0);
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    return windowLong(hwnd, index, sizeof(LONG_PTR), true, value);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtrW(hwnd, GWL_ID)); }

// Looks at direct children only, from the bottom of the z-order up. If an id occurs twice, the
// lowest of them is returned.
HWND GetDlgItem(HWND dialog, int id)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(dialog);
    if (!w)
        return nullptr;
    for (const auto& c : w->m_children)
        if (c->m_id == id)
            return c->m_hwnd;
    return nullptr;
}

// Finds the neighbour of a control in tab order among the direct children, wrapping round at the
// ends.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> d = windowOrFail(dialog);
    if (!d)
        return nullptr;
    // Tab order is the z-order from the top.
    std::vector<Window*> order;
    for (auto it = d->m_children.rbegin(); it != d->m_children.rend(); ++it)
        order.push_back(it->get());
    if (order.empty())
        return nullptr;
    auto stops = [](const Window* w) {
        return (w->m_style & WS_TABSTOP) && (w->m_style & WS_VISIBLE) && !(w->m_style & WS_DISABLED);
    };
    const std::size_t n = order.size();
    // Used when the control is null or not a direct child. Forward, starting at n - 1 makes the
    // first step land on 0, the topmost child; backward, starting at 0 makes it land on n - 1.
    std::size_t start = previous ? 0 : n - 1;
    for (std::size_t i = 0; i < n; ++i)
        if (order[i]->m_hwnd == control)
            start = i;
    // With n = 4 and start = 1 the forward order is 2, 3, 0, 1, and the backward order 0, 3, 2, 1.
    // The starting control comes last, so it is returned when it is the sole tab stop.
    for (std::size_t step = 1; step <= n; ++step) {
        const std::size_t i = previous ? (start + n - step) % n : (start + step) % n;
        if (stops(order[i]))
            return order[i]->m_hwnd;
    }
    return nullptr;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = clientRectLocal(*w);
    return TRUE;
}

// The rectangle is in screen coordinates with the border included, even for a child whose m_rect
// is relative to its parent.
BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = screenWindowRect(*w);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w || !point)
        return FALSE;
    const POINT o = clientOrigin(*w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w || !point)
        return FALSE;
    const POINT o = clientOrigin(*w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// Shifts points from one window's client coordinates to another's; a null handle stands for the
// screen. The applied offset is returned as two 16-bit words, so 0 means either no shift or a bad
// handle.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    POINT a { 0, 0 };
    POINT b { 0, 0 };
    if (from) {
        std::shared_ptr<Window> w = windowOrFail(from);
        if (!w)
            return 0;
        a = clientOrigin(*w);
    }
    if (to) {
        std::shared_ptr<Window> w = windowOrFail(to);
        if (!w)
            return 0;
        b = clientOrigin(*w);
    }
    // With a source client origin of 100,50 and a target origin of 20,10 the shift is 80,40, so
    // the point 5,5 becomes 85,45.
    const LONG dx = a.x - b.x;
    const LONG dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(MAKELONG(WORD(dx), WORD(dy)));
}

namespace {

// The right and bottom edges are outside, so two windows side by side do not both claim the pixels
// of the shared edge.
bool containsPoint(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

// The deepest visible, enabled window under a screen point, from the top.
Window* platform::ui::detail::windowAtLocked(Window& parent, POINT p)
{
    // Walks from the topmost child down; the first visible one that holds the point settles the
    // answer, and windows beneath it are not considered.
    for (auto it = parent.m_children.rbegin(); it != parent.m_children.rend(); ++it) {
        Window& c = **it;
        if (!(c.m_style & WS_VISIBLE) || !containsPoint(screenWindowRect(c), p))
            continue;
        // A disabled child hands the point to its parent, while a disabled top-level window is
        // returned itself, so the point does not fall through to the window behind.
        if (c.m_style & WS_DISABLED)
            return isTopLevel(c) ? &c : &parent;
        Window* inner = windowAtLocked(c, p);
        return inner ? inner : &c;
    }
    return nullptr;
}

// Gives null when the point lies over no visible top-level window; the desktop itself is not
// returned.
HWND WindowFromPoint(POINT point)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    Window* w = windowAtLocked(*desktopLocked(s), point);
    return w ? w->m_hwnd : HWND {};
}

// The point is in the parent's client coordinates. Just direct children are looked at, hidden and
// disabled ones included. Outside the client area the result is null; inside it but over no child,
// it is the parent.
HWND ChildWindowFromPoint(HWND parent, POINT point)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(parent);
    if (!w || !containsPoint(clientRectLocal(*w), point))
        return nullptr;
    for (auto it = w->m_children.rbegin(); it != w->m_children.rend(); ++it)
        if (containsPoint((*it)->m_rect, point))
            return (*it)->m_hwnd;
    return parent;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(
        hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Changes position, size, z-order and visibility in one step. WM_WINDOWPOSCHANGING goes out first
// and its handler may edit pos, so the work after it reads pos and not the arguments. Both
// messages are sent with the lock released.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    State& s = state();
    WINDOWPOS pos { hwnd, insertAfter, x, y, cx, cy, flags };
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowOrFail(hwnd);
        if (!w || w == s.desktop) {
            if (w)
                SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        assertOwner(*w);
        // Fills in the present place, so that the message shows real numbers and the later
        // comparison finds no move. The size is treated the same way below.
        if (flags & SWP_NOMOVE) {
            pos.x = w->m_rect.left;
            pos.y = w->m_rect.top;
        }
        if (flags & SWP_NOSIZE) {
            pos.cx = w->m_rect.right - w->m_rect.left;
            pos.cy = w->m_rect.bottom - w->m_rect.top;
        }
    }
    SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    {
        std::lock_guard guard(s.lock);
        // The window is looked up afresh, since the message handler may have destroyed it.
        std::shared_ptr<Window> w = windowLocked(hwnd);
        if (!w)
            return FALSE;
        // Taken before anything changes: this is the area to repaint for the windows that become
        // uncovered.
        const RECT oldScreen = screenWindowRect(*w);
        const bool wasVisible = visibleLocked(*w);
        // Places far beyond any screen are held within 2^29 pixels, so that
        // an edge, and a child's edge on its parent's, stays an int.
        static constexpr int kFarthest = 1 << 29;
        const auto held = [](int v, int low) { return std::clamp(v, low, kFarthest); };
        // A negative size becomes 0. The right edge is at most 2^29 + 2^29 = 2^30, which is below
        // the int limit of 2^31 - 1.
        const RECT newRect { held(pos.x, -kFarthest), held(pos.y, -kFarthest),
            held(pos.x, -kFarthest) + held(pos.cx, 0), held(pos.y, -kFarthest) + held(pos.cy, 0) };
        const bool moved = newRect.left != w->m_rect.left || newRect.top != w->m_rect.top;
        const bool sized = (newRect.right - newRect.left) != (w->m_rect.right - w->m_rect.left)
            || (newRect.bottom - newRect.top) != (w->m_rect.bottom - w->m_rect.top);
        w->m_rect = newRect;
        bool restacked = false;
        bool lowered = false;
        if (!(pos.flags & SWP_NOZORDER) && w->m_parent) {
            Window& parent = *w->m_parent;
            std::shared_ptr<Window> after = pos.hwndInsertAfter == HWND_TOP
                    || pos.hwndInsertAfter == HWND_BOTTOM || pos.hwndInsertAfter == HWND_TOPMOST
                    || pos.hwndInsertAfter == HWND_NOTOPMOST
                ? nullptr
                : windowLocked(pos.hwndInsertAfter);
            // The reference window must be a sibling and not the window itself. Otherwise the
            // stacking stays as it is, while the new position and size still apply.
            const bool validAfter = !after || (after->m_parent == &parent && after != w);
            if (validAfter) {
                const std::ptrdiff_t before = indexIn(parent.m_children, w.get());
                std::shared_ptr<Window> self = unlinkLocked(*w);
                if (pos.hwndInsertAfter == HWND_TOPMOST) {
                    // The style bit is changed before the insertion, because the bit determines
                    // the band in which the window is placed.
                    if (isTopLevel(*w))
                        w->m_exStyle |= WS_EX_TOPMOST;
                    insertAtTopLocked(parent, self);
                } else if (pos.hwndInsertAfter == HWND_NOTOPMOST) {
                    w->m_exStyle &= ~WS_EX_TOPMOST;
                    insertAtTopLocked(parent, self);
                } else if (pos.hwndInsertAfter == HWND_BOTTOM) {
                    insertAtBottomLocked(parent, self);
                } else if (after) {
                    auto& list = parent.m_children;
                    // The index is read after unlinking, when positions have settled. Taking over
                    // the index of the reference window puts this one directly beneath it:
                    // inserting before B in [A, B, C] gives [A, W, B, C].
                    list.insert(list.begin() + indexIn(list, after.get()), self);
                } else {
                    insertAtTopLocked(parent, self);
                }
                if (isTopLevel(*w))
                    keepOwnedAboveOwnersLocked(s);
                // Read after owned windows were put back above their owners, so a request that
                // this rule undoes does not count as restacking.
                const std::ptrdiff_t now = indexIn(parent.m_children, w.get());
                restacked = now != before;
                lowered = now < before; // the top is the end of the list
            }
        }
        // Visibility changes here without WM_SHOWWINDOW and without activation. If both flags are
        // given, hiding wins because it is applied last.
        if (pos.flags & SWP_SHOWWINDOW)
            w->m_style |= WS_VISIBLE;
        if (pos.flags & SWP_HIDEWINDOW)
            w->m_style &= ~WS_VISIBLE;
        const bool nowVisible = visibleLocked(*w);
        const bool changed = moved || sized || restacked || wasVisible != nowVisible;
        if (!(pos.flags & SWP_NOREDRAW) && changed) {
            // Raising alone uncovers nothing of the windows beneath: only
            // the window itself paints anew.
            if (wasVisible && (moved || sized || lowered || !nowVisible))
                invalidateScreenAreaLocked(*desktopLocked(s), oldScreen, w.get());
            if (nowVisible)
                invalidateAllLocked(*w, true);
        }
        if (!nowVisible)
            clearUpdateLocked(*w);
        // The flags now say what really happened. After a pure move, for example, SWP_NOSIZE is
        // set, so the receiver of WM_WINDOWPOSCHANGED can tell that the size is unchanged.
        if (!moved)
            pos.flags |= SWP_NOMOVE;
        if (!sized)
            pos.flags |= SWP_NOSIZE;
    }
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    return TRUE;
}

// Returns whether the window was visible before, not whether the call succeeded.
BOOL ShowWindow(HWND hwnd, int command)
{
    State& s = state();
    bool wasVisible;
    const bool show = command != SW_HIDE;
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowOrFail(hwnd);
        if (!w || w == s.desktop)
            return FALSE;
        assertOwner(*w);
        // Reads the window's own bit, not its ancestors': a child shown inside a hidden parent
        // counts as visible here.
        wasVisible = (w->m_style & WS_VISIBLE) != 0;
    }
    // Nothing to change, so no message is sent. SW_SHOW on a window already shown therefore
    // neither raises nor activates it.
    if (wasVisible == show)
        return wasVisible ? TRUE : FALSE;
    SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    bool activate = false;
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowLocked(hwnd);
        if (!w)
            return wasVisible ? TRUE : FALSE;
        if (show) {
            w->m_style |= WS_VISIBLE;
            // Showing with activation brings a top-level window to the top.
            activate = (command == SW_SHOW || command == SW_SHOWNORMAL) && isTopLevel(*w);
            if (activate) {
                std::shared_ptr<Window> self = unlinkLocked(*w);
                insertAtTopLocked(*w->m_parent, self);
                keepOwnedAboveOwnersLocked(s);
            }
            invalidateAllLocked(*w, true);
        } else {
            // The area is marked while the window still counts as visible; clearing WS_VISIBLE
            // first would leave the windows beneath without an update.
            if (visibleLocked(*w))
                invalidateScreenAreaLocked(*desktopLocked(s), screenWindowRect(*w), w.get());
            w->m_style &= ~WS_VISIBLE;
            clearUpdateLocked(*w);
        }
    }
    // Activation and giving up input follow once the lock is released and the new visibility is in
    // place.
    if (activate)
        activateWindow(hwnd, WA_ACTIVE);
    else if (!show)
        leaveInput(hwnd, false);
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowLocked(hwnd);
    return w && visibleLocked(*w) ? TRUE : FALSE;
}

// Returns whether the window was disabled before the call.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    State& s = state();
    bool wasDisabled;
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowOrFail(hwnd);
        if (!w)
            return FALSE;
        assertOwner(*w);
        wasDisabled = (w->m_style & WS_DISABLED) != 0;
    }
    // True when the state already fits: a disabled window with enable false, or an enabled one
    // with enable true. No messages are sent then.
    if (wasDisabled == !enable)
        return wasDisabled ? TRUE : FALSE;
    // Sent before the window is disabled, so it can end an operation in progress while it still
    // counts as enabled.
    if (!enable)
        SendMessageW(hwnd, WM_CANCELMODE, 0, 0);
    {
        std::lock_guard guard(s.lock);
        std::shared_ptr<Window> w = windowLocked(hwnd);
        if (!w)
            return wasDisabled ? TRUE : FALSE;
        if (enable)
            w->m_style &= ~WS_DISABLED;
        else
            w->m_style |= WS_DISABLED;
    }
    // A disabled window cannot keep the focus.
    if (!enable && GetFocus() == hwnd)
        SetFocus(nullptr);
    // Follows the style change, so a handler that asks IsWindowEnabled gets the new state.
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

// Tests the window's own bit alone; a child in a disabled parent still reports enabled.
// acceptsInput takes the ancestors into account.
BOOL IsWindowEnabled(HWND hwnd)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    return w && !(w->m_style & WS_DISABLED) ? TRUE : FALSE;
}

namespace platform::ui {

bool acceptsInput(HWND hwnd)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowLocked(hwnd);
    if (!w || !visibleLocked(*w))
        return false;
    // One disabled ancestor is enough to block input for everything inside it.
    for (const Window* p = w.get(); p; p = p->m_parent)
        if (p->m_style & WS_DISABLED)
            return false;
    return true;
}

} // namespace platform::ui

// Stores the fields selected by fMask and keeps the others. The position is stored as given,
// without fitting it to the range, and nothing is repainted here.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL /*redraw*/)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w || !info || (bar != SB_HORZ && bar != SB_VERT))
        return 0;
    SCROLLINFO& si = w->m_scroll[bar];
    if (info->fMask & SIF_RANGE) {
        si.nMin = info->nMin;
        si.nMax = info->nMax;
    }
    if (info->fMask & SIF_PAGE)
        si.nPage = info->nPage;
    if (info->fMask & SIF_POS)
        si.nPos = info->nPos;
    // This flag is added and never taken away here, so one call that carries it has a lasting
    // effect.
    si.fMask |= info->fMask & SIF_DISABLENOSCROLL;
    return si.nPos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Window> w = windowOrFail(hwnd);
    if (!w || !info || (bar != SB_HORZ && bar != SB_VERT))
        return FALSE;
    const SCROLLINFO& si = w->m_scroll[bar];
    if (info->fMask & SIF_RANGE) {
        info->nMin = si.nMin;
        info->nMax = si.nMax;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = si.nPage;
    if (info->fMask & SIF_POS)
        info->nPos = si.nPos;
    // No separate position is kept for a drag in progress, so the tracking position reported is
    // the stored one.
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = si.nPos;
    return TRUE;
}
