/*
 * Exercises the reading and writing of ini settings on real files below a temporary device root. A
 * typical test puts exact bytes in place, calls the Profile functions or a ProfileSnapshot, and
 * then compares both the answer and what is left on disk, including the names in the folder, so
 * that a stray temporary file shows. The later tests look at cost as well: they count how often
 * the host file is opened and how often it is parsed while it stands still or changes. The program
 * path, the code page, the forced replace failures and the parse count live outside the fixture,
 * so the tests that touch them save, arm or subtract them themselves.
 */
#include "foundation/profile.h"

#include "platform/files/files.h"
#include "platform/text/codepage.h"
#include "platform/text/wprintf.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Googletest builds a new fixture object for each test, so no test sees the files of another and
// the same names, such as \test.ini, can be used again.
class Profile : public ::testing::Test {
protected:
    // The default is a text that none of the test files holds, which tells a missing key
    // ("<default>") from a key with an empty value (""). The result is returned by value, so it
    // does not depend on the local string.
    std::u16string read(const WCHAR* section, const WCHAR* key, const WCHAR* file = u"\\test.ini")
    {
        std::u16string value;
        return ProfileReadString(value, section, key, file, u"<default>");
    }

    // The names in a host folder, dot files included.
    static std::vector<std::string> names(const std::string& folder)
    {
        // The order is whatever readdir gives, so callers compare lists of at most one name, or
        // just the count.
        std::vector<std::string> list;
        // A folder that cannot be opened gives a null dir, which skips both the loop and closedir
        // and yields an empty list.
        DIR* dir = opendir(folder.c_str());
        while (dirent* e = dir ? readdir(dir) : nullptr) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                list.push_back(name);
        }
        if (dir)
            closedir(dir);
        return list;
    }

    testsupport::TempDeviceRoot root;
};

// The lines are one case apiece: blanks around names and values, a repeated key in another case, a
// stray carriage return, a line without "=", a comment, a bare line feed, and a second section
// whose name matches the first.
constexpr const char* kReadFixture = "; comment\r\n"
                                     "Orphan=1\r\n"
                                     "[  My Section  ] trailing text\r\n"
                                     "Key = 12 \r\n"
                                     "Dup=first\r\n"
                                     "dup=second\r\n"
                                     "Letters=abc\r\n"
                                     "Number=  -1.5e2xyz\r\n"
                                     "Empty=\r\n"
                                     "Spaces=   \r\n"
                                     "Tab=\tx\t\r\n"
                                     "CR=x\r\r\n"
                                     "NoEquals\r\n"
                                     ";Commented=1\r\n"
                                     "[Other]\r\n"
                                     "Key=other\n"
                                     "[my section]\r\n"
                                     "Later=1\r\n";

