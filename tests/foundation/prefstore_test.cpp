#include "foundation/prefstore.h"
#include "tests/foundation/prefstorefixture.h"

#include "foundation/profile.h"
#include "platform/files/files.h"
#include "platform/text/codepage.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char16_t* kPath = u"\\prefs.ini";

std::string hostBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PrefStoreTest : public ::testing::Test {
protected:
    std::string content(const char16_t* path = kPath) { return root.readFile(path).value_or("<missing>"); }

    testsupport::TempDeviceRoot root;
};

TEST_F(PrefStoreTest, EditsStayInMemoryUntilFlushed)
{
    const char* original = "[A]\r\nk=1\r\n";
    ASSERT_TRUE(root.writeFile(kPath, original));
    PrefStore store;
    ASSERT_TRUE(store.open(kPath));

    store.writeString(kPath, u"A", u"k", u"2");
    store.writeInt(kPath, u"A", u"n", -7);
    store.writeDouble(kPath, u"B", u"d", 1.5);
    EXPECT_EQ(store.readString(kPath, u"A", u"k", u"-"), u"2");
    EXPECT_EQ(store.readInt(kPath, u"A", u"n", 0), -7);
    EXPECT_EQ(store.readDouble(kPath, u"B", u"d", 0), 1.5);
    EXPECT_EQ(content(), original);

    EXPECT_TRUE(store.flushAll());
    const char* flushed = "[A]\r\nk = 2\r\nn = -7\r\n[B]\r\nd = 1.500000\r\n";
    EXPECT_EQ(content(), flushed);

    // The store reads the new file, and a later edit waits for the last close.
    EXPECT_EQ(store.readString(kPath, u"B", u"d", u"-"), u"1.500000");
    store.writeString(kPath, u"A", u"k", u"3");
    EXPECT_EQ(content(), flushed);
    store.close(kPath);
    EXPECT_EQ(content(), "[A]\r\nk = 3\r\nn = -7\r\n[B]\r\nd = 1.500000\r\n");
    EXPECT_EQ(store.readString(kPath, u"A", u"k", u"closed"), u"closed");
}

TEST_F(PrefStoreTest, ReadsFollowTheFormatRules)
{
    ASSERT_TRUE(root.writeFile(kPath,
        "key=top\r\n"
        "[SECTION] trailing text\r\n"
        "; key=comment\r\n"
        "noequals\r\n"
        "=empty key\r\n"
        "\t key \t=\t spaced value \t\r\n"
        "Number=  12abc\r\n"
        "Word=abc\r\n"
        "Pair=1 2\r\n"
        "Real=2.5e1x\r\n"
        "Empty=\r\n"
        "[Other]\r\n"
        "Late=1\r\n"));
    PrefStore store;
    ASSERT_TRUE(store.open(kPath));

    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* expected;
    };
    const Case strings[] = {
        { u"Section", u"key", u"spaced value" }, // header case ignored, tabs trimmed
        { u"Section", u"Key", u"<d>" }, // key case counts
        { u"SECTION", u"number", u"<d>" },
        { u"Section", u"Empty", u"" },
        { u"Section", u"", u"<d>" }, // a line without "=" never matches
        { u"Section", u"Late", u"<d>" }, // the next header ends the section
        { u"Sect", u"key", u"<d>" }, // the bracket is part of the match
        { u"Missing", u"key", u"<d>" },
    };
    for (const Case& c : strings)
        EXPECT_EQ(store.readString(kPath, c.section, c.key, u"<d>"), c.expected)
            << platform::toUtf8(c.section) << " " << platform::toUtf8(c.key);

    struct Number {
        const char16_t* key;
        std::int32_t asInt;
        double asDouble;
    };
    const Number numbers[] = {
        { u"Number", 12, 12.0 },
        { u"Word", -1, -1.0 },
        { u"Pair", 1, 1.0 },
        { u"Real", 2, 25.0 },
        { u"Empty", -1, -1.0 },
        { u"Absent", -1, -1.0 },
    };
    for (const Number& n : numbers) {
        EXPECT_EQ(store.readInt(kPath, u"Section", n.key, -1), n.asInt) << platform::toUtf8(n.key);
        EXPECT_EQ(store.readDouble(kPath, u"Section", n.key, -1.0), n.asDouble) << platform::toUtf8(n.key);
    }

    // A file the store does not hold reads as defaults and takes no writes.
    store.writeString(u"\\other.ini", u"Section", u"key", u"x");
    EXPECT_EQ(store.readString(u"\\other.ini", u"Section", u"key", u"<d>"), u"<d>");
    EXPECT_FALSE(root.readFile(u"\\other.ini"));
}

