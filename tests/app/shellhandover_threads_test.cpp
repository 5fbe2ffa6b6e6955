// Two navigation programs (the peer program of tests/app/helpers, the shell
// with stub views and a fake core) started as separate processes: a second
// start while the first still starts ends at once; one after the first's
// start hands the first its command line and ends; programs on two device
// roots do not see each other.
#include "platform/mfc/afxwin.h"
#include "platform/text/codepage.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/platform/childprocess.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/toolrun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::ChildProcess;

// Starting the shell under the sanitizers takes a while.
constexpr int kStartMs = 60000;

std::string hexOf(const void* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<const unsigned char*>(data)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

class ShellHandOverThreads : public ::testing::Test {
protected:
    // A device root holding a copy of the demo device.
    void fill(const testsupport::TempDeviceRoot& root)
    {
        const testsupport::DemoDevice& demo = testsupport::DemoDevice::instance();
        ASSERT_TRUE(demo.ok()) << demo.error();
        ASSERT_TRUE(demo.copyInto(root.path()));
    }

    // The peer's arguments: the device root and program, then `more`.
    std::vector<std::string> peerArgs(const testsupport::TempDeviceRoot& root, std::vector<std::string> more)
    {
        std::vector<std::string> args { "--root", root.path(), "--program",
            platform::toUtf8(testsupport::DemoDevice::instance().programPath("trekko")) };
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    testsupport::TempDeviceRoot m_root;
};

TEST_F(ShellHandOverThreads, SecondStartWhileTheFirstStartsEndsAtOnce)
{
    fill(m_root);
    ChildProcess first(TREKKO_TREKKOPEER, peerArgs(m_root, { "--pause-startup" }));
    ASSERT_EQ(first.line(kStartMs), "starting");

    ChildProcess second(TREKKO_TREKKOPEER, peerArgs(m_root, { "8.50600", "49.50300" }));
    EXPECT_EQ(second.line(kStartMs), "not started");
    EXPECT_EQ(second.line(kStartMs), "ended");
    EXPECT_EQ(second.wait(), 0);

    ASSERT_TRUE(first.writeLine("go"));
    EXPECT_EQ(first.line(kStartMs), "ready");
    first.closeInput();
    // Nothing was handed over.
    EXPECT_EQ(first.line(kStartMs), "ended");
    EXPECT_EQ(first.wait(), 0);
}

TEST_F(ShellHandOverThreads, SecondStartHandsTheFirstItsCommandLine)
{
    fill(m_root);
    ChildProcess first(TREKKO_TREKKOPEER, peerArgs(m_root, {}));
    ASSERT_EQ(first.line(kStartMs), "ready");

    ChildProcess second(TREKKO_TREKKOPEER, peerArgs(m_root, { "8.50600", "49.50300", "Hauptstrasse 25" }));
    EXPECT_EQ(second.line(kStartMs), "not started");
    EXPECT_EQ(second.line(kStartMs), "ended");
    EXPECT_EQ(second.wait(), 0);

    // The text with its terminating zero, as UTF-16.
    const std::u16string line
        = platform::mfc::joinCommandLine({ u"8.50600", u"49.50300", u"Hauptstrasse 25" });
    ASSERT_EQ(line, u"8.50600 49.50300 \"Hauptstrasse 25\"");
    const std::size_t bytes = (line.size() + 1) * sizeof(char16_t);
    EXPECT_EQ(first.line(kStartMs), "copydata 0 " + std::to_string(bytes) + " " + hexOf(line.c_str(), bytes));
    first.closeInput();
    EXPECT_EQ(first.line(kStartMs), "ended");
    EXPECT_EQ(first.wait(), 0);
}

TEST_F(ShellHandOverThreads, ALineThatCannotBeHandedOverEndsTheSecondStartWithOneLine)
{
    fill(m_root);
    // The first program holds every line 3 s before it takes it.
    ChildProcess first(TREKKO_TREKKOPEER, peerArgs(m_root, { "--stall-copydata", "3000" }));
    ASSERT_EQ(first.line(kStartMs), "ready");
    const std::string scratch = m_root.path();

    // Longer than a hand-over carries: refused before anything is sent.
    const testsupport::ToolRun tooLong
        = testsupport::runTool(TREKKO_TREKKOPEER, peerArgs(m_root, { std::string(40000, '7') }), scratch);
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.out, "not started\nended\n");
    EXPECT_EQ(tooLong.err,
        "trekko: the command line is too long to hand to the running program (40000 characters, at most "
        "32767)\n");

    // Not answered within the sender's 300 ms.
    const testsupport::ToolRun late = testsupport::runTool(
        TREKKO_TREKKOPEER, peerArgs(m_root, { "--peer-timeout", "300", "Hauptstrasse" }), scratch);
    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(late.out, "not started\nended\n");
    EXPECT_EQ(late.err,
        "trekko: the running program did not answer in time; the command line was not handed over\n");

    // The first got only the late line, once it took it.
    EXPECT_EQ(first.line(kStartMs).rfind("copydata 0 26 ", 0), 0u);
    first.closeInput();
    EXPECT_EQ(first.line(kStartMs), "ended");
    EXPECT_EQ(first.wait(), 0);
}

TEST_F(ShellHandOverThreads, ProgramsOnTwoDeviceRootsDoNotSeeEachOther)
{
    fill(m_root);
    testsupport::TempDeviceRoot other;
    fill(other);
    ChildProcess first(TREKKO_TREKKOPEER, peerArgs(m_root, {}));
    ASSERT_EQ(first.line(kStartMs), "ready");
    ChildProcess second(TREKKO_TREKKOPEER, peerArgs(other, { "8.50600", "49.50300" }));
    EXPECT_EQ(second.line(kStartMs), "ready");

    second.closeInput();
    EXPECT_EQ(second.line(kStartMs), "ended");
    EXPECT_EQ(second.wait(), 0);
    first.closeInput();
    EXPECT_EQ(first.line(kStartMs), "ended");
    EXPECT_EQ(first.wait(), 0);
}

} // namespace