TEST_F(Profile, ReadsTheFirstMatchingSectionAndKey)
{
    ASSERT_TRUE(root.writeFile(u"\\test.ini", kReadFixture));
    struct Case {
        const WCHAR* section;
        const WCHAR* key;
        std::u16string expected;
    };
    // Blanks around a value are dropped ("Key = 12 " reads as "12"), but a value of blanks alone
    // stays as it is, and so do tabs. "Later" stands in the second [my section], which is not
    // searched because the first match ends the search. "Orphan" stands before any header, and an
    // empty section name does not reach it.
    const Case cases[] = {
        { u"my section", u"KEY", u"12" },
        { u"MY SECTION", u"dup", u"first" },
        { u"My Section", u"Empty", u"" },
        { u"My Section", u"Spaces", u"   " },
        { u"My Section", u"Tab", u"\tx\t" },
        { u"My Section", u"CR", u"x" },
        { u"My Section", u"NoEquals", u"<default>" },
        { u"My Section", u";Commented", u"<default>" },
        { u"My Section", u"Later", u"<default>" },
        { u"My Section", u"Orphan", u"<default>" },
        { u"My Section", u"", u"<default>" },
        { u"My Section", nullptr, u"<default>" },
        { u"other", u"key", u"other" },
        { u"Missing", u"Key", u"<default>" },
        { u"", u"Orphan", u"<default>" },
    };
    // A snapshot of the file reads every key as the functions do.
    const ProfileSnapshot snapshot(u"\\test.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.section) + "/" + (c.key ? platform::toUtf8(c.key) : "(null)"));
        EXPECT_EQ(read(c.section, c.key), c.expected);
        // Starts with other text so that a snapshot which left the string alone, for instance for
        // an empty value, would be noticed.
        std::u16string fromSnapshot = u"old";
        EXPECT_EQ(snapshot.readString(fromSnapshot, c.section, c.key, u"<default>"), c.expected);
    }

    // A null default counts as an empty string; the old text must not come back as the answer.
    std::u16string value = u"old";
    EXPECT_EQ(ProfileReadString(value, u"Missing", u"Key", u"\\test.ini", nullptr), u"");

    // Integers and floating-point numbers differ on a key that is there but holds no number: "abc"
    // and an empty value give 0 as an integer, yet the caller's default as a float or double. The
    // integer default is used when the key itself is missing.
    EXPECT_EQ(ProfileReadInt(u"My Section", u"Key", u"\\test.ini", 7), 12);
    EXPECT_EQ(ProfileReadInt(u"My Section", u"Letters", u"\\test.ini", 7), 0);
    EXPECT_EQ(ProfileReadInt(u"My Section", u"Empty", u"\\test.ini", 7), 0);
    EXPECT_EQ(ProfileReadInt(u"My Section", u"Missing", u"\\test.ini", 7), 7);
    EXPECT_EQ(ProfileReadFloat(u"My Section", u"Key", u"\\test.ini", 7.0f), 12.0f);
    EXPECT_EQ(ProfileReadFloat(u"My Section", u"Letters", u"\\test.ini", 7.5f), 7.5f);
    EXPECT_EQ(ProfileReadFloat(u"My Section", u"Empty", u"\\test.ini", 7.5f), 7.5f);
    // Leading blanks are skipped and reading stops at the first character that does not belong to
    // the number: "  -1.5e2xyz" gives -1.5 * 100 = -150.
    EXPECT_EQ(ProfileReadFloat(u"My Section", u"Number", u"\\test.ini", 7.5f), -150.0f);
    EXPECT_EQ(ProfileReadDouble(u"My Section", u"Number", u"\\test.ini", 7.5), -150.0);
    EXPECT_EQ(ProfileReadDouble(u"My Section", u"Letters", u"\\test.ini", 7.5), 7.5);
    EXPECT_EQ(ProfileReadDouble(u"Other", u"Missing", u"\\test.ini", 7.5), 7.5);

    struct Number {
        const WCHAR* key;
        int defaultInt;
        double defaultDouble;
    };
    // Compares the snapshot with the functions instead of with literals, so the two ways of
    // reading must agree even where no expected number is written out above, as for the integer
    // read of "Number".
    for (const Number& n : { Number { u"Key", 7, 7.5 }, Number { u"Letters", 7, 7.5 },
             Number { u"Empty", 7, 7.5 }, Number { u"Number", 7, 7.5 }, Number { u"Missing", 7, 7.5 } }) {
        SCOPED_TRACE(platform::toUtf8(n.key));
        EXPECT_EQ(snapshot.readInt(u"My Section", n.key, n.defaultInt),
            ProfileReadInt(u"My Section", n.key, u"\\test.ini", n.defaultInt));
        EXPECT_EQ(snapshot.readDouble(u"My Section", n.key, n.defaultDouble),
            ProfileReadDouble(u"My Section", n.key, u"\\test.ini", n.defaultDouble));
    }
}

// A snapshot answers as the file stood when it was taken; a missing file is
// created empty, as a read creates it.
TEST_F(Profile, ASnapshotKeepsTheFileAsItStoodWhenTaken)
{
    ASSERT_TRUE(root.writeFile(u"\\test.ini", "[A]\r\nKey=1\r\n"));
    const ProfileSnapshot snapshot(u"\\test.ini");
    // The snapshot has to be taken before this write: it goes on answering 1 while a direct read
    // gives the new 2.
    ASSERT_EQ(ProfileWriteInt(u"A", u"Key", 2, u"\\test.ini"), 1);
    EXPECT_EQ(snapshot.readInt(u"A", u"Key", 0), 1);
    EXPECT_EQ(ProfileReadInt(u"A", u"Key", u"\\test.ini", 0), 2);

    const ProfileSnapshot missing(u"\\new.ini");
    EXPECT_EQ(missing.readInt(u"A", u"Key", 5), 5);
    EXPECT_EQ(root.readFile(u"\\new.ini"), "");
}

// A UTF-8 byte-order mark before the first section hides nothing.
TEST_F(Profile, AByteOrderMarkHidesNoSection)
{
    ASSERT_TRUE(root.writeFile(u"\\test.ini", "\xEF\xBB\xBF[Properties]\r\nLanguage=1\r\n"));
    EXPECT_EQ(ProfileReadInt(u"Properties", u"Language", u"\\test.ini", 2), 1);
    // Here the mark stands on a line of its own, with the header on the next one. The default, 2,
    // differs from the stored 1, so a hidden section would show.
    ASSERT_TRUE(root.writeFile(u"\\test.ini", "\xEF\xBB\xBF\n[Properties]\nLanguage=1\n"));
    EXPECT_EQ(ProfileReadInt(u"Properties", u"Language", u"\\test.ini", 2), 1);
}

// Uses a different name for each kind of read, because the first read already creates its file.
// readFile gives an optional, so comparing with "" proves that the file exists and is empty; a
// missing file would not be equal.
TEST_F(Profile, ReadingAMissingFileLeavesItEmpty)
{
    EXPECT_EQ(read(u"A", u"B", u"\\new.ini"), u"<default>");
    EXPECT_EQ(root.readFile(u"\\new.ini"), "");
    EXPECT_EQ(ProfileReadInt(u"A", u"B", u"\\other.ini", 5), 5);
    EXPECT_EQ(root.readFile(u"\\other.ini"), "");
}

