/*
 * Turns the text of a registry seed into key and value records, then writes those records into the
 * registry. The parser goes line by line, puts each value under the most recent key header and
 * stores its data as the bytes the registry holds, so applying a value is a byte comparison and at
 * most one write. Applying handles the keys in seed order and prunes the time-zone branch last,
 * after the seeded values are in place. Failures come back as false with a text, and registry
 * changes made before a failure stay.
 */
#include "tools/mkdevice/registryseed.h"

#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/text/wtext.h"
#include "testsupport/foundation/timezoneseed.h"
#include "tools/mkdevice/manifest.h"

#include <cstdlib>
#include <set>
#include <sstream>

namespace mkdevice {
namespace {

// The branch below HKLM that is treated as reference data. The prefix tests and cuts below use its
// length.
constexpr std::u16string_view kZones = u"Time Zones";

// The carriage return counts as a space because std::getline removes only the line feed, so files
// with CR LF line ends parse alike.
bool isSeedSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void skipSpace(const std::string& line, std::size_t& pos)
{
    while (pos < line.size() && isSeedSpace(line[pos]))
        ++pos;
}

// A quoted text with \" and \\ escapes; pos stands on the opening quotation mark.
bool quoted(const std::string& line, std::size_t& pos, std::string& text)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    ++pos;
    text.clear();
    while (pos < line.size() && line[pos] != '"') {
        // A backslash before any other character stays as it is, so "\Windows\Kelpo.ini" needs no
        // doubling. A text that ends in a backslash must double it, or the closing mark would be
        // read as an escaped one.
        if (line[pos] == '\\' && pos + 1 < line.size() && (line[pos + 1] == '"' || line[pos + 1] == '\\'))
            ++pos;
        text += line[pos++];
    }
    // The line ended before a closing quotation mark.
    if (pos >= line.size())
        return false;
    ++pos;
    return true;
}

// Appends to out and skips a lone "|", which only separates groups for the reader. Base 0 lets the
// prefix choose the radix: 64, 0x40 and 0100 all give 64. A word with trailing characters fails
// the whole list.
bool numbers(const std::string& text, std::vector<long long>& out)
{
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (word == "|")
            continue;
        char* end = nullptr;
        const long long value = std::strtoll(word.c_str(), &end, 0);
        if (end == word.c_str() || *end != '\0')
            return false;
        out.push_back(value);
    }
    return true;
}

// Reads eight numbers from index at, in the order of the SYSTEMTIME fields, where the day of the
// week comes before the day. The caller must have checked that at + 7 is a valid index.
SYSTEMTIME dateFrom(const std::vector<long long>& n, std::size_t at)
{
    SYSTEMTIME t {};
    t.wYear = static_cast<WORD>(n[at]);
    t.wMonth = static_cast<WORD>(n[at + 1]);
    t.wDayOfWeek = static_cast<WORD>(n[at + 2]);
    t.wDay = static_cast<WORD>(n[at + 3]);
    t.wHour = static_cast<WORD>(n[at + 4]);
    t.wMinute = static_cast<WORD>(n[at + 5]);
    t.wSecond = static_cast<WORD>(n[at + 6]);
    t.wMilliseconds = static_cast<WORD>(n[at + 7]);
    return t;
}

