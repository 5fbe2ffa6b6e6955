// One whole map for tests, tools and benchmarks: the element data (.dat), the
// spatial index (.rid) and the names (.nam) of a list of elements, written
// with one base path and consistent data offsets, name offsets and element
// ids; optionally the dataset tables of the map's folder, a level list of one
// map line naming the map, and a container holding all of it.
//
// Elements keep the order they were added in: the i-th element gets the i-th
// id of the index writer (idOf), so dataset rows keyed by element id can be
// added before writing.
#pragma once

#include "mapdata/storage/coordinates.h"
#include "testsupport/mapdata/datasetfolderbuilder.h"
#include "testsupport/mapdata/nameswriter.h"
#include "testsupport/mapdata/ridwriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The type letter of a segment element drawn from `from` to `to`. The engine
// takes a segment's end points from its box and the letter's two low bits:
// "l" lower left to upper right, "m" lower right to upper left, "n" upper
// right to lower left, "o" upper left to lower right. A vertical or
// horizontal segment fits two letters and one whose points are equal all
// four; the first that fits, in that order, is given.
char segmentLetter(const IntPoint& from, const IntPoint& to);
// Whether the engine reads a segment of that letter back as from -> to.
bool segmentLetterFits(char letter, const IntPoint& from, const IntPoint& to);

struct MapElementSpec {
    // "t" a point (one point), "l" to "o" a segment (two points), "p" a
    // polyline, "y" an area; any other letter is written as a point list. A
    // segment letter that does not fit the drawing of its two points is
    // replaced by segmentLetter's when the element is added.
    char type = 'p';
    std::vector<IntPoint> points;
    // No pieces: the element has no name (name offset 0xFFFFFFFF).
    std::vector<NamePiece> name;
    char nameMarker = 0; // "/", "\" or "~" before the first piece; 0 for none
    std::uint32_t attributes = 0; // the stored attribute word
    std::uint16_t group = 0;
    std::uint8_t priority = 0;
};

class MapFilesBuilder {
public:
    // The index header. The coordinate mode goes to the element data too.
    void setVersion(std::uint32_t version) { m_version = version; }
    void setFanOut(std::uint32_t entries) { m_fanOut = entries; }
    void setCoordinateMode(std::uint32_t mode) { m_mode = mode; }
    void setDatasetFlag(std::uint32_t flag) { m_datasetFlag = flag; }
    void setSearchLevel(std::uint32_t level) { m_searchLevel = level; }

    // Adds an element and returns its number (the order of adding); a
    // segment's letter is made to fit its points.
    std::size_t add(const MapElementSpec& element);
    std::size_t size() const { return m_elements.size(); }
    const MapElementSpec& element(std::size_t i) const { return m_elements[i]; }
    // The element id of element number i.
    std::uint32_t idOf(std::size_t i) const;
    // The box the index record of element i is given (its points' box).
    IntBox boxOf(std::size_t i) const;

    // The dataset tables of the folder; written only once asked for. The
    // layout counts when they are first asked for.
    DatasetFolderBuilder& datasets(DatasetFolderBuilder::Layout layout = DatasetFolderBuilder::Layout::New);

    // A level list "<name>.lvl" beside the map whose one map line names the
    // map's ".dat" file; `extraLines` go before it (empty lines, ".iso"
    // lines, ...), each ended with CR LF.
    void setLevelList(const std::string& fileName, const std::vector<std::string>& extraLines = {});
    // The style file the level list's map line names (default "style.stl").
    void setStyleFile(const std::string& fileName) { m_styleFile = fileName; }

    // Writes baseName + ".dat", ".rid" and ".nam" (and the dataset tables and
    // the level list) into an existing host folder. False on a write error
    // or an element that cannot be encoded.
    bool write(const std::string& hostFolder, const std::string& baseName) const;
    // Writes the same files into `stagingFolder` (created when missing) and
    // packs them into one container at `containerPath` (a host path). The
    // level list is written beside the container, not into it.
    bool writeContainer(const std::string& stagingFolder, const std::string& containerPath,
        const std::string& baseName) const;

private:
    bool writeMapFiles(const std::string& hostFolder, const std::string& baseName) const;
    bool writeLevelList(const std::string& hostFolder, const std::string& baseName) const;
    RidWriter indexWriter() const;

    std::uint32_t m_version = 3;
    std::uint32_t m_fanOut = 102;
    std::uint32_t m_mode = 0;
    std::uint32_t m_datasetFlag = 0;
    std::uint32_t m_searchLevel = 0;
    std::vector<MapElementSpec> m_elements;
    std::optional<DatasetFolderBuilder> m_datasets;
    std::string m_levelList;
    std::string m_styleFile = "style.stl";
    std::vector<std::string> m_levelExtra;
};

} // namespace testsupport