// A profile file whose link leads outside the device root reads as missing,
// is never written (nor created in its place), and is told of once on
// stderr; a link inside the root is read and written where it leads.
TEST_F(Profile, ALinkIsFollowedInsideTheRootAndRefusedOutsideIt)
{
    const testsupport::TempHostDir outsideDir;
    ASSERT_NE(outsideDir.path(), "");
    const std::string& outside = outsideDir.path();
    struct Case {
        const char* what;
        std::string target;
        bool followed;
    };
    const Case cases[] = {
        { "inside the root", root.path() + "/real.ini", true },
        { "outside the root", outside + "/real.ini", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string link = root.path() + "/NavLib.ini";
        // The stream is a temporary that is destroyed at the end of the statement, so the bytes
        // are flushed and the file is closed before it is read through the link.
        std::ofstream(c.target, std::ios::binary) << "[A]\r\nk=1\r\n";
        ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);

        ::testing::internal::CaptureStderr();
        // Three calls go through the link: read, write, read. Followed, they give "1", success and
        // then 2; refused, they give the default, 0 and -1. The refusal must still be told in a
        // single line for the three.
        EXPECT_EQ(read(u"A", u"k", u"\\NavLib.ini"), c.followed ? u"1" : u"<default>");
        EXPECT_EQ(ProfileWriteString(u"A", u"k", u"2", u"\\NavLib.ini"), c.followed ? 1 : 0);
        EXPECT_EQ(ProfileReadInt(u"A", u"k", u"\\NavLib.ini", -1), c.followed ? 2 : -1);
        const std::string told = ::testing::internal::GetCapturedStderr();

        if (c.followed) {
            EXPECT_EQ(told, "");
        } else {
            const std::string line = "\\NavLib.ini is neither read nor written: it is a symbolic link that "
                                     "leads outside the device root\n";
            // Needed before the subtraction below, which would wrap round if less text than the
            // expected line had been captured.
            ASSERT_GE(told.size(), line.size());
            // Compares just the end of the text, so a prefix before the message is allowed, while
            // the check after it wants the first line feed to be the last character.
            EXPECT_EQ(told.substr(told.size() - line.size()), line);
            EXPECT_EQ(told.find('\n'), told.size() - 1) << told; // one line
        }
        // Reads the target itself and not the link: the write must have arrived there in the one
        // case and left the bytes alone in the other.
        std::ifstream in(c.target, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, c.followed ? "[A]\r\nk=2\r\n" : "[A]\r\nk=1\r\n");
        // The write must replace the file the link leads to and leave the link in place; replacing
        // the link itself would turn it into a plain file.
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        // The next case makes its link under the same name, and symlink fails if that name is
        // taken.
        std::filesystem::remove(link);
    }
}

// A link refused, then mended, then refused again is told each time it is
// refused anew.
TEST_F(Profile, ALinkBrokenAgainAfterItWasMendedIsToldAgain)
{
    testsupport::TurnedLink link(root, "NavLib.ini", "[A]\r\nk=1\r\n");
    ::testing::internal::CaptureStderr();
    const bool turned = link.turn(
        2, [&](bool inside) { EXPECT_EQ(read(u"A", u"k", u"\\NavLib.ini"), inside ? u"1" : u"<default>"); });
    // The capture is ended before the assertion on turned, so that a failed assertion does not
    // leave stderr redirected for later tests.
    const std::string told = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(turned);
    const std::string line = "\\NavLib.ini is neither read nor written: it is a symbolic link that leads "
                             "outside the device root\n";
    const std::size_t first = told.find(line);
    ASSERT_NE(first, std::string::npos) << told;
    // Searching on from one past the first hit finds a second copy of the message, which must be
    // there because the link was refused, mended and refused again.
    EXPECT_NE(told.find(line, first + 1), std::string::npos) << told;
}

TEST_F(Profile, NamesWithoutAFolderAreInTheProgramFolder)
{
    // The program path is not part of the fixture, so it is kept here and set back in the last
    // line of the test.
    const std::u16string saved = platform::programPath();
    platform::setProgramPath(u"\\Program Files\\Nav/trekko.exe");
    // The folder ends at the last separator of either kind: "\Program Files\Nav/trekko.exe" gives
    // "\Program Files\Nav", joined to the name with a backslash. A name that has a separator
    // itself, be it "\" or "/", comes back unchanged.
    EXPECT_EQ(resolveProgramPath(u"prefs.ini"), u"\\Program Files\\Nav\\prefs.ini");
    EXPECT_EQ(resolveProgramPath(u"\\Windows\\a.ini"), u"\\Windows\\a.ini");
    EXPECT_EQ(resolveProgramPath(u"data/a.ini"), u"data/a.ini");

    ASSERT_TRUE(root.writeFile(u"\\Program Files\\Nav\\prefs.ini", "[S]\r\nk=v\r\n"));
    EXPECT_EQ(read(u"S", u"k", u"prefs.ini"), u"v");
    EXPECT_EQ(ProfileWriteString(u"S", u"k", u"w", u"prefs.ini"), 1);
    EXPECT_EQ(root.readFile(u"\\Program Files\\Nav\\prefs.ini"), "[S]\r\nk=w\r\n");
    platform::setProgramPath(saved);
}