// Fills the type and data of value from the text after the type word. On failure data may already
// hold some bytes, so the caller must drop the value.
bool valueData(const std::string& kind, const std::string& rest, RegistryValue& value, std::string& message)
{
    if (kind == "sz") {
        std::size_t pos = 0;
        std::string text;
        if (!quoted(rest, pos, text)) {
            message = "an sz value is a quoted text";
            return false;
        }
        skipSpace(rest, pos);
        if (pos != rest.size()) {
            message = "unexpected text after the value";
            return false;
        }
        const std::u16string wide = platform::fromUtf8(text);
        value.type = REG_SZ;
        // UTF-16 with the low byte first: "A" becomes 41 00, and with the terminator below 41 00
        // 00 00.
        for (char16_t c : wide) {
            value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
            value.data.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        // The terminator is part of the stored data, so it also counts in the size that sameValue
        // compares.
        value.data.push_back(0);
        value.data.push_back(0);
        return true;
    }
    std::vector<long long> n;
    if (kind == "hex") {
        std::istringstream words(rest);
        std::string word;
        while (words >> word) {
            char* end = nullptr;
            const long byte = std::strtol(word.c_str(), &end, 16);
            // The length test stops words such as 0ff, which strtol would read as 255. The range
            // test stops -1, which is only two characters long.
            if (word.size() > 2 || end == word.c_str() || *end != '\0' || byte < 0 || byte > 255) {
                message = "a hex value is a list of bytes in two hexadecimal digits";
                return false;
            }
            value.data.push_back(static_cast<std::uint8_t>(byte));
        }
        value.type = REG_BINARY;
        return true;
    }
    if (!numbers(rest, n)) {
        message = "a " + kind + " value is a list of numbers";
        return false;
    }
    if (kind == "dword") {
        // The range joins the signed and the unsigned 32-bit numbers, so -1 and 0xFFFFFFFF are
        // both accepted and give the same four bytes.
        if (n.size() != 1 || n[0] < -2147483648LL || n[0] > 0xFFFFFFFFLL) {
            message = "a dword value is one 32-bit number";
            return false;
        }
        // The conversion wraps modulo 2^32, which gives negative numbers their two's complement
        // form. The bytes follow lowest first: 64 is stored as 40 00 00 00.
        const auto v = static_cast<std::uint32_t>(n[0]);
        value.type = REG_DWORD;
        value.data = { static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24) };
        return true;
    }
    if (kind == "tzi") {
        if (n.size() != 19) {
            message = "a tzi value is three biases and two dates of eight fields (19 numbers)";
            return false;
        }
        // Numbers 0 to 2 are the biases, 3 to 10 the standard date and 11 to 18 the daylight date,
        // hence the exact count of 19.
        testsupport::TimeZoneSeed zone;
        zone.bias = static_cast<LONG>(n[0]);
        zone.standardBias = static_cast<LONG>(n[1]);
        zone.daylightBias = static_cast<LONG>(n[2]);
        zone.standardDate = dateFrom(n, 3);
        zone.daylightDate = dateFrom(n, 11);
        value.type = REG_BINARY;
        value.data = testsupport::timeZoneInfoBytes(zone);
        return true;
    }
    message = "unknown value type \"" + kind + "\"";
    return false;
}

// True for the HKLM key "Time Zones" itself and for keys below it. Both sides go through
// devicePathKey, so names compare here by the same rule as in pruneZones.
bool isZoneKey(const RegistryKeySeed& key)
{
    if (key.currentUser || key.path.size() < kZones.size())
        return false;
    if (devicePathKey(key.path.substr(0, kZones.size())) != devicePathKey(std::u16string(kZones)))
        return false;
    // The prefix must end at a key boundary, otherwise a key such as "Time Zones Old" would count
    // as part of the branch.
    return key.path.size() == kZones.size() || key.path[kZones.size()] == u'\\';
}

// Closes the key when the scope ends, which covers the early returns and the continue statements.
// It must not be copied, since both copies would close the same key.
struct KeyHandle {
    HKEY key = nullptr;
    ~KeyHandle()
    {
        if (key)
            RegCloseKey(key);
    }
};

// Names a key, and the value if its name is not empty, for error texts.
std::string describe(const RegistryKeySeed& key, const std::u16string& value)
{
    std::string text = key.currentUser ? "HKCU\\" : "HKLM\\";
    text += platform::toUtf8(key.path);
    if (!value.empty())
        text += " \"" + platform::toUtf8(value) + "\"";
    return text;
}

