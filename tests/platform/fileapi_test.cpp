/*
 * Runs the Win32-style file calls against a temporary device root: opening, reading, seeking,
 * sharing, moving, attributes, times, searching and mapping. The tests seed files through the root
 * object, make the calls under device paths, then check the return value together with the last
 * error. Many also read the file back through the root, so that a call that reports success
 * without changing the disk is caught. Paths vary in letter case, since lookups must ignore it
 * while stored names keep theirs. Several tests end by expecting a handle count of zero, which
 * shows that refused calls leave no handle behind either.
 */
#include "platform/files/files.h"
#include "platform/kernel/lasterror.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// gtest builds a new fixture for each test, so a test works in a root of its own and does not
// depend on files another one left.
class Files : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;

    static HANDLE open(const char16_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0)
    {
        return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    }

    // Reads from the handle's current position, not from the start, and takes at most 64 bytes, so
    // it suits small files only. The string is cut to the count read, which drops the padding.
    static std::string readAll(HANDLE h)
    {
        std::string bytes(64, '\0');
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(h, bytes.data(), 64, &got, nullptr));
        bytes.resize(got);
        return bytes;
    }
};

// The rows run in order and share files, so they cannot be shuffled freely. CREATE_ALWAYS empties
// old.bin after the rows that still expect "12345", and the last row needs the new1.bin that the
// first OPEN_ALWAYS row for it created.
TEST_F(Files, CreationDispositionsAndTheirLastErrors)
{
    ASSERT_TRUE(root.writeFile(u"\\Data\\old.bin", "12345"));
    ASSERT_TRUE(root.writeFile(u"\\Data\\old2.bin", "12345"));
    ASSERT_TRUE(root.makeDir(u"\\Folder"));
    constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
    struct Case {
        const char16_t* path;
        DWORD access;
        DWORD disposition;
        bool opens;
        DWORD error;
        const char* content; // afterwards, when the file exists
    } cases[] = {
        { u"\\DATA\\OLD.BIN", RW, CREATE_NEW, false, ERROR_FILE_EXISTS, "12345" },
        { u"\\data\\old.bin", GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS, "12345" },
        { u"\\data\\old.bin", RW, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "12345" },
        { u"\\data\\old.bin", RW, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, "" },
        { u"\\data\\old2.bin", GENERIC_READ, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, "" },
        { u"\\data\\new1.bin", RW, OPEN_ALWAYS, true, ERROR_SUCCESS, "" },
        { u"\\data\\new2.bin", GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_SUCCESS, "" },
        { u"\\data\\new3.bin", RW, CREATE_NEW, true, ERROR_SUCCESS, "" },
        { u"\\data\\none.bin", GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr },
        { u"\\data\\none.bin", RW, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr },
        { u"\\nodir\\x.bin", RW, OPEN_ALWAYS, false, ERROR_PATH_NOT_FOUND, nullptr },
        { u"\\Folder", GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED, nullptr },
        { u"..\\..\\etc\\passwd", GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED, nullptr },
        { u"\\data\\new1.bin", GENERIC_READ, TRUNCATE_EXISTING, false, ERROR_INVALID_PARAMETER, "" },
    };
    for (const Case& c : cases) {
        // A value none of the rows expects, so a successful open must itself set ERROR_SUCCESS or
        // ERROR_ALREADY_EXISTS; a stale error would show up as 12345.
        SetLastError(12345);
        HANDLE h = open(c.path, c.access, FILE_SHARE_READ, c.disposition);
        // Narrows the path one character at a time for the failure message, which works because
        // the paths in the table are plain ASCII.
        std::string where(c.path, c.path + std::char_traits<char16_t>::length(c.path));
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << where;
        // Read before CloseHandle and the root's readFile, which might replace the last error.
        EXPECT_EQ(GetLastError(), c.error) << where;
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        // Rows with a null content have no file to read back: the path is missing, a folder or
        // outside the root.
        if (c.content) {
            EXPECT_EQ(root.readFile(c.path), c.content) << where;
        }
    }
    // Files are created under the spelling given.
    EXPECT_EQ(root.readFile(u"\\Data\\new3.bin"), "");
    EXPECT_EQ(platform::handles::count(), 0u);
}

