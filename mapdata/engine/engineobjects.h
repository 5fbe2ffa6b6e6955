// The objects that the engine's queries hand out, seen through their abstract
// interfaces: map elements, geo molecules, molecule searches, the iterators
// over the elements of a box, and the name groups of the result-set queries.
// The virtual functions of each interface are declared in their fixed slot
// order, the destructor first; an out argument comes first, and the function
// fills it and returns it.
//
// Handles: map elements travel with interlocked counts (an element may be
// released on another thread than the one that asked for it); molecules,
// searches, iterators and name groups with plain counts (they stay with the
// thread that asked for them).
#pragma once

#include "foundation/geometry.h"
#include "mapdata/engine/datasettables.h"
#include "mapdata/engine/driverassist.h"
#include "mapdata/engine/enginehandles.h"
#include "mapdata/storage/coordinates.h"
#include "mapdata/storage/housenumber.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace RetrievalEngine {

class IMapElement;
class IGeoMolecule;
class IMoleculeSearch;
class AreaRecordIterator;
class AreaElementIterator;
class INameGroup;
class IResultIterator;

using MapElementHandle = EngineHandle<IMapElement>;
using MoleculeHandle = LocalHandle<IGeoMolecule>;
using MoleculeSearchHandle = LocalHandle<IMoleculeSearch>;
using AreaRecordIteratorHandle = LocalHandle<AreaRecordIterator>;
using AreaElementIteratorHandle = LocalHandle<AreaElementIterator>;
using NameGroupHandle = LocalHandle<INameGroup>;
using ResultIteratorHandle = LocalHandle<IResultIterator>;
using DriverAssistHandle = EngineHandle<DriverAssistRecord>;

// An element's entry points: pairs of 32-bit values from the dataset tables.
using EntryPointList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// One map element: its record, geometry, names and the dataset-table facts
// about it.
class IMapElement {
public:
    virtual ~IMapElement() = default;

    virtual std::uint32_t id() = 0;
    // Byte 10 of the index record.
    virtual std::uint8_t priority() = 0;
    // 0 point, 1 line, 2 area (elementKind of the record's type letter).
    virtual std::int32_t kind() = 0;
    // Title-cased, without a leading "/"; read on first use.
    virtual const std::u16string& name() = 0;
    virtual FloatBox boundingBox() = 0;
    virtual std::uint32_t pointCount() = 0;
    virtual FloatPoint point(std::uint32_t index) = 0;
    // Bytes 8-9 of the index record.
    virtual std::uint16_t groupNumber() = 0;
    // The element's area cookie; with a level other than 0xFFFFFFFF, the
    // cookie of the enclosing area of that level.
    virtual std::uint32_t areaCookie(std::uint32_t level) = 0;
    // Up to 16 characters; read on first use.
    virtual const std::u16string& postalCode() = 0;
    virtual bool nameAlternatives(std::vector<std::u16string>& out) = 0;
    virtual bool namePrefixes(std::vector<std::u16string>& out) = 0;
    // The record's attribute word unpacked into the in-memory layout.
    virtual std::uint32_t attributeWord() = 0;
    virtual bool signposts(std::vector<SignpostEntry>& out) = 0;
    virtual bool entryPoints(EntryPointList& out) = 0;
    // Empties `out`, then appends every point; true when it is not empty.
    virtual bool shapePoints(std::vector<FloatPoint>& out) = 0;
    // Metres along the points.
    virtual double length() = 0;
    virtual bool junctionCheck1(std::uint32_t otherId) = 0;
    virtual bool junctionCheck2(std::uint32_t otherId) = 0;
    virtual bool junctionCheck3(std::uint32_t otherId) = 0;
    virtual bool houseNumbers(HouseNumberInfo& out) = 0;
    virtual DriverAssistHandle& adasData(DriverAssistHandle& out) = 0;
    virtual std::uint16_t countryCode() = 0;
    virtual std::uint16_t federalStateCode() = 0;
};

// A position on a molecule: the element it lies on and the point in degrees.
// Element 0xFFFFFFFF with the point (0, 0) is no position.
struct MoleculePoint {
    std::uint32_t elementId = 0xFFFFFFFF;
    float x = 0.0f;
    float y = 0.0f;
};

