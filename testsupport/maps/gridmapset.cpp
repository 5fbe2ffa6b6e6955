/*
 * Generates a regular road grid into a temporary folder, once per process, in a plain and a
 * container form, and copies either one into a test's device root. The graph behind the grid is
 * kept in memory beside the files.
 */
#include "testsupport/maps/gridmapset.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

mapgen::GridShape GridMapSet::shape()
{
    mapgen::GridShape shape;
    shape.rows = 60;
    shape.columns = 60;
    shape.dlon = 2000; // 0.02 degree
    shape.dlat = 1350; // 0.0135 degree
    shape.onewayEvery = 3;
    return shape;
}

const GridMapSet& GridMapSet::grid()
{
    // Built at the first call and deleted with its folder when the process ends.
    static const GridMapSet set;
    return set;
}

GridMapSet::GridMapSet()
{
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "trekko-gridmap-XXXXXX").string();
    // Checked in this order, so no folder is attempted when the temporary path is unknown.
    if (error || !::mkdtemp(pattern.data())) {
        m_error = "cannot create a temporary folder";
        return;
    }
    m_base = pattern;
    for (const Form form : { Form::Plain, Form::Container }) {
        mapgen::Options options;
        options.sfs = form == Form::Container;
        // Both forms come from the same shape, so the graph is requested and kept for the plain
        // one only.
        options.graph = form == Form::Plain;
        mapgen::Result result = mapgen::generateGrid(shape(), folder(form), options);
        if (!result.ok) {
            m_error = result.error;
            return;
        }
        m_summary = result.summary;
        if (form == Form::Plain)
            m_graph = std::move(result.graph);
    }
    m_ok = true;
}

GridMapSet::~GridMapSet()
{
    if (!m_base.empty()) {
        std::error_code error;
        fs::remove_all(m_base, error);
    }
}

std::string GridMapSet::folder(Form form) const { return m_base + (form == Form::Plain ? "/plain" : "/sfs"); }

bool GridMapSet::copyInto(const TempDeviceRoot& root, Form form) const
{
    if (!m_ok)
        return false;
    std::error_code error;
    fs::copy(
        folder(form), root.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    // A failed copy may leave some files behind in the root.
    return !error;
}

} // namespace testsupport
