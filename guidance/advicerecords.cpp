/*
 * Copies advice entries, finds them along a route and converts them to and from a compact byte
 * form. An entry's copy gets its own pictogram list but shares the route cursor. The byte form
 * stores the advice kind as a code, so loadEncodeProperties has to run before encoding or
 * decoding: without it each kind is written as 255 and each decoded entry has no name. Decoded
 * entries carry a pair of links and no cursor, and findNext matches entries by that pair.
 */
#include "guidance/advicerecords.h"

#include "foundation/debugtrace.h"
#include "platform/files/byteio.h"
#include "platform/files/wstdio.h"
#include "platform/text/codepage.h"
#include "platform/text/wtext.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace {

// Decoded records so far, program-wide.
std::atomic<std::int32_t>& decodeCounter()
{
    static std::atomic<std::int32_t> counter { 0 };
    return counter;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// A missing list and an empty one both come back as an empty pointer, so a copied entry may have
// no list where its source had an empty one.
JunctionPictogramListPtr copyList(const JunctionPictogramListPtr& list)
{
    if (!list || list->records.empty())
        return {};
    auto* copy = new (std::nothrow) JunctionPictogramList;
    if (copy)
        copy->records = list->records;
    return zeb::adopt<JunctionPictogramListPtr>(copy);
}

// The link under the cursor, -1 when it stands on no element.
std::int32_t linkAt(ICalculatedRoute& cursor)
{
    if (!cursor.isValid())
        return -1;
    const RouteElement* e = cursor.current();
    return e ? e->link : -1;
}

} // namespace

// Copies up to the first NUL and cuts what does not fit, always leaving a terminator. A field of 4
// units takes "abc" from "abcdef"; from "ab" and a surrogate pair it takes just "ab". Units after
// the terminator keep their old content.
void copyAdviceText(char16_t* field, std::size_t units, std::u16string_view text)
{
    if (!field || units == 0)
        return;
    std::size_t n = 0;
    while (n < text.size() && text[n] != u'\0')
        ++n;
    if (n > units - 1) {
        n = units - 1;
        // The cut would keep the first half of a pair without its second.
        if (n > 0 && isHighSurrogate(text[n - 1]))
            --n;
    }
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (n)
        std::memcpy(field, text.data(), n * sizeof(char16_t));
    field[n] = u'\0';
}

// Written out by hand because the pictogram list must be copied and not shared. A field added to
// the entry must be added here too, or copies will silently lose its value.
AdviceEntry::AdviceEntry(const AdviceEntry& other)
    : distanceToDestination(other.distanceToDestination)
    , timeToDestination(other.timeToDestination)
    , distanceToManoeuvre(other.distanceToManoeuvre)
    , timeToManoeuvre(other.timeToManoeuvre)
    , manoeuvreCode(other.manoeuvreCode)
    , junctionPoint(other.junctionPoint)
    , routePosition(other.routePosition)
    , progressPercent(other.progressPercent)
    , followingManoeuvre(other.followingManoeuvre)
    , rightHandTraffic(other.rightHandTraffic)
    , pictograms(copyList(other.pictograms))
    , link(other.link)
    , nextLink(other.nextLink)
    , textBlock(other.textBlock)
    , adviceText(other.adviceText)
{
    std::memcpy(fromStreet, other.fromStreet, sizeof fromStreet);
    std::memcpy(toStreet, other.toStreet, sizeof toStreet);
    std::memcpy(elementText, other.elementText, sizeof elementText);
    std::memcpy(placeName, other.placeName, sizeof placeName);
}

