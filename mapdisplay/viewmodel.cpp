/*
 * Keeps a map view as one owned projection plus signals, and lets drawing and changing threads
 * work on separate copies of it. Each change is applied to the projection first; then
 * m_ProjectionChanged fires, then m_Changed, then the more specific signals, all under the model's
 * re-entrant lock. A pending model replaces its projection with a clone whenever the displayed one
 * reports a change. ViewPair hands changes to the pending model while the paint event is set, and
 * syncView carries them back afterwards. Code that takes both locks must take the displayed
 * model's first.
 */
#include "mapdisplay/viewmodel.h"

#include <algorithm>
#include <cmath>
#include <new>

using mapdisplay::saturateToInt;

namespace {

constexpr double kViewRadiansPerDegree = 0.017453292522222223;
// The grow step of fitBox ends after this many doublings or above this scale
// (metres per pixel): a window 1 pixel wide or high has no inside point.
constexpr int kMaxDoublings = 64;
// The limit is tested before each doubling, so the scale can end above it: 0.75e7 passes the test
// and becomes 1.5e7.
constexpr double kMaxGrownScale = 1e7;
constexpr int kBisectRounds = 50;
// Scales closer than this count as equal when a paint's changes are synced.
constexpr double kScaleTolerance = 1e-7;

// Halves the distance in 64 bits, because the width of a box over the full coordinate range does
// not fit in 32. From -2147483648 to 2147483647 the distance is 4294967295, its half 2147483647,
// and the middle -1.
std::int32_t middle(std::int32_t lower, std::int32_t upper)
{
    return saturateToInt(static_cast<std::int64_t>(lower) + (static_cast<std::int64_t>(upper) - lower) / 2);
}

// Packs both values into one word: position 8192 (0x2000) and page 16384 (0x4000) give 0x40002000.
// The masks keep the sign bits of a negative position out of the page half.
std::uint32_t scrollWord(double position, double page)
{
    const auto pos = static_cast<std::uint32_t>(saturateToInt(position));
    const auto pg = static_cast<std::uint32_t>(saturateToInt(page));
    return (pos & 0xFFFFu) | ((pg & 0xFFFFu) << 16);
}

} // namespace

// ---------------------------------------------------------------- ViewModel

ViewModel::ViewModel(const IntBox& box)
    : m_box(box)
{
}

// The model is the sole owner of its projection; code that replaces m_projection must delete the
// former one itself.
ViewModel::~ViewModel() { delete m_projection; }

// Without a projection, which happens when reset could not allocate one, the getters answer with
// zeros and the setters do nothing and emit nothing.
POINT ViewModel::worldToScreen(const IntPoint& world) const
{
    return m_projection ? m_projection->worldToScreen(world) : POINT { 0, 0 };
}

IntPoint ViewModel::screenToWorld(const POINT& screen) const
{
    return m_projection ? m_projection->screenToWorld(screen) : IntPoint { 0, 0 };
}

// The projection's own box wins over the box handed in, which serves only as the fallback.
IntBox ViewModel::getBox() const { return m_projection ? m_projection->getBox() : m_box; }

void ViewModel::setScale(double metresPerPixel)
{
    if (!m_projection) {
        return;
    }
    m_projection->setScale(metresPerPixel);
    emitProjection();
    m_Changed.fire();
    // Listeners get the value read back from the projection, not the argument, so they see what
    // the view really holds.
    m_ScaleChanged.fire(m_projection->getScale());
    emitScroll();
}

double ViewModel::getScale() const { return m_projection ? m_projection->getScale() : 0.0; }

void ViewModel::setCentre(const IntPoint& centre)
{
    if (!m_projection) {
        return;
    }
    m_projection->setCentre(centre);
    emitProjection();
    m_Changed.fire();
    emitScroll();
    m_CentreChanged.fire(m_projection->getCentre());
}

IntPoint ViewModel::getCentre() const { return m_projection ? m_projection->getCentre() : IntPoint { 0, 0 }; }

