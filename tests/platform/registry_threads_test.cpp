#include "platform/registry/registry.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

DWORD registryThreadsValue(const char16_t* name)
{
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Counters", 0, 0, &h) != ERROR_SUCCESS)
        return 0xFFFFFFFFu;
    DWORD value = 0xFFFFFFFEu;
    DWORD size = sizeof value;
    RegQueryValueExW(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(h);
    return value;
}

// Threads that change the registry at once, while another reads it: the
// files are written outside the registry's lock, but one after the other in
// the order of the changes, so the file last written holds every thread's
// last value, as the registry in memory does.
TEST(RegistryThreads, ConcurrentChangesLeaveTheLastStateInTheFile)
{
    testsupport::TempDeviceRoot root;
    platform::registry::reload();
    constexpr int kThreads = 4;
    constexpr DWORD kSets = 40;
    const std::u16string names[kThreads] = { u"a", u"b", u"c", u"d" };
    std::atomic<int> failures { 0 };
    std::atomic<bool> done { false };
    std::thread reader([&] {
        while (!done.load()) {
            const DWORD v = registryThreadsValue(u"a");
            if (v != 0xFFFFFFFFu && v != 0xFFFFFFFEu && v > kSets)
                ++failures;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            HKEY h;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Counters", 0, nullptr, 0, 0, nullptr, &h, nullptr)
                != ERROR_SUCCESS) {
                ++failures;
                return;
            }
            for (DWORD i = 1; i <= kSets; ++i) {
                if (RegSetValueExW(h, names[t].c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4)
                    != ERROR_SUCCESS)
                    ++failures;
            }
            RegCloseKey(h);
        });
    }
    for (std::thread& w : writers)
        w.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(failures.load(), 0);

    platform::registry::reload();
    for (const std::u16string& name : names)
        EXPECT_EQ(registryThreadsValue(name.c_str()), kSets) << std::string(name.begin(), name.end());
}

// A key created while the registry is read again from its file meanwhile
// (a reload) comes with its handle all the same: a create that succeeds
// always opens the key.
TEST(RegistryThreads, ACreatedKeyComesWithItsHandleWhileTheRegistryIsReloaded)
{
    testsupport::TempDeviceRoot root;
    platform::registry::reload();
    std::atomic<bool> done { false };
    std::thread reloader([&] {
        while (!done.load()) {
            platform::registry::reload();
            std::this_thread::yield();
        }
    });
    int created = 0;
    int withoutHandle = 0;
    for (int i = 0; i < 60; ++i) {
        const std::u16string name
            = u"Made" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'a' + i / 26);
        HKEY key = HKEY();
        if (RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr)
            != ERROR_SUCCESS)
            continue;
        ++created;
        withoutHandle += RegCloseKey(key) != ERROR_SUCCESS;
    }
    done.store(true);
    reloader.join();
    EXPECT_GT(created, 0);
    EXPECT_EQ(withoutHandle, 0);
}

} // namespace
