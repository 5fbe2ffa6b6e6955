// sfsls FILE.sfs [--cat NAME]: lists a container's entries in archive order as
// "NAME<TAB>SIZE<TAB>stored|compressed", or writes one entry's bytes to stdout
// as the program reads them: through the module's entry points, with the
// container mounted at its own folder. NAME may be in any case and use either
// separator. One line on stderr and exit 1 for a file that is not a container
// or a name that is not found, exit 2 for any other error (a missing file, an
// entry the module cannot read, a name the device cannot spell).
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel/lasterror.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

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
        const DWORD error = SFS_GetLastError();
        switch (error) {
        case ERROR_FILE_NOT_FOUND:
            std::fprintf(stderr, "sfsls: %s: no such entry\n", name);
            return 1;
        case ERROR_NOT_SUPPORTED:
            std::fprintf(stderr, "sfsls: %s: compressed or encrypted entries are not supported\n", name);
            return 2;
        case ERROR_FILE_TOO_LARGE:
            std::fprintf(stderr, "sfsls: %s: entries of 4 GiB or more are not supported\n", name);
            return 2;
        case ERROR_INVALID_DATA:
            std::fprintf(stderr, "sfsls: %s: the entry is damaged\n", name);
            return 2;
        default:
            std::fprintf(stderr, "sfsls: %s: cannot open the entry (error %u)\n", name, error);
            return 2;
        }
    }
    static char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!SFS_ReadFile(h, buffer, sizeof buffer, &got, nullptr)) {
            std::fprintf(stderr, "sfsls: %s: read error %u\n", name, SFS_GetLastError());
            SFS_CloseHandle(h);
            return 2;
        }
        if (got == 0)
            break;
        if (std::fwrite(buffer, 1, got, stdout) != got) {
            std::fprintf(stderr, "sfsls: cannot write the output\n");
            SFS_CloseHandle(h);
            return 2;
        }
    }
    SFS_CloseHandle(h);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "sfsls: cannot write the output\n");
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    static const char usage[] = "usage: sfsls FILE.sfs [--cat NAME]\n";
    const char* file = nullptr;
    const char* entry = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            std::fputs("  lists the entries as NAME<TAB>SIZE<TAB>stored|compressed, or with --cat\n"
                       "  writes one entry (any case, \\ or / between folders) to stdout.\n"
                       "Exit status: 0 done, 1 not a container or no such entry, 2 usage or other error.\n",
                stdout);
            return 0;
        }
        if (arg == "--cat" && i + 1 < argc && !entry) {
            entry = argv[++i];
        } else if (!file && !arg.empty() && arg[0] != '-') {
            file = argv[i];
        } else {
            return tools::usageError(
                "sfsls", usage, "%s", tools::argumentFault(argc, argv, i, { { "--cat", 1 } }).c_str());
        }
    }
    if (!file)
        return tools::usageError("sfsls", usage, "missing FILE.sfs");
    // The device is the container's folder: the container is "\<file name>",
    // mounted at "\".
    std::u16string container;
    std::string target;
    if (!tools::useFileFolderAsRoot(file, container, &target)) {
        std::fprintf(stderr, "sfsls: %s: the name cannot be used on the device\n", file);
        return 2;
    }
    if (const char* problem = tools::fileProblem(target, false)) {
        std::fprintf(stderr, "sfsls: %s: %s\n", file, problem);
        return 2;
    }
    if (SFS_Mount(container.c_str(), u"\\", GENERIC_READ, 1, 0) != 1) {
        const DWORD error = SFS_GetLastError();
        if (error == ERROR_INVALID_DATA)
            std::fprintf(stderr, "sfsls: %s: not a container\n", file);
        else if (error == ERROR_ACCESS_DENIED)
            std::fprintf(stderr, "sfsls: %s: cannot be read\n", file);
        else
            std::fprintf(stderr, "sfsls: %s: cannot open the container (error %u)\n", file, error);
        return error == ERROR_INVALID_DATA ? 1 : 2;
    }
    if (entry)
        return cat(entry);
    if (list(target) != 0) {
        std::fprintf(stderr, "sfsls: %s: cannot list the container\n", file);
        return 1;
    }
    return 0;
}