TEST_F(PrefStoreTest, FlushRewritesOnlyChangedSections)
{
    ASSERT_TRUE(root.writeFile(kPath,
        "; head\r\n"
        "[Changed]\r\n"
        "a=1\r\n"
        "; note\r\n"
        "\r\n"
        "no equals here\r\n"
        "b\t=  2  \r\n"
        "[Read]\r\n"
        "c=3\r\n"
        "[Untouched]\r\n"
        "d=4\r\n"
        "[last]\r\n"
        "e=5"));
    PrefStore store;
    ASSERT_TRUE(store.open(kPath));
    EXPECT_EQ(store.readString(kPath, u"Read", u"c", u"-"), u"3");
    EXPECT_EQ(store.readString(kPath, u"Changed", u"a", u"-"), u"1"); // remembered, not changed
    store.writeString(kPath, u"Changed", u"b", u"two");
    store.writeString(kPath, u"Changed", u"new", u"x");
    store.writeString(kPath, u"Last", u"f", u"6"); // the section exists in lower case
    store.writeString(kPath, u"Fresh", u"g", u"7");
    ASSERT_TRUE(store.flushAll());

    EXPECT_EQ(content(),
        "; head\r\n"
        "[Changed]\r\n"
        "a = 1\r\n"
        "; note\r\n"
        "\r\n"
        "no equals here\r\n"
        "b = two\r\n"
        "new = x\r\n"
        "[Read]\r\n"
        "c=3\r\n"
        "[Untouched]\r\n"
        "d=4\r\n"
        "[last]\r\n"
        "e = 5\r\n"
        "f = 6\r\n"
        "[Fresh]\r\n"
        "g = 7\r\n");

    // Nothing pending: a second flush leaves the file alone.
    ASSERT_TRUE(root.writeFile(kPath, "[Changed]\r\na=9\r\n"));
    EXPECT_TRUE(store.flushAll());
    EXPECT_EQ(content(), "[Changed]\r\na=9\r\n");
}

// Desktop editors save a UTF-8 byte-order mark before the first section: it
// is read as the section it is, so a flush changes it instead of adding a
// second one, and the mark is left out.
TEST_F(PrefStoreTest, AByteOrderMarkHidesNoSection)
{
    ASSERT_TRUE(root.writeFile(
        kPath, "\xEF\xBB\xBF[Trekko]\r\nhometarget=home\r\n[Display]\r\nlastskin=Default\r\n"));
    PrefStore store;
    ASSERT_TRUE(store.open(kPath));
    EXPECT_EQ(store.readString(kPath, u"Trekko", u"hometarget", u"-"), u"home");
    store.writeString(kPath, u"Trekko", u"lasttarget", u"there");
    ASSERT_TRUE(store.flushAll());
    EXPECT_EQ(content(),
        "[Trekko]\r\nhometarget = home\r\nlasttarget = there\r\n[Display]\r\nlastskin=Default\r\n");
    // Read again after the flush, from the file without the mark.
    EXPECT_EQ(store.readString(kPath, u"Trekko", u"lasttarget", u"-"), u"there");
}

