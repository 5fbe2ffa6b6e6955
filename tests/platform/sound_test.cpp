/*
 * Checks the platform's sound calls along two paths: with no sink set, an accepted sound leaves an
 * entry in soundRecords(), and with a SoundSink set, the scaled samples go to the sink and no
 * entry is made. WavWriter builds the wave images, whole or with one chosen defect, and they are
 * played through PlaySoundMemoryW with a length or through PlaySoundW as a bare pointer. Records
 * and sink live in the platform, not in the test, so the fixture calls resetSound() before and
 * after each test.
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

using platform::device::soundRecords;
using testsupport::WavDefect;
using testsupport::WavWriter;

class Sound : public ::testing::Test {
protected:
    void SetUp() override { platform::device::resetSound(); }
    void TearDown() override { platform::device::resetSound(); }
};

// Plays a copy of the image in a buffer of exactly its size, so that a read
// past the end shows under AddressSanitizer.
BOOL playExact(const std::vector<std::uint8_t>& image, std::size_t count)
{
    // The vector is sized to count, so its heap block ends where the image is cut; a pointer into
    // the longer image would hide an overrun. A count of 0 is passed on as a null pointer with
    // length 0.
    std::vector<std::uint8_t> exact(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(count));
    return PlaySoundMemoryW(exact.empty() ? nullptr : exact.data(), DWORD(exact.size()), SND_MEMORY);
}

TEST_F(Sound, WaveImagesPlayOrFailAsTheirFormatAndSizesSay)
{
    struct Case {
        const char* name;
        WavWriter wav;
        WavDefect defect;
        bool plays;
        std::uint32_t frames;
        std::uint32_t durationMs;
    };
    // The duration is frames * 1000 / rate in whole milliseconds: 4410 frames at 44100 Hz last 100
    // ms, and 1103 frames at 11025 Hz last 100.04 ms, expected as 100. The rates 7999 and 48001
    // lie one outside the two ends, 8000 and 48000, that play in earlier cases.
    const Case cases[] = {
        { "8-bit mono 8 kHz", WavWriter(1, 8000, 8, 800), WavDefect::None, true, 800, 100 },
        { "16-bit stereo 44.1 kHz", WavWriter(2, 44100, 16, 4410), WavDefect::None, true, 4410, 100 },
        { "8-bit stereo 48 kHz", WavWriter(2, 48000, 8, 24000), WavDefect::None, true, 24000, 500 },
        { "extensible 16-bit mono", WavWriter(1, 22050, 16, 2205).extensible(), WavDefect::None, true, 2205,
            100 },
        { "odd chunks padded", WavWriter(1, 11025, 8, 1103).extraChunk("LIST", 3).extraChunk("fact", 5),
            WavDefect::None, true, 1103, 100 },
        { "empty data", WavWriter(1, 8000, 16, 0), WavDefect::None, true, 0, 0 },
        { "float tag", WavWriter(1, 22050, 16, 100), WavDefect::FormatTag, false, 0, 0 },
        { "extensible float", WavWriter(2, 22050, 16, 100), WavDefect::ExtensibleFloat, false, 0, 0 },
        { "24 bits", WavWriter(1, 22050, 24, 100), WavDefect::None, false, 0, 0 },
        { "three channels", WavWriter(3, 22050, 16, 100), WavDefect::None, false, 0, 0 },
        { "rate too low", WavWriter(1, 7999, 16, 100), WavDefect::None, false, 0, 0 },
        { "rate too high", WavWriter(1, 48001, 16, 100), WavDefect::None, false, 0, 0 },
        { "block size", WavWriter(1, 22050, 16, 100), WavDefect::BlockAlign, false, 0, 0 },
        { "lying RIFF size", WavWriter(1, 22050, 16, 100), WavDefect::LyingRiffSize, false, 0, 0 },
        { "lying data size", WavWriter(1, 22050, 16, 100), WavDefect::LyingDataSize, false, 0, 0 },
        { "lying format size", WavWriter(1, 22050, 16, 100), WavDefect::LyingFormatSize, false, 0, 0 },
        { "short format", WavWriter(1, 22050, 16, 100), WavDefect::ShortFormat, false, 0, 0 },
        { "no format", WavWriter(1, 22050, 16, 100), WavDefect::NoFormat, false, 0, 0 },
        { "no data", WavWriter(1, 22050, 16, 100), WavDefect::NoData, false, 0, 0 },
        { "data first", WavWriter(1, 22050, 16, 100), WavDefect::DataFirst, false, 0, 0 },
        { "not WAVE", WavWriter(1, 22050, 16, 100), WavDefect::NotWave, false, 0, 0 },
        { "truncated", WavWriter(2, 22050, 16, 100), WavDefect::Truncated, false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a reset for each case the records of the earlier cases would still be there, and
        // the checks for none or exactly one would fail.
        platform::device::resetSound();
        const std::vector<std::uint8_t> image = c.wav.bytes(c.defect);
        EXPECT_EQ(playExact(image, image.size()), c.plays ? TRUE : FALSE);
        if (!c.plays) {
            EXPECT_TRUE(soundRecords().empty());
            continue;
        }
        ASSERT_EQ(soundRecords().size(), 1u);
        EXPECT_EQ(soundRecords()[0].frames, c.frames);
        EXPECT_EQ(soundRecords()[0].durationMs, c.durationMs);
        EXPECT_TRUE(soundRecords()[0].alias.empty());
        // A cut anywhere in the headers or the samples fails without
        // reading past the cut.
        for (std::size_t cut = 1; cut < image.size(); cut += cut < 64 ? 1 : image.size() / 8 + 1)
            EXPECT_FALSE(playExact(image, cut)) << cut;
        // Past 64 the loop's step is an eighth of the image plus one, so it can jump over the last
        // length: a 1000-byte image is cut at 64, 190, 316 and so on up to 946. The cut by a
        // single byte is therefore tried on its own.
        EXPECT_FALSE(playExact(image, image.size() - 1));
    }
}

TEST_F(Sound, PlaySoundReadsTheLengthTheHeaderDeclares)
{
    std::vector<std::uint8_t> image = WavWriter(2, 16000, 16, 160).bytes();
    // Bytes after the image are not part of it: a trailing "data" is not read.
    const std::vector<std::uint8_t> trailer = { 'd', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0x7F };
    image.insert(image.end(), trailer.begin(), trailer.end());
    // PlaySoundW takes no length, so the end of the image can come only from the size in its RIFF
    // header. Were the trailer read as a chunk, it would be a second "data" claiming 0x7FFFFFFF
    // bytes.
    EXPECT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(image.data()), nullptr, SND_MEMORY));
    ASSERT_EQ(soundRecords().size(), 1u);
    EXPECT_EQ(soundRecords()[0].format.channels, 2);
    EXPECT_EQ(soundRecords()[0].format.samplesPerSec, 16000u);
    EXPECT_EQ(soundRecords()[0].frames, 160u);

    // A header that claims more than the platform takes is refused unread.
    byteio::storeU32(image.data() + 4, 0xFFFFFFF0u);
    // Offset 4 holds the RIFF size, which is now close to 4 GB while the buffer behind it is
    // unchanged.
    EXPECT_FALSE(PlaySoundW(reinterpret_cast<LPCWSTR>(image.data()), nullptr, SND_MEMORY));
}

TEST_F(Sound, SystemSoundsPlayByAliasInAnyCase)
{
    EXPECT_TRUE(PlaySoundW(u"Asterisk", nullptr, 0));
    // The record holds the system's spelling of the alias, not the caller's: ERROR is recorded as
    // Error.
    EXPECT_TRUE(PlaySoundW(u"ERROR", nullptr, SND_ALIAS));
    EXPECT_TRUE(PlaySoundW(u"asterisk", nullptr, SND_ALIAS));
    EXPECT_FALSE(PlaySoundW(u"Exclamation", nullptr, 0));
    // SND_FILENAME makes the text a file name, so even a known alias does not play.
    EXPECT_FALSE(PlaySoundW(u"Asterisk", nullptr, SND_FILENAME));
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0)); // stops nothing
    // The three entries are the three accepted aliases in order; the two refusals and the null
    // call add none.
    const auto records = soundRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].alias, u"Asterisk");
    EXPECT_EQ(records[1].alias, u"Error");
    EXPECT_EQ(records[2].alias, u"Asterisk");
    EXPECT_GT(records[0].durationMs, 0u);
    EXPECT_GT(records[1].durationMs, records[0].durationMs);
}

// Keeps the samples it is given.
class CapturingSink : public platform::device::SoundSink {
public:
    // Each play replaces the samples of the one before, so a test reads the latest sound only.
    bool play(
        const platform::device::WaveFormat&, const std::uint8_t* samples, std::size_t byteCount) override
    {
        m_samples.assign(samples, samples + byteCount);
        return true;
    }
    void stop() override { }
    std::vector<std::uint8_t> m_samples;
};

TEST_F(Sound, VolumeIsKeptPerChannelAndAppliedToWhatPlays)
{
    DWORD volume = 0;
    EXPECT_EQ(waveOutGetVolume(nullptr, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0xFFFFFFFFu);
    // The low word is the left volume and the high word the right: 0x00008000 is half on the left
    // and silence on the right, as the gains in the record below confirm.
    EXPECT_EQ(waveOutSetVolume(WAVE_MAPPER, 0x00008000u), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutGetVolume(WAVE_MAPPER, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x00008000u);
    EXPECT_EQ(waveOutSetVolume(HWAVEOUT::fromId(7), 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutGetVolume(nullptr, nullptr), MMSYSERR_INVALPARAM);

    EXPECT_TRUE(PlaySoundW(u"Error", nullptr, 0));
    ASSERT_EQ(soundRecords().size(), 1u);
    EXPECT_EQ(soundRecords()[0].leftGain, 0x8000);
    EXPECT_EQ(soundRecords()[0].rightGain, 0);

    // Through a sink: left at half, right silent; 8-bit samples around 128.
    CapturingSink sink;
    platform::device::setSoundSink(&sink);
    std::vector<std::uint8_t> stereo16;
    byteio::ByteWriter w(stereo16);
    w.i16(20000);
    w.i16(-20000);
    w.i16(-1000);
    w.i16(1000);
    std::vector<std::uint8_t> image = WavWriter(2, 8000, 16, 2).bytes();
    // Two frames of 16-bit stereo are 8 bytes, and they are the last 8 of the image, so the header
    // stays as WavWriter made it.
    std::copy(stereo16.begin(), stereo16.end(), image.end() - 8);
    EXPECT_TRUE(PlaySoundMemoryW(image.data(), DWORD(image.size()), SND_MEMORY));
    byteio::ByteReader r(sink.m_samples.data(), sink.m_samples.size());
    // 20000 at gain 0x8000 of 0xFFFF gives about 10000; the margin of 1 leaves the rounding open.
    // The right samples must be exactly 0.
    EXPECT_NEAR(r.i16(), 10000, 1);
    EXPECT_EQ(r.i16(), 0);
    EXPECT_NEAR(r.i16(), -500, 1);
    EXPECT_EQ(r.i16(), 0);
    EXPECT_TRUE(r.ok());

    std::vector<std::uint8_t> mono8 = WavWriter(1, 8000, 8, 2).bytes();
    mono8[mono8.size() - 2] = 228;
    mono8[mono8.size() - 1] = 28;
    EXPECT_TRUE(PlaySoundMemoryW(mono8.data(), DWORD(mono8.size()), SND_MEMORY));
    ASSERT_EQ(sink.m_samples.size(), 2u);
    // 8-bit samples are scaled by their distance from 128: 228 is 100 above, half of that is 50,
    // giving 178, and 28 becomes 78. Mono comes out at half although the right volume is 0.
    EXPECT_NEAR(sink.m_samples[0], 178, 1);
    EXPECT_NEAR(sink.m_samples[1], 78, 1);
    // The sink is a local that ends before TearDown runs, so it must be taken out here or the
    // platform would keep a dangling pointer.
    platform::device::setSoundSink(nullptr);
    EXPECT_EQ(soundRecords().size(), 1u); // a sink's plays are not recorded
}

} // namespace
