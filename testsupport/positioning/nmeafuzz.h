// The fuzz entries of the NMEA parser, shared by the fuzz targets and the
// tests' smoke run. Each is deterministic, bounded in time by its input's
// size and leaves no state behind; both expect a device root to be set, and
// abort when their spgps.ini cannot be written there. Each is true when the
// parser took at least one sentence of its protocol.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport {

// The first byte picks a shipped protocol (or its lone-LF variant) and a block
// size from 1 to 64; the rest is fed block by block as a receiver does, with
// feed, isComplete, parseFix and reset; at the end the last fix is formatted.
bool nmeaFeedEntry(const std::uint8_t* data, std::size_t size);

// The bytes become a protocol section of spgps.ini, which is read (escapes,
// Input and Init lines) and fed a few fixed sentences.
bool protocolSectionEntry(const std::uint8_t* data, std::size_t size);

} // namespace testsupport