AdviceEntry& AdviceEntry::operator=(const AdviceEntry& other)
{
    if (this != &other) {
        // The copy is complete before anything here changes, so an exception while copying leaves
        // the entry as it was. The next line needs a separate move assignment; without one it
        // would call this operator again.
        AdviceEntry copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Writes out only on success. AdviceList depends on this to keep its last entry once the cursor
// has passed the end.
bool AdviceEntryList::get(std::int32_t index, AdviceEntry& out) const
{
    if (index < 0 || std::size_t(index) >= m_entries.size())
        return false;
    out = m_entries[std::size_t(index)];
    return true;
}

int AdviceEntryList::append(const AdviceEntry& entry)
{
    m_entries.push_back(entry);
    return 1;
}

// An index outside the list is ignored; the list never grows here.
void AdviceEntryList::set(std::int32_t index, const AdviceEntry& entry)
{
    if (index >= 0 && std::size_t(index) < m_entries.size())
        m_entries[std::size_t(index)] = entry;
}

// Moves the caller's cursor along the route until two neighbouring links match an entry. On a
// route 5, 6, 7 with an entry for 6 and 7, the pair 5/6 fails, 6/7 matches, and the cursor is left
// on 7. After the last item the next link is -1.
bool AdviceEntryList::findNext(ICalculatedRoute& cursor, AdviceEntry& out) const
{
    while (cursor.isValid()) {
        const std::int32_t link = linkAt(cursor);
        cursor.next();
        const std::int32_t nextLink = linkAt(cursor);
        for (const AdviceEntry& entry : m_entries) {
            if (entry.link == link && entry.nextLink == nextLink) {
                out = entry;
                return true;
            }
        }
    }
    return false;
}

bool AdviceEntryList::findPair(ICalculatedRoute& cursor, AdviceEntry& first, AdviceEntry& second) const
{
    // The second search goes on from where the first left the cursor. If only the first succeeds,
    // first has already been overwritten although the result is false.
    return findNext(cursor, first) && findNext(cursor, second);
}

std::u16string AdviceEntryList::encodePropertiesPath(std::u16string_view location)
{
    return std::u16string(location) + u"\\ConfigFiles\\encode.properties";
}

// Reads the "kind=code" lines once; later calls return true without looking at their path. A file
// that cannot be opened leaves the flag clear, so a later call can try again.
bool AdviceEntryList::loadEncodeProperties(std::u16string_view path)
{
    if (m_codesLoaded)
        return true;
    const std::u16string name(path);
    WFILE* file = _wfopen(name.c_str(), u"r");
    if (!file)
        return false;
    constexpr int kLine = 512;
    WCHAR line[kLine];
    bool continuation = false; // the rest of a line too long for the buffer
    while (fgetws(line, kLine, file)) {
        std::u16string_view text(line, wcslen(line));
        const std::size_t end = text.find(u'\n');
        const bool whole = end != std::u16string_view::npos;
        // Taken before continuation is updated, because it concerns the previous piece. A line of
        // 1200 units arrives as 511, 511 and 178 units: the first piece is dropped for having no
        // line end, the other two by this flag.
        const bool skip = continuation;
        continuation = !whole;
        if (skip)
            continue;
        // A last line without a line end is still accepted, since the end of the file has then
        // been reached.
        if (!whole && !feof(file))
            continue; // longer than the buffer: skipped whole
        text = text.substr(0, end);
        // A # anywhere drops the line, not just one at its start.
        if (text.empty() || text.find(u'#') != std::u16string_view::npos)
            continue;
        const std::size_t eq = text.find(u'=');
        if (eq == std::u16string_view::npos) {
            // Not "kind=code": refused, and named, so that a file written in
            // another form does not leave every kind without its code.
            const std::u16string refused(text.substr(0, text.find_last_not_of(u'\r') + 1));
            // For a line holding only \r the search gives npos, and npos + 1 wraps to 0, so an
            // empty text is logged.
            DebugTrace(u"encode.properties: line refused, no \"=\": %s\n", refused.c_str());
            continue;
        }
        const std::u16string value(text.substr(eq + 1));
        // The first line for a kind wins, as emplace does not replace an existing key. _wtol stops
        // at the first character that is not a digit, so a trailing \r does not alter the code.
        m_codes.emplace(std::u16string(text.substr(0, eq)), std::int32_t(_wtol(value.c_str())));
    }
    fclose(file);
    m_codesLoaded = true;
    return true;
}

// Only the low byte is kept, so a code of 300 comes out as 44. An unknown kind gives 255.
std::uint8_t AdviceEntryList::codeOf(std::u16string_view kindName) const
{
    const auto it = m_codes.find(std::u16string(kindName));
    return it == m_codes.end() ? 255 : std::uint8_t(std::uint32_t(it->second) & 0xFFU);
}

std::u16string AdviceEntryList::nameOfCode(std::int32_t code) const
{
    for (const auto& [name, value] : m_codes) {
        if (value == code)
            return name;
    }
    return {};
}

// Writes a 16-bit byte count and then the bytes, without a terminator. Characters that the code
// page lacks become "?".
void WriteCountedText(std::u16string_view text, byteio::ByteWriter& out)
{
    // One byte per unit at most in the device's single-byte code pages; a
    // text longer than a field is cut as a field would cut it.
    char bytes[kAdviceTextUnits * 2];
    const std::size_t units = text.size() < kAdviceTextUnits - 1 ? text.size() : kAdviceTextUnits - 1;
    int n = 0;
    // WideCharToMultiByte treats a length of 0 as an error, so an empty text skips the call and is
    // written as a count of 0.
    if (units) {
        BOOL usedDefault = FALSE;
        n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.data()), int(units), bytes,
            int(sizeof bytes), "?", &usedDefault);
        if (n < 0)
            n = 0;
    }
    out.u16(std::uint16_t(n));
    for (int i = 0; i < n; ++i)
        out.u8(std::uint8_t(bytes[i]));
}

