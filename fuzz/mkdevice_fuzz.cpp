// mkdevice's manifest and registry seed: the input up to its first NUL byte
// is a manifest, the rest a registry seed. The manifest is read against a
// small data folder that holds what the demo device's manifest names; a seed
// that reads is applied to the registry of the fuzzing root, twice (the second
// time nothing changes), and the registry is reloaded.
#include "fuzz/fuzzroot.h"

#include "platform/registry/registry.h"
#include "tools/mkdevice/manifest.h"
#include "tools/mkdevice/registryseed.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The data folder: the sources the demo manifest names, and a folder for "tree".
const std::string& dataFolder()
{
    static const std::string folder = [] {
        for (const char16_t* file : { u"\\data\\device\\NavLib.ini", u"\\data\\device\\T9Values.ini",
                 u"\\data\\device\\setting.ini", u"\\data\\device\\prefs.ini", u"\\data\\device\\Kelpo.ini",
                 u"\\data\\device\\Layout\\resolutionlt.ini",
                 u"\\data\\device\\LayoutLandscape\\resolutionlt.ini", u"\\data\\device\\registry.txt",
                 u"\\data\\maps\\demo-town.txt", u"\\data\\layout\\a.txt", u"\\data\\layout\\sub\\b.txt" })
            fuzz::putDeviceFile(file, "x");
        return fuzz::hostPath(u"\\data");
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    const std::uint8_t* nul = std::find(data, data + size, std::uint8_t(0));
    const std::string manifestText(reinterpret_cast<const char*>(data), std::size_t(nul - data));
    const std::size_t seedStart = std::min(size, manifestText.size() + 1);
    const std::string seedText(reinterpret_cast<const char*>(data + seedStart), size - seedStart);

    mkdevice::Manifest manifest;
    std::string error;

    std::vector<mkdevice::RegistryKeySeed> keys;
    const bool manifestRead
        = mkdevice::parseManifest(manifestText, "manifest.txt", dataFolder(), manifest, error);
    const bool seedRead = mkdevice::parseRegistrySeed(seedText, "registry.txt", keys, error);
    if (manifestRead || seedRead)
        fuzz::reachedOpen();
    if (!seedRead)
        return 0;
    fuzz::putDeviceFile(u"\\registry.reg", "");
    platform::registry::reload();
    if (mkdevice::applyRegistrySeed(keys, error))
        static_cast<void>(mkdevice::applyRegistrySeed(keys, error));
    platform::registry::reload();
    return 0;
}