TEST_F(Profile, RewritesKeepEverythingElse)
{
    struct Case {
        const char* name;
        const char* before;
        const WCHAR* section;
        const WCHAR* key;
        const WCHAR* value;
        const char* after;
    };
    // The rewrite treats lines by where they stand. The header and key written take the caller's
    // spelling: [A] with k=1 becomes [A] with K=9. Entries passed on the way to the key within the
    // section are trimmed, so " x = 1 " becomes "x=1", while those after the key keep their
    // blanks, as " z = 2 " does. Headers before the section lose their inner blanks and trailing
    // text, but entries of other sections stay as they are. A new key goes after the blank lines
    // that end its section.
    const Case cases[] = {
        { "the first of two keys is replaced", "[A]\r\nk=1\r\nk=2\r\n", u"A", u"K", u"9",
            "[A]\r\nK=9\r\nk=2\r\n" },
        { "a new key goes after the section's last line", "[A]\r\n x = 1 \r\n; c\r\n\r\n[B]\r\ny=2\r\n", u"a",
            u"new", u"v", "[a]\r\nx=1\r\n; c\r\n\r\nnew=v\r\n[B]\r\ny=2\r\n" },
        { "a new section is appended", "[A]\r\nx=1\r\n", u"B", u"y", u"2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n" },
        { "headers before the section are written plainly, the rest is kept",
            "top\r\n[ X ] junk\r\n q = 1\r\n[T]\r\nk=old\r\n z = 2 \r\n[ Z ] keep\r\n", u"T", u"k", u"new",
            "top\r\n[X]\r\n q = 1\r\n[T]\r\nk=new\r\n z = 2 \r\n[ Z ] keep\r\n" },
        { "line feeds become CR LF", "[A]\nk=1\nrest\n", u"A", u"k", u"2", "[A]\r\nk=2\r\nrest\r\n" },
        { "an empty file", "", u"S", u"k", u"v", "[S]\r\nk=v\r\n" },
        { "a last line without a line end", "[A]\r\nk=1", u"B", u"x", u"", "[A]\r\nk=1\r\n[B]\r\nx=\r\n" },
        { "entries whose trimmed key would read as a header or a comment stay as they stand",
            "[A]\r\n [X]= 1\r\n ;c = 2\r\n", u"A", u"k", u"v", "[A]\r\n [X]= 1\r\n ;c = 2\r\nk=v\r\n" },
        // Desktop editors save one before the first section, which stays the
        // section it was.
        { "a byte-order mark is left out", "\xEF\xBB\xBF[A]\r\nk=1\r\n[B]\r\n", u"A", u"k", u"2",
            "[A]\r\nk=2\r\n[B]\r\n" },
        { "a byte-order mark alone", "\xEF\xBB\xBF", u"S", u"k", u"v", "[S]\r\nk=v\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse one file name, so each also checks that the text of the case before is
        // not taken for the current one.
        ASSERT_TRUE(root.writeFile(u"\\test.ini", c.before));
        EXPECT_EQ(ProfileWriteString(c.section, c.key, c.value, u"\\test.ini"), 1);
        EXPECT_EQ(root.readFile(u"\\test.ini"), c.after);
    }
    // A rewrite must leave no temporary file beside the target, however many were made on the way.
    EXPECT_EQ(names(root.path()), std::vector<std::string> { "test.ini" });
}

// Every byte from 0x80 up, so that each code page's undefined bytes are there; the UTF-8 of
// "ÁÍÏÐÝ" holds the undefined bytes of 1252.
std::string highBytesLine()
{
    std::string line = "raw=";
    // Counts in an int because a char cannot reach the end value 0x100, and the loop would not
    // end.
    for (int b = 0x80; b < 0x100; ++b)
        line += char(b);
    return line + "\r\nutf8=\xC3\x81\xC3\x8D\xC3\x8F\xC3\x90\xC3\x9D\r\n";
}

TEST_F(Profile, RewritesKeepEveryByteOfOtherSections)
{
    // The code page outlasts the test, so a destructor puts it back, which also works when an
    // ASSERT returns from the middle of the loop.
    struct AcpGuard {
        UINT saved = GetACP();
        ~AcpGuard() { platform::setACP(saved); }
    } guard;
    // The same bytes go both before and after the section that is changed, because the rewrite
    // handles lines on the two sides of the key differently. Text decoded by a code page and
    // encoded again could lose the bytes that page does not define.
    const std::string kept = "[Kept]\r\n" + highBytesLine();
    for (UINT page : { 1250u, 1252u, 1253u, 1254u, 1256u }) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(platform::setACP(page));
        ASSERT_TRUE(root.writeFile(u"\\test.ini", kept + "[T]\r\nk=1\r\n" + kept));
        EXPECT_EQ(ProfileWriteString(u"T", u"k", u"2", u"\\test.ini"), 1);
        EXPECT_EQ(root.readFile(u"\\test.ini"), kept + "[T]\r\nk=2\r\n" + kept);
    }
}

