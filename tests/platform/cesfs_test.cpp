/*
 * Checks that a ZIP-format container mounted at a device folder serves its entries through calls
 * shaped like the file API. A typical test builds archive bytes with a writer, puts them below a
 * temporary device root, mounts them, then opens, seeks and reads entries and compares bytes,
 * positions and error codes. Failures are checked at the step where they belong: a broken archive
 * fails at the mount, an unusable entry at the open. Mounts are module-wide state, so the fixture
 * resets them after each test.
 */
#include "platform/modules/cesfs.h"

#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/lasterror.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/sourcedir.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <zip.h>

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// GoogleTest constructs a new fixture for each test, so files written below one test's device root
// are not carried into the next.
class CeSfs : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;

    // A destructor's body runs before the members are destroyed, so the module is reset while the
    // device root still exists.
    ~CeSfs() override { platform::cesfs::resetForTests(); }

    // An ASSERT in a helper leaves only the helper, not the test that called it. If the build or
    // the write fails here, the test goes on and stops at its own ASSERT on the mount.
    void writeContainer(std::u16string_view devicePath, const testsupport::SfsWriter& writer)
    {
        std::string bytes;
        ASSERT_TRUE(writer.build(bytes));
        ASSERT_TRUE(root.writeFile(devicePath, bytes));
    }

    // Asks for read access only, as writing is refused. The disposition is a parameter so that a
    // test can show OPEN_ALWAYS working on an entry that exists.
    static HANDLE openRead(const char16_t* path, DWORD disposition = OPEN_EXISTING)
    {
        return SFS_CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
    }

    // Returns what one read delivered, cut to the count the call reported. The count starts at
    // 12345, so a call that succeeds without setting it gives a string of 12345 bytes, which no
    // expected text matches. A short read is no failure here: asking for 5 bytes with 2 left
    // returns 2.
    static std::string read(HANDLE h, DWORD count)
    {
        std::string bytes(count, '\0');
        DWORD got = 12345;
        EXPECT_TRUE(SFS_ReadFile(h, bytes.data(), count, &got, nullptr));
        bytes.resize(got);
        return bytes;
    }
};

