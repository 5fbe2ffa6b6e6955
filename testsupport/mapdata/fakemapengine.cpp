/*
 * Gives every query slot that fills a caller's object the same answer: nothing found. Each
 * definition ignores its query arguments, passes the out parameter to one helper, and returns the
 * reference the helper hands back. No slot reads or changes the object's state, so the calls may
 * come in any order and as often as a test likes.
 */
#include "testsupport/mapdata/fakemapengine.h"

namespace testsupport {

namespace {

// The reference returned is the caller's own object, so nothing local escapes. T needs a default
// constructor and an assignment, because the same template serves handles, vectors, strings and
// boxes.
template <class T> T& emptied(T& out)
{
    // The overwrite matters when a caller reuses an object from an earlier query: a vector that
    // comes in with three countries leaves with none, where a bare return would show the old three
    // as a fresh answer.
    out = T();
    return out;
}

} // namespace

ElementTypeListPtr& FakeEngine::listElementTypes(ElementTypeListPtr& out) { return emptied(out); }

FakeEngine::AreaStreetSet& FakeEngine::collectAreaStreets(AreaStreetSet& out, std::uint32_t)
{
    return emptied(out);
}

FakeEngine::PoiSubcodeSet& FakeEngine::poiSubcodes(PoiSubcodeSet& out, std::uint32_t) { return emptied(out); }

std::vector<CountryInfoPtr>& FakeEngine::queryCountries(std::vector<CountryInfoPtr>& out, std::uint32_t)
{
    return emptied(out);
}

std::vector<FederalStateInfoPtr>& FakeEngine::queryFederalStates(
    std::vector<FederalStateInfoPtr>& out, std::uint32_t, std::uint32_t)
{
    return emptied(out);
}

// The caller gets an empty handle, not a cursor standing at its end, so the handle has to be
// tested before it is used.
PostalCodeCursorPtr& FakeEngine::queryPostalCodes(
    PostalCodeCursorPtr& out, const std::u16string&, std::uint32_t)
{
    return emptied(out);
}

CountryInfoPtr& FakeEngine::countryByCode(CountryInfoPtr& out, std::uint32_t, std::uint32_t)
{
    return emptied(out);
}

FederalStateInfoPtr& FakeEngine::federalStateByCode(FederalStateInfoPtr& out, std::uint32_t, std::uint32_t)
{
    return emptied(out);
}

// A zero box is a value like any other; a caller that must know whether it means anything has to
// ask isMapOpen.
FloatBox& FakeEngine::areaBox(FloatBox& out, std::uint32_t) { return emptied(out); }

std::u16string& FakeEngine::areaName(std::u16string& out, std::uint32_t) { return emptied(out); }

std::u16string& FakeEngine::typeName(std::u16string& out, std::uint32_t) { return emptied(out); }

FakeEngine::MoleculeHandle& FakeEngine::moleculeById(MoleculeHandle& out, std::uint32_t, std::uint32_t)
{
    return emptied(out);
}

FakeEngine::MoleculeHandle& FakeEngine::moleculeByKey(
    MoleculeHandle& out, std::uint32_t, const std::u16string&, std::uint32_t)
{
    return emptied(out);
}

// Neither the element handle nor the name filter is read, so an empty handle or a null filter does
// no harm here.
FakeEngine::MoleculeSearchHandle& FakeEngine::searchAlongElement(
    MoleculeSearchHandle& out, const AreaElementIteratorHandle&, std::int32_t, const char16_t*)
{
    return emptied(out);
}

FakeEngine::MoleculeSearchHandle& FakeEngine::searchPostalArea(
    MoleculeSearchHandle& out, std::uint32_t, std::uint32_t, std::uint32_t, const char16_t*)
{
    return emptied(out);
}

FakeEngine::MoleculeSearchHandle& FakeEngine::searchInArea(
    MoleculeSearchHandle& out, std::uint32_t, const char16_t*)
{
    return emptied(out);
}

FakeEngine::MoleculeSearchHandle& FakeEngine::searchAroundPoint(
    MoleculeSearchHandle& out, const FloatPoint&, std::int32_t, const char16_t*)
{
    return emptied(out);
}

FakeEngine::MoleculeSearchHandle& FakeEngine::searchInBox(
    MoleculeSearchHandle& out, const FloatBox&, const char16_t*)
{
    return emptied(out);
}

FakeEngine::MoleculeSearchHandle& FakeEngine::searchPois(
    MoleculeSearchHandle& out, const std::u16string&, std::uint32_t)
{
    return emptied(out);
}

FakeEngine::AreaRecordIteratorHandle& FakeEngine::cursorInBox(
    AreaRecordIteratorHandle& out, const FloatBox&, std::uint32_t, std::uint32_t)
{
    return emptied(out);
}

// FakeRoadArea replaces this slot, elementById and moleculeByKey; its other slots keep the empty
// answers.
FakeEngine::AreaElementIteratorHandle& FakeEngine::elementsInBox(
    AreaElementIteratorHandle& out, const FloatBox&, std::uint32_t, std::uint32_t)
{
    return emptied(out);
}

FakeEngine::NameGroupHandle& FakeEngine::nameGroupInPostalArea(
    NameGroupHandle& out, const std::u16string&, std::uint32_t, std::uint32_t, std::uint32_t)
{
    return emptied(out);
}

FakeEngine::NameGroupHandle& FakeEngine::nameGroupInArea(
    NameGroupHandle& out, const std::u16string&, std::uint32_t)
{
    return emptied(out);
}

FakeEngine::ResultIteratorHandle& FakeEngine::resultsInPostalArea(
    ResultIteratorHandle& out, std::uint32_t, std::uint32_t, std::uint32_t, const char16_t*)
{
    return emptied(out);
}

FakeEngine::ResultIteratorHandle& FakeEngine::resultsInArea(
    ResultIteratorHandle& out, std::uint32_t, const char16_t*)
{
    return emptied(out);
}

FloatBox& FakeEngine::boundingBox(FloatBox& out) { return emptied(out); }

FakeEngine::MapElementHandle& FakeEngine::elementById(MapElementHandle& out, std::uint32_t)
{
    return emptied(out);
}

BlockCacheHandle& FakeEngine::blockCache(BlockCacheHandle& out) { return emptied(out); }

FakeEngine::MapElementHandle& FakeEngine::elementAt(MapElementHandle& out, const FloatBox&, float)
{
    return emptied(out);
}

} // namespace testsupport
