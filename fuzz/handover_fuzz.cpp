// Request bodies as another process of the device root sends them to the
// window system's listener: find, is-window, copy-data and set-foreground,
// each with its lengths and counts taken from the bytes.
#include "fuzz/fuzzroot.h"

#include "platform/ui/handover.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (platform::ui::peerRequestIsWellFormed(data, size))
        fuzz::reachedOpen();
    return 0;
}
