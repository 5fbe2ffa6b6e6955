// Sound: wave images and system sounds through PlaySoundW, and the wave-out
// volume. Play is synchronous and one sound at a time: a caller on any thread
// waits for the sound before it, then for its own to end. Where the samples
// go is the sink's business; without one (headless) every play is recorded
// and returns at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/wave.h"
#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

inline constexpr DWORD SND_SYNC = 0x00000000;
inline constexpr DWORD SND_ASYNC = 0x00000001;
inline constexpr DWORD SND_NODEFAULT = 0x00000002;
inline constexpr DWORD SND_MEMORY = 0x00000004;
inline constexpr DWORD SND_ALIAS = 0x00010000;
inline constexpr DWORD SND_FILENAME = 0x00020000;
inline constexpr DWORD SND_RESOURCE = 0x00040004;

// With SND_MEMORY, `sound` points at a RIFF WAVE image, read up to the length
// its header declares (at most kMaxWaveImageBytes). Otherwise (flags 0 or
// SND_ALIAS) it names a system sound: "Asterisk" or "Error", in any case.
// A null sound ends the sound playing now. FALSE for an image or a format
// that cannot be played, for another name, and for files and resources.
// The call returns when the sound has played; other flags are ignored.
BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);
// As PlaySoundW with SND_MEMORY, reading no more than `byteCount` bytes.
BOOL PlaySoundMemoryW(const void* image, DWORD byteCount, DWORD flags);

using HWAVEOUT = HandleT<struct WaveOutTag>;
using MMRESULT = UINT;
inline constexpr HWAVEOUT WAVE_MAPPER = HWAVEOUT::fromId(0xFFFFFFFFu);
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// The gains of the one device (null or WAVE_MAPPER): left in the low word,
// right in the high word, 0xFFFF full. Applied to every sound played from
// then on; a one-channel sound takes the left gain.
MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume);
MMRESULT waveOutGetVolume(HWAVEOUT device, LPDWORD volume);

namespace platform::device {

// Where the samples go. play returns once they have been heard, or early
// when stop is called (from any thread) meanwhile.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Interleaved samples in `format` (8-bit unsigned or 16-bit signed),
    // the gains already applied.
    virtual bool play(const WaveFormat& format, const std::uint8_t* samples, std::size_t byteCount) = 0;
    virtual void stop() = 0;
};

// Installs a sink (null: the headless recorder) and returns the previous one,
// which is stopped and no longer in use when this returns. The caller keeps a
// sink alive while installed.
SoundSink* setSoundSink(SoundSink* sink);

// One sound as the headless recorder saw it.
struct SoundRecord {
    std::u16string alias; // the system sound, empty for a wave image
    WaveFormat format;
    std::uint32_t frames = 0;
    std::uint32_t durationMs = 0;
    std::uint16_t leftGain = 0;
    std::uint16_t rightGain = 0;
};

std::vector<SoundRecord> soundRecords();
// Forgets the records and sets the volume back to 0xFFFFFFFF.
void resetSound();

} // namespace platform::device
