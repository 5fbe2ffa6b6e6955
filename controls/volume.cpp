#include "controls/volume.h"

#include <algorithm>

int stepVolume(int volume, bool louder)
{
    int stepped = volume;
    if (louder && volume < 100)
        stepped = volume + 10;
    else if (!louder && volume > 0)
        stepped = volume - 10;
    // A stored volume off the tens (the preferences are a text file) must not
    // step out of the range, where the wave-out word would wrap.
    return std::clamp(stepped, 0, 100);
}

unsigned volumeWord(int percent)
{
    const int clamped = std::clamp(percent, 0, 100);
    const auto channel = static_cast<unsigned>(clamped * 655.35) & 0xFFFFu;
    return channel | (channel << 16);
}
