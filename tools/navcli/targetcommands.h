// navcli's target commands: address, store, resolve (on a data folder) and
// list (a target-list file).
#pragma once

namespace navcli {

inline constexpr int kNotATargetCommand = -1;

// The tool's exit status, or kNotATargetCommand when the command line names
// none of these commands.
int runTargetCommand(int argc, char** argv);

} // namespace navcli
