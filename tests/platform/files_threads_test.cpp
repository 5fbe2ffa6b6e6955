#include "platform/files/files.h"
#include "platform/kernel/lasterror.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Several threads open, map, search and close files of one folder under
// differently cased names; the open-file table, the name cache and the view
// table must stay consistent, and every handle must be gone at the end.
TEST(FilesThreads, ConcurrentOpensMapsAndSearches)
{
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(root.writeFile(u"\\Maps\\Shared.FSR", std::string(0x10000, 's')));
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            std::u16string own = u"\\maps\\own" + std::u16string(1, char16_t(u'0' + t)) + u".bin";
            for (int i = 0; i < 50; ++i) {
                HANDLE shared = CreateFileForMappingW(i % 2 ? u"\\MAPS\\shared.fsr" : u"/maps/SHARED.fsr",
                    GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
                HANDLE mapping = shared == INVALID_HANDLE_VALUE
                    ? HANDLE()
                    : CreateFileMappingW(shared, nullptr, PAGE_READONLY, 0, 0, nullptr);
                const char* view = mapping
                    ? static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0))
                    : nullptr;
                if (!view || view[0xFFFF] != 's')
                    ++failures;
                if (mapping)
                    CloseHandle(mapping);
                if (view)
                    UnmapViewOfFile(view);

                HANDLE mine = CreateFileW(own.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
                DWORD written = 0;
                if (mine == INVALID_HANDLE_VALUE || !WriteFile(mine, "x", 1, &written, nullptr))
                    ++failures;
                CloseHandle(mine);

                WIN32_FIND_DATAW data;
                HANDLE find = FindFirstFileW(u"\\MAPS\\*.fsr", &data);
                if (find == INVALID_HANDLE_VALUE || std::u16string(data.cFileName) != u"Shared.FSR")
                    ++failures;
                FindClose(find);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(platform::handles::count(), 0u);
    // Every file opened for deletion on close is gone; the shared one is not.
    EXPECT_EQ(GetFileAttributesW(u"\\maps\\own0.bin"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(u"\\maps\\shared.fsr"), FILE_ATTRIBUTE_NORMAL);
}

} // namespace
