// The tuner driver over FakeTunerModule on a clean window system with
// virtual time, and a receiver that records the driver's signals.
#pragma once

#include "foundation/signals.h"
#include "platform/device/device.h"
#include "traffic/tmcreceiverdriver.h"

#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"
#include "testsupport/traffic/faketunermodule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Puts the process-wide tuner driver on top of a fake module and records what it signals. The
// first call of driver() takes the driver and connects the log; later calls return the same one.
// Groups posted to the fake reach the driver when m_ui.runUntilIdle() handles the waiting
// messages, so tests post, run the UI and then look. Fixtures with threads stop them before they
// call TearDown() here, which gives the driver back.
struct DriverSignalLog : SignalReceiver {
    std::vector<TmcStation> stations;
    std::vector<std::u16string> radioTexts;
    std::vector<std::vector<int>> altFrequencies;
    std::vector<int> frequencies;
    int tableNumberZero = 0;
    int lost = 0;

    void onStation(const TmcStation& s) { stations.push_back(s); }
    void onRadiotext(const std::u16string& t) { radioTexts.push_back(t); }
    void onAf(const std::vector<int>& list) { altFrequencies.push_back(list); }
    void onFrequency(int f) { frequencies.push_back(f); }
    void onZero() { ++tableNumberZero; }
    void onLost() { ++lost; }

    void connect(TmcReceiverDriver& d)
    {
        d.stationChanged.connect(this, &DriverSignalLog::onStation);
        d.radiotextChanged.connect(this, &DriverSignalLog::onRadiotext);
        d.altFrequenciesChanged.connect(this, &DriverSignalLog::onAf);
        d.frequencyChanged.connect(this, &DriverSignalLog::onFrequency);
        d.tableNumberZero.connect(this, &DriverSignalLog::onZero);
        d.receptionLost.connect(this, &DriverSignalLog::onLost);
    }
};

class TunerFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The fixture's own reference goes before the process-wide one is released, so the next
        // test starts with a new binding.
        m_driver = PooledSharedPtr<TmcReceiverDriver>();
        releaseTmcReceiverDriver();
        platform::device::setOemInfo(u"Trekko device");
    }

    // Takes the process-wide driver (binding the fake as it stands now).
    TmcReceiverDriver& driver()
    {
        if (!m_driver) {
            m_driver = GetTmcReceiverDriver();
            m_log.connect(*m_driver);
        }
        return *m_driver;
    }

    // Opens on port 1 and lets the group filter open with table number 5.
    void openWithTable()
    {
        ASSERT_TRUE(driver().open(1, 4800, false, 0));
        // The third word carries the table number: 0x0140 >> 6 = 5.
        m_fake.postGroup(0xD311, 0x3010, 0x0140, 0xCD46);
        m_ui.runUntilIdle();
    }

    std::string drainGroups()
    {
        std::string text;
        std::uint8_t buffer[8];
        int n;
        // Text comes in pieces of up to 8 bytes without a terminator, so each is appended by its
        // length. Zero (empty) and -1 (not open) both end the loop.
        while ((n = driver().readRdsGroups(buffer, sizeof buffer)) > 0)
            text.append(reinterpret_cast<const char*>(buffer), std::size_t(n));
        return text;
    }

    testsupport::UiFixture m_fixture;
    testsupport::UiDriver m_ui { m_fixture };
    testsupport::FakeTunerModule m_fake;
    PooledSharedPtr<TmcReceiverDriver> m_driver;
    DriverSignalLog m_log;
};