TEST_F(Profile, NumbersAreWrittenAsText)
{
    // The first write has to create the file and the section; the second adds its key after the
    // first. Floats are written with six decimals, and 1.5 has an exact binary form, so the value
    // read back can be compared for equality.
    EXPECT_EQ(ProfileWriteInt(u"N", u"i", -42, u"\\test.ini"), 1);
    EXPECT_EQ(ProfileWriteFloat(u"N", u"f", 1.5f, u"\\test.ini"), 1);
    EXPECT_EQ(root.readFile(u"\\test.ini"), "[N]\r\ni=-42\r\nf=1.500000\r\n");
    EXPECT_EQ(ProfileReadInt(u"N", u"i", u"\\test.ini", 0), -42);
    EXPECT_EQ(ProfileReadFloat(u"N", u"f", u"\\test.ini", 0.0f), 1.5f);
}

TEST_F(Profile, LongValuesStayWhole)
{
    // 3000 characters, with "=" and "[" where a cut into 1023-character
    // pieces would start new lines.
    std::string value(3000, 'v');
    value[1023] = '[';
    value[1030] = '=';
    // 2046 is 2 * 1023, where a third piece would begin.
    value[2046] = '=';
    const std::string before = "[A]\r\nlong=" + value + "\r\nk=1\r\n[B]\r\n";
    ASSERT_TRUE(root.writeFile(u"\\test.ini", before));

    EXPECT_EQ(platform::toUtf8(read(u"A", u"long")), value);
    // The long entry stands before k in the same section, so the rewrite passes through it as key
    // and value and has to put it back uncut.
    EXPECT_EQ(ProfileWriteString(u"A", u"k", u"2", u"\\test.ini"), 1);
    EXPECT_EQ(root.readFile(u"\\test.ini"), "[A]\r\nlong=" + value + "\r\nk=2\r\n[B]\r\n");
}

TEST_F(Profile, WritesThatCannotHappenChangeNothing)
{
    const char* content = "[A]\r\nk=1\r\n";
    ASSERT_TRUE(root.writeFile(u"\\test.ini", content));
    // An empty or null key or section is refused with 0 by the string and number writers alike,
    // before anything in the file changes.
    EXPECT_EQ(ProfileWriteString(u"A", u"", u"2", u"\\test.ini"), 0);
    EXPECT_EQ(ProfileWriteString(u"A", nullptr, u"2", u"\\test.ini"), 0);
    EXPECT_EQ(ProfileWriteString(u"", u"k", u"2", u"\\test.ini"), 0);
    EXPECT_EQ(ProfileWriteInt(nullptr, u"k", 2, u"\\test.ini"), 0);
    EXPECT_EQ(ProfileWriteFloat(u"A", u"", 2.0f, u"\\test.ini"), 0);
    EXPECT_EQ(root.readFile(u"\\test.ini"), content);

    // A folder can be neither read nor created as a file.
    ASSERT_TRUE(root.makeDir(u"\\folder.ini"));
    EXPECT_EQ(ProfileWriteString(u"A", u"k", u"2", u"\\folder.ini"), 0);

    // A name so long that no temporary file can be made beside it.
    const std::u16string longName = std::u16string(u"\\").append(247, u'x').append(u".ini");
    // The name is 247 + 4 = 251 characters long, which fits the usual limit of 255 bytes for a
    // file name, so the file itself can be made, but a longer name derived from it soon cannot.
    ASSERT_TRUE(root.writeFile(longName, content));
    EXPECT_EQ(ProfileWriteString(u"A", u"k", u"2", longName.c_str()), 0);
    EXPECT_EQ(root.readFile(longName), content);
    // The three are test.ini, folder.ini and the long name; a fourth would be a leftover of one of
    // the refused writes.
    EXPECT_EQ(names(root.path()).size(), 3u);
}