void ViewModel::setRotation(double degrees)
{
    if (!m_projection) {
        return;
    }
    m_projection->setRotation(degrees);
    emitProjection();
    m_Changed.fire();
    emitScroll();
    m_RotationChanged.fire(m_projection->getRotation());
}

double ViewModel::getRotation() const { return m_projection ? m_projection->getRotation() : 0.0; }

// Needs a projection, so callers test for one first. It comes before the other signals so that a
// connected pending model has already caught up when the listeners of m_Changed run.
void ViewModel::emitProjection() { m_ProjectionChanged.fire(*m_projection); }

void ViewModel::emitScroll()
{
    const ScrollWords words = scrollWords();
    m_ScrollInfo.fire(words);
}

// Converts the window's corners to world points, takes the box around them and cuts it to the
// initial box. All four corners are needed because under rotation any of them can be the extreme
// one. If the window lies wholly beside the initial box, a lower bound comes out above its upper
// one. The caller holds the lock and has checked that there is a projection.
IntBox ViewModel::visibleBoxUnlocked() const
{
    // The row below the horizon, and never below the window's last row.
    const std::int64_t horizon = m_projection->horizonRow();
    // In a window 480 high, a horizon at row 100 gives top row 101, a negative one gives row 1,
    // and one at 600 is held at the last row, 479.
    const std::int32_t top = saturateToInt(
        std::min<std::int64_t>(horizon < 0 ? std::int64_t { 1 } : horizon + 1, std::int64_t(m_height) - 1));
    const POINT corners[4]
        = { { 0, top }, { 0, m_height - 1 }, { m_width - 1, top }, { m_width - 1, m_height - 1 } };
    IntBox box {};
    for (int i = 0; i < 4; ++i) {
        const IntPoint w = m_projection->screenToWorld(corners[i]);
        if (i == 0) {
            box = IntBox { w.x, w.y, w.x, w.y };
        } else {
            box.lowerX = std::min(box.lowerX, w.x);
            box.lowerY = std::min(box.lowerY, w.y);
            box.upperX = std::max(box.upperX, w.x);
            box.upperY = std::max(box.upperY, w.y);
        }
    }
    box.lowerX = std::max(box.lowerX, m_box.lowerX);
    box.lowerY = std::max(box.lowerY, m_box.lowerY);
    box.upperX = std::min(box.upperX, m_box.upperX);
    box.upperY = std::min(box.upperY, m_box.upperY);
    return box;
}

ScrollWords ViewModel::scrollWords() const
{
    const IntBox v = visibleBoxUnlocked();
    const IntBox b = m_projection->getBox();
    const double bWidth = static_cast<double>(b.upperX) - b.lowerX;
    const double bHeight = static_cast<double>(b.upperY) - b.lowerY;
    ScrollWords words;
    words.horizontal = scrollWord((static_cast<double>(v.lowerX) - b.lowerX) * 32768.0 / bWidth,
        (static_cast<double>(v.upperX) - v.lowerX) * 32768.0 / bWidth);
    // World y grows upwards but a scroll bar counts from the top, so the position is measured from
    // the upper edge. With a box from 0 to 1000 and a view from 250 to 750, the position is 250 *
    // 32768 / 1000 = 8192 and the page 16384.
    words.vertical = scrollWord((static_cast<double>(b.upperY) - v.upperY) * 32768.0 / bHeight,
        (static_cast<double>(v.upperY) - v.lowerY) * 32768.0 / bHeight);
    return words;
}

// ---------------------------------------------------------- SharedViewModel

SharedViewModel::SharedViewModel(const IntBox& box)
    : ViewModel(box)
    , m_accessLock(&m_lock)
{
    // If this cannot allocate a projection, the model exists without one; ViewPair::build detects
    // that through a null result from lockView.
    reset();
}

POINT SharedViewModel::worldToScreen(const IntPoint& world) const
{
    // The lock is re-entrant, so a listener called during a change may query the model on the same
    // thread without blocking itself.
    ScopedLockGuard guard(m_lock);
    return ViewModel::worldToScreen(world);
}

IntPoint SharedViewModel::screenToWorld(const POINT& screen) const
{
    ScopedLockGuard guard(m_lock);
    return ViewModel::screenToWorld(screen);
}

