/*
 * Turns a destination into a flat record of names, codes and a position, and that record into one
 * line of text and back. fromTarget fills the record from a live target, formatLine writes it and
 * parseLine reads it. Writer and reader share the separator, the order of the fields and "-" for
 * nothing, so a change to one needs the same change in the other. The comparisons at the end use
 * only the fields of IStoredTarget, which lets them work on any stored target.
 */
#include "navlib/storedtarget.h"

#include "foundation/geometry.h"
#include "navlib/itarget.h"
#include "platform/text/wprintf.h"
#include "platform/text/wtext.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace {

constexpr std::size_t kFieldCount = 15;
constexpr char16_t kSeparator = u'|';
// Written in place of a separator inside a text; every code page of the
// device holds it.
constexpr char16_t kSeparatorStandIn = u'\u00A6';

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// A text field as written: "-" for an empty text; separators and line
// breaks inside the text are replaced so that the line keeps its 15 fields.
void appendText(std::u16string& line, const std::u16string& text)
{
    // An empty text must not be written as nothing, because parseLine takes separators in a row as
    // one and would come out a field short.
    if (text.empty()) {
        line += u"-|";
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == kSeparator) {
            line += kSeparatorStandIn;
        } else if (c == u'\r') {
            line += u' ';
            // CR LF is taken as a pair, so "B", CR LF, "C" is written as "B C" with one space and
            // not two.
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
        } else if (c == u'\n') {
            line += u' ';
        } else {
            line += c;
        }
    }
    line += kSeparator;
}

// The caller names the value that stands for unset, since it differs by field: 0 for country and
// state, -1 for the object kind. Country 49 gives "49|", country 0 gives "-|".
void appendNumber(std::u16string& line, std::int32_t value, std::int32_t none)
{
    if (value == none) {
        line += u"-|";
    } else {
        line += platform::formatW(u"%d|", value);
    }
}

// The longest text a field keeps: every one of them is shown as a caption.
constexpr std::size_t kMaxFieldChars = 255;

// "-" gives an empty text; CR LF becomes one space; blanks at both ends go;
// what is longer than a caption holds is cut.
std::u16string readText(std::u16string_view field)
{
    if (field == u"-") {
        return {};
    }
    std::u16string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == u'\r' && i + 1 < field.size() && field[i + 1] == u'\n') {
            text += u' ';
            ++i;
        } else {
            text += field[i];
        }
    }
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first])) {
        ++first;
    }
    std::size_t last = text.size();
    while (last > first && isBlank(text[last - 1])) {
        --last;
    }
    // Trimming comes before the cut, so blanks at the front do not use up the 255 characters: ten
    // blanks and 260 letters give the first 255 letters.
    return text.substr(first, std::min(last - first, kMaxFieldChars));
}

// Reads the leading integer and gives 0 when there is none, so the "-" written for an unset
// country or state comes back as 0.
std::int32_t readInteger(std::u16string_view field)
{
    std::u16string text(field); // terminated for wcstol
    return std::int32_t(wcstol(text.c_str(), nullptr, 10));
}

// Anything that is no number, or none a float can hold, gives 0.
float readCoordinate(std::u16string_view field)
{
    std::u16string text(field);
    double value = wcstod(text.c_str(), nullptr);
    // The check has to be made on the double, since converting a value beyond the range of float
    // is undefined. 1e39 is finite as a double and still gives 0 here.
    if (!std::isfinite(value) || std::fabs(value) > double(FLT_MAX)) {
        return 0;
    }
    return float(value);
}

// The lenient test: an empty text on either side fits anything, so "12" against "" is no
// difference. levelDiffers is its strict counterpart.
bool bothSetAndDifferent(const std::u16string& a, const std::u16string& b)
{
    return !a.empty() && !b.empty() && a != b;
}

// Step 5 of the comparisons for one level: when the other has it, the texts
// must match; when it has none, neither may this record.
bool levelDiffers(const std::u16string& mine, bool otherHas, const std::u16string& other)
{
    return otherHas ? mine != other : !mine.empty();
}

} // namespace

