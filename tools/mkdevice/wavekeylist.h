// The wave keys of one language as mkdevice keeps them in its cache folder:
// a line "wave keys N", then the N keys in ascending order, one a line.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace mkdevice {

// Adds the keys of a whole list to `keys`; false, with `keys` untouched, for
// anything else (a list cut short, a wrong count, keys out of order or
// twice, other bytes).
bool parseWaveKeyList(std::string_view bytes, std::set<std::string>& keys);

// The list of `keys`; empty when a key holds a line end, as no list can.
std::string waveKeyListBytes(const std::set<std::string>& keys);

} // namespace mkdevice
