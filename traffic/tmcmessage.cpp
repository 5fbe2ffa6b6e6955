/*
 * Turns a raw traffic record into events, road elements and display texts in two steps. The
 * constructor walks the free-format labels, looks the codes up in the location database and
 * settles validity, cancellation and update classes. evaluate() then fixes the direction flag,
 * which both the element lookup and the arrow in the texts read, collects the links and assembles
 * the text in the buffer m_working, which the location text builders fill. For update classes 7
 * and 8 it replaces the links with ramps found through the map engine. boundingBox() is derived
 * from the finished links on request, so it is useful only after evaluate().
 */
#include "traffic/tmcmessage.h"

#include "foundation/widefromnarrow.h"
#include "mapdata/storage/coordinates.h"

#include <algorithm>
#include <array>
#include <new>

namespace {

// Fourteen bytes, block[8] to block[21]; positions in the label functions count from the top bit
// of block[8].
constexpr int kFreeFormatBits = 112;

// Event codes that report a blocked road, sorted.
constexpr std::array<std::uint16_t, 154> kBlockingCodes {
    16,
    24,
    25,
    26,
    27,
    28,
    101,
    102,
    103,
    104,
    105,
    106,
    129,
    133,
    138,
    139,
    140,
    215,
    216,
    217,
    218,
    219,
    220,
    240,
    250,
    251,
    252,
    253,
    254,
    255,
    278,
    279,
    280,
    281,
    282,
    283,
    303,
    313,
    323,
    348,
    352,
    356,
    360,
    369,
    379,
    401,
    402,
    405,
    406,
    407,
    408,
    410,
    411,
    412,
    413,
    414,
    415,
    438,
    439,
    440,
    441,
    442,
    443,
    469,
    470,
    471,
    472,
    473,
    474,
    475,
    476,
    477,
    478,
    485,
    492,
    495,
    498,
    521,
    522,
    523,
    524,
    525,
    526,
    546,
    556,
    566,
    576,
    577,
    578,
    579,
    580,
    581,
    604,
    614,
    638,
    643,
    651,
    654,
    710,
    711,
    712,
    713,
    714,
    715,
    735,
    750,
    751,
    752,
    753,
    754,
    755,
    783,
    799,
    812,
    818,
    825,
    925,
    926,
    928,
    938,
    943,
    945,
    947,
    949,
    956,
    957,
    961,
    965,
    969,
    980,
    982,
    987,
    993,
    995,
    1020,
    1035,
    1036,
    1338,
    1485,
    1517,
    1527,
    1531,
    1541,
    1545,
    1555,
    1559,
    1563,
    1567,
    1571,
    1580,
    1701,
    1807,
    1820,
    2000,
};
// The binary search in IsTmcBlockingEvent needs this order. The check also catches an array size
// larger than the list, since the trailing zeros would break the order.
static_assert(std::is_sorted(kBlockingCodes.begin(), kBlockingCodes.end()));

// One row of the built-in country list. Codes 14 and 15 are each shared by two countries, so those
// rows also name the location table that tells them apart.
struct CountryName {
    int cc;
    int table; // 0: any
    const char* name;
    // The number handed to the map engine to ask for the country's name in the user's language.
    std::uint32_t mapNumber;
};

// Names in the device's code page (Windows-1252).
constexpr CountryName kCountries[] {
    { 1, 0, "Deutschland", 17 },
    { 4, 0, "Schweiz", 45 },
    { 5, 0, "Italien", 24 },
    { 6, 0, "Belgien", 6 },
    { 8, 0, "Niederlande", 33 },
    { 9, 0, "D\xE4nemark", 12 },
    { 10, 0, "\xD6sterreich", 4 },
    { 12, 0, "England", 48 },
    { 14, 17, "Spanien", 43 },
    { 14, 33, "Sweden", 44 },
    { 15, 32, "Frankreich", 16 },
    { 15, 49, "Norwegen", 34 },
};

} // namespace

bool IsTmcBlockingEvent(std::uint32_t code)
{
    // The range test comes before the narrowing cast: 65552 would otherwise be cut to 16 and match
    // the first entry.
    return code <= 0xFFFF
        && std::binary_search(kBlockingCodes.begin(), kBlockingCodes.end(), std::uint16_t(code));
}

