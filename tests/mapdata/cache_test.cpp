/*
 * Exercises a page cache over files, in which BlockCache shares one CachedFile object per path,
 * getPage pins a block through a PageHandle, PageCursor steps over pages, and LruCache charges
 * blocks against a budget and evicts the oldest. Some tests go through BlockCache with real files
 * and a mounted container; others put a PlainFile, BufferedFile or FakeFile straight on an
 * LruCache to see a single rule in isolation. Results are judged by page bytes, charged bytes,
 * load and release counts, and captured message boxes. Handles and cursors have to let go of a
 * block before an eviction or a close can release it, which is why many tests scope or reset them
 * first.
 */
#include "mapdata/cache/blockcache.h"
#include "tests/mapdata/cachefixture.h"

#include "mapdata/cache/bufferedfile.h"
#include "mapdata/cache/memmappedfile.h"
#include "mapdata/cache/plainfile.h"
#include "mapdata/cache/rawfile.h"
#include "mapdata/storage/sfslibrary.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/handles.h"
#include "platform/modules/cesfs.h"
#include "platform/modules/modules.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/virtualclock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads the reference count out of the handle's shared representation, without taking a reference
// that would change it.
std::int32_t countOf(const CachedFileHandle& h) { return h.getRep()->count; }

// Records the loads and releases of one file.
class Recorder final : public PageListener {
public:
    void blockLoaded(BYTE*, CachedFile*, std::uint32_t page) override { loaded.push_back(page); }
    void blockReleased(BYTE*, CachedFile*, std::uint32_t page) override { released.push_back(page); }
    // Page numbers in the order of the calls, so that a test can compare the order of eviction and
    // not just the number of blocks.
    std::vector<std::uint32_t> loaded, released;
};

// Members are built in this order and destroyed in reverse, so the container mount goes before the
// device root it was mounted from.
class Cache : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    testsupport::MessageBoxCapture boxes;
    testsupport::SfsTestMount sfs;
    // Refers into sfs, and so has to be declared after it.
    SfsMountTable& mounts = sfs.table();

    // A container \maps\maps.sfs with the given entries, mounted at \maps.
    void mountContainer(std::initializer_list<std::pair<const char*, std::string>> entries)
    {
        testsupport::SfsTestMount::Entries list;
        for (const auto& [name, bytes] : entries)
            list.emplace_back(name, bytes);
        // A fatal assertion in a helper leaves the helper alone; the test that called it carries
        // on.
        ASSERT_TRUE(sfs.mount(root, u"\\maps\\maps.sfs", list));
    }

    // Joins pages 0 to count - 1 from the same generator that yields the expected values. Another
    // seed gives a file with the same path other contents, to tell which one was opened.
    static std::string pagesOf(std::uint32_t count, char seed = 'A')
    {
        std::string s;
        for (std::uint32_t p = 0; p < count; ++p)
            s += pageBytes(p, seed);
        return s;
    }
};

// --- Opening -----------------------------------------------------------------

TEST_F(Cache, OnePathIsOneObjectWhateverTheKindOrTheCase)
{
    // The same path exists on the device with two pages and in the container with one page of
    // another seed, so either opener could succeed on its own.
    ASSERT_TRUE(root.writeFile(u"\\maps\\a.dat", pagesOf(2)));
    mountContainer({ { "a.dat", pagesOf(1, 'x') } });
    BlockCacheHandle cache = BlockCache::create(64);
    ASSERT_TRUE(cache);

    CachedFileHandle mapped, cached, other;
    cache->openMapped(mapped, 0, u"\\maps\\a.dat", 2, 0, 1, kPage);
    ASSERT_TRUE(mapped);
    // The cache may hold references of its own, so the test compares the change in the count and
    // not its absolute value.
    const std::int32_t before = countOf(mapped);
    // The openers return the very handle they were given to fill. The path is looked up without
    // case, and the object keeps the spelling of the first open.
    EXPECT_EQ(&cache->openCached(cached, 0, u"\\MAPS\\A.DAT", 2, 0, 1, kPage), &cached);
    EXPECT_EQ(cached.get(), mapped.get()); // the first one opened
    EXPECT_NE(dynamic_cast<MemMappedFile*>(cached.get()), nullptr);
    EXPECT_EQ(countOf(mapped), before + 1);
    EXPECT_EQ(cached->path(), u"\\maps\\a.dat");

    // A path that exists nowhere gives nothing, and so does a page size of 0.
    EXPECT_FALSE(cache->openMapped(other, 0, u"\\maps\\none.dat", 2, 0, 1, kPage));
    EXPECT_FALSE(cache->openCached(other, 0, u"\\maps\\none.dat", 2, 0, 1, kPage));
    EXPECT_FALSE(cache->openMapped(other, 0, u"\\maps\\b.dat", 2, 0, 1, 0));
    // A missing path or a page size of 0 is an ordinary miss, told by the empty handle alone and
    // not by a box.
    EXPECT_TRUE(boxes.calls().empty());
}

