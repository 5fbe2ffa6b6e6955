// The volume keys' step and the word handed to the wave-out device.
#pragma once

// One step of the volume keys: 10 up or down, held within 0…100. A volume
// already at the end of the range comes back unchanged (one outside it comes
// back clamped).
int stepVolume(int volume, bool louder);

// The wave-out word for a volume in percent, the same value in both 16-bit
// channels (0…0xFFFF each); the percentage is clamped to 0…100 first.
unsigned volumeWord(int percent);
