/*
 * Writes compound files through the storage calls and checks the bytes that reach the disk, either
 * with the test library's own CompoundFileReader or field by field at known offsets. writeDoc runs
 * the whole path: create the document, create, write and release each stream, commit, then release
 * the storage. Other tests damage a good file to see the reader refuse it, or provoke refusals and
 * then list the directory to see that no temporary file stays. Every file lies under the fixture's
 * temporary device root.
 */
#include "platform/files/structuredstorage.h"

#include "platform/files/byteio.h"
#include "testsupport/platform/compoundfilereader.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class StructuredStorage : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;

    // Writes one document with the given streams; the result of the commit.
    HRESULT writeDoc(const char16_t* path,
        const std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>>& streams)
    {
        // The streams are released before the commit, and the storage after it. When the document
        // cannot be created there is nothing to release, so the error goes straight back.
        IStorage* storage = nullptr;
        HRESULT hr = StgCreateDocfile(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage);
        if (FAILED(hr))
            return hr;
        for (const auto& [name, bytes] : streams) {
            IStream* stream = nullptr;
            hr = storage->CreateStream(name.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
            EXPECT_EQ(hr, S_OK);
            if (FAILED(hr))
                break;
            ULONG written = 0;
            EXPECT_EQ(stream->Write(bytes.data(), ULONG(bytes.size()), &written), S_OK);
            EXPECT_EQ(written, bytes.size());
            stream->Release();
        }
        hr = storage->Commit(STGC_DEFAULT);
        storage->Release();
        return hr;
    }

    // A file that cannot be read comes back as an empty vector, which the size checks of the
    // callers turn into a failure.
    std::vector<std::uint8_t> fileBytes(const char16_t* path)
    {
        auto text = root.readFile(path);
        return text ? std::vector<std::uint8_t>(text->begin(), text->end()) : std::vector<std::uint8_t> {};
    }

    // Lists the host directory itself rather than asking the storage calls, so a leftover
    // temporary file shows whatever its name.
    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        DIR* dir = opendir(root.path().c_str());
        while (dirent* e = readdir(dir)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                list.push_back(n);
        }
        closedir(dir);
        return list;
    }
};

// i * 7 alone repeats every 256 bytes, which would make all 512-byte sectors alike. The term i /
// 251 shifts the values by 2 or 3 from one sector to the next, so sectors swapped or written twice
// show up in a comparison.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i)
        v[i] = std::uint8_t((i * 7 + seed + i / 251) & 0xFF);
    return v;
}

TEST_F(StructuredStorage, StreamsOfEverySizeClassReadBack)
{
    // Around the mini-stream cutoff, empty, and several in one file so the
    // directory tree has more than one node.
    // Appended one by one: GCC 12 at -O2 misreads the copies out of an
    // initializer list of these pairs as reading past a name's literal.
    std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> streams;
    // Streams shorter than 4096 bytes go to the mini stream and longer ones to sectors of their
    // own, so 4095, 4096 and 4097 stand on both sides of the change and exactly on it.
    streams.emplace_back(u"Book", pattern(4096, 1));
    streams.emplace_back(u"Empty", std::vector<std::uint8_t>());
    streams.emplace_back(u"One", pattern(1, 2));
    streams.emplace_back(u"Below", pattern(4095, 3));
    streams.emplace_back(u"Above", pattern(4097, 4));
    streams.emplace_back(u"Middle", pattern(100, 5));
    ASSERT_EQ(writeDoc(u"\\doc.xls", streams), S_OK);
    testsupport::CompoundFileReader reader;
    ASSERT_TRUE(reader.parse(fileBytes(u"\\doc.xls")));
    EXPECT_EQ(reader.entries()[0].name, u"Root Entry");
    for (const auto& [name, bytes] : streams) {
        auto read = reader.stream(name);
        ASSERT_TRUE(read) << std::string(name.begin(), name.end());
        EXPECT_EQ(*read, bytes) << std::string(name.begin(), name.end());
    }
    // Red nodes never have red children.
    const auto& e = reader.entries();
    // Colour 0 is red and 1 black; 0xFFFFFFFF means no sibling and must not be used as an index.
    for (const auto& entry : e) {
        for (std::uint32_t link : { entry.left, entry.right }) {
            if (entry.color == 0 && link != 0xFFFFFFFFU) {
                EXPECT_EQ(e[link].color, 1);
            }
        }
    }
    // The document is the only file left, so the commit has also cleared away its temporary file.
    EXPECT_EQ(names(), std::vector<std::string> { "doc.xls" });
}

