/*
 * Turns raw tags and texts into the import's own values by fixed tables and ordered checks. The
 * tag rules look up keys with findTag, and where several tags could decide, the earlier check or
 * table row wins, so the order of checks and rows is part of the result. The text rules go through
 * their input once, character by character or part by part. No state is kept between calls, and a
 * refusal shows in the result, as a drop reason, an empty string or false.
 */
#include "tools/osmimport/rules.h"

#include "platform/text/codepage.h"
#include "platform/text/wtext.h"

#include <array>
#include <cstring>

namespace osmimport {

namespace {

// The first text is compared with the tag, the second is copied into the decision. They are equal
// in each row, but a row could send a value to another class.
struct ClassRow {
    const char* highway;
    const char* roadClass;
};

// highway value -> row of the class table.
constexpr std::array<ClassRow, 16> kClasses { {
    { "motorway", "motorway" },
    { "trunk", "trunk" },
    { "primary", "primary" },
    { "secondary", "secondary" },
    { "tertiary", "tertiary" },
    { "unclassified", "unclassified" },
    { "residential", "residential" },
    { "living_street", "living_street" },
    { "service", "service" },
    { "road", "road" },
    { "motorway_link", "motorway_link" },
    { "trunk_link", "trunk_link" },
    { "primary_link", "primary_link" },
    { "secondary_link", "secondary_link" },
    { "tertiary_link", "tertiary_link" },
    { "track", "track" },
} };

// Null gives false, so the result of findTag can be passed in unchecked. The comparison is exact
// and minds case: "Yes" is not "yes".
bool isOneOf(const std::string* value, std::initializer_list<const char*> choices)
{
    if (!value) {
        return false;
    }
    for (const char* choice : choices) {
        if (*value == choice) {
            return true;
        }
    }
    return false;
}

// The access of motor cars: the most specific of motorcar, motor_vehicle and access that is set.
const std::string* carAccess(const Tags& tags)
{
    for (const char* key : { "motorcar", "motor_vehicle", "access" }) {
        if (const std::string* value = findTag(tags, key)) {
            return value;
        }
    }
    return nullptr;
}

} // namespace

// The first check that fails names the drop reason and returns, leaving road false and the
// direction 0. An area that is also private is therefore reported as "area".
RoadDecision classifyRoad(const Tags& tags)
{
    RoadDecision d;
    const std::string* highway = findTag(tags, "highway");
    if (!highway) {
        d.dropReason = "not_a_road";
        return d;
    }
    const ClassRow* row = nullptr;
    for (const ClassRow& candidate : kClasses) {
        if (*highway == candidate.highway) {
            row = &candidate;
        }
    }
    if (!row) {
        d.dropReason = "not_for_cars";
        return d;
    }
    if (isOneOf(findTag(tags, "area"), { "yes" })) {
        d.dropReason = "area";
        return d;
    }
    if (isOneOf(findTag(tags, "route"), { "ferry" }) || findTag(tags, "ferry")) {
        d.dropReason = "ferry";
        return d;
    }
    // Only the most specific tag counts: access=no with motorcar=yes gives "yes" here, and the
    // road stays.
    const std::string* access = carAccess(tags);
    if (isOneOf(access, { "no", "private" })) {
        d.dropReason = "no_access";
        return d;
    }
    // A track needs a motor tag that allows cars; access=yes alone still drops it. motor_vehicle
    // is asked only when motorcar is not set.
    if (*highway == "track") {
        const std::string* motor = findTag(tags, "motorcar");
        if (!motor) {
            motor = findTag(tags, "motor_vehicle");
        }
        if (!isOneOf(motor, { "yes", "destination" })) {
            d.dropReason = "track";
            return d;
        }
    }
    const std::string* oneway = findTag(tags, "oneway");
    if (isOneOf(oneway, { "reversible" })) {
        d.dropReason = "reversible";
        return d;
    }
    d.conditionalOnewayIgnored = findTag(tags, "oneway:conditional") != nullptr;
    // A recognised oneway value goes before what the road type implies, so a motorway with
    // oneway=no stays two-way. Without such a value, roundabouts, circular junctions and motorways
    // run along the drawing; a motorway_link does not, and keeps 0.
    if (isOneOf(oneway, { "yes", "true", "1" })) {
        d.direction = 1;
    } else if (isOneOf(oneway, { "-1", "reverse" })) {
        d.direction = -1;
    } else if (isOneOf(oneway, { "no" })) {
        d.direction = 0;
    } else if (isOneOf(findTag(tags, "junction"), { "roundabout", "circular" }) || *highway == "motorway") {
        d.direction = 1;
    }
    // Narrower than the direction rule: junction=circular implies one way but does not set this
    // flag.
    d.roundabout = isOneOf(findTag(tags, "junction"), { "roundabout" });
    d.road = true;
    d.roadClass = row->roadClass;
    return d;
}

// Works in 64 bits, so that neither the added 50 nor the negation of the lowest 32-bit value
// overflows. Division cuts toward zero, hence the sign is handled apart: 149 gives 1, 150 gives 2
// and -150 gives -2.
std::int32_t roundToUnit(std::int32_t fixed7)
{
    const std::int64_t v = fixed7;
    return static_cast<std::int32_t>(v >= 0 ? (v + 50) / 100 : -((-v + 50) / 100));
}

// The sign is written apart from the digits, or it would be lost when the whole part is 0: -5
// gives "-0.00005". The fraction is padded on the left, so 500012 gives "5.00012" and not "5.12".
std::string formatUnit(std::int32_t unit)
{
    const std::int64_t v = unit;
    const std::uint64_t magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
    std::string fraction = std::to_string(magnitude % 100000);
    fraction.insert(0, 5 - fraction.size(), '0');
    return (v < 0 ? "-" : "") + std::to_string(magnitude / 100000) + "." + fraction;
}

namespace {

// Base letters of U+00C0..U+017F; '.' where a character has none.
constexpr char kBaseLetters[] = "AAAAAA.CEEEEIIIIDNOOOOO.OUUUUY.."
                                "aaaaaa.ceeeeiiiidnooooo.ouuuuy.y"
                                "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi..JjKk."
                                "LlLlLlLlLlNnNnNnn..OoOoOo..RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// One letter for each code point of the range, without the closing zero byte. plainForm indexes
// the table by c - 0xC0, so a row of the wrong length must not compile.
static_assert(sizeof(kBaseLetters) - 1 == 0x180 - 0xC0);

// Gives 0 when there is no plain form. The '.' in the letter table is only a marker for that,
// while the ellipsis U+2026 really becomes a single dot.
char16_t plainForm(char16_t c)
{
    if (c >= 0xC0 && c < 0x180) {
        const char base = kBaseLetters[c - 0xC0];
        return base == '.' ? 0 : static_cast<char16_t>(base);
    }
    switch (c) {
    case 0x00A0:
        return u' ';
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212:
        return u'-';
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032:
        return u'\'';
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F:
    case 0x2033:
        return u'"';
    case 0x2039:
        return u'<';
    case 0x203A:
        return u'>';
    case 0x2044:
        return u'/';
    case 0x2026:
        return u'.';
    default:
        return 0;
    }
}

bool fits(char16_t c, unsigned codePage)
{
    // Half of a surrogate pair means nothing alone, so a character beyond U+FFFF loses both halves
    // in fitName.
    if (c >= 0xD800 && c < 0xE000) {
        return false;
    }
    char out[4] = {};
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(
        codePage, 0, reinterpret_cast<LPCWSTR>(&c), 1, out, sizeof out, nullptr, &usedDefault);
    // Exactly one byte is asked for, so a character that takes two bytes in the code page does not
    // fit.
    return n == 1 && !usedDefault;
}

} // namespace

// Each character is tried as it is before its plain form, so an accented letter is replaced only
// where the code page refuses it. The plain form has to pass the same test. Control characters,
// tabs included, are dropped and reported as removed.
FittedName fitName(std::string_view utf8, unsigned codePage)
{
    FittedName fitted;
    const std::u16string wide = platform::fromUtf8(utf8);
    for (char16_t c : wide) {
        if (c < 0x20 || c == 0x7F) {
            fitted.removed = true;
            continue;
        }
        if (fits(c, codePage)) {
            fitted.text += c;
            continue;
        }
        const char16_t plain = plainForm(c);
        if (plain != 0 && fits(plain, codePage)) {
            fitted.text += plain;
            fitted.transliterated = true;
        } else {
            fitted.removed = true;
        }
    }
    return fitted;
}

std::u16string foldName(std::u16string_view name)
{
    std::u16string folded;
    bool blank = false;
    for (char16_t c : name) {
        if (c == u' ' || c == u'\t' || c == 0xA0) {
            // A blank is only remembered here, and only after some text; it is written when the
            // next character comes. Blanks at both ends thus vanish: "  Main \t St " gives "main
            // st".
            blank = !folded.empty();
            continue;
        }
        if (blank) {
            folded += u' ';
            blank = false;
        }
        folded += c;
    }
    if (!folded.empty()) {
        CharLowerW(folded.data());
    }
    return folded;
}

// Gives the numbers as written, without telling a range from a list: "12-14" and "12,14" both give
// 12 and 14. On false, numbers may still hold the parts read before the bad one.
bool parseHouseNumbers(std::string_view text, std::vector<HouseNumber>& numbers)
{
    numbers.clear();
    bool several = false;
    std::size_t start = 0;
    // With <= an empty last part is still visited, so "12-" and an empty text are refused. After
    // the last part start is size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("-;,", start);
        if (end == std::string_view::npos) {
            end = text.size();
        } else {
            several = true;
        }
        std::string_view part = text.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') {
            part.remove_prefix(1);
        }
        while (!part.empty() && part.back() == ' ') {
            part.remove_suffix(1);
        }
        HouseNumber number;
        std::size_t i = 0;
        while (i < part.size() && part[i] >= '0' && part[i] <= '9') {
            // At most six digits, so the value stays below 1000000 and cannot overflow.
            if (i >= 6) {
                return false;
            }
            number.number = number.number * 10 + static_cast<std::uint32_t>(part[i] - '0');
            ++i;
        }
        if (i == 0 || number.number == 0) {
            return false;
        }
        // One space may stand before the letter: "12 A" passes, "12  A" does not.
        if (i < part.size() && part[i] == ' ') {
            ++i;
        }
        if (i < part.size()) {
            char letter = part[i];
            if (letter >= 'a' && letter <= 'z') {
                letter = static_cast<char>(letter - 'a' + 'A');
            }
            // The letter must be the last character, so "12ab" is refused.
            if (letter < 'A' || letter > 'Z' || i + 1 != part.size()) {
                return false;
            }
            number.letter = letter;
        }
        numbers.push_back(number);
        start = end + 1;
    }
    // Checked after the loop because a letter may come before the first separator is seen.
    if (several) {
        for (const HouseNumber& n : numbers) {
            if (n.letter != 0) {
                return false; // "1a-3": a letter inside a list or range is not one of the forms
            }
        }
    }
    return !numbers.empty();
}

