/*
 * Swaps out the platform's message box handler for the object's lifetime and passes queries on to
 * the platform's own records, so it keeps no list itself.
 */
#include "testsupport/platform/messageboxcapture.h"

namespace testsupport {

MessageBoxCapture::MessageBoxCapture()
    : m_previous(platform::setMessageBoxHandler(nullptr))
{
    platform::clearMessageBoxes();
}

MessageBoxCapture::~MessageBoxCapture()
{
    // Cleared before the old handler returns, so unused answers don't outlast the capture.
    platform::clearMessageBoxes();
    platform::setMessageBoxHandler(std::move(m_previous));
}

void MessageBoxCapture::answer(int id) { platform::queueMessageBoxAnswer(id); }

std::vector<platform::MessageBoxCall> MessageBoxCapture::calls() const { return platform::messageBoxCalls(); }

std::vector<UINT> MessageBoxCapture::beeps() const { return platform::messageBeeps(); }

void MessageBoxCapture::clear() { platform::clearMessageBoxes(); }

} // namespace testsupport