TEST_F(Cache, AMappedFileIsOneViewChargedTwelveBytes)
{
    ASSERT_TRUE(root.writeFile(u"\\a.dat", pagesOf(3)));
    // A budget of 1 KB is far below the 24576 bytes of the view. It suffices because a mapped file
    // is charged its fixed 12 bytes, not the size of its data.
    BlockCacheHandle cache = BlockCache::create(1);
    CachedFileHandle file;
    cache->openMapped(file, 0, u"\\a.dat", 2, 0, 1, kPage);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->blockBytes(), 3 * kPage);
    EXPECT_EQ(file->pageCount(), 3u);
    EXPECT_EQ(file->cacheCost(), 12u);

    PageHandle a = file->getPage(0);
    PageHandle b = file->getPage(2);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get()); // key {file, 0} whatever the page
    EXPECT_EQ(a->page, 0u);
    EXPECT_EQ(cache->lru().usedBytes(), 12u);
    // The block starts at page 0 even when page 2 was asked for, so the caller has to add the page
    // offset, here 2 * 8192 = 16384.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->data) + 2 * kPage, kPage), pageBytes(2));
}

TEST_F(Cache, AnEmptyFileCannotBeMappedAndTheReaderFallsBack)
{
    // Windows refuses to create a mapping of a file of length zero, which makes this a failure
    // after a successful open, unlike a missing path.
    ASSERT_TRUE(root.writeFile(u"\\maps\\e.dat", ""));
    mountContainer({ { "e.dat", "abc" } });
    BlockCacheHandle cache = BlockCache::create(64);
    CachedFileHandle file;
    EXPECT_FALSE(cache->openMapped(file, 0, u"\\maps\\e.dat", 2, 0, 1, kPage));

    auto calls = boxes.calls();
    // One failure raises two boxes: first the error code with the file name and size, then the
    // source file that reported it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].text.find(u"Error code "), std::u16string::npos);
    EXPECT_NE(calls[0].text.find(u" File name: \\maps\\e.dat, file size: 0 bytes"), std::u16string::npos);
    EXPECT_TRUE(calls[1].text == u"mapdata/cache/memmappedfile.cpp") << "source-line box";
    EXPECT_FALSE(calls[1].text.starts_with(u"/")) << "a path in the source tree";
    EXPECT_FALSE(calls[1].caption.empty());

    // The failed mapping left no object behind for this path, so the second opener gets a fresh
    // start and finds the container's entry.
    ASSERT_TRUE(cache->openCached(file, 0, u"\\maps\\e.dat", 2, 0, 1, kPage));
    PageCursor cursor(file, 0);
    ASSERT_NE(cursor.data(), nullptr);
    // The length is given explicitly because a string built from the bare literal would end before
    // the zero byte. That fourth byte shows the page is zero-filled after "abc".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor.data()), 4), std::string("abc\0", 4));
}

TEST_F(Cache, ClosingAMappedFileClosesItsFileHandleToo)
{
    ASSERT_TRUE(root.writeFile(u"\\a.dat", pagesOf(1)));
    BlockCacheHandle cache = BlockCache::create(64);
    // Share mode 0 is refused while any other handle to the file is open, so success here proves
    // that the mapping's file handle is gone.
    auto exclusiveOpen = [] {
        HANDLE h
            = CreateFileW(u"\\a.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(h);
        return true;
    };
    {
        CachedFileHandle file;
        cache->openMapped(file, 0, u"\\a.dat", 2, 0, 1, kPage);
        ASSERT_TRUE(file);
        PageCursor cursor(file, 0);
        ASSERT_NE(cursor.data(), nullptr);
        EXPECT_FALSE(exclusiveOpen()) << "the file is open while mapped";
        // The cursor pins the view; closeFile on a file with a held block returns false and leaves
        // it open, so the cursor has to let go first.
        cursor.reset();
        EXPECT_TRUE(cache->closeFile(file));
        EXPECT_FALSE(file->isOpen());
    }
    EXPECT_TRUE(exclusiveOpen()) << "the mapping's file handle leaked";
}

// A handle the reader opened (to read a header) goes on to the mapping: the
// cache maps it, or closes it when it already holds the path or cannot map
// it; no handle is left behind either way.
TEST_F(Cache, AnAdoptedHandleIsMappedOrClosed)
{
    ASSERT_TRUE(root.writeFile(u"\\a.dat", pagesOf(2)));
    ASSERT_TRUE(root.writeFile(u"\\empty.dat", ""));
    BlockCacheHandle cache = BlockCache::create(64);
    // Taken before any handle is opened, as the baseline for the leak check at the end.
    const std::size_t before = platform::handles::count();
    auto opened = [](const WCHAR* path) {
        RawFile raw;
        // release() hands the open handle to the caller, so that the RawFile going out of scope
        // does not close it.
        return raw.openForMapping(path, 1) ? raw.release() : INVALID_HANDLE_VALUE;
    };

    HANDLE handle = opened(u"\\a.dat");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CachedFileHandle file;
    cache->adoptMapped(file, u"\\a.dat", handle, kPage);
    // The handle is passed by reference and reset to invalid: ownership has moved to the cache,
    // and the caller has nothing left to close.
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(file);
    EXPECT_NE(dynamic_cast<MemMappedFile*>(file.get()), nullptr);
    {
        PageCursor cursor(file, 1);
        ASSERT_NE(cursor.data(), nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor.data()), kPage), pageBytes(1, 'A'));
    }

    // Held already (the path compared without case): the same object, and
    // the second handle closed.
    HANDLE again = opened(u"\\a.dat");
    CachedFileHandle same;
    cache->adoptMapped(same, u"\\A.DAT", again, kPage);
    EXPECT_EQ(same.get(), file.get());
    EXPECT_EQ(again, INVALID_HANDLE_VALUE);

    // Nothing to map, or no page size: closed, and no file.
    for (const std::uint32_t pageSize : { kPage, 0u }) {
        // The first pass offers an empty file with a valid page size; the second a good file with
        // page size 0. The second is adopted under the name \b.dat, since \a.dat is held already
        // and would be answered with the existing object.
        HANDLE h = opened(pageSize ? u"\\empty.dat" : u"\\a.dat");
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CachedFileHandle none;
        boxes.clear();
        cache->adoptMapped(none, pageSize ? u"\\empty.dat" : u"\\b.dat", h, pageSize);
        EXPECT_FALSE(none);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    }

    // Both adoptions counted as opens of the one object, so it takes two closes, and each of them
    // succeeds.
    EXPECT_TRUE(cache->closeFile(same));
    EXPECT_TRUE(cache->closeFile(file));
    // The last references are dropped before counting, so that nothing still owned by a file
    // object can blur the result.
    same = CachedFileHandle();
    file = CachedFileHandle();
    EXPECT_EQ(platform::handles::count(), before) << "an adopted handle leaked";
}

