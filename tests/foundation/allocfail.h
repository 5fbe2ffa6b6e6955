// Lets a test make the next nothrow allocations of its own thread fail.
#pragma once

namespace allocfail {

// The next `count` calls of the nothrow operator new on this thread return null.
void failNextNothrowNew(int count = 1);

} // namespace allocfail