TEST_F(PrefStoreTest, AFlushKeepsEveryByteOfOtherSections)
{
    struct AcpGuard {
        UINT saved = GetACP();
        ~AcpGuard() { platform::setACP(saved); }
    } guard;
    // Every byte from 0x80 up, and the UTF-8 of "ÁÍÏÐÝ", which holds 1252's undefined bytes.
    std::string kept = "[Kept]\r\nraw=";
    for (int b = 0x80; b < 0x100; ++b)
        kept += char(b);
    kept += "\r\nutf8=\xC3\x81\xC3\x8D\xC3\x8F\xC3\x90\xC3\x9D\r\n";
    for (UINT page : { 1250u, 1252u, 1253u, 1254u, 1256u }) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(platform::setACP(page));
        ASSERT_TRUE(root.writeFile(kPath, kept + "[T]\r\nk=1\r\n" + kept));
        PrefStore store;
        ASSERT_TRUE(store.open(kPath));
        EXPECT_EQ(store.readString(kPath, u"Kept", u"utf8", u"").size(), 10u);
        store.writeString(kPath, u"T", u"k", u"2");
        ASSERT_TRUE(store.flushAll());
        EXPECT_EQ(content(), kept + "[T]\r\nk = 2\r\n" + kept);
    }
}

TEST_F(PrefStoreTest, AFlushNeverTurnsAnEntryIntoAHeaderOrAComment)
{
    // Trimmed, " [X]= 1" would start a section of its own and "\t;c = 2" a comment.
    const std::string before = "[T]\r\n [X]= 1\r\n\t;c = 2\r\nk=1\r\n";
    ASSERT_TRUE(root.writeFile(kPath, before));
    PrefStore store;
    ASSERT_TRUE(store.open(kPath));
    store.writeString(kPath, u"T", u"k", u"2");
    ASSERT_TRUE(store.flushAll());
    EXPECT_EQ(content(), "[T]\r\n [X]= 1\r\n\t;c = 2\r\nk = 2\r\n");
    EXPECT_EQ(store.readString(kPath, u"T", u"k", u""), u"2");
}

