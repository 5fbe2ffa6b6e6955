/*
 * Plays sounds from two threads through a sink that takes time, to show that sounds follow one
 * another and that a null sound cuts the current one short. SlowSink sleeps on m_wake inside
 * play() until its time is up or stop() sets m_stopped, and m_started tells a test that a play has
 * begun. Each test sets its local sink first and takes it out only after the other thread is
 * joined.
 */
#include "platform/device/sound.h"
#include "platform/files/byteio.h"

#include "testsupport/platform/wavwriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Plays for a while, or until stopped, and counts how many play at once.
class SlowSink : public platform::device::SoundSink {
public:
    bool play(const platform::device::WaveFormat&, const std::uint8_t*, std::size_t) override
    {
        const int now = ++m_playing;
        int seen = m_most.load();
        // Raises m_most to now unless another thread has stored more; a failed exchange reloads
        // seen, so the loop ends either way.
        while (now > seen && !m_most.compare_exchange_weak(seen, now)) { }
        std::unique_lock lock(m_lock);
        // The lock is held until wait_for gives it up, so a thread woken here already sees the
        // raised m_starts.
        m_started.notify_all();
        ++m_starts;
        // The wait releases m_lock, so an overlapping play could enter and bring m_playing to 2.
        m_wake.wait_for(lock, std::chrono::milliseconds(m_playMs), [&] { return m_stopped; });
        // The stop is used up here; left set, it would end the next play at once.
        m_stopped = false;
        --m_playing;
        return true;
    }
    void stop() override
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
        m_wake.notify_all();
    }
    void waitForStart(int count)
    {
        std::unique_lock lock(m_lock);
        m_started.wait(lock, [&] { return m_starts >= count; });
    }

    int m_playMs = 50;
    std::atomic<int> m_playing { 0 };
    std::atomic<int> m_most { 0 };
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_started;
    int m_starts = 0;
    bool m_stopped = false;
};

TEST(SoundThreads, SoundsFromTwoThreadsPlayOneAfterTheOther)
{
    SlowSink sink;
    platform::device::setSoundSink(&sink);
    std::thread other([] { EXPECT_TRUE(PlaySoundW(u"Asterisk", nullptr, 0)); });
    EXPECT_TRUE(PlaySoundW(u"Error", nullptr, 0));
    other.join();
    platform::device::setSoundSink(nullptr);
    EXPECT_EQ(sink.m_starts, 2);
    EXPECT_EQ(sink.m_most.load(), 1);
}

TEST(SoundThreads, NullSoundEndsTheOnePlaying)
{
    SlowSink sink;
    sink.m_playMs = 60000;
    platform::device::setSoundSink(&sink);
    const auto start = std::chrono::steady_clock::now();
    std::thread speaker([] { EXPECT_TRUE(PlaySoundW(u"Asterisk", nullptr, 0)); });
    // A null sound sent before the play has begun would find nothing to stop, and the speaker
    // would then last its full 60 seconds.
    sink.waitForStart(1);
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
    speaker.join();
    platform::device::setSoundSink(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

} // namespace