// Two openers of one path share its object; the first close leaves the file to
// the other.
TEST_F(Cache, EachOpenerClosesOnlyItsOwnClaim)
{
    ASSERT_TRUE(root.writeFile(u"\\a.dat", pagesOf(2)));
    BlockCacheHandle cache = BlockCache::create(64);
    CachedFileHandle first, second;
    cache->openMapped(first, 0, u"\\a.dat", 2, 0, 1, kPage);
    cache->openMapped(second, 0, u"\\A.dat", 2, 0, 1, kPage);
    ASSERT_EQ(first.get(), second.get());

    // Closing gives up one claim. It returns true although the object stays open for the second
    // opener.
    EXPECT_TRUE(cache->closeFile(first));
    first = CachedFileHandle();
    PageCursor cursor(second, 1);
    ASSERT_NE(cursor.data(), nullptr) << "the second opener still reads";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor.data()), kPage), pageBytes(1));
    cursor.reset();

    EXPECT_TRUE(cache->closeFile(second));
    EXPECT_FALSE(second->isOpen());
    // No claim is left, so a further close returns false, and the closed object answers getPage
    // with an empty handle instead of reading.
    EXPECT_FALSE(cache->closeFile(second));
    EXPECT_FALSE(second->getPage(0));
}

// --- Read-through files ------------------------------------------------------

TEST_F(Cache, AShortReadThroughFileIsOnePageGrownByGetPageAndZeroFilled)
{
    // 100 bytes are far less than a page, so the size, the page count and the charge below all
    // come from rounding up to one page of 8192 bytes.
    std::string hundred(100, '\x5A');
    mountContainer({ { "small.nam", hundred } });
    BlockCacheHandle cache = BlockCache::create(64);
    CachedFileHandle file;
    cache->openCached(file, 0, u"\\maps\\small.nam", 2, 0, 1, kPage);
    ASSERT_TRUE(file);
    auto* plain = dynamic_cast<PlainFile*>(file.get());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->size(), kPage);
    EXPECT_EQ(file->pageCount(), 1u);
    EXPECT_EQ(file->blockBytes(), kPage);
    // A read-through block owns its buffer and is charged in full, unlike a mapped view with its
    // fixed 12 bytes.
    EXPECT_EQ(file->cacheCost(), kPage);

    {
        PageCursor cursor(file, 0);
        ASSERT_NE(cursor.data(), nullptr);
        // The whole page counts as valid, including the part the file does not fill; a reader
        // cannot learn the true length of 100 from it.
        EXPECT_EQ(cursor.validBytes(), kPage);
        std::string bytes(reinterpret_cast<const char*>(cursor.data()), kPage);
        EXPECT_EQ(bytes.substr(0, 100), hundred);
        EXPECT_EQ(bytes.substr(100), std::string(kPage - 100, '\0')) << "the rest of the page is zeros";
    }

    // Asking for page 3 of a one-page file extends it to pages 0 to 3, so the size becomes 4 *
    // 8192 = 32768. Nothing backs the new page, and it reads as zeros.
    PageHandle third = file->getPage(3);
    ASSERT_TRUE(third);
    EXPECT_EQ(plain->size(), 4 * kPage);
    EXPECT_EQ(file->pageCount(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(third->data), kPage), std::string(kPage, '\0'));
}