TEST_F(PrefStoreTest, OneSectionWhateverItsSpelling)
{
    // Reads and writes under different spellings of a section share one set of edits, and the
    // flush writes them into the file's section.
    struct Case {
        const char* name;
        const char16_t* readAs; // null: no read first
        const char16_t* writeAs;
        const char16_t* secondWriteAs; // null: one write
        const char* after;
    };
    const Case cases[] = {
        { "a read, then a write in other case", u"general", u"General", nullptr,
            "[GENERAL]\r\nkey = 1\r\nnew = 6\r\n[Other]\r\nx=1\r\n" },
        { "two writes in other cases", nullptr, u"general", u"GENERAL",
            "[GENERAL]\r\nkey = 1\r\nnew = 7\r\n[Other]\r\nx=1\r\n" },
        { "a new section spelt two ways", nullptr, u"Fresh", u"FRESH",
            "[GENERAL]\r\nkey=1\r\n[Other]\r\nx=1\r\n[Fresh]\r\nnew = 7\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(root.writeFile(kPath, "[GENERAL]\r\nkey=1\r\n[Other]\r\nx=1\r\n"));
        PrefStore store;
        ASSERT_TRUE(store.open(kPath));
        if (c.readAs) {
            EXPECT_EQ(store.readInt(kPath, c.readAs, u"key", 0), 1);
        }
        store.writeInt(kPath, c.writeAs, u"new", 6);
        if (c.secondWriteAs)
            store.writeInt(kPath, c.secondWriteAs, u"new", 7);
        const int expected = c.secondWriteAs ? 7 : 6;
        // Pending edits are found under the other spelling before the flush, too.
        EXPECT_EQ(store.readInt(kPath, c.readAs ? c.readAs : c.secondWriteAs, u"new", 0), expected);
        ASSERT_TRUE(store.flushAll());
        EXPECT_EQ(content(), c.after);
        EXPECT_EQ(store.readInt(kPath, c.writeAs, u"new", 0), expected);
    }
}

TEST_F(PrefStoreTest, LongLinesSurviveAFlushWhole)
{
    const std::string longValue(3000, 'v');
    const std::string longComment = std::string("; ").append(5000, 'c');
    const std::string file = "[Keep]\r\nlong=" + longValue + "\r\n" + longComment + "\r\n[Edit]\r\nk=1\r\n";
    ASSERT_TRUE(root.writeFile(kPath, file));
    PrefStore store;
    ASSERT_TRUE(store.open(kPath));
    EXPECT_EQ(store.readString(kPath, u"Keep", u"long", u"").size(), longValue.size());
    store.writeString(kPath, u"Edit", u"k", std::u16string(2000, u'w'));
    ASSERT_TRUE(store.flushAll());
    EXPECT_EQ(content(),
        "[Keep]\r\nlong=" + longValue + "\r\n" + longComment + "\r\n[Edit]\r\nk = " + std::string(2000, 'w')
            + "\r\n");
}

TEST_F(PrefStoreTest, OpensAreCounted)
{
    ASSERT_TRUE(root.writeFile(kPath, "[A]\r\nk=1\r\n"));
    PrefStore store;
    ASSERT_TRUE(store.open(kPath));
    ASSERT_TRUE(store.open(kPath));
    store.writeString(kPath, u"A", u"k", u"2");

    store.close(kPath);
    EXPECT_EQ(content(), "[A]\r\nk=1\r\n");
    EXPECT_EQ(store.readString(kPath, u"A", u"k", u"-"), u"2");

    store.close(kPath);
    EXPECT_EQ(content(), "[A]\r\nk = 2\r\n");
    EXPECT_EQ(store.readString(kPath, u"A", u"k", u"-"), u"-");
    store.close(kPath); // not held: nothing happens

    // Paths compare exactly: another spelling is a second file object.
    ASSERT_TRUE(store.open(kPath));
    ASSERT_TRUE(store.open(u"\\PREFS.INI"));
    store.writeString(u"\\PREFS.INI", u"A", u"k", u"3");
    EXPECT_EQ(store.readString(kPath, u"A", u"k", u"-"), u"2");
}

TEST_F(PrefStoreTest, AMissingFileIsNeverCreated)
{
    PrefStore store;
    EXPECT_FALSE(store.open(kPath));
    store.writeString(kPath, u"A", u"k", u"1");
    EXPECT_EQ(store.readInt(kPath, u"A", u"k", 5), 5);
    EXPECT_TRUE(store.flushAll());
    store.close(kPath);
    EXPECT_TRUE(names(root.path()).empty());
}

TEST_F(PrefStoreTest, ADestroyedStoreWritesItsEdits)
{
    ASSERT_TRUE(root.writeFile(kPath, "[A]\r\nk=1\r\n"));
    {
        PrefStore store;
        ASSERT_TRUE(store.open(kPath));
        store.writeString(kPath, u"A", u"k", u"2");
    }
    EXPECT_EQ(content(), "[A]\r\nk = 2\r\n");
}

// prefs.ini as a symbolic link: one that leads to a file inside the device
// root is read and written there, and stays a link; one that leads outside
// is told of once on stderr, reads its defaults, is never written, and what
// the program saves to it is reported as not written.
TEST_F(PrefStoreTest, ALinkIsFollowedInsideTheRootAndRefusedOutsideIt)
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
        { "inside the root", root.path() + "/conf/real.ini", true },
        { "outside the root", outside + "/real.ini", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(root.path() + "/conf");
        std::ofstream(c.target, std::ios::binary) << "[A]\r\nk=1\r\n";
        const std::string link = root.path() + "/prefs.ini";
        ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);

        ::testing::internal::CaptureStderr();
        {
            PrefStore store;
            EXPECT_EQ(store.open(kPath), c.followed);
            EXPECT_EQ(store.readString(kPath, u"A", u"k", u"-"), c.followed ? u"1" : u"-");
            EXPECT_TRUE(store.flushAll()); // nothing saved yet
            store.writeString(kPath, u"A", u"k", u"2");
            EXPECT_EQ(store.flushAll(), c.followed);
            EXPECT_EQ(store.open(kPath), c.followed); // a second open is not told again
            EXPECT_EQ(store.flushAll(), c.followed);
        }
        const std::string told = ::testing::internal::GetCapturedStderr();

        const std::string line = "\\prefs.ini is neither read nor written: it is a symbolic link that leads "
                                 "outside the device root\n";
        if (c.followed) {
            EXPECT_EQ(told, "");
            EXPECT_EQ(hostBytes(c.target), "[A]\r\nk = 2\r\n");
        } else {
            ASSERT_GE(told.size(), line.size());
            EXPECT_EQ(told.substr(told.size() - line.size()), line);
            EXPECT_EQ(told.find('\n'), told.size() - 1) << told; // one line
            EXPECT_EQ(hostBytes(c.target), "[A]\r\nk=1\r\n");
        }
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        std::filesystem::remove(link);
    }
}

