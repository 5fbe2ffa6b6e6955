// One OpenStreetMap input through the import, for the .osm and the .osm.pbf
// fuzz targets: counted, then imported whole and cut to a box; a report that
// does not balance what it read against what it wrote and dropped aborts.
#pragma once

#include "fuzz/fuzzroot.h"
#include "tools/osmimport/osmimport.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

inline int importOsmInput(const std::uint8_t* data, std::size_t size, const char16_t* devicePath)
{
    useDeviceRoot();
    putDeviceFile(devicePath, data, size);
    const std::string path = hostPath(devicePath);
    (void)osmimport::countFile(path);
    osmimport::Options options;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            options.hasBox = osmimport::parseBox("10.99,49.99,11.005,50.001", options.box);
        }
        const osmimport::ImportResult r = osmimport::importFile(path, options);
        if (!r.ok)
            continue;
        if (pass == 0)
            reachedOpen();
        for (const char* kind : { "roads", "housenumbers", "interpolations", "pois", "restrictions" }) {
            std::uint64_t dropped = 0;
            for (const osmimport::ReportLine& line : r.report)
                if (line.key.rfind(std::string(kind) + "\tdropped\t", 0) == 0)
                    dropped += line.count;
            if (r.count(std::string(kind) + "\tread") != r.count(std::string(kind) + "\twritten") + dropped)
                std::abort(); // the report does not balance
        }
    }
    return 0;
}

} // namespace fuzz
