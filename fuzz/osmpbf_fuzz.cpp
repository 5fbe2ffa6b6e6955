// The OpenStreetMap import's reading of .pbf input: the bytes as an .osm.pbf file,
// counted and imported whole (no box) and with a box. A damaged file must end
// as a status; an import that succeeds must balance its report.
#include "fuzz/fuzzroot.h"

#include "tools/osmimport/osmimport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    if (!fuzz::writeDeviceFile(u"\\osm\\input.osm.pbf", data, size))
        return 0;
    const std::string path = fuzz::hostPath(u"\\osm\\input.osm.pbf");
    (void)osmimport::countFile(path);
    osmimport::Options options;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            options.hasBox = osmimport::parseBox("10.99,49.99,11.005,50.001", options.box);
        }
        const osmimport::ImportResult r = osmimport::importFile(path, options);
        if (!r.ok)
            continue;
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
