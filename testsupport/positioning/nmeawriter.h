// NMEA sentences for tests and fuzz seeds, sound or damaged on purpose, and
// the receiver protocol sections of spgps.ini.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

enum class NmeaDamage {
    None,
    WrongChecksum, // the checksum's low bit flipped
    NoChecksum, // no "*hh" at all
    Truncated, // the body cut in half, checksum of the whole body
    Spliced, // no line end: the next sentence follows directly
};

class NmeaWriter {
public:
    // Line ends CR LF, or a lone LF.
    explicit NmeaWriter(bool crlf = true)
        : m_crlf(crlf)
    {
    }

    // Appends "$" body "*HH" line end; the body is the identifier and its
    // fields with their commas ("GPGGA,123519,...").
    NmeaWriter& sentence(std::string_view body, NmeaDamage damage = NmeaDamage::None);
    // Appends bytes as they stand.
    NmeaWriter& raw(std::string_view bytes);
    const std::string& bytes() const { return m_bytes; }

    // XOR of the body's bytes as two upper-case hex digits.
    static std::string checksum(std::string_view body);

private:
    bool m_crlf;
    std::string m_bytes;
};

// data/device/spgps.ini as shipped, byte for byte.
std::string_view shippedSpgpsIni();
// Its protocol sections, in the order of "Default GPS".
std::vector<std::string> shippedProtocols();
// The name of a protocol's lone-LF variant.
std::string lfVariantName(std::string_view protocol);
// The ini text with, for every named section, a copy "<name> (LF)" whose
// sentences end with a lone LF (its own EndDelimiter dropped).
std::string withLfVariants(std::string_view ini, const std::vector<std::string>& sections);
// One ini section from keys and values, CR LF line ends.
std::string protocolSection(
    std::string_view name, const std::vector<std::pair<std::string, std::string>>& keys);
// Writes the bytes to a device path under the current device root, creating
// or replacing the file; false when it cannot.
bool writeDeviceFile(std::u16string_view devicePath, std::string_view bytes);

} // namespace testsupport
