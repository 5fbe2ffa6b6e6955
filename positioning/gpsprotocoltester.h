// Recognises a receiver on an open port by its sentences.
//
// The candidates are the protocol sections of spgps.ini to try: one section
// given by the caller, or else the values of "GPS1", "GPS2", ... of "Default
// GPS" up to the first empty one (the value of "GPS" alone when "GPS1" is
// empty). test() tries them in turn: it sends the candidate's init text,
// then feeds what the port delivers to the candidate's description until a
// fix is complete, the port gives nothing, or the time-out passes.
//
// The tester has no lock; its owner's device lock guards it and the port.
#pragma once

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"
#include "positioning/gpsprotocol.h"

#include <cstdint>
#include <string>
#include <vector>

class SerialPort;

class GpsProtocolTester {
public:
    // `section` null or empty: the candidates of "Default GPS".
    GpsProtocolTester(const WCHAR* file, const WCHAR* section);

    // True when a candidate answered within `timeoutMs`; false when none
    // did, an init write failed, or `cancel` (an auto-reset event, may be
    // null) was set, in which case it is set again for its other waiters.
    bool test(SerialPort& port, std::uint32_t timeoutMs, HANDLE cancel);

    const std::vector<std::u16string>& candidates() const { return m_candidates; }
    // The section that answered the last successful test.
    const std::u16string& protocol() const { return m_protocol; }

private:
    std::u16string m_file;
    std::vector<std::u16string> m_candidates;
    GpsProtocolDescription m_description;
    std::u16string m_protocol;
};
