/*
 * Turns a GPS receiver's bytes into named field texts, those into a fix, and a fix back into
 * sentences. A configuration section gives the delimiters, the sentences and the scaling of their
 * fields, and must be read before bytes are fed. Fed bytes wait in a buffer until a whole sentence
 * can be cut out; if its checksum holds, its fields overwrite their earlier texts, so a fix
 * gathers values from several sentences. The fix layer guards the parser, the rate and the raw log
 * with three separate locks.
 */
#include "positioning/gpsprotocol.h"

#include "foundation/profile.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/lasterror.h"
#include "platform/text/codepage.h"
#include "platform/text/wprintf.h"
#include "platform/text/wtext.h"

#include <cstring>

namespace {

constexpr std::size_t npos = std::u16string::npos;

// Value of one escape digit: below ':' its code minus '0', else upper-cased
// minus 55. Any character counts (local configuration, not receiver text).
int escapeDigit(WCHAR c)
{
    if (c < u':')
        return static_cast<int>(c) - static_cast<int>(u'0');
    return static_cast<int>(towupper(c)) - 55;
}

// Returns -1 for a character that is no hex digit; unlike escapeDigit it is strict, because it
// judges received text.
int hexDigit(WCHAR c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// The checksum text, received bytes read through the code page `chars`: one
// or more hex digits and nothing else; -1 when it is anything else or its
// value exceeds a byte.
int readChecksum(std::string_view bytes, const WCHAR* chars)
{
    if (bytes.empty())
        return -1;
    int value = 0;
    for (const char b : bytes) {
        const int d = hexDigit(chars[static_cast<std::uint8_t>(b)]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
        // Testing after each digit keeps the value from overflowing on long text: "1FF" goes 1,
        // 31, 511 and is refused, while "00A" passes as 10.
        if (value > 0xFF)
            return -1;
    }
    return value;
}

// Number of the text, as wcstod reads it; empty text is 0.
double textNumber(const std::u16string& text)
{
    if (text.empty())
        return 0.0;
    return wcstod(text.c_str(), nullptr);
}

// True when the whole text, spaces around it aside, is one finite decimal
// number: not empty, no "nan", no trailing letters ("0NaN"), no overflow.
bool isFiniteNumber(const std::u16string& text, double& value)
{
    WCHAR* end = nullptr;
    value = wcstod(text.c_str(), &end);
    // wcstod leaves the end at the start of the text when it converts nothing, which also catches
    // empty text. The caller's value has been written by then, even when the result is false.
    if (end == text.c_str() || !std::isfinite(value))
        return false;
    while (*end != 0 && iswspace(*end))
        ++end;
    return *end == 0;
}

void appendHexByte(std::u16string& out, unsigned value)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    out.push_back(digits[(value >> 4) & 0xF]);
    out.push_back(digits[value & 0xF]);
}

std::u16string readKey(const WCHAR* file, const WCHAR* section, const std::u16string& key)
{
    std::u16string value;
    ProfileReadString(value, section, key.c_str(), file, u"");
    return value;
}

std::u16string formatNumber(const WCHAR* format, ...)
{
    WCHAR text[257];
    va_list args;
    va_start(args, format);
    const int n = _vsnwprintf(text, 257, format, args);
    va_end(args);
    (void)n; // a text cut at 256 characters stays cut
    return std::u16string(text);
}

} // namespace

namespace gpsprotocol {

std::u16string unescape(std::u16string_view text)
{
    std::u16string out(text);
    std::size_t at = out.find(u'^');
    // An escape needs the caret and two more characters; a caret nearer the end stays as it is.
    while (at != npos && out.size() - at > 2) {
        // A doubled caret ends the decoding: both carets and the text after them stay as written.
        if (out[at + 1] == u'^')
            break;
        // For "^0D" the digits give 0 and 68 - 55 = 13, so the code is 13, a carriage return.
        const int code = escapeDigit(out[at + 1]) * 16 + escapeDigit(out[at + 2]);
        out[at] = static_cast<WCHAR>(static_cast<std::uint16_t>(code));
        out.erase(at + 1, 2);
        // The search goes on behind the decoded character, so a caret that came from "^5E" does
        // not begin another escape.
        at = out.find(u'^', at + 1);
    }
    return out;
}

} // namespace gpsprotocol

GpsProtocolDescription::GpsProtocolDescription()
    : m_startDelimiter(u"$")
    , m_checksumDelimiter(u"*")
    , m_endDelimiter(u"\r\n")
    , m_fieldDelimiter(u",")
{
}

// Replaces the fields and sentences and drops the bytes still waiting. The sentence count and the
// order state are left alone, so the caller follows with resetCounters, as loadProtocol does.
bool GpsProtocolDescription::read(const WCHAR* file, const WCHAR* section)
{
    m_fields.clear();
    m_sentences.clear();
    m_pending.clear();
    m_endSearchFrom = 0;
    m_initText.clear();
    m_name = section;
    m_counters = {};

    struct Delimiter {
        const char16_t* key;
        std::u16string* text;
    };
    const Delimiter delimiters[]
        = { { u"StartDelimiter", &m_startDelimiter }, { u"ChecksumDelimiter", &m_checksumDelimiter },
              { u"EndDelimiter", &m_endDelimiter }, { u"FieldDelimiter", &m_fieldDelimiter } };
    for (const Delimiter& d : delimiters) {
        const std::u16string value = readKey(file, section, d.key);
        // A key without a value leaves the delimiter as it was: the constructor's default or the
        // text of an earlier read.
        if (!value.empty())
            *d.text = gpsprotocol::unescape(value);
    }

    // With either of these line ends, findEnd accepts a bare line feed as well as carriage return
    // and line feed.
    m_lineEnd = m_endDelimiter == u"\r\n" || m_endDelimiter == u"\n";
    // The delimiters' bytes are worked out with the code page, at the next feed.
    m_codePage = 0xFFFFFFFFu;

    m_inputCount = 0;
    // The numbering must have no gaps: the first missing key ends the list, so Input3 is not read
    // when Input2 is empty.
    for (int i = 1; i <= 9; ++i) {
        const std::u16string value = readKey(file, section, platform::formatW(u"Input%d", i));
        if (value.empty())
            break;
        const std::u16string line = gpsprotocol::unescape(value);
        std::vector<std::u16string_view> tokens;
        std::u16string_view rest(line);
        // Splits at commas whatever the configured field delimiter is, and keeps empty tokens,
        // because a token's index is the field's position. "ABC,utctime,,ns" gives the identifier
        // ABC and three positions, the second one unnamed.
        for (;;) {
            const std::size_t comma = rest.find(u',');
            tokens.push_back(rest.substr(0, comma));
            if (comma == npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        const std::u16string identifier(tokens[0]);
        // The first line for an identifier wins; a repeated one is neither registered nor counted.
        if (m_sentences.find(identifier) != m_sentences.end())
            continue;
        Sentence& sentence = m_sentences[identifier];
        sentence.identifier = identifier;
        // Counts unnamed positions too, so buildSentence can write their delimiters; the positions
        // list may be shorter, as it ends at the last field registered here.
        sentence.fieldCount = static_cast<std::int32_t>(tokens.size() - 1);
        sentence.inputNumber = i;
        ++m_inputCount;
        for (std::size_t k = 1; k < tokens.size(); ++k) {
            if (tokens[k].empty())
                continue;
            const std::u16string fieldName(tokens[k]);
            // A field belongs to the first sentence that names it. In a later sentence its
            // position stays null, so that sentence does not overwrite the value.
            if (m_fields.find(fieldName) != m_fields.end())
                continue;
            const std::u16string multiplier = readKey(file, section, fieldName + u"Multiplier");
            const std::u16string offset = readKey(file, section, fieldName + u"Offset");
            Field& f = m_fields[fieldName];
            f.name = fieldName;
            f.multiplier
                = multiplier.empty() ? 1.0f : static_cast<float>(wcstod(multiplier.c_str(), nullptr));
            f.offset = offset.empty() ? 0.0f : static_cast<float>(wcstod(offset.c_str(), nullptr));
            if (sentence.positions.size() < k)
                sentence.positions.resize(k, nullptr);
            // Token 0 is the identifier, hence k - 1. The sentence holds a bare pointer into
            // m_fields, so the entries there must keep their addresses while more are added, and
            // both maps have to be cleared together.
            sentence.positions[k - 1] = &f;
        }
    }

    for (int i = 1; i <= 9; ++i) {
        std::u16string body = readKey(file, section, platform::formatW(u"Init%d", i));
        if (body.empty())
            break;
        // Each Init text is taken without unescaping, framed and given its checksum, then joined
        // to the others in number order.
        complete(body);
        m_initText += body;
    }
    return true;
}

// Clears what isComplete and replayInterval depend on. Field texts, waiting bytes and the
// statistics in m_counters stay.
void GpsProtocolDescription::resetCounters()
{
    m_sentenceCount = 0;
    m_inOrder = 0;
}

bool GpsProtocolDescription::isComplete() const
{
    // m_inOrder holds the number of the last sentence that arrived in sequence, so it equals the
    // input count once the whole set has come in order. The first test keeps a protocol without
    // inputs from counting as complete.
    return m_inputCount > 0 && m_inOrder == m_inputCount && m_sentenceCount > 0;
}

void GpsProtocolDescription::refreshCodePage()
{
    const UINT acp = GetACP();
    // The table and the delimiters are rebuilt just when the system's code page differs from the
    // one they were made for; read() forces this by storing a value that matches none.
    if (acp == m_codePage)
        return;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        WCHAR c = 0;
        // A byte that does not convert to one character by itself stands for its own value, so all
        // 256 entries are defined.
        if (MultiByteToWideChar(CP_ACP, 0, &byte, 1, &c, 1) != 1)
            c = static_cast<WCHAR>(b);
        m_chars[b] = c;
    }
    m_codePage = acp;
    m_endSearchFrom = 0; // bytes waiting are searched again in the new code page
    prepareDelimiters();
}

// Works out whether a delimiter can be searched as plain bytes. That holds when each of its
// characters comes from exactly one byte value; if a character has two sources or none, exact is
// false, the bytes are incomplete, and the searches compare through m_chars instead.
void GpsProtocolDescription::prepareDelimiter(ByteDelimiter& d, const std::u16string& text) const
{
    d.text = text;
    d.bytes.clear();
    d.exact = true;
    for (const WCHAR c : text) {
        int from = -1;
        int count = 0;
        for (int b = 0; b < 256; ++b) {
            if (m_chars[b] == c) {
                from = b;
                ++count;
            }
        }
        if (count != 1)
            d.exact = false;
        else
            d.bytes.push_back(static_cast<char>(from));
    }
}

void GpsProtocolDescription::prepareDelimiters()
{
    prepareDelimiter(m_start, m_startDelimiter);
    prepareDelimiter(m_checksum, m_checksumDelimiter);
    prepareDelimiter(m_end, m_endDelimiter);
    prepareDelimiter(m_field, m_fieldDelimiter);
    prepareDelimiter(m_lf, u"\n");
}

std::size_t GpsProtocolDescription::find(
    std::string_view bytes, const ByteDelimiter& d, std::size_t from) const
{
    const std::size_t n = d.text.size();
    if (from > bytes.size())
        return npos;
    // An empty delimiter matches at once, where the search begins.
    if (n == 0)
        return from;
    if (d.exact) {
        if (n > 1)
            return bytes.find(d.bytes, from);
        const void* at = std::memchr(bytes.data() + from, d.bytes[0], bytes.size() - from);
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - bytes.data()) : npos;
    }
    // The subtraction cannot wrap: from is at most the size, n is at least 1, and the loop stops
    // as soon as fewer than n bytes remain.
    for (std::size_t i = from; bytes.size() - i >= n; ++i) {
        std::size_t k = 0;
        while (k < n && m_chars[static_cast<std::uint8_t>(bytes[i + k])] == d.text[k])
            ++k;
        if (k == n)
            return i;
    }
    return npos;
}

std::size_t GpsProtocolDescription::rfind(std::string_view bytes, const ByteDelimiter& d) const
{
    const std::size_t n = d.text.size();
    if (d.exact)
        return bytes.rfind(d.bytes);
    if (n > bytes.size())
        return npos;
    // Tries the last possible place, size - n, first and ends after place 0; the decrement inside
    // the test keeps the unsigned index from running below zero.
    for (std::size_t i = bytes.size() - n + 1; i-- > 0;) {
        std::size_t k = 0;
        while (k < n && m_chars[static_cast<std::uint8_t>(bytes[i + k])] == d.text[k])
            ++k;
        if (k == n)
            return i;
    }
    return npos;
}

void GpsProtocolDescription::feed(const std::uint8_t* bytes, std::size_t count)
{
    // Must come before any bytes are cut, since this prepares the delimiters that the searches
    // use.
    refreshCodePage();
    // In pieces, so that the buffer never holds more than one piece and the
    // text still waiting for its end, whatever the caller hands in at once.
    while (count > 0) {
        const std::size_t n = count < kFeedPiece ? count : kFeedPiece;
        m_pending.append(reinterpret_cast<const char*>(bytes), n);
        cut();
        bytes += n;
        count -= n;
    }
}

// The end of the sentence whose body starts at `body`, searched from `from`.
GpsProtocolDescription::LineEnd GpsProtocolDescription::findEnd(
    std::string_view bytes, std::size_t body, std::size_t from) const
{
    if (!m_lineEnd)
        return { find(bytes, m_end, from), m_end.text.size() };
    const std::size_t lf = find(bytes, m_lf, from);
    if (lf == npos)
        return { npos, 0 };
    // Comparing with body keeps the look back inside the sentence. With the line feed at 11 and a
    // carriage return at 10 the end is at 10 with length 2; without the return it is at 11 with
    // length 1.
    if (lf > body && m_chars[static_cast<std::uint8_t>(bytes[lf - 1])] == u'\r')
        return { lf - 1, 2 };
    return { lf, 1 };
}

// Walks the buffer from start delimiter to start delimiter, cutting one sentence each round. It
// returns early when a sentence has no end yet and keeps that part for the next feed; when no
// start is left, the rest of the buffer is dropped.
void GpsProtocolDescription::cut()
{
    const std::string_view text(m_pending);
    const std::size_t startLen = m_start.text.size();
    const std::size_t checkLen = m_checksum.text.size();

    std::size_t start = find(text, m_start, 0);
    while (start != npos) {
        const std::size_t body = start + startLen;
        // The sentence left waiting by the last feed starts the buffer.
        const std::size_t from = start == 0 && m_endSearchFrom > body ? m_endSearchFrom : body;
        const LineEnd end = findEnd(text, body, from);
        if (end.at == npos) {
            // No later start delimiter has an end either: keep the last one
            // while its sentence may still be arriving.
            if (text.size() - start > kMaxPending) {
                ++m_counters.overlong;
                const std::size_t last = rfind(text, m_start);
                if (last == start || text.size() - last > kMaxPending)
                    break;
                start = last;
            }
            // The erase makes the view in text stale, so nothing below may read through it.
            m_pending.erase(0, start);
            // An end that arrives may begin in the bytes already searched.
            const std::size_t endLen = m_lineEnd ? 1 : m_end.text.size();
            // With a three-character end, two of them may already be here, so with 100 bytes
            // waiting the next search begins at 98. For line ends only the line feed is searched,
            // so nothing is repeated.
            const std::size_t searched = endLen > 0 ? endLen - 1 : m_pending.size();
            m_endSearchFrom = m_pending.size() > searched ? m_pending.size() - searched : 0;
            return;
        }
        // The text is cut at the sentence's end so that a checksum delimiter of the next sentence
        // is not found.
        const std::size_t check = find(text.substr(0, end.at), m_checksum, body);
        if (check == npos) {
            // Dropped uncounted; cutting goes on after its end.
            ++m_counters.nochecksum;
        } else {
            unsigned sum = 0;
            // The sum runs over the characters between the start and checksum delimiters, both
            // excluded: for "AB" it is 0x41 ^ 0x42 = 0x03. It uses converted characters, so one
            // above 0xFF can push the sum beyond what a checksum can match.
            for (std::size_t i = body; i < check; ++i)
                sum ^= m_chars[static_cast<std::uint8_t>(text[i])];
            const int given
                = readChecksum(text.substr(check + checkLen, end.at - (check + checkLen)), m_chars);
            ++m_counters.cut;
            // The sign is tested first, because -1 for an unreadable checksum must not be compared
            // as an unsigned number.
            if (given >= 0 && static_cast<unsigned>(given) == sum) {
                ++m_counters.accepted;
                parseSentence(text.substr(body, check - body));
            } else {
                ++m_counters.badchecksum;
            }
            // Counts sentences with a wrong checksum too; isComplete and replayInterval use this
            // number.
            ++m_sentenceCount;
        }
        start = find(text, m_start, end.at + end.length);
    }
    m_pending.clear();
    m_endSearchFrom = 0;
}

// Gives one character per byte, so text from a double-byte code page is not joined into its real
// characters.
void GpsProtocolDescription::assignText(std::u16string& out, std::string_view bytes) const
{
    out.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = m_chars[static_cast<std::uint8_t>(bytes[i])];
}

void GpsProtocolDescription::parseSentence(std::string_view body)
{
    const std::size_t fieldLen = m_field.text.size();
    // The identifier is what stands before the first field delimiter; a sentence without that
    // delimiter carries no fields and is dropped.
    const std::size_t first = find(body, m_field, 0);
    if (first == npos) {
        ++m_counters.nofield;
        return;
    }
    assignText(m_identifier, body.substr(0, first));
    const auto found = m_sentences.find(m_identifier);
    if (found == m_sentences.end()) {
        // Returning here leaves m_inOrder alone, so sentences the protocol does not list may come
        // between the expected ones.
        ++m_counters.unregistered;
        return;
    }
    const Sentence& sentence = found->second;
    std::size_t from = first + fieldLen;
    // Stops at the last named position or where the sentence ends. An empty field clears the
    // stored text, but fields a short sentence does not reach keep their earlier text.
    for (std::size_t position = 0; position < sentence.positions.size(); ++position) {
        const std::size_t next = find(body, m_field, from);
        const std::size_t to = next == npos ? body.size() : next;
        if (Field* f = sentence.positions[position])
            assignText(f->value, body.substr(from, to - from));
        if (next == npos)
            break;
        from = next + fieldLen;
    }
    const std::int32_t n = sentence.inputNumber;
    // With three inputs, the arrivals 1, 2, 3 lead to 3. After 1, a 3 sets the state back to 0,
    // while a new 1 restarts the sequence at 1 from wherever it stood.
    if (m_inOrder == n - 1)
        m_inOrder = n;
    else
        m_inOrder = n == 1 ? 1 : 0;
}

const GpsProtocolDescription::Field* GpsProtocolDescription::field(std::u16string_view name) const
{
    const auto found = m_fields.find(name);
    return found == m_fields.end() ? nullptr : &found->second;
}

GpsProtocolDescription::Field* GpsProtocolDescription::field(std::u16string_view name)
{
    const auto found = m_fields.find(name);
    return found == m_fields.end() ? nullptr : &found->second;
}

// The whole number of the text, scaled and offset in double precision.
double GpsProtocolDescription::scaled(const Field& f) const
{
    // The text "10" with multiplier 1.5 and offset 2 gives 17.
    return textNumber(f.value) * static_cast<double>(f.multiplier) + static_cast<double>(f.offset);
}

bool GpsProtocolDescription::getText(std::u16string_view name, std::u16string& text) const
{
    const Field* f = field(name);
    if (!f)
        return false;
    text = f->value;
    return true;
}

// Fails just for a name the protocol lacks, leaving the value untouched. Text that is empty or no
// number counts as 0 before scaling; use readNumber where that difference matters.
bool GpsProtocolDescription::getInt(std::u16string_view name, std::int32_t& value) const
{
    const Field* f = field(name);
    if (!f)
        return false;
    value = gpsprotocol::truncSaturate<std::int32_t>(scaled(*f));
    return true;
}

bool GpsProtocolDescription::getFloat(std::u16string_view name, float& value) const
{
    const Field* f = field(name);
    if (!f)
        return false;
    // Computed in single precision, unlike scaled(), so large numbers with many digits are rounded
    // here.
    value = static_cast<float>(textNumber(f->value)) * f->multiplier + f->offset;
    return true;
}

// Whole degrees and minutes (ddmm.mmmm or dddmm.mmmm) as degrees.
float GpsProtocolDescription::degreesOf(float v)
{
    // For 4830.0 the floor of 48.3 gives 48 degrees; the remaining 30 minutes times about 1/60
    // give 0.5, so the result is 48.5.
    const double d = std::floor(static_cast<double>(v) * 0.01);
    return static_cast<float>(d + (static_cast<double>(v) - d * 100.0) * 0.016666668);
}

bool GpsProtocolDescription::getDegrees(std::u16string_view name, float& value) const
{
    float v = 0;
    if (!getFloat(name, v))
        return false;
    value = degreesOf(v);
    return true;
}

bool GpsProtocolDescription::getTime(std::u16string_view name, std::int32_t& value) const
{
    std::int32_t t = 0;
    if (!getInt(name, t))
        return false;
    // The number reads as hhmmss: 123519 splits into 12, 35 and 19, which is 45319 seconds after
    // midnight.
    const std::int64_t hours = t / 10000;
    const std::int64_t minutes = (t % 10000) / 100;
    const std::int64_t seconds = t % 100;

    SYSTEMTIME today {};
    // The field holds no date, so the day comes from the device's clock, with its time of day
    // cleared.
    GetLocalTime(&today);
    today.wHour = 0;
    today.wMinute = 0;
    today.wSecond = 0;
    today.wMilliseconds = 0;
    FILETIME midnight {};
    std::int64_t day = 0;
    // If the conversion fails, day stays 0 and the result is just the seconds since midnight.
    if (SystemTimeToFileTime(&today, &midnight)) {
        // The ticks are 100 nanoseconds long, so dividing by ten million gives seconds since 1601,
        // which kEpoch then shifts to 1970.
        const std::uint64_t ticks
            = (static_cast<std::uint64_t>(midnight.dwHighDateTime) << 32) | midnight.dwLowDateTime;
        constexpr std::int64_t kEpoch = 11644473600LL; // seconds from 1601 to 1970
        day = static_cast<std::int64_t>(ticks / 10000000ULL) - kEpoch;
    }
    const std::int64_t total = day + hours * 3600 + minutes * 60 + seconds;
    value = gpsprotocol::truncSaturate<std::int32_t>(static_cast<double>(total));
    return true;
}

// The strict counterpart of getInt: it tells a name that is not in the protocol from text that is
// no number. When scaling overflows, the value has already been overwritten although the result is
// Invalid.
gpsprotocol::FieldRead GpsProtocolDescription::readNumber(std::u16string_view name, double& value) const
{
    const Field* f = field(name);
    if (!f)
        return gpsprotocol::FieldRead::Missing;
    double number = 0;
    if (!isFiniteNumber(f->value, number))
        return gpsprotocol::FieldRead::Invalid;
    value = number * static_cast<double>(f->multiplier) + static_cast<double>(f->offset);
    return std::isfinite(value) ? gpsprotocol::FieldRead::Number : gpsprotocol::FieldRead::Invalid;
}

gpsprotocol::FieldRead GpsProtocolDescription::readFloat(std::u16string_view name, float& value) const
{
    const Field* f = field(name);
    if (!f)
        return gpsprotocol::FieldRead::Missing;
    double number = 0;
    if (!isFiniteNumber(f->value, number))
        return gpsprotocol::FieldRead::Invalid;
    const float scaled = static_cast<float>(number) * f->multiplier + f->offset;
    // A number such as 1e39 is finite as a double but too large for a float, so finiteness is
    // tested again after scaling. The caller's value is written only on success.
    if (!std::isfinite(scaled))
        return gpsprotocol::FieldRead::Invalid;
    value = scaled;
    return gpsprotocol::FieldRead::Number;
}

gpsprotocol::FieldRead GpsProtocolDescription::readDegrees(std::u16string_view name, float& value) const
{
    float v = 0;
    const gpsprotocol::FieldRead read = readFloat(name, v);
    if (read == gpsprotocol::FieldRead::Number)
        value = degreesOf(v);
    return read;
}

bool GpsProtocolDescription::setText(std::u16string_view name, std::u16string_view text)
{
    Field* f = field(name);
    if (!f)
        return false;
    f->value.assign(text);
    return true;
}

bool GpsProtocolDescription::setInt(std::u16string_view name, std::int32_t value, const WCHAR* format)
{
    Field* f = field(name);
    if (!f)
        return false;
    // Undoes the scaling of getInt: with multiplier 1.5 and offset 2, the value 17 is stored as
    // 10. The format has to take one int.
    const float raw = (static_cast<float>(value) - f->offset) / f->multiplier;
    f->value = formatNumber(format, gpsprotocol::truncSaturate<std::int32_t>(raw));
    return true;
}

bool GpsProtocolDescription::setFloat(std::u16string_view name, float value, const WCHAR* format)
{
    Field* f = field(name);
    if (!f)
        return false;
    // The result is passed as a double, so the format must be a floating-point one.
    f->value = formatNumber(format, static_cast<double>((value - f->offset) / f->multiplier));
    return true;
}

bool GpsProtocolDescription::setDegrees(std::u16string_view name, float value)
{
    Field* f = field(name);
    if (!f)
        return false;
    const double v = value;
    const double d = std::floor(v);
    // Writes degrees and minutes without using the field's multiplier or offset: 48.5 becomes
    // "4830.0000". The width pads shorter results with spaces, so 8.5 gives " 830.0000", which
    // isFiniteNumber still accepts.
    f->value = formatNumber(u"%9.4f", (v - d) * 60.0 + d * 100.0);
    return true;
}

bool GpsProtocolDescription::setTime(std::u16string_view, std::int32_t) { return false; }

void GpsProtocolDescription::complete(std::u16string& body) const
{
    unsigned sum = 0;
    // Summed before the delimiters are added, since the checksum covers the body alone. With the
    // default delimiters "AB" becomes "$AB*03" and a line end.
    for (WCHAR c : body)
        sum ^= c;
    body.insert(0, m_startDelimiter);
    body += m_checksumDelimiter;
    appendHexByte(body, sum & 0xFF);
    body += m_endDelimiter;
}

bool GpsProtocolDescription::buildSentence(int inputNumber, std::u16string& text) const
{
    for (const auto& [identifier, sentence] : m_sentences) {
        if (sentence.inputNumber != inputNumber)
            continue;
        std::u16string body = identifier;
        // Runs to fieldCount, not to the end of the positions list, so unnamed positions still get
        // their delimiter and the named fields stay in place.
        for (std::int32_t p = 0; p < sentence.fieldCount; ++p) {
            body += m_fieldDelimiter;
            if (static_cast<std::size_t>(p) < sentence.positions.size() && sentence.positions[p])
                body += sentence.positions[p]->value;
        }
        complete(body);
        text = std::move(body);
        return true;
    }
    return false;
}

// GpsFixData

GpsFixData::~GpsFixData() { closeRawLog(); }

void GpsFixData::loadProtocol(const WCHAR* file, const WCHAR* section)
{
    std::int32_t inputs = 0;
    {
        ScopedLockGuard parser(m_parserLock);
        m_description.read(file, section);
        m_description.resetCounters();
        inputs = m_description.inputCount();
    }
    // Called after the parser lock is released: replayInterval takes the rate lock and then the
    // parser lock, so taking them here in the opposite order could deadlock. The starting rate is
    // one full set of sentences a second.
    setRate(static_cast<float>(inputs));
}

// Begins a new round of sentences for isComplete; the texts of the last round stay in the fields.
void GpsFixData::reset()
{
    ScopedLockGuard parser(m_parserLock);
    m_description.resetCounters();
}

void GpsFixData::feed(const std::uint8_t* bytes, std::size_t count)
{
    ScopedLockGuard parser(m_parserLock);
    m_description.feed(bytes, count);
}

bool GpsFixData::isComplete()
{
    ScopedLockGuard parser(m_parserLock);
    return m_description.isComplete();
}

void GpsFixData::parseFix(GpsFix& fix)
{
    using gpsprotocol::FieldRead;
    // Held to the end, so a feed on another thread cannot change fields while the fix is being put
    // together.
    ScopedLockGuard parser(m_parserLock);
    const GpsProtocolDescription& d = m_description;
    fix.TickCount = GetTickCount();
    fix.MaxStatError = -1;

    // A field whose text is empty or not a finite number in its range gives
    // the value's "none" marker; coordinates, course and speed that are none
    // read as 0 (the empty position, which the map matcher knows).
    double number = 0;
    std::int32_t time = 0;
    // The text is checked first because getTime would turn an empty field into today's midnight; 0
    // stands for no time.
    fix.TimeUTC
        = d.readNumber(u"utctime", number) == FieldRead::Number && d.getTime(u"utctime", time) ? time : 0;

    float longitude = 0;
    float latitude = 0;
    const FieldRead longitudeRead = d.readDegrees(u"longitude", longitude);
    const FieldRead latitudeRead = d.readDegrees(u"latitude", latitude);
    // A pole is no place for a road position; longitude 180 is a meridian.
    const bool position = longitudeRead == FieldRead::Number && latitudeRead == FieldRead::Number
        && std::fabs(longitude) <= 180.0f && std::fabs(latitude) < 90.0f;
    // Both coordinates are in the protocol, but their text gives no position.
    const bool badPosition
        = !position && longitudeRead != FieldRead::Missing && latitudeRead != FieldRead::Missing;
    if (position) {
        fix.Longitude = longitude;
        fix.Latitude = latitude;
        fix.PositionTolerance = 0;
        // The hemispheres turn only the coordinates read now.
        std::u16string hemisphere;
        // A coordinate that is already negative is left alone, so the sign is not turned twice;
        // with no letter the coordinate stays positive.
        if (d.getText(u"ew", hemisphere) && fix.Longitude > 0 && !hemisphere.empty() && hemisphere[0] == u'W')
            fix.Longitude = -fix.Longitude;
        if (d.getText(u"ns", hemisphere) && fix.Latitude > 0 && !hemisphere.empty() && hemisphere[0] == u'S')
            fix.Latitude = -fix.Latitude;
    } else {
        // When a coordinate is not in the protocol at all, the caller's longitude and latitude are
        // kept and just the tolerance marks them as not read.
        fix.PositionTolerance = -1;
        if (badPosition) {
            fix.Longitude = 0;
            fix.Latitude = 0;
        }
    }

    float altitude = 0;
    fix.Altitude
        = d.readFloat(u"altitude", altitude) == FieldRead::Number ? altitude : gpsmarkers::noAltitude;

    const FieldRead course = d.readNumber(u"course", number);
    // The range test also keeps the cast within 16 bits; the fraction is cut off, so 359.9 becomes
    // 359.
    if (course == FieldRead::Number && number >= 0.0 && number <= 360.0) {
        fix.Course = static_cast<std::int16_t>(number);
        fix.CourseTolerance = 0;
    } else {
        if (course != FieldRead::Missing)
            fix.Course = 0;
        fix.CourseTolerance = -1;
    }
    const FieldRead speed = d.readNumber(u"speed", number);
    if (speed == FieldRead::Number) {
        fix.Speed = gpsprotocol::truncSaturate<std::int16_t>(number);
        fix.SpeedTolerance = 0;
    } else {
        // A speed the protocol does not have leaves the caller's value; one whose text is no
        // number sets it to 0.
        if (speed == FieldRead::Invalid)
            fix.Speed = 0;
        fix.SpeedTolerance = -1;
    }
    fix.Satellites = d.readNumber(u"satellites", number) == FieldRead::Number
        ? gpsprotocol::truncSaturate<std::int16_t>(number)
        : -1;

    float hdop = 0;
    fix.HDOP = d.readFloat(u"hdop", hdop) == FieldRead::Number && hdop >= 0.0f ? hdop : gpsmarkers::hdopUnset;
    // A quality of 0, or one that is no number, is the receiver's "no fix";
    // so is a position whose text is not one.
    const FieldRead quality = d.readNumber(u"quality", number);
    // Comes after the HDOP field has been read, because "no fix" must override whatever that field
    // said. A protocol without a quality field does not count as no fix.
    if ((quality == FieldRead::Number && gpsprotocol::truncSaturate<std::int32_t>(number) == 0)
        || quality == FieldRead::Invalid || badPosition)
        fix.HDOP = gpsmarkers::hdopNoFix;
}

// Writes into the same fields that feed() fills, replacing the received texts, and appends the
// sentences to the caller's list. Names the protocol lacks are skipped, since the setters' results
// are ignored.
void GpsFixData::formatFix(const GpsFix& fix, std::vector<std::u16string>& sentences)
{
    ScopedLockGuard parser(m_parserLock);
    GpsProtocolDescription& d = m_description;
    d.setTime(u"utctime", fix.TimeUTC);
    // The sign goes into the hemisphere letter and the size into the field, the form that parseFix
    // reads back; 0 counts as east and north.
    if (fix.Longitude >= 0) {
        d.setText(u"ew", u"E");
        d.setDegrees(u"longitude", fix.Longitude);
    } else {
        d.setText(u"ew", u"W");
        d.setDegrees(u"longitude", -fix.Longitude);
    }
    if (fix.Latitude >= 0) {
        d.setText(u"ns", u"N");
        d.setDegrees(u"latitude", fix.Latitude);
    } else {
        d.setText(u"ns", u"S");
        d.setDegrees(u"latitude", -fix.Latitude);
    }
    d.setFloat(u"altitude", fix.Altitude, u"%f");
    d.setInt(u"course", fix.Course, u"%d");
    d.setInt(u"speed", fix.Speed, u"%d");
    d.setInt(u"satellites", fix.Satellites, u"%d");
    d.setFloat(u"hdop", fix.HDOP, u"%.2f");
    d.setInt(u"quality", 8, u"%d");
    for (std::int32_t i = 1; i <= d.inputCount(); ++i) {
        std::u16string text;
        if (d.buildSentence(i, text))
            sentences.push_back(std::move(text));
    }
}

void GpsFixData::setRate(float rate)
{
    ScopedLockGuard lock(m_rateLock);
    m_rate = rate;
}

float GpsFixData::rate()
{
    ScopedLockGuard lock(m_rateLock);
    return m_rate;
}

std::uint32_t GpsFixData::replayInterval()
{
    ScopedLockGuard lock(m_rateLock);
    // Without a rate there is nothing to divide by, and the interval is 0.
    if (m_rate == 0)
        return 0;
    ScopedLockGuard parser(m_parserLock);
    // Three sentences at a rate of 6 a second give 500 milliseconds.
    const float ms = static_cast<float>(m_description.sentenceCount()) / m_rate * 1000.0f;
    return gpsprotocol::truncSaturate<std::uint32_t>(ms);
}

void GpsFixData::openRawLog(const WCHAR* name)
{
    // closeRawLog takes m_rawLogLock itself, so it runs before the lock is taken here.
    closeRawLog();
    ScopedLockGuard lock(m_rawLogLock);
    const std::u16string base(name);
    std::u16string stem = base;
    std::u16string extension;
    // Recognises an extension of three characters after the dot; with another length the number
    // goes at the very end of the name.
    if (stem.size() >= 4 && stem[stem.size() - 4] == u'.') {
        extension = stem.substr(stem.size() - 4);
        stem.resize(stem.size() - 4);
    }
    for (int n = 1; n <= 99; ++n) {
        // "log.txt" is tried first, then "log (2).txt" and so on up to 99; if all are taken, no
        // log is opened.
        const std::u16string candidate = n == 1 ? base : stem + platform::formatW(u" (%d)", n) + extension;
        // CREATE_NEW fails on an existing file, so an earlier log is not overwritten. Other
        // programs may read the log while it is open.
        HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            m_rawLog = file;
            return;
        }
        // Another name helps only when the file exists; after a different error, such as a missing
        // folder, the log stays closed.
        if (GetLastError() != ERROR_FILE_EXISTS)
            return;
    }
}