IntBox SharedViewModel::getBox() const
{
    ScopedLockGuard guard(m_lock);
    return ViewModel::getBox();
}

void SharedViewModel::setScale(double metresPerPixel)
{
    // The guard spans the signals too, so no other thread can alter the projection between the
    // change and its announcement.
    ScopedLockGuard guard(m_lock);
    ViewModel::setScale(metresPerPixel);
}

double SharedViewModel::getScale() const
{
    ScopedLockGuard guard(m_lock);
    return ViewModel::getScale();
}

void SharedViewModel::setCentre(const IntPoint& centre)
{
    ScopedLockGuard guard(m_lock);
    ViewModel::setCentre(centre);
}

IntPoint SharedViewModel::getCentre() const
{
    ScopedLockGuard guard(m_lock);
    return ViewModel::getCentre();
}

void SharedViewModel::setRotation(double degrees)
{
    ScopedLockGuard guard(m_lock);
    ViewModel::setRotation(degrees);
}

double SharedViewModel::getRotation() const
{
    ScopedLockGuard guard(m_lock);
    return ViewModel::getRotation();
}

// Runs under the caller's lock. The new projection must be a different object from the installed
// one, which is read for its scale, centre and size and then deleted. Rotation and tilt are not
// carried over; they stay as the new projection brings them.
void SharedViewModel::installProjection(Projection* projection)
{
    if (!projection) {
        return;
    }
    if (!m_projection) {
        projection->setScale(1.0);
        projection->setCentre(IntPoint { 0, 0 });
        projection->setSize(1, 1);
    } else {
        projection->setScale(m_projection->getScale());
        projection->setCentre(m_projection->getCentre());
        projection->setSize(m_width, m_height);
        delete m_projection;
    }
    m_projection = projection;
}

// Centre and scale are carried over from the old projection, so their own signals are not fired
// here.
void SharedViewModel::setProjection(Projection* projection)
{
    ScopedLockGuard guard(m_lock);
    if (!projection) {
        return;
    }
    installProjection(projection);
    emitProjection();
    m_Changed.fire();
    emitScroll();
}

void SharedViewModel::setSize(int width, int height)
{
    ScopedLockGuard guard(m_lock);
    if (!m_projection) {
        return;
    }
    // At least 1 keeps the last column and row, width - 1 and height - 1, from becoming negative
    // in visibleBoxUnlocked.
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    m_projection->setSize(m_width, m_height);
    emitProjection();
    m_Changed.fire();
    emitScroll();
}

SIZE SharedViewModel::getSize() const
{
    ScopedLockGuard guard(m_lock);
    return SIZE { m_width, m_height };
}

void SharedViewModel::zoomIn()
{
    ScopedLockGuard guard(m_lock);
    if (!m_projection) {
        return;
    }
    // Halving the metres per pixel magnifies: 10 becomes 5, and the centre stays where it is.
    m_projection->setScale(m_projection->getScale() * 0.5);
    emitProjection();
    m_Changed.fire();
    m_ScaleChanged.fire(m_projection->getScale());
    emitScroll();
}

void SharedViewModel::zoomOut()
{
    ScopedLockGuard guard(m_lock);
    if (!m_projection) {
        return;
    }
    m_projection->setScale(m_projection->getScale() * 2.0);
    // Once the whole initial box fits, it is kept in the middle.
    if (classify(m_box) == Corners::Inside) {
        m_projection->setCentre(
            IntPoint { middle(m_box.lowerX, m_box.upperX), middle(m_box.lowerY, m_box.upperY) });
    }
    emitProjection();
    m_Changed.fire();
    m_ScaleChanged.fire(m_projection->getScale());
    emitScroll();
}

