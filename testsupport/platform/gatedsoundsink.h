// A sound sink for tests that holds each play at a gate until the test lets it
// end, and records every play as the headless recorder does (format, frames,
// duration). Installed for its lifetime; at its end the previous sink returns
// and every held play ends.
//
//   testsupport::GatedSoundSink sink;      // plays wait from now on
//   ... sink.waitForPlays(1) ...           // the first play has begun
//   sink.release();                        // it ends
//   sink.open();                           // every further play passes
#pragma once

#include "platform/device/sound.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace testsupport {

class GatedSoundSink final : public platform::device::SoundSink {
public:
    explicit GatedSoundSink(bool gated = true);
    ~GatedSoundSink() override;
    GatedSoundSink(const GatedSoundSink&) = delete;
    GatedSoundSink& operator=(const GatedSoundSink&) = delete;

    bool play(const platform::device::WaveFormat& format, const std::uint8_t* samples,
        std::size_t byteCount) override;
    // Lets every held and later play pass, as open() does.
    void stop() override;

    // Lets `count` plays end: the one held now and the next ones.
    void release(std::size_t count = 1);
    // Lets every held and later play pass.
    void open();
    // Waits up to `timeoutMs` until at least `count` plays have begun.
    bool waitForPlays(std::size_t count, std::uint32_t timeoutMs = 10000) const;
    // Plays begun and ended so far.
    std::size_t started() const;
    std::size_t finished() const;
    // One record per play begun, in order.
    std::vector<platform::device::SoundRecord> records() const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_open;
    std::size_t m_permits = 0;
    std::size_t m_finished = 0;
    std::vector<platform::device::SoundRecord> m_records;
    platform::device::SoundSink* m_previous = nullptr;
};

} // namespace testsupport
