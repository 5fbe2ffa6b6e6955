// The RDS-TMC decoder: turns RDS group text into complete ALERT-C messages.
//
// Input is a byte stream of group lines, one group per line: 16 hexadecimal
// digits (blocks A, B, C, D, most significant digit first), as the tuner
// driver writes them with "%04X%04X%04X%04X\n", or 10 digits carrying the last
// five bytes of a group 8A (low byte of B, then C and D). Digits are "0"-"9"
// and upper-case "A"-"F"; any other byte ends a line. A 16-digit line is
// complete at its last digit, a 10-digit line at the byte after it. The
// decoder works byte by byte and never buffers a line, so a line may be split
// across calls.
//
// Only version A groups are used. A TMC system group (3A with the ALERT-C
// identifier, see rdsgroup.h) sets the location table number; a group 8A
// without T is a single-group message (F set), the first group of a
// multi-group message (F clear, C bit 15 set) or a following group. Following
// groups must carry the first group's continuity index, come in the order
// their sequence indicators give, and the second one must have the
// second-group flag. An immediate repetition of the group just taken (the
// same four blocks, as stations send each group two or three times) is
// ignored, and so is a group 8A with F clear and continuity index 0 (the
// encryption administration of an encrypted service); any other 8A group
// drops the partial message silently, and groups of other types leave it
// alone. A new first or single group replaces a partial message.
//
// The decoder has no thread of its own: decode, hasMessage, takeMessage and
// reset run under the decoder lock on the reader's thread. The raw log (a copy
// of the bytes fed, written by the reader through logRaw) has its own lock;
// the two are never held together.
#pragma once

#include "foundation/critsec.h"
#include "platform/files/wstdio.h"
#include "traffic/tmcrawmessage.h"

#include <cstddef>
#include <cstdint>

// Assembles one group from hexadecimal text, a byte at a time.
class GroupTextReader {
public:
    virtual ~GroupTextReader() = default;
    // True when c completed a group (getGroup then gives it).
    virtual bool feed(std::uint8_t c);
    // The last group: A high, A low, B high, B low, C high, C low, D high, D low.
    virtual void getGroup(std::uint8_t out[8]) const;
    virtual void reset();

private:
    int m_digitsPerGroup = 16;
    std::uint8_t m_group[8] {};
    int m_digitCount = 0;
};

class RdsTmcDecoder {
public:
    RdsTmcDecoder() = default;
    ~RdsTmcDecoder();
    RdsTmcDecoder(const RdsTmcDecoder&) = delete;
    RdsTmcDecoder& operator=(const RdsTmcDecoder&) = delete;

    // Feeds up to count bytes; returns the number consumed, which is less
    // than count when a message completed (the byte that completed it
    // included), count otherwise.
    std::size_t decode(const std::uint8_t* bytes, std::size_t count);
    bool hasMessage();
    // The message built last; clears the ready flag. Valid until the next decode.
    const TmcRawMessage* takeMessage();
    // Back to idle: a partial message is dropped, the group reader starts a
    // new line. The table number stays.
    void reset();

    // The location table number of the last TMC system group (0 before one).
    int tableNumber();

    // The raw log: a copy of every byte the reader hands to logRaw, written
    // unchanged. openRawLog closes a previous log; false when the file cannot
    // be created.
    bool openRawLog(const WCHAR* path);
    void closeRawLog();
    void logRaw(const std::uint8_t* bytes, std::size_t count);

private:
    // One complete group; true when it completed a message.
    bool decodeGroup(const std::uint8_t g[8]);
    void storeFirstGroup(const std::uint8_t g[8]);
    void storeFreeFormat(int group, const std::uint8_t g[8]);

    GroupTextReader m_reader;
    TmcRawMessage m_message;
    int m_tableNumber = 0;
    int m_groupState = 0; // 0 idle, 1 first group stored, 2-5 the last group stored
    int m_remaining = 0; // the group sequence indicator still expected
    std::uint8_t m_lastTaken[8] {}; // the group last taken into the partial message
    bool m_messageReady = false;
    WFILE* m_rawLog = nullptr;
    CritSec m_decoderLock;
    CritSec m_logLock;
};
