// Position records fired on a worker thread, as the route server's position
// thread fires them, while the GPS indicator and the status popup take them
// in on the user-interface thread; then the disconnect and the destruction.
#include "controls/controlshost.h"
#include "controls/gpsdlgs.h"
#include "controls/gpsindicator.h"
#include "platform/mfc/afxwin.h"
#include "testsupport/controls/fakecontrolshost.h"
#include "testsupport/navlib/fakegpsmanager.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Records go out from inside the modal loop: the first step starts the worker and the second pumps
// messages until all 400 are sent, so indicator and popup are updated while DoModal is still
// running.
TEST(GpsDialogThreads, PositionsFromAWorkerWhileTheIndicatorAndStatusPopupUpdate)
{
    testsupport::UiFixture ui;
    testsupport::TempDeviceRoot root;
    testsupport::UiDriver driver { ui };
    testsupport::FakeControlsHost host;
    // Bias is the minutes added to local time to reach UTC, so -60 puts the device one hour ahead
    // of UTC.
    host.zone.Bias = -60;
    registerPopupTemplate();
    FakeGPSManager manager;
    host.fakeCore().gpsManager = zeb::IntfPtr<IGPSManager>(&manager);

    CWnd view;
    view.CreateEx(0, nullptr, u"View", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, HWND(), HMENU());
    auto indicator = std::make_unique<CGpsIndicatorButton>(u"gps");
    ASSERT_TRUE(indicator->Create(u"D", WS_CHILD | WS_VISIBLE, RECT { 180, 4, 236, 44 }, &view, 4));
    indicator->setGpsManager(zeb::IntfPtr<IGPSManager>(&manager));
    indicator->connect();
    driver.runUntilIdle();

    constexpr int kRecords = 400;
    // Counted up after emitPosition returns, so a count of 400 means that the worker has finished
    // its last emission, not just begun it.
    std::atomic<int> sent { 0 };
    // Declared outside the steps because the first one starts the thread and the second one joins
    // it.
    std::thread worker;
    auto popup = std::make_unique<CGpsStatusDlg>(&view);
    // The popup is connected here by hand and before DoModal, so it is ready for the first record.
    manager.positionChanged.connect(popup.get(), &CGpsStatusDlg::onGpsInfo);
    driver.onModal(kPopupTemplateId,
        { [&] {
             worker = std::thread([&] {
                 for (int i = 0; i < kRecords; ++i) {
                     GpsPositionInfo info;
                     // Status runs through 0, 1, 2 and the satellites through 0 to 11, so that
                     // neighbouring records differ and each one gives the windows something to
                     // change.
                     info.status = i % 3;
                     info.satellites = i % 12;
                     info.time = static_cast<std::uint32_t>(40000 + i);
                     info.x = 8.5f + static_cast<float>(i) / 1000.0f;
                     info.y = 49.25f;
                     info.street = i % 2 ? u"Maximilianstraße" : u"Opernstraße";
                     manager.emitPosition(info);
                     sent.fetch_add(1);
                 }
             });
         },
            [&] {
                // Take the updates in while the worker fires them.
                while (sent.load() < kRecords) {
                    driver.runUntilIdle();
                    // Gives the worker a chance to run between two rounds of the message loop.
                    std::this_thread::yield();
                }
                worker.join();
                // Updates from the last records may still be queued when the count reaches 400;
                // this round takes them in before the popup is closed.
                driver.runUntilIdle();
                // Without layout files the buttons have no size to tap.
                popup->closeButton().SendMessage(BM_CLICK);
            } });
    EXPECT_EQ(popup->DoModal(), IDOK);
    // If the dialog ended before the second step joined the worker, the thread would still be
    // joinable, and destroying a joinable std::thread ends the program.
    if (worker.joinable())
        worker.join();
    // The slot is removed while the popup still exists; the manager outlives it and must not keep
    // a receiver that is gone.
    manager.positionChanged.disconnect(popup.get());
    popup.reset();

    // The last record (399: status 0) shows on the indicator.
    EXPECT_EQ(indicator->scheme(), 0);
    // Record 399 carries 399 % 12 = 3 satellites, yet the caption is a bare "D", because status 0
    // shows no count.
    EXPECT_EQ(indicator->text(), u"D");
    indicator->release();
    indicator->DestroyWindow();
    indicator.reset();
    view.DestroyWindow();
}

} // namespace

namespace {

// The route server's position thread, one record at a time.
void emitFromWorker(FakeGPSManager& manager, const GpsPositionInfo& info)
{
    // The join comes before the return, so the references captured by the thread stay valid and
    // the record has been emitted when the caller goes on to pump messages.
    std::thread worker([&] { manager.emitPosition(info); });
    worker.join();
}

GpsPositionInfo workerRecord(int status, int satellites)
{
    GpsPositionInfo info;
    info.status = status;
    info.satellites = satellites;
    info.time = 45000;
    return info;
}

TEST(GpsDialogThreads, IndicatorAndWaitPopupFollowAWorkersFixes)
{
    testsupport::UiFixture ui;
    testsupport::TempDeviceRoot root;
    testsupport::UiDriver driver { ui };
    testsupport::FakeControlsHost host;
    registerPopupTemplate();
    FakeGPSManager manager;

    CWnd view;
    view.CreateEx(0, nullptr, u"View", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, HWND(), HMENU());
    CGpsIndicatorButton indicator(u"gps");
    ASSERT_TRUE(indicator.Create(u"D", WS_CHILD | WS_VISIBLE, RECT { 180, 4, 236, 44 }, &view, 4));
    indicator.setGpsManager(zeb::IntfPtr<IGPSManager>(&manager));
    indicator.connect();
    driver.runUntilIdle();

    // The status picks the scheme, and the satellite count is appended to "D" except in the row
    // with status 0 and no satellites.
    const struct {
        int status;
        int satellites;
        int scheme;
        const char16_t* text;
    } steps[] = { { 0, 0, 0, u"D" }, { 1, 4, 1, u"D4" }, { 2, 7, 2, u"D7" } };
    for (const auto& s : steps) {
        emitFromWorker(manager, workerRecord(s.status, s.satellites));
        driver.runUntilIdle();
        EXPECT_EQ(indicator.scheme(), s.scheme);
        EXPECT_EQ(indicator.text(), s.text);
    }

    // The wait popup ends with a fix from the worker.
    CWaitForGpsDlg wait(&view, 238);
    manager.positionChanged.connect(&wait, &CWaitForGpsDlg::onGpsInfo);
    // No step presses a button. The record with status 1 must leave the popup open for the second
    // step, and the one with status 2 must end it, so IDOK can come from onGpsInfo alone.
    driver.onModal(kPopupTemplateId,
        { [&] { emitFromWorker(manager, workerRecord(1, 3)); },
            [&] { emitFromWorker(manager, workerRecord(2, 5)); } });
    EXPECT_EQ(wait.DoModal(), IDOK);
    // Disconnected before the popup on the stack goes out of scope.
    manager.positionChanged.disconnect(&wait);
    indicator.release();
}

} // namespace
