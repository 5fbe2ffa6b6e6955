/*
 * Swaps in a debug sink that appends each text to a locked list, and puts the former sink back on
 * destruction. Captures that overlap must therefore end in reverse order of their creation.
 */
#include "testsupport/platform/debugcapture.h"

#include <mutex>

namespace testsupport {

struct DebugCapture::State {
    mutable std::mutex lock;
    std::vector<std::u16string> lines;
};

DebugCapture::DebugCapture()
    : m_state(std::make_shared<State>())
{
    // The sink holds its own reference to the state, so a copy of it that outlives this object
    // still writes to valid memory.
    m_previous = platform::setDebugSink([state = m_state](std::u16string_view text) {
        std::lock_guard lk(state->lock);
        state->lines.emplace_back(text);
    });
}

DebugCapture::~DebugCapture() { platform::setDebugSink(std::move(m_previous)); }

std::vector<std::u16string> DebugCapture::lines() const
{
    std::lock_guard lk(m_state->lock);
    return m_state->lines;
}

std::u16string DebugCapture::text() const
{
    std::lock_guard lk(m_state->lock);
    std::u16string all;
    for (const auto& line : m_state->lines)
        all += line;
    return all;
}

bool DebugCapture::contains(std::u16string_view part) const
{
    // Texts are joined without a separator, so a match may span two calls.
    return text().find(part) != std::u16string::npos;
}

void DebugCapture::clear()
{
    std::lock_guard lk(m_state->lock);
    m_state->lines.clear();
}

} // namespace testsupport