int TmcLabelWidth(int label)
{
    // Indexed by label number. Labels 14 and 15 have no value bits, so reading one advances by the
    // four label bits alone.
    static constexpr int kWidths[16] = { 3, 3, 5, 5, 5, 8, 8, 8, 8, 11, 16, 16, 16, 16, 0, 0 };
    return label >= 0 && label < 16 ? kWidths[label] : 0;
}

namespace {

// Collects the bits most significant first. The caller must keep position + width within the 112
// bits, as nothing is checked here.
std::uint32_t readBits(const TmcRawMessage& raw, int position, int width)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        const int bit = position + i;
        // Position 10, for example, lies in block[9], and the shift 7 - 2 = 5 picks its third bit
        // from the top.
        const std::uint8_t byte = raw.block[std::size_t(8 + bit / 8)];
        value = value << 1 | ((byte >> (7 - bit % 8)) & 1u);
    }
    return value;
}

} // namespace

TmcLabelRead ReadTmcLabel(const TmcRawMessage& raw, int position)
{
    // Leaving the position unchanged with label 0 and value 0 is also what ends the caller's loop
    // when the bits run out.
    if (position < 0 || position + 4 > kFreeFormatBits)
        return { 0, 0, position };
    const int label = int(readBits(raw, position, 4));
    const int width = TmcLabelWidth(label);
    if (position + 4 + width > kFreeFormatBits)
        return { 0, 0, position + 4 };
    // A label 9 at position 0 takes 4 + 11 bits, so the next one starts at 15.
    return { label, readBits(raw, position + 4, width), position + 4 + width };
}

// Picks the scale by type after checking that the label's width suits it. An empty result tells
// TmcEventText to fall back to the text without a quantity.
std::string TmcQuantityText(int type, int label, std::uint32_t value)
{
    // Five-bit quantifiers carry types 0-5, eight-bit ones types 6-12; a
    // five-bit 0 stands for 32.
    if (label == 4 && type >= 0 && type <= 5) {
        const std::uint32_t n = value == 0 ? 32 : value;
        if (n > 32)
            return {};
        switch (type) {
        case 0: // small numbers
            return n <= 28 ? std::to_string(n) : std::string();
        case 1: // 1-4, 10-100 in tens, 150-1000 in fifties
            // The three ranges join without a gap: 4 gives 4, 5 gives 10, 14 gives 100, 15 gives
            // 150, and a raw 0, taken as 32, gives 1000.
            return std::to_string(n <= 4 ? n : n <= 14 ? (n - 4) * 10 : 100 + (n - 14) * 50);
        case 2: // less than so many metres
            return std::to_string(n * 10) + " m";
        case 4: // speeds
            return std::to_string(n * 5) + " km/h";
        default: // percentages and periods: not shown
            return {};
        }
    }
    if (label != 5 || type < 6 || type > 12 || value > 255)
        return {};
    // Formats a count of tenths and drops a zero fraction: 75 becomes "7.5" and 100 becomes "10".
    auto tenths = [](std::uint32_t t) {
        return std::to_string(t / 10) + (t % 10 ? "." + std::to_string(t % 10) : std::string());
    };
    // Weights and lengths: tenths up to 10, then halves up to 60.
    auto scale = [&](const char* unit) {
        if (value == 0 || value > 200)
            return std::string();
        // Above 100 each step is five tenths: 101 gives 105, shown as 10.5, and 200 gives 600,
        // shown as 60.
        return tenths(value <= 100 ? value : 100 + (value - 100) * 5) + unit;
    };
    switch (type) {
    case 6: // temperature, degrees Celsius from -50 (device code page)
        // The cast makes the subtraction signed, so that 1 gives -50 and not a huge unsigned
        // number. The octal escape ends after three digits; a hexadecimal one would swallow the C
        // that follows.
        return std::to_string(int(value) - 51) + " \260C";
    case 7: { // time of day in ten-minute steps
        if (value == 0 || value > 144)
            return {};
        const std::uint32_t minutes = (value - 1) * 10;
        // Value 88 gives 870 minutes: 870 / 600 = 1, 14 % 10 = 4 and 30 / 10 = 3, hence "14:30".
        // The last digit is fixed at 0 because the steps are ten minutes; the highest value, 144,
        // gives "23:50".
        const char digits[] = { char('0' + minutes / 600), char('0' + minutes / 60 % 10), ':',
            char('0' + minutes % 60 / 10), '0', '\0' };
        return digits;
    }
    case 8:
        return scale(" t");
    case 9:
        return scale(" m");
    case 10: // precipitation
        return value == 0 ? std::string() : std::to_string(value) + " mm";
    case 11: // FM frequency
        // Counted in tenths above 87.5: 1 gives 87.6 and 205 gives 108.
        return value == 0 || value > 205 ? std::string() : tenths(875 + value) + " MHz";
    default: // AM frequencies: not shown
        return {};
    }
}

