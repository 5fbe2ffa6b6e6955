/*
 * Reads name records from a paged file and turns them into text in several forms. A record is a
 * chain of pieces, each a length byte, that many text bytes and a language byte, closed by an end
 * mark. One reader collects the pieces across page boundaries; the public methods then take the
 * first name, the name after a slash, the whole list, the separate parts or the raw bytes from
 * them. Text stays in bytes until the last step, where it is converted and limited in length.
 */
#include "mapdata/storage/namesfile.h"

#include "mapdata/cache/cachedfile.h"
#include "platform/text/codepage.h"

#include <algorithm>

namespace {

constexpr unsigned kNamesCreation = 2;
constexpr unsigned kNamesAccess = 0;
constexpr unsigned kNamesShare = 1;
// No record is longer than this; a longer run of bytes is not a record.
constexpr std::uint32_t kMaxRecordBytes = names::kPageSize;
constexpr std::size_t kMaxChars = 256;

bool isMarker(char c) { return c == '/' || c == '\\' || c == '~'; }

// CP_ACP is the system's ANSI code page, so the same bytes can read differently on systems set up
// differently. The limit counts UTF-16 units after conversion, not bytes.
std::u16string wide(std::string_view bytes)
{
    std::u16string text = platform::toWide(bytes, CP_ACP);
    if (text.size() > kMaxChars)
        text.resize(kMaxChars);
    return text;
}

// Reads bytes from an offset on, across pages, up to the end of the file's
// bytes or the record limit.
class ByteStream {
public:
    ByteStream(const CachedFileHandle& file, std::uint32_t offset)
        : m_cursor(file, offset / names::kPageSize)
        , m_page(offset / names::kPageSize)
        , m_pos(offset % names::kPageSize)
    {
        m_ok = m_cursor.seek(m_page, true);
    }

    bool next(std::uint8_t& b)
    {
        // m_taken counts over the whole record, so damaged data that never shows an end mark
        // cannot keep the reader going.
        if (!m_ok || m_taken >= kMaxRecordBytes)
            return false;
        if (m_pos >= m_cursor.validBytes()) {
            // A short page is the end of the file.
            if (m_cursor.validBytes() < names::kPageSize || !m_cursor.seek(++m_page, true)) {
                m_ok = false;
                return false;
            }
            m_pos = 0;
            // When the file's size is an exact multiple of the page size, the page after the last
            // full one may hold no bytes.
            if (m_cursor.validBytes() == 0) {
                m_ok = false;
                return false;
            }
        }
        b = m_cursor.data()[m_pos++];
        ++m_taken;
        return true;
    }

private:
    PageCursor m_cursor;
    std::uint32_t m_page;
    std::uint32_t m_pos;
    std::uint32_t m_taken = 0;
    bool m_ok = false;
};

} // namespace

NamesFile::NamesFile(const BlockCacheHandle& cache)
    : m_cache(cache)
{
}

NamesFile::~NamesFile() { close(); }

bool NamesFile::open(std::u16string_view baseName)
{
    close();
    if (!m_cache)
        return false;
    const std::u16string name = std::u16string(baseName) + u".nam";
    m_cache->openMapped(m_file, 0, name.c_str(), kNamesCreation, kNamesAccess, kNamesShare, names::kPageSize);
    m_sfs = sfsRegistry();
    // The containers are tried only when the mapped opening gave nothing, so a plain file takes
    // precedence over one of the same name in a container.
    if (!m_file && sfsRegistryAvailable(m_sfs))
        m_cache->openCached(
            m_file, 0, name.c_str(), kNamesCreation, kNamesAccess, kNamesShare, names::kPageSize);
    if (m_file)
        return true;
    close();
    return false;
}

bool NamesFile::isOpen() const { return bool(m_file); }

void NamesFile::close()
{
    if (m_file) {
        m_cache->closeFile(m_file);
        m_file = CachedFileHandle();
    }
}

// True when at least one whole piece was read, even if the record breaks off later;
// record.terminated tells whether the end mark was reached. A piece of 4 bytes with its end mark
// gives 1 + 4 + 1 + 1 = 7 raw bytes.
bool NamesFile::readRecord(std::uint32_t offset, Record& record) const
{
    record = Record();
    if (offset == names::kNoName || !m_file)
        return false;
    ByteStream in(m_file, offset);
    std::uint8_t length = 0;
    if (!in.next(length))
        return false;
    for (;;) {
        // An empty piece or a NUL is no name text: the record was cut.
        if (length == 0)
            break;
        Piece piece;
        std::uint8_t b = 0;
        // The length is tested before next, so no byte beyond the piece is consumed; the language
        // byte has to be the next one read.
        while (piece.bytes.size() < length && in.next(b) && b != 0)
            piece.bytes.push_back(char(b));
        // A piece that was cut short is dropped whole, and the pieces before it are kept.
        if (piece.bytes.size() < length || !in.next(piece.language))
            break;
        // Raw bytes are added only once the piece is complete, so raw and pieces stay in step.
        record.raw.push_back(length);
        record.raw.insert(record.raw.end(), piece.bytes.begin(), piece.bytes.end());
        record.raw.push_back(piece.language);
        record.pieces.push_back(std::move(piece));
        // This byte is either the end mark or the length of the next piece.
        if (!in.next(b))
            break;
        if (b == names::kEnd) {
            record.raw.push_back(b);
            record.terminated = true;
            break;
        }
        length = b;
    }
    return !record.pieces.empty();
}

// Gives the first piece without a leading marker: "~Main/M 1" becomes "Main/M 1", or "Main" with
// cut.
bool NamesFile::readPlain(std::uint32_t offset, std::u16string& out, bool cut)
{
    return readName(offset, out, false, false, cut);
}

