/*
 * Checks three file classes that share the same open, read, write, seek and tell calls, and the
 * heap helpers. HandleFile and StdioFile run through the same steps, with a flag choosing the
 * class and the expected result where they differ: what a mode number does and what seek returns.
 * MemoryFile is tested apart, since it only reads and has its own seek results. Files are prepared
 * and inspected through the fixture's root, so the tests compare what was really stored and not
 * just what the class reports.
 */
#include "foundation/filestream.h"

#include "foundation/heap.h"

#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

class FileStream : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
};

std::unique_ptr<IFileStream> make(bool handle)
{
    if (handle)
        return std::make_unique<HandleFile>();
    return std::make_unique<StdioFile>();
}

TEST_F(FileStream, OpenModesOfBothFiles)
{
    struct Case {
        bool handle;
        int mode;
        bool opensMissing; // a missing file is created
        const char* afterOpen; // an existing "hello" while open; null when the open fails
        bool keptAfterClose; // the existing file is still there after close
    };
    // HandleFile empties an existing file in modes 3 and 5, which do not create a missing one, and
    // deletes the file on close in 4 and 5. StdioFile empties in 1, 3 and 5, creates in 1 to 5 and
    // keeps the file in every mode. Both refuse 6 and -1.
    const Case cases[] = {
        { true, 0, false, "hello", true },
        { true, 1, true, "hello", true }, // opens for writing without emptying
        { true, 2, true, "hello", true },
        { true, 3, false, "", true },
        { true, 4, true, "hello", false },
        { true, 5, false, "", false },
        { true, 6, false, nullptr, true },
        { true, -1, false, nullptr, true },
        { false, 0, false, "hello", true },
        { false, 1, true, "", true },
        { false, 2, true, "hello", true },
        { false, 3, true, "", true },
        { false, 4, true, "hello", true },
        { false, 5, true, "", true },
        { false, 6, false, nullptr, true },
        { false, -1, false, nullptr, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.handle ? "HandleFile" : "StdioFile") + " mode " + std::to_string(c.mode));

        std::unique_ptr<IFileStream> missing = make(c.handle);
        EXPECT_EQ(missing->open(u"\\missing.bin", c.mode), c.opensMissing);
        EXPECT_EQ(missing->isOpen(), c.opensMissing);
        EXPECT_EQ(root.readFile(u"\\missing.bin").has_value(), c.opensMissing);
        // Destroyed without close(), so for HandleFile in mode 4 the destructor must lead to the
        // deletion as well.
        missing.reset();
        std::optional<std::string> left = root.readFile(u"\\missing.bin");
        EXPECT_EQ(left.has_value(), c.opensMissing && c.keptAfterClose);
        if (left) {
            EXPECT_EQ(*left, "");
        }
        ::unlink(root.hostPath(u"\\missing.bin").c_str());

        ASSERT_TRUE(root.writeFile(u"\\file.bin", "hello"));
        std::unique_ptr<IFileStream> existing = make(c.handle);
        EXPECT_EQ(existing->open(u"\\FILE.bin", c.mode), c.afterOpen != nullptr);
        if (c.afterOpen) {
            EXPECT_EQ(root.readFile(u"\\file.bin"), c.afterOpen);
        }
        // close() succeeds also when the open failed, as for modes 6 and -1.
        EXPECT_TRUE(existing->close());
        EXPECT_FALSE(existing->isOpen());
        EXPECT_EQ(root.readFile(u"\\file.bin").has_value(), c.keptAfterClose);
    }
}

TEST_F(FileStream, ReadWriteSeekAndTell)
{
    for (bool handle : { true, false }) {
        SCOPED_TRACE(handle ? "HandleFile" : "StdioFile");
        std::unique_ptr<IFileStream> file = make(handle);
        // The flag counts as 1 or 0. Mode 3 would not do for HandleFile, which needs an existing
        // file there.
        ASSERT_TRUE(file->open(u"\\data.bin", 3 - handle)); // a new file: stdio mode 3, handle mode 2
        EXPECT_TRUE(file->write("abc", 3));
        EXPECT_TRUE(file->writeBytes("def", 3));
        EXPECT_EQ(file->tell(), 6);

        // The handle file reports the new position, the stdio file 0.
        EXPECT_EQ(file->seek(2, 0), handle ? 2 : 0);
        // The second argument picks the origin: 0 the start, 1 the current position, 2 the end.
        // Here 2 + 1 = 3; after two bytes are read, -1 from the end at 6 gives 5.
        EXPECT_EQ(file->seek(1, 1), handle ? 3 : 0);
        EXPECT_EQ(file->tell(), 3);
        char buffer[8] = {};
        EXPECT_TRUE(file->read(buffer, 2));
        EXPECT_EQ(std::string(buffer, 2), "de");
        EXPECT_EQ(file->seek(-1, 2), handle ? 5 : 0);
        EXPECT_TRUE(file->readBytes(buffer, 1));
        EXPECT_EQ(buffer[0], 'f');

        // At the end of the file nothing more comes.
        EXPECT_FALSE(file->readBytes(buffer, 1));
        EXPECT_EQ(file->seek(0, 2), handle ? 6 : 0);
        EXPECT_FALSE(file->read(buffer, 1));
        // A read of zero bytes succeeds even at the end.
        EXPECT_TRUE(file->readBytes(buffer, 0));
        EXPECT_TRUE(file->close());
        EXPECT_EQ(root.readFile(u"\\data.bin"), "abcdef");
        ::unlink(root.hostPath(u"\\data.bin").c_str());
    }
}