// Each way of failing (no quantifier, no quantifier text, an unsuitable value, no "$Q" in the
// text) ends in the plain text, so a raw placeholder isn't shown for lack of a quantity.
std::string TmcEventText(const ITmcEvent& event, const TmcLabelRead& quantifier)
{
    std::uint8_t type = 0;
    std::string text;
    if (quantifier.label == 0 || !event.quantifierText(type, text))
        return event.text();
    const std::string quantity = TmcQuantityText(type, quantifier.label, quantifier.value);
    const std::size_t at = text.find("$Q");
    if (quantity.empty() || at == std::string::npos)
        return event.text();
    return text.replace(at, 2, quantity);
}

int TmcCountryOfCode(int countryCode) { return countryCode == 0 || countryCode == 13 ? 1 : countryCode; }

int TmcCountryCode(const TmcRawMessage& raw) { return TmcCountryOfCode(raw.block[0] >> 4); }

int TmcTableNumber(const TmcRawMessage& raw)
{
    const int ltn = raw.tableNumber();
    if (ltn != 0)
        return ltn == 30 ? 32 : ltn;
    // Without a received table number the default follows from the unmapped country nibble.
    // Nibbles 0 and 13 fall to table 1, the same as country 1, for which they are taken.
    switch (raw.block[0] >> 4) {
    case 4:
    case 9:
        return 9;
    case 8:
    case 14:
        return 17;
    case 12:
        return 10;
    case 15:
        return 32;
    default:
        return 1;
    }
}

// Country 1, table 1 and code 12345 give (1 * 100 + 1) * 100000 + 12345 = 10112345.
std::uint32_t TmcLocationId(const TmcRawMessage& raw)
{
    return TmcMakeLocationId(
        std::uint32_t(TmcCountryCode(raw)), std::uint32_t(TmcTableNumber(raw)), raw.location());
}