StoredTarget::StoredTarget(INavLibCore* core)
    : m_Core(core)
{
    reset();
}

void StoredTarget::reset()
{
    m_Name.clear();
    m_Info.clear();
    m_CountryCode = 0;
    m_StateId = 0;
    m_CityCode.clear();
    m_CityName.clear();
    m_StreetPostalCode.clear();
    m_StreetName.clear();
    m_HouseNumberText.clear();
    m_CrossingPostalCode.clear();
    m_CrossingName.clear();
    m_ObjectPostalCode.clear();
    m_ObjectName.clear();
    m_Longitude = 0;
    m_Latitude = 0;
    m_StreetGroupName.clear();
    // -1 and not 0, because formatLine takes any other value for an object target.
    m_ObjectKind = -1;
}

// False leaves the record incomplete: without a country it stays reset, and with country code 0 it
// holds only name, info and state.
bool StoredTarget::fromTarget(ITarget& target)
{
    reset();
    if (!target.hasCountry()) {
        return false;
    }
    m_Name = target.getName();
    m_Info = target.getInfo();
    m_CountryCode = target.getCountryCode();
    m_StateId = target.getFederalStateId();
    if (m_CountryCode == 0) {
        return false;
    }
    if (target.hasCity()) {
        m_CityCode = target.getCityCode(1);
        m_CityName = target.getCityName();
    }
    if (target.hasStreet()) {
        // At a crossing this is the crossing street's postal code.
        m_StreetPostalCode = target.getPostalCode();
        m_StreetName = target.getStreetName();
    }
    // The house number wins over a crossing, so a record filled here never holds both.
    if (target.hasHouseNumber()) {
        m_HouseNumberText = target.getHouseNumberText();
    } else if (target.hasCrossing()) {
        m_CrossingName = target.getCrossingName();
    }
    if (target.hasObject()) {
        m_ObjectPostalCode = target.getPostalCode();
        m_ObjectName = target.getObjectName();
        m_ObjectKind = target.getObjectKind();
    }
    FloatPoint position {};
    if (target.getPosition(position)) {
        m_Longitude = position.x;
        m_Latitude = position.y;
    }
    if (target.hasStreetGroup()) {
        m_StreetGroupName = target.getStreetGroupName();
    }
    return true;
}