// Inside means that every corner lies strictly within the window; a single corner beyond it
// decides for Outside, even after another one was found on the border. In a window 640 wide, x =
// 639 is inside, 640 is on the border and 641 is outside.
SharedViewModel::Corners SharedViewModel::classify(const IntBox& box) const
{
    const IntPoint corners[4] = { { box.lowerX, box.lowerY }, { box.lowerX, box.upperY },
        { box.upperX, box.lowerY }, { box.upperX, box.upperY } };
    Corners result = Corners::Inside;
    for (const IntPoint& corner : corners) {
        const POINT p = m_projection->worldToScreen(corner);
        if (p.x < 0 || p.y < 0 || p.x > m_width || p.y > m_height) {
            return Corners::Outside;
        }
        if (p.x == 0 || p.y == 0 || p.x == m_width || p.y == m_height) {
            result = Corners::Border;
        }
    }
    return result;
}

// Takes the world range from all four window corners, since rotation can make any of them the
// extreme one. With a range from 1000 to 5000 and 10 percent, the step is 400. The edge test only
// decides whether to move; the step is not shortened to the distance left. A direction of 0 moves
// nothing, and a negative percent turns the step round.
void SharedViewModel::moveX(int percent, int direction)
{
    const POINT corners[4] = { { 0, 0 }, { m_width, 0 }, { 0, m_height }, { m_width, m_height } };
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    for (int i = 0; i < 4; ++i) {
        const std::int32_t x = m_projection->screenToWorld(corners[i]).x;
        lowest = i == 0 ? x : std::min(lowest, x);
        highest = i == 0 ? x : std::max(highest, x);
    }
    const IntBox b = m_projection->getBox();
    if ((direction < 0 && b.lowerX < lowest) || (direction > 0 && b.upperX > highest)) {
        std::int64_t step = (static_cast<std::int64_t>(highest) - lowest) * percent / 100;
        if (direction < 1) {
            step = -step;
        }
        IntPoint centre = m_projection->getCentre();
        centre.x = saturateToInt(centre.x + step);
        m_projection->setCentre(centre);
    }
}

// The same as moveX along world y, where a positive direction means up. Neither emits signals, so
// that panStep can combine both into one change.
void SharedViewModel::moveY(int percent, int direction)
{
    const POINT corners[4] = { { 0, 0 }, { m_width, 0 }, { 0, m_height }, { m_width, m_height } };
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    for (int i = 0; i < 4; ++i) {
        const std::int32_t y = m_projection->screenToWorld(corners[i]).y;
        lowest = i == 0 ? y : std::min(lowest, y);
        highest = i == 0 ? y : std::max(highest, y);
    }
    const IntBox b = m_projection->getBox();
    if ((direction < 0 && b.lowerY < lowest) || (direction > 0 && b.upperY > highest)) {
        std::int64_t step = (static_cast<std::int64_t>(highest) - lowest) * percent / 100;
        if (direction < 1) {
            step = -step;
        }
        IntPoint centre = m_projection->getCentre();
        centre.y = saturateToInt(centre.y + step);
        m_projection->setCentre(centre);
    }
}

// Fires even if the edge test left the centre in place.
void SharedViewModel::emitPan()
{
    emitProjection();
    m_Changed.fire();
    m_CentreChanged.fire(m_projection->getCentre());
    emitScroll();
}

void SharedViewModel::panX(int percent, int direction)
{
    ScopedLockGuard guard(m_lock);
    if (!m_projection) {
        return;
    }
    moveX(percent, direction);
    emitPan();
}

void SharedViewModel::panY(int percent, int direction)
{
    ScopedLockGuard guard(m_lock);
    if (!m_projection) {
        return;
    }
    moveY(percent, direction);
    emitPan();
}

// Splits a step in screen directions into world x and y by the view's rotation. At 0 degrees 10
// percent goes entirely to the main axis; near 90 degrees almost all of it goes to the other one.
// Each share is a percentage of the window's range along the axis it moves. Listeners hear of both
// moves through a single emitPan.
void SharedViewModel::panStep(int percent, int direction, bool vertical)
{
    ScopedLockGuard guard(m_lock);
    if (!m_projection) {
        return;
    }
    const double a = m_projection->getRotation() * kViewRadiansPerDegree;
    const int along = saturateToInt(percent * std::cos(a));
    const int across = saturateToInt(percent * std::sin(a));
    if (vertical) {
        moveY(along, direction);
        // The cross share has the opposite sign to the horizontal case, as a rotation of the two
        // screen axes requires.
        moveX(across, -direction);
    } else {
        moveX(along, direction);
        moveY(across, direction);
    }
    emitPan();
}

