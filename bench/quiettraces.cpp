// Every benchmark keeps the program's debug traces off stderr unless
// TREKKO_DEBUG asks for them (tools/common/debugtraces.h).
#include "tools/common/debugtraces.h"

namespace {

const bool kQuiet = (tools::quietDebugTraces(), true);

} // namespace
