// The view models: which part of the world the map window shows (centre,
// scale, window size, rotation and tilt, held by the owned Projection), with
// a signal for every change so that the window repaints, the scroll bars
// follow and listeners react.
//
// Two view models work as a pair (ViewPair). The displayed one is what the
// paint draws. The pending one follows it (a clone of the displayed
// projection after each of its changes) and takes the changes that arrive
// while the paint event is set, so the drawing sees a stable view and a
// changing thread never waits for the drawing; after the paint, syncView
// copies the pending changes back.
//
// Threads: view models are changed from any thread (the position thread moves
// the centre during guidance). Every operation runs under the model's own
// lock, a re-entrant CritSec, and the signals are emitted under that lock on
// the changing thread. The signals are single-threaded sources: connect and
// disconnect them only under the model's lock (ScopedLockGuard on lock()) or
// before the model is shared. Listeners must not block on the map window;
// invalidating it is allowed from any thread.
//
// Lock order: the displayed model's lock, then the pending one's. Following
// (the displayed model's m_ProjectionChanged reaching the pending model) and
// syncView both take them in this order; never take the displayed model's
// lock while holding the pending one's.
#pragma once

#include "foundation/critsec.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "mapdata/storage/coordinates.h"
#include "mapdisplay/projection.h"
#include "platform/kernel/kernel.h"

#include <cstdint>

// The scroll-bar state of a view: each word holds the position in its low 16
// bits and the page in its high 16 bits, in 1/32768 of the projection's box.
struct ScrollWords {
    std::uint32_t horizontal;
    std::uint32_t vertical;
};

class ViewModel {
public:
    EventSource<void, STModel> m_Changed;
    EventSource<const Projection&, STModel> m_ProjectionChanged;
    EventSource<IntPoint, STModel> m_CentreChanged;
    EventSource<double, STModel> m_ScaleChanged;
    EventSource<ScrollWords, STModel> m_ScrollInfo;
    EventSource<double, STModel> m_RotationChanged;

    ViewModel(const ViewModel&) = delete;
    ViewModel& operator=(const ViewModel&) = delete;

    virtual ~ViewModel();
    virtual POINT worldToScreen(const IntPoint& world) const;
    virtual IntPoint screenToWorld(const POINT& screen) const;
    virtual IntBox getBox() const;
    virtual void setScale(double metresPerPixel);
    virtual double getScale() const;
    virtual void setCentre(const IntPoint& centre);
    virtual IntPoint getCentre() const;
    virtual void setRotation(double degrees);
    virtual double getRotation() const;

protected:
    explicit ViewModel(const IntBox& box);

    // Signals in the order each change emits them.
    void emitProjection();
    void emitScroll();
    ScrollWords scrollWords() const;
    IntBox visibleBoxUnlocked() const;

    Projection* m_projection = nullptr;
    std::int32_t m_width = 1;
    std::int32_t m_height = 1;
    // The world box as it was handed in.
    IntBox m_box;
};

// The displayed view model.
class SharedViewModel : public ViewModel {
public:
    // Built over the world box and reset.
    explicit SharedViewModel(const IntBox& box);

    POINT worldToScreen(const IntPoint& world) const override;
    IntPoint screenToWorld(const POINT& screen) const override;
    IntBox getBox() const override;
    void setScale(double metresPerPixel) override;
    double getScale() const override;
    void setCentre(const IntPoint& centre) override;
    IntPoint getCentre() const override;
    void setRotation(double degrees) override;
    double getRotation() const override;

    // Installs a projection and takes ownership (null is ignored). It takes
    // over the current scale, centre and size; the first one gets scale 1.0,
    // centre (0, 0) and size 1 x 1.
    void setProjection(Projection* projection);
    // Values below 1 become 1.
    void setSize(int width, int height);
    SIZE getSize() const;
    void zoomIn();
    void zoomOut();
    // Moves the centre by percent of the window's world range, towards
    // direction (> 0 up/right, < 0 down/left), only while the projection's
    // box reaches beyond the window on that side.
    void panX(int percent, int direction);
    void panY(int percent, int direction);
    void panLeft10();
    void panRight10();
    void panUp10();
    void panDown10();
    void panLeft90();
    void panRight90();
    void panUp90();
    void panDown90();
    void tiltUp();
    void tiltDown();
    // Centres the box and finds the scale at which its corners just fit.
    void fitBox(const IntBox& box);
    void fitHeight();
    void fitWidth();
    // The world box of the window below the horizon, cut to the initial box.
    IntBox visibleBox() const;
    // Returns the projection with the lock held by the caller until
    // releaseView; with notify, releaseView emits m_ProjectionChanged first.
    Projection* lockView();
    void releaseView(bool notify);
    // A new plan projection over the initial box, its centre, 10 m per pixel.
    void reset();

    // The model's lock (re-entrant), for connecting and disconnecting.
    CritSec& lock() const { return m_lock; }
    bool viewTaken() const { return m_viewTaken; }

protected:
    void installProjection(Projection* projection);

private:
    enum class Corners { Inside, Border, Outside };
    Corners classify(const IntBox& box) const;
    void moveX(int percent, int direction);
    void moveY(int percent, int direction);
    void panStep(int percent, int direction, bool vertical);
    void emitPan();
    void fitBoxUnlocked(const IntBox& box);

    mutable CritSec m_lock;
    CritSec* m_accessLock;
    bool m_viewTaken = false;
};

// The pending view model: follows the displayed one.
class PendingViewModel : public SharedViewModel, public SignalReceiver {
public:
    explicit PendingViewModel(const IntBox& box);

    // Connected to the displayed model's m_ProjectionChanged: takes a clone
    // of the projection with its centre, scale and size.
    void follow(const Projection& projection);
};

// The paint event: a manual-reset event that the map window sets while it
// paints, shared by counted reference.
struct PaintEventHandle {
    explicit PaintEventHandle(HANDLE event)
        : handle(event)
    {
    }
    ~PaintEventHandle();
    PaintEventHandle(const PaintEventHandle&) = delete;
    PaintEventHandle& operator=(const PaintEventHandle&) = delete;

    HANDLE handle;
};
using PaintEventRef = zeb::RefCntPtr<PaintEventHandle, zeb::MTModel>;
// A new unset paint event; empty when it cannot be made.
PaintEventRef createPaintEvent();

using SharedViewModelRef = zeb::RefCntPtr<SharedViewModel, zeb::MTModel>;

// The displayed and the pending view model and the paint event. build runs
// on the user-interface thread before the pair is shared; the models it hands
// out may then be used from any thread.
class ViewPair {
public:
    explicit ViewPair(const PaintEventRef& paintEvent);
    ~ViewPair();
    ViewPair(const ViewPair&) = delete;
    ViewPair& operator=(const ViewPair&) = delete;

    // A displayed model over the box (reset) and a pending one following it;
    // false when memory runs out (the pair then holds no views).
    bool build(const IntBox& box);
    SharedViewModelRef displayed() const { return m_displayed; }
    SharedViewModelRef pending() const { return m_pending; }
    // The pending model while the paint event is set, else the displayed
    // one; empty while the pair holds no views.
    SharedViewModelRef modelForChanges() const;
    // After a paint: copies what changed in the pending model to the
    // displayed one (centre, scale, size, rotation), emitting the displayed
    // model's signals; nothing when nothing differs.
    void syncView();

private:
    void clear();

    SharedViewModelRef m_displayed;
    SharedViewModelRef m_pending;
    PendingViewModel* m_follower = nullptr;
    PaintEventRef m_paintEvent;
};
