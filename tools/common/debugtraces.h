// The program's debug traces (OutputDebugStringW: constructor and destructor
// lines, cache notices, ...) are no output of a tool or a benchmark. They go
// nowhere unless the environment variable TREKKO_DEBUG is set to a value
// other than "" or "0"; then they go to stderr, as in the two programs
// (platform::QuietDebugTraces).
#pragma once

#include "platform/kernel/diagnostics.h"

#include <string_view>

namespace tools {

inline bool debugTracesAsked() { return platform::debugTracesAsked(); }

// Installs a sink that drops the traces unless they were asked for.
inline void quietDebugTraces()
{
    if (!debugTracesAsked())
        platform::setDebugSink([](std::u16string_view) {});
}

} // namespace tools