// A stand-in for the container module that opens plain files for reading and
// writing, so that the write-back of read-through files can be seen.
HANDLE writableSfsCreate(
    LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD flags, HANDLE)
{
    return CreateFileW(name, access, share, nullptr, creation, flags, nullptr);
}
BOOL writableSfsRead(HANDLE h, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED)
{
    return ReadFile(h, buffer, count, done, nullptr);
}
BOOL writableSfsWrite(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED)
{
    return WriteFile(h, buffer, count, done, nullptr);
}
// A write that fails, and one that stops short.
BOOL failingSfsWrite(HANDLE, LPCVOID, DWORD, LPDWORD done, LPOVERLAPPED)
{
    *done = 0;
    // A hard failure: the return value alone tells the caller, and the count is zero as well.
    return FALSE;
}
BOOL shortSfsWrite(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED)
{
    // Returns success with half the bytes written, 4096 of 8192 for a full page. A caller can
    // notice this just by comparing the count with what it asked for.
    return WriteFile(h, buffer, count / 2, done, nullptr);
}
DWORD writableSfsSeek(HANDLE h, LONG distance, PLONG high, DWORD method)
{
    return SetFilePointer(h, distance, high, method);
}
BOOL writableSfsClose(HANDLE h) { return CloseHandle(h); }

// Registers a container module whose file functions work on plain files, while mounting and the
// last error stay with the real functions. The write function is a parameter so that a test can
// put a failing one in its place.
void registerWritableSfs(SFS_WriteFile_t write = writableSfsWrite)
{
    namespace pm = platform::modules;
    pm::registerBuiltin(u"ceSfs.dll",
        {
            { u"SFS_CreateFile", pm::entryPoint(writableSfsCreate) },
            { u"SFS_ReadFile", pm::entryPoint(writableSfsRead) },
            { u"SFS_WriteFile", pm::entryPoint(write) },
            { u"SFS_SetFilePointer", pm::entryPoint(writableSfsSeek) },
            { u"SFS_CloseHandle", pm::entryPoint(writableSfsClose) },
            { u"SFS_Mount", pm::entryPoint(SFS_Mount) },
            { u"SFS_UnMount", pm::entryPoint(SFS_UnMount) },
            { u"SFS_GetLastError", pm::entryPoint(SFS_GetLastError) },
        });
    // The reset follows the registration so that the library object is built again from the new
    // entry points; one created earlier would keep those it had already looked up.
    SfsLibrary::resetForTests();
    ASSERT_TRUE(SfsLibrary::instance());
}

TEST_F(Cache, ReleasedPagesAreWrittenBackExactlyWhenOpenedForWriting)
{
    registerWritableSfs();
    struct Case {
        const char* kind;
        unsigned access;
        bool writtenBack;
    };
    // The kind of file makes no difference to the outcome; in these cases the access value alone
    // decides whether a page is written back.
    const Case cases[] = {
        { "read-through", 0, false },
        { "read-through", 2, true },
        { "writable", 0, false },
        { "writable", 2, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " access " + std::to_string(c.access));
        const std::string original = pagesOf(2);
        ASSERT_TRUE(root.writeFile(u"\\w.dat", original));
        // LruCache takes its budget in bytes. 64 KB holds both pages of the file, so nothing is
        // evicted before the explicit clear.
        LruCache lru(64 * 1024);
        // Declared after the cache and so destroyed before it, since the files hold a pointer to
        // it. One of the two is filled per case.
        std::optional<PlainFile> plain;
        std::optional<BufferedFile> writable;
        CachedFile* file;
        if (std::string(c.kind) == "writable")
            file = &writable.emplace(&lru, u"\\w.dat", 2, c.access, 1, kPage);
        else
            file = &plain.emplace(&lru, u"\\w.dat", 2, c.access, 1, kPage);
        ASSERT_TRUE(file->isOpen());
        {
            PageHandle page = file->getPage(1);
            ASSERT_TRUE(page);
            // The page is changed in place and the cache is not told. Write-back therefore cannot
            // depend on a mark set by the writer.
            page->data[0] = '!';
        }
        // The handle went out of scope just above; a block still held would not be released here,
        // and its write-back would not be seen.
        lru.clear(); // releases both pages
        std::string expected = original;
        // Page 1 begins at offset 8192, so the changed byte is the first one after the first page.
        if (c.writtenBack)
            expected[kPage] = '!';
        EXPECT_EQ(root.readFile(u"\\w.dat"), expected);
        file->close();
    }
}

TEST_F(Cache, AWriteBackThatFailsIsReportedAndTheBufferFreed)
{
    // Covers both ways a write can go wrong: an error return, and a success that reports fewer
    // bytes than were asked for.
    for (SFS_WriteFile_t write : { failingSfsWrite, shortSfsWrite }) {
        registerWritableSfs(write);
        boxes.clear();
        const std::string original = pagesOf(2);
        ASSERT_TRUE(root.writeFile(u"\\w.dat", original));
        LruCache lru(64 * 1024);
        PlainFile file(&lru, u"\\w.dat", 2, 2, 1, kPage);
        ASSERT_TRUE(file.isOpen());
        {
            PageHandle page = file.getPage(0);
            ASSERT_TRUE(page);
            page->data[0] = '!';
        }
        // Changing the page writes nothing yet. The write, and with it the error, comes when the
        // block is released.
        EXPECT_TRUE(boxes.calls().empty());
        lru.clear();
        auto calls = boxes.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].text == u"mapdata/cache/pagedfile.cpp") << "source-line box";
        // The charge is given back even though the write failed, so a bad write cannot use up the
        // budget for good.
        EXPECT_EQ(lru.usedBytes(), 0u);
        file.close();
    }
}

