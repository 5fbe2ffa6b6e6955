/*
 * Runs the touch calibration sequence against a seeded registry and a recording device, then
 * checks the result, the order of the hooks and the control codes sent. The sequence sleeps on the
 * virtual clock in the middle of a call, so runSequence needs a second thread to move that clock
 * on. Device records and counters outlive a run: the records are cleared before it, and the
 * screens are counted as a difference.
 */
#include "foundation/touchcalibration.h"

#include "platform/device/device.h"
#include "platform/kernel/clock.h"
#include "platform/mfc/afxwin.h"
#include "platform/registry/registry.h"
#include "testsupport/platform/registryseed.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::u16string_view kTouchKey = u"HARDWARE\\DEVICEMAP\\TOUCH";

// Runs the sequence on virtual time: a helper thread lets the 600 ms pause
// pass once the sequence sleeps (it never does when it gives up early).
struct CalibrationRun {
    TouchCalibrationResult result {};
    std::vector<std::string> events;
    std::vector<platform::device::IoControlRecord> records;
    int calibrateScreens = 0;
};

CalibrationRun runSequence()
{
    // The calibration screen is left at once: what follows it is tested here.
    testsupport::UiFixture ui;
    testsupport::UiDriver driver(ui);
    // Set up beforehand, because the call below returns only when the sequence, screen included,
    // is over.
    driver.cancelCalibrationScreen();
    testsupport::VirtualClock& clock = ui.clock();
    platform::device::clearIoControlRecords();
    const int screensBefore = platform::device::touchCalibrateCount();
    CalibrationRun run;
    std::atomic<bool> finished { false };
    std::thread pause([&] {
        while (!finished.load()) {
            // Time advanced before anyone waits would be lost: the sleep would start from the
            // later time and nothing would be left to end it.
            if (platform::clock().timedWaiters() > 0) {
                clock.advance(600);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    TouchCalibrationHooks hooks;
    hooks.redraw = [&] {
        run.events.push_back("redraw");
        // The calibration screen has run and the store call has not.
        EXPECT_EQ(platform::device::touchCalibrateCount(), screensBefore + 1);
        EXPECT_EQ(platform::device::ioControlRecords().size(), 1u);
    };
    hooks.keyNotOpened = [&] {
        run.events.push_back("key");
        // The hook runs while the wait cursor is still up; after the sequence the count must be
        // back at 0.
        EXPECT_GT(platform::mfc::waitCursorCount(), 0);
    };
    hooks.valueNotRead = [&] { run.events.push_back("value"); };
    run.result = runTouchCalibrationSequence(hooks);
    // Has to be set before the join: a run that never sleeps gives the helper no other way out of
    // its loop, and join would block forever.
    finished = true;
    pause.join();
    run.records = platform::device::ioControlRecords();
    run.calibrateScreens = platform::device::touchCalibrateCount() - screensBefore;
    EXPECT_EQ(platform::mfc::waitCursorCount(), 0);
    return run;
}

// Four header bytes, then the low byte of each UTF-16 unit: U+0141 becomes 0x41 and U+20AC becomes
// 0xAC.
std::vector<BYTE> blockFor(std::u16string_view text)
{
    std::vector<BYTE> block { 0x55, 0xAA, 0x55, 0xAA };
    for (char16_t c : text)
        block.push_back(static_cast<BYTE>(c & 0xFF));
    return block;
}

TEST(TouchCalibration, HandsTheStoredTextToTheDevice)
{
    struct Case {
        const char* name;
        std::optional<std::u16string> value; // none: the key alone
        // Looked at only when there is no value, since seeding a value brings its key along.
        bool keyExists;
        TouchCalibrationResult result;
        std::vector<std::string> events;
    };
    const std::u16string twenty = u"514,507 196,252 8,1 "; // 20 characters
    const std::u16string wide = u"1,2 \u0141,\u20AC";
    // The 130 characters take 260 bytes in UTF-16, more than the read accepts, so a value that
    // exists can still end in ValueNotRead; twenty characters fit.
    const Case cases[] = {
        { "twenty characters", twenty, true, TouchCalibrationResult::Stored, { "redraw" } },
        { "characters above 0xFF", wide, true, TouchCalibrationResult::Stored, { "redraw" } },
        { "empty text", u"", true, TouchCalibrationResult::Stored, { "redraw" } },
        { "no value", std::nullopt, true, TouchCalibrationResult::ValueNotRead, { "redraw", "value" } },
        { "no key", std::nullopt, false, TouchCalibrationResult::KeyNotOpened, { "redraw", "key" } },
        { "text longer than the byte count", std::u16string(130, u'7'), true,
            TouchCalibrationResult::ValueNotRead, { "redraw", "value" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDeviceRoot root;
        if (c.value) {
            ASSERT_TRUE(
                testsupport::seedRegistryString(HKEY_LOCAL_MACHINE, kTouchKey, u"CalibrationData", *c.value));
        } else if (c.keyExists) {
            ASSERT_TRUE(testsupport::seedRegistryKey(HKEY_LOCAL_MACHINE, kTouchKey));
        }

        const CalibrationRun run = runSequence();
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.events, c.events);
        EXPECT_EQ(run.calibrateScreens, 1);
        const bool stored = c.result == TouchCalibrationResult::Stored;
        // A failed registry read leaves just the first record: the closing code is sent only with
        // a text in hand.
        ASSERT_EQ(run.records.size(), stored ? 2u : 1u);
        EXPECT_EQ(run.records[0].code, IOCTL_DEVICE_CALIBRATION_BEGIN);
        EXPECT_EQ(run.records[0].inSize, 0u);
        EXPECT_EQ(run.records[0].outSize, 0x40000u);
        if (!stored)
            continue;
        const auto& store = run.records[1];
        EXPECT_EQ(store.code, IOCTL_DEVICE_CALIBRATION_END);
        // The length counts the text only; the block starts with the header.
        EXPECT_EQ(store.inSize, c.value->size());
        EXPECT_EQ(store.outSize, 0u);
        const std::vector<BYTE> expected = blockFor(*c.value);
        ASSERT_GE(store.input.size(), c.value->size());
        // The record holds inSize bytes of the buffer: the header and all but
        // the last four characters' bytes.
        const std::vector<BYTE> head(expected.begin(), expected.begin() + store.input.size());
        EXPECT_EQ(store.input, head);
    }
}

} // namespace
