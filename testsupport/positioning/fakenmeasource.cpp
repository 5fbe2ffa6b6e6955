/*
 * Plays back queued read and reopen results to a receiver and logs each call with its outcome and
 * time. One lock covers both queues and the log, so the log order matches the order in which steps
 * were used up. A separate installer puts a source into a static slot that the provider function
 * answers from.
 */
#include "testsupport/positioning/fakenmeasource.h"

#include "platform/kernel/clock.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

void FakeNmeaSource::queueBytes(std::string bytes)
{
    std::lock_guard lk(m_lock);
    m_reads.push_back({ 1, std::move(bytes) });
}

void FakeNmeaSource::queueNothing()
{
    std::lock_guard lk(m_lock);
    m_reads.push_back({ 0, {} });
}

void FakeNmeaSource::queueLost()
{
    std::lock_guard lk(m_lock);
    m_reads.push_back({ -1, {} });
}

void FakeNmeaSource::queueReopen(bool result)
{
    std::lock_guard lk(m_lock);
    m_reopens.push_back(result);
}

long FakeNmeaSource::readNmea(std::uint8_t* buffer, std::size_t capacity)
{
    std::lock_guard lk(m_lock);
    long result = 0;
    if (!m_reads.empty()) {
        Step& step = m_reads.front();
        if (step.kind == 1) {
            // A step larger than the buffer stays at the front with its remainder: 10 bytes read
            // with capacity 4 arrive as 4, 4 and 2.
            const std::size_t n = std::min(capacity, step.bytes.size());
            std::memcpy(buffer, step.bytes.data(), n);
            step.bytes.erase(0, n);
            result = static_cast<long>(n);
            if (step.bytes.empty())
                m_reads.pop_front();
        } else {
            result = step.kind;
            m_reads.pop_front();
        }
    }
    m_calls.push_back({ false, result, platform::clock().nowMs() });
    return result;
}

bool FakeNmeaSource::reopen()
{
    std::lock_guard lk(m_lock);
    bool result = true;
    if (!m_reopens.empty()) {
        result = m_reopens.front();
        m_reopens.pop_front();
    }
    m_calls.push_back({ true, result ? 1 : 0, platform::clock().nowMs() });
    return result;
}

std::vector<FakeNmeaSource::Call> FakeNmeaSource::calls() const
{
    std::lock_guard lk(m_lock);
    return m_calls;
}

namespace {

NmeaSourcePtr& installed()
{
    static NmeaSourcePtr source;
    return source;
}

NmeaSourcePtr answerInstalled() { return installed(); }

} // namespace

NmeaSourceInstall::NmeaSourceInstall(NmeaSourcePtr source)
{
    // The slot is filled before the provider is set, so the provider finds the source from its
    // first call; the destructor undoes this in reverse. There is one slot, so a second install
    // replaces the first one's source.
    installed() = source;
    setNmeaSourceProvider(&answerInstalled);
}

NmeaSourceInstall::~NmeaSourceInstall()
{
    resetNmeaSourceProviderForTests();
    installed() = NmeaSourcePtr();
}

} // namespace testsupport
