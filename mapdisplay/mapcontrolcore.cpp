/*
 * Ties a map window to the map data it paints. Attaching an engine connects its opened and closed
 * signals; their handlers move to the window's thread, where an open restarts the views and both
 * tell the owner. A paint works on a copy of the view and runs the engine's painter under the
 * map-data lock, with callbacks that fire the paint signals. Connecting, disconnecting and opening
 * are done without that lock, since an announcement may need it. The option setters write to the
 * draw context, which later paints read.
 */
#include "mapdisplay/mapcontrolcore.h"

#include "mapdata/engine/maplist.h"
#include "mapdisplay/backgroundraster.h"
#include "mapdisplay/drawingwindow.h"
#include "mapdisplay/mappaintpass.h"
#include "platform/ui/gdi.h"
#include "platform/ui/winuser.h"

#include <cstring>
#include <memory>
#include <utility>

namespace {

// Posted with the private message: which announcement to replay.
constexpr WPARAM kOpenedNotice = 1;
constexpr WPARAM kClosedNotice = 2;

// Holds a CritSec and its held flag together.
class HeldLock {
public:
    HeldLock(CritSec& lock, bool& held)
        : m_guard(lock)
        , m_held(held)
    {
        m_held = true;
    }
    ~HeldLock() { m_held = false; }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    // Being a member, the guard is taken before the constructor's body sets the flag and released
    // after the destructor's body clears it, so the flag changes only while the lock is held.
    ScopedLockGuard m_guard;
    bool& m_held;
};

// The cast is unchecked: it relies on the painter handing back the mapdisplay pass that paint()
// created.
HDC passDc(MapPaintPass& pass) { return static_cast<mapdisplay::MapPaintPass&>(pass).dc(); }

} // namespace

std::uint32_t CorePaintCallbacks::onPaintBegin(MapPaintPass& pass)
{
    // With no listener the painter gets 2 here, whereas the other records that carry a result
    // start at 0.
    PaintBeginEvent e { passDc(pass), 2 };
    m_core.m_PaintBegin.fire(e);
    return e.result;
}

std::uint32_t CorePaintCallbacks::onPaintLevel(
    MapPaintPass& pass, std::uint32_t levelKey, std::uint32_t& filter)
{
    // The record refers to the painter's own filter variable, so a listener that writes to it
    // changes the filter at once, apart from the result.
    PaintLevelEvent e { passDc(pass), levelKey, filter, 0 };
    m_core.m_PaintLevel.fire(e);
    return e.result;
}

std::uint32_t CorePaintCallbacks::onPaintElementId(MapPaintPass& pass, std::uint32_t typeCode)
{
    // Only the low 16 bits of the type code reach the listener: 0x12345 arrives as 0x2345.
    PaintElementIdEvent e { passDc(pass), std::uint16_t(typeCode), 0 };
    m_core.m_PaintElementId.fire(e);
    return e.result;
}

std::uint32_t CorePaintCallbacks::onPaintElement(
    MapPaintPass& pass, const RetrievalEngine::MapElementHandle& element)
{
    PaintElementEvent e { passDc(pass), element, 0 };
    m_core.m_PaintElement.fire(e);
    return e.result;
}

void CorePaintCallbacks::onPaintLevelDone(MapPaintPass& pass, std::uint32_t levelKey)
{
    PaintLevelDoneEvent e { passDc(pass), levelKey };
    m_core.m_PaintLevelDone.fire(e);
}

void CorePaintCallbacks::onPaintDone(MapPaintPass& pass)
{
    PaintDoneEvent e { passDc(pass) };
    m_core.m_PaintDone.fire(e);
}

MapDataHolder::MapDataHolder(MapControlCore& core)
    : drawContext(mapdisplay::MapDrawContext::create())
    , callbacks(core)
{
}

MapControlCore::MapControlCore()
    // A core without its holder cannot work: running out of memory here
    // ends the process.
    : m_holder(new MapDataHolder(*this))
{
    m_Paint.connect(this, &MapControlCore::paint);
}

MapControlCore::~MapControlCore()
{
    // Wait for an announcement running on another thread before the core
    // goes.
    disconnectEvents(data());
    // Must come after the disconnect, because the engine's handlers reach the holder through
    // data().
    delete m_holder;
}