void GpsFixData::closeRawLog()
{
    ScopedLockGuard lock(m_rawLogLock);
    if (m_rawLog != nullptr) {
        FlushFileBuffers(m_rawLog);
        CloseHandle(m_rawLog);
        // Null means no log is open, so a second close does nothing and writeRaw returns at once.
        m_rawLog = nullptr;
    }
}

void GpsFixData::writeRaw(const std::uint8_t* bytes, std::size_t count)
{
    ScopedLockGuard lock(m_rawLogLock);
    if (m_rawLog == nullptr)
        return;
    while (count > 0) {
        // WriteFile takes a 32-bit count, so larger blocks are written in pieces.
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD written = 0;
        // A write that succeeds with 0 bytes also ends the loop, which would otherwise not finish.
        if (!WriteFile(m_rawLog, bytes, chunk, &written, nullptr) || written == 0)
            return; // write errors are ignored
        bytes += written;
        count -= written;
    }
}

gpsprotocol::Counters GpsFixData::counters()
{
    ScopedLockGuard parser(m_parserLock);
    return m_description.counters();
}

// Returns a copy, so the caller's text stays valid when another protocol is loaded.
std::u16string GpsFixData::protocolName()
{
    ScopedLockGuard parser(m_parserLock);
    return m_description.name();
}

std::u16string GpsFixData::endDelimiter()
{
    ScopedLockGuard parser(m_parserLock);
    return m_description.endDelimiter();
}

std::int32_t GpsFixData::inputCount()
{
    ScopedLockGuard parser(m_parserLock);
    return m_description.inputCount();
}

bool GpsFixData::fieldInt(std::u16string_view name, std::int32_t& value)
{
    ScopedLockGuard parser(m_parserLock);
    return m_description.getInt(name, value);
}

std::u16string gpsLogName(const SYSTEMTIME& time)
{
    // Numbers are not padded, so 9:07 appears as 9-7. Names repeat within the same minute;
    // openRawLog then adds a number.
    return platform::formatW(u"/Windows/GPS Log %d-%d-%d %d-%d.txt", static_cast<int>(time.wDay),
        static_cast<int>(time.wMonth), static_cast<int>(time.wYear), static_cast<int>(time.wHour),
        static_cast<int>(time.wMinute));
}
