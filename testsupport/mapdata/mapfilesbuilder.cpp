/*
 * Collects map elements and writes them as element data, index and names files that refer to each
 * other. Elements are held in memory in the order of adding, and each write encodes the whole list
 * afresh. The offsets returned by the data and names writers go into the index record of the same
 * element, so the three files agree. The container path writes the same files to a staging folder
 * first and then packs that folder.
 */
#include "testsupport/mapdata/mapfilesbuilder.h"

#include "mapdata/storage/ridindex.h"
#include "testsupport/mapdata/elementdatawriter.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/sfswriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace testsupport {

namespace {

IntBox boxOfPoints(const std::vector<IntPoint>& points)
{
    // Without points there is no first corner to start from, so a default box is returned.
    if (points.empty())
        return {};
    IntBox box { points[0].x, points[0].y, points[0].x, points[0].y };
    for (const IntPoint& p : points) {
        box.lowerX = std::min(box.lowerX, p.x);
        box.lowerY = std::min(box.lowerY, p.y);
        box.upperX = std::max(box.upperX, p.x);
        box.upperY = std::max(box.upperY, p.y);
    }
    return box;
}

// The end points the engine gives a segment of that letter, from its box.
std::pair<IntPoint, IntPoint> segmentEnds(char letter, const IntBox& b)
{
    // The letters 'l' to 'o' have the low bits 0 to 3, so the mask picks the corner pair; the
    // default case is 'o'.
    switch (letter & 3) {
    case 0:
        return { { b.lowerX, b.lowerY }, { b.upperX, b.upperY } };
    case 1:
        return { { b.upperX, b.lowerY }, { b.lowerX, b.upperY } };
    case 2:
        return { { b.upperX, b.upperY }, { b.lowerX, b.lowerY } };
    default:
        return { { b.lowerX, b.upperY }, { b.upperX, b.lowerY } };
    }
}

bool isSegmentLetter(char letter) { return letter >= 'l' && letter <= 'o'; }

} // namespace

bool segmentLetterFits(char letter, const IntPoint& from, const IntPoint& to)
{
    if (!isSegmentLetter(letter))
        return false;
    // Compares the corners given by the letter with the drawn points. From (5,0) to (0,5) the box
    // is (0,0)-(5,5); 'm' gives (5,0) then (0,5) and fits, while 'l' gives (0,0) first and does
    // not.
    const auto [first, second] = segmentEnds(letter, boxOfPoints({ from, to }));
    return first.x == from.x && first.y == from.y && second.x == to.x && second.y == to.y;
}

char segmentLetter(const IntPoint& from, const IntPoint& to)
{
    for (const char letter : { 'l', 'm', 'n' })
        if (segmentLetterFits(letter, from, to))
            return letter;
    // No test is needed for 'o': two points are always opposite corners of their box, so one of
    // the four letters fits.
    return 'o';
}

RidWriter MapFilesBuilder::indexWriter() const
{
    RidWriter w;
    w.setVersion(m_version);
    w.setFanOut(m_fanOut);
    w.setCoordinateMode(m_mode);
    w.setDatasetFlag(m_datasetFlag);
    w.setSearchLevel(m_searchLevel);
    return w;
}

std::size_t MapFilesBuilder::add(const MapElementSpec& element)
{
    m_elements.push_back(element);
    MapElementSpec& added = m_elements.back();
    // The stored copy is changed, not the caller's element. A segment letter with other than two
    // points is kept, as it is later written as a point list.
    if (isSegmentLetter(added.type) && added.points.size() == 2
        && !segmentLetterFits(added.type, added.points[0], added.points[1]))
        added.type = segmentLetter(added.points[0], added.points[1]);
    return m_elements.size() - 1;
}

