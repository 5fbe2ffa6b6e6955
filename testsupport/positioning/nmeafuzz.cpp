/*
 * Drives the receiver protocol parser with arbitrary bytes in two ways: as receiver data under a
 * shipped protocol, and as the text of a protocol section. Both entries write a temporary ini
 * file, load a section from it, feed bytes in small blocks, parse and reset after each completed
 * fix, format the last fix and delete the file. The result is worked out from the parser's
 * counters, while a broken expectation ends the process through abort.
 */
#include "testsupport/positioning/nmeafuzz.h"

#include "platform/files/fileapi.h"
#include "positioning/gpsprotocol.h"
#include "testsupport/positioning/nmeawriter.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

namespace {

constexpr const WCHAR* kFeedIni = u"\\nmeafuzz-spgps.ini";
constexpr const WCHAR* kSectionIni = u"\\nmeafuzz-section.ini";

// Every feed exercises the same parse and format path a receiver takes.
void checkFix(const GpsFix& fix)
{
    // Both tolerances act as flags: 0 or -1, whatever the input was.
    if (fix.PositionTolerance != 0 && fix.PositionTolerance != -1)
        std::abort();
    if (fix.CourseTolerance != 0 && fix.CourseTolerance != -1)
        std::abort();
}

} // namespace

bool nmeaFeedEntry(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return false;
    const std::vector<std::string> protocols = shippedProtocols();
    // With three protocols there are six choices, even for a section as shipped and odd for its
    // lone-LF copy. A first byte of 13 gives choice 1, the LF copy of the first protocol, and 13 /
    // 6 = 2, so blocks of 3 bytes.
    const std::size_t choice = data[0] % (2 * protocols.size());
    const std::size_t block = (data[0] / (2 * protocols.size())) % 64 + 1;
    std::string section = protocols[choice / 2];
    if (choice % 2 == 1)
        section = lfVariantName(section);
    if (!writeDeviceFile(kFeedIni, withLfVariants(shippedSpgpsIni(), protocols)))
        std::abort(); // without its protocols no input would be parsed

    GpsFixData parser;
    const std::u16string sectionName(section.begin(), section.end());
    parser.loadProtocol(kFeedIni, sectionName.c_str());
    GpsFix fix;
    for (std::size_t at = 1; at < size; at += block) {
        const std::size_t n = size - at < block ? size - at : block;
        parser.feed(data + at, n);
        if (parser.isComplete()) {
            parser.parseFix(fix);
            checkFix(fix);
            parser.reset();
        }
    }
    const gpsprotocol::Counters c = parser.counters();
    // A cut sentence counts either as accepted or as bad checksum, and the unregistered and
    // fieldless ones are part of the accepted. The return value relies on this.
    if (c.cut != c.accepted + c.badchecksum || c.unregistered + c.nofield > c.accepted)
        std::abort();
    std::vector<std::u16string> sentences;
    parser.formatFix(fix, sentences);
    DeleteFileW(kFeedIni);
    return c.accepted > c.unregistered + c.nofield;
}

bool protocolSectionEntry(const std::uint8_t* data, std::size_t size)
{
    const std::string section(reinterpret_cast<const char*>(data), size);
    if (!writeDeviceFile(kSectionIni, "[P]\r\n" + section))
        std::abort(); // without its file no section would be read
    GpsFixData parser;
    parser.loadProtocol(kSectionIni, u"P");
    NmeaWriter w;
    w.sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")
        .sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K")
        .sentence("GPRMC,165814,A,4901.560,N,01203.886,E,16.8,180.0,110410,,")
        .sentence("GNGGA,165814,4901.560,N,01203.886,E,0,07,1.1,338.9,M,,M,,", NmeaDamage::Spliced)
        .raw(std::string_view("^~|\x01\x00|$$**\n\r\n", 12));
    const std::string& bytes = w.bytes();
    GpsFix fix;
    // Blocks of 7 bytes split sentences at shifting places, so the parser must keep partial input
    // between calls.
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
        const std::size_t n = bytes.size() - at < 7 ? bytes.size() - at : 7;
        parser.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n);
        if (parser.isComplete()) {
            parser.parseFix(fix);
            parser.reset();
        }
    }
    std::vector<std::u16string> sentences;
    parser.formatFix(fix, sentences);
    // What the loaded section formats goes back through the same parser as low bytes, and the
    // counters read below include it.
    for (const std::u16string& s : sentences) {
        std::string narrow;
        for (char16_t c : s)
            narrow.push_back(static_cast<char>(c & 0xFF));
        parser.feed(reinterpret_cast<const std::uint8_t*>(narrow.data()), narrow.size());
    }
    (void)parser.replayInterval();
    DeleteFileW(kSectionIni);
    const gpsprotocol::Counters c = parser.counters();
    return c.accepted > c.unregistered + c.nofield;
}

} // namespace testsupport
