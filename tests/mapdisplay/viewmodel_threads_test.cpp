#include "mapdisplay/viewmodel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct ChangeCounter : SignalReceiver {
    void onChanged() { ++changes; }
    // Written under the displayed model's lock only.
    int changes = 0;
};

// The position thread moves the centre while the window paints: changes land
// in whichever model modelForChanges names, and syncView brings them over.
TEST(ViewPairThreads, CentreMovesDuringPaintsAndSyncs)
{
    PaintEventRef event = createPaintEvent();
    ASSERT_TRUE(event);
    ViewPair pair(event);
    ASSERT_TRUE(pair.build(IntBox { 0, 0, 1000000, 1000000 }));
    SharedViewModelRef displayed = pair.displayed();
    displayed->setSize(240, 320);
    ChangeCounter counter;
    {
        ScopedLockGuard guard(displayed->lock());
        displayed->m_Changed.connect(&counter, &ChangeCounter::onChanged);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> moves { 0 };
    std::thread position([&] {
        for (int i = 0; !stop.load(); ++i) {
            moves.store(i + 1);
            SharedViewModelRef model = pair.modelForChanges();
            model->setCentre(IntPoint { 500000 + i % 1000, 500000 - i % 777 });
            if (i % 50 == 0) {
                model->setScale(10.0 + i % 3);
            }
        }
    });
    // Paints go on until the position thread has moved the centre often.
    for (int paint = 0; paint < 300 || moves.load() < 2000; ++paint) {
        SetEvent(event->handle);
        // The paint reads the displayed view while it holds it.
        Projection* view = displayed->lockView();
        const POINT p = view->worldToScreen(view->getCentre());
        displayed->releaseView(false);
        EXPECT_EQ(p.x, 120);
        ResetEvent(event->handle);
        pair.syncView();
    }
    stop.store(true);
    position.join();

    pair.syncView();
    SharedViewModelRef pending = pair.pending();
    EXPECT_EQ(displayed->getCentre().x, pending->getCentre().x);
    EXPECT_EQ(displayed->getCentre().y, pending->getCentre().y);
    EXPECT_NEAR(displayed->getScale(), pending->getScale(), 1e-7);
    {
        ScopedLockGuard guard(displayed->lock());
        EXPECT_GT(counter.changes, 0);
        displayed->m_Changed.disconnect(&counter);
    }
}

} // namespace