// Reads what WriteCountedText writes. The count is checked against the bytes left, so a truncated
// record fails and does not yield a shortened text. On success consumed grows by the count field
// as well: 5 bytes of text add 7. A text too long for the field is cut, but its bytes are still
// all consumed.
bool ReadCountedText(char16_t* out, std::size_t units, byteio::ByteReader& in, std::size_t& consumed)
{
    const std::size_t start = in.pos();
    const std::uint16_t n = in.u16();
    if (!in.ok() || n > in.remaining()) {
        in.skip(in.remaining() + 1); // marks the reader failed
        return false;
    }
    std::string bytes(n, '\0');
    static_cast<void>(in.bytes(bytes.data(), n));
    copyAdviceText(out, units, platform::toWide(bytes));
    consumed += in.pos() - start;
    return true;
}

// Without a buffer the result only tells whether the entry exists; the 1 is not a size. Otherwise
// the buffer must have room for kMaxEncodedAdviceBytes, and the result is the number of bytes
// written.
std::size_t AdviceEntryList::encodeAt(std::int32_t index, std::uint8_t* buffer) const
{
    if (index < 0 || std::size_t(index) >= m_entries.size())
        return 0;
    if (!buffer)
        return 1;
    const AdviceEntry& entry = m_entries[std::size_t(index)];
    std::int32_t link = -1;
    std::int32_t nextLink = -1;
    if (entry.routePosition) {
        // The entry shares its cursor with others, so the walk to the next item is made on a
        // clone. An entry without a cursor is written with -1 for both links.
        const RouteCursorPtr walk = entry.routePosition->cloneAtPosition();
        if (walk) {
            link = linkAt(*walk);
            if (walk->isValid()) {
                walk->next();
                nextLink = linkAt(*walk);
            }
        }
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kMaxEncodedAdviceBytes);
    byteio::ByteWriter out(bytes);
    // The order of fields from here on must stay the same as the order of reads in decodeAppend.
    out.u8(codeOf(entry.adviceText));
    WriteCountedText(adviceTextOf(entry.fromStreet), out);
    WriteCountedText(adviceTextOf(entry.toStreet), out);
    out.i32(entry.manoeuvreCode);
    WriteCountedText(adviceTextOf(entry.textBlock.routeNumberAhead), out);
    WriteCountedText(adviceTextOf(entry.textBlock.crossingRouteNumber), out);
    WriteCountedText(adviceTextOf(entry.textBlock.nextDirection), out);
    WriteCountedText(adviceTextOf(entry.textBlock.streetType), out);
    // The two lowest flags take one byte each: flags of 2 are written as 0 and then 1.
    out.u8(entry.textBlock.flags & 1U);
    out.u8((entry.textBlock.flags >> 1) & 1U);
    out.i32(link);
    out.i32(nextLink);
    const std::size_t n = bytes.size() < kMaxEncodedAdviceBytes ? bytes.size() : kMaxEncodedAdviceBytes;
    std::memcpy(buffer, bytes.data(), n);
    return n;
}

