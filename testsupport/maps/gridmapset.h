// The grid town of `mapgen --grid 60 60 0.02 0.0135 --oneway-every 3`, for
// route-calculation tests: 3,600 crossings about 2 km apart east-west and
// 1.5 km north-south (about 120 km corner to corner), motorways every 16th
// row and column, secondary roads every 4th, residential roads between them
// (every third one-way, alternately along and against its index), on three
// network levels.
//
// Both forms, plain files and containers, are generated once per test program
// into a temporary host folder (removed when the program ends), which is never
// a device root itself. A test makes its own TempDeviceRoot and copies one
// form into it with copyInto; the data folder's layout then is
//   \maps\grid.lvl   the level list (map, dataset tables, style library)
//   \kwa\grid.rd     the road network's profile
//   \db, \tmc        empty
// graph() is the level-0 graph the generator wrote (the same in both forms):
// crossing positions, ids and record places, and every road with its
// segment id, length, road type and direction code.
#pragma once

#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/roadnet/roadgraph.h"
#include "tools/mapgen/generator.h"

#include <string>

namespace testsupport {

class GridMapSet {
public:
    enum class Form { Plain, Container };

    // The set, generated on first use; check ok() before using it.
    static const GridMapSet& grid();

    bool ok() const { return m_ok; }
    // Why generating failed ("" when it did not).
    const std::string& error() const { return m_error; }
    // The mapgen summary line.
    const std::string& summary() const { return m_summary; }
    // The grid's parameters.
    static mapgen::GridShape shape();
    // The level-0 graph as written.
    const RoadGraph& graph() const { return m_graph; }

    // The host folder holding the data folder of a form.
    std::string folder(Form form) const;

    // Copies the data folder of a form into the root of a device root. False
    // when the set is not ok or a file cannot be copied.
    bool copyInto(const TempDeviceRoot& root, Form form) const;

    // Device paths inside a copy.
    static constexpr const char16_t* kLevelList = u"\\maps\\grid.lvl";
    static constexpr const char16_t* kProfile = u"\\kwa\\grid.rd";

    GridMapSet(const GridMapSet&) = delete;
    GridMapSet& operator=(const GridMapSet&) = delete;
    ~GridMapSet();

private:
    GridMapSet();

    std::string m_base;
    bool m_ok = false;
    std::string m_error;
    std::string m_summary;
    RoadGraph m_graph;
};

} // namespace testsupport