MapDataPtr MapControlCore::data()
{
    HeldLock lock(m_holder->dataLock, m_holder->dataLockHeld);
    // The result is copied before the lock is released, so this read cannot overlap the swap in
    // attachEngine.
    return m_holder->data;
}

void MapControlCore::connectEvents(const MapDataPtr& data)
{
    if (data) {
        data->opened().connect(this, &MapControlCore::onEngineOpened);
        data->closed().connect(this, &MapControlCore::onEngineClosed);
    }
}

void MapControlCore::disconnectEvents(const MapDataPtr& data)
{
    if (data) {
        data->opened().disconnect(this);
        data->closed().disconnect(this);
    }
}

bool MapControlCore::attachEngine(const MapDataPtr& data)
{
    // A disconnect waits for a running announcement, whose handler may need
    // the map-data lock: disconnect first.
    MapDataPtr old = this->data();
    if (old.get() != data.get())
        disconnectEvents(old);
    {
        HeldLock lock(m_holder->dataLock, m_holder->dataLockHeld);
        m_holder->data = data;
    }
    // Dropped outside the lock block, so whatever letting go of the old engine sets off does not
    // run under the map-data lock.
    old = MapDataPtr();
    if (data) {
        // Attaching the same engine again skips the disconnect above, so it is done here to keep a
        // single connection.
        disconnectEvents(data);
        connectEvents(data);
        // An engine that is already open made its announcement before the connection, so the views
        // have to be started here.
        if (data->isOpen())
            refreshView();
    }
    return true;
}

MapDataPtr MapControlCore::ensureEngine()
{
    MapDataPtr current = data();
    // An engine that is attached but closed is returned as it is; only a missing one is replaced.
    if (current)
        return current;
    MapDataPtr made(MapList::create(1024));
    if (!made)
        return made;
    attachEngine(made);
    return made;
}

MapDataPtr MapControlCore::getEngine() { return ensureEngine(); }

bool MapControlCore::isOpen()
{
    // Both tests run under one lock, so the engine cannot be exchanged between the null check and
    // the call.
    HeldLock lock(m_holder->dataLock, m_holder->dataLockHeld);
    return m_holder->data && m_holder->data->isOpen();
}

bool MapControlCore::openMap(const std::u16string& path)
{
    // Does not go through ensureEngine, whose list has the smaller cache. If getEngine ran
    // earlier, its 1024 KB list is already attached and is used here.
    MapDataPtr current = data();
    if (!current) {
        current = MapDataPtr(MapList::create(4096));
        if (!current)
            return false;
        attachEngine(current);
    }
    // The open takes the engine's own gate; the map-data lock is not held, so
    // that the announcement may come back on this thread.
    if (!current->open(path))
        return false;
    refreshView();
    return true;
}

void MapControlCore::refreshView()
{
    MapDataPtr current = data();
    if (!current)
        return;
    // Zeroed first, so initView receives defined values even if the box is not filled in.
    FloatBox box {};
    current->boundingBox(box);
    initView(box);
}

void MapControlCore::onDataChanged()
{
    // The views are rebuilt before the signal, so listeners already find the new view.
    refreshView();
    m_DataChanged.fire();
}

void MapControlCore::onDataChanged2() { m_DataChanged2.fire(); }

void MapControlCore::onEngineOpened()
{
    // Without a window there is no thread to post to, and the announcement is handled right here.
    // Posting does not make the announcing thread wait, and the message carries only the notice
    // number: the replay works with whatever data is attached by then.
    const HWND hwnd = getHwnd();
    if (hwnd && GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId())
        PostMessageW(hwnd, kPrivateMessage, kOpenedNotice, 0);
    else
        onDataChanged();
}

void MapControlCore::onEngineClosed()
{
    // Same thread rule as for the open, but the replay only fires a signal and leaves the views
    // alone.
    const HWND hwnd = getHwnd();
    if (hwnd && GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId())
        PostMessageW(hwnd, kPrivateMessage, kClosedNotice, 0);
    else
        onDataChanged2();
}

void MapControlCore::onPrivateMessage(WPARAM wParam, LPARAM)
{
    if (wParam == kOpenedNotice)
        onDataChanged();
    else if (wParam == kClosedNotice)
        onDataChanged2();
}