// Appends records until the bytes run out or one is incomplete. Records before a broken one stay
// in the list, and the result is 1 either way, so a caller has to compare the number of entries to
// notice a cut.
int AdviceEntryList::decodeAppend(const std::uint8_t* bytes, std::size_t length)
{
    if (!bytes)
        return 1;
    std::size_t consumed = 0;
    while (consumed < length) {
        byteio::ByteReader in(bytes + consumed, length - consumed);
        AdviceEntry entry;
        std::size_t used = 1; // the bytes of this record
        const std::u16string name = nameOfCode(in.u8());
        AdviceTextBlock& block = entry.textBlock;
        // The reads run in field order and stop at the first failure. The comma expression fits
        // the plain integer into that chain by storing it and then asking the reader whether it
        // held.
        const bool whole = in.ok() && ReadCountedText(entry.fromStreet, kAdviceTextUnits, in, used)
            && ReadCountedText(entry.toStreet, kAdviceTextUnits, in, used)
            && (entry.manoeuvreCode = in.i32(), in.ok())
            && ReadCountedText(block.routeNumberAhead, kAdviceTextUnits, in, used)
            && ReadCountedText(block.crossingRouteNumber, kAdviceTextUnits, in, used)
            && ReadCountedText(block.nextDirection, kAdviceTextUnits, in, used)
            && ReadCountedText(block.streetType, kStreetTypeUnits, in, used);
        if (!whole)
            break;
        const std::uint8_t flag0 = in.u8();
        const std::uint8_t flag1 = in.u8();
        entry.link = in.i32();
        entry.nextLink = in.i32();
        if (!in.ok())
            break;
        block.flags = std::uint8_t((flag0 & 1U) | ((flag1 & 1U) << 1));
        // Reached only for a complete record, so a broken one uses up no number. Relaxed order is
        // enough because nothing but the counter itself is shared.
        block.itemIndex = decodeCounter().fetch_add(1, std::memory_order_relaxed);
        // The manoeuvre name is the part between the first two dots, or the whole name when it has
        // none. For "Turn.Left.Far" the dots are at 4 and 9, so 4 units are taken: "Left". An
        // unknown code leaves the name unset, but the entry is still appended.
        if (!name.empty()) {
            const std::size_t dot = name.find(u'.');
            if (dot == std::u16string::npos) {
                copyAdviceText(block.manoeuvreName, name);
            } else {
                const std::size_t next = name.find(u'.', dot + 1);
                const std::size_t count
                    = next == std::u16string::npos ? std::u16string::npos : next - dot - 1;
                copyAdviceText(block.manoeuvreName, std::u16string_view(name).substr(dot + 1, count));
            }
        }
        entry.adviceText = name;
        m_entries.push_back(std::move(entry));
        // The reader began at this record, so its position is the record's length. At least the
        // code byte has been read, so the loop always advances.
        consumed += in.pos();
    }
    return 1;
}

void AdviceEntryList::resetDecodeCounterForTests() { decodeCounter().store(0, std::memory_order_relaxed); }
