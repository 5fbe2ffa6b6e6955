// An element of a named layer as the engine facade hands it out: the layer's
// own element, with a layer-tagged id, answering both as a map element and as
// a single-element molecule. The layer knows nothing of the base map's areas
// and postal codes; those come from the base element found at the layer
// element's first point (a street or point of class up to 1099 within 0.002
// degree), looked up on first use and kept.
//
// The element holds a counted reference to its layer's list, so the layer's
// maps stay open while the element lives, also after the layer was removed.
#pragma once

#include "mapdata/engine/engineobjects.h"
#include "mapdata/engine/maplist.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class MapDatabase;

namespace RetrievalEngine {

class RetrievalEngineImpl;

class LayerElement final : public IMapElement, public IGeoMolecule {
public:
    LayerElement(
        MapListPtr layer, MapElementHandle inner, RetrievalEngineImpl& engine, std::uint8_t layerNumber);
    ~LayerElement() override;

    // The id of the base element at the layer element's first point;
    // 0xFFFFFFFF when the base map has none there (or is closed).
    std::uint32_t matchingBaseElement();
    // The base element at a point: the first element of class up to 1099 in
    // the index within 0.002 degree of it; 0xFFFFFFFF for none. Takes the map
    // lock.
    [[nodiscard]] static std::uint32_t baseElementAt(MapDatabase& base, const FloatPoint& point);

    // ---- map element
    std::uint32_t id() override;
    std::uint8_t priority() override;
    std::int32_t kind() override;
    const std::u16string& name() override;
    FloatBox boundingBox() override;
    std::uint32_t pointCount() override;
    FloatPoint point(std::uint32_t index) override;
    std::uint16_t groupNumber() override;
    std::uint32_t areaCookie(std::uint32_t level) override;
    const std::u16string& postalCode() override;
    bool nameAlternatives(std::vector<std::u16string>& out) override;
    bool namePrefixes(std::vector<std::u16string>& out) override;
    std::uint32_t attributeWord() override;
    bool signposts(std::vector<SignpostEntry>& out) override;
    bool entryPoints(EntryPointList& out) override;
    bool shapePoints(std::vector<FloatPoint>& out) override;
    double length() override;
    bool junctionCheck1(std::uint32_t otherId) override;
    bool junctionCheck2(std::uint32_t otherId) override;
    bool junctionCheck3(std::uint32_t otherId) override;
    bool houseNumbers(HouseNumberInfo& out) override;
    DriverAssistHandle& adasData(DriverAssistHandle& out) override;
    std::uint16_t countryCode() override;
    std::uint16_t federalStateCode() override;

    // ---- molecule
    std::uint32_t getId() override;
    std::u16string getName() override;
    std::u16string getMainName() override;
    std::u16string getMarkedName() override;
    std::uint16_t getNameKind() override;
    const char16_t* getShortText() override;
    std::u16string getClassText() override;
    std::uint16_t getClassCode() override;
    std::uint32_t getArea(std::uint32_t level) override;
    const std::vector<std::uint32_t>& getElements() override;
    std::vector<std::uint32_t>& getCrossingStreets(std::vector<std::uint32_t>& out) override;
    bool hasHouseNumbers() override;
    bool hasHouseNumber(const HouseNumber& number) override;
    bool getHouseNumberRange(HouseNumberRange& out) override;
    bool getHouseNumbers(std::vector<std::u16string>& out) override;
    MoleculePoint& locateHouseNumber(MoleculePoint& out, const HouseNumber& number) override;
    MoleculePoint& getCrossingPoint(MoleculePoint& out, std::uint32_t otherMoleculeId) override;

private:
    std::uint32_t baseAreaCookie();

    MapListPtr m_layer; // declared first: it outlives the element of its map
    MapElementHandle m_inner;
    RetrievalEngineImpl& m_engine;
    std::vector<std::uint32_t> m_ids;
    std::uint8_t m_layerNumber = 0;
    // The base element's area cookie; 0 until fetched (a real cookie 0 is
    // fetched again, with the same answer).
    std::uint32_t m_baseAttribute = 0;
    // The base element's postal code; the first character is '@' until it is
    // fetched.
    std::array<char16_t, 17> m_baseText {};
    std::u16string m_postalCode;
};

} // namespace RetrievalEngine
