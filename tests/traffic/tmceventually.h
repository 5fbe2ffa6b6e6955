// Waits in real time for another thread to get somewhere.
#pragma once

#include "testsupport/platform/waituntil.h"

namespace tmctest {

// Until `done` holds, up to testsupport::kHangBound; false when it never does.
template <class Pred> bool eventually(Pred done) { return testsupport::waitUntil(done); }

} // namespace tmctest
