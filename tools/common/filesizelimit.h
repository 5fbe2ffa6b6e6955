// A file size limit (ulimit -f) is a full card to the tools that write the
// device's files, as it is to the programs (AfxRunMain): a write past the
// limit fails with EFBIG and is told like any other failed write, instead of
// SIGXFSZ ending the tool halfway with its temporary file left behind.
// Header-only, so that tools which link nothing of tools/common can use it.
#pragma once

#include <csignal>

namespace tools {

// Called first thing in main. An ignored signal would pass to the programs a
// tool starts; tools::runProgram starts them with SIGXFSZ at its default.
inline void takeFileSizeLimitAsFullCard() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace tools
