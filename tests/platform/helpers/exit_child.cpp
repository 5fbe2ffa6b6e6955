// A program whose static object still uses the platform while it ends.
//   platform_exit_child <device root>
// The object is made before any of the platform's tables; it holds a file
// opened with delete-on-close, a mapped view of "\mapped.bin", the container
// "\pack.sfs" mounted at "\Pack" with one entry open, the loaded container
// module and an open registry key. Its destructor, run after main returns,
// closes and unmounts all of it and writes the value "AtExit" under that key.
// Exit status 0 when every step succeeded, else the number of the failed step.
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "platform/modules/cesfs.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, int step)
{
    if (!ok) {
        std::fprintf(stderr, "exit child: step %d failed (error %u)\n", step, GetLastError());
        std::_Exit(step);
    }
}

struct Holder {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    const void* view = nullptr;
    HANDLE entry = INVALID_HANDLE_VALUE;
    HMODULE module = nullptr;
    HKEY key = nullptr;

    ~Holder()
    {
        check(CloseHandle(file), 20);
        check(UnmapViewOfFile(view), 21);
        check(CloseHandle(mapping), 22);
        check(SFS_CloseHandle(entry), 23);
        check(SFS_UnMount(u"\\Pack"), 24);
        check(FreeLibrary(module), 25);
        const DWORD one = 1;
        check(RegSetValueExW(key, u"AtExit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one)
                == ERROR_SUCCESS,
            26);
        check(RegCloseKey(key) == ERROR_SUCCESS, 27);
        check(platform::handles::count() == 0, 28);
    }
};

} // namespace

int main(int argc, char** argv)
{
    static Holder holder; // before anything of the platform, so destroyed after it
    if (argc != 2)
        return 2;
    platform::setDeviceRoot(argv[1]);

    holder.file = CreateFileW(
        u"\\atexit.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    check(holder.file != INVALID_HANDLE_VALUE, 10);

    HANDLE mapped = CreateFileForMappingW(
        u"\\mapped.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    check(mapped != INVALID_HANDLE_VALUE, 11);
    holder.mapping = CreateFileMappingW(mapped, nullptr, PAGE_READONLY, 0, 0, nullptr);
    check(holder.mapping != nullptr, 12);
    holder.view = MapViewOfFile(holder.mapping, FILE_MAP_READ, 0, 0, 0);
    check(holder.view != nullptr, 13);

    platform::cesfs::registerModule();
    holder.module = LoadLibraryW(u"ceSfs.dll");
    check(holder.module != nullptr, 14);
    check(SFS_Mount(u"\\pack.sfs", u"\\Pack", 0, 0, 0) == 1, 15);
    holder.entry = SFS_CreateFile(
        u"\\Pack\\entry.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    check(holder.entry != INVALID_HANDLE_VALUE, 16);

    check(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Exit", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
              &holder.key, nullptr)
            == ERROR_SUCCESS,
        17);
    return 0;
}
