/*
 * Resets the shared window system and the file-prompt record on both sides of a test, and in
 * between gathers reported failure texts under a lock.
 */
#include "testsupport/platform/uifixture.h"

#include <cstdlib>

#include "platform/mfc/commdlg.h"
#include "platform/ui/backend.h"
#include "platform/ui/gdi.h"
#include "platform/ui/winuser.h"

namespace testsupport {

UiFixture::UiFixture(int screenWidth, int screenHeight)
{
    platform::ui::resetForTests();
    platform::clearOpenFileCalls();
    if (!platform::ui::setScreenSize(screenWidth, screenHeight))
        std::abort();
    platform::ui::setFailureHook([this](std::u16string_view text) {
        std::lock_guard guard(m_lock);
        // Copies the viewed text into a string of its own, so the list doesn't depend on the
        // caller's buffer.
        m_failures.emplace_back(text);
    });
}

UiFixture::~UiFixture()
{
    platform::ui::resetForTests();
    platform::clearOpenFileCalls();
}

std::vector<std::u16string> UiFixture::failures() const
{
    std::lock_guard guard(m_lock);
    return m_failures;
}

} // namespace testsupport