// The numeric house-number range of a molecule's two sides.
struct HouseNumberRange {
    std::uint32_t lowSide1 = 0;
    std::uint32_t highSide1 = 0;
    std::uint32_t lowSide2 = 0;
    std::uint32_t highSide2 = 0;
    std::uint8_t mixedSide1 = 0;
    std::uint8_t mixedSide2 = 0;
};

// A named map feature made of elements (a street), or a single element.
// Its id is the representative element's id | type << 28, type 15 marking a
// single-element molecule.
class IGeoMolecule {
public:
    virtual ~IGeoMolecule() = default;

    virtual std::uint32_t getId() = 0;
    virtual std::u16string getName() = 0;
    virtual std::u16string getMainName() = 0;
    virtual std::u16string getMarkedName() = 0;
    virtual std::uint16_t getNameKind() = 0;
    // 16 wide characters.
    virtual const char16_t* getShortText() = 0;
    virtual std::u16string getClassText() = 0;
    virtual std::uint16_t getClassCode() = 0;
    // Level 0xFFFFFFFF: the representative element's area cookie.
    virtual std::uint32_t getArea(std::uint32_t level) = 0;
    virtual const std::vector<std::uint32_t>& getElements() = 0;
    // Molecule ids of the streets that cross this one.
    virtual std::vector<std::uint32_t>& getCrossingStreets(std::vector<std::uint32_t>& out) = 0;
    virtual bool hasHouseNumbers() = 0;
    virtual bool hasHouseNumber(const HouseNumber& number) = 0;
    virtual bool getHouseNumberRange(HouseNumberRange& out) = 0;
    virtual bool getHouseNumbers(std::vector<std::u16string>& out) = 0;
    virtual MoleculePoint& locateHouseNumber(MoleculePoint& out, const HouseNumber& number) = 0;
    virtual MoleculePoint& getCrossingPoint(MoleculePoint& out, std::uint32_t otherMoleculeId) = 0;
};

// The molecules a search found, one at a time. A new search stands on its
// first molecule (or is invalid).
class IMoleculeSearch {
public:
    virtual ~IMoleculeSearch() = default;

    // False when there is no further molecule (the current one is released).
    virtual bool next() = 0;
    // A copy of the current molecule's handle; empty when there is none.
    virtual MoleculeHandle& current(MoleculeHandle& out) = 0;
    virtual bool isValid() = 0;
};

// The element records in a box, one at a time.
class AreaRecordIterator {
public:
    virtual ~AreaRecordIterator() = default;

    // step, then isValid.
    virtual bool next() = 0;
    virtual std::uint32_t elementId() = 0;
    virtual bool isValid() = 0;
    virtual void step() = 0;
    virtual std::uint32_t position() = 0;
    virtual std::uint8_t priority() = 0;
    virtual std::int32_t kind() = 0;
    virtual FloatBox& box(FloatBox& out) = 0;
    virtual std::uint32_t pointCount() = 0;
    virtual FloatPoint& pointAt(FloatPoint& out, std::uint32_t index) = 0;
    // The group number of the record.
    virtual std::uint16_t recordCode() = 0;
    virtual std::uint32_t& attributes(std::uint32_t& out) = 0;
};

// The elements in a box, one at a time, as element objects.
class AreaElementIterator {
public:
    virtual ~AreaElementIterator() = default;

    virtual bool next() = 0;
    // A copy of the current element's handle; empty at the end.
    virtual MapElementHandle& current(MapElementHandle& out) = 0;
    virtual bool isValid() = 0;
};

// The molecule ids found under one name.
class INameGroup {
public:
    virtual ~INameGroup() = default;

    virtual const std::u16string& name() = 0;
    virtual const std::vector<std::uint32_t>& elementIds() = 0;
    virtual void addElement(std::uint32_t moleculeId) = 0;
};

// The name groups of a search, one at a time; stands on its first group.
class IResultIterator {
public:
    virtual ~IResultIterator() = default;

    virtual bool next() = 0;
    virtual NameGroupHandle& current(NameGroupHandle& out) = 0;
    virtual bool isValid() = 0;
};

} // namespace RetrievalEngine
