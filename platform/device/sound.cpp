/*
 * Plays one sound at a time, from a wave image or a generated tone, and keeps the volume and the
 * installed sink. Both kinds of sound end in play(), which waits its turn, copies sink and volume,
 * then hands scaled samples to the sink or, without one, adds a record. playLock queues the
 * players while lock guards the shared fields, so stopping a sound need not wait for it to end.
 * Where both are held, playLock is taken first.
 */
#include "platform/device/sound.h"

#include "platform/kernel/neverdestroyed.h"
#include "platform/text/wtext.h"

#include "platform/files/byteio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

using platform::device::SoundRecord;
using platform::device::SoundSink;
using platform::device::WaveFormat;
using platform::device::WaveImage;

struct SoundState {
    // Held for the whole of one play: the next caller waits its turn.
    std::mutex playLock;
    // Guards everything below; never held while a sink plays.
    std::mutex lock;
    SoundSink* sink = nullptr;
    DWORD volume = 0xFFFFFFFFu;
    std::vector<SoundRecord> records;
};

SoundState& soundState()
{
    static platform::NeverDestroyed<SoundState> s;
    return *s;
}

// A system sound: a short sine tone, 16-bit mono.
struct Tone {
    const char16_t* name;
    double frequency;
    std::uint32_t durationMs;
};
constexpr Tone kTones[] = { { u"Asterisk", 880.0, 200 }, { u"Error", 330.0, 350 } };
constexpr std::uint32_t kToneRate = 22050;

std::vector<std::uint8_t> makeTone(const Tone& tone)
{
    const std::uint32_t frames = kToneRate * tone.durationMs / 1000;
    const std::uint32_t ramp = kToneRate / 200; // 5 ms in and out, so it does not click
    std::vector<std::uint8_t> bytes(std::size_t(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The ramp is 110 frames at this rate, so frame 0 is silent, frame 55 is limited to 6000
        // and the last frame to about 109.
        double level = 12000.0;
        if (i < ramp)
            level *= double(i) / ramp;
        else if (frames - i < ramp)
            level *= double(frames - i) / ramp;
        const double t = double(i) / kToneRate;
        const auto sample
            = static_cast<std::int16_t>(std::lround(level * std::sin(2.0 * M_PI * tone.frequency * t)));
        byteio::storeU16(&bytes[std::size_t(i) * 2], static_cast<std::uint16_t>(sample));
    }
    return bytes;
}

const std::vector<std::uint8_t>& toneSamples(std::size_t index)
{
    // Both tones are made on the first call, whichever is asked for. Any index but 0 yields the
    // second, so a new row in kTones needs its own samples here.
    static platform::NeverDestroyed<std::vector<std::uint8_t>> asterisk(makeTone(kTones[0]));
    static platform::NeverDestroyed<std::vector<std::uint8_t>> error(makeTone(kTones[1]));
    return index == 0 ? *asterisk : *error;
}

// The samples scaled by the channel gains (0xFFFF leaves them as they are).
std::vector<std::uint8_t> applyGains(
    const WaveFormat& format, const std::uint8_t* samples, std::size_t byteCount, DWORD volume)
{
    const std::uint32_t gains[2] = { LOWORD(volume), HIWORD(volume) };
    std::vector<std::uint8_t> out(samples, samples + byteCount);
    if (volume == 0xFFFFFFFFu)
        return out;
    const std::size_t sampleBytes = format.bitsPerSample / 8u;
    for (std::size_t i = 0, n = byteCount / sampleBytes; i < n; ++i) {
        const std::uint32_t gain = gains[format.channels == 2 ? i % 2 : 0];
        std::uint8_t* p = &out[i * sampleBytes];
        if (sampleBytes == 1) {
            // 8-bit samples are unsigned with silence at 128, so the gain scales the distance from
            // 128: 192 at gain 0x8000 is 64 above, becomes 32 and is stored as 160.
            const int centred = int(*p) - 128;
            *p = static_cast<std::uint8_t>(128 + centred * std::int64_t(gain) / 0xFFFF);
        } else {
            // The signed 64-bit gain keeps negative samples negative; multiplied by the unsigned
            // 32-bit value they would wrap. At gain 0x8000, -10000 becomes -5000.
            const auto s = static_cast<std::int16_t>(byteio::loadU16(p));
            byteio::storeU16(
                p, static_cast<std::uint16_t>(static_cast<std::int16_t>(s * std::int64_t(gain) / 0xFFFF)));
        }
    }
    return out;
}

BOOL play(const char16_t* alias, const WaveFormat& format, const std::uint8_t* samples, std::size_t byteCount)
{
    SoundState& s = soundState();
    std::lock_guard turn(s.playLock);
    SoundSink* sink;
    DWORD volume;
    {
        // Sink and volume are copied together, so a volume change during a sound affects only
        // later ones.
        std::lock_guard guard(s.lock);
        sink = s.sink;
        volume = s.volume;
        if (!sink) {
            SoundRecord record;
            record.alias = alias ? alias : u"";
            record.format = format;
            const std::uint32_t frameBytes = format.channels * format.bitsPerSample / 8u;
            record.frames = static_cast<std::uint32_t>(byteCount / frameBytes);
            // Rounded to the nearest millisecond, in 64 bits because frames * 1000 can pass 32.
            // The Error tone's 7717 frames come to 349.98 ms and are recorded as 350.
            record.durationMs = static_cast<std::uint32_t>(
                (std::uint64_t(record.frames) * 1000 + format.samplesPerSec / 2) / format.samplesPerSec);
            record.leftGain = LOWORD(volume);
            record.rightGain = HIWORD(volume);
            s.records.push_back(std::move(record));
            return TRUE;
        }
    }
    // lock is free again here, so stopPlaying() can reach the sink while it plays. playLock stays
    // held, which is how setSoundSink() knows when the old sink is idle.
    const std::vector<std::uint8_t> scaled = applyGains(format, samples, byteCount, volume);
    return sink->play(format, scaled.data(), scaled.size()) ? TRUE : FALSE;
}

// Takes only lock: waiting for playLock would mean waiting for the very sound to be ended. The
// sink's stop() runs under lock, so it must not call back into functions that take it.
BOOL stopPlaying()
{
    SoundState& s = soundState();
    std::lock_guard guard(s.lock);
    if (s.sink)
        s.sink->stop();
    return TRUE;
}

BOOL playImage(const void* image, std::size_t byteCount)
{
    WaveImage wave;
    if (!platform::device::parseWave(image, byteCount, wave))
        return FALSE;
    return play(nullptr, wave.format, wave.samples, wave.byteCount);
}

bool validDevice(HWAVEOUT device) { return !device || device == WAVE_MAPPER; }

} // namespace

BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags)
{
    if (!sound)
        return stopPlaying();
    if (flags & SND_MEMORY) {
        // Only the RIFF header is read before the image's length is known.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(sound);
        // The size field leaves out the first 8 bytes, hence the + 8. An image declared larger
        // than the cap is refused, not cut short, because parseWave() finds its size beyond the
        // bytes given.
        const std::size_t declared = std::size_t(byteio::loadU32(bytes + 4)) + 8;
        return playImage(sound, std::min(declared, platform::device::kMaxWaveImageBytes));
    }
    if ((flags & SND_FILENAME) || (flags & SND_RESOURCE) == SND_RESOURCE)
        return FALSE;
    for (std::size_t i = 0; i < std::size(kTones); ++i)
        if (_wcsicmp(sound, kTones[i].name) == 0) {
            const std::vector<std::uint8_t>& samples = toneSamples(i);
            return play(kTones[i].name, WaveFormat { 1, kToneRate, 16 }, samples.data(), samples.size());
        }
    return FALSE;
}

BOOL PlaySoundMemoryW(const void* image, DWORD byteCount, DWORD)
{
    if (!image)
        return stopPlaying();
    return playImage(image, byteCount);
}

MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume)
{
    if (!validDevice(device))
        return MMSYSERR_INVALHANDLE;
    SoundState& s = soundState();
    std::lock_guard guard(s.lock);
    s.volume = volume;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT device, LPDWORD volume)
{
    if (!validDevice(device))
        return MMSYSERR_INVALHANDLE;
    if (!volume)
        return MMSYSERR_INVALPARAM;
    SoundState& s = soundState();
    std::lock_guard guard(s.lock);
    *volume = s.volume;
    return MMSYSERR_NOERROR;
}

namespace platform::device {

// Releases lock before waiting for playLock, because play() takes them in the opposite order and
// the two could deadlock. A sink must not replace itself from within its own play(), as it would
// wait for itself.
SoundSink* setSoundSink(SoundSink* sink)
{
    SoundState& s = soundState();
    SoundSink* previous;
    {
        std::lock_guard guard(s.lock);
        previous = s.sink;
        s.sink = sink;
        if (previous == sink || !previous)
            return previous;
        previous->stop();
    }
    // A sound that took the old sink still plays: its caller may free the
    // sink once this returns.
    std::lock_guard turn(s.playLock);
    return previous;
}

std::vector<SoundRecord> soundRecords()
{
    SoundState& s = soundState();
    std::lock_guard guard(s.lock);
    return s.records;
}

// The installed sink stays, and a sound already playing keeps the gains it was scaled with.
void resetSound()
{
    SoundState& s = soundState();
    std::lock_guard guard(s.lock);
    s.records.clear();
    s.volume = 0xFFFFFFFFu;
}

} // namespace platform::device
