// Wave images: the input is a RIFF WAVE file. Parses it as the sound calls
// do, checks that what the parser hands out lies inside the input, and plays
// it through the headless recorder.
#include "fuzz/fuzzroot.h"

#include "platform/device/sound.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::device::WaveImage image;
    if (platform::device::parseWave(data, size, image)) {
        fuzz::reachedOpen();
        const std::size_t frameBytes = image.format.channels * image.format.bitsPerSample / 8u;
        if (frameBytes == 0 || image.byteCount != image.frames * frameBytes)
            std::abort(); // whole frames only
        if (image.byteCount && (image.samples < data || image.samples + image.byteCount > data + size))
            std::abort(); // the samples lie inside the input
    }
    if (size > 0
        && PlaySoundMemoryW(data, static_cast<DWORD>(size), SND_MEMORY) != (image.samples ? TRUE : FALSE))
        std::abort(); // the call and the parser agree
    platform::device::resetSound();
    return 0;
}