TEST_F(StructuredStorage, LargeStreamNeedsDifatSectors)
{
    // More than 109 FAT sectors (109 * 128 sectors of 512 bytes).
    std::vector<std::uint8_t> big = pattern(110u * 128 * 512 + 1000, 9);
    ASSERT_EQ(writeDoc(u"\\big.xls", { { u"Book", big } }), S_OK);
    testsupport::CompoundFileReader reader;
    ASSERT_TRUE(reader.parse(fileBytes(u"\\big.xls")));
    EXPECT_GT(reader.fatSectors(), 109u);
    EXPECT_GE(reader.difatSectors(), 1u);
    auto read = reader.stream(u"Book");
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == big);
}

TEST_F(StructuredStorage, HeaderAndSectorsOfOneSmallStreamByHand)
{
    std::vector<std::uint8_t> data = pattern(100, 7);
    ASSERT_EQ(writeDoc(u"\\small.xls", { { u"Book", data } }), S_OK);
    // Sector n starts at 512 * (n + 1), since the header takes the first 512 bytes: sectors 0 to 3
    // lie at 512, 1024, 1536 and 2048. The offsets below all follow from this.
    std::vector<std::uint8_t> bytes = fileBytes(u"\\small.xls");
    // Header, mini stream, mini FAT, directory, FAT.
    ASSERT_EQ(bytes.size(), 5u * 512);
    const std::uint8_t head[] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    EXPECT_TRUE(std::equal(head, head + 8, bytes.begin()));
    auto u16 = [&bytes](std::size_t at) { return unsigned(bytes[at] | (bytes[at + 1] << 8)); };
    // The top byte is made unsigned before its shift; as an int, a value of 0x80 or more would be
    // moved into the sign bit.
    auto u32 = [&bytes](std::size_t at) {
        return unsigned(
            bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (unsigned(bytes[at + 3]) << 24));
    };
    EXPECT_EQ(u16(24), 0x3Eu);
    EXPECT_EQ(u16(26), 3u);
    EXPECT_EQ(u16(28), 0xFFFEu);
    // The sizes are stored as powers of two: 9 gives sectors of 512 bytes and 6 gives mini sectors
    // of 64.
    EXPECT_EQ(u16(30), 9u);
    EXPECT_EQ(u16(32), 6u);
    EXPECT_EQ(u32(44), 1u); // FAT sectors
    EXPECT_EQ(u32(48), 2u); // directory
    // The cutoff: the 100 bytes of Book lie below it and so go to the mini stream.
    EXPECT_EQ(u32(56), 4096u);
    EXPECT_EQ(u32(60), 1u); // mini FAT
    EXPECT_EQ(u32(64), 1u);
    EXPECT_EQ(u32(68), 0xFFFFFFFEu); // no DIFAT sector
    EXPECT_EQ(u32(72), 0u);
    // The header's own list of FAT sectors starts here; one entry is used and the next is free.
    EXPECT_EQ(u32(76), 3u); // the FAT sector
    EXPECT_EQ(u32(80), 0xFFFFFFFFu);
    // Mini stream: the data, padded to two mini sectors.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 512));
    // 100 bytes need two mini sectors, 128 bytes in all, and the 28 left over are zero.
    EXPECT_EQ(bytes[512 + 100], 0);
    // Mini FAT: 0 -> 1 -> end.
    EXPECT_EQ(u32(1024), 1u);
    EXPECT_EQ(u32(1028), 0xFFFFFFFEu);
    EXPECT_EQ(u32(1032), 0xFFFFFFFFu);
    // Directory: root entry then "Book".
    const std::size_t root = 1536, book = 1536 + 128;
    EXPECT_EQ(u16(root), unsigned('R'));
    // The name length counts bytes with the terminator: "Root Entry" is 11 units or 22 bytes, and
    // "Book" below is 5 units or 10 bytes.
    EXPECT_EQ(u16(root + 64), 22u);
    EXPECT_EQ(bytes[root + 66], 5);
    EXPECT_EQ(u32(root + 76), 1u); // child
    EXPECT_EQ(u32(root + 116), 0u); // mini stream's first sector
    // The root's size is that of the whole mini stream, two mini sectors of 64, not the 100 bytes
    // stored in it.
    EXPECT_EQ(u32(root + 120), 128u);
    EXPECT_EQ(u16(book), unsigned('B'));
    EXPECT_EQ(u16(book + 6), unsigned('k'));
    EXPECT_EQ(u16(book + 64), 10u);
    EXPECT_EQ(bytes[book + 66], 2);
    EXPECT_EQ(bytes[book + 67], 1); // black
    EXPECT_EQ(u32(book + 68), 0xFFFFFFFFu);
    EXPECT_EQ(u32(book + 72), 0xFFFFFFFFu);
    // For a stream this small the start is a mini sector number, so 0 means the start of the mini
    // stream and not sector 0 of the file.
    EXPECT_EQ(u32(book + 116), 0u);
    EXPECT_EQ(u32(book + 120), 100u);
    EXPECT_EQ(u16(1536 + 2 * 128 + 64), 0u); // unused entry
    EXPECT_EQ(u32(1536 + 2 * 128 + 68), 0xFFFFFFFFu);
    // FAT: three single-sector chains, then the FAT sector itself.
    EXPECT_EQ(u32(2048), 0xFFFFFFFEu);
    EXPECT_EQ(u32(2052), 0xFFFFFFFEu);
    EXPECT_EQ(u32(2056), 0xFFFFFFFEu);
    EXPECT_EQ(u32(2060), 0xFFFFFFFDu);
    EXPECT_EQ(u32(2064), 0xFFFFFFFFu);
}