RetrievalEngine::MapElementHandle MapControlCore::queryAtRect(const RECT& rect)
{
    RetrievalEngine::MapElementHandle out;
    MapDataPtr current = data();
    if (!current || !current->isOpen())
        return out;
    FloatBox box {};
    double scale = 0.0;
    {
        Projection* view = currentView();
        if (view) {
            box = sampledWorldBox(*view, rect);
            scale = view->getScale();
        }
        // Called even when there was no view, to pair with currentView. The box and scale were
        // copied out before, and afterwards the pointer is only compared with null. Handing the
        // view back here also means it is not held together with the map-data lock taken below.
        releaseView(false);
        if (!view)
            return out;
    }
    HeldLock lock(m_holder->dataLock, m_holder->dataLockHeld);
    current->elementAt(out, box, float(scale));
    return out;
}

namespace {

mapdisplay::MapDrawContext* contextOf(MapDataHolder& holder)
{
    return mapdisplay::MapDrawContext::from(holder.drawContext);
}

} // namespace

void MapControlCore::setLabelFlush(bool on)
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    // Setting the value already in force costs no repaint.
    if (!context || !isOpen() || context->labelFlushFlag == on)
        return;
    context->labelFlushFlag = on;
    invalidate();
}

bool MapControlCore::labelFlush()
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    return context && isOpen() && context->labelFlushFlag;
}

void MapControlCore::setNamesEnabled(bool on)
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    if (!context || !isOpen() || context->namesEnabled == on)
        return;
    context->namesEnabled = on;
    invalidate();
}

bool MapControlCore::namesEnabled()
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    return context && isOpen() && context->namesEnabled;
}

void MapControlCore::setLineNames(bool on)
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    // Unlike the two options above, this one repaints even when the value stays the same.
    if (!context || !isOpen())
        return;
    context->lineNamesEnabled = on;
    invalidate();
}

bool MapControlCore::lineNames()
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    return context && isOpen() && context->lineNamesEnabled;
}

void MapControlCore::setScaleDivisor(float divisor)
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    // The comparison also turns away NaN, so 0, -1 and NaN all leave the old divisor in place.
    if (context && divisor > 0.0f)
        context->scaleDivisor = divisor;
}

float MapControlCore::scaleDivisor()
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    return context ? context->scaleDivisor : 0.0f;
}

void MapControlCore::setScaleWidths(bool on, float referenceScale)
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    if (!context || !isOpen())
        return;
    context->scaleWidths = on;
    // Stored even when the option is being switched off.
    context->referenceScale = referenceScale;
    invalidate();
}

void MapControlCore::setLookUpRoadNumbers(bool on)
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    if (!context || !isOpen())
        return;
    context->lookUpRoadNumbers = on;
    invalidate();
}

void MapControlCore::setPointsOfInterest(bool on)
{
    // The context lives as long as the core, open map data or not.
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    if (!context || context->pointsOfInterest == on)
        return;
    context->pointsOfInterest = on;
    invalidate();
}

bool MapControlCore::pointsOfInterest()
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    // A missing context answers true, while the other option getters answer false.
    return !context || context->pointsOfInterest;
}

void MapControlCore::setPerspective(bool on)
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    if (!context || !isOpen())
        return;
    context->setPerspective(on);
    invalidate();
}

void MapControlCore::viewKindChanged(int kind)
{
    // The context lives as long as the core, open map data or not.
    if (mapdisplay::MapDrawContext* context = contextOf(*m_holder))
        context->setPerspective(kind == 1);
    invalidate();
}

void MapControlCore::setLabelFont(const LOGFONTW* font, COLORREF textColour, COLORREF haloColour)
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    if (!context)
        return;
    LOGFONTW description {};
    if (font)
        description = *font;
    // No repaint is asked for here; a caller that wants the new font shown at once has to
    // invalidate.
    context->setLabelFont(description, textColour, haloColour);
}

void MapControlCore::getLabelFont(LOGFONTW& font, COLORREF& textColour, COLORREF& haloColour)
{
    mapdisplay::MapDrawContext* context = contextOf(*m_holder);
    if (!context) {
        // All three outputs are filled, so the caller never reads unset values.
        font = LOGFONTW {};
        textColour = haloColour = 0;
        return;
    }
    context->getLabelFont(font, textColour, haloColour);
}

