// The advice records: what the advice generator keeps about each advice and
// hands on to the advice lists (guidance/advicelist.h).
//
// AdviceEntry carries one advice: distances and times, street names, the
// manoeuvre code, texts, and its position on the route (a counted cursor of
// the calculated route standing at the junction item). Texts are fixed fields
// of UTF-16 units, zero-terminated: 63 units and the terminator, 2 and the
// terminator for the street type. Every store into a fixed field goes through
// copyAdviceText, which cuts a longer text without splitting a surrogate pair.
//
// Sharing: copies of an entry share its route cursor and its pictogram
// records; the pictogram list itself is copied. The cursor and the pictograms
// are counted with interlocked counts, because advice lists and their copies
// are released on other threads than the one that made them. Code that walks
// the route from an entry's position walks a cloneAtPosition of it, since
// moving the shared cursor moves every copy.
//
// AdviceEntryList keeps the entries in route order, finds the stored entries
// ahead of a route cursor, and reads and writes the byte form of advices:
//
//   kind code        u8      the code of the advice text in "encode.properties",
//                            255 when it has none
//   fromStreet       counted text (u16 count n, then n bytes of 8-bit text in
//   toStreet         counted text  the device's code page, no terminator)
//   manoeuvreCode    i32
//   routeNumberAhead, crossingRouteNumber, nextDirection, streetType
//                    counted texts
//   flag 0, flag 1   u8 each, bits 0 and 1 of textBlock.flags
//   link, nextLink   i32 each: the links of the route element at the entry's
//                    position and of the one after it, -1 where there is none
//
// All numbers little-endian and unaligned; records follow each other without
// gaps. "encode.properties" is 8-bit text, one "NAME=CODE" line each.
//
// Nothing here takes a lock: a list belongs to one thread at a time.
#pragma once

#include "foundation/geometry.h"
#include "foundation/refcntptr.h"
#include "guidance/decisiontables.h"
#include "platform/files/byteio.h"
#include "routecalc/calc/routecursor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Units of a fixed text field, the terminator included.
inline constexpr std::size_t kAdviceTextUnits = 64;
inline constexpr std::size_t kStreetTypeUnits = 3;
// The longest byte form of one advice: every text at its field's limit.
inline constexpr std::size_t kMaxEncodedAdviceBytes = 344;

// Stores `text` into a fixed field of `units` units (terminator included):
// at most units - 1 units, up to the first null of the text, never the first
// half of a surrogate pair alone, always terminated.
void copyAdviceText(char16_t* field, std::size_t units, std::u16string_view text);
template <std::size_t N> void copyAdviceText(char16_t (&field)[N], std::u16string_view text)
{
    copyAdviceText(field, N, text);
}
// The text of a fixed field, up to its terminator (or its end).
template <std::size_t N> std::u16string_view adviceTextOf(const char16_t (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != u'\0')
        ++n;
    return std::u16string_view(field, n);
}

// The drawing description of a junction.
struct JunctionPictogram {
    std::uint32_t kind = 0;
    float angle = 0.0F;
    std::vector<float> sideAngles;
    std::vector<float> otherSideAngles;
};
using JunctionPictogramPtr = zeb::RefCntPtr<JunctionPictogram, zeb::MTModel>;

// The pictograms of one advice, in drawing order.
class JunctionPictogramList {
public:
    virtual ~JunctionPictogramList() = default;
    std::vector<JunctionPictogramPtr> records;
};
using JunctionPictogramListPtr = zeb::RefCntPtr<JunctionPictogramList, zeb::MTModel>;

struct AdviceTextBlock {
    char16_t signpost[kAdviceTextUnits] = {};
    std::uint16_t exitNumber = 0;
    char16_t previousRouteNumber[kAdviceTextUnits] = {};
    char16_t routeNumberAhead[kAdviceTextUnits] = {};
    char16_t crossingRouteNumber[kAdviceTextUnits] = {};
    char16_t manoeuvreName[kAdviceTextUnits] = {};
    char16_t nextDirection[kAdviceTextUnits] = {};
    char16_t spareText[kAdviceTextUnits] = {};
    char16_t streetType[kStreetTypeUnits] = {};
    std::int32_t itemIndex = 0;
    std::uint32_t lengthSinceAdvice = 0; // metres
    std::uint32_t durationSinceAdvice = 0; // seconds
    // Bit 0: the item after the junction lies on the destination street;
    // bit 1: the junction item is a connecting road.
    std::uint8_t flags = 0;
};

class AdviceEntry {
public:
    AdviceEntry() = default;
    // Shares the route cursor and the pictogram records; the pictogram list
    // is a new one (empty when it cannot be allocated).
    AdviceEntry(const AdviceEntry& other);
    AdviceEntry& operator=(const AdviceEntry& other);
    AdviceEntry(AdviceEntry&&) = default;
    AdviceEntry& operator=(AdviceEntry&&) = default;
    virtual ~AdviceEntry() = default;

    // True when the entry has an advice text.
    bool isValid() const { return !adviceText.empty(); }
    void setAdviceText(std::u16string text) { adviceText = std::move(text); }