// Compares type, size and bytes with the stored value. A false result alone does not tell a
// missing value from a different one; present does, and applyRegistrySeed relies on it.
bool sameValue(HKEY key, const RegistryValue& value, bool& present)
{
    DWORD type = 0;
    DWORD size = 0;
    present = false;
    // Without a data buffer the call reports only the type and the size, which then sizes the
    // buffer for the second call.
    if (RegQueryValueExW(key, value.name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    present = true;
    if (type != value.type || size != value.data.size())
        return false;
    std::vector<std::uint8_t> data(size);
    if (RegQueryValueExW(key, value.name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        return false;
    return data == value.data;
}

// Removes the subkeys of "Time Zones" that the seed does not list, and the
// values of listed zones that it does not give.
bool pruneZones(const std::vector<RegistryKeySeed>& keys, std::string& error)
{
    // Holds the path after "Time Zones\" for each listed key. A zone is therefore kept by a header
    // of its own.
    std::set<std::u16string> zones;
    for (const RegistryKeySeed& key : keys)
        if (isZoneKey(key) && key.path.size() > kZones.size())
            zones.insert(devicePathKey(key.path.substr(kZones.size() + 1)));
    KeyHandle root;
    // A branch that cannot be opened leaves nothing to prune and counts as success.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Time Zones", 0, KEY_ALL_ACCESS, &root.key) != ERROR_SUCCESS)
        return true;
    // The names are gathered first and deleted afterwards, because deleting during the enumeration
    // would shift the indexes and skip entries.
    std::vector<std::u16string> extra;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        // Passed in as the room in the buffer with the terminator, and returned as the length
        // without it, so it must be reset for each call.
        DWORD length = 256;
        if (RegEnumKeyExW(root.key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::u16string zone(name, length);
        if (!zones.count(devicePathKey(zone)))
            extra.push_back(zone);
    }
    for (const std::u16string& zone : extra)
        if (RegDeleteKeyW(root.key, zone.c_str()) != ERROR_SUCCESS) {
            error = "registry: cannot remove the zone \"" + platform::toUtf8(zone) + "\"";
            return false;
        }
    // Each record counts as the complete value list of its key. The values of one zone must stand
    // under a single header, or the record of one header would remove the values of another.
    for (const RegistryKeySeed& key : keys) {
        if (!isZoneKey(key))
            continue;
        KeyHandle handle;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.path.c_str(), 0, KEY_ALL_ACCESS, &handle.key)
            != ERROR_SUCCESS)
            continue;
        std::set<std::u16string> wanted;
        for (const RegistryValue& value : key.values)
            wanted.insert(devicePathKey(value.name));
        // Gathered before deleting for the same reason as the zones above.
        std::vector<std::u16string> unwanted;
        for (DWORD i = 0;; ++i) {
            WCHAR name[256];
            DWORD length = 256;
            if (RegEnumValueW(handle.key, i, name, &length, nullptr, nullptr, nullptr, nullptr)
                != ERROR_SUCCESS)
                break;
            std::u16string valueName(name, length);
            if (!wanted.count(devicePathKey(valueName)))
                unwanted.push_back(valueName);
        }
        for (const std::u16string& name : unwanted)
            if (RegDeleteValueW(handle.key, name.c_str()) != ERROR_SUCCESS) {
                error = "registry: cannot remove " + describe(key, name);
                return false;
            }
    }
    return true;
}

} // namespace

// Replaces the content of keys. On failure it returns false with "file:line: message" in error,
// and keys still holds what was read before the bad line.
bool parseRegistrySeed(const std::string& text, const std::string& fileName,
    std::vector<RegistryKeySeed>& keys, std::string& error)
{
    keys.clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Returns false so that a caller can set the error and leave in one statement.
    auto fail = [&](const std::string& message) {
        error = fileName + ":" + std::to_string(number) + ": " + message;
        return false;
    };
    while (std::getline(lines, line)) {
        // Blank and comment lines count too, so the number matches the one an editor shows.
        ++number;
        // Trimming the end first lets the header test look at the last character and leaves
        // valueData no trailing spaces.
        while (!line.empty() && isSeedSpace(line.back()))
            line.pop_back();
        std::size_t pos = 0;
        skipSpace(line, pos);
        // A "#" starts a comment only as the first character of a line that is not a space; after
        // a value it is read as part of the value.
        if (pos == line.size() || line[pos] == '#')
            continue;
        if (line[pos] == '[') {
            if (line.back() != ']')
                return fail("a key header ends in \"]\"");
            // Drops both brackets: "[HKLM\A]" has 8 characters, so with pos 0 this takes 6 from
            // index 1 and gives "HKLM\A".
            std::string path = line.substr(pos + 1, line.size() - pos - 2);
            RegistryKeySeed key;
            if (path.rfind("HKLM\\", 0) == 0) {
                key.currentUser = false;
            } else if (path.rfind("HKCU\\", 0) == 0) {
                key.currentUser = true;
            } else {
                return fail("a key header begins with HKLM\\ or HKCU\\");
            }
            // Both accepted prefixes are five characters long.
            key.path = platform::fromUtf8(path.substr(5));
            if (key.path.empty())
                return fail("a key header names a key below the root");
            // A repeated header adds a second record; records are not merged.
            keys.push_back(std::move(key));
            continue;
        }
        if (keys.empty())
            return fail("a value before the first key header");
        RegistryValue value;
        std::string name;
        if (!quoted(line, pos, name))
            return fail("a value line begins with the quoted value name");
        value.name = platform::fromUtf8(name);
        skipSpace(line, pos);
        if (pos >= line.size() || line[pos] != '=')
            return fail("\"=\" expected after the value name");
        ++pos;
        skipSpace(line, pos);
        // The type word runs to the next space, so a space must follow it, while the spaces around
        // "=" are optional.
        std::size_t kindEnd = pos;
        while (kindEnd < line.size() && !isSeedSpace(line[kindEnd]))
            ++kindEnd;
        const std::string kind = line.substr(pos, kindEnd - pos);
        pos = kindEnd;
        skipSpace(line, pos);
        std::string message;
        if (!valueData(kind, line.substr(pos), value, message))
            return fail(message);
        keys.back().values.push_back(std::move(value));
    }
    return true;
}

bool applyRegistrySeed(const std::vector<RegistryKeySeed>& keys, std::string& error)
{
    for (const RegistryKeySeed& key : keys) {
        const HKEY root = key.currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        const bool reference = isZoneKey(key);
        KeyHandle handle;
        // Creates the key only if it cannot be opened, so an existing key is used as it stands.
        if (RegOpenKeyExW(root, key.path.c_str(), 0, KEY_ALL_ACCESS, &handle.key) != ERROR_SUCCESS) {
            DWORD disposition = 0;
            if (RegCreateKeyExW(
                    root, key.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle.key, &disposition)
                != ERROR_SUCCESS) {
                error = "registry: cannot create " + describe(key, {});
                return false;
            }
        }
        for (const RegistryValue& value : key.values) {
            bool present = false;
            const bool same = sameValue(handle.key, value, present);
            // If the device holds 80 for a value seeded as dword 64, an ordinary key keeps 80 and
            // a time-zone key gets 64. A missing value is written in both cases.
            if (same || (present && !reference))
                continue;
            if (RegSetValueExW(handle.key, value.name.c_str(), 0, value.type, value.data.data(),
                    static_cast<DWORD>(value.data.size()))
                != ERROR_SUCCESS) {
                error = "registry: cannot set " + describe(key, value.name);
                return false;
            }
        }
    }
    // Runs last, so a failure above leaves the extra zones in place.
    return pruneZones(keys, error);
}

} // namespace mkdevice
