/*
 * Checks how the platform layer reports to the outside: debug output, message boxes and the
 * system's texts for error codes. The debug and box tests put a capture object in place first,
 * make the plain Win32 calls, then read back what was recorded. A message box takes its answer
 * from the queue, then from a handler if one is set, and last from the style's default button. The
 * error texts need no capture, since the returned length, the buffer and the last error show the
 * result.
 */
#include "platform/kernel/kernel.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/messageboxcapture.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugOutput, CaptureKeepsEachCallAsGiven)
{
    testsupport::DebugCapture capture;
    OutputDebugStringW(u"CRoute::calc recalc_cs is busy...");
    OutputDebugStringW(u"two\r\nlines without end");
    // A null string is accepted but leaves no record, so the count below stays at 2.
    OutputDebugStringW(nullptr);
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0], u"CRoute::calc recalc_cs is busy...");
    EXPECT_EQ(capture.text(), u"CRoute::calc recalc_cs is busy...two\r\nlines without end");
    EXPECT_TRUE(capture.contains(u"is busy..."));
    capture.clear();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(DebugOutput, DefaultSinkWritesUtf8ToStderrWithoutAddingALineBreak)
{
    // The array holds a surrogate pair (0xD83D, 0xDE00), which must become one four-byte sequence,
    // and a lone 0xD800, which must become U+FFFD (EF BF BD). The closing 0 ends the string.
    const char16_t text[] = { u'S', u'\u00DF', u'\u20AC', 0xD83D, 0xDE00, 0xD800, u'x', 0 };
    testing::internal::CaptureStderr();
    OutputDebugStringW(text);
    // Printed straight after the "x", this mark would show up any line break added between two
    // calls.
    OutputDebugStringW(u"|");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "S\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBDx|");
}

TEST(MessageBoxes, QueuedAnswersComeFirstAndEveryBoxIsRecorded)
{
    testsupport::MessageBoxCapture boxes;
    boxes.answer(IDNO);
    const HWND owner = HWND::fromId(77);
    EXPECT_EQ(MessageBoxW(owner, u"Save route?", u"Trekko", MB_YESNO | MB_ICONQUESTION), IDNO);
    // Queue used up: the default button answers.
    EXPECT_EQ(MessageBoxW(nullptr, u"\\Storage Card\\maps\\x.map", nullptr, 0), IDOK);

    auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].owner, owner);
    EXPECT_EQ(calls[0].text, u"Save route?");
    EXPECT_EQ(calls[0].caption, u"Trekko");
    EXPECT_EQ(calls[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(calls[0].answer, IDNO);
    EXPECT_EQ(calls[1].owner, nullptr);
    // The box was given a null caption, which is recorded as "Error".
    EXPECT_EQ(calls[1].caption, u"Error");

    EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
    EXPECT_EQ(boxes.beeps(), std::vector<UINT> { MB_ICONEXCLAMATION });
}

TEST(MessageBoxes, DefaultButtonFollowsTheStyle)
{
    testsupport::MessageBoxCapture boxes;
    const struct {
        UINT type;
        int answer;
    } cases[] = {
        { MB_OK, IDOK },
        { MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL },
        { MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE },
        { MB_YESNOCANCEL, IDYES },
        { MB_YESNO | MB_DEFBUTTON2, IDNO },
        { MB_RETRYCANCEL, IDRETRY },
        { MB_YESNO | MB_DEFBUTTON3, IDYES }, // no third button
        { MB_OK | MB_DEFBUTTON4, IDOK },
    };
    // MB_DEFBUTTON2 picks the second button, so OK/Cancel gives IDCANCEL. A number beyond the
    // style's last button falls back to the first: Yes/No with MB_DEFBUTTON3 gives IDYES.
    for (const auto& c : cases) {
        EXPECT_EQ(MessageBoxW(nullptr, u"?", u"", c.type), c.answer) << std::hex << c.type;
        // The same answer for a handler that cannot show the box.
        EXPECT_EQ(platform::messageBoxDefaultButton(c.type | MB_ICONQUESTION), c.answer)
            << std::hex << c.type;
    }
}

TEST(MessageBoxes, HandlerShowsBoxesWhenNothingIsQueued)
{
    testsupport::MessageBoxCapture boxes;
    int shown = 0;
    platform::setMessageBoxHandler([&](const platform::MessageBoxCall& call) {
        ++shown;
        return call.text == u"retry?" ? IDRETRY : IDCANCEL;
    });
    // The queued answer wins over the handler and is not checked against the style: IDOK comes
    // back from a Retry/Cancel box. Only the second box reaches the handler, hence one shown.
    boxes.answer(IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, u"retry?", u"", MB_RETRYCANCEL), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, u"retry?", u"", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(boxes.calls().back().answer, IDRETRY);
}

TEST(FormatMessage, SystemTextsForErrorCodes)
{
    WCHAR buffer[128];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        ERROR_ALREADY_EXISTS, 0, buffer, 128, nullptr);
    EXPECT_EQ(std::u16string(buffer), u"Cannot create a file when that file already exists.\r\n");
    // The returned length leaves out the terminating null.
    EXPECT_EQ(n, std::char_traits<char16_t>::length(buffer));

    for (DWORD code : { ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_NO_MORE_FILES, ERROR_INVALID_HANDLE,
             ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_OWNER, WAIT_TIMEOUT })
        EXPECT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, 128, nullptr), 2u)
            << code;

    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 999999, 0, buffer, 128, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    // The text has 53 characters with its line break, so 10 cannot hold it; the call fails instead
    // of cutting the text short.
    EXPECT_EQ(
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ALREADY_EXISTS, 0, buffer, 10, nullptr),
        0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    LPWSTR allocated = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
    // hence the cast. The function stores its own allocation there, and the caller must release it
    // with LocalFree.
    n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
        ERROR_INVALID_HANDLE, 0, reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(std::u16string(allocated, n), u"The handle is invalid.\r\n");
    EXPECT_EQ(LocalFree(allocated), nullptr);
}

} // namespace