std::uint32_t MapFilesBuilder::idOf(std::size_t i) const
{
    // Ids are dense in leaf order: 127 records to a leaf, leaves from page 1.
    const std::uint32_t shift = m_version > 2 ? 7 : 12;
    // With version 3, element 130 is slot 3 of page 2, which gives 2 << 7 | 3 = 259. A slot is at
    // most 126, so it stays within the 7 low bits.
    return std::uint32_t(1 + i / rid::kMaxLeafRecords) << shift | std::uint32_t(i % rid::kMaxLeafRecords);
}

// at() throws for a number that was not added.
IntBox MapFilesBuilder::boxOf(std::size_t i) const { return boxOfPoints(m_elements.at(i).points); }

DatasetFolderBuilder& MapFilesBuilder::datasets(DatasetFolderBuilder::Layout layout)
{
    if (!m_datasets)
        m_datasets.emplace(layout);
    return *m_datasets;
}

void MapFilesBuilder::setLevelList(const std::string& fileName, const std::vector<std::string>& extraLines)
{
    m_levelList = fileName;
    m_levelExtra = extraLines;
}

bool MapFilesBuilder::writeMapFiles(const std::string& hostFolder, const std::string& baseName) const
{
    CoordBlockEncoder encoder(m_mode);
    ElementDataWriter data;
    NamesFileWriter names;
    RidWriter index = indexWriter();
    for (const MapElementSpec& e : m_elements) {
        // Every encoder call and the box need at least one point. Returning here leaves the disk
        // untouched, as files are written after the loop.
        if (e.points.empty())
            return false;
        std::vector<std::uint8_t> block;
        if (e.type == 't')
            block = encoder.point(e.points[0]);
        else if (e.type >= 'l' && e.type <= 'o' && e.points.size() == 2)
            block = encoder.segment(e.points[0], e.points[1]);
        else
            block = encoder.pointList(e.points);
        RidElement r;
        r.attributes = e.attributes;
        // The offset comes from the data writer, so the block must be added before its index
        // record.
        r.dataOffset = data.add(block);
        r.group = e.group;
        r.priority = e.priority;
        r.type = e.type;
        r.box = boxOfPoints(e.points);
        // An unnamed element keeps the default name offset of RidElement.
        if (!e.name.empty()) {
            r.nameOffset = names.add(e.name, e.nameMarker);
            if (r.nameOffset == 0xFFFFFFFFu)
                return false;
        }
        // Added once per element and in list order, which is what makes the ids from idOf match
        // the index.
        index.add(r);
    }
    const std::string base = hostFolder + "/" + baseName;
    if (!data.write(base + ".dat") || !index.write(base + ".rid") || !names.write(base + ".nam"))
        return false;
    return !m_datasets || m_datasets->write(hostFolder);
}

bool MapFilesBuilder::writeLevelList(const std::string& hostFolder, const std::string& baseName) const
{
    if (m_levelList.empty())
        return true;
    std::string text;
    for (const std::string& line : m_levelExtra)
        text += line + "\r\n";
    // The map line goes after the extra lines; for a base name "city" it reads "city.dat style.stl
    // 100000000" with the default style.
    text += baseName + ".dat " + m_styleFile + " 100000000\r\n";
    return writeHostFile(hostFolder + "/" + m_levelList, std::vector<std::uint8_t>(text.begin(), text.end()));
}

bool MapFilesBuilder::write(const std::string& hostFolder, const std::string& baseName) const
{
    return writeMapFiles(hostFolder, baseName) && writeLevelList(hostFolder, baseName);
}

bool MapFilesBuilder::writeContainer(
    const std::string& stagingFolder, const std::string& containerPath, const std::string& baseName) const
{
    std::error_code error;
    // A folder that already exists is no error, so the error code is tested and not the return
    // value.
    std::filesystem::create_directories(stagingFolder, error);
    if (error || !writeMapFiles(stagingFolder, baseName))
        return false;
    // The container is filled from the staging folder, so the map files must be on disk by now.
    SfsWriter container;
    if (!container.addFolder(stagingFolder) || !container.write(containerPath))
        return false;
    const std::string folder = std::filesystem::path(containerPath).parent_path().string();
    return writeLevelList(folder, baseName);
}

} // namespace testsupport