TEST_F(CeSfs, EntriesAreFoundByFolderAndNameWithoutCaseAndWithEitherSeparator)
{
    testsupport::SfsWriter w;
    w.add("General.properties", "a=1\r\n");
    w.add("sub/Deep.csv", "x;y");
    w.add("dir/", ""); // a directory entry is not a file
    writeContainer(u"\\ConfigFiles\\ADVISOR.SFS", w);
    ASSERT_EQ(SFS_Mount(u"\\ConfigFiles\\ADVISOR.SFS", u"\\ConfigFiles", GENERIC_READ, 1, 0), 1u);

    // Path case and separators differ from the entry's name on purpose: the mount folder and the
    // entry name must both match regardless of them.
    HANDLE h = openRead(u"/configfiles/GENERAL.PROPERTIES");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read(h, 100), "a=1\r\n");
    EXPECT_TRUE(SFS_CloseHandle(h));

    h = openRead(u"configfiles\\SUB/deep.csv", OPEN_ALWAYS); // relative: taken from "\"
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read(h, 100), "x;y");
    EXPECT_TRUE(SFS_CloseHandle(h));

    // Rows expecting ERROR_FILE_NOT_FOUND are names that are no file entry at that place: a
    // missing name, a directory entry, the mount folder itself, and an entry's name looked up
    // outside its mount folder. The rows expecting ERROR_ACCESS_DENIED name an existing entry but
    // ask for write access, or use a disposition that would create or truncate it.
    struct Refused {
        const char16_t* path;
        DWORD access;
        DWORD disposition;
        DWORD error;
    } refused[] = {
        { u"\\ConfigFiles\\missing.csv", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND },
        { u"\\ConfigFiles\\dir", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND },
        { u"\\ConfigFiles", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND },
        { u"\\General.properties", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND },
        { u"\\ConfigFiles\\General.properties", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
            ERROR_ACCESS_DENIED },
        { u"\\ConfigFiles\\General.properties", GENERIC_READ, CREATE_ALWAYS, ERROR_ACCESS_DENIED },
        { u"\\ConfigFiles\\General.properties", GENERIC_READ, CREATE_NEW, ERROR_ACCESS_DENIED },
        { u"\\ConfigFiles\\General.properties", GENERIC_READ, TRUNCATE_EXISTING, ERROR_ACCESS_DENIED },
    };
    for (const Refused& r : refused) {
        // Narrows each char16_t to char for the trace message, which loses nothing because these
        // paths are ASCII.
        SCOPED_TRACE(std::string(r.path, r.path + std::char_traits<char16_t>::length(r.path)).c_str());
        EXPECT_EQ(
            SFS_CreateFile(r.path, r.access, 0, nullptr, r.disposition, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(SFS_GetLastError(), r.error);
    }

    // The folder is matched as loosely as file paths are: other case, forward slashes and a
    // trailing separator still find the mount.
    EXPECT_TRUE(SFS_UnMount(u"/CONFIGFILES/"));
    EXPECT_EQ(openRead(u"\\ConfigFiles\\General.properties"), INVALID_HANDLE_VALUE);
    // Nothing is mounted at the folder any more, so a second unmount reports failure.
    EXPECT_FALSE(SFS_UnMount(u"\\ConfigFiles"));
}

TEST_F(CeSfs, SeekReadAndSizeBehaveLikeAFile)
{
    testsupport::SfsWriter w;
    w.add("a.bin", "0123456789");
    w.add("empty.bin", "");
    writeContainer(u"\\maps\\maps.sfs", w);
    ASSERT_EQ(SFS_Mount(u"\\maps\\maps.sfs", u"\\maps", GENERIC_READ, 1, 0), 1u);
    HANDLE h = openRead(u"\\maps\\a.bin");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    EXPECT_EQ(read(h, 3), "012");
    // Moving by 0 from the current position changes nothing and returns the position, here 3 after
    // reading three bytes.
    EXPECT_EQ(SFS_SetFilePointer(h, 0, nullptr, FILE_CURRENT), 3u);
    EXPECT_EQ(SFS_SetFilePointer(h, 0, nullptr, FILE_END), 10u); // the size
    EXPECT_EQ(read(h, 4), ""); // at the end: TRUE, nothing
    EXPECT_EQ(SFS_SetFilePointer(h, -2, nullptr, FILE_END), 8u);
    EXPECT_EQ(read(h, 5), "89"); // short read
    EXPECT_EQ(SFS_SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_EQ(read(h, 2), "56");
    // The read of "56" began at 5 and left the position at 7, so moving by -7 lands exactly on the
    // start.
    EXPECT_EQ(SFS_SetFilePointer(h, -7, nullptr, FILE_CURRENT), 0u); // backwards after reading
    EXPECT_EQ(read(h, 10), "0123456789");

    // Before the start: fails and keeps the position.
    SFS_SetFilePointer(h, 4, nullptr, FILE_BEGIN);
    // The target would be 4 - 5 = -1.
    EXPECT_EQ(SFS_SetFilePointer(h, -5, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(SFS_GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SFS_SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u);
    // The valid move methods are 0, 1 and 2 (begin, current, end), so 7 is rejected.
    EXPECT_EQ(SFS_SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);

    // A high part takes part in the distance and receives 0.
    LONG high = 0;
    EXPECT_EQ(SFS_SetFilePointer(h, 6, &high, FILE_BEGIN), 6u);
    EXPECT_EQ(high, 0);
    high = 1; // 4 GiB + 1 from the start: too far
    EXPECT_EQ(SFS_SetFilePointer(h, 1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    // The refused move left the position where the last successful one put it.
    EXPECT_EQ(SFS_SetFilePointer(h, 0, nullptr, FILE_CURRENT), 6u);

    // Past the end: the move succeeds, reads give nothing.
    EXPECT_EQ(SFS_SetFilePointer(h, 100, nullptr, FILE_BEGIN), 100u);
    EXPECT_EQ(read(h, 4), "");

    // Starts at a nonzero value so that the 0 expected below shows that the failing call cleared
    // the count.
    DWORD written = 7;
    EXPECT_FALSE(SFS_WriteFile(h, "x", 1, &written, nullptr));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(SFS_GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(SFS_CloseHandle(h));

    HANDLE e = openRead(u"\\maps\\empty.bin");
    ASSERT_NE(e, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SFS_SetFilePointer(e, 0, nullptr, FILE_END), 0u);
    EXPECT_EQ(read(e, 4), "");
    EXPECT_TRUE(SFS_CloseHandle(e));
}

TEST_F(CeSfs, AnOpenHandleOutlivesItsUnmountAndStaleOrForeignHandlesFail)
{
    testsupport::SfsWriter w;
    w.add("x.txt", "still here");
    writeContainer(u"\\d\\c.sfs", w);
    ASSERT_EQ(SFS_Mount(u"\\d\\c.sfs", u"\\d", GENERIC_READ, 1, 0), 1u);
    HANDLE h = openRead(u"\\d\\x.txt");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SFS_UnMount(u"\\d"));
    // The mount is gone from the count at once, although the open handle still reads from its
    // archive.
    EXPECT_EQ(platform::cesfs::mountCount(), 0u);
    EXPECT_EQ(read(h, 5), "still");
    EXPECT_EQ(read(h, 50), " here");
    EXPECT_TRUE(SFS_CloseHandle(h)); // the archive closes with its last user

    // The handle was closed above and is now stale. The count again starts nonzero, to show that a
    // failing read sets it to 0.
    DWORD got = 9;
    char buffer[4];
    EXPECT_FALSE(SFS_ReadFile(h, buffer, 4, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(SFS_GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SFS_CloseHandle(h));
    EXPECT_EQ(SFS_SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);

    // An event is a valid kernel handle but no handle of an archive entry, so these calls must
    // refuse it without closing it.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(SFS_ReadFile(event, buffer, 4, &got, nullptr));
    EXPECT_FALSE(SFS_CloseHandle(event));
    EXPECT_EQ(SFS_GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(event)); // still the platform's
    EXPECT_FALSE(SFS_CloseHandle(INVALID_HANDLE_VALUE));
}

// Covers archives cut short, filled with junk, empty, pointing outside themselves, being a
// directory, or not there. Each mount must return 0 and leave no mount behind.
TEST_F(CeSfs, BrokenOrMissingContainersDoNotMount)
{
    testsupport::SfsWriter w;
    w.add("one.txt", "1111111111");
    w.add("two.txt", "2222222222");
    std::string good;
    ASSERT_TRUE(w.build(good));
    std::string corrupt = good;
    // Without an archive comment the ZIP end record is the last 22 bytes, and the central
    // directory offset fills its bytes 16 to 19. The third byte from the end is number 19, the
    // offset's highest, so the offset becomes at least 0x7f000000.
    corrupt[corrupt.size() - 3] = '\x7f'; // central directory offset out of range

    // Removing 10 bytes leaves 12 of the 22-byte end record, so no complete one can be found.
    ASSERT_TRUE(root.writeFile(u"\\m\\truncated.sfs", good.substr(0, good.size() - 10)));
    ASSERT_TRUE(root.writeFile(u"\\m\\half.sfs", good.substr(0, good.size() / 2)));
    ASSERT_TRUE(root.writeFile(u"\\m\\garbage.sfs", std::string(300, '\xA5')));
    ASSERT_TRUE(root.writeFile(u"\\m\\corrupt.sfs", corrupt));
    ASSERT_TRUE(root.writeFile(u"\\m\\empty.sfs", ""));
    ASSERT_TRUE(root.makeDir(u"\\m\\dir.sfs"));
    for (const char16_t* path :
        { u"\\m\\truncated.sfs", u"\\m\\half.sfs", u"\\m\\garbage.sfs", u"\\m\\corrupt.sfs",
            u"\\m\\empty.sfs", u"\\m\\dir.sfs", u"\\m\\missing.sfs", u"\\nofolder\\x.sfs" }) {
        EXPECT_EQ(SFS_Mount(path, u"\\m", GENERIC_READ, 1, 0), 0u);
        EXPECT_NE(SFS_GetLastError(), ERROR_SUCCESS);
    }
    EXPECT_EQ(SFS_Mount(nullptr, u"\\m", GENERIC_READ, 1, 0), 0u);
    EXPECT_EQ(platform::cesfs::mountCount(), 0u);

    // An empty container is a container; the same one twice at one folder is not.
    testsupport::SfsWriter none;
    writeContainer(u"\\m\\none.sfs", none);
    EXPECT_EQ(SFS_Mount(u"\\m\\none.sfs", u"\\m", GENERIC_READ, 1, 0), 1u);
    // Another spelling of the same path counts as the same container, so the duplicate is
    // recognised despite case and separators.
    EXPECT_EQ(SFS_Mount(u"/M/NONE.SFS", u"\\m", GENERIC_READ, 1, 0), 0u);
    EXPECT_EQ(SFS_GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST_F(CeSfs, AContainerInTheZip64FormatMounts)
{
    // Made by "zip -0 -X -fz" from a folder "maps" holding "a.fsr": a folder
    // entry and one stored file, both with zip64 extra fields and an end record
    // in the zip64 form.
    std::ifstream in(testsupport::sourceDir() + "/tests/platform/data/zip64.sfs", std::ios::binary);
    // If the file cannot be opened the string is empty, and the size check below stops the test.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 353u);
    // This is the signature of the zip64 end record. It proves that the data really has the zip64
    // form, so the mount below exercises that path.
    ASSERT_NE(bytes.find("PK\x06\x06", 0, 4), std::string::npos);
    ASSERT_TRUE(root.writeFile(u"\\z64\\maps.sfs", bytes));
    ASSERT_EQ(SFS_Mount(u"\\z64\\maps.sfs", u"\\z64", GENERIC_READ, 1, 0), 1u);
    HANDLE h = openRead(u"\\z64\\maps\\a.fsr");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SFS_SetFilePointer(h, 0, nullptr, FILE_END), 9u);
    // Asking for the size moved the position to the end, so it has to go back before the read.
    SFS_SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    EXPECT_EQ(read(h, 100), "map-bytes");
    EXPECT_TRUE(SFS_CloseHandle(h));
    EXPECT_EQ(openRead(u"\\z64\\maps"), INVALID_HANDLE_VALUE); // the folder entry
}

TEST_F(CeSfs, DamagedContainersThatStillMountServeOnlyBytesOfTheirEntries)
{
    // A container is not checked as a whole when it is mounted; each entry is
    // bounded when it is opened and read. Every byte damaged in turn: the
    // mount, the open or the read fails, or the read stays within the size
    // the entry reports (the sanitizers watch the rest).
    testsupport::SfsWriter w;
    w.add("a.txt", "first entry");
    w.add("sub/b.bin", std::string(40, 'b'));
    std::string good;
    ASSERT_TRUE(w.build(good));
    // The counter named read hides the fixture's helper of that name, so the loop below calls
    // SFS_ReadFile directly. That also suits it, as a failing read is an allowed result here.
    int mounted = 0, read = 0;
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::string bad = good;
        // Flips the top and the lowest bit: 'a', 0x61, becomes 0xE0.
        bad[at] = static_cast<char>(bad[at] ^ 0x81); // a low and a high bit
        ASSERT_TRUE(root.writeFile(u"\\c\\c.sfs", bad));
        if (SFS_Mount(u"\\c\\c.sfs", u"\\c", GENERIC_READ, 1, 0) != 1)
            continue;
        ++mounted;
        for (const char16_t* path : { u"\\c\\a.txt", u"\\c\\sub\\b.bin" }) {
            HANDLE h = openRead(path);
            // The open may fail because the damage hit the entry's name as well as its sizes or
            // offsets.
            if (h == INVALID_HANDLE_VALUE)
                continue;
            const DWORD size = SFS_SetFilePointer(h, 0, nullptr, FILE_END);
            SFS_SetFilePointer(h, 0, nullptr, FILE_BEGIN);
            // Larger than either entry (11 and 40 bytes), so a read running past the reported size
            // would show in the count.
            std::string got(200, '\0');
            DWORD count = 0;
            if (SFS_ReadFile(h, got.data(), 200, &count, nullptr)) {
                ++read;
                EXPECT_LE(count, size) << "byte " << at;
            }
            SFS_CloseHandle(h);
        }
        // The next round reuses the same path and folder, and mounting a container twice at one
        // folder is refused.
        ASSERT_TRUE(SFS_UnMount(u"\\c"));
    }
    // Without these two checks the test would also pass if each damaged archive were refused, with
    // no read ever tried.
    EXPECT_GT(mounted, 0);
    EXPECT_GT(read, 0);
}

TEST_F(CeSfs, AStoredEntryWhoseCompressedSizeDiffersIsRefusedWhenOpened)
{
    // One entry "a.tx" of 2 bytes; both headers then claim another compressed
    // size. A compressed size of 0 is the 108-byte file the fuzzer found: its
    // first read got nothing, and a seek back and a read crashed in libzip.
    testsupport::SfsWriter w;
    w.add("a.tx", "ok");
    std::string good;
    ASSERT_TRUE(w.build(good));
    // 108 = 36 for the local header, name and data (30 + 4 + 2), 50 for the central header and
    // name (46 + 4), and 22 for the end record.
    ASSERT_EQ(good.size(), 108u);
    // The compressed size lies 18 bytes into a local header and 20 into a central one. It is
    // little-endian, so changing its first byte is enough for such small values.
    const std::size_t local = good.find("PK\x03\x04", 0, 4) + 18;
    const std::size_t central = good.find("PK\x01\x02", 0, 4) + 20;
    // The entry really has 2 bytes, so these claim none, one too few and one too many.
    for (const char compressed : { 0, 1, 3 }) {
        std::string bad = good;
        // Both headers get the same value, so they still agree with each other and only the
        // uncompressed size contradicts them. The mount succeeds and the open has to notice.
        bad[local] = bad[central] = compressed;
        ASSERT_TRUE(root.writeFile(u"\\c\\c.sfs", bad));
        ASSERT_EQ(SFS_Mount(u"\\c\\c.sfs", u"\\c", GENERIC_READ, 1, 0), 1u);
        HANDLE h = openRead(u"\\c\\a.tx");
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << int(compressed);
        EXPECT_EQ(SFS_GetLastError(), ERROR_INVALID_DATA) << int(compressed);
        if (h != INVALID_HANDLE_VALUE)
            SFS_CloseHandle(h);
        ASSERT_TRUE(SFS_UnMount(u"\\c"));
    }
    // An empty entry (both sizes 0) opens and reads nothing, also after a seek.
    testsupport::SfsWriter empty;
    empty.add("e.bin", "");
    writeContainer(u"\\e\\e.sfs", empty);
    ASSERT_EQ(SFS_Mount(u"\\e\\e.sfs", u"\\e", GENERIC_READ, 1, 0), 1u);
    HANDLE h = openRead(u"\\e\\e.bin");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read(h, 10), "");
    EXPECT_EQ(SFS_SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_EQ(read(h, 10), "");
    EXPECT_TRUE(SFS_CloseHandle(h));
}

// The names differ only in case and so collide. Mounting b before a shows that mount order
// decides, not the containers' names.
TEST_F(CeSfs, AmongTheContainersOfOneFolderTheFirstMountedWins)
{
    testsupport::SfsWriter a, b;
    a.add("same.txt", "from a");
    b.add("SAME.TXT", "from b");
    b.add("only-b.txt", "b");
    writeContainer(u"\\f\\a.sfs", a);
    writeContainer(u"\\f\\b.sfs", b);
    ASSERT_EQ(SFS_Mount(u"\\f\\b.sfs", u"\\f", GENERIC_READ, 1, 0), 1u);
    ASSERT_EQ(SFS_Mount(u"\\f\\a.sfs", u"\\f", GENERIC_READ, 1, 0), 1u);
    HANDLE h = openRead(u"\\f\\same.txt");
    EXPECT_EQ(read(h, 20), "from b");
    SFS_CloseHandle(h);
    h = openRead(u"\\f\\only-b.txt");
    EXPECT_EQ(read(h, 20), "b");
    SFS_CloseHandle(h);
    // One call removes both mounts, since unmounting goes by folder and not by container.
    EXPECT_TRUE(SFS_UnMount(u"\\f"));
    EXPECT_EQ(platform::cesfs::mountCount(), 0u); // both left
}

TEST_F(CeSfs, CompressedEntriesAreRefusedAndLegacyNamesAccepted)
{
    // A compressed entry, written with libzip's default method.
    std::string host = root.hostPath(u"\\z.sfs");
    int error = 0;
    zip_t* zip = zip_open(host.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    // libzip reads the buffer only in zip_close and, with the last argument 0, does not free it.
    // The text must therefore live until then.
    static const std::string text(1000, 'q');
    zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
    ASSERT_GE(zip_file_add(zip, "packed.txt", source, 0), 0);
    ASSERT_EQ(zip_close(zip), 0);
    // Mounting does not look at compression; the refusal comes when the entry is opened.
    ASSERT_EQ(SFS_Mount(u"\\z.sfs", u"\\", GENERIC_READ, 1, 0), 1u);
    EXPECT_EQ(openRead(u"\\packed.txt"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(SFS_GetLastError(), ERROR_NOT_SUPPORTED);

    // A name without the UTF-8 flag is read in the legacy code page: 0x81 is "ü".
    testsupport::SfsWriter w;
    // The literal is split because a hex escape takes in as many hex digits as follow, and the
    // "be" of "ber" would become part of it.
    w.add("\x81"
          "ber.txt",
        "legacy");
    std::string bytes;
    ASSERT_TRUE(w.build(bytes));
    // The UTF-8 flag is bit 11 of the 16-bit flags, hence in their high byte. The flags start at
    // byte 6 of a local header and byte 8 of a central one, which gives 7 here and 9 below.
    bytes[7] = 0; // local header flags, high byte
    bytes[bytes.find("PK\x01\x02", 0, 4) + 9] = 0; // central header flags, high byte
    ASSERT_TRUE(root.writeFile(u"\\l\\legacy.sfs", bytes));
    ASSERT_EQ(SFS_Mount(u"\\l\\legacy.sfs", u"\\l", GENERIC_READ, 1, 0), 1u);
    HANDLE h = openRead(u"\\l\\\u00fcber.txt");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read(h, 10), "legacy");
    SFS_CloseHandle(h);
}

TEST_F(CeSfs, ManyReadsAcrossTheBufferedPositionKeepTheBytes)
{
    std::string data;
    // i * 7 alone would repeat every 256 bytes. Adding i >> 8 shifts each block by one, so bytes
    // taken from a neighbouring block do not match.
    for (int i = 0; i < 70000; ++i)
        data.push_back(static_cast<char>(i * 7 + (i >> 8)));
    testsupport::SfsWriter w;
    w.add("big.bin", data);
    writeContainer(u"\\b.sfs", w);
    ASSERT_EQ(SFS_Mount(u"\\b.sfs", u"\\b", GENERIC_READ, 1, 0), 1u);
    HANDLE h = openRead(u"\\b\\big.bin");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The jumps go back and forth so that data buffered for one position is wrong for the next.
    // From 69990 only 10 bytes are left, and substr shortens the expected text in the same way.
    for (LONG pos : { 69990, 5, 40000, 0, 65535, 12 }) {
        ASSERT_EQ(SFS_SetFilePointer(h, pos, nullptr, FILE_BEGIN), static_cast<DWORD>(pos));
        EXPECT_EQ(read(h, 4096), data.substr(pos, 4096)) << pos;
    }
    SFS_CloseHandle(h);
}

} // namespace
