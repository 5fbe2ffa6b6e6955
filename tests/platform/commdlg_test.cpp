/*
 * Checks the open-file prompt when no user is there to answer it. A test queues answers or cancels
 * through the driver, or installs a handler, then calls GetOpenFileNameW and looks at the result,
 * the extended error, the caller's buffer and the recorded calls. Queued replies are used in order
 * and come before the handler; with neither, the prompt counts as cancelled. Paths are looked up
 * inside a temporary device root.
 */
#include "platform/mfc/commdlg.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Unused buffer space keeps this mark, so a write past nMaxFile shows.
constexpr WCHAR kMark = u'Z';

class FilePromptTest : public ::testing::Test {
protected:
    FilePromptTest()
    {
        m_root.writeFile(u"\\Storage Card\\Maps\\Europe.fsr", "x");
        // The record admits to only 32 of these 64 characters, so the second half catches writes
        // past the limit.
        m_buffer.assign(64, kMark);
        m_buffer[0] = 0;
        // As the browse prompt of the data folder asks.
        m_ofn.lStructSize = sizeof(OPENFILENAMEW);
        m_ofn.lpstrFilter = kFilter;
        m_ofn.lpstrFile = m_buffer.data();
        m_ofn.nMaxFile = 32;
        m_ofn.lpstrTitle = u"Data folder";
    }

    // Name and pattern each end in a zero, and the literal's own terminator supplies the extra
    // zero that closes the list.
    static constexpr WCHAR kFilter[] = u"All files\0*.*\0";
    testsupport::TempDeviceRoot m_root;
    // Has to stand before m_driver, which is built from it, as members are initialised in this
    // order.
    testsupport::UiFixture m_fixture;
    testsupport::UiDriver m_driver { m_fixture };
    std::vector<WCHAR> m_buffer;
    OPENFILENAMEW m_ofn {};
};

TEST_F(FilePromptTest, HeadlessPromptsCancelUnlessAnsweredAndAreRecorded)
{
    m_ofn.lpstrInitialDir = u"\\Storage Card";
    EXPECT_FALSE(GetOpenFileNameW(&m_ofn));
    // Zero tells a cancelled prompt from one that failed.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(m_buffer[0], 0);

    m_driver.answerOpenFile(u"\\Storage Card\\Maps");
    m_driver.cancelOpenFile();
    EXPECT_TRUE(GetOpenFileNameW(&m_ofn));
    EXPECT_EQ(std::u16string(m_buffer.data()), u"\\Storage Card\\Maps");
    EXPECT_FALSE(GetOpenFileNameW(&m_ofn));

    const std::vector<platform::OpenFileCall> calls = platform::openFileCalls();
    // Cancelled prompts are recorded as well as the answered one.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].title, u"Data folder");
    EXPECT_EQ(calls[0].initialFolder, u"\\Storage Card");
    ASSERT_EQ(calls[0].filters.size(), 1u);
    EXPECT_EQ(calls[0].filters[0].first, u"All files");
    EXPECT_EQ(calls[0].filters[0].second, u"*.*");
    EXPECT_FALSE(calls[0].ok);
    EXPECT_TRUE(calls[1].ok);
    EXPECT_EQ(calls[1].path, u"\\Storage Card\\Maps");
    EXPECT_FALSE(calls[2].ok);
}

