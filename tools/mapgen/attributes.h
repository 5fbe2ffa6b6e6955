// The guidance attributes of a description as the map and the road network
// store them: the bits of an element's stored attribute word, the extra code
// of a street's links, and the signpost entries of the junctions.
#pragma once

#include "tools/mapgen/compose.h"
#include "tools/mapgen/model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mapgen {

// Stored attribute word bits (the map unpacks them for its readers).
namespace storedbits {
inline constexpr std::uint32_t kStreet = 1U << 14;
inline constexpr std::uint32_t kForkArriving = 1U << 16; // fork field, value 2 in its lower half
inline constexpr std::uint32_t kForkBranch = 1U << 17; // fork field, value 4 in its lower half
inline constexpr std::uint32_t kLink = 1U << 19;
inline constexpr std::uint32_t kPlaceName = 1U << 20;
inline constexpr std::uint32_t kPriority = (1U << 22) | (1U << 23);
inline constexpr std::uint32_t kSignpost = 1U << 25;
inline constexpr std::uint32_t kRoundabout = 1U << 30;
} // namespace storedbits

// Extra codes of a road network link (the link's "additional attribute").
namespace linkcodes {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kRoundabout = 2;
inline constexpr std::uint32_t kConnecting = 4;
inline constexpr std::uint32_t kRamp = 5;
} // namespace linkcodes

// The stored word of a street's elements, before signposts and forks.
std::uint32_t streetWord(const Street& street);
// The extra code of a street's links.
std::uint32_t linkCodeOf(const Street& street);
// Whether any street's links carry an extra code (the profile then says so).
bool hasLinkCodes(const Description& description);

struct SignpostRow {
    std::size_t element = 0; // index into Composed::elements, the element it stands on
    std::size_t target = 0; // the element it points to
    std::string code; // UTF-8, as described
    std::string text;
};

struct JunctionAttributes {
    std::vector<std::uint32_t> extraBits; // per element: signpost and fork bits
    std::vector<SignpostRow> signposts;
};

// Resolves the signpost and fork statements against the composed elements.
// False with the failure (and the statement's line) when a street is unknown
// or has no element at the junction.
bool junctionAttributes(
    const Description& description, const Composed& composed, JunctionAttributes& out, Failure& failure);

} // namespace mapgen