// Two programs set keys of one file at the same moment (the navigation core
// writes NavLib.ini while initool or the setting program sets a key of it):
// each write is made under the file's lock onto the other's, so no key of
// either is lost.
TEST_F(Profile, TwoProgramsWritingOneFileLoseNoKey)
{
    const char16_t* file = u"\\NavLib.ini";
    ASSERT_TRUE(root.writeFile(file, "[Properties]\r\nLanguage=2\r\n"));
    constexpr int kKeys = 40;
    // The write stands before "&& ok" so that it is made even after an earlier one failed; the
    // other way round, the first failure would skip the remaining keys.
    auto writeKeys = [&](const char16_t* section) {
        bool ok = true;
        for (int i = 0; i < kKeys; ++i)
            ok = ProfileWriteInt(section, platform::formatW(u"k%d", i).c_str(), i, file) == 1 && ok;
        return ok;
    };
    // The pipe is a starting gate: the child waits in read until the parent sends a byte, so that
    // both loops run at about the same time and their writes can meet.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        char byte = 0;
        // The child reports through its exit status, since its googletest failures would not reach
        // the parent. _exit ends it without unwinding, so the fixture's destructors and the rest
        // of the test run stay with the parent.
        const bool started = ::read(go[0], &byte, 1) == 1;
        ::_exit(started && writeKeys(u"Other") ? 0 : 1);
    }
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    EXPECT_TRUE(writeKeys(u"Mine"));
    int status = 0;
    // Waits for the child to finish before the file is read, otherwise keys still to be written
    // would count as lost.
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(go[0]);
    ::close(go[1]);

    const std::string text = root.readFile(file).value_or("");
    int lost = 0;
    for (const char* section : { "[Mine]", "[Other]" }) {
        const std::size_t begin = text.find(section);
        ASSERT_NE(begin, std::string::npos) << text;
        const std::size_t next = text.find("\r\n[", begin);
        // The two extra characters take in the CR LF that ends the section's last line, because
        // the search below wants a line end on both sides of an entry. For the last section next
        // is npos, and substr then takes the rest of the text.
        const std::string lines = text.substr(begin, next == std::string::npos ? next : next + 2 - begin);
        // The line ends around the entry keep "k1=1" from being found inside another entry such as
        // "k11=11".
        for (int i = 0; i < kKeys; ++i)
            lost += lines.find("\r\nk" + std::to_string(i) + "=" + std::to_string(i) + "\r\n")
                == std::string::npos;
    }
    EXPECT_EQ(lost, 0) << text;
    EXPECT_NE(text.find("[Properties]\r\nLanguage=2\r\n"), std::string::npos);
}

TEST_F(Profile, AFailedRenameLeavesTheOldFile)
{
    const char* content = "[A]\r\nk=1\r\n";
    ASSERT_TRUE(root.writeFile(u"\\a.ini", content));
    // Makes the step that puts the new file in the old one's place fail for the next write; the
    // write after it goes through, which shows that the failure left nothing behind that blocks
    // the file.
    platform::failNextReplaces();
    EXPECT_EQ(ProfileWriteString(u"A", u"k", u"2", u"\\a.ini"), 0);
    EXPECT_EQ(root.readFile(u"\\a.ini"), content);
    EXPECT_EQ(names(root.path()), std::vector<std::string> { "a.ini" }); // no temporary file left
    EXPECT_EQ(ProfileWriteString(u"A", u"k", u"2", u"\\a.ini"), 1);
    EXPECT_EQ(root.readFile(u"\\a.ini"), "[A]\r\nk=2\r\n");
}

TEST_F(Profile, AFailedWriteOfANewFileLeavesNoFile)
{
    platform::failNextReplaces();
    // The file did not exist before, so a failed write must also remove whatever it created, even
    // an empty file.
    EXPECT_EQ(ProfileWriteString(u"A", u"k", u"1", u"\\new.ini"), 0);
    EXPECT_EQ(names(root.path()), std::vector<std::string> {});
    // A file that was there, empty, stays.
    ASSERT_TRUE(root.writeFile(u"\\empty.ini", ""));
    platform::failNextReplaces();
    EXPECT_EQ(ProfileWriteString(u"A", u"k", u"1", u"\\empty.ini"), 0);
    // An empty file that was there beforehand must survive the same failure; as readFile gives an
    // optional, "" here means present and empty.
    EXPECT_EQ(root.readFile(u"\\empty.ini"), "");
    EXPECT_EQ(ProfileWriteString(u"A", u"k", u"1", u"\\new.ini"), 1);
    EXPECT_EQ(root.readFile(u"\\new.ini"), "[A]\r\nk=1\r\n");
}

TEST_F(Profile, AFileThatMayNotBeReplacedIsLeftAsItIs)
{
    struct Case {
        const char* what;
        bool readOnly;
        DWORD share; // of a handle held on the file meanwhile
        bool holdHandle;
    };
    const Case cases[] = {
        { "read-only", true, 0, false },
        { "held without FILE_SHARE_DELETE", false, FILE_SHARE_READ | FILE_SHARE_WRITE, true },
    };
    const char* content = "[A]\r\nk=1\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(root.writeFile(u"\\a.ini", content));
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(u"\\a.ini", FILE_ATTRIBUTE_READONLY));
        }
        // The handle shares reading and writing but not deletion, and replacing a file counts as
        // deleting the old one, so the write must be refused while the handle is open.
        HANDLE handle = c.holdHandle
            ? CreateFileW(u"\\a.ini", GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr)
            : INVALID_HANDLE_VALUE;
        EXPECT_EQ(ProfileWriteString(u"A", u"k", u"2", u"\\a.ini"), 0);
        EXPECT_EQ(root.readFile(u"\\a.ini"), content);
        EXPECT_EQ(names(root.path()), std::vector<std::string> { "a.ini" });
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        // Both obstacles have to be gone before the second write, whose success shows that they
        // alone stood in the way. The next case also needs to write this file anew.
        ASSERT_TRUE(SetFileAttributesW(u"\\a.ini", FILE_ATTRIBUTE_NORMAL));
        EXPECT_EQ(ProfileWriteString(u"A", u"k", u"2", u"\\a.ini"), 1);
        EXPECT_EQ(root.readFile(u"\\a.ini"), "[A]\r\nk=2\r\n");
    }
}

} // namespace

