// Containers: the input is an SFS file. Mounts it through the module's entry
// points, lists its entries (as sfsls does), opens each by its name and reads
// it whole, with seeks, then unmounts.
#include "fuzz/fuzzroot.h"

#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"

#include <string>
#include <vector>
#include <zip.h>

namespace {

constexpr const WCHAR* kContainer = u"\\fuzz\\fuzz.sfs";

// The entry names of the archive, as libzip reports them; empty when it is
// not an archive libzip opens.
std::vector<std::string> entryNames(const std::string& hostPath)
{
    std::vector<std::string> names;
    int error = 0;
    zip_t* zip = zip_open(hostPath.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        return names;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count && i < 64; ++i) {
        if (const char* name = zip_get_name(zip, zip_uint64_t(i), 0))
            names.push_back(name);
    }
    zip_discard(zip);
    return names;
}

void readEntry(const std::u16string& path)
{
    HANDLE h
        = SFS_CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    static char buffer[4096];
    DWORD got = 0;
    for (int blocks = 0; blocks < 64; ++blocks) {
        if (!SFS_ReadFile(h, buffer, sizeof buffer, &got, nullptr) || got == 0)
            break;
    }
    SFS_SetFilePointer(h, 3, nullptr, FILE_BEGIN);
    SFS_ReadFile(h, buffer, 5, &got, nullptr);
    SFS_SetFilePointer(h, -2, nullptr, FILE_END);
    SFS_ReadFile(h, buffer, 16, &got, nullptr);
    SFS_SetFilePointer(h, -100, nullptr, FILE_CURRENT);
    SFS_WriteFile(h, buffer, 1, &got, nullptr);
    SFS_CloseHandle(h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::putDeviceFile(kContainer, data, size);
    const std::vector<std::string> names = entryNames(fuzz::hostPath(kContainer));
    if (SFS_Mount(kContainer, u"\\mnt", 0, 0, 0)) {
        fuzz::reachedOpen();
        for (const std::string& name : names) {
            readEntry(u"\\mnt\\" + platform::fromUtf8(name));
            readEntry(u"\\mnt\\" + platform::toWide(name));
        }
        readEntry(u"\\mnt\\absent");
        SFS_UnMount(u"\\mnt");
    }
    SFS_GetLastError();
    return 0;
}
