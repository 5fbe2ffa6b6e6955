// A small map set to add as a named layer over EngineTownFixture's town: a
// few named points and one street that the town lacks, near the town's
// HAUPTSTRASSE (positions in 1e-5 degree near 10 degrees east, 50 degrees
// north), written with the same writers: "layer.dat", "layer.rid",
// "layer.nam" and the level list "layer.lvl" naming the style "style.stl"
// (not written).
#pragma once

#include "testsupport/mapdata/mapfilesbuilder.h"

#include <cstdint>
#include <string>

namespace testsupport {

class EngineLayerFixture {
public:
    // Points have the class kPointClass and no street flag.
    static constexpr std::uint16_t kPointClass = 500;

    EngineLayerFixture();

    // Writes the map and "layer.lvl" into an existing host folder.
    bool write(const std::string& hostFolder) const;

    const MapFilesBuilder& builder() const { return m_builder; }
    std::uint32_t id(std::size_t element) const { return m_builder.idOf(element); }

    // HAUPTBAHNHOF at (1000150, 5000020), between the town's first two
    // HAUPTSTRASSE elements; HAUPTWACHE at (1000350, 5000020), beyond the
    // chain's end.
    std::size_t hauptbahnhof = 0;
    std::size_t hauptwache = 0;
    // "MÜLLERS HOF" at (1000250, 5000020).
    std::size_t muellersHof = 0;
    // "HOFLADEN AM HOF" at (1000050, 5000020): the name begins with HOF and
    // holds it again.
    std::size_t hofladen = 0;
    // GARTENSTRASSE, a street of class 1010 from (1000050, 5000050) to
    // (1000150, 5000050).
    std::size_t gartenstrasse = 0;

private:
    MapFilesBuilder m_builder;
};

} // namespace testsupport
