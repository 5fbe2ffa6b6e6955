// mkskin SKINDIR OUTDIR: writes one skin of data/skins/ (its ini file and the
// background bitmaps of its recipe, tools/mkskin/skinwriter.h) into OUTDIR,
// which is made when missing. Prints one tab-separated line per file: name,
// width, height, bytes (width and height "-" for the ini file). Exit 0; 1
// when a recipe line is refused (nothing is written); 2 on a usage error, a
// skin folder that cannot be read or an output that cannot be written.
#include "platform/files/atomicfile.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"
#include "tools/mkskin/skinwriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const char kUsage[] = "usage: mkskin SKINDIR OUTDIR\n";

// Written whole through a temporary file renamed over the old one, or not at
// all: a failed write (a full card, a file size limit) leaves the old file.
bool writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    return platform::replaceFileAtomically(path.string(), bytes);
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    std::string skinDir;
    std::string outDir;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs("Writes a skin folder's ini file and the background bitmaps of its recipe\n"
                       "(bitmaps.txt) into OUTDIR, one line per file: name, width, height, bytes.\n"
                       "Exit status: 0 written, 1 recipe refused, 2 usage error, skin folder not\n"
                       "readable or output not writable.\n",
                stdout);
            return 0;
        }
        if (arg[0] == '-' && arg[1] != '\0')
            return tools::usageError("mkskin", kUsage, "unknown option %s", arg);
        if (positional == 0)
            skinDir = arg;
        else if (positional == 1)
            outDir = arg;
        else
            return tools::usageError("mkskin", kUsage, "unexpected argument %s", arg);
        ++positional;
    }
    if (positional != 2)
        return tools::usageError("mkskin", kUsage, positional == 0 ? "missing SKINDIR" : "missing OUTDIR");

    mkskin::SkinWriter skin;
    const mkskin::SkinStatus status = skin.read(skinDir);
    if (status != mkskin::SkinStatus::Ok) {
        std::fprintf(stderr, "mkskin: %s\n", skin.error().c_str());
        return status == mkskin::SkinStatus::BadRecipe ? 1 : 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (!std::filesystem::is_directory(outDir, ec)) {
        std::fprintf(stderr, "mkskin: %s: cannot make the folder\n", outDir.c_str());
        return 2;
    }
    for (const mkskin::SkinFile& file : skin.files()) {
        const std::filesystem::path path = std::filesystem::path(outDir) / file.name;
        if (!writeFile(path, file.bytes)) {
            std::fprintf(stderr, "mkskin: %s: cannot write\n", path.string().c_str());
            return 2;
        }
    }
    for (const mkskin::SkinFile& file : skin.files()) {
        if (file.width == 0)
            std::printf("%s\t-\t-\t%zu\n", file.name.c_str(), file.bytes.size());
        else
            std::printf("%s\t%d\t%d\t%zu\n", file.name.c_str(), file.width, file.height, file.bytes.size());
    }
    return 0;
}
