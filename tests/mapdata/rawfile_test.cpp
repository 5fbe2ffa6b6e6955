/*
 * Exercises RawFile on real files in a temporary device root: open, seek, read, write, truncate
 * and close, then its use as the source for gentable::readFsrHeader. The four numbers given to
 * open() are table indices for access, creation, sharing and access hint, in that order. One
 * object is reopened several times, so a failed open has to leave it closed and a close has to
 * leave it reusable.
 */
#include "mapdata/cache/rawfile.h"

#include "mapdata/tables/gentable.h"
#include "platform/kernel/lasterror.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <string>

TEST(RawFile, ReadsSeeksWritesAndTruncates)
{
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(root.writeFile(u"\\Maps\\Data.bin", "0123456789"));

    RawFile file;
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.open(u"\\maps\\missing.bin", 0, 1, 2, 2));
    EXPECT_FALSE(file.isOpen());
    // Read an existing file, shared for reading, random access: the readers' mode.
    ASSERT_TRUE(file.open(u"\\MAPS\\data.BIN", 0, 1, 2, 2));
    EXPECT_EQ(file.size(), 10u);
    char buf[8] = {};
    EXPECT_EQ(file.seek(6, 0), 6u);
    // Eight bytes are asked for, but from offset 6 of 10 just four remain; a short count marks the
    // end of the file.
    EXPECT_EQ(file.read(buf, 8), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    // The second argument is the origin: 0 start, 1 current position, 2 end. So 10 - 3 = 7, and
    // from there 7 - 2 = 5.
    EXPECT_EQ(file.seek(-3, 2), 7u);
    EXPECT_EQ(file.seek(-2, 1), 5u);
    EXPECT_EQ(file.write("x", 1), 0u); // opened for reading only
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file.isOpen());
    // Closing a file that is already closed also reports success.
    EXPECT_TRUE(file.close());

    // Read and write, open always: write, then cut the file.
    ASSERT_TRUE(file.open(u"\\maps\\data.bin", 2, 2, 3, 0));
    EXPECT_EQ(file.seek(0, 2), 10u);
    EXPECT_EQ(file.write("AB", 2), 2u);
    EXPECT_EQ(file.size(), 12u);
    EXPECT_TRUE(file.truncate(3));
    EXPECT_EQ(file.size(), 3u);
    EXPECT_TRUE(file.close());
    EXPECT_EQ(root.readFile(u"\\maps\\data.bin").value_or("?"), "012");

    // Create new fails on an existing file; indices outside the tables fail.
    EXPECT_FALSE(file.open(u"\\maps\\data.bin", 1, 0, 0, 0));
    // Read directly after the failed open, before another call can replace the thread's error
    // code.
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // From here each call takes the readers' mode and puts one index just past its table.
    EXPECT_FALSE(file.open(u"\\maps\\data.bin", 3, 1, 2, 2));
    EXPECT_FALSE(file.open(u"\\maps\\data.bin", 0, 4, 2, 2));
    EXPECT_FALSE(file.open(u"\\maps\\data.bin", 0, 1, 4, 2));
    EXPECT_FALSE(file.open(u"\\maps\\data.bin", 0, 1, 2, 3));
}

TEST(RawFile, CarriesTheHeaderReader)
{
    testsupport::TempDeviceRoot root;
    testsupport::FsrWriter w({ FieldType::Text16, FieldType::Int32 }, 1);
    w.setScrambled(true);
    ASSERT_TRUE(w.add({ std::string("BERN"), std::int64_t(2) }));
    ASSERT_TRUE(w.add({ std::string("BERLIN"), std::int64_t(1) }));
    ASSERT_TRUE(w.write(root.hostPath(u"\\Cities.fsr")));

    RawFile file;
    ASSERT_TRUE(file.open(u"\\cities.fsr", 0, 1, 2, 2));
    FsrHeader h;
    ASSERT_EQ(gentable::readFsrHeader(file, h), gentable::HeaderError::Ok);
    EXPECT_TRUE(h.scrambled);
    EXPECT_EQ(h.recordCount, 2u);
    ASSERT_EQ(h.pageIndex.size(), 16u);
    // The index entry is the smallest key, although BERN was added first. It reads as plain text
    // even though the table is marked scrambled.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.pageIndex.data())), "BERLIN");
}