TEST_F(Cache, ABufferedFileIsAtLeastOnePageAndGrowsWithItsPages)
{
    LruCache lru(64 * 1024);
    BufferedFile file(&lru, u"\\new.dat", 3, 2, 0, kPage); // open always, read and write
    ASSERT_TRUE(file.isOpen());
    // Creating the file already extends it to a full page, in the object's size and on the device
    // alike, before any page is asked for.
    EXPECT_EQ(file.size(), kPage);
    EXPECT_EQ(root.readFile(u"\\new.dat")->size(), kPage);
    {
        PageHandle page = file.getPage(2);
        ASSERT_TRUE(page);
        std::memset(page->data, 'q', kPage);
    }
    // Loading page 2 grows the file to pages 0 to 2, that is 3 * 8192 = 24576 bytes. The pages
    // skipped on the way read back as zeros below.
    EXPECT_EQ(file.size(), 3 * kPage);
    EXPECT_EQ(file.pageCount(), 3u);
    file.close(); // writes back what the LRU still holds
    EXPECT_EQ(root.readFile(u"\\new.dat"), std::string(2 * kPage, '\0') + std::string(kPage, 'q'));
    EXPECT_FALSE(file.getPage(0));
}

// --- Page cursor -------------------------------------------------------------

TEST_F(Cache, CursorOnAMappedFileStopsAtItsEnd)
{
    // 10000 bytes are one page of 8192 and a rest of 1808, so the page count rounds up to 2 and
    // the second page is short.
    std::string bytes(10000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(root.writeFile(u"\\m.dat", bytes));
    BlockCacheHandle cache = BlockCache::create(64);
    CachedFileHandle file;
    cache->openMapped(file, 0, u"\\m.dat", 2, 0, 1, kPage);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->pageCount(), 2u); // the last page is as long as the file

    PageCursor cursor(file, 0);
    ASSERT_NE(cursor.data(), nullptr);
    EXPECT_EQ(cursor.validBytes(), kPage);
    BYTE* view = cursor.data();

    // Moving within a mapped file just shifts the pointer inside the one view, which the
    // comparison with the saved start address shows.
    ASSERT_TRUE(cursor.seek(1, false));
    EXPECT_EQ(cursor.data(), view + kPage);
    EXPECT_EQ(cursor.validBytes(), 1808u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor.data()), 1808), bytes.substr(kPage));
    EXPECT_EQ(file->pageCount(), 2u);

    // Asking to grow does not help on a mapped file. A failed seek also drops the old position, so
    // the cursor cannot go on handing out the previous page.
    for (std::uint32_t page : { 2u, 5u }) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(cursor.seek(page, true));
        EXPECT_EQ(cursor.data(), nullptr);
        EXPECT_EQ(cursor.validBytes(), 0u);
    }
    EXPECT_FALSE(cursor.seek(2, false)) << "beyond the page count without grow";
    EXPECT_EQ(cursor.data(), nullptr);
    // A reader that takes a larger page count from a header gets no data either.
    file->setPageCount(8);
    // With the count raised to 8, page 3 passes the count check, but its offset of 24576 lies
    // beyond the 10000 mapped bytes and is refused all the same.
    EXPECT_FALSE(cursor.seek(3, false));
    // A failed seek does not spoil the cursor; the next valid one brings it back to the start of
    // the same view.
    ASSERT_TRUE(cursor.seek(0, false));
    EXPECT_EQ(cursor.data(), view);
}