TEST_F(FilePromptTest, AnswersMustExistInTheDeviceRootAndFitTheBuffer)
{
    const struct {
        const char16_t* answer;
        DWORD maxFile;
        BOOL result;
        DWORD error;
        // Indexes into the path. In the first case the folder part with both backslashes takes 1 +
        // 12 + 1 = 14 characters, so Maps starts at 14; it has no extension, which gives 0. In the
        // second, europe starts at 19 and FSR, after the dot, at 26. The first path has 18
        // characters, so 19 is the smallest buffer that holds it with its terminator.
        WORD offset, extension;
        const char16_t* title;
    } cases[] = {
        { u"\\Storage Card\\Maps", 32, TRUE, 0, 14, 0, u"Maps" },
        { u"/storage card/MAPS/europe.FSR", 32, TRUE, 0, 19, 26, u"europe.FSR" },
        { u"\\Storage Card\\None", 32, FALSE, FNERR_INVALIDFILENAME, 0, 0, u"" },
        // Climbing stops at the top of the root: no host file is reached.
        { u"\\..\\..\\..\\etc\\passwd", 32, FALSE, FNERR_INVALIDFILENAME, 0, 0, u"" },
        { u"", 32, FALSE, FNERR_INVALIDFILENAME, 0, 0, u"" },
        { u"\\Storage Card\\Maps", 19, TRUE, 0, 14, 0, u"Maps" }, // just fits
        { u"\\Storage Card\\Maps", 18, FALSE, FNERR_BUFFERTOOSMALL, 0, 0, u"" },
        { u"\\Storage Card\\Maps", 1, FALSE, FNERR_BUFFERTOOSMALL, 0, 0, u"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer, c.answer + std::char_traits<char16_t>::length(c.answer)));
        // Refills within the existing capacity, so the pointer stored in m_ofn.lpstrFile stays
        // valid.
        m_buffer.assign(64, kMark);
        m_buffer[0] = 0;
        WCHAR title[8] = { kMark, kMark, kMark, kMark, kMark, kMark, kMark, kMark };
        WCHAR longTitle[16] = {};
        m_ofn.nMaxFile = c.maxFile;
        m_ofn.nFileOffset = m_ofn.nFileExtension = 0;
        // A name too long for the title buffer leaves it empty.
        const std::u16string answer = c.answer;
        // Maps has 18 - 14 = 4 characters and fits the title buffer of 8. europe.FSR has 10, so
        // that case passes a limit of 4 and expects an empty title. The min keeps the unsigned
        // subtraction from wrapping.
        const bool shortName = answer.size() - std::min(answer.size(), std::size_t(c.offset)) < 8;
        m_ofn.lpstrFileTitle = shortName ? title : longTitle;
        m_ofn.nMaxFileTitle = shortName ? 8 : 4;
        m_driver.answerOpenFile(c.answer);
        EXPECT_EQ(GetOpenFileNameW(&m_ofn), c.result);
        EXPECT_EQ(CommDlgExtendedError(), c.error);
        EXPECT_EQ(platform::openFileCalls().back().error, c.error);
        for (std::size_t i = c.maxFile; i < m_buffer.size(); ++i)
            ASSERT_EQ(m_buffer[i], kMark) << i;
        if (c.result) {
            // The answer comes back as it was spelled, though it was matched without regard to
            // case or slash direction.
            EXPECT_EQ(std::u16string(m_buffer.data()), c.answer);
            EXPECT_EQ(m_ofn.nFileOffset, c.offset);
            EXPECT_EQ(m_ofn.nFileExtension, c.extension);
            EXPECT_EQ(std::u16string(shortName ? title : longTitle), shortName ? c.title : u"");
        } else if (c.error == FNERR_BUFFERTOOSMALL) {
            // The first character carries a number here and no text: 18 + 1 = 19 for the Maps
            // path.
            EXPECT_EQ(m_buffer[0], answer.size() + 1); // the size needed
        }
    }
}

TEST_F(FilePromptTest, AHandlerShowsThePromptWhenNothingIsQueued)
{
    m_ofn.lpstrInitialDir = u"\\Storage Card";
    std::vector<std::u16string> shown;
    platform::setOpenFileHandler([&](const platform::OpenFileCall& call) {
        shown.push_back(call.title + u" in " + call.initialFolder);
        return platform::OpenFileAnswer { true, call.initialFolder + u"\\Maps" };
    });
    // The queued cancel is used up first, so only the second call reaches the handler and shown
    // gets a single entry.
    m_driver.cancelOpenFile();
    EXPECT_FALSE(GetOpenFileNameW(&m_ofn));
    EXPECT_TRUE(GetOpenFileNameW(&m_ofn));
    EXPECT_EQ(std::u16string(m_buffer.data()), u"\\Storage Card\\Maps");
    EXPECT_EQ(shown, std::vector<std::u16string> { u"Data folder in \\Storage Card" });
    // Removing the handler returns the old one. It must not stay installed, as it refers to this
    // test's locals.
    EXPECT_FALSE(platform::setOpenFileHandler(nullptr) == nullptr);

    EXPECT_TRUE(platform::openFilePathExists(u"\\storage card\\maps\\EUROPE.fsr"));
    EXPECT_TRUE(platform::openFilePathExists(u"\\"));
    EXPECT_FALSE(platform::openFilePathExists(u"\\Storage Card\\Maps\\x.fsr"));
    // The bar is not allowed in a Windows file name.
    EXPECT_FALSE(platform::openFilePathExists(u"\\Storage Card\\a|b"));
}

TEST_F(FilePromptTest, BadRecordsFailWithTheirErrors)
{
    // Queued before the bad calls on purpose: each of them has to fail without taking it.
    m_driver.answerOpenFile(u"\\Storage Card\\Maps");
    m_ofn.lStructSize = sizeof(OPENFILENAMEW) - 4;
    EXPECT_FALSE(GetOpenFileNameW(&m_ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
    EXPECT_FALSE(GetOpenFileNameW(nullptr));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
    m_ofn.lStructSize = sizeof(OPENFILENAMEW);
    // Leaves no room even for a terminator.
    m_ofn.nMaxFile = 0;
    EXPECT_FALSE(GetOpenFileNameW(&m_ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
    // The queued answer is still there for a good call.
    m_ofn.nMaxFile = 32;
    EXPECT_TRUE(GetOpenFileNameW(&m_ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

} // namespace
