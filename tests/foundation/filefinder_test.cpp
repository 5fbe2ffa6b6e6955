/*
 * Runs the recursive file search over a small folder tree and compares the matches, in order, with
 * fixed lists. walk() drives a FileFinder from its first match to its last and turns each file
 * into a text of relative path and name, so a wrong order, a missed folder or a double visit shows
 * up as a list difference. Other tests use the finder directly to check that its search handles
 * are closed and that a search without matches stays inactive.
 */
#include "foundation/filefinder.h"

#include "platform/kernel/handles.h"
#include "platform/text/codepage.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

class FileFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names mix upper and lower case and several depths; \Sub2\.git puts a dot folder
        // below the top level.
        for (const char16_t* file : { u"\\a.txt", u"\\b.dat", u"\\Sub1\\c.txt", u"\\Sub1\\Deep\\d.TXT",
                 u"\\.hidden\\e.txt", u"\\Sub2\\f.txt", u"\\Sub2\\.git\\g.txt" })
            ASSERT_TRUE(root.writeFile(file, "x"));
        ASSERT_TRUE(root.makeDir(u"\\Empty"));
    }

    // "relative path|name" of every match that is not a folder, in walk order.
    static std::vector<std::string> walk(const WCHAR* rootPath, const WCHAR* pattern, bool recursive)
    {
        std::vector<std::string> found;
        FileFinder finder(rootPath, pattern, recursive);
        // The constructor already stands on the first match, so the loop tests isActive() before
        // it calls next(); calling next() first would skip that match.
        for (bool more = finder.isActive(); more; more = finder.next()) {
            if (finder.m_findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            found.push_back(platform::toUtf8(finder.relativePath()) + "|"
                + platform::toUtf8(finder.m_findData.cFileName));
        }
        return found;
    }

    testsupport::TempDeviceRoot root;
};

using List = std::vector<std::string>;

TEST_F(FileFinderTest, WalksDepthFirstAndSkipsDotFolders)
{
    const List all = { "|a.txt", "\\Sub1|c.txt", "\\Sub1\\Deep|d.TXT", "\\Sub2|f.txt" };
    EXPECT_EQ(walk(u"\\", u"*.txt", true), all);
    EXPECT_EQ(walk(u"", u"*.TXT", true), all);
    EXPECT_EQ(walk(nullptr, u"*.txt", true), all);
    EXPECT_EQ(walk(u"", u"*.txt", false), List { "|a.txt" });
    // Paths are relative to the start folder, so c.txt directly in \Sub1 has an empty path. The
    // case of the start folder's name does not matter.
    EXPECT_EQ(walk(u"\\sub1", u"*.txt", true), (List { "|c.txt", "\\Deep|d.TXT" }));
    EXPECT_EQ(walk(u"\\Sub1\\", u"*.txt", false), List { "|c.txt" });
    EXPECT_EQ(walk(u"\\Sub2", u"*", true), List { "|f.txt" });
}

TEST_F(FileFinderTest, EverySearchIsClosed)
{
    const std::size_t before = platform::handles::count();
    {
        // Stopped in the deepest folder, with a search open on every level.
        FileFinder finder(u"", u"d.txt", true);
        ASSERT_TRUE(finder.isActive());
        EXPECT_EQ(finder.relativePath(), u"\\Sub1\\Deep");
        EXPECT_GT(platform::handles::count(), before);
    }
    EXPECT_EQ(platform::handles::count(), before);
    // A walk that runs to its end must give back its handles as well.
    walk(u"", u"*", true);
    EXPECT_EQ(platform::handles::count(), before);
}

TEST_F(FileFinderTest, NoMatches)
{
    EXPECT_EQ(walk(u"\\Empty", u"*", false), List {});
    EXPECT_EQ(walk(u"\\Empty", u"*", true), List {});
    EXPECT_EQ(walk(u"", u"*.sfs", true), List {});
    EXPECT_EQ(walk(u"\\a.txt", u"*", true), List {}); // not a folder
    EXPECT_EQ(walk(u"\\Nowhere", u"*", true), List {});

    FileFinder finder(u"\\Empty", u"*", true);
    EXPECT_FALSE(finder.isActive());
    EXPECT_FALSE(finder.next());
}

TEST_F(FileFinderTest, LinksBackToAnAncestorAreNotWalkedAgain)
{
    ASSERT_TRUE(root.writeFile(u"\\Loop\\x.txt", "x"));
    ASSERT_TRUE(root.makeDir(u"\\Loop\\inner"));
    // A relative link resolves from the folder that holds it: up leads to \Loop, top to the root.
    ASSERT_EQ(::symlink("..", root.hostPath(u"\\Loop\\inner\\up").c_str()), 0);
    ASSERT_EQ(::symlink("../..", root.hostPath(u"\\Loop\\inner\\top").c_str()), 0);
    EXPECT_EQ(walk(u"", u"*.txt", true),
        (List { "|a.txt", "\\Loop|x.txt", "\\Sub1|c.txt", "\\Sub1\\Deep|d.TXT", "\\Sub2|f.txt" }));
    // From \Loop the link to the top is no ancestor and is walked once; the
    // way back into \Loop below it is not.
    EXPECT_EQ(walk(u"\\Loop", u"*.txt", true),
        (List { "|x.txt", "\\inner\\top|a.txt", "\\inner\\top\\Sub1|c.txt", "\\inner\\top\\Sub1\\Deep|d.TXT",
            "\\inner\\top\\Sub2|f.txt" }));
}

} // namespace
