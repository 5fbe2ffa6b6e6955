/*
 * Packs name records into one growing byte image and hands out the offset of each. A record is
 * built apart and appended once it is known to be valid, so a refused one leaves the image
 * unchanged.
 */
#include "testsupport/mapdata/nameswriter.h"

#include "foundation/byteio.h"
#include "testsupport/mapdata/fsrwriter.h"

namespace testsupport {

namespace {
constexpr std::size_t kPage = 8192;
}

std::uint32_t NamesFileWriter::add(const std::vector<NamePiece>& pieces, char marker)
{
    std::vector<std::uint8_t> record;
    byteio::ByteWriter w(record);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string text = pieces[i].text;
        if (i == 0 && marker)
            text.insert(text.begin(), marker);
        // Tested after the marker is inserted, because the length byte counts it too.
        if (text.empty() || text.size() > 255)
            return 0xFFFFFFFFu;
        w.u8(std::uint8_t(text.size()));
        w.bytes(text.data(), text.size());
        w.u8(pieces[i].language);
    }
    w.u8('|');
    if (pieces.empty() || record.size() > kPage)
        return 0xFFFFFFFFu;
    // With 8000 bytes used the room is 192, so a 200-byte record moves to offset 8192. On a page
    // boundary the room is a whole page and no padding is added.
    const std::size_t room = kPage - m_bytes.size() % kPage;
    if (record.size() > room)
        m_bytes.resize(m_bytes.size() + room, 0);
    const std::uint32_t offset = std::uint32_t(m_bytes.size());
    m_bytes.insert(m_bytes.end(), record.begin(), record.end());
    return offset;
}

std::vector<std::uint8_t> NamesFileWriter::bytes() const
{
    // At least one page, and whole pages.
    const std::size_t pages = m_bytes.empty() ? 1 : (m_bytes.size() + kPage - 1) / kPage;
    std::vector<std::uint8_t> out(pages * kPage, 0);
    std::copy(m_bytes.begin(), m_bytes.end(), out.begin());
    return out;
}

bool NamesFileWriter::write(const std::string& hostPath) const { return writeHostFile(hostPath, bytes()); }

} // namespace testsupport
