// Collects debug output (OutputDebugStringW) while it lives, instead of
// writing it to stderr; the previous sink comes back at its end.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/diagnostics.h"

namespace testsupport {

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // One entry per OutputDebugStringW call, as given.
    std::vector<std::u16string> lines() const;
    // Every call's text joined.
    std::u16string text() const;
    bool contains(std::u16string_view part) const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> m_state;
    platform::DebugSink m_previous;
};

} // namespace testsupport
