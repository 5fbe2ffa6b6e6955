#include "platform/files/atomicfile.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// A file written beside another takes its place where DeleteFileW and
// MoveFileW would let the other go; where they would not, both stay as they
// were.
TEST(PlaceWrittenFile, TakesTheOldFilesPlaceOnlyWhereItMayGo)
{
    constexpr DWORD kNone = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        const char* old; // null: no old file; "": a folder in its place
        bool readOnly;
        DWORD handleShare; // a handle held on the old file, kNone for none
        DWORD error; // ERROR_SUCCESS when the written file takes the place
    };
    const Case cases[] = {
        { "no old file", nullptr, false, kNone, ERROR_SUCCESS },
        { "an old file", "old", false, kNone, ERROR_SUCCESS },
        { "read-only", "old", true, kNone, ERROR_ACCESS_DENIED },
        { "a folder", "", false, kNone, ERROR_ACCESS_DENIED },
        { "a handle sharing reading", "old", false, FILE_SHARE_READ, ERROR_SHARING_VIOLATION },
        { "a handle sharing deletion", "old", false, FILE_SHARE_READ | FILE_SHARE_DELETE, ERROR_SUCCESS },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDeviceRoot root;
        ASSERT_TRUE(root.writeFile(u"\\a.xls.new", "new"));
        if (c.old && *c.old) {
            ASSERT_TRUE(root.writeFile(u"\\a.xls", c.old));
        } else if (c.old) {
            ASSERT_TRUE(root.makeDir(u"\\a.xls"));
        }
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(u"\\a.xls", FILE_ATTRIBUTE_READONLY));
        }
        HANDLE handle = c.handleShare == kNone
            ? INVALID_HANDLE_VALUE
            : CreateFileW(u"\\a.xls", GENERIC_READ, c.handleShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_EQ(handle == INVALID_HANDLE_VALUE, c.handleShare == kNone);

        SetLastError(ERROR_SUCCESS);
        const bool placed
            = platform::placeWrittenFile(root.hostPath(u"\\a.xls.new"), root.hostPath(u"\\a.xls"));
        EXPECT_EQ(placed, c.error == ERROR_SUCCESS);
        EXPECT_EQ(GetLastError(), c.error);
        if (placed) {
            EXPECT_EQ(root.readFile(u"\\a.xls"), "new");
            EXPECT_FALSE(root.readFile(u"\\a.xls.new"));
        } else {
            EXPECT_EQ(root.readFile(u"\\a.xls.new"), "new");
            if (c.old && *c.old)
                EXPECT_EQ(root.readFile(u"\\a.xls"), c.old);
        }
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        SetFileAttributesW(u"\\a.xls", FILE_ATTRIBUTE_NORMAL);
    }
}

} // namespace