void SharedViewModel::panLeft10() { panStep(10, -1, false); }

void SharedViewModel::panRight10() { panStep(10, 1, false); }

void SharedViewModel::panUp10() { panStep(10, 1, true); }

void SharedViewModel::panDown10() { panStep(10, -1, true); }

// On an unrotated view, a step of 90 percent leaves about a tenth of the former range in sight.
void SharedViewModel::panLeft90() { panStep(90, -1, false); }

void SharedViewModel::panRight90() { panStep(90, 1, false); }

void SharedViewModel::panUp90() { panStep(90, 1, true); }

void SharedViewModel::panDown90() { panStep(90, -1, true); }

void SharedViewModel::tiltUp()
{
    ScopedLockGuard guard(m_lock);
    if (!m_projection) {
        return;
    }
    m_projection->tiltUp();
    // Tilt has no signal of its own, so listeners learn of it through these two.
    emitProjection();
    m_Changed.fire();
}

void SharedViewModel::tiltDown()
{
    ScopedLockGuard guard(m_lock);
    if (!m_projection) {
        return;
    }
    m_projection->tiltDown();
    emitProjection();
    m_Changed.fire();
}

// Centres the box, doubles the scale until all corners are inside, then narrows the scale down
// until a corner touches the border. For a box 3000 m wide in a 400 pixel window, starting at 1:
// the scales 2 and 4 are too small and 8 fits; then 4, 6 and 7 are outside, and at 7.5 the box is
// 400 pixels wide and the search stops.
void SharedViewModel::fitBoxUnlocked(const IntBox& box)
{
    m_projection->setCentre(IntPoint { middle(box.lowerX, box.upperX), middle(box.lowerY, box.upperY) });
    for (int doublings = 0; doublings < kMaxDoublings && m_projection->getScale() <= kMaxGrownScale
         && classify(box) != Corners::Inside;
         ++doublings) {
        m_projection->setScale(m_projection->getScale() * 2.0);
    }
    double upper = m_projection->getScale();
    double s = upper * 0.5;
    // Here upper is the smallest scale known to fit. A fit tries half of it, a miss goes halfway
    // back towards it. A box that is a single point never reaches the border, so only the round
    // limit ends its search.
    for (int round = 0; round < kBisectRounds && s > 0.0; ++round) {
        m_projection->setScale(s);
        const Corners last = classify(box);
        if (last == Corners::Inside) {
            upper = s;
            s = s * 0.5;
        } else if (last == Corners::Outside) {
            s = (s + upper) * 0.5;
        } else {
            break;
        }
    }
    // The trial scales above are silent; listeners hear only of the final view.
    emitProjection();
    m_Changed.fire();
    m_ScaleChanged.fire(m_projection->getScale());
    emitScroll();
    m_CentreChanged.fire(m_projection->getCentre());
}

void SharedViewModel::fitBox(const IntBox& box)
{
    ScopedLockGuard guard(m_lock);
    if (!m_projection) {
        return;
    }
    fitBoxUnlocked(box);
}

void SharedViewModel::fitHeight()
{
    ScopedLockGuard guard(m_lock);
    if (!m_projection) {
        return;
    }
    const std::int32_t x = middle(m_box.lowerX, m_box.upperX);
    // A box without width lies on the middle line, so only its height can limit the scale.
    // fitWidth does the same with a box without height.
    fitBoxUnlocked(IntBox { x, m_box.lowerY, x, m_box.upperY });
}

void SharedViewModel::fitWidth()
{
    ScopedLockGuard guard(m_lock);
    if (!m_projection) {
        return;
    }
    const std::int32_t y = middle(m_box.lowerY, m_box.upperY);
    fitBoxUnlocked(IntBox { m_box.lowerX, y, m_box.upperX, y });
}

