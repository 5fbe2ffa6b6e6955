// The device's backlight level, set through the hardware layer. The main
// program's battery window and brightness page and the settings program
// share this one call.
#pragma once

// Levels run from 0 (darkest) to 8 (brightest). A level outside that range
// is refused: false, and the driver is not called. Otherwise the hardware
// layer's answer.
bool setBacklightLevel(int level);

// The level the hardware layer reports (asked with the input size 9): 0 to
// 8, or -1 for anything else it answers.
int getBacklightLevel();