namespace {

// Counts the opens of one host file, as the host reports them.
class OpenCounter {
public:
    // Non-blocking, so that opens() can read until the queue is empty and then return instead of
    // waiting for the next event.
    explicit OpenCounter(const std::string& hostPath)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            // Closes too: the host merges an event with an identical one
            // still unread before it.
            inotify_add_watch(m_fd, hostPath.c_str(), IN_OPEN | IN_CLOSE);
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would hold the same descriptor, and both destructors would close it.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool ok() const { return m_fd >= 0; }
    // The opens since the last call.
    int opens()
    {
        int count = 0;
        // Aligned for inotify_event because the events are read in place through a cast pointer.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            // With the queue empty the non-blocking read gives -1, which is the normal way out of
            // the loop.
            if (got <= 0)
                return count;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Close events are in the stream just to keep two opens apart, so they add
                // nothing.
                count += (event->mask & IN_OPEN) ? 1 : 0;
                // Events vary in length: the fixed part is followed by len bytes of name, and both
                // must be skipped to reach the next one.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
};

// Dates the file back a minute, as a file is that was not just written.
void settle(const std::string& hostPath)
{
    std::error_code ec;
    std::filesystem::last_write_time(
        hostPath, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1), ec);
}

TEST_F(Profile, AnUnchangedFileIsReadOnceAndAChangedOneAgain)
{
    ASSERT_TRUE(root.writeFile(u"\\once.ini", "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n"));
    const std::string host = root.hostPath(u"\\once.ini");
    // Dated back before the first read, so that the time stamp is old enough to vouch for the
    // content. The counter is made after this, so the opens made in preparing the file are not
    // counted.
    settle(host);
    OpenCounter counter(host);
    ASSERT_TRUE(counter.ok());

    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(ProfileReadInt(u"A", u"y", u"\\once.ini", 0), 2);
        EXPECT_EQ(ProfileReadInt(u"B", u"z", u"\\once.ini", 0), 3);
        EXPECT_EQ(ProfileReadInt(u"B", u"missing", u"\\once.ini", 9), 9);
    }
    // The 150 reads above, a third of them for a key that is missing, must share one open.
    EXPECT_EQ(counter.opens(), 1);

    // A write, and the next read sees it.
    EXPECT_EQ(ProfileWriteInt(u"A", u"y", 5, u"\\once.ini"), 1);
    EXPECT_EQ(ProfileReadInt(u"A", u"y", u"\\once.ini", 0), 5);
    // Writing the value that stands replaces nothing.
    const auto inode = [&] {
        struct stat info { };
        return ::stat(host.c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    // A rewrite puts a new file in the old one's place, which gives the name another inode; the
    // same number after the second write means that the file was not replaced.
    const ino_t written = inode();
    EXPECT_EQ(ProfileWriteInt(u"A", u"y", 5, u"\\once.ini"), 1);
    EXPECT_EQ(inode(), written);

    // Changed behind the reader's back: same size, just written.
    ASSERT_TRUE(root.writeFile(u"\\once.ini", "[A]\r\nx=1\r\ny=7\r\n[B]\r\nz=3\r\n"));
    EXPECT_EQ(ProfileReadInt(u"A", u"y", u"\\once.ini", 0), 7);
    // Same size and time stamp, another file put in its place.
    settle(host);
    // This read lets the reader take in the file with its old date, so that the swap below is
    // tested against a remembered file that looks settled.
    EXPECT_EQ(ProfileReadInt(u"A", u"y", u"\\once.ini", 0), 7);
    ASSERT_TRUE(root.writeFile(u"\\other.ini", "[A]\r\nx=1\r\ny=8\r\n[B]\r\nz=3\r\n"));
    settle(root.hostPath(u"\\other.ini"));
    ASSERT_EQ(std::rename(root.hostPath(u"\\other.ini").c_str(), host.c_str()), 0);
    EXPECT_EQ(ProfileReadInt(u"A", u"y", u"\\once.ini", 0), 8);
}

// A file dated an hour ahead (copied from a device whose clock runs ahead):
// no change made since it was read can have given it that date, so it is
// read once; a change, which dates it now, is seen at the next read.
TEST_F(Profile, AFileDatedInTheFutureIsReadOnce)
{
    ASSERT_TRUE(root.writeFile(u"\\ahead.ini", "[A]\r\nx=1\r\n"));
    const std::string host = root.hostPath(u"\\ahead.ini");
    std::error_code ec;
    std::filesystem::last_write_time(
        host, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1), ec);
    ASSERT_FALSE(ec);
    OpenCounter counter(host);
    ASSERT_TRUE(counter.ok());
    // The count goes on from test to test, so only the difference from here means anything.
    const std::uint64_t parses = profileParsesForTests();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(ProfileReadInt(u"A", u"x", u"\\ahead.ini", 0), 1);
    EXPECT_EQ(counter.opens(), 1);
    EXPECT_EQ(profileParsesForTests() - parses, 1u);

    ASSERT_TRUE(root.writeFile(u"\\ahead.ini", "[A]\r\nx=2\r\n"));
    EXPECT_EQ(ProfileReadInt(u"A", u"x", u"\\ahead.ini", 0), 2);
}

TEST_F(Profile, AFileOverOneMebibyteReadsAsMissingAndIsNotRewritten)
{
    std::string big = "[A]\r\nx=1\r\n";
    // One byte over the bound of 1048576. The filler is a line without "=", so the entry x=1 near
    // the start would be found if the file were read at all.
    big.resize(1024 * 1024 + 1, 'z');
    ASSERT_TRUE(root.writeFile(u"\\big.ini", big));
    std::string fits = "[A]\r\nx=1\r\n";
    // 16 bytes under the bound, to show that size alone made the difference.
    fits.resize(1024 * 1024 - 16, 'z');
    ASSERT_TRUE(root.writeFile(u"\\fits.ini", fits));

    testsupport::DebugCapture capture;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ProfileReadInt(u"A", u"x", u"\\big.ini", 4), 4);
    EXPECT_EQ(ProfileWriteInt(u"A", u"x", 2, u"\\big.ini"), 0);
    EXPECT_EQ(root.readFile(u"\\big.ini"), big);
    // Twenty reads and a write were refused, yet the message comes once; the ASSERT stops the test
    // if the count is already wrong.
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains(u"big.ini is larger than 1048576 bytes"));

    EXPECT_EQ(ProfileReadInt(u"A", u"x", u"\\fits.ini", 4), 1);
    EXPECT_EQ(capture.lines().size(), 1u);

    // Cut back to a sane size, it is read again.
    ASSERT_TRUE(root.writeFile(u"\\big.ini", "[A]\r\nx=3\r\n"));
    EXPECT_EQ(ProfileReadInt(u"A", u"x", u"\\big.ini", 4), 3);
}