// Leaves the message invalid when there is no database, no event is found or the location is
// unknown. Element lookup and texts are left to evaluate().
TmcMessage::TmcMessage(
    const TmcRawMessage& raw, ITmcLocationDatabase* database, TmcEngineHolder engine, std::uint32_t language)
    : m_raw(raw)
    , m_database(database)
    , m_engine(std::move(engine))
    , m_language(language)
{
    // The fields of the record.
    m_extent = std::uint8_t(raw.extent());
    // m_codes and m_codeQuantifiers grow together, one entry for each code, so back() is the
    // quantifier slot of the latest event.
    m_codes.push_back(std::uint16_t(raw.event()));
    m_codeQuantifiers.emplace_back();
    if (!raw.singleGroup()) {
        // A label 0 with value 0 ends the list, whether it was read from zero bits or reports that
        // nothing more fits. Each pass moves on by at least four bits, so at most 28 labels are
        // read.
        for (TmcLabelRead r = ReadTmcLabel(raw, 0); r.label != 0 || r.value != 0;
             r = ReadTmcLabel(raw, r.next)) {
            // The additions extend the record's own extent: a basic 3 with both labels present
            // becomes 3 + 8 + 16 = 27.
            if (r.label == 1 && r.value == 6)
                m_extent = std::uint8_t(m_extent + 8);
            else if (r.label == 1 && r.value == 7)
                m_extent = std::uint8_t(m_extent + 16);
            else if (r.label == 1 && r.value == 2)
                m_reversed = true;
            else if (r.label == 9) {
                m_codes.push_back(std::uint16_t(r.value));
                m_codeQuantifiers.emplace_back();
            } else if ((r.label == 4 || r.label == 5) && m_codeQuantifiers.back().label == 0) {
                // A quantifier belongs to the event before it.
                m_codeQuantifiers.back() = r;
            }
        }
    }

    m_blocking = false;
    if (!m_database)
        return;
    // Codes without a row are dropped together with their quantifier. That keeps m_quantifiers[i]
    // matched to m_events[i], which evaluate() relies on.
    for (std::size_t i = 0; i < m_codes.size(); ++i) {
        if (TmcEventPtr e = m_database->event(m_codes[i])) {
            m_events.push_back(e);
            m_quantifiers.push_back(m_codeQuantifiers[i]);
        }
    }
    // The special location codes (all locations, and the two without a
    // place) have no table row; they count as known.
    const std::uint16_t code = raw.location();
    const bool known = code >= 65533 || bool(m_database->location(TmcLocationId(raw)));
    m_valid = !m_events.empty() && known;
    if (!m_valid)
        return;
    m_box = { 0, 0, 0, 0 };
    // Uses the first event that was found, which is a later code of the record when the first one
    // has no row. front() is allowed here because a valid message has at least one event.
    const std::uint32_t locationAndEvent = code | std::uint32_t(m_events.front()->code()) << 16;
    // Only single-group messages can be cancellations. A longer message returns here with the
    // update classes of all its events.
    if (!raw.singleGroup()) {
        m_locationAndEvent = locationAndEvent;
        for (const TmcEventPtr& e : m_events)
            m_updateClasses.insert(e->updateClass());
        return;
    }
    m_cancellation = m_events.front()->isCancellation();
    if (!m_cancellation) {
        m_updateClasses.insert(m_events.front()->updateClass());
        m_locationAndEvent = locationAndEvent;
        return;
    }
    // Code 2047 cancels whatever the event, so the class set stays empty, and sharesUpdateClass()
    // and sameAs() are then false for this message.
    m_cancelAllEvents = m_events.front()->code() == 2047;
    if (!m_cancelAllEvents)
        m_updateClasses.insert(m_events.front()->updateClass());
    m_allLocations = code == 65535;
}

void TmcMessage::evaluate()
{
    if (m_evaluated)
        return;
    // Must be settled before links(), the text builders and rampSearch(), which all depend on it.
    // One unidirectional event is enough to make the message directional; the reversing label then
    // flips the result.
    m_directionFree = std::none_of(
        m_events.begin(), m_events.end(), [](const TmcEventPtr& e) { return e->isUnidirectional(); });
    if (m_reversed)
        m_directionFree = !m_directionFree;
    const std::uint16_t code = m_raw.location();
    m_special = code == 65534 || code == 65533;
    m_working.clear();
    // Special codes have no place in the tables, so they get no elements and no location text;
    // their event text starts at the colon.
    if (!m_special && m_database) {
        if (TmcLocationPtr location = m_database->location(TmcLocationId(m_raw))) {
            location->links(m_raw.direction(), m_extent, m_links, false, m_directionFree);
            buildLocationText(*location);
        }
    }
    buildCountryText();
    // The allocation may fail; the record is then left out and the remaining evaluation goes on
    // without it.
    if (!m_classNames.m_record)
        m_classNames.m_record = zeb::adopt<TmcClassNameRecordPtr>(new (std::nothrow) TmcClassNameRecord);
    m_working += ": ";
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        const TmcEventPtr& e = m_events[i];
        if (IsTmcBlockingEvent(e->code()))
            m_blocking = true;
        // The names form a set, so events of the same update class add one entry.
        if (m_classNames.m_record)
            m_classNames.m_record->names.insert(WideFromNarrow(e->updateClassName()));
        m_working += " " + TmcEventText(*e, m_quantifiers[i]) + ";";
    }
    // Drops the semicolon after the last event. The buffer can't be empty here, as the colon was
    // appended before the loop.
    m_working.pop_back();
    m_eventText = WideFromNarrow(m_working);
    m_working.clear();
    if (m_classNames.m_record) {
        m_classNames.m_record->first = 0;
        m_classNames.m_record->second = 5;
    }
    // The ordinary elements give way to ramps. They are cleared once, ahead of both searches, so
    // that class 8 doesn't discard what class 7 found; if no ramp turns up, the list stays empty.
    for (std::uint32_t updateClass : { 7u, 8u }) {
        if (m_updateClasses.count(updateClass)) {
            m_links.clear();
            break;
        }
    }
    for (std::uint32_t updateClass : { 7u, 8u })
        if (m_updateClasses.count(updateClass))
            rampSearch(updateClass);
    m_evaluated = true;
}

