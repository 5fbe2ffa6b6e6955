// The sound player while its thread plays: plays are held at the test sink's
// gate, so the order of events is fixed without sleeps.
#include "testsupport/platform/gatedsoundsink.h"
#include "waveplayerfixture.h"

#include <thread>

namespace {

class WavePlayerThreads : public WavePlayerFixture {
protected:
    std::vector<std::uint32_t> sinkFrames() const
    {
        std::vector<std::uint32_t> frames;
        for (const platform::device::SoundRecord& record : sink.records())
            frames.push_back(record.frames);
        return frames;
    }

    testsupport::GatedSoundSink sink;
};

TEST_F(WavePlayerThreads, SayReturnsWhileAPlayIsHeld)
{
    ASSERT_TRUE(writeContainer("english", { { "A.wav", wave(1600) }, { "B.wav", wave(800) } }));
    start();
    EXPECT_EQ(speaker->say(u"[A]"), 1);
    ASSERT_TRUE(sink.waitForPlays(1));
    // The thread is inside the play; say only queues.
    EXPECT_EQ(speaker->say(u"[B] [A]"), 1);
    EXPECT_EQ(sink.started(), 1u);
    EXPECT_EQ(sink.finished(), 0u);
    sink.release();
    ASSERT_TRUE(sink.waitForPlays(2));
    EXPECT_EQ(sink.finished(), 1u);
    sink.open();
    speaker->stop();
    EXPECT_EQ(sinkFrames(), (std::vector<std::uint32_t> { 1600, 800, 1600 }));
    EXPECT_EQ(sink.records()[0].durationMs, 100u);
}

TEST_F(WavePlayerThreads, ClearWhileAWavePlays)
{
    ASSERT_TRUE(writeContainer(
        "english", { { "A.wav", wave(1600) }, { "B.wav", wave(800) }, { "C.wav", wave(400) } }));
    start();
    speaker->say(u"[A] [B] [C]");
    ASSERT_TRUE(sink.waitForPlays(1));
    EXPECT_EQ(speaker->clear(), 1);
    sink.release();
    speaker->stop();
    // The wave that played ended normally; nothing after it played.
    EXPECT_EQ(sinkFrames(), (std::vector<std::uint32_t> { 1600 }));
    EXPECT_EQ(sink.finished(), 1u);
    EXPECT_EQ(seen(), (Outcomes { { "A.wav", WaveOutcome::Played } }));
}

TEST_F(WavePlayerThreads, StopPlaysTheQueueFirst)
{
    ASSERT_TRUE(writeContainer(
        "english", { { "A.wav", wave(1600) }, { "B.wav", wave(800) }, { "C.wav", wave(400) } }));
    start();
    speaker->say(u"[A] [B] [C]");
    ASSERT_TRUE(sink.waitForPlays(1));
    std::thread stopper([&] { EXPECT_EQ(speaker->stop(), 1); });
    // stop waits while the queue still holds names: each play is let through in turn.
    for (std::size_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(sink.waitForPlays(n));
        sink.release();
    }
    stopper.join();
    EXPECT_EQ(sinkFrames(), (std::vector<std::uint32_t> { 1600, 800, 400 }));
    EXPECT_EQ(sink.finished(), 3u);
}

TEST_F(WavePlayerThreads, SayAndClearFromSeveralThreads)
{
    ASSERT_TRUE(writeContainer("english", { { "A.wav", wave(16) } }));
    sink.open();
    start();
    SpeakerPtr shared = speaker;
    auto caller = [shared](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            SpeakerPtr mine = shared;
            mine->say(u"[A] [A]");
            if (i % 5 == 0)
                mine->clear();
        }
    };
    std::thread a(caller, 50);
    std::thread b(caller, 50);
    caller(50);
    a.join();
    b.join();
    speaker->say(u"[A]");
    speaker->stop();
    // Whatever clear dropped, the last sentence was queued after every clear.
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().back().second, WaveOutcome::Played);
    EXPECT_EQ(sink.finished(), sink.started());
}

} // namespace
