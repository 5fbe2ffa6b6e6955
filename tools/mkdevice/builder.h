// mkdevice: builds the demo device root from the manifest (docs/device.md).
#pragma once

#include <cstdio>
#include <string>

namespace mkdevice {

struct Options {
    std::string root; // host folder that becomes the device root
    std::string dataDir; // the authored data (data/ of the source tree)
    std::string sharedDir; // the shared data beside the source tree
    std::string cacheDir; // expensive results that survive --reset; empty: none
    std::string manifest = "device/manifest.txt"; // below dataDir
    bool reset = false;
};

// Builds or brings up to date the root. Prints the tab-separated step, write
// and remove lines and the summary to `out`, messages to `err`. 0 on success,
// 1 when the manifest, a data set or a step fails or the root is refused.
int build(const Options& options, std::FILE* out, std::FILE* err);

// Prints the device path of a program file of the manifest: 0, or 1 when the
// manifest fails or has no such program.
int printProgram(const std::string& dataDir, const std::string& manifest, const std::string& name,
    std::FILE* out, std::FILE* err);

} // namespace mkdevice