// The number of times `what` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A link refused, then mended, then refused again is told each time it is
// refused anew.
TEST_F(PrefStoreTest, ALinkBrokenAgainAfterItWasMendedIsToldAgain)
{
    testsupport::TurnedLink link(root, "prefs.ini", "[A]\r\nk=1\r\n");
    ::testing::internal::CaptureStderr();
    bool turned = false;
    {
        PrefStore store;
        turned = link.turn(2, [&](bool inside) {
            EXPECT_EQ(store.open(kPath), inside);
            if (inside)
                store.close(kPath);
        });
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(turned);
    EXPECT_EQ(occurrences(told,
                  "\\prefs.ini is neither read nor written: it is a symbolic link that leads outside the "
                  "device root\n"),
        2u)
        << told;
}

// A folder in place of prefs.ini, or a link to one inside the root, is not
// held, and what the program saves to it is reported as not written.
TEST_F(PrefStoreTest, WhatIsSavedToAFolderIsReportedAsNotWritten)
{
    const std::string file = root.path() + "/prefs.ini";
    for (const bool viaLink : { false, true }) {
        SCOPED_TRACE(viaLink ? "a link to a folder" : "a folder");
        std::filesystem::remove_all(file);
        const std::string folder = viaLink ? root.path() + "/prefs.d" : file;
        std::filesystem::create_directories(folder + "/x");
        if (viaLink)
            std::filesystem::create_directory_symlink(folder, file);
        PrefStore store;
        EXPECT_FALSE(store.open(kPath));
        EXPECT_EQ(store.readString(kPath, u"A", u"k", u"-"), u"-");
        EXPECT_TRUE(store.flushAll()); // nothing saved yet
        store.writeString(kPath, u"A", u"k", u"2");
        EXPECT_FALSE(store.flushAll());
        EXPECT_TRUE(std::filesystem::is_directory(folder + "/x"));
    }
}

TEST_F(PrefStoreTest, TheProgramWideStoreIsFlushedAtExit)
{
    ASSERT_TRUE(root.writeFile(kPath, "[A]\r\nk=1\r\n"));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = PrefStore::instance().open(kPath);
        PrefStore::instance().writeString(kPath, u"A", u"k", u"2");
        std::exit(ok ? 0 : 1); // runs the exit handlers, the store's destructor among them
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(content(), "[A]\r\nk = 2\r\n");
}

TEST_F(PrefStoreTest, TheResetHookDropsEverythingUnwritten)
{
    ASSERT_TRUE(root.writeFile(kPath, "[A]\r\nk=1\r\n"));
    PrefStore& store = PrefStore::instance();
    ASSERT_TRUE(store.open(kPath));
    store.writeString(kPath, u"A", u"k", u"2");
    PrefStore::resetForTests();
    EXPECT_EQ(store.readString(kPath, u"A", u"k", u"-"), u"-");
    EXPECT_EQ(content(), "[A]\r\nk=1\r\n");
}

TEST_F(PrefStoreTest, AFailedReplaceKeepsTheFileAndTheEdits)
{
    const char* original = "[A]\r\nk=1\r\n";
    ASSERT_TRUE(root.writeFile(kPath, original));
    PrefStore store;
    ASSERT_TRUE(store.open(kPath));
    store.writeString(kPath, u"A", u"k", u"2");

    platform::failNextReplaces();
    EXPECT_FALSE(store.flushAll());
    EXPECT_EQ(content(), original);
    EXPECT_EQ(names(root.path()), std::vector<std::string> { "prefs.ini" }); // no temporary file left
    EXPECT_EQ(store.readString(kPath, u"A", u"k", u"-"), u"2");

    // The last close cannot write either: the file stays held.
    platform::failNextReplaces();
    store.close(kPath);
    EXPECT_EQ(store.readString(kPath, u"A", u"k", u"-"), u"2");
    store.writeString(kPath, u"A", u"j", u"3");
    EXPECT_EQ(content(), original);

    // Once the file can be replaced, the next flush writes every edit.
    EXPECT_TRUE(store.flushAll());
    EXPECT_EQ(content(), "[A]\r\nk = 2\r\nj = 3\r\n");
    EXPECT_EQ(names(root.path()), std::vector<std::string> { "prefs.ini" });
}

TEST_F(PrefStoreTest, AFileThatMayNotBeReplacedKeepsTheEditsPending)
{
    struct Case {
        const char* what;
        bool readOnly;
        bool holdHandle; // another handle, sharing reading and writing only
    };
    const Case cases[] = {
        { "read-only", true, false },
        { "held without FILE_SHARE_DELETE", false, true },
    };
    const char* original = "[A]\r\nk=1\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(root.writeFile(kPath, original));
        PrefStore store;
        ASSERT_TRUE(store.open(kPath));
        store.writeString(kPath, u"A", u"k", u"2");
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(kPath, FILE_ATTRIBUTE_READONLY));
        }
        HANDLE handle = c.holdHandle ? CreateFileW(kPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr)
                                     : INVALID_HANDLE_VALUE;
        EXPECT_FALSE(store.flushAll());
        EXPECT_EQ(content(), original);
        EXPECT_EQ(store.readString(kPath, u"A", u"k", u"-"), u"2");

        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        ASSERT_TRUE(SetFileAttributesW(kPath, FILE_ATTRIBUTE_NORMAL));
        // The store's own input does not stand in the way.
        EXPECT_TRUE(store.flushAll());
        EXPECT_EQ(content(), "[A]\r\nk = 2\r\n");
    }
}