TEST_F(StructuredStorage, ReaderRefusesDifatCountsBeyondTheFileAndLoopingChains)
{
    ASSERT_EQ(writeDoc(u"\\small.xls", { { u"Book", pattern(100, 7) } }), S_OK);
    const std::vector<std::uint8_t> good = fileBytes(u"\\small.xls");
    ASSERT_EQ(good.size(), 5u * 512);
    testsupport::CompoundFileReader reader;
    // The undamaged file must parse first; otherwise a refusal below would not show that the
    // patched fields caused it.
    ASSERT_TRUE(reader.parse(good));
    auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = std::uint8_t(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::size_t size; // the file cut to this many bytes
        std::uint32_t difatCount;
        std::uint32_t nextOfSector0; // the DIFAT link at the end of sector 0
    };
    // The good file has 4 sectors after its header, so a count of 5 is too high by itself. A count
    // of 3 could be true, and only the link from sector 0 back to sector 0 gives that case away.
    // Cut to 1024 bytes, the file keeps just the header and sector 0.
    const Case cases[] = {
        // The form of fuzz/corpus/compoundfile/difatloop.xls: once billions of steps.
        { "huge count, sector 0 links to itself", 1024, 0xFFFFFFFFu, 0 },
        { "count beyond the file's sectors", good.size(), 5, 0xFFFFFFFEu },
        { "chain comes back to sector 0", good.size(), 3, 0 },
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(good.begin(), good.begin() + std::ptrdiff_t(c.size));
        put32(bytes, 68, 0); // the first DIFAT sector
        put32(bytes, 72, c.difatCount);
        // The last 4 bytes of a 512-byte DIFAT sector hold the number of the next one; sector 0
        // starts at 512, so the link lies at 1020.
        put32(bytes, 512 + 508, c.nextOfSector0);
        EXPECT_FALSE(reader.parse(bytes)) << c.what;
    }
}

TEST_F(StructuredStorage, RefusalsLeaveNothingBehind)
{
    ASSERT_TRUE(root.writeFile(u"\\old.xls", "keep"));
    IStorage* storage = nullptr;
    EXPECT_EQ(StgCreateDocfile(u"\\old.xls", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
        STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(storage, nullptr);
    // The same call with STGM_SHARE_EXCLUSIVE succeeds further down, so the missing share flag is
    // what gets refused.
    EXPECT_EQ(StgCreateDocfile(u"\\new.xls", STGM_READWRITE, 0, &storage), STG_E_INVALIDFLAG);
    EXPECT_EQ(StgCreateDocfile(u"\\missing\\new.xls", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
        STG_E_PATHNOTFOUND);

    // The file appears while the document is open: the move refuses it and
    // the temporary file goes.
    ASSERT_EQ(StgCreateDocfile(u"\\late.xls", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage), S_OK);
    IStream* stream = nullptr;
    const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    ASSERT_EQ(storage->CreateStream(u"Book", mode, 0, 0, &stream), S_OK);
    IStream* other = nullptr;
    // Stream names that differ only in case count as the same name.
    EXPECT_EQ(storage->CreateStream(u"BOOK", mode, 0, 0, &other), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(storage->CreateStream(u"a/b", mode, 0, 0, &other), STG_E_INVALIDNAME);
    EXPECT_EQ(storage->CreateStream(u"", mode, 0, 0, &other), STG_E_INVALIDNAME);
    EXPECT_EQ(other, nullptr);
    ASSERT_TRUE(root.writeFile(u"\\late.xls", "other"));
    EXPECT_EQ(storage->Commit(STGC_DEFAULT), STG_E_FILEALREADYEXISTS);
    // Starts at 1 so that the 0 expected below must have been written by the refused call.
    ULONG written = 1;
    // After the failed commit the stream object still answers, but only to say that its document
    // is gone.
    EXPECT_EQ(stream->Write("x", 1, &written), STG_E_REVERTED);
    EXPECT_EQ(written, 0u);
    // The storage goes first on purpose of the order being allowed: the stream is released after
    // its parent and must still be valid.
    storage->Release();
    stream->Release();
    // The file that came in between keeps its own content, so the refused commit has not written
    // over it.
    EXPECT_EQ(root.readFile(u"\\late.xls"), std::optional<std::string>("other"));
    auto list = names();
    // readdir gives names in no set order, so they are sorted before the comparison.
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string> { "late.xls", "old.xls" }));
}

} // namespace