bool StoredTarget::parseLine(const char16_t* line)
{
    if (!line) {
        return false;
    }
    std::u16string text(line);

    // Older lines lack the federal state (4th field) and the street group
    // (15th): an empty field goes in after the 3rd and the 13th separator.
    std::size_t separators = 0;
    for (char16_t c : text) {
        separators += c == kSeparator ? 1 : 0;
    }
    // A line with 13 separators gets one field after its 3rd and one after its 13th, which makes
    // 15. Only the separators of the original text are counted, so the first insertion does not
    // shift the place of the second.
    if (separators != kFieldCount && separators != 0) {
        std::u16string repaired;
        repaired.reserve(text.size() + 4);
        std::size_t seen = 0;
        for (char16_t c : text) {
            repaired += c;
            if (c == kSeparator) {
                ++seen;
                if (seen == 3 || seen == 13) {
                    repaired += u"-|";
                }
            }
        }
        text = std::move(repaired);
    }

    // Separators in a row count as one; what follows the 15th field is not read.
    std::array<std::u16string_view, kFieldCount> fields;
    std::size_t count = 0;
    std::u16string_view rest(text);
    // Each round skips the separators before a field and cuts the field at the next one, which is
    // left for the following round to skip. The fields are views into text, so text must not
    // change from here on.
    while (count < kFieldCount && !rest.empty()) {
        std::size_t start = rest.find_first_not_of(kSeparator);
        if (start == std::u16string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        std::size_t end = rest.find(kSeparator);
        fields[count++] = rest.substr(0, end);
        rest.remove_prefix(end == std::u16string_view::npos ? rest.size() : end);
    }
    // This check comes before the first assignment, which is what keeps the record unchanged when
    // the line is refused.
    if (count < kFieldCount) {
        return false;
    }

    m_Name = readText(fields[0]);
    m_Info = readText(fields[1]);
    m_CountryCode = readInteger(fields[2]);
    m_StateId = std::uint16_t(std::uint32_t(readInteger(fields[3])) & 0xFFFFu);
    m_CityCode = readText(fields[4]);
    m_CityName = readText(fields[5]);
    // The 7th and 8th fields hold the postal code and name of either the street or the object; the
    // 14th, read ahead of its turn, tells which.
    if (fields[13] == u"-") {
        // An address target. The kind is set as well, so that a record read
        // over an object target writes the street pair it just read.
        m_ObjectKind = -1;
        m_StreetPostalCode = readText(fields[6]);
        m_StreetName = readText(fields[7]);
    } else {
        m_ObjectKind = readInteger(fields[13]);
        m_ObjectPostalCode = readText(fields[6]);
        m_ObjectName = readText(fields[7]);
    }
    m_HouseNumberText = readText(fields[8]);
    m_CrossingPostalCode = readText(fields[9]);
    m_CrossingName = readText(fields[10]);
    m_Longitude = fields[11] == u"-" ? 0.0f : readCoordinate(fields[11]);
    // A missing latitude clears the longitude too. A missing longitude leaves 0 beside the
    // latitude, which formatLine still writes as no position.
    if (fields[12] == u"-") {
        m_Longitude = 0;
        m_Latitude = 0;
    } else {
        m_Latitude = readCoordinate(fields[12]);
    }
    m_StreetGroupName = readText(fields[14]);
    return true;
}

std::u16string StoredTarget::formatLine()
{
    bool objectPair = m_ObjectKind != -1;
    std::u16string line;
    appendText(line, m_Name);
    appendText(line, m_Info);
    appendNumber(line, m_CountryCode, 0);
    appendNumber(line, std::int32_t(m_StateId), 0);
    appendText(line, m_CityCode);
    appendText(line, m_CityName);
    appendText(line, objectPair ? m_ObjectPostalCode : m_StreetPostalCode);
    appendText(line, objectPair ? m_ObjectName : m_StreetName);
    appendText(line, m_HouseNumberText);
    appendText(line, m_CrossingPostalCode);
    appendText(line, m_CrossingName);
    // A coordinate of exactly 0 counts as not set and drops both. Five decimals are kept, so
    // longitude 8.123456 comes back as 8.12346.
    if (m_Longitude != 0 && m_Latitude != 0) {
        line += platform::formatW(u"%.5f|%.5f|", double(m_Longitude), double(m_Latitude));
    } else {
        line += u"-|-|";
    }
    appendNumber(line, m_ObjectKind, -1);
    appendText(line, m_StreetGroupName);
    return line;
}

void StoredTarget::writeLine(std::u16string& out)
{
    out += formatLine();
    out += u'\n';
}

bool StoredTarget::isSame(const IStoredTarget& other) { return storedTargetsSame(*this, other); }

std::int32_t StoredTarget::compareTarget(const zeb::IntfPtr<ITarget>& target)
{
    return target ? compareStoredWithTarget(*this, *target) : kTargetsDiffer;
}

std::int32_t StoredTarget::compareStored(const zeb::IntfPtr<IStoredTarget>& other)
{
    return other ? compareStoredWithStored(*this, *other) : kTargetsDiffer;
}

// Equal non-empty names settle it at once. After that, country, state, street, number, crossing,
// object and group count only when both sides have them, while city name and position must be
// equal even when one side has none.
bool storedTargetsSame(const IStoredTarget& self, const IStoredTarget& other)
{
    if (!self.m_Name.empty() && self.m_Name == other.m_Name) {
        return true;
    }
    if (self.m_CountryCode != 0 && other.m_CountryCode != 0 && self.m_CountryCode != other.m_CountryCode) {
        return false;
    }
    if (self.m_StateId != 0 && other.m_StateId != 0 && self.m_StateId != other.m_StateId) {
        return false;
    }
    if (self.m_CityName != other.m_CityName) {
        return false;
    }
    if (bothSetAndDifferent(self.m_StreetName, other.m_StreetName)
        || bothSetAndDifferent(self.m_HouseNumberText, other.m_HouseNumberText)
        || bothSetAndDifferent(self.m_CrossingName, other.m_CrossingName)
        || bothSetAndDifferent(self.m_ObjectName, other.m_ObjectName)) {
        return false;
    }
    if (self.m_Longitude != other.m_Longitude || self.m_Latitude != other.m_Latitude) {
        return false;
    }
    return !bothSetAndDifferent(self.m_StreetGroupName, other.m_StreetGroupName);
}

// The strict comparison, in which the first step that decides returns: no city in the target,
// equal names, country and state, city, the levels from street to object, position. The order
// matters: equal names win even when the places differ.
std::int32_t compareStoredWithTarget(const IStoredTarget& self, ITarget& target)
{
    if (!target.hasCity()) {
        return kTargetsSamePlace;
    }
    if (!self.m_Name.empty() && self.m_Name == target.getName()) {
        return kTargetsSameName;
    }
    std::int32_t country = target.getCountryCode();
    if (self.m_CountryCode != 0 && country != 0 && self.m_CountryCode != country) {
        return kTargetsDiffer;
    }
    std::uint16_t state = target.getFederalStateId();
    if (self.m_StateId != 0 && state != 0 && self.m_StateId != state) {
        return kTargetsDiffer;
    }
    if (self.m_CityName != target.getCityName()) {
        return kTargetsDiffer;
    }
    bool hasStreet = target.hasStreet();
    if (levelDiffers(self.m_StreetName, hasStreet, hasStreet ? target.getStreetName() : std::u16string())) {
        return kTargetsDiffer;
    }
    bool hasNumber = target.hasHouseNumber();
    if (levelDiffers(
            self.m_HouseNumberText, hasNumber, hasNumber ? target.getHouseNumberText() : std::u16string())) {
        return kTargetsDiffer;
    }
    bool hasCrossing = target.hasCrossing();
    if (levelDiffers(
            self.m_CrossingName, hasCrossing, hasCrossing ? target.getCrossingName() : std::u16string())) {
        return kTargetsDiffer;
    }
    bool hasObject = target.hasObject();
    if (levelDiffers(self.m_ObjectName, hasObject, hasObject ? target.getObjectName() : std::u16string())) {
        return kTargetsDiffer;
    }
    FloatPoint position {};
    // With all texts equal the position still has to match exactly; a target that cannot give one
    // differs, even from a record at 0, 0.
    if (!target.getPosition(position)) {
        return kTargetsDiffer;
    }
    return position.x == self.m_Longitude && position.y == self.m_Latitude ? kTargetsSamePlace
                                                                           : kTargetsDiffer;
}

// The same steps between two records. A record has no flags for its levels, so an empty text takes
// the part of a missing level.
std::int32_t compareStoredWithStored(const IStoredTarget& self, const IStoredTarget& other)
{
    if (other.m_CityName.empty()) {
        return kTargetsSamePlace;
    }
    if (!self.m_Name.empty() && self.m_Name == other.m_Name) {
        return kTargetsSameName;
    }
    if (self.m_CountryCode != 0 && other.m_CountryCode != 0 && self.m_CountryCode != other.m_CountryCode) {
        return kTargetsDiffer;
    }
    if (self.m_StateId != 0 && other.m_StateId != 0 && self.m_StateId != other.m_StateId) {
        return kTargetsDiffer;
    }
    if (self.m_CityName != other.m_CityName) {
        return kTargetsDiffer;
    }
    if (levelDiffers(self.m_StreetName, !other.m_StreetName.empty(), other.m_StreetName)
        || levelDiffers(self.m_HouseNumberText, !other.m_HouseNumberText.empty(), other.m_HouseNumberText)
        || levelDiffers(self.m_CrossingName, !other.m_CrossingName.empty(), other.m_CrossingName)
        || levelDiffers(self.m_ObjectName, !other.m_ObjectName.empty(), other.m_ObjectName)) {
        return kTargetsDiffer;
    }
    return self.m_Longitude == other.m_Longitude && self.m_Latitude == other.m_Latitude ? kTargetsSamePlace
                                                                                        : kTargetsDiffer;
}