namespace {

struct PoiRow {
    const char* key;
    const char* value;
    const char* category;
    bool keptUnnamed;
};

// Row order is the priority when an object matches several rows. Several values may share one
// category, such as bar and pub.
constexpr std::array<PoiRow, 24> kPois { {
    { "amenity", "fuel", "fuel", true },
    { "amenity", "parking", "parking", true },
    { "amenity", "restaurant", "restaurant", false },
    { "amenity", "cafe", "cafe", false },
    { "amenity", "fast_food", "fast_food", false },
    { "amenity", "pub", "pub", false },
    { "amenity", "bar", "pub", false },
    { "amenity", "bank", "bank", false },
    { "amenity", "pharmacy", "pharmacy", false },
    { "amenity", "hospital", "hospital", false },
    { "amenity", "school", "school", false },
    { "amenity", "place_of_worship", "church", false },
    { "amenity", "police", "police", false },
    { "amenity", "post_office", "post_office", false },
    { "shop", "mall", "shop", false },
    { "shop", "supermarket", "shop", false },
    { "shop", "department_store", "shop", false },
    { "tourism", "hotel", "hotel", false },
    { "tourism", "motel", "hotel", false },
    { "tourism", "guest_house", "hotel", false },
    { "tourism", "attraction", "attraction", false },
    { "tourism", "museum", "museum", false },
    { "tourism", "camp_site", "camp_site", false },
    { "tourism", "caravan_site", "camp_site", false },
} };

} // namespace

