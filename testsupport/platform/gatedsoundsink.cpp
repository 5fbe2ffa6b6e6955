/*
 * Records a play, then blocks the playing thread inside play() until the gate is open or a permit
 * is left. One mutex guards records, permits and counts. Held plays and waitForPlays() share one
 * condition variable, so each change wakes all waiters and each rechecks its own condition.
 */
#include "testsupport/platform/gatedsoundsink.h"

#include <chrono>

namespace testsupport {

GatedSoundSink::GatedSoundSink(bool gated)
    : m_open(!gated)
{
    m_previous = platform::device::setSoundSink(this);
}

GatedSoundSink::~GatedSoundSink()
{
    open();
    platform::device::setSoundSink(m_previous);
}

bool GatedSoundSink::play(
    const platform::device::WaveFormat& format, const std::uint8_t*, std::size_t byteCount)
{
    std::unique_lock guard(m_lock);
    platform::device::SoundRecord record;
    record.format = format;
    const std::uint32_t frameBytes = format.channels * format.bitsPerSample / 8u;
    record.frames = frameBytes ? static_cast<std::uint32_t>(byteCount / frameBytes) : 0;
    // Rounds to the nearest millisecond by adding half the rate first: 1000 frames at 44100 Hz
    // give 1022050 / 44100 = 23, not 22. The product is 64-bit because frames times 1000 can
    // exceed 32 bits.
    if (format.samplesPerSec)
        record.durationMs = static_cast<std::uint32_t>(
            (std::uint64_t(record.frames) * 1000 + format.samplesPerSec / 2) / format.samplesPerSec);
    record.leftGain = record.rightGain = 0xFFFF;
    // Stored before the wait, so started() and waitForPlays() count a play that is still held.
    m_records.push_back(record);
    m_changed.notify_all();
    m_changed.wait(guard, [this] { return m_open || m_permits > 0; });
    // An open gate uses up no permits.
    if (!m_open)
        --m_permits;
    ++m_finished;
    m_changed.notify_all();
    return true;
}

void GatedSoundSink::stop() { open(); }

void GatedSoundSink::release(std::size_t count)
{
    std::lock_guard guard(m_lock);
    m_permits += count;
    m_changed.notify_all();
}

void GatedSoundSink::open()
{
    std::lock_guard guard(m_lock);
    m_open = true;
    m_changed.notify_all();
}

bool GatedSoundSink::waitForPlays(std::size_t count, std::uint32_t timeoutMs) const
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(
        guard, std::chrono::milliseconds(timeoutMs), [&] { return m_records.size() >= count; });
}

std::size_t GatedSoundSink::started() const
{
    std::lock_guard guard(m_lock);
    return m_records.size();
}

std::size_t GatedSoundSink::finished() const
{
    std::lock_guard guard(m_lock);
    return m_finished;
}

std::vector<platform::device::SoundRecord> GatedSoundSink::records() const
{
    std::lock_guard guard(m_lock);
    return m_records;
}

} // namespace testsupport