IntBox SharedViewModel::visibleBox() const
{
    ScopedLockGuard guard(m_lock);
    if (!m_projection) {
        return m_box;
    }
    return visibleBoxUnlocked();
}

// The caller must call releaseView on the same thread even when the result is null, because the
// lock is held either way.
Projection* SharedViewModel::lockView()
{
    m_lock.enter();
    // m_accessLock points to m_lock, so this is a second entry into the same lock; the leave below
    // undoes one of them and the caller keeps the other.
    m_accessLock->enter();
    m_viewTaken = true;
    m_lock.leave();
    return m_projection;
}

void SharedViewModel::releaseView(bool notify)
{
    // The signal goes out while the caller's entry is still held, so no other thread can change
    // the view before listeners have seen it.
    if (notify && m_projection) {
        ScopedLockGuard guard(m_lock);
        emitProjection();
    }
    m_viewTaken = false;
    m_accessLock->leave();
}

void SharedViewModel::reset()
{
    ScopedLockGuard guard(m_lock);
    auto* plan = new (std::nothrow) PlanProjection(m_box);
    if (!plan) {
        // When memory runs out, the former projection, if there is one, stays in use.
        return;
    }
    installProjection(plan);
    // installProjection has just copied the old centre and scale, so both are set afterwards; of
    // the old view only the window size survives.
    m_projection->setCentre(
        IntPoint { saturateToInt((static_cast<std::int64_t>(m_box.lowerX) + m_box.upperX) / 2),
            saturateToInt((static_cast<std::int64_t>(m_box.lowerY) + m_box.upperY) / 2) });
    m_projection->setScale(10.0);
    emitProjection();
    m_Changed.fire();
    emitScroll();
}

// --------------------------------------------------------- PendingViewModel

PendingViewModel::PendingViewModel(const IntBox& box)
    : SharedViewModel(box)
{
}

// Runs on the thread that changes the displayed model, with that model's lock already held, and
// then takes its own. A whole clone brings rotation and tilt along, which installProjection would
// not copy from the old view. Changes made only in the pending model are overwritten.
void PendingViewModel::follow(const Projection& projection)
{
    ScopedLockGuard guard(lock());
    // Cloned before the old projection is deleted, so a failed clone leaves the pending view as it
    // was.
    Projection* copy = projection.clone();
    if (!copy) {
        return;
    }
    delete m_projection;
    m_projection = copy;
    // The cached size must match the clone, since classify and the visible box work from m_width
    // and m_height.
    const SIZE size = copy->getSize();
    m_width = std::max<std::int32_t>(size.cx, 1);
    m_height = std::max<std::int32_t>(size.cy, 1);
    emitProjection();
    m_Changed.fire();
    emitScroll();
}

// ---------------------------------------------------------------- ViewPair

PaintEventHandle::~PaintEventHandle()
{
    if (handle) {
        CloseHandle(handle);
    }
}

PaintEventRef createPaintEvent()
{
    // Manual reset matters: the wait in modelForChanges only looks at the event and must not clear
    // it.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        return PaintEventRef();
    }
    auto* holder = new (std::nothrow) PaintEventHandle(event);
    if (!holder) {
        // No holder owns the handle yet, so it has to be closed here.
        CloseHandle(event);
        return PaintEventRef();
    }
    return zeb::adopt<PaintEventRef>(holder);
}

ViewPair::ViewPair(const PaintEventRef& paintEvent)
    : m_paintEvent(paintEvent)
{
}

ViewPair::~ViewPair() { clear(); }

// Disconnects under the displayed model's lock, and before the references are dropped: m_follower
// is a plain pointer kept alive by m_pending, while the displayed model may live on with others
// who hold it.
void ViewPair::clear()
{
    if (m_displayed && m_follower) {
        ScopedLockGuard guard(m_displayed->lock());
        m_displayed->m_ProjectionChanged.disconnect(m_follower);
    }
    m_follower = nullptr;
    m_pending = SharedViewModelRef();
    m_displayed = SharedViewModelRef();
}