PoiCategory poiCategory(const Tags& tags)
{
    // The rows decide, not the order of the tags: amenity=cafe with tourism=hotel gives "cafe".
    // The general shop rule comes after the whole table, so shop=bakery with tourism=hotel gives
    // "hotel", while shop=mall, which has its own row, gives "shop".
    for (const PoiRow& row : kPois) {
        const std::string* value = findTag(tags, row.key);
        if (value && *value == row.value) {
            return PoiCategory { row.category, row.keptUnnamed };
        }
    }
    // Every other shop counts as shopping; other values are outside the table.
    if (findTag(tags, "shop")) {
        return PoiCategory { "shop", false };
    }
    return PoiCategory {};
}

std::string areaKind(const Tags& tags)
{
    // A null value asks only whether the key is set, so water=lake counts as well as
    // natural=water.
    auto is = [&](const char* key, const char* value) {
        const std::string* v = findTag(tags, key);
        return v && (value == nullptr || *v == value);
    };
    if (is("natural", "water") || is("water", nullptr) || is("waterway", "riverbank"))
        return "water";
    if (is("landuse", "forest") || is("natural", "wood"))
        return "forest";
    if (is("leisure", "park"))
        return "park";
    if (is("landuse", "residential"))
        return "residential";
    if (is("landuse", "industrial") || is("landuse", "commercial"))
        return "industrial";
    return "";
}

// Canals count as rivers. A riverbank gives "" here, since areaKind takes it as water.
std::string waterwayKind(const Tags& tags)
{
    const std::string* v = findTag(tags, "waterway");
    if (v && (*v == "river" || *v == "canal"))
        return "river";
    if (v && *v == "stream")
        return "stream";
    return "";
}

} // namespace osmimport