void TmcMessage::buildLocationText(ITmcLocation& location)
{
    std::uint8_t locationClass = 0;
    // Without a type row nothing is written, and the event text has no location part.
    if (!location.locationClass(locationClass))
        return;
    switch (locationClass) {
    case 0:
        buildPointText(location);
        break;
    case 1:
        buildLinearText(location);
        break;
    case 2:
        buildAreaText(location);
        break;
    default:
        break;
    }
}

// The location and each enclosing area but the outermost. A reference back to
// a location already named ends the walk.
void TmcMessage::buildAreaText(ITmcLocation& location)
{
    m_working = location.firstName();
    std::uint32_t a = location.areaRef();
    if (a == 0)
        return;
    TmcLocationPtr area = m_database->location(a);
    if (!area)
        return;
    // An area is named only once it is known to have a parent, which is how the outermost is left
    // out. For a place T in A, A in B and B in C, with C at the top, the text becomes "T, A, B".
    std::uint32_t b = area->areaRef();
    std::set<std::uint32_t> visited { location.id(), a };
    while (b != 0) {
        m_working += ", " + area->firstName();
        a = b;
        // Without this stop, two areas that refer to each other would keep the loop running
        // forever.
        if (!visited.insert(a).second)
            break;
        area = m_database->location(a);
        if (!area)
            break;
        b = area->areaRef();
    }
}

// Builds "number, road, from->to". With an extent, the far name comes from the last location of
// the chain and not from this one.
void TmcMessage::buildLinearText(ITmcLocation& location)
{
    const std::string number = location.roadNumber();
    m_working = number;
    m_roadText = WideFromNarrow(number);
    m_working += ", ";
    const std::string road = location.roadName();
    if (!road.empty())
        m_working += road + ", ";
    std::string from = location.firstName();
    std::string to;
    if (m_extent == 0) {
        to = location.secondName();
    } else {
        std::vector<std::uint32_t> ids;
        // With no chain the text stops after the road, and m_stretchText stays empty.
        if (!location.chain(m_raw.direction(), m_extent, ids) || ids.empty())
            return;
        if (TmcLocationPtr last = m_database->location(ids.back()))
            to = last->secondName();
    }
    // For the negative direction the two ends change places, so that the arrow still points the
    // way the message applies.
    if (!m_raw.direction())
        std::swap(from, to);
    const std::string stretch = from + arrow() + to;
    m_stretchText = WideFromNarrow(stretch);
    m_working += stretch;
}

