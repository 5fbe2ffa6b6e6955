// The program's debug traces (OutputDebugStringW: constructor and destructor
// lines, cache notices, ...) are no output of a tool or a benchmark. They go
// nowhere unless the environment variable TREKKO_DEBUG is set to a value
// other than "" or "0"; then they stay on stderr, as in the program.
#pragma once

#include "platform/kernel/diagnostics.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tools {

inline bool debugTracesAsked()
{
    const char* value = std::getenv("TREKKO_DEBUG");
    return value && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Installs a sink that drops the traces unless they were asked for.
inline void quietDebugTraces()
{
    if (!debugTracesAsked())
        platform::setDebugSink([](std::u16string_view) {});
}

} // namespace tools
