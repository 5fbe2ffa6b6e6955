/*
 * Collects the lines that the platform's recording callback delivers, under a mutex that lines()
 * and clear() share.
 */
#include "testsupport/platform/gdirecorder.h"

#include "platform/ui/gdi.h"

namespace testsupport {

GdiRecorder::GdiRecorder(HDC dc)
{
    platform::ui::setGdiRecording(dc, [this](const std::string& line) {
        std::lock_guard guard(m_lock);
        m_lines.push_back(line);
    });
}

GdiRecorder::~GdiRecorder() { stop(); }

// The callback captures this object, so the destructor also comes here before the members go.
void GdiRecorder::stop() { platform::ui::setGdiRecording(nullptr, nullptr); }

std::vector<std::string> GdiRecorder::lines() const
{
    std::lock_guard guard(m_lock);
    return m_lines;
}

void GdiRecorder::clear()
{
    std::lock_guard guard(m_lock);
    m_lines.clear();
}

} // namespace testsupport