// A file padded close to the bound: a write that would take it past is not
// made (the readers would refuse the file and every setting with it); one
// that fits still is.
TEST_F(Profile, AWriteThatWouldPassTheBoundIsNotMade)
{
    std::string padded = "[Properties]\r\nLanguage=2\r\n";
    while (padded.size() < 1048500)
        padded += "; padding padding padding padding padding padding padding padding\r\n";
    // With the CR LF added next the file is 1048500 bytes long, which leaves 76 bytes below the
    // bound of 1048576.
    padded.resize(1048498);
    padded += "\r\n";
    ASSERT_TRUE(root.writeFile(u"\\NavLib.ini", padded));

    testsupport::DebugCapture capture;
    const std::u16string value(200, u'v');
    // The new line needs 7 + 200 + 2 = 209 bytes ("Sounds=", the value, CR LF), which would make
    // the file 1048709 bytes long.
    EXPECT_EQ(ProfileWriteString(u"Properties", u"Sounds", value.c_str(), u"\\NavLib.ini"), 0);
    EXPECT_EQ(root.readFile(u"\\NavLib.ini"), padded);
    EXPECT_TRUE(capture.contains(u"NavLib.ini is not written")) << platform::toUtf8(capture.text());
    EXPECT_EQ(ProfileReadInt(u"Properties", u"Language", u"\\NavLib.ini", 0), 2);

    // Replacing 2 by 3 does not change the length, so this write fits although the file is nearly
    // full.
    EXPECT_EQ(ProfileWriteInt(u"Properties", u"Language", 3, u"\\NavLib.ini"), 1);
    EXPECT_EQ(ProfileReadInt(u"Properties", u"Language", u"\\NavLib.ini", 0), 3);
    EXPECT_EQ(root.readFile(u"\\NavLib.ini")->size(), padded.size());
}

// A large file written a moment ago is read again at each call, as its time
// stamp cannot yet be trusted, but parsed only when its bytes changed.
TEST_F(Profile, AJustWrittenFileIsParsedOncePerChange)
{
    std::string big = "[A]\r\nx=1\r\n";
    // With the CR LF the file is 1048575 bytes long, one below the bound. The filler is a single
    // comment line of semicolons, so x=1 stays the one entry.
    big.resize(1048573, ';');
    big += "\r\n";
    ASSERT_TRUE(root.writeFile(u"\\layout.ini", big));
    const std::uint64_t before = profileParsesForTests();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ProfileReadInt(u"A", u"x", u"\\layout.ini", 0), 1);
    EXPECT_EQ(profileParsesForTests() - before, 1u);

    // Changed again at once, to the same size: seen at the next read.
    big[7] = '2';
    ASSERT_TRUE(root.writeFile(u"\\layout.ini", big));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ProfileReadInt(u"A", u"x", u"\\layout.ini", 0), 2);
    // Counted from the same starting point as above, so the forty reads cost two parses, one for
    // each content.
    EXPECT_EQ(profileParsesForTests() - before, 2u);
}

} // namespace