TEST_F(FileStream, OpenOnSearchPathClosesTheOldFileFirst)
{
    // Deletion on close shows that the old file was closed, also when the
    // new open fails.
    ASSERT_TRUE(root.writeFile(u"\\old.bin", "x"));
    ASSERT_TRUE(root.writeFile(u"\\new.bin", "y"));
    HandleFile file;
    ASSERT_TRUE(file.open(u"\\old.bin", 4));
    EXPECT_FALSE(openOnSearchPath(file, u"\\missing.bin", 0));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(root.readFile(u"\\old.bin").has_value());

    // Opening an open file closes it first.
    ASSERT_TRUE(file.open(u"\\new.bin", 4));
    ASSERT_TRUE(file.open(u"\\other.bin", 2));
    EXPECT_FALSE(root.readFile(u"\\new.bin").has_value());
    EXPECT_TRUE(file.close());

    ASSERT_TRUE(root.writeFile(u"\\new.bin", "y"));
    StdioFile stdio;
    ASSERT_TRUE(stdio.open(u"\\new.bin", 0));
    EXPECT_TRUE(openOnSearchPath(stdio, u"\\new.bin", 2));
    // The failed open has still closed new.bin, so the stream ends up closed and not back on its
    // old file.
    EXPECT_FALSE(openOnSearchPath(stdio, u"\\missing.bin", 0));
    EXPECT_FALSE(stdio.isOpen());
}

TEST_F(FileStream, MemoryFileHoldsTheWholeFile)
{
    ASSERT_TRUE(root.writeFile(u"\\ten.bin", "0123456789"));
    MemoryFile file;
    EXPECT_FALSE(file.open(u"\\ten.bin", 2)); // only mode 0 opens
    EXPECT_FALSE(file.open(u"\\missing.bin", 0));
    EXPECT_FALSE(file.isOpen());
    ASSERT_TRUE(file.open(u"\\ten.bin", 0));
    EXPECT_EQ(file.tell(), 0);

    // Seek results are offsets: 0 from the start, the old position when
    // moving, the new one from the end.
    EXPECT_EQ(file.seek(0, 2), 10);
    EXPECT_EQ(file.tell(), 10);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.seek(3, 0), 0);
    EXPECT_EQ(file.seek(2, 1), 3);
    EXPECT_EQ(file.tell(), 5);
    char buffer[8] = {};
    EXPECT_TRUE(file.read(buffer, 3));
    EXPECT_EQ(std::string(buffer, 3), "567");
    // From the end MemoryFile subtracts the offset: 10 - 4 = 6. The other two classes add it and
    // take -1 to step back one byte.
    EXPECT_EQ(file.seek(4, 2), 6);
    EXPECT_TRUE(file.readBytes(buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "6789");

    // A read past the end copies nothing and keeps the position.
    EXPECT_EQ(file.seek(8, 0), 0);
    // The dots would reveal a partial copy: 8 + 3 = 11 exceeds the length of 10.
    std::memset(buffer, '.', sizeof buffer);
    EXPECT_FALSE(file.readBytes(buffer, 3));
    EXPECT_EQ(std::string(buffer, 3), "...");
    EXPECT_EQ(file.tell(), 8);
    EXPECT_FALSE(file.write("x", 1));
    EXPECT_FALSE(file.writeBytes("x", 1));

    // A position outside the buffer leaves the file unusable until moved back.
    file.seek(11, 0);
    EXPECT_FALSE(file.isOpen());
    // Even a read of 0 bytes fails here, though it succeeds at the end of a file.
    EXPECT_FALSE(file.read(buffer, 0));
    // The position 11 was kept, so the relative move leads to 9, inside the buffer again.
    file.seek(-2, 1);
    EXPECT_TRUE(file.isOpen());

    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file.isOpen());
}

TEST_F(FileStream, MemoryFileOfAnEmptyFile)
{
    ASSERT_TRUE(root.writeFile(u"\\empty.bin", ""));
    MemoryFile file;
    // A length of 0 still makes an open file: position 0 is both its start and its end.
    ASSERT_TRUE(openOnSearchPath(file, u"\\empty.bin", 0));
    EXPECT_EQ(file.seek(0, 2), 0);
    char c = 0;
    EXPECT_TRUE(file.read(&c, 0));
    EXPECT_FALSE(file.read(&c, 1));
}

// Standard malloc(0) may return null; heapMalloc must instead give each caller a block of its own,
// and heapFree must accept those blocks as well as null.
TEST(Heap, ZeroSizedBlocksAreDistinct)
{
    void* a = heapMalloc(0);
    void* b = heapMalloc(0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(a, b);
    heapFree(a);
    heapFree(b);
    heapFree(nullptr);
}

} // namespace
