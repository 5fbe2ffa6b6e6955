// The geo molecule: one named map feature made of elements (a street is a
// chain of line elements under one name), or a single element. Its id is the
// representative element's id | type << 28; the type 0 to 14 is the position
// of the molecule's name among the representative's alternative names, 15
// marks a single-element molecule. Names, texts and the element list are
// read on first use and kept.
//
// A molecule is used by one thread at a time; its caches have no lock. Map
// data is read through MapDatabase operations under the map lock; house
// numbers and shapes are read inside the map's query gate side. The molecule
// never writes the map's search kind: its crawls take the kind as an argument.
// The caller keeps the map open while it uses the molecule.
#pragma once

#include "mapdata/engine/engineobjects.h"

#include <cstdint>
#include <string>
#include <vector>

class MapDatabase;
class RteCrawler;

// The house-number data of one element, read from the map's dataset tables
// inside the map's query gate side. False when the element has none.
[[nodiscard]] bool readHouseNumberInfo(MapDatabase& database, std::uint32_t element, HouseNumberInfo& info);

class GeoMoleculeImpl final : public RetrievalEngine::IGeoMolecule {
public:
    static constexpr std::uint32_t kSingleElementType = 15;
    // The highest name position a molecule id carries.
    static constexpr std::uint32_t kHighestNameType = 14;
    // Cut length of the names the crossing streets are sorted by.
    static constexpr std::size_t kCrossingNameLength = 63;

    // From a molecule id; the language number (& 0xFFFF) stands until the
    // names are loaded.
    GeoMoleculeImpl(MapDatabase* database, std::uint32_t id, std::uint32_t language);
    // From an element and one of its names (compared without regard to case,
    // preferring an entry of the language). An element that is not flagged
    // as a street hands over to a street-flagged neighbour of the same name,
    // area and postal code, unless the map's filter gathers elements.
    GeoMoleculeImpl(
        MapDatabase* database, std::uint32_t element, const std::u16string& text, std::uint32_t language);

    // The molecule of a search: id element | type << 28, language 0xFFFF, its
    // element list crawled from `element` by the search's crawler (a failed
    // crawl is reported in a message box and leaves the list empty), and its
    // name set to `name`. It replaces `current`. A type above 14 makes no
    // molecule: `current` is emptied and the result is false.
    static bool createMolecule(RetrievalEngine::MoleculeHandle& current, MapDatabase* database,
        RteCrawler& crawler, const std::u16string& name, std::uint32_t element, std::uint32_t type,
        bool unrestricted);
    // The same without the crawl.
    static bool createMoleculeUncrawled(RetrievalEngine::MoleculeHandle& current, MapDatabase* database,
        const std::u16string& name, std::uint32_t element, std::uint32_t type);

    std::uint32_t getId() override { return m_id; }
    std::u16string getName() override;
    std::u16string getMainName() override;
    std::u16string getMarkedName() override;
    std::uint16_t getNameKind() override;
    const char16_t* getShortText() override;
    std::u16string getClassText() override;
    std::uint16_t getClassCode() override;
    std::uint32_t getArea(std::uint32_t level) override;
    // Crawled with the map's search kind, or with kind 3 while the map's
    // filter gathers elements (a list crawled under another kind is then
    // crawled again).
    const std::vector<std::uint32_t>& getElements() override;
    std::vector<std::uint32_t>& getCrossingStreets(std::vector<std::uint32_t>& out) override;
    bool hasHouseNumbers() override;
    bool hasHouseNumber(const HouseNumber& number) override;
    bool getHouseNumberRange(RetrievalEngine::HouseNumberRange& out) override;
    bool getHouseNumbers(std::vector<std::u16string>& out) override;
    // Where the number lies along the first element that holds it; else the
    // middle shape point of the element nearest the centroid of all shapes.
    // Element 0xFFFFFFFF when there is no point to give.
    RetrievalEngine::MoleculePoint& locateHouseNumber(
        RetrievalEngine::MoleculePoint& out, const HouseNumber& number) override;
    // The first end point that an element of this molecule shares exactly
    // with an element of the other (both crawled with kind 0, or 3 while the
    // filter gathers elements); element 0xFFFFFFFF when none is shared or the
    // other id gives no molecule.
    RetrievalEngine::MoleculePoint& getCrossingPoint(
        RetrievalEngine::MoleculePoint& out, std::uint32_t otherMoleculeId) override;

    std::uint32_t type() const { return m_id >> 28; }
    std::uint32_t representative() const { return m_id & 0x0FFFFFFFu; }

private:
    // Loads name, main name and name kind from the representative's entries.
    void loadNames();
    // The element list under a search kind, without touching the cache.
    std::vector<std::uint32_t> crawlElements(std::uint32_t searchKind);
    // The position of `text` among an element's name entries (-1: none), and
    // the entry's names and language.
    std::int32_t namePosition(std::uint32_t element, const std::u16string& text, bool apply);

    std::uint32_t m_id = 0;
    std::vector<std::uint32_t> m_elements;
    std::uint32_t m_elementsKind = 0;
    std::u16string m_name;
    std::u16string m_mainName;
    std::u16string m_classText;
    std::u16string m_markedName;
    char16_t m_shortText[16] = { u'@' };
    std::uint16_t m_nameKind = 0;
    MapDatabase* m_database;
};
