// Records the drawing calls made on one DC, one text line a call, so that a
// test can check the exact sequence of calls a picture is drawn with:
//
//   testsupport::GdiRecorder recorder(dc);
//   ... draw ...
//   EXPECT_EQ(recorder.lines(), (std::vector<std::string> { "BitBlt 0,0 16x16 <- 0,0 rop 0x660046" }));
//
// Recording runs from construction until stop() or destruction. One DC is
// recorded at a time.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/handles.h"

namespace testsupport {

class GdiRecorder {
public:
    explicit GdiRecorder(HDC dc);
    ~GdiRecorder();
    GdiRecorder(const GdiRecorder&) = delete;
    GdiRecorder& operator=(const GdiRecorder&) = delete;

    void stop();
    std::vector<std::string> lines() const;
    void clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

} // namespace testsupport
