// A stored target: a destination kept as plain names, codes and numbers,
// independent of the map that was open when it was made, and written as one
// line of text. It is made from a target and turned back into one by
// searching the open map for its names; when several cities or streets fit
// and questions are allowed, m_CandidateSignal lets a receiver choose.
#pragma once

#include "foundation/intfptr.h"
#include "foundation/signals.h"
#include "navlib/searchrecords.h"

#include <cstdint>
#include <string>
#include <vector>

class ITarget;

// The question put to a receiver of m_CandidateSignal, answered before the
// signal returns: the receiver writes the index of the chosen candidate
// (preset -1, none).
struct CandidateRequest {
    std::uint32_t kind = 0; // 1 cities, 0 streets
    const std::vector<AddressRecord>* candidates = nullptr; // in search order
    std::int32_t* chosenIndex = nullptr;
};

// toTarget's results.
inline constexpr std::int32_t kResolveNothing = 0;
inline constexpr std::int32_t kResolveAmbiguous = 1;
inline constexpr std::int32_t kResolved = 2;
inline constexpr std::int32_t kResolvedToCity = 3;

class IStoredTarget {
public:
    virtual ~IStoredTarget() = default;
    // False when the target has no country; the fields read so far stay.
    virtual bool fromTarget(ITarget& target) = 0;
    // Empties the target first, then fills it by searching the open map.
    virtual std::int32_t toTarget(
        const zeb::IntfPtr<ITarget>& target, bool nonInteractive, bool preferPosition)
        = 0;
    virtual bool parseLine(const char16_t* line) = 0;
    virtual std::u16string formatLine() = 0;
    virtual void reset() = 0;
    virtual bool isSame(const IStoredTarget& other) = 0;

    EventSource<CandidateRequest&, STModel> m_CandidateSignal;
    std::u16string m_Name;
    std::u16string m_Info;
    std::int32_t m_CountryCode = 0;
    std::uint16_t m_StateId = 0;
    std::u16string m_CityCode;
    std::u16string m_CityName;
    std::u16string m_StreetPostalCode;
    std::u16string m_StreetName;
    std::u16string m_HouseNumberText;
    std::u16string m_CrossingPostalCode;
    std::u16string m_CrossingName;
    std::u16string m_ObjectPostalCode;
    std::u16string m_ObjectName;
    float m_Longitude = 0;
    float m_Latitude = 0;
    std::u16string m_StreetGroupName;
};