// A file of one and a half pages: every kind reads its last, partial page
// through a cursor that does not grow the file, and stops after it.
TEST_F(Cache, EveryKindReadsAFileOfOneAndAHalfPagesThroughItsEnd)
{
    const std::string bytes = pageBytes(0) + pageBytes(1, 'A', kPage / 2);
    mountContainer({ { "half.dat", bytes } });
    ASSERT_TRUE(root.writeFile(u"\\half.dat", bytes));
    struct Case {
        const char* kind;
        const WCHAR* path;
        std::uint32_t validBytes; // of the last page
    };
    // The file is 8192 + 4096 = 12288 bytes. The mapped view ends with the file, so its last page
    // has 4096 valid bytes; the other two kinds read into a full page buffer and report 8192.
    const Case cases[] = {
        { "mapped", u"\\half.dat", kPage / 2 },
        { "read-through", u"\\maps\\half.dat", kPage },
        { "buffered", u"\\half.dat", kPage },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new cache for each case: the mapped and the buffered case use the same path, and a
        // shared cache could answer the later one with the earlier object.
        BlockCacheHandle cache = BlockCache::create(64);
        CachedFileHandle file;
        if (std::string(c.kind) == "mapped")
            cache->openMapped(file, 0, c.path, 2, 0, 1, kPage);
        else if (std::string(c.kind) == "read-through")
            cache->openCached(file, 0, c.path, 2, 0, 1, kPage);
        else
            cache->openBuffered(file, c.path, 1, kPage);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->pageCount(), 2u);
        PageCursor cursor(file, 0);
        ASSERT_NE(cursor.data(), nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor.data()), kPage), pageBytes(0));
        ASSERT_TRUE(cursor.seek(1, false));
        EXPECT_EQ(cursor.validBytes(), c.validBytes);
        const std::string last(reinterpret_cast<const char*>(cursor.data()), c.validBytes);
        EXPECT_EQ(last.substr(0, kPage / 2), pageBytes(1, 'A', kPage / 2));
        // For the mapped case both sides are empty, as 4096 - 4096 = 0. For the others this checks
        // 4096 zero bytes after the end of the data.
        EXPECT_EQ(last.substr(kPage / 2), std::string(c.validBytes - kPage / 2, '\0'))
            << "zeros past the end";
        EXPECT_FALSE(cursor.seek(2, false));
        cursor.reset();
        EXPECT_TRUE(cache->closeFile(file));
    }
}

TEST_F(Cache, CursorOnAReadThroughFileLoadsAPagePerSeek)
{
    mountContainer({ { "r.dat", pagesOf(3) } });
    BlockCacheHandle cache = BlockCache::create(64);
    CachedFileHandle file;
    cache->openCached(file, 0, u"\\maps\\r.dat", 2, 0, 1, kPage);
    ASSERT_TRUE(file);
    PageCursor cursor(file, 0);
    // Goes backwards, forwards and to the page it is already on, so that no order of reading is
    // taken for granted.
    for (std::uint32_t page : { 2u, 0u, 1u, 1u }) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(cursor.seek(page, false));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor.data()), kPage), pageBytes(page));
    }
    // The file has pages 0 to 2. Without grow, page 3 is refused and the count stays; the next
    // seek may grow and makes the count 5 to reach page 4.
    EXPECT_FALSE(cursor.seek(3, false));
    ASSERT_TRUE(cursor.seek(4, true)); // grows the file
    EXPECT_EQ(file->pageCount(), 5u);
    EXPECT_EQ(cursor.data()[0], 0);
}

// --- LRU order and budget ----------------------------------------------------

TEST_F(Cache, LruOrderAndBudget)
{
    // What is done to a cache holding four loaded pages. The two reload and close actions share
    // one call and differ in the checks that follow.
    enum class Action { SetCapacity8, SetCapacity16, CloseFile, CloseThenReload, CloseUnknown, OverBudget };
    struct Case {
        const char* name;
        std::optional<std::uint32_t> held; // page held by a cursor during the action
        Action action;
        // Lowering the capacity releases the oldest first, while closeFile goes from the newest to
        // the oldest.
        std::vector<std::uint32_t> released; // pages released by the action, in order
        std::uint32_t usedKB;
        // What closeFile returned; it stays false for the actions that do not call it.
        bool closeResult;
        bool openAfter;
    };
    // Pages 0 to 3 are loaded in order into a 32 KB budget: all four fit.
    const Case cases[] = {
        { "capacity below used", {}, Action::SetCapacity16, { 0, 1 }, 16, false, true },
        { "8 KB with one page held", 1, Action::SetCapacity8, { 0, 2, 3 }, 8, false, true },
        { "8 KB, nothing held", {}, Action::SetCapacity8, { 0, 1, 2 }, 8, false, true },
        { "closeFile while a block is held", 2, Action::CloseFile, { 3, 1, 0 }, 0, false, true },
        { "reload after closeFile", 2, Action::CloseThenReload, { 3, 1, 0 }, 8, false, true },
        { "closeFile of an unknown file", {}, Action::CloseUnknown, {}, 32, false, true },
        { "a fifth page over the budget", {}, Action::OverBudget, { 0 }, 32, false, true },
    };
    mountContainer({ { "lru.dat", pagesOf(6) } });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 32 KB are four pages of 8192 bytes. Every case starts from a cache of its own, so the
        // orders do not depend on earlier cases.
        BlockCacheHandle cache = BlockCache::create(32);
        CachedFileHandle file;
        cache->openCached(file, 0, u"\\maps\\lru.dat", 2, 0, 1, kPage);
        ASSERT_TRUE(file);
        PageListenerPtr recorderPtr(new Recorder);
        auto& rec = static_cast<Recorder&>(*recorderPtr);
        // Set before the first load, so that loads and releases can be matched up at the end.
        file->setListener(recorderPtr);
        // The handle is a temporary that ends with the statement, so all four blocks stay in the
        // cache with nobody holding them.
        for (std::uint32_t p = 0; p < 4; ++p)
            EXPECT_TRUE(file->getPage(p));
        ASSERT_EQ(cache->lru().usedBytes(), 32u * 1024);

        std::optional<PageCursor> cursor;
        if (c.held)
            cursor.emplace(file, *c.held);
        bool closed = false;
        switch (c.action) {
        case Action::SetCapacity8:
            cache->setCapacityKB(8);
            break;
        case Action::SetCapacity16:
            cache->setCapacityKB(16);
            break;
        case Action::CloseFile:
        case Action::CloseThenReload:
            closed = cache->closeFile(file);
            break;
        case Action::CloseUnknown: {
            // A cache that did not open the file refuses to close it and leaves the first cache's
            // blocks alone; an empty handle is refused as well.
            BlockCacheHandle other = BlockCache::create(8);
            closed = other->closeFile(file);
            EXPECT_FALSE(cache->closeFile(CachedFileHandle()));
            break;
        }
        case Action::OverBudget:
            EXPECT_TRUE(file->getPage(4));
            break;
        }
        EXPECT_EQ(rec.released, c.released);
        EXPECT_EQ(closed, c.closeResult);
        EXPECT_EQ(file->isOpen(), c.openAfter);
        if (c.action == Action::CloseThenReload) {
            // closeFile took the held block out of the lookup, so page 2 is read again into a
            // second buffer while the cursor keeps the old one. Two copies exist for a moment,
            // hence the different addresses.
            PageHandle again = file->getPage(2);
            ASSERT_TRUE(again);
            EXPECT_EQ(std::count(rec.loaded.begin(), rec.loaded.end(), 2u), 2) << "loaded anew";
            EXPECT_NE(again->data, cursor->data());
        }
        EXPECT_EQ(cache->lru().usedBytes(), c.usedKB * 1024);
        if (cursor) {
            const std::size_t before = rec.released.size();
            cursor.reset();
            // After closeFile the cursor was the last holder of its block. In the capacity case
            // the held block is still charged to the cache, so this check does not apply there.
            if (c.action == Action::CloseFile) {
                EXPECT_EQ(rec.released.size(), before + 1) << "the held block goes when the cursor lets go";
            }
        }
        EXPECT_TRUE(boxes.calls().empty());
        cache->clear();
        EXPECT_EQ(cache->lru().usedBytes(), 0u);
        // In the reload case five loads stand against five releases: pages 3, 1 and 0, the old
        // page 2, and its second copy.
        EXPECT_EQ(rec.loaded.size(), rec.released.size()) << "every block given back";
    }
}

