/*
 * Tests the open-file prompt as a user meets it, with the test driver typing paths and tapping
 * buttons. GetOpenFileNameW reaches the prompt through the installed open-file handler and does
 * not return until the prompt closes. The steps to take inside it are therefore queued with
 * onModal beforehand, and what they saw is checked after the call.
 */
#include "platform/files/fileapi.h"
#include "platform/kernel/diagnostics.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/fileprompt.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

namespace {

// The handler, the recorded calls and the message boxes belong to the platform and outlast the
// fixture, so the destructor clears them for the next test. m_driver is built from m_fixture and
// must stay declared after it.
class ShownFilePrompt : public ::testing::Test {
protected:
    ShownFilePrompt() { platform::mfc::resetForTests(); }
    ~ShownFilePrompt() override
    {
        platform::setOpenFileHandler(nullptr);
        platform::clearOpenFileCalls();
        platform::clearMessageBoxes();
        platform::mfc::resetForTests();
    }
    testsupport::TempDeviceRoot m_root;
    testsupport::UiFixture m_fixture;
    testsupport::UiDriver m_driver { m_fixture };
};

// The prompt as a display backend shows it: it starts at the initial folder,
// refuses OK for a path that does not exist, and hands back one that does.
TEST_F(ShownFilePrompt, ShownPromptTakesOnlyAnExistingPath)
{
    ASSERT_TRUE(CreateDirectoryW(u"\\Maps", nullptr));
    platform::setOpenFileHandler(platform::mfc::runOpenFilePrompt);
    auto setPath = [](const char16_t* path) {
        CWnd* prompt = testsupport::UiDriver::modal();
        ASSERT_NE(prompt, nullptr);
        SetDlgItemTextW(prompt->GetSafeHwnd(), platform::mfc::kOpenFilePathEdit, path);
    };
    std::u16string shown;
    m_driver.onModal(RUNTIME_CLASS(CDialog), { [&] {
        CWnd* prompt = testsupport::UiDriver::modal();
        ASSERT_NE(prompt, nullptr);
        WCHAR text[64] = {};
        GetDlgItemTextW(prompt->GetSafeHwnd(), platform::mfc::kOpenFilePathEdit, text, 64);
        // Taken before setPath overwrites the edit field, so it holds the path the prompt opened
        // with.
        shown = text;
        setPath(u"\\Nowhere");
        EXPECT_TRUE(m_driver.tapControl(IDOK));
        EXPECT_NE(testsupport::UiDriver::modal(), nullptr); // still open
        setPath(u"\\maps");
        EXPECT_TRUE(m_driver.tapControl(IDOK));
    } });
    WCHAR file[32] = {};
    OPENFILENAMEW ofn {};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 32;
    ofn.lpstrInitialDir = u"\\Maps";
    ofn.lpstrTitle = u"Choose a map";
    EXPECT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(shown, u"\\Maps");
    // The path comes back as typed, not in the folder's stored spelling "Maps".
    EXPECT_EQ(std::u16string(file), u"\\maps");
    // One beep, from the refused \Nowhere; the accepted path adds none.
    EXPECT_EQ(platform::messageBeeps().size(), 1u);

    // Cancel, from a prompt without an initial folder, which starts at the root.
    m_driver.onModal(RUNTIME_CLASS(CDialog), { [&] {
        CWnd* prompt = testsupport::UiDriver::modal();
        ASSERT_NE(prompt, nullptr);
        WCHAR text[8] = {};
        GetDlgItemTextW(prompt->GetSafeHwnd(), platform::mfc::kOpenFilePathEdit, text, 8);
        shown = text;
        EXPECT_TRUE(m_driver.tapControl(IDCANCEL));
    } });
    ofn.lpstrInitialDir = nullptr;
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(shown, u"\\");
    // Zero tells a cancelled prompt from one that failed, as GetOpenFileNameW returns FALSE for
    // both.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

} // namespace
