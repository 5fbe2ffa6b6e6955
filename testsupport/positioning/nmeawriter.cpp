/*
 * Builds the input of the positioning tests: NMEA sentences with a chosen kind of damage, ini
 * sections for receiver protocols, and the device files that hold them. The writer appends to one
 * growing byte string and returns itself, so calls chain and their order is the order in the
 * stream. The ini helpers work on plain text, and writeDeviceFile puts the result where a parser
 * can load it.
 */
#include "testsupport/positioning/nmeawriter.h"

#include "platform/files/fileapi.h"
#include "platform/kernel/handles.h"

#include <cctype>

namespace testsupport {

namespace {

const unsigned char kShippedSpgps[] = {
#include "spgpsini.inc"
};

std::string lower(std::string_view s)
{
    std::string out(s);
    // The cast to unsigned char matters, since tolower is undefined for negative values other than
    // EOF.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // Dropping a trailing CR lets lines cut at LF come out the same for CR LF and lone LF text.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return std::string(s);
}

} // namespace

std::string NmeaWriter::checksum(std::string_view body)
{
    // The XOR of bytes stays below 256, so two digits suffice, leading zero included: "AB" gives
    // 41 ^ 42 = 03 in hex, written "03".
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    static constexpr char digits[] = "0123456789ABCDEF";
    return { digits[sum >> 4], digits[sum & 15] };
}

NmeaWriter& NmeaWriter::sentence(std::string_view body, NmeaDamage damage)
{
    const std::string end = m_crlf ? "\r\n" : "\n";
    std::string sum = checksum(body);
    switch (damage) {
    case NmeaDamage::None:
        m_bytes += "$" + std::string(body) + "*" + sum + end;
        break;
    case NmeaDamage::WrongChecksum: {
        const std::string good = checksum(body);
        // One more byte of 1 in the XOR changes just bit 0, so a sum of "03" becomes "02".
        sum = checksum(std::string(body) + "\x01"); // the low bit flipped
        m_bytes += "$" + std::string(body) + "*" + sum + end;
        (void)good;
        break;
    }
    case NmeaDamage::NoChecksum:
        m_bytes += "$" + std::string(body) + end;
        break;
    case NmeaDamage::Truncated:
        // The length is halved rounding down, so 7 characters keep 3, while the checksum still
        // covers all 7.
        m_bytes += "$" + std::string(body.substr(0, body.size() / 2)) + "*" + sum + end;
        break;
    case NmeaDamage::Spliced:
        m_bytes += "$" + std::string(body) + "*" + sum;
        break;
    }
    return *this;
}

NmeaWriter& NmeaWriter::raw(std::string_view bytes)
{
    m_bytes += bytes;
    return *this;
}

std::string_view shippedSpgpsIni()
{
    return std::string_view(reinterpret_cast<const char*>(kShippedSpgps), sizeof kShippedSpgps);
}

std::vector<std::string> shippedProtocols() { return { "NMEA", "NMEA-RMC", "NMEA-GN" }; }

std::string lfVariantName(std::string_view protocol) { return std::string(protocol) + " (LF)"; }

std::string withLfVariants(std::string_view ini, const std::vector<std::string>& sections)
{
    std::string out(ini);
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    // Each name gets its own scan of the original text, so copies already appended are not read
    // again. A name that is not found still yields a section, holding only the EndDelimiter line.
    for (const std::string& wanted : sections) {
        std::vector<std::string> lines;
        bool inSection = false;
        bool done = false;
        std::string_view rest = ini;
        while (!rest.empty() && !done) {
            const std::size_t nl = rest.find('\n');
            const std::string line = trim(rest.substr(0, nl));
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            if (!line.empty() && line.front() == '[') {
                const std::size_t close = line.find(']');
                const std::string name = trim(std::string_view(line).substr(
                    1, close == std::string::npos ? line.size() - 1 : close - 1));
                // The next header of whatever name ends the copy, so just the first matching
                // section is taken. Names are compared without regard to case.
                if (inSection)
                    done = true;
                else if (lower(name) == lower(wanted))
                    inSection = true;
                continue;
            }
            if (!inSection)
                continue;
            const std::size_t eq = line.find('=');
            // The section's own delimiter is left out because the copy starts with one of its own.
            if (eq != std::string::npos
                && lower(trim(std::string_view(line).substr(0, eq))) == "enddelimiter")
                continue;
            lines.push_back(line);
        }
        out += "\r\n[" + lfVariantName(wanted) + "]\r\nEndDelimiter=^0A\r\n";
        for (const std::string& line : lines)
            if (!line.empty())
                out += line + "\r\n";
    }
    return out;
}

std::string protocolSection(
    std::string_view name, const std::vector<std::pair<std::string, std::string>>& keys)
{
    std::string out = "[" + std::string(name) + "]\r\n";
    for (const auto& [key, value] : keys)
        out += key + "=" + value + "\r\n";
    return out;
}

bool writeDeviceFile(std::u16string_view devicePath, std::string_view bytes)
{
    const std::u16string path(devicePath);
    // CREATE_ALWAYS empties an existing file, so no tail of a longer earlier version remains.
    HANDLE file
        = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write counts as failure too, and the handle is closed either way.
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
        && written == bytes.size();
    CloseHandle(file);
    return ok;
}

} // namespace testsupport