void MapControlCore::setMode(bool on, std::uintptr_t parameter)
{
    setDrawingWindow(on, parameter);
    // The window is looked up again after the switch, because a true `on` does not prove that
    // there is one. It shares the core's draw context, so both work with the same options.
    if (on && drawingWindow())
        drawingWindow()->setDrawContext(m_holder->drawContext);
}

std::int32_t MapControlCore::drawPolyline(const std::vector<FloatPoint>& points, std::int32_t styleIndex)
{
    MapDataPtr current = data();
    if (!current || !current->isOpen())
        return 0;
    HeldLock lock(m_holder->dataLock, m_holder->dataLockHeld);
    return current->drawContextQuery(points, styleIndex);
}

std::int32_t MapControlCore::selectStyleVariant(std::uint32_t variant)
{
    MapDataPtr current = data();
    if (!current || !current->isOpen())
        return 0;
    // Read before either lock is taken.
    const float scale = float(getScale());
    HeldLock lock(m_holder->dataLock, m_holder->dataLockHeld);
    // The map-data lock comes first, then the state lock. Code that needs both must keep this
    // order, or two threads could block each other.
    HeldLock state(m_holder->stateLock, m_holder->stateLockHeld);
    return current->selectStyles(scale, variant) ? 1 : 0;
}

void MapControlCore::applyDrawOptions(std::uintptr_t argument)
{
    MapDataPtr current = data();
    if (!current || !current->isOpen())
        return;
    HeldLock state(m_holder->stateLock, m_holder->stateLockHeld);
    // Passes the address of the handle, not its value, as an integer; the receiver has to turn it
    // back into a pointer to the handle.
    current->viewHook(reinterpret_cast<std::uintptr_t>(&m_holder->drawContext), argument);
}

// Collects all it needs from the view and the owner first, then takes the map-data lock for the
// drawing. A painter that returns 0 was cut short, and the window is invalidated so that another
// paint follows.
void MapControlCore::paint(const PaintEvent& event)
{
    const HWND hwnd = getHwnd();
    RECT client {};
    if (!hwnd || !GetClientRect(hwnd, &client))
        return;
    // Returning here leaves m_relabel set, as do the other early returns below, so a relabel
    // request waits for a paint that really draws the map.
    if (client.left == client.right || client.top == client.bottom || !RectVisible(event.dc, &client))
        return;
    // A private copy lets the shared view be released before the long drawing starts.
    std::unique_ptr<Projection> view;
    {
        Projection* shown = currentView();
        if (shown)
            view.reset(shown->clone());
        releaseView(false);
    }
    if (!view)
        return;
    MapDataPtr current = data();
    if (!current || !current->isOpen()) {
        FillRect(event.dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        return;
    }
    const float scale = float(view->getScale());
    // The owner's functions are called before the map-data lock is taken, so their code does not
    // run under it. An unset function counts as an empty list.
    std::vector<RECT> keepOut = m_labelKeepOut ? m_labelKeepOut() : std::vector<RECT>();
    std::vector<RECT> controls = m_labelControls ? m_labelControls() : std::vector<RECT>();
    // A view that did not change keeps its labels; placed around other
    // rectangles, they are placed again over the whole map.
    const bool relabel = std::exchange(m_relabel, false);
    // Held to the end of the paint. The paint signals fire from within the painter, so their
    // listeners run with this lock held.
    HeldLock lock(m_holder->dataLock, m_holder->dataLockHeld);
    // The pass ends inside the lock: its labels read from the map's names
    // file, which a close on another thread would take away.
    mapdisplay::MapPaintPass pass(
        m_holder->drawContext, event.dc, nullptr, client, *view, drawingWindow(), relabel);
    mapdisplay::MapDrawContext* context = mapdisplay::MapDrawContext::from(m_holder->drawContext);
    if (context) {
        // Handed over at every paint, empty lists included, and before the painter starts.
        context->state().labels.setTaken(std::move(keepOut));
        context->state().labels.setControls(std::move(controls));
    }
    // The screen outside this paint's area still shows the labels as they
    // were.
    if (relabel)
        invalidate();
    // A paint cut short (by waiting input) leaves the whole picture to the
    // next one.
    if (current->paint(&pass, scale, &m_holder->callbacks) == 0)
        invalidate();
    else if (context)
        context->state().lastPaintFinished = true;
}