TEST_F(Files, ReadWriteSeekAndSize)
{
    HANDLE h = open(u"\\f.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    // Moving by 0 from the current position is the way to ask for it; after writing 11 bytes it is
    // 11.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 11u);
    // The end is at 11, so -5 gives 6, the offset of "world" in "hello world".
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);

    // A read past the end returns what is there, then 0.
    char buffer[16] = {};
    EXPECT_TRUE(ReadFile(h, buffer, 16, &done, nullptr));
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_TRUE(ReadFile(h, buffer, 16, &done, nullptr));
    EXPECT_EQ(done, 0u);

    // Before the start fails and keeps the position.
    SetLastError(0);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // The position is still 11, where the read of 5 bytes from offset 6 left it.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 11u);

    // The high part makes a 64-bit distance and receives the new high part.
    LONG high = 1;
    // High 1 and low 0 make 0x100000000, far past the end of the 11-byte file; a seek there is
    // allowed. The return value carries just the low half, here 0.
    EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_BEGIN), 0u);
    EXPECT_EQ(high, 1);
    high = -1;
    // High -1 with low -3 is the 64-bit distance -3, so 0x100000000 becomes 0xFFFFFFFD and the
    // high part drops to 0. Without the high part the same low word would be read as a signed
    // 32-bit distance.
    EXPECT_EQ(SetFilePointer(h, -3, &high, FILE_CURRENT), 0xFFFFFFFDu);
    EXPECT_EQ(high, 0);

    // Cut the file at 5, then grow it by seeking and cutting again.
    EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_TRUE(SetEndOfFile(h));
    // Starts as 7 so that the 0 checked below must have been written by GetFileSize.
    DWORD sizeHigh = 7;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 5u);
    EXPECT_EQ(sizeHigh, 0u);
    EXPECT_EQ(SetFilePointer(h, 8, nullptr, FILE_BEGIN), 8u);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_TRUE(FlushFileBuffers(h));
    // The three bytes gained by growing from 5 to 8 read as zeros. The explicit length keeps them
    // in the expected string, which would otherwise end at the first zero.
    EXPECT_EQ(root.readFile(u"\\f.bin"), std::string("hello\0\0\0", 8));
    EXPECT_TRUE(CloseHandle(h));

    // A handle reads and writes only as opened.
    h = open(u"\\f.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetEndOfFile(h));
    EXPECT_TRUE(CloseHandle(h));
    h = open(u"\\f.bin", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(ReadFile(h, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(h));

    // The handle was closed just above and nothing has been opened since, so its value cannot have
    // been given to another file.
    EXPECT_FALSE(ReadFile(h, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Sharing is checked both ways: the access of a new open must be allowed by the handles already
// open, and its own share mode must allow the access they hold.
TEST_F(Files, ShareModesGuardOpenFiles)
{
    ASSERT_TRUE(root.writeFile(u"\\s.bin", "abc"));
    HANDLE reader = open(u"\\s.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    // The other spelling reaches the same file, so share modes have to be tracked per file and not
    // per path text.
    HANDLE second = open(u"\\S.BIN", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(second);

    // A writer is refused by the reader's share mode; so is CREATE_ALWAYS,
    // which must not cut the file before it is refused.
    EXPECT_EQ(open(u"\\s.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(open(u"\\s.bin", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(root.readFile(u"\\s.bin"), "abc");
    // A reader that does not share reading is refused too.
    EXPECT_EQ(open(u"\\s.bin", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    // An open file cannot be deleted or moved without FILE_SHARE_DELETE.
    EXPECT_FALSE(DeleteFileW(u"\\s.bin"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileW(u"\\s.bin", u"\\t.bin"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(CloseHandle(reader));
    // The same deletion succeeds once the last handle is closed, so it was the open reader that
    // blocked it.
    EXPECT_TRUE(DeleteFileW(u"\\S.bin"));
    EXPECT_FALSE(DeleteFileW(u"\\s.bin"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, DeleteOnCloseRemovesTheFile)
{
    // OPEN_ALWAYS creates the file here, as the root does not hold it yet.
    HANDLE h = open(u"\\tmp.bin", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(h, "x", 1, nullptr, nullptr));
    // The file stays visible under its name while the handle is open; it goes with the close, not
    // with the open or the write.
    EXPECT_NE(GetFileAttributesW(u"\\tmp.bin"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(GetFileAttributesW(u"\\tmp.bin"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, MoveAndCopy)
{
    ASSERT_TRUE(root.writeFile(u"\\a.txt", "A"));
    ASSERT_TRUE(root.writeFile(u"\\b.txt", "B"));

    // B.TXT is b.txt in another case, so the target counts as taken, and a move does not replace
    // an existing file.
    EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\B.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(root.readFile(u"\\b.txt"), "B");
    EXPECT_FALSE(MoveFileW(u"\\none.txt", u"\\c.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\nodir\\c.txt"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // Works only because the three refused moves above left a.txt in place.
    EXPECT_TRUE(MoveFileW(u"\\A.TXT", u"\\c.txt"));
    EXPECT_EQ(root.readFile(u"\\c.txt"), "A");
    EXPECT_FALSE(root.readFile(u"\\a.txt"));

    // Changing only the case of a name renames it.
    EXPECT_TRUE(MoveFileW(u"\\c.txt", u"\\C.Txt"));
    // A search returns the name as stored. Opening or reading the file would succeed under either
    // case and could not show that the rename happened.
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(u"\\c.txt", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"C.Txt");
    FindClose(find);

    // The last argument TRUE means fail if the target exists; with FALSE, below, the target is
    // overwritten.
    EXPECT_FALSE(CopyFileW(u"\\c.txt", u"\\b.txt", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(root.readFile(u"\\b.txt"), "B");
    EXPECT_TRUE(CopyFileW(u"\\c.txt", u"\\b.txt", FALSE));
    EXPECT_EQ(root.readFile(u"\\b.txt"), "A");
    EXPECT_TRUE(CopyFileW(u"\\c.txt", u"\\d.txt", TRUE));
    EXPECT_EQ(root.readFile(u"\\d.txt"), "A");
    // A file copied onto itself stays whole.
    EXPECT_FALSE(CopyFileW(u"\\c.txt", u"\\C.TXT", FALSE));
    // Both names reach one file, so a copy that emptied its target before reading the source would
    // lose the content.
    EXPECT_EQ(root.readFile(u"\\c.txt"), "A");
    EXPECT_EQ(platform::handles::count(), 0u);
}

TEST_F(Files, DirectoriesAndAttributes)
{
    EXPECT_TRUE(CreateDirectoryW(u"\\Maps", nullptr));
    EXPECT_FALSE(CreateDirectoryW(u"\\MAPS", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // One level is made at a time: with \x missing, \x\y is refused and \x is not created on the
    // way.
    EXPECT_FALSE(CreateDirectoryW(u"\\x\\y", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u"\\maps"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"\\"), FILE_ATTRIBUTE_DIRECTORY);

    ASSERT_TRUE(root.writeFile(u"\\Maps\\m.fsr", "m"));
    EXPECT_FALSE(RemoveDirectoryW(u"\\maps"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // Each call takes its own kind: removing a file as a folder gives ERROR_DIRECTORY, deleting a
    // folder as a file gives ERROR_ACCESS_DENIED.
    EXPECT_FALSE(RemoveDirectoryW(u"\\maps\\m.fsr"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(DeleteFileW(u"\\maps"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(RemoveDirectoryW(u"\\"));

    // A read-only file can be read, not written or deleted.
    EXPECT_EQ(GetFileAttributesW(u"\\maps\\m.fsr"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(SetFileAttributesW(u"\\maps\\m.fsr", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(u"\\maps\\m.fsr"), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(open(u"\\maps\\m.fsr", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE h = open(u"\\maps\\m.fsr", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_EQ(readAll(h), "m");
    CloseHandle(h);
    EXPECT_FALSE(DeleteFileW(u"\\maps\\m.fsr"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The read-only attribute has to be cleared before the file can be deleted, and the file has
    // to go before its folder can be removed.
    EXPECT_TRUE(SetFileAttributesW(u"\\maps\\m.fsr", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(u"\\maps\\m.fsr"));
    EXPECT_TRUE(RemoveDirectoryW(u"\\Maps"));
    EXPECT_EQ(GetFileAttributesW(u"\\maps"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Files, FileTimesRoundTrip)
{
    HANDLE h = open(u"\\t.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    // 2007-06-01 12:00:00 UTC.
    FILETIME written { 0, 0 };
    // FILETIME counts 100 ns ticks from 1601. The first number is the Unix time in seconds, the
    // second the seconds from 1601 to 1970, and 10000000 ticks make a second. The added 1234500
    // ticks are 0.12345 s, which would be lost if times were kept in whole seconds.
    unsigned long long ticks = (1180699200ULL + 11644473600ULL) * 10000000ULL + 1234500;
    written.dwLowDateTime = static_cast<DWORD>(ticks);
    written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    // A null pointer leaves that time alone, so just the write time is set and compared.
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
    FILETIME creation, access, write;
    EXPECT_TRUE(GetFileTime(h, &creation, &access, &write));
    EXPECT_EQ(write.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(write.dwHighDateTime, written.dwHighDateTime);
    CloseHandle(h);
}

// Collects the names a search yields, in its order. If the search cannot start, the result is
// empty and the error is stored when asked for; after a successful search *error is left
// untouched.
std::vector<std::u16string> findAll(const char16_t* pattern, DWORD* error = nullptr)
{
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = GetLastError();
        return names;
    }
    // FindFirstFileW has already filled in the first entry, so it is stored before FindNextFileW
    // is called.
    do {
        names.emplace_back(data.cFileName);
    } while (FindNextFileW(h, &data));
    // Checked before FindClose, so that the error is the one that ended the loop: running out of
    // entries and not some failure midway.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
}

TEST_F(Files, FindMatchesWithoutCaseInAFixedOrder)
{
    // The names are written out of order, so the sorted results cannot come from the order of
    // creation. Folding matters for "_" (0x5F): it sorts before "a" (0x61) but would come after
    // "A" (0x41).
    for (const char16_t* name :
        { u"\\d\\b.SFS", u"\\d\\A.sfs", u"\\d\\c.txt", u"\\d\\noext", u"\\d\\Sub\\x.sfs", u"\\d\\_u.sfs" })
        ASSERT_TRUE(root.writeFile(name, "12"));

    using Names = std::vector<std::u16string>;
    // Names compare folded to lower case, so "_" comes before letters.
    EXPECT_EQ(findAll(u"\\D\\*.sfs"), (Names { u"_u.sfs", u"A.sfs", u"b.SFS" }));
    // A forward slash separates folders too. Sub is listed but its x.sfs is not, so a search stays
    // in one folder, and there are no "." or ".." entries.
    EXPECT_EQ(findAll(u"/d/*"), (Names { u"_u.sfs", u"A.sfs", u"b.SFS", u"c.txt", u"noext", u"Sub" }));
    // "*.*" matches names without a dot as well, here noext and Sub.
    EXPECT_EQ(findAll(u"\\d\\*.*"), (Names { u"_u.sfs", u"A.sfs", u"b.SFS", u"c.txt", u"noext", u"Sub" }));
    // "?" stands for one character, which leaves out _u.sfs with two before its dot.
    EXPECT_EQ(findAll(u"\\d\\?.S*"), (Names { u"A.sfs", u"b.SFS" }));
    EXPECT_EQ(findAll(u"\\*"), (Names { u"d" }));

    // Without wildcards the pattern names one entry, a folder as well.
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u"\\D\\SUB", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"Sub");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(FindNextFileW(h, &data));
    FindClose(h);
    h = FindFirstFileW(u"\\d\\c.TXT", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 2u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    FindClose(h);

    DWORD error = 0;
    EXPECT_TRUE(findAll(u"\\d\\*.xyz", &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    // A missing folder is told apart from a folder in which nothing matches, as in the search
    // above.
    EXPECT_TRUE(findAll(u"\\nodir\\*", &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    // The folder exists, but after the last backslash there is no name to look for.
    EXPECT_TRUE(findAll(u"\\d\\", &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(findAll(u"..\\*", &error).empty());
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_EQ(platform::handles::count(), 0u);
}

TEST_F(Files, MappingOfAnEmptyFileFails)
{
    ASSERT_TRUE(root.writeFile(u"\\empty.fsr", ""));
    HANDLE file = CreateFileForMappingW(u"\\empty.fsr", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_FLAG_RANDOM_ACCESS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Size 0 asks for the whole file, which has no bytes to map. Failure here is a null handle,
    // not INVALID_HANDLE_VALUE as with the file calls.
    EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    // Without a mapping the caller still owns the file handle.
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(platform::handles::count(), 0u);
}

TEST_F(Files, ViewsOutliveTheirHandles)
{
    // Two blocks of 0x10000 bytes, the granularity of view offsets. 'B' marks the first byte of
    // the second block and 'Z' the last byte of the file, so a view at a wrong offset or cut short
    // is noticed.
    std::string content(0x20000, 'a');
    content[0x10000] = 'B';
    content.back() = 'Z';
    ASSERT_TRUE(root.writeFile(u"\\Maps\\x.fsr", content));

    HANDLE file = CreateFileForMappingW(u"\\MAPS\\X.FSR", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 0x20000u);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);

    // A view may not ask for more access than its mapping has, and this one is PAGE_READONLY.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 100, 0), nullptr); // not on the granularity
    // One byte more than the 0x20000 the mapping holds.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0x20001), nullptr);

    // Length 0 maps from the offset to the end of the mapping.
    const char* whole = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    const char* second = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0x10000, 16));
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[0], 'B');

    // Closing the mapping closes the file handle from CreateFileForMappingW.
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_FALSE(CloseHandle(file));
    // Both views are still mapped here, so views do not count as handles.
    EXPECT_EQ(platform::handles::count(), 0u);

    // The views still read the file.
    EXPECT_EQ(whole[0], 'a');
    EXPECT_EQ(whole[0x1FFFF], 'Z');
    EXPECT_TRUE(UnmapViewOfFile(second));
    EXPECT_FALSE(UnmapViewOfFile(second));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);

    // The file stays open while a view lasts, and cannot be cut short under it.
    EXPECT_EQ(CreateFileW(u"\\maps\\x.fsr", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Opens because the first open shared writing and this one shares reading; the open above
    // failed for sharing nothing.
    HANDLE writer = CreateFileW(u"\\maps\\x.fsr", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(SetEndOfFile(writer));
    EXPECT_EQ(GetLastError(), ERROR_USER_MAPPED_FILE);
    EXPECT_TRUE(UnmapViewOfFile(whole));
    // The writer's position is still 0, so this empties the file. It is allowed now that the last
    // view is gone.
    EXPECT_TRUE(SetEndOfFile(writer));
    EXPECT_TRUE(CloseHandle(writer));
}

TEST_F(Files, ReadWriteMappingWritesThroughAndCanGrowTheFile)
{
    ASSERT_TRUE(root.writeFile(u"\\rw.bin", "abcd"));
    HANDLE file
        = CreateFileW(u"\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A read-only mapping cannot extend the 4-byte file to 8 bytes.
    EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 8, nullptr), nullptr);
    // Creating the read-write mapping grows the file from 4 to 8 bytes, which gives the copy below
    // room for "efgh" at offset 4.
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 8, nullptr);
    ASSERT_NE(mapping, nullptr);
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::memcpy(view + 4, "efgh", 4);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(mapping));
    // A file handle from CreateFileW stays the caller's.
    EXPECT_EQ(GetFileSize(file, nullptr), 8u);
    // Writing through the view did not move the file position, so the read starts at 0.
    EXPECT_EQ(readAll(file), "abcdefgh");
    EXPECT_TRUE(CloseHandle(file));
}

} // namespace