TEST_F(Cache, GetHitsTheNewestEntryAndMovesAnOlderOneToTheFront)
{
    LruCache lru(3 * kPage);
    FakeFile file(&lru, u"f", 10);
    // The third and fourth lookup hit the newest entry, and the last one moves page 0 from the end
    // to the front. From the newest the order is then 0, 2, 1, after three loads.
    for (std::uint32_t p : { 0u, 1u, 2u, 2u, 0u }) // 0 becomes the newest again
        EXPECT_TRUE(file.getPage(p));
    EXPECT_EQ(file.loads, 3);
    // Leaves 3, 0, 2 in the cache. Pages 0 and 2 are then hits and the loads stay at 4; page 1 has
    // to be loaded again, which makes 5.
    EXPECT_TRUE(file.getPage(3)); // evicts the oldest: page 1
    EXPECT_EQ(file.releases, 1);
    EXPECT_TRUE(file.getPage(0));
    EXPECT_TRUE(file.getPage(2));
    EXPECT_EQ(file.loads, 4);
    EXPECT_TRUE(file.getPage(1));
    EXPECT_EQ(file.loads, 5);
}

// Many blocks of several files through a budget smaller than their working
// set, checked against a plain list kept in order of use: every lookup finds
// its own block, loads only what the list misses, and the oldest leaves first,
// while entries come and go in every order.
TEST_F(Cache, EveryBlockIsFoundAndTheOldestLeavesFirstAcrossManyFiles)
{
    // The budget in pages, which serves both the cache and the length of the reference list.
    constexpr std::uint32_t kBudget = 300;
    LruCache lru(kBudget * kPage);
    std::vector<std::unique_ptr<FakeFile>> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(std::make_unique<FakeFile>(&lru, u"f", 500, kPage));
    std::list<std::pair<std::size_t, std::uint32_t>> inUseOrder; // newest first
    // A fixed seed makes every run take the same steps, so a failing step number can be
    // reproduced.
    std::mt19937 rng(7);
    int loads = 0;
    for (int step = 0; step < 20000; ++step) {
        const std::size_t f = rng() % files.size();
        // Three picks in four fall on the first 140 pages of a file. These 3 * 140 = 420 favoured
        // blocks compete for 300 places, giving a mix of hits and evictions; the rest range over
        // all 500 pages.
        const std::uint32_t page = rng() % 4 != 0 ? rng() % 140 : rng() % 500;
        const auto it = std::find(inUseOrder.begin(), inUseOrder.end(), std::make_pair(f, page));
        if (it != inUseOrder.end()) {
            inUseOrder.splice(inUseOrder.begin(), inUseOrder, it);
        } else {
            ++loads;
            inUseOrder.emplace_front(f, page);
            // At most one entry is added per step, so removing a single one restores the limit.
            if (inUseOrder.size() > kBudget)
                inUseOrder.pop_back();
        }
        // The handle ends with the step, so no block is held when the next one is loaded and the
        // cache is free to evict the oldest, as the list does.
        PageHandle h = files[f]->getPage(page);
        ASSERT_TRUE(h && h->data);
        ASSERT_EQ(h->file, files[f].get());
        ASSERT_EQ(h->page, page);
        // The first byte carries the low eight bits of the page number, so page 300 shows 44; it
        // tells a block's contents apart from its key.
        ASSERT_EQ(h->data[0], BYTE(page));
        // Compared at every step, so that a wrong eviction shows up at the first lookup it affects
        // and not just in the final sum.
        ASSERT_EQ(files[0]->loads + files[1]->loads + files[2]->loads, loads) << "step " << step;
    }
    EXPECT_EQ(lru.usedBytes(), kBudget * kPage);
    lru.clear();
    for (auto& f : files)
        EXPECT_EQ(f->loads, f->releases);
}

