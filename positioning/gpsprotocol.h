// The receiver protocol description and the parser state every receiver owns.
//
// No sentence layout of a GPS receiver is built in: a section of spgps.ini
// describes one protocol, with its four delimiters ("StartDelimiter" "$",
// "ChecksumDelimiter" "*", "EndDelimiter" CR LF, "FieldDelimiter" ","; "^hh"
// escapes), up to nine input sentences "InputN=ID,field,,field..." naming the
// field at each position, a linear scaling per field ("<field>Multiplier",
// "<field>Offset") and up to nine initialisation sentences "InitN=body".
// The field names GpsFixData reads are utctime, longitude, ew, latitude, ns,
// altitude, course, speed, satellites, hdop and quality.
//
// GpsProtocolDescription cuts received bytes into sentences whose checksum
// (XOR of the body, one or more hex digits, at most 0xFF) matches, keeps the
// latest text of every named field, and builds sentences from field values.
// A fix is complete once input sentences 1 to n arrived in this order since the
// last reset. Bytes become characters through the device code page; a NUL byte
// is an ordinary character. The bytes are cut as they are: a delimiter is
// found by the byte its character comes from, and only a sentence's
// identifier and the fields the description names are converted. When the
// end delimiter is a line end (CR LF or LF), a sentence ends at LF with or
// without a CR before it, as receivers and logs write both; any other end
// delimiter must match as written. Text without an end delimiter waits in the
// buffer up to 220 characters (the last start delimiter's text is kept when
// earlier text runs longer); a line without a checksum delimiter is dropped
// and cutting goes on after it, so the buffer never holds more than the text
// still waiting and one piece of a feed.
//
// parseFix reads a field whose text is empty or not one finite number in its
// range (a latitude of a pole or beyond, a longitude beyond 180, a course
// outside 0-360, a negative HDOP) as that value's "none" marker: tolerance -1
// with the value 0 for the position (the empty position), course and speed;
// no altitude, satellites, HDOP or time. A position that is none makes the fix
// one without a position fix (HDOP -1). The get* readers keep converting the
// text as it is, an empty text to 0.
//
// GpsFixData wraps one description with its locks, turns the fields into a
// GpsFix and back, paces replays and writes the raw GPS log. Locks: the rate
// lock (rate), the raw-log lock (the log file) and the parser lock (the
// description). replayInterval takes the rate lock and then the parser lock;
// nothing takes them in the other order, and no other lock is taken inside.
#pragma once

#include "foundation/critsec.h"
#include "platform/kernel/clock.h"
#include "platform/wintypes.h"
#include "positionrecords/positionrecords.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace gpsprotocol {

