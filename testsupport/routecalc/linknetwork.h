// A small road network for the route search's tests and benchmarks: one
// level written with RoadLevelWriter into a device root and opened, with
// the iterator over a crossing's link of a given segment at hand.
#pragma once

#include "roadnet/roadnetwork.h"
#include "testsupport/roadnet/roadlevelwriter.h"

#include <cstdint>
#include <string>

namespace testsupport {

// Writes the level as level 0 of "<name>.rd" in the host folder, which must
// be the device root (the profile lies at its top), and opens it.
// `additionalAttributes` sets the profile's "Additional street attributes"
// (codes with flag bits).
RoadNetworkPtr openLinkNetwork(const std::string& hostFolder, const WrittenLevel& level,
    bool additionalAttributes, const std::string& name = "links");

// The crossing key of a written crossing on level 0.
LinkRef crossingKey(const WrittenLevel& level, std::uint32_t crossing);

// An iterator (vehicle kind 0) standing on the crossing's first link with
// the segment; not valid when there is none.
LinkIteratorPtr linkWithSegment(RoadNetwork& network, CrossingHandle& crossing, std::uint32_t segment);

// A traffic location of one point: the segment at the written crossing,
// keyed on level 0 only.
TrafficLocation trafficAt(const WrittenLevel& level, std::uint32_t crossing, std::uint32_t segment,
    std::uint8_t value, std::uint32_t direction);

} // namespace testsupport