// Builds "number, road, from->to, far->own": the line's two ends first, then the stretch between
// the chain's last point and this one. The far part is left out when the extent is 0.
void TmcMessage::buildPointText(ITmcLocation& location)
{
    const std::string road = location.roadName();
    const std::string own = location.firstName();
    std::string far;
    std::string number;
    std::string from;
    std::string to;
    if (m_extent == 0) {
        if (TmcLocationPtr line = m_database->location(location.lineRef())) {
            number = line->roadNumber();
            from = line->firstName();
            to = line->secondName();
        }
    } else {
        std::vector<std::uint32_t> ids;
        if (!location.chain(m_raw.direction(), m_extent, ids) || ids.empty())
            return;
        const TmcLocationPtr last = m_database->location(ids.back());
        const std::uint32_t l1 = location.lineRef();
        const std::uint32_t l2 = last ? last->lineRef() : 0;
        // The message's own line is the default; it is kept when both points lie on it or when no
        // common line is found.
        std::uint32_t l = l1;
        if (l1 != l2 && l2 != 0 && l1 != 0) {
            // The line hierarchies; a reference back into a hierarchy ends it.
            auto hierarchy = [this](std::uint32_t from) {
                std::vector<std::uint32_t> list;
                for (std::uint32_t id = from; id != 0;) {
                    if (std::find(list.begin(), list.end(), id) != list.end())
                        break;
                    // Listed before the lookup, so a line without a row still counts as a common
                    // one, though it yields no names.
                    list.push_back(id);
                    const TmcLocationPtr loc = m_database->location(id);
                    if (!loc)
                        break;
                    id = loc->lineRef();
                }
                return list;
            };
            const std::vector<std::uint32_t> h1 = hierarchy(l1);
            // Climbs from the far point's line and takes the first one that is also above the own
            // point. With 10 and 20 both under 30, the lists are {10, 30} and {20, 30}, and 30 is
            // chosen.
            for (std::uint32_t id : hierarchy(l2)) {
                if (std::find(h1.begin(), h1.end(), id) != h1.end()) {
                    l = id;
                    break;
                }
            }
        }
        const TmcLocationPtr line = l != 0 ? m_database->location(l) : TmcLocationPtr();
        if (l != 0) {
            if (line) {
                number = line->roadNumber();
                from = line->firstName();
                to = line->secondName();
            }
        } else {
            // A point without a line still shows its own road number; the two end names stay
            // empty.
            number = location.roadNumber();
        }
        if (last)
            far = last->firstName();
    }
    // Only the line's ends are swapped. The order of far and own needs no swap, because the chain
    // was already followed in the message's direction.
    if (!m_raw.direction())
        std::swap(from, to);
    m_roadText = WideFromNarrow(number);
    m_working = number + ", ";
    if (!road.empty())
        m_working += road + ", ";
    const std::string stretch = from + arrow() + to;
    m_working += stretch;
    m_stretchText = WideFromNarrow(stretch);
    m_working += ", ";
    if (!far.empty())
        m_working += far + arrow();
    m_working += own;
}

void TmcMessage::buildCountryText()
{
    const int cc = TmcCountryCode(m_raw);
    const int table = TmcTableNumber(m_raw);
    // The fallback when no row matches. Its country number is 0, so the engine isn't asked and
    // this text stays.
    const char* text = "Europa";
    m_countryNumber = 0;
    for (const CountryName& c : kCountries) {
        if (c.cc == cc && (c.table == 0 || c.table == table)) {
            text = c.name;
            m_countryNumber = c.mapNumber;
            break;
        }
    }
    m_countryText = WideFromNarrow(text);
    if (m_engine && m_countryNumber != 0) {
        CountryInfoPtr country;
        m_engine->countryByCode(country, m_countryNumber, m_language);
        // The engine's name replaces the built-in one only when it knows the country.
        if (country)
            m_countryText = country->name();
    }
}

// Appends the shape points of the elements in order and skips those the engine can't find. It
// needs an engine, which rampSearch() checks first.
bool TmcMessage::shapeOf(const std::vector<TmcLinkRef>& refs, std::vector<FloatPoint>& points)
{
    for (const TmcLinkRef& ref : refs) {
        RetrievalEngine::MapElementHandle element;
        m_engine->elementById(element, ref.element & 0x0FFFFFFF);
        if (!element)
            continue;
        std::vector<FloatPoint> shape;
        element->shapePoints(shape);
        points.insert(points.end(), shape.begin(), shape.end());
    }
    return !points.empty();
}