// Truncates toward zero into T, saturating at T's limits; NaN gives 0. Every
// conversion of receiver text to an integer goes through here.
template <typename T> T truncSaturate(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (v <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

// Replaces every "^" and the two characters after it by the character of
// that code (a character below ':' counts as its code minus '0', any other
// upper-cased as its code minus 55); "^^" ends the replacing.
std::u16string unescape(std::u16string_view text);

// What a field's text gave: the description has no such field; its text is
// empty, not one number or not finite once scaled; a number.
enum class FieldRead { Missing, Invalid, Number };

// Cumulative counts of what feed did with the text; resetCounters leaves them.
struct Counters {
    std::uint64_t cut = 0; // sentences with a checksum delimiter
    std::uint64_t accepted = 0; // ... whose checksum matched
    std::uint64_t badchecksum = 0; // ... whose checksum did not
    std::uint64_t nochecksum = 0; // dropped without a checksum delimiter
    std::uint64_t overlong = 0; // text dropped: no end delimiter within 220 characters
    std::uint64_t unregistered = 0; // accepted, identifier not an input sentence
    std::uint64_t nofield = 0; // accepted, no field delimiter
};

} // namespace gpsprotocol

class GpsProtocolDescription {
public:
    // Longest text kept while a sentence's end delimiter has not arrived.
    static constexpr std::size_t kMaxPending = 220;
    // Bytes of one feed cut at a time.
    static constexpr std::size_t kFeedPiece = 4096;

    GpsProtocolDescription();

    // Forgets fields, sentences, buffer and init text and reads `section` of
    // the ini `file`. Always true.
    bool read(const WCHAR* file, const WCHAR* section);
    void feed(const std::uint8_t* bytes, std::size_t count);
    void resetCounters();
    bool isComplete() const;

    // Reading a field by name: false, output untouched, for an unknown name.
    bool getText(std::u16string_view name, std::u16string& text) const;
    bool getInt(std::u16string_view name, std::int32_t& value) const;
    bool getFloat(std::u16string_view name, float& value) const;
    bool getDegrees(std::u16string_view name, float& value) const;
    // The text's hhmmss on today's local date, in seconds since 1970.
    bool getTime(std::u16string_view name, std::int32_t& value) const;
    // Reading a field as a finite number; the output is written only for
    // Number. readNumber scales in double precision, readFloat and
    // readDegrees as getFloat and getDegrees do.
    gpsprotocol::FieldRead readNumber(std::u16string_view name, double& value) const;
    gpsprotocol::FieldRead readFloat(std::u16string_view name, float& value) const;
    gpsprotocol::FieldRead readDegrees(std::u16string_view name, float& value) const;

    // Writing a field by name: false for an unknown name.
    bool setText(std::u16string_view name, std::u16string_view text);
    bool setInt(std::u16string_view name, std::int32_t value, const WCHAR* format);
    bool setFloat(std::u16string_view name, float value, const WCHAR* format);
    bool setDegrees(std::u16string_view name, float value);
    // The time is never written: the field keeps the last text read.
    bool setTime(std::u16string_view name, std::int32_t seconds);
    // Input sentence `inputNumber` from the fields' current texts, complete
    // with start delimiter, checksum and end delimiter.
    bool buildSentence(int inputNumber, std::u16string& text) const;

    const std::u16string& name() const { return m_name; }
    std::int32_t inputCount() const { return m_inputCount; }
    std::uint32_t sentenceCount() const { return m_sentenceCount; }
    const std::u16string& initText() const { return m_initText; }
    const std::u16string& endDelimiter() const { return m_endDelimiter; }
    const gpsprotocol::Counters& counters() const { return m_counters; }

private:
    struct Field {
        std::u16string name;
        float multiplier = 1.0f;
        float offset = 0.0f;
        std::u16string value;
    };
    struct Sentence {
        std::u16string identifier;
        std::int32_t fieldCount = 0;
        std::int32_t inputNumber = 0;
        std::vector<Field*> positions; // null where no field; up to the highest named position
    };

    struct LineEnd {
        std::size_t at; // npos when none
        std::size_t length;
    };
    // A delimiter as the received bytes spell it. Exact when every one of
    // its characters comes from exactly one byte of the code page: the
    // bytes are then searched as they are; otherwise byte by byte through
    // the code page.
    struct ByteDelimiter {
        std::u16string text;
        std::string bytes;
        bool exact = false;
    };

    static float degreesOf(float v);
    void prepareDelimiter(ByteDelimiter& d, const std::u16string& text) const;
    void prepareDelimiters();
    std::size_t find(std::string_view bytes, const ByteDelimiter& d, std::size_t from) const;
    std::size_t rfind(std::string_view bytes, const ByteDelimiter& d) const;
    LineEnd findEnd(std::string_view bytes, std::size_t body, std::size_t from) const;
    void cut();
    const Field* field(std::u16string_view name) const;
    Field* field(std::u16string_view name);
    double scaled(const Field& f) const;
    void complete(std::u16string& body) const;
    void parseSentence(std::string_view body);
    void assignText(std::u16string& out, std::string_view bytes) const;
    void refreshCodePage();

    std::map<std::u16string, Field, std::less<>> m_fields;
    std::map<std::u16string, Sentence, std::less<>> m_sentences;
    // Bytes not yet cut: at most kMaxPending between feeds. They stay bytes
    // until a sentence is taken apart; only its identifier and the fields
    // the protocol names become characters.
    std::string m_pending;
    // Where the search for the pending sentence's end goes on: the bytes
    // before it were searched by an earlier feed.
    std::size_t m_endSearchFrom = 0;
    std::u16string m_identifier; // scratch for the identifier lookup
    std::uint32_t m_sentenceCount = 0;
    std::int32_t m_inputCount = 0;
    std::int32_t m_inOrder = 0;
    std::u16string m_startDelimiter;
    std::u16string m_checksumDelimiter;
    std::u16string m_endDelimiter;
    bool m_lineEnd = true; // the end delimiter is CR LF or LF: either ends a sentence
    std::u16string m_fieldDelimiter;
    std::u16string m_initText;
    std::u16string m_name;
    gpsprotocol::Counters m_counters;
    UINT m_codePage = 0xFFFFFFFFu;
    WCHAR m_chars[256] = {};
    ByteDelimiter m_start;
    ByteDelimiter m_checksum;
    ByteDelimiter m_end;
    ByteDelimiter m_field;
    ByteDelimiter m_lf;
};

class GpsFixData {
public:
    GpsFixData() = default;
    ~GpsFixData();
    GpsFixData(const GpsFixData&) = delete;
    GpsFixData& operator=(const GpsFixData&) = delete;

    // Reads the section, clears the order, and plays inputCount sentences a
    // second in a replay.
    void loadProtocol(const WCHAR* file, const WCHAR* section);
    void reset();
    void feed(const std::uint8_t* bytes, std::size_t count);
    bool isComplete();
    // Fills the fields the description names into the caller's working fix;
    // the others keep their values.
    void parseFix(GpsFix& fix);
    // The input sentences carrying the fix's values (time: the last read).
    void formatFix(const GpsFix& fix, std::vector<std::u16string>& sentences);

    void setRate(float rate);
    float rate();
    // Milliseconds a replay waits for the sentences cut since the last reset.
    std::uint32_t replayInterval();

    // The raw GPS log. openRawLog never empties a file: when `name` exists it
    // creates "<name> (2).txt" ... "(99)", else logs nothing.
    void openRawLog(const WCHAR* name);
    void closeRawLog();
    void writeRaw(const std::uint8_t* bytes, std::size_t count);

    // Copies under the parser lock, for tools and tests.
    gpsprotocol::Counters counters();
    std::u16string protocolName();
    std::u16string endDelimiter();
    std::int32_t inputCount();
    // A field's current value as getInt reads it; false for an unknown name.
    bool fieldInt(std::u16string_view name, std::int32_t& value);

private:
    CritSec m_rateLock;
    float m_rate = 1.0f;
    CritSec m_rawLogLock;
    HANDLE m_rawLog = nullptr;
    CritSec m_parserLock;
    GpsProtocolDescription m_description;
};

// The raw log's name for a UTC time: "/Windows/GPS Log D-M-YYYY H-M.txt".
std::u16string gpsLogName(const SYSTEMTIME& time);
