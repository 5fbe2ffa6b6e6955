// The handle table as the leak checks of tests see it, and the program-wide
// objects they leave out.
//
// Some objects get a handle when first asked for and keep it for the rest of
// the program (the stock GDI objects, the system colour brushes, the
// container module as the container registry binds it): their holders mark
// them program-wide, and count() and entries() leave them out, so that a
// test which happens to make one first is not taken for a test that leaks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/kernel/handles.h"

namespace platform::handles {

// Marks an id in use as program-wide (or no longer, when its holder lets
// it go before the program ends); closing the id ends the mark.
void setProgramWide(std::uint32_t id, bool programWide);

struct Entry {
    std::uint32_t id;
    HandleKind kind;
};

// The ids in use that are not program-wide, with their objects' kinds, in id
// order.
std::vector<Entry> entries();

// The name of a kind ("File", "Gdi", ...), for messages.
const char* kindName(HandleKind kind);

} // namespace platform::handles