bool ViewPair::build(const IntBox& box)
{
    // The members are filled only at the very end, so any failure leaves the pair without views.
    clear();
    SharedViewModelRef displayed = zeb::adopt<SharedViewModelRef>(new (std::nothrow) SharedViewModel(box));
    // lockView serves as the test for a projection, as the constructor cannot report a failed
    // reset. It leaves the lock held on failure too, hence the release on both paths.
    if (!displayed || !displayed->lockView()) {
        if (displayed) {
            displayed->releaseView(false);
        }
        return false;
    }
    displayed->releaseView(false);
    auto* follower = new (std::nothrow) PendingViewModel(displayed->getBox());
    SharedViewModelRef pending = zeb::adopt<SharedViewModelRef>(follower);
    if (!pending || !pending->lockView()) {
        if (pending) {
            pending->releaseView(false);
        }
        return false;
    }
    pending->releaseView(false);
    {
        ScopedLockGuard guard(displayed->lock());
        displayed->m_ProjectionChanged.connect(follower, &PendingViewModel::follow);
    }
    m_displayed = displayed;
    m_pending = pending;
    m_follower = follower;
    return true;
}

SharedViewModelRef ViewPair::modelForChanges() const
{
    if (!m_displayed) {
        return SharedViewModelRef();
    }
    // A timeout of 0 polls without waiting. The answer holds for this moment only, as the event
    // may change right after. Without a paint event the displayed model is always chosen.
    if (m_paintEvent && m_paintEvent->handle
        && WaitForSingleObject(m_paintEvent->handle, 0) == WAIT_OBJECT_0) {
        return m_pending;
    }
    return m_displayed;
}

// Holds both models' locks throughout, the displayed one's first, so neither view can be changed
// by another thread between comparing and copying.
void ViewPair::syncView()
{
    if (!m_displayed || !m_follower) {
        return;
    }
    SharedViewModel& displayed = *m_displayed;
    Projection* shown = displayed.lockView();
    // The comparison uses a clone because setProjection below deletes the projection that lockView
    // returned. If cloning fails, nothing is copied.
    Projection* snapshot = shown ? shown->clone() : nullptr;
    if (!snapshot) {
        displayed.releaseView(false);
        return;
    }
    Projection* wanted = m_follower->lockView();
    if (!wanted) {
        m_follower->releaseView(false);
        displayed.releaseView(false);
        delete snapshot;
        return;
    }
    // Without this, the first signal from the displayed model would call follow, which deletes the
    // very projection that wanted points to; the re-entrant lock does not prevent that on the same
    // thread.
    displayed.m_ProjectionChanged.disconnect(m_follower);

    const IntPoint wantedCentre = wanted->getCentre();
    const IntPoint shownCentre = snapshot->getCentre();
    const bool centre = wantedCentre.x != shownCentre.x || wantedCentre.y != shownCentre.y;
    const bool scale = std::fabs(wanted->getScale() - snapshot->getScale()) > kScaleTolerance;
    const SIZE wantedSize = wanted->getSize();
    const SIZE shownSize = snapshot->getSize();
    const bool size = wantedSize.cx != shownSize.cx || wantedSize.cy != shownSize.cy;
    const bool rotation = wanted->getRotation() != snapshot->getRotation();
    if (centre || scale || size || rotation) {
        // The clone brings rotation and tilt, but installProjection overwrites its centre, scale
        // and size with the displayed ones. The setters below therefore have to come after it. If
        // the displayed scale is 10 and the wanted one 5, the clone is first set to 10, and
        // setScale then makes it 5 and fires m_ScaleChanged.
        displayed.setProjection(wanted->clone());
        if (centre) {
            displayed.setCentre(wantedCentre);
        }
        if (scale) {
            displayed.setScale(wanted->getScale());
        }
        if (size) {
            displayed.setSize(wantedSize.cx, wantedSize.cy);
        }
        if (rotation) {
            displayed.setRotation(wanted->getRotation());
        }
    }
    // Reconnected before the locks are released, so that the pending model misses no later change.
    displayed.m_ProjectionChanged.connect(m_follower, &PendingViewModel::follow);
    m_follower->releaseView(false);
    displayed.releaseView(false);
    delete snapshot;
}
