// sfsls FILE.sfs [--cat NAME]: lists a container's entries in archive order as
// "NAME<TAB>SIZE<TAB>stored|compressed", or writes one entry's bytes to stdout
// as the program reads them: through the module's entry points, with the
// container mounted at its own folder. NAME may be in any case and use either
// separator. One line on stderr and a non-zero exit for a file that is not a
// container or a name that is not found.
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files/deviceroot.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"

namespace {

int list(const std::string& hostPath)
{
    int error = 0;
    zip_t* zip = zip_open(hostPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        return -1;
    zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            zip_discard(zip);
            return -1;
        }
        const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
        std::printf("%s\t%llu\t%s\n", st.name, static_cast<unsigned long long>(st.size),
            stored ? "stored" : "compressed");
    }
    zip_discard(zip);
    return 0;
}

int cat(const char* name)
{
    std::u16string path = u"\\" + platform::fromUtf8(name);
    HANDLE h
        = SFS_CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "sfsls: %s: no such entry (error %u)\n", name, SFS_GetLastError());
        return 1;
    }
    static char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!SFS_ReadFile(h, buffer, sizeof buffer, &got, nullptr)) {
            std::fprintf(stderr, "sfsls: %s: read error %u\n", name, SFS_GetLastError());
            SFS_CloseHandle(h);
            return 1;
        }
        if (got == 0)
            break;
        if (std::fwrite(buffer, 1, got, stdout) != got) {
            std::fprintf(stderr, "sfsls: cannot write the output\n");
            SFS_CloseHandle(h);
            return 1;
        }
    }
    SFS_CloseHandle(h);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool catMode = argc == 4 && std::strcmp(argv[2], "--cat") == 0;
    if (argc != 2 && !catMode) {
        std::fprintf(stderr, "usage: sfsls FILE.sfs [--cat NAME]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = fs::absolute(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "sfsls: %s: cannot find the file\n", argv[1]);
        return 1;
    }
    // The device is the container's folder: the container is "\<file name>",
    // mounted at "\".
    platform::setDeviceRoot(file.parent_path().string());
    const std::u16string container = u"\\" + platform::fromUtf8(file.filename().string());
    if (SFS_Mount(container.c_str(), u"\\", GENERIC_READ, 1, 0) != 1) {
        std::fprintf(stderr, "sfsls: %s: not a container (error %u)\n", argv[1], SFS_GetLastError());
        return 1;
    }
    if (catMode)
        return cat(argv[3]);
    if (list(file.string()) != 0) {
        std::fprintf(stderr, "sfsls: %s: cannot list the container\n", argv[1]);
        return 1;
    }
    return 0;
}
