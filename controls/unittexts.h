// The program's units and the distance and speed texts in them. The document
// sets the two flags from the format settings and the language; the controls,
// popups, views and the shell then format through the one-argument forms
// below, which hand the flags to the formatters of foundation/unitformat.h.
//
// The flags are two program-wide bytes, both 0 at load. They are written on
// the user-interface thread; the window system's reset for tests clears them.
#pragma once

#include <cstdint>
#include <string>

// imperial: miles, yards and mph instead of kilometres, metres and km/h.
// us: feet instead of yards for short imperial distances.
void setUnitFlags(bool imperial, bool us);
bool isImperial();
bool isUs();

// The short distance text, e.g. "100km" or, imperial, "60mls".
void formatDistanceShort(std::u16string& out, std::int32_t metres);
// The two-part distance text: kilometres and metres, or miles and yards
// (feet under the US flag).
std::u16string formatDistanceLong(std::int32_t metres);
// "<value> km/h" or "<value> mph"; a negative speed gives "- " and the unit.
void formatSpeed(std::u16string& out, std::int32_t kmh);

// A time in seconds for the texts that show whole minutes (route totals,
// legs, the route panels): a time above zero but below a minute counts as
// one minute, so that a short route does not read as no time at all; every
// other time is returned unchanged (the texts cut it to whole minutes).
std::int64_t atLeastOneMinute(std::int64_t seconds);