bool NamesFile::readAfterSlash(std::uint32_t offset, std::u16string& out)
{
    return readName(offset, out, true, false, false);
}

// Joins the pieces with backslashes, so "Main" and "Haupt" become "Main\Haupt". A leading marker
// is kept here.
bool NamesFile::readFull(std::uint32_t offset, std::u16string& out)
{
    return readName(offset, out, false, true, false);
}

bool NamesFile::readName(std::uint32_t offset, std::u16string& out, bool afterSlash, bool listMode, bool cut)
{
    out.clear();
    Record record;
    if (!readRecord(offset, record))
        return false;
    // A successful readRecord guarantees a first piece. The view leads into record, which
    // therefore has to outlive it.
    std::string_view first = record.pieces[0].bytes;
    if (afterSlash) {
        // The second name runs from the first "/" of the record: inside the
        // first piece, or the first later piece that begins with one (a road
        // number stored as a piece of its own). Every later piece that
        // begins with "/" continues it, so that several numbers read as
        // "A 9/E 51".
        std::string joined;
        bool found = false;
        for (const Piece& piece : record.pieces) {
            std::string_view bytes = piece.bytes;
            if (!found) {
                // Pieces "Main St/A 9" and "/E 51" give "A 9/E 51": the first slash found is
                // removed with the text before it, while later pieces keep theirs as the
                // separator.
                const std::size_t slash = &piece == &record.pieces[0] ? bytes.find('/')
                    : bytes.empty() || bytes[0] != '/'                ? std::string_view::npos
                                                                      : 0;
                if (slash == std::string_view::npos)
                    continue;
                bytes.remove_prefix(slash + 1);
                found = true;
            } else if (bytes.empty() || bytes[0] != '/') {
                continue;
            }
            joined.append(bytes);
        }
        if (!found)
            return false;
        out = wide(joined);
        return true;
    } else if (!listMode && !first.empty() && isMarker(first[0])) {
        first.remove_prefix(1);
    }
    out = wide(first);
    if (listMode) {
        for (std::size_t i = 1; i < record.pieces.size(); ++i) {
            out += u'\\';
            // The length limit applies to each piece by itself, so the joined text may be longer
            // than kMaxChars.
            out += wide(record.pieces[i].bytes);
        }
    } else if (cut && !afterSlash) {
        // Starting at 1 keeps at least one character, even if the text still begins with a marker.
        for (std::size_t i = 1; i < out.size(); ++i) {
            if (out[i] == u'~' || out[i] == u'\\' || out[i] == u'/') {
                out.resize(i);
                break;
            }
        }
    }
    return true;
}

// Splits each piece at its markers; a part that follows "~" is secondary. "Main/M 1~Old" gives
// "Main" and "M 1" as ordinary parts and "Old" as a secondary one. Empty parts are kept, and the
// callers decide what to do with them.
std::vector<NamesFile::Part> NamesFile::partsOf(const Record& record)
{
    std::vector<Part> parts;
    for (std::size_t i = 0; i < record.pieces.size(); ++i) {
        std::string_view bytes = record.pieces[i].bytes;
        bool secondary = false;
        // Only the first piece drops a leading marker; in a later piece it closes an empty part in
        // front of the text.
        if (i == 0 && !bytes.empty() && isMarker(bytes[0])) {
            secondary = bytes[0] == '~';
            bytes.remove_prefix(1);
        }
        std::string current;
        for (char c : bytes) {
            if (isMarker(c)) {
                // The finished part is stored with its own flag before c sets the flag for the
                // next one.
                parts.push_back({ current, record.pieces[i].language, i == 0, secondary });
                current.clear();
                secondary = c == '~';
            } else {
                current.push_back(c);
            }
        }
        // The last part has no marker behind it and is added here; an empty piece text would also
        // give one part.
        parts.push_back({ current, record.pieces[i].language, i == 0, secondary });
    }
    return parts;
}

// False only for kNoName. A record that cannot be read gives true with an empty list, so callers
// have to look at the list itself.
bool NamesFile::readAlternatives(std::uint32_t offset, std::vector<NameAlternative>& out)
{
    out.clear();
    if (offset == names::kNoName)
        return false;
    Record record;
    if (!readRecord(offset, record))
        return true;
    for (const Part& p : partsOf(record)) {
        if (p.secondary || p.bytes.empty())
            continue;
        // Parts of the first piece are told apart by kFirstPieceLanguage added to their language
        // byte.
        out.push_back({ wide(p.bytes), p.language + (p.first ? names::kFirstPieceLanguage : 0u) });
    }
    return true;
}

bool NamesFile::readRaw(std::uint32_t offset, std::vector<std::uint8_t>& out)
{
    out.clear();
    Record record;
    // Unlike the text readers, this one refuses a record without its end mark, so the bytes handed
    // out form a complete record.
    if (!readRecord(offset, record) || !record.terminated)
        return false;
    out = std::move(record.raw);
    return true;
}

// Index counts secondary parts from 0 across the pieces: for "Main~Old~Older", 1 gives "Older". An
// index past the last one, or an unreadable record, still returns true with out empty.
bool NamesFile::readSecondary(std::uint32_t offset, std::uint32_t index, std::u16string& out)
{
    out.clear();
    if (offset == names::kNoName)
        return false;
    Record record;
    if (!readRecord(offset, record))
        return true;
    std::uint32_t seen = 0;
    for (const Part& p : partsOf(record)) {
        if (!p.secondary)
            continue;
        // Empty secondary parts use up an index too, unlike in readAlternatives, which skips empty
        // parts.
        if (seen++ == index) {
            out = wide(p.bytes);
            break;
        }
    }
    return true;
}
