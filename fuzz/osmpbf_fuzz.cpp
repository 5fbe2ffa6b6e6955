// The OpenStreetMap import's reading of .pbf input: the bytes as an .osm.pbf file,
// counted and imported whole (no box) and with a box. A damaged file must end
// as a status; an import that succeeds must balance its report.
#include "fuzz/osmimportinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::importOsmInput(data, size, u"\\osm\\input.osm.pbf");
}
