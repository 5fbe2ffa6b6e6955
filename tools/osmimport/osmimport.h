// The OpenStreetMap import: reads an extract and turns its roads, addresses,
// places, points of interest and turn restrictions into a map description for
// mapgen. Every failure is a status and a message; nothing is thrown out of
// this interface, although the library itself is built with exceptions (its
// reader, libosmium, reports errors by them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osmimport {

// The input counts of a whole file (osmimport --count).
struct Counts {
    std::uint64_t highwayWays = 0;
    std::uint64_t namedHighwayWays = 0;
    std::uint64_t housenumberObjects = 0;
    std::uint64_t poiObjects = 0;
    std::uint64_t restrictionRelations = 0;
    std::uint64_t interpolationWays = 0;
};

struct CountResult {
    bool ok = false;
    std::string error;
    Counts counts;
};

[[nodiscard]] CountResult countFile(const std::string& path);
// The six tab-separated lines that osmimport --count prints.
std::string formatCounts(const Counts& counts);

// A box in 1e-7 degree, bounds included.
struct Box {
    std::int32_t minX = 0;
    std::int32_t minY = 0;
    std::int32_t maxX = 0;
    std::int32_t maxY = 0;
};

// Parses "MINLON,MINLAT,MAXLON,MAXLAT" in degrees; false for anything else
// (a value out of range, min above max, trailing text).
bool parseBox(const std::string& text, Box& box);

struct Options {
    bool hasBox = false;
    Box box;
    std::string name; // the map's name; empty: the input's base name
    std::string inputName; // the input's file name for the first comment; empty: from the path
    std::string countryName = "Unknown"; // --country NAME=CODE, the code from 1 to 255
    std::string countryCode = "1";
    std::string stateName = "Unknown"; // --state NAME=CODE
    std::string stateCode = "1";
    unsigned codePage = 1252;
};

// One line of the report: a key (such as "roads\tdropped\tfootway") and its count.
struct ReportLine {
    std::string key;
    std::uint64_t count = 0;
};

// One house number as written: the object it came from, and the street and
// side of the piece it joined (side 1 left of the drawing, 2 right).
struct WrittenAddress {
    char osmType = 'n'; // 'n' or 'w'
    std::int64_t osmId = 0;
    double lon = 0; // the object's position (a building's centroid), degrees
    double lat = 0;
    std::uint32_t number = 0;
    char letter = 0; // 'A'..'Z', or 0
    std::u16string street; // the piece's name and city as written
    std::u16string city;
    std::uint32_t streetId = 0; // the piece's id in the description
    int side = 1;
};

struct ImportResult {
    bool ok = false;
    std::string error; // one line, without the input's name
    std::string description; // the map description
    std::vector<ReportLine> report;
    std::vector<WrittenAddress> addresses; // by object, in the order of their ids
    std::string reportText() const; // the report as tab-separated lines
    // The count of a report line, 0 when it is absent.
    std::uint64_t count(const std::string& key) const;
};

// The map's name for an input path: its base name without its extensions.
std::string defaultName(const std::string& inputPath);
// True for a plain name of a map: 1 to 64 letters, digits, "-" and "_" (so no
// separator and no "..").
bool isPlainName(const std::string& name);
// True for the code of a country or state: 1 to 255.
bool isAreaCode(const std::string& code);

[[nodiscard]] ImportResult importFile(const std::string& inputPath, const Options& options);

} // namespace osmimport
