// The skins step: every skin folder of data/skins (its ini file and the
// background bitmaps its recipe makes, tools/mkskin/skinwriter.h) written
// into the program's Skins folder, one sub-folder per skin.
#include "tools/mkdevice/steps/steps.h"
#include "tools/mkskin/skinwriter.h"

#include <algorithm>
#include <filesystem>

namespace mkdevice {

// Declares the whole skins folder, so the key of the step covers every skin without naming one
// here.
bool skinsInputs(const std::vector<std::string>& args, StepInputs& inputs, std::string& error)
{
    if (!args.empty()) {
        error = "skins takes no arguments";
        return false;
    }
    inputs.dataPaths = { "skins" };
    return true;
}

// Stops at the first skin that fails; folders and files written before that stay.
bool skinsRun(StepContext& context, const std::vector<std::string>&, std::string& error)
{
    const std::filesystem::path skins = context.dataDir() + "/skins";
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    // The error_code forms do not throw. A failed step of the iterator ends the loop and leaves
    // its reason in ec for the check below.
    for (std::filesystem::directory_iterator it(skins, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec))
            folders.push_back(it->path());
    if (ec) {
        error = skins.string() + ": cannot list: " + ec.message();
        return false;
    }
    // The order of a directory listing is unspecified; sorting makes each run handle the skins,
    // and meet the first error, in the same order.
    std::sort(folders.begin(), folders.end());
    const std::u16string target = context.variable("PROGRAM") + u"\\Skins\\";
    for (const std::filesystem::path& folder : folders) {
        mkskin::SkinWriter skin;
        if (skin.read(folder.string()) != mkskin::SkinStatus::Ok) {
            error = folder.filename().string() + ": " + skin.error();
            return false;
        }
        // The target folder takes the name the skin reports, not that of its source folder.
        // Widening char by char suits ASCII names.
        const std::string& name = skin.name();
        const std::u16string skinFolder = target + std::u16string(name.begin(), name.end());
        if (!context.makeFolder(skinFolder))
            return false;
        for (const mkskin::SkinFile& file : skin.files())
            if (!context.writeFile(
                    skinFolder + u"\\" + std::u16string(file.name.begin(), file.name.end()), file.bytes))
                return false;
    }
    return true;
}

} // namespace mkdevice