TEST_F(Cache, ABudgetExceededByHeldBlocksIsReportedAndKept)
{
    // Room for one page. The first is still held when the second arrives, so it cannot be evicted,
    // and the load succeeds at 16384 bytes, over the budget, with one box.
    LruCache lru(kPage);
    FakeFile file(&lru, u"f", 10);
    PageHandle held = file.getPage(0);
    PageHandle second = file.getPage(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(lru.usedBytes(), 2 * kPage);
    auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].text == u"mapdata/cache/lrucache.cpp");
    held = PageHandle();
    second = PageHandle();
    // With both handles dropped the two old blocks can go, and the usage falls from two pages back
    // to one.
    EXPECT_TRUE(file.getPage(2)); // the next insertion makes room again
    EXPECT_EQ(lru.usedBytes(), kPage);
}

TEST_F(Cache, AFailingLoadGivesUpAfterABoundedNumberOfPasses)
{
    testsupport::DebugCapture debug;
    LruCache lru(4 * kPage);
    FakeFile good(&lru, u"good", 4);
    FakeFile bad(&lru, u"bad", 4);
    // A block nobody holds, loaded beforehand so that evictions made for the failing load can be
    // counted.
    EXPECT_TRUE(good.getPage(0));
    bad.failing = true;

    // No pause between the passes: under a virtual clock the load is
    // caught at its first one.
    testsupport::VirtualClock clock;
    EXPECT_TRUE(clock.runsWithoutTimedWait([&] { EXPECT_FALSE(bad.getPage(1)); }));
    // Each pass tries the load once and writes one debug line, so both counts equal the limit.
    // After the last pass the caller gets an empty handle.
    EXPECT_EQ(bad.loads, LruCache::kMaxLoadPasses);
    const auto lines = debug.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"NO_MEMORY_IN_CACHE"), LruCache::kMaxLoadPasses);
    EXPECT_EQ(good.releases, 1) << "the retry evicted every block not in use";
    // The good block was evicted and the failed one is not charged, so nothing remains.
    EXPECT_EQ(lru.usedBytes(), 0u);

    // A cursor on the failing file has no data; once the file loads again it does.
    CachedFileHandle handle(new FakeFile(&lru, u"bad2", 4));
    static_cast<FakeFile&>(*handle).failing = true;
    // Building a cursor on a page that cannot be loaded leaves it without data but usable, so the
    // same cursor can seek later.
    PageCursor cursor(handle, 0);
    EXPECT_EQ(cursor.data(), nullptr);
    static_cast<FakeFile&>(*handle).failing = false;
    EXPECT_TRUE(cursor.seek(1, false));
}

TEST_F(Cache, ClearClosesEveryFile)
{
    ASSERT_TRUE(root.writeFile(u"\\a.dat", pagesOf(1)));
    mountContainer({ { "b.dat", pagesOf(2) } });
    BlockCacheHandle cache = BlockCache::create(64);
    CachedFileHandle a, b;
    cache->openMapped(a, 0, u"\\a.dat", 2, 0, 1, kPage);
    cache->openCached(b, 0, u"\\maps\\b.dat", 2, 0, 1, kPage);
    // Both handles are temporaries that end with this statement, so clear() finds no block in use.
    // The usage is 12 bytes for the view and 8192 for the loaded page, 8204 together.
    EXPECT_TRUE(a->getPage(0) && b->getPage(1));
    EXPECT_EQ(cache->lru().usedBytes(), 12 + kPage);
    cache->clear();
    EXPECT_EQ(cache->lru().usedBytes(), 0u);
    EXPECT_FALSE(a->isOpen());
    EXPECT_FALSE(b->isOpen());
    // clear() also takes away the openers' claims, so closing afterwards finds nothing to close.
    EXPECT_FALSE(cache->closeFile(a));
    CachedFileHandle again;
    // The old handle keeps the closed object alive, so its address cannot be reused, and a
    // different pointer proves that the path got a new object.
    EXPECT_NE(cache->openMapped(again, 0, u"\\a.dat", 2, 0, 1, kPage).get(), a.get());
}

// --- Threads -----------------------------------------------------------------

} // namespace
