/*
 * Bytes go through the text reader until it yields an eight-byte group; decodeGroup then takes the
 * group into m_message or passes over it, and decode stops at the byte that finishes a message.
 * The same m_message is both gathering area and result, so the caller has to take a message before
 * feeding the rest of its bytes. m_groupState and m_remaining carry a partial message from one
 * decode call to the next. The raw log stands apart: the decoding path does not write to it.
 */
#include "traffic/rdstmcdecoder.h"

#include "foundation/timezone.h"
#include "traffic/rdsgroup.h"

#include <algorithm>

namespace {

// 0-15 for "0"-"9" and "A"-"F", -1 for anything else (lower case included:
// the driver writes upper case, so anything else is a damaged line).
int digitValue(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool GroupTextReader::feed(std::uint8_t c)
{
    const int value = digitValue(c);
    if (value >= 0) {
        // Two digits make a byte: digits 0 and 1 go to m_group[0], digits 14 and 15 to m_group[7].
        // The high digit overwrites the whole byte, which clears what the previous group left
        // there.
        std::uint8_t& byte = m_group[m_digitCount / 2];
        if (m_digitCount % 2 == 0)
            byte = static_cast<std::uint8_t>(value << 4);
        else
            byte = static_cast<std::uint8_t>(byte | value);
        ++m_digitCount;
    } else if (m_digitCount == 10) {
        // The last five bytes of a group 8A: block A 0, block B 0x80xx.
        for (int i = 4; i >= 0; --i)
            m_group[i + 3] = m_group[i];
        // Bytes 0-4 have moved to 3-7, from the top down so that no source byte is overwritten
        // before it is copied.
        m_group[0] = 0;
        m_group[1] = 0;
        m_group[2] = 0x80;
        // Raising the count to a full group lets the check below report it just like a 16-digit
        // line.
        m_digitCount = m_digitsPerGroup;
    } else {
        m_digitCount = 0;
    }
    if (m_digitCount == m_digitsPerGroup) {
        m_digitCount = 0;
        return true;
    }
    return false;
}

void GroupTextReader::getGroup(std::uint8_t out[8]) const
{
    for (int i = 0; i < 8; ++i)
        out[i] = m_group[i];
}

void GroupTextReader::reset() { m_digitCount = 0; }

RdsTmcDecoder::~RdsTmcDecoder() { closeRawLog(); }

std::size_t RdsTmcDecoder::decode(const std::uint8_t* bytes, std::size_t count)
{
    ScopedLockGuard guard(m_decoderLock);
    for (std::size_t i = 0; i < count; ++i) {
        if (!m_reader.feed(bytes[i]))
            continue;
        std::uint8_t g[8];
        m_reader.getGroup(g);
        if (decodeGroup(g))
            return i + 1;
    }
    return count;
}

bool RdsTmcDecoder::decodeGroup(const std::uint8_t g[8])
{
    const auto b = static_cast<std::uint16_t>(g[2] << 8 | g[3]);
    const auto c = static_cast<std::uint16_t>(g[4] << 8 | g[5]);
    const auto d = static_cast<std::uint16_t>(g[6] << 8 | g[7]);
    if (rdsVersionB(b))
        return false;
    const int type = rdsGroupType(b);
    if (type == 3) {
        if (isTmcSystemGroup(b, c, d))
            m_tableNumber = tmcTableNumber(c);
        return false;
    }
    if (type != 8 || (g[3] & 0x10) != 0)
        return false;
    // Encryption administration (F and the continuity index 0) belongs to no
    // message: the one being gathered goes on.
    if ((g[3] & 0x0F) == 0)
        return false;
    // Stations send each group two or three times in a row; a copy of the
    // group just taken into the message being gathered adds nothing.
    if (m_groupState != 0 && std::equal(g, g + 8, m_lastTaken))
        return false;

    if ((g[3] & 0x08) != 0) { // single group
        storeFirstGroup(g);
        m_groupState = 0;
        m_messageReady = true;
        return true;
    }
    if ((c & 0x8000) != 0) { // first group of a multi-group message
        storeFirstGroup(g);
        std::copy(g, g + 8, m_lastTaken);
        m_groupState = 1;
        m_remaining = 0;
        return false;
    }

    // A following group.
    const bool ours = m_groupState != 0 && (g[3] & 0x07) == (m_message.block[3] & 0x07);
    const int sequence = (c >> 12) & 0x03;
    bool accepted = false;
    if (ours) {
        if ((c & 0x4000) != 0) {
            if (m_groupState == 1) {
                // The second group's indicator says how many groups follow it. With 2, the next
                // ones must carry 1 and then 0, and the 0 completes the message in state 4. With 0
                // the second group is already the last.
                m_remaining = sequence;
                m_groupState = 2;
                accepted = true;
            }
        } else if (m_groupState >= 2 && m_groupState < 5) {
            --m_remaining;
            if (m_remaining == sequence) {
                ++m_groupState;
                accepted = true;
            }
        }
    }
    // A missed or foreign group leaves a gap that cannot be filled, so the decoder waits for the
    // next first or single group.
    if (!accepted) {
        m_groupState = 0;
        return false;
    }
    storeFreeFormat(m_groupState, g);
    std::copy(g, g + 8, m_lastTaken);
    if (m_remaining != 0)
        return false;
    // The continuity index has done its work in matching the groups; the finished message carries
    // zeros in its place.
    m_message.block[3] &= 0xF8;
    m_groupState = 0;
    m_messageReady = true;
    return true;
}

void RdsTmcDecoder::storeFirstGroup(const std::uint8_t g[8])
{
    m_message = TmcRawMessage {};
    for (int i = 0; i < 8; ++i)
        m_message.block[static_cast<std::size_t>(i)] = g[i];
    // The table number takes the place of the upper six bits, and the two lowest stay. Table 17
    // with g[2] = 0x81 gives 0x44 | 0x01 = 0x45.
    m_message.block[2] = static_cast<std::uint8_t>((g[2] & 0x03) | (m_tableNumber << 2));
    DWORD now = 0;
    localTimeSeconds(&now);
    m_message.timeStamp = now;
}

void RdsTmcDecoder::storeFreeFormat(int group, const std::uint8_t g[8])
{
    // 28 bits: block C bits 11-0, then block D, at bit (group - 2) * 28 of byte 8.
    const std::uint32_t bits = static_cast<std::uint32_t>(g[4] & 0x0F) << 24
        | static_cast<std::uint32_t>(g[5]) << 16 | static_cast<std::uint32_t>(g[6]) << 8 | g[7];
    // Group 2 fills bits 0-27 and group 3 starts at bit 28, which is mask 0x08 of block[11], so
    // the two share that byte. Group 5 ends at bit 111, the last bit of block[21].
    const int first = (group - 2) * 28;
    for (int i = 0; i < 28; ++i) {
        const int bit = first + i;
        const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        std::uint8_t& byte = m_message.block[8 + static_cast<std::size_t>(bit / 8)];
        if ((bits >> (27 - i)) & 1)
            byte |= mask;
        else
            byte = static_cast<std::uint8_t>(byte & ~mask);
    }
}

bool RdsTmcDecoder::hasMessage()
{
    ScopedLockGuard guard(m_decoderLock);
    return m_messageReady;
}

const TmcRawMessage* RdsTmcDecoder::takeMessage()
{
    ScopedLockGuard guard(m_decoderLock);
    m_messageReady = false;
    return &m_message;
}

void RdsTmcDecoder::reset()
{
    ScopedLockGuard guard(m_decoderLock);
    m_groupState = 0;
    m_remaining = 0;
    m_messageReady = false;
    m_reader.reset();
}

int RdsTmcDecoder::tableNumber()
{
    ScopedLockGuard guard(m_decoderLock);
    return m_tableNumber;
}

bool RdsTmcDecoder::openRawLog(const WCHAR* path)
{
    ScopedLockGuard guard(m_logLock);
    if (m_rawLog) {
        platform::crt::fclose(m_rawLog);
        m_rawLog = nullptr;
    }
    // The mode empties an existing file, so reopening the same path discards the earlier log.
    m_rawLog = _wfopen(path, u"w+b");
    return m_rawLog != nullptr;
}

void RdsTmcDecoder::closeRawLog()
{
    ScopedLockGuard guard(m_logLock);
    if (m_rawLog) {
        platform::crt::fflush(m_rawLog);
        platform::crt::fclose(m_rawLog);
        m_rawLog = nullptr;
    }
}

void RdsTmcDecoder::logRaw(const std::uint8_t* bytes, std::size_t count)
{
    ScopedLockGuard guard(m_logLock);
    if (m_rawLog && count > 0)
        platform::crt::fwrite(bytes, 1, count, m_rawLog);
}
