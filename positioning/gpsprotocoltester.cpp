/*
 * Tries protocol sections one after another on an open port until the sentences of one of them
 * complete a fix. The constructor collects the section names; test() loads each into the same
 * description, whose read() forgets the candidate before it. The name that answered goes to
 * m_protocol, which a failed test leaves as it was.
 */
#include "positioning/gpsprotocoltester.h"

#include "foundation/profile.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/waits.h"
#include "platform/text/codepage.h"
#include "platform/text/wprintf.h"
#include "positioning/serialport.h"

#include <cstdint>

GpsProtocolTester::GpsProtocolTester(const WCHAR* file, const WCHAR* section)
    : m_file(file)
{
    if (section && *section) {
        m_candidates.emplace_back(section);
        return;
    }
    // The loop has no upper bound: the first empty value ends it, so a gap in the numbering hides
    // the sections after it.
    for (int i = 1;; ++i) {
        const std::u16string key = platform::formatW(u"%s%d", u"GPS", i);
        std::u16string value;
        ProfileReadString(value, u"Default GPS", key.c_str(), file, nullptr);
        if (value.empty())
            break;
        m_candidates.push_back(value);
    }
    if (m_candidates.empty()) {
        std::u16string value;
        ProfileReadString(value, u"Default GPS", u"GPS", file, nullptr);
        if (!value.empty())
            m_candidates.push_back(value);
    }
}

bool GpsProtocolTester::test(SerialPort& port, std::uint32_t timeoutMs, HANDLE cancel)
{
    for (const std::u16string& candidate : m_candidates) {
        m_description.read(m_file.c_str(), candidate.c_str());

        const std::u16string& init = m_description.initText();
        if (!init.empty()) {
            const int wide = static_cast<int>(init.size());
            const int size = WideCharToMultiByte(CP_ACP, 0, init.data(), wide, nullptr, 0, nullptr, nullptr);
            std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0u, '\0');
            if (size > 0)
                WideCharToMultiByte(CP_ACP, 0, init.data(), wide, bytes.data(), size, nullptr, nullptr);
            // A failed write ends the whole test, because the port itself is at fault and not the
            // candidate.
            if (!port.write(bytes.data(), bytes.size()))
                return false;
        }

        m_description.resetCounters();
        const DWORD start = GetTickCount();
        // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 it
        // gives 32. Each candidate gets the full time-out.
        while (GetTickCount() - start < timeoutMs) {
            if (cancel != nullptr && WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) {
                // The wait took the auto-reset event: give it back to the receiver's loop.
                SetEvent(cancel);
                return false;
            }
            std::uint8_t buffer[64];
            const long n = port.read(buffer, sizeof buffer);
            // Only this candidate is given up; the next one is still tried.
            if (n <= 0)
                break;
            m_description.feed(buffer, static_cast<std::size_t>(n));
            if (m_description.isComplete()) {
                m_protocol = candidate;
                return true;
            }
        }
    }
    return false;
}
