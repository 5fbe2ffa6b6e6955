// Message boxes in a test: while a MessageBoxCapture lives, boxes are
// answered headless (queued answers first, else the default button) and
// recorded; records, beeps and answers are cleared at both ends.
#pragma once

#include <vector>

#include "platform/kernel/diagnostics.h"

namespace testsupport {

class MessageBoxCapture {
public:
    MessageBoxCapture();
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    // The answer for the next box not yet answered.
    void answer(int id);
    std::vector<platform::MessageBoxCall> calls() const;
    std::vector<UINT> beeps() const;
    void clear();

private:
    platform::MessageBoxHandler m_previous;
};

} // namespace testsupport