    std::uint32_t distanceToDestination = 0; // metres
    float timeToDestination = 0.0F; // seconds
    char16_t fromStreet[kAdviceTextUnits] = {};
    char16_t toStreet[kAdviceTextUnits] = {};
    std::uint32_t distanceToManoeuvre = 0; // metres
    float timeToManoeuvre = 0.0F; // seconds
    std::int32_t manoeuvreCode = -1; // -1: none
    char16_t elementText[kAdviceTextUnits] = {};
    char16_t placeName[kAdviceTextUnits] = {};
    FloatPoint junctionPoint { 0.0F, 0.0F };
    RouteCursorPtr routePosition;
    std::int16_t progressPercent = 0;
    std::uint8_t followingManoeuvre = 0;
    std::uint8_t rightHandTraffic = 1;
    // Empty means an empty list.
    JunctionPictogramListPtr pictograms;
    std::int32_t link = 0;
    std::int32_t nextLink = 0;
    AdviceTextBlock textBlock;
    std::u16string adviceText;
};

// The analysed junctions waiting for their decision.
class PendingJunctionList {
public:
    virtual ~PendingJunctionList() = default;
    void append(const PendingJunction& junction) { m_junctions.push_back(junction); }
    void clear() { m_junctions.clear(); }
    std::size_t size() const { return m_junctions.size(); }
    PendingJunction& operator[](std::size_t i) { return m_junctions[i]; }
    const PendingJunction& operator[](std::size_t i) const { return m_junctions[i]; }

private:
    std::vector<PendingJunction> m_junctions;
};

class AdviceEntryList {
public:
    AdviceEntryList() = default;
    AdviceEntryList(const AdviceEntryList&) = default;
    AdviceEntryList& operator=(const AdviceEntryList&) = default;
    virtual ~AdviceEntryList() = default;

    // Copies entry `index` into `out`; false (out unchanged) when there is none.
    bool get(std::int32_t index, AdviceEntry& out) const;
    // Appends a copy; answers 1.
    int append(const AdviceEntry& entry);
    // Replaces entry `index` when there is one; otherwise nothing.
    void set(std::int32_t index, const AdviceEntry& entry);
    // Erases the entries; the codes stay.
    void clear() { m_entries.clear(); }
    std::size_t size() const { return m_entries.size(); }

    // Walks the route from the cursor's element: for each element, the first
    // stored entry whose link is the element's and whose nextLink is the
    // following element's (-1 past the last). The cursor ends after the
    // junction found, or off the route. False when none was found.
    bool findNext(ICalculatedRoute& cursor, AdviceEntry& out) const;
    // The next two stored entries ahead; true only when both were found
    // (`second` is left as it was otherwise). Moves the cursor: pass a
    // cloneAtPosition.
    bool findPair(ICalculatedRoute& cursor, AdviceEntry& first, AdviceEntry& second) const;

    // Reads the kind codes from "encode.properties" at the device path, once:
    // true when they are loaded, false when the file cannot be opened (the
    // next call tries again). Lines that are empty, hold a "#" or lack "="
    // are skipped; of two lines with one name the first counts; a line of
    // 511 characters or more (the reader's buffer) is skipped whole.
    bool loadEncodeProperties(std::u16string_view path);
    // The low byte of the name's code; 255 when the name has none.
    std::uint8_t codeOf(std::u16string_view kindName) const;
    // The first name, in name order, with exactly that code; "" when none.
    std::u16string nameOfCode(std::int32_t code) const;
    bool codesLoaded() const { return m_codesLoaded; }

    // Writes entry `index` in its byte form into `buffer`, which holds at
    // least kMaxEncodedAdviceBytes; answers the bytes written, 0 when there
    // is no such entry, 1 (writing nothing) when `buffer` is null. An entry
    // without a route position writes -1 for both links.
    std::size_t encodeAt(std::int32_t index, std::uint8_t* buffer) const;
    // Appends the records of `length` bytes. A record cut off by the end is
    // dropped with nothing after it; the records before it stay. Each record
    // takes the next value of the program-wide decode counter as its item
    // index. Answers 1.
    int decodeAppend(const std::uint8_t* bytes, std::size_t length);

    // The path of "encode.properties" for a configuration location.
    static std::u16string encodePropertiesPath(std::u16string_view location);
    // Sets the program-wide decode counter back to 0.
    static void resetDecodeCounterForTests();

private:
    std::vector<AdviceEntry> m_entries;
    std::map<std::u16string, std::int32_t> m_codes;
    bool m_codesLoaded = false;
};

// A counted text: a u16 count and the 8-bit characters of `text` in the
// device's code page ("?" for a character it lacks).
void WriteCountedText(std::u16string_view text, byteio::ByteWriter& out);
// Reads a counted text from `in` into a fixed field of `units` units, cut to
// the field after it was read whole, and adds the bytes read to `consumed`.
// False, with the field and `consumed` unchanged, when the text runs past
// the end of the input.
bool ReadCountedText(char16_t* out, std::size_t units, byteio::ByteReader& in, std::size_t& consumed);