// Edits that would take a file past the readers' bound are not written: the
// file stays as it was, with a line, and the next close lets it go.
TEST_F(PrefStoreTest, AFlushThatWouldPassTheBoundIsNotMade)
{
    std::string padded = "[Properties]\r\nLanguage = 2\r\n";
    padded.resize(kMaxIniFileBytes - 40, ';');
    padded += "\r\n";
    ASSERT_TRUE(root.writeFile(kPath, padded));
    PrefStore store;
    ASSERT_TRUE(store.open(kPath));
    store.writeString(kPath, u"Properties", u"Sounds", std::u16string(100, u's'));

    testsupport::DebugCapture capture;
    EXPECT_FALSE(store.flushAll());
    EXPECT_EQ(content(), padded);
    EXPECT_TRUE(capture.contains(u"prefs.ini is not written")) << platform::toUtf8(capture.text());
    store.close(kPath);
    EXPECT_EQ(content(), padded);
    EXPECT_EQ(capture.lines().size(), 1u);

    // One that fits is written.
    ASSERT_TRUE(store.open(kPath));
    store.writeString(kPath, u"Properties", u"Language", u"3");
    EXPECT_TRUE(store.flushAll());
    EXPECT_EQ(store.readInt(kPath, u"Properties", u"Language", 0), 3);
    store.close(kPath);
}