// The ramps at the junction where the message applies: elements of the ramp
// types with the ramp attribute, in boxes of growing size around the point
// where the location's own elements meet those of its neighbour.
void TmcMessage::rampSearch(std::uint32_t updateClass)
{
    if (!m_engine || !m_database)
        return;
    const TmcLocationPtr location = m_database->location(TmcLocationId(m_raw));
    if (!location)
        return;
    const bool positive = m_raw.direction();
    std::vector<TmcLinkRef> a;
    std::vector<TmcLinkRef> b;
    // Class 7 compares this location's elements with those reaching one step further on; class 8
    // looks one step back instead.
    if (updateClass == 7) {
        location->links(positive, 0, a, false, m_directionFree);
        location->links(positive, 1, b, false, m_directionFree);
    } else {
        std::vector<std::uint32_t> ids;
        // The chain starts with the location's own id, so fewer than two entries means there is no
        // neighbour behind it.
        if (!location->chain(!positive, 1, ids) || ids.size() < 2)
            return;
        const TmcLocationPtr previous = m_database->location(ids.back());
        if (!previous)
            return;
        previous->links(positive, 1, b, false, m_directionFree);
        location->links(positive, 0, a, false, m_directionFree);
        // The elements of both lists are compared without their 4-bit codes, which may differ for
        // the same element. If shared ones stayed in b, their points would match themselves and
        // could pass for the junction.
        std::erase_if(b, [&a](const TmcLinkRef& r) {
            return std::any_of(a.begin(), a.end(),
                [&r](const TmcLinkRef& s) { return (s.element & 0x0FFFFFFF) == (r.element & 0x0FFFFFFF); });
        });
    }
    std::vector<FloatPoint> pa;
    std::vector<FloatPoint> pb;
    if (!shapeOf(a, pa) || !shapeOf(b, pb))
        return;
    // Class 7 takes the first point of A found in B, class 8 the first of B found in A.
    const std::vector<FloatPoint>& outer = updateClass == 7 ? pa : pb;
    const std::vector<FloatPoint>& inner = updateClass == 7 ? pb : pa;
    const FloatPoint* junction = nullptr;
    for (const FloatPoint& p : outer) {
        if (std::any_of(
                inner.begin(), inner.end(), [&p](const FloatPoint& q) { return pointsEqual(p, q); })) {
            junction = &p;
            break;
        }
    }
    if (!junction)
        return;
    const FloatPoint p = *junction;
    // The half-width grows by 0.0001 a round, up to 0.01. The first round with a hit ends the
    // search, so only ramps near the junction are taken, but every match of that round is kept.
    for (int round = 1; round <= 100; ++round) {
        const float r = float(0.0001 * round);
        const FloatBox box { p.x - r, p.y - r, p.x + r, p.y + r };
        RetrievalEngine::AreaElementIteratorHandle it;
        m_engine->elementsInBox(it, box, 0x406, 0x42F);
        bool found = false;
        for (; it && it->isValid(); it->next()) {
            RetrievalEngine::MapElementHandle element;
            it->current(element);
            if (!element)
                break;
            if (element->attributeWord() & (1u << 26)) {
                TmcLinkRef ref;
                // Stores the id with code 8 in the top four bits; readers mask it off with
                // 0x0FFFFFFF before asking the engine.
                ref.element = element->id() | 0x80000000u;
                m_links.push_back(ref);
                found = true;
            }
        }
        if (found)
            break;
    }
}

FloatBox TmcMessage::boundingBox()
{
    // The first call writes the box of a message that other threads may be reading. The result is
    // returned by value, so the caller's copy needs no lock.
    ScopedLockGuard guard(m_boxLock);
    if (!m_engine) {
        return { 0, 0, 0, 0 };
    }
    // An empty box counts as not computed, so a message without usable elements goes through its
    // links again on each call.
    if (!m_box.isEmpty())
        return m_box;
    bool first = true;
    for (const TmcLinkRef& ref : m_links) {
        RetrievalEngine::MapElementHandle element;
        m_engine->elementById(element, ref.element & 0x0FFFFFFF);
        if (!element)
            continue;
        const FloatBox box = element->boundingBox();
        // The first box is assigned, not united, because the initial zero box would stretch the
        // result to the origin.
        if (first)
            m_box = box;
        else
            m_box.unite(box);
        first = false;
    }
    return m_box;
}

// Two messages with no common class, or one with an empty class set, give false.
bool TmcMessage::sharesUpdateClass(const TmcMessage& a, const TmcMessage& b)
{
    return std::any_of(b.m_updateClasses.begin(), b.m_updateClasses.end(),
        [&a](std::uint32_t c) { return a.m_updateClasses.count(c) != 0; });
}

// Compares the extent with the label additions included. Event codes aren't compared: different
// events of one update class count as the same message.
bool TmcMessage::sameAs(const TmcMessage& a, const TmcMessage& b)
{
    return TmcLocationId(a.m_raw) == TmcLocationId(b.m_raw) && a.m_raw.direction() == b.m_raw.direction()
        && a.m_extent == b.m_extent && sharesUpdateClass(a, b);
}
