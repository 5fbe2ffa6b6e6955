// A scripted NMEA source for the stream receiver: each read takes the next
// scripted step (bytes, nothing or lost), then keeps answering nothing; each
// reopen answers the next scripted result (then true). Every call is logged
// with the platform clock's time. Safe to use from the receiver thread while
// the test thread scripts and reads it.
#pragma once

#include "positioning/nmeasource.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class FakeNmeaSource final : public INmeaSource {
public:
    struct Call {
        bool reopen = false; // else a read
        long result = 0; // the count read, or 1/0 for reopen
        std::uint64_t atMs = 0;
    };

    void queueBytes(std::string bytes);
    void queueNothing();
    void queueLost();
    void queueReopen(bool result);

    long readNmea(std::uint8_t* buffer, std::size_t capacity) override;
    bool reopen() override;

    std::vector<Call> calls() const;

private:
    struct Step {
        long kind; // 1 bytes, 0 nothing, -1 lost
        std::string bytes;
    };
    mutable std::mutex m_lock;
    std::deque<Step> m_reads;
    std::deque<bool> m_reopens;
    std::vector<Call> m_calls;
};

// Installs a provider that answers `source` as the process-wide source; the
// default provider comes back when it goes.
class NmeaSourceInstall {
public:
    explicit NmeaSourceInstall(NmeaSourcePtr source);
    ~NmeaSourceInstall();
    NmeaSourceInstall(const NmeaSourceInstall&) = delete;
    NmeaSourceInstall& operator=(const NmeaSourceInstall&) = delete;
};

} // namespace testsupport
