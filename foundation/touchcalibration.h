// Making a touch calibration permanent: the system's calibration screen
// writes its result into the registry, and the device's hardware layer keeps
// it only once the text is handed to it. The main program's calibration page
// and the settings program run this same sequence.
#pragma once

#include <functional>

// What the caller adds at three points of the sequence; each may be empty.
struct TouchCalibrationHooks {
    // Right after the calibration screen closed: repaint what it covered.
    std::function<void()> redraw;
    // The touch key cannot be opened, or its "CalibrationData" not read;
    // called before the sequence gives up.
    std::function<void()> keyNotOpened;
    std::function<void()> valueNotRead;
};

enum class TouchCalibrationResult {
    Stored, // the calibration text was handed to the device
    KeyNotOpened,
    ValueNotRead,
};

// Runs the calibration screen, then hands the stored "CalibrationData" text
// to the hardware layer: the block 55 AA 55 AA followed by the low byte of
// each character, passed with the length of the text (the header is not
// counted), after a pause of 600 ms. Blocks the calling thread for the
// calibration screen and the pause; the wait cursor shows from the redraw to
// the end. Nothing reaches the device when the text cannot be read.
TouchCalibrationResult runTouchCalibrationSequence(const TouchCalibrationHooks& hooks = {});