// Another program (initool, the setting program, an editor) changes the file
// while the store holds it. The flush writes only what this program changed,
// onto the file as it stands: the other's values and sections stay, keys the
// program saved as it read them keep the other's value, and where both changed
// a key the later write, the flush, wins.
TEST_F(PrefStoreTest, AFlushKeepsWhatAnotherProgramWroteMeanwhile)
{
    ASSERT_TRUE(root.writeFile(kPath,
        "[Trekko]\r\n"
        "dvpmode=0\r\n"
        "scale=0.65\r\n"
        "gone=1\r\n"
        "last=x\r\n"
        "[Display]\r\n"
        "skin=Day\r\n"));
    PrefStore store;
    ASSERT_TRUE(store.open(kPath));
    // What a preference section loads and later saves whole.
    const std::int32_t dvpmode = store.readInt(kPath, u"Trekko", u"dvpmode", 0);
    const double scale = store.readDouble(kPath, u"Trekko", u"scale", 1.0);
    const std::int32_t gone = store.readInt(kPath, u"Trekko", u"gone", 0);
    const std::int32_t zoom = store.readInt(kPath, u"Trekko", u"zoom", 5); // missing: the default
    const std::int32_t width = store.readInt(kPath, u"Trekko", u"width", 3); // missing on both sides
    EXPECT_EQ(store.readString(kPath, u"Display", u"skin", u""), u"Day");

    ASSERT_TRUE(root.writeFile(kPath,
        "[Trekko]\r\n"
        "dvpmode=1\r\n"
        "scale=0.8\r\n"
        "last=y\r\n"
        "zoom=7\r\n"
        "[Display]\r\n"
        "skin=Night\r\n"
        "[MyNotes]\r\n"
        "note=keep me\r\n"));

    store.writeInt(kPath, u"Trekko", u"dvpmode", dvpmode);
    store.writeDouble(kPath, u"Trekko", u"scale", scale);
    store.writeInt(kPath, u"Trekko", u"gone", gone);
    store.writeInt(kPath, u"Trekko", u"zoom", zoom);
    store.writeInt(kPath, u"Trekko", u"width", width);
    store.writeString(kPath, u"Trekko", u"last", u"z"); // changed here too: the later write wins
    store.writeString(kPath, u"Trekko", u"fresh", u"1");
    ASSERT_TRUE(store.flushAll());
    const char* flushed = "[Trekko]\r\n"
                          "dvpmode = 1\r\n"
                          "scale = 0.8\r\n"
                          "last = z\r\n"
                          "zoom = 7\r\n"
                          "width = 3\r\n"
                          "fresh = 1\r\n"
                          "[Display]\r\n"
                          "skin=Night\r\n"
                          "[MyNotes]\r\n"
                          "note=keep me\r\n";
    EXPECT_EQ(content(), flushed);

    // The section saved again with the values it loaded, after the flush
    // (the preference pages flush while the program runs): still no change.
    store.writeInt(kPath, u"Trekko", u"dvpmode", dvpmode);
    store.writeDouble(kPath, u"Trekko", u"scale", scale);
    store.writeInt(kPath, u"Trekko", u"zoom", zoom);
    ASSERT_TRUE(store.flushAll());
    EXPECT_EQ(content(), flushed);

    // A value the user changes is written over the other program's.
    store.writeDouble(kPath, u"Trekko", u"scale", 0.5);
    store.close(kPath);
    EXPECT_NE(content().find("scale = 0.500000\r\n"), std::string::npos) << content();
    EXPECT_NE(content().find("note=keep me\r\n"), std::string::npos) << content();
}

// The flush reads and replaces the file under the file's own lock, the one a
// cooperating program takes for its write (here: a second process that
// rewrites the file in place while it holds it). The flush waits for it and
// merges onto what it wrote.
TEST_F(PrefStoreTest, AFlushWaitsForAWriterThatHoldsTheFilesLock)
{
    ASSERT_TRUE(root.writeFile(kPath, "[A]\r\nk=1\r\n"));
    const std::string host = root.hostPath(kPath);
    PrefStore store;
    ASSERT_TRUE(store.open(kPath));
    store.writeString(kPath, u"A", u"mine", u"2");

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(host.c_str(), O_RDWR);
        bool ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        ok = ok && ::write(ready[1], "x", 1) == 1;
        ::usleep(300 * 1000);
        const std::string text = "[A]\r\nk=1\r\n[Theirs]\r\nt=3\r\n";
        ok = ok && ::ftruncate(fd, 0) == 0
            && ::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size());
        ::_exit(ok ? 0 : 1); // the lock goes with the process
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(store.flushAll());
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(content(), "[A]\r\nk = 1\r\nmine = 2\r\n[Theirs]\r\nt=3\r\n");
}

} // namespace
