// A pseudo-terminal pair for one test, whose slave is mapped as "COMn:" in
// the registry of the test's device root (a TempDeviceRoot must be active).
// The pair is in raw mode before anything is written, so bytes written to the
// master before the port is opened arrive unchanged. The test writes to the
// master, feeds it from a thread, reads what the port sent, or closes the
// master to simulate a receiver that is unplugged.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>

namespace testsupport {

class PtyPort {
public:
    explicit PtyPort(int number);
    // Ends the feed, closes both sides and removes the mapping.
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // False when the pair could not be made or mapped.
    bool ok() const { return m_master >= 0 && m_slave >= 0 && m_mapped; }
    const std::string& slavePath() const { return m_slavePath; }

    // Writes all bytes to the master (what the receiver sends).
    bool write(std::string_view bytes);
    // Writes the bytes from a thread, unpaced (0) or at the given rate.
    void feed(std::string bytes, unsigned bytesPerSecond = 0);
    // Feeds the bytes of a host file; false when it cannot be read.
    bool feedFile(const std::string& hostPath, unsigned bytesPerSecond = 0);
    // Waits for the feed to end.
    void waitFed();
    // What the port wrote, as far as it arrives within `waitMs` of real time.
    std::string readWritten(int waitMs);
    // The terminal attributes as the slave reports them.
    bool slaveAttributes(struct termios& tio) const;
    // The receiver goes away: the master is closed.
    void closeMaster();

private:
    int m_number;
    int m_master = -1;
    int m_slave = -1;
    bool m_mapped = false;
    std::string m_slavePath;
    std::thread m_feeder;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_feeding { false };
};

} // namespace testsupport
