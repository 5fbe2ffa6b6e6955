#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace {

// The child is a program of its own, so that its static object is made
// before any of the platform's tables, as in a real program.
TEST(ProgramEnd, AStaticObjectClosesFilesMappingsAndContainersWhileTheProgramEnds)
{
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(root.writeFile(u"\\mapped.bin", std::string(4096, 'm')));
    testsupport::SfsWriter pack;
    pack.add("entry.txt", "inside");
    ASSERT_TRUE(pack.write(root.hostPath(u"\\pack.sfs")));

    std::string rootPath = root.path();
    char* argv[] = { const_cast<char*>(TREKKO_EXIT_CHILD), rootPath.data(), nullptr };
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, TREKKO_EXIT_CHILD, nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child failed (step number, or a sanitizer's report on stderr)";

    EXPECT_FALSE(root.readFile(u"\\atexit.tmp").has_value()) << "delete-on-close was skipped";
    std::optional<std::string> registry = root.readFile(u"\\registry.reg");
    ASSERT_TRUE(registry.has_value());
    EXPECT_NE(registry->find("[HKEY_CURRENT_USER\\Software\\Exit]\n\"AtExit\"=dword:00000001\n"),
        std::string::npos);
}

} // namespace
