/*
 * Simulates a serial device in memory, with a test on one side and the program's serial layer on
 * the other. The test's calls change the fields of a shared Device under its lock, and the device
 * methods read, write and wait on those same fields. Scheduled bytes stay in a separate list until
 * the platform clock reaches their time and a read, a readable wait or a purge collects them. Two
 * events wake the waits whenever new input, new write capacity or an unplug may change their
 * outcome.
 */
#include "testsupport/platform/fakeserialport.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>

namespace testsupport {

using platform::serial::kNoDeadline;
using platform::serial::WaitResult;

// The fields are public because FakeSerialPort edits them directly; whoever touches them holds
// m_lock. Methods ending in Locked expect the caller to hold it already, since the mutex is not
// recursive.
class FakeSerialPort::Device final : public platform::serial::SerialDevice {
public:
    Device()
        : m_rxEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr))
        , m_txEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        m_state.DCBlength = sizeof(DCB);
        m_state.BaudRate = CBR_4800;
        m_state.fBinary = 1;
        m_state.fDtrControl = DTR_CONTROL_ENABLE;
        m_state.fRtsControl = RTS_CONTROL_ENABLE;
        m_state.ByteSize = 8;
        m_state.Parity = NOPARITY;
        m_state.StopBits = ONESTOPBIT;
        m_state.XonChar = 0x11;
        m_state.XoffChar = 0x13;
    }
    ~Device() override
    {
        CloseHandle(m_rxEvent);
        CloseHandle(m_txEvent);
    }

    DWORD open(DCB& state) override
    {
        std::lock_guard lk(m_lock);
        if (m_openError != 0)
            return m_openError;
        if (!m_plugged)
            return ERROR_FILE_NOT_FOUND;
        ++m_opens;
        m_open = true;
        // Remembers which plugging this open belongs to; lostLocked compares it later.
        m_openPlug = m_plugCount;
        // m_state outlives close, so a reopened port reports the settings last made.
        state = m_state;
        return ERROR_SUCCESS;
    }
    void close() override
    {
        std::lock_guard lk(m_lock);
        m_open = false;
    }

    DWORD setState(const DCB& dcb) override
    {
        std::lock_guard lk(m_lock);
        if (lostLocked())
            return ERROR_GEN_FAILURE;
        if (m_setStateError != 0)
            return m_setStateError;
        // Only settings that succeed are recorded; both failures above return first.
        m_states.push_back(dcb);
        m_state = dcb;
        // Handshake and toggle modes leave the recorded line level as it was.
        if (dcb.fDtrControl == DTR_CONTROL_ENABLE || dcb.fDtrControl == DTR_CONTROL_DISABLE)
            m_dtr = dcb.fDtrControl == DTR_CONTROL_ENABLE;
        if (dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_DISABLE)
            m_rts = dcb.fRtsControl == RTS_CONTROL_ENABLE;
        return ERROR_SUCCESS;
    }
    void timeoutsSet(const COMMTIMEOUTS& t) override
    {
        std::lock_guard lk(m_lock);
        m_timeouts.push_back(t);
    }

    std::uint64_t nowMs() override { return platform::clock().nowMs(); }

    long readSome(void* buffer, std::size_t size, DWORD& error) override
    {
        std::lock_guard lk(m_lock);
        if (lostLocked()) {
            error = ERROR_GEN_FAILURE;
            return -1;
        }
        takeDueLocked();
        const std::size_t n = std::min(size, m_rx.size());
        // The rate is compared when the bytes are read, not when they were queued, so a change of
        // rate also affects bytes already waiting. With an intact rate of 9600 and the port at
        // 4800, '$' (0x24) is read as 0x8D.
        const bool garble = m_intactBaud != 0 && m_state.BaudRate != m_intactBaud;
        unsigned char* out = static_cast<unsigned char*>(buffer);
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char b = static_cast<unsigned char>(m_rx.front());
            m_rx.pop_front();
            // A receiver at another speed gives bytes with the top bit set:
            // never the text of a sentence.
            out[i] = garble ? static_cast<unsigned char>((b * 7u + 0x91u) | 0x80u) : b;
        }
        return static_cast<long>(n);
    }

    long writeSome(const void* buffer, std::size_t size, DWORD& error) override
    {
        std::lock_guard lk(m_lock);
        if (lostLocked()) {
            error = ERROR_GEN_FAILURE;
            return -1;
        }
        if (m_writeError != 0) {
            error = m_writeError;
            return -1;
        }
        // With a capacity of 10, a first write of 8 is taken whole and a second of 8 returns 2.
        // Further writes return 0 until the test sets a new capacity. The maximum value stands for
        // unlimited and is not counted down.
        const std::size_t n = std::min(size, m_writeBudget);
        if (m_writeBudget != std::numeric_limits<std::size_t>::max())
            m_writeBudget -= n;
        m_written.append(static_cast<const char*>(buffer), n);
        for (Answer& a : m_answers) {
            // The search covers everything written since the answer was registered, so a trigger
            // split over several writes is still found, while earlier text does not set it off.
            // Only bytes the port accepted count.
            if (!a.fired && m_written.find(a.trigger, a.from) != std::string::npos) {
                a.fired = true;
                m_scheduled.push_back({ platform::clock().nowMs() + a.delayMs, a.answer });
                // Lets a waiting reader work out its wait again, as the answer may be due before
                // its deadline.
                SetEvent(m_rxEvent);
            }
        }
        return static_cast<long>(n);
    }

    WaitResult waitReadable(std::uint64_t deadlineMs) override
    {
        return waitFor(m_rxEvent, deadlineMs, [this] {
            takeDueLocked();
            return !m_rx.empty();
        });
    }
    WaitResult waitWritable(std::uint64_t deadlineMs) override
    {
        // Does not collect scheduled input; only the write budget or a lost port makes this ready.
        return waitFor(m_txEvent, deadlineMs, [this] { return m_writeBudget > 0; });
    }
    void wake() override
    {
        SetEvent(m_rxEvent);
        SetEvent(m_txEvent);
    }

    DWORD drain() override
    {
        std::lock_guard lk(m_lock);
        // Written bytes are recorded at once, so there is nothing to wait for.
        return lostLocked() ? ERROR_GEN_FAILURE : ERROR_SUCCESS;
    }
    DWORD purge(DWORD flags) override
    {
        std::lock_guard lk(m_lock);
        if (lostLocked())
            return ERROR_GEN_FAILURE;
        if (flags & PURGE_RXCLEAR) {
            // Input already due has arrived as far as the clock is concerned, so it is collected
            // and discarded too; bytes scheduled for later survive the purge.
            takeDueLocked();
            m_rx.clear();
        }
        return ERROR_SUCCESS;
    }
    DWORD escape(DWORD function) override
    {
        std::lock_guard lk(m_lock);
        if (lostLocked())
            return ERROR_GEN_FAILURE;
        switch (function) {
        case SETRTS:
        case CLRRTS:
            m_rts = function == SETRTS;
            break;
        case SETDTR:
        case CLRDTR:
            m_dtr = function == SETDTR;
            break;
        case SETBREAK:
        case CLRBREAK:
            m_break = function == SETBREAK;
            break;
        // Other functions succeed without changing a recorded line.
        default:
            break;
        }
        return ERROR_SUCCESS;
    }

    struct Scheduled {
        std::uint64_t at;
        std::string bytes;
    };
    struct Answer {
        std::string trigger;
        std::string answer;
        std::uint64_t delayMs;
        // Length of m_written at registration, where the search for the trigger begins.
        std::size_t from;
        bool fired;
    };

    mutable std::mutex m_lock;
    HANDLE m_rxEvent;
    HANDLE m_txEvent;
    DCB m_state {};
    std::deque<char> m_rx;
    std::vector<Scheduled> m_scheduled;
    std::vector<Answer> m_answers;
    DWORD m_intactBaud = 0;
    DWORD m_openError = 0;
    DWORD m_setStateError = 0;
    DWORD m_writeError = 0;
    std::size_t m_writeBudget = std::numeric_limits<std::size_t>::max();
    bool m_plugged = true;
    int m_plugCount = 0;
    int m_openPlug = 0;
    std::vector<DCB> m_states;
    std::vector<COMMTIMEOUTS> m_timeouts;
    std::string m_written;
    int m_opens = 0;
    bool m_open = false;
    bool m_dtr = true;
    bool m_rts = true;
    bool m_break = false;

private:
    // A handle opened at count 0 is lost once unplug makes the count 1, and replugging does not
    // revive it: 0 still differs from 1. Only a new open takes over the current count.
    bool lostLocked() const { return !m_plugged || m_openPlug != m_plugCount; }

    // Moves the scheduled bytes whose time has come to the input, in time order.
    void takeDueLocked()
    {
        const std::uint64_t now = platform::clock().nowMs();
        // The stable sort keeps pieces scheduled for the same time in the order they were added.
        std::stable_sort(m_scheduled.begin(), m_scheduled.end(),
            [](const Scheduled& a, const Scheduled& b) { return a.at < b.at; });
        auto it = m_scheduled.begin();
        for (; it != m_scheduled.end() && it->at <= now; ++it)
            m_rx.insert(m_rx.end(), it->bytes.begin(), it->bytes.end());
        m_scheduled.erase(m_scheduled.begin(), it);
    }

    // Waits in rounds, checking the condition under the lock and sleeping without it. At time 1000
    // with a deadline of 6000 and bytes due at 1200, it sleeps 200 ms, then collects them and
    // returns Ready. Woken only says that the event was set, so the caller has to look again.
    template <class Ready> WaitResult waitFor(HANDLE event, std::uint64_t deadlineMs, Ready ready)
    {
        for (;;) {
            std::uint64_t until = deadlineMs;
            {
                std::lock_guard lk(m_lock);
                // A lost port counts as ready, so the caller goes on to a read or write that
                // reports the error. Testing this before the deadline lets bytes due exactly then
                // still count.
                if (lostLocked() || ready())
                    return WaitResult::Ready;
                for (const Scheduled& s : m_scheduled)
                    until = std::min(until, s.at);
            }
            const std::uint64_t now = platform::clock().nowMs();
            if (deadlineMs != kNoDeadline && now >= deadlineMs)
                return WaitResult::TimedOut;
            DWORD ms = INFINITE;
            // The cap keeps a very long finite wait from turning into INFINITE; the loop sleeps
            // again for the rest.
            if (until != kNoDeadline)
                ms = until <= now ? 0
                                  : static_cast<DWORD>(std::min<std::uint64_t>(until - now, INFINITE - 1));
            if (WaitForSingleObject(event, ms) == WAIT_OBJECT_0)
                return WaitResult::Woken;
        }
    }
};

FakeSerialPort::FakeSerialPort(int number)
    : m_number(number)
    , m_device(std::make_shared<Device>())
{
    platform::serial::registerTestPort(m_number, m_device);
}

FakeSerialPort::~FakeSerialPort() { platform::serial::registerTestPort(m_number, nullptr); }

void FakeSerialPort::queue(std::string_view bytes)
{
    {
        std::lock_guard lk(m_device->m_lock);
        m_device->m_rx.insert(m_device->m_rx.end(), bytes.begin(), bytes.end());
    }
    // Set after the lock is released, so the woken reader need not wait for it.
    SetEvent(m_device->m_rxEvent);
}

void FakeSerialPort::queueAt(std::uint64_t clockMs, std::string_view bytes)
{
    {
        std::lock_guard lk(m_device->m_lock);
        m_device->m_scheduled.push_back({ clockMs, std::string(bytes) });
    }
    // A reader already asleep must shorten its wait if this time comes before its deadline.
    SetEvent(m_device->m_rxEvent);
}

void FakeSerialPort::setIntactBaud(DWORD baud)
{
    std::lock_guard lk(m_device->m_lock);
    m_device->m_intactBaud = baud;
}

void FakeSerialPort::answerWhenWritten(std::string trigger, std::string answer, std::uint64_t delayMs)
{
    std::lock_guard lk(m_device->m_lock);
    m_device->m_answers.push_back(
        { std::move(trigger), std::move(answer), delayMs, m_device->m_written.size(), false });
}

void FakeSerialPort::failOpen(DWORD error)
{
    std::lock_guard lk(m_device->m_lock);
    m_device->m_openError = error;
}

void FakeSerialPort::failSetState(DWORD error)
{
    std::lock_guard lk(m_device->m_lock);
    m_device->m_setStateError = error;
}

void FakeSerialPort::failWrites(DWORD error)
{
    std::lock_guard lk(m_device->m_lock);
    m_device->m_writeError = error;
}

// Replaces what is left of the capacity rather than adding to it, and wakes a stalled writer.
void FakeSerialPort::setWriteCapacity(std::size_t bytes)
{
    {
        std::lock_guard lk(m_device->m_lock);
        m_device->m_writeBudget = bytes;
    }
    SetEvent(m_device->m_txEvent);
}

void FakeSerialPort::unplug()
{
    {
        std::lock_guard lk(m_device->m_lock);
        m_device->m_plugged = false;
        // Counting each unplug is what keeps an old handle failing after replug.
        ++m_device->m_plugCount;
    }
    m_device->wake();
}

void FakeSerialPort::replug()
{
    std::lock_guard lk(m_device->m_lock);
    m_device->m_plugged = true;
}

std::vector<DCB> FakeSerialPort::statesSet() const
{
    std::lock_guard lk(m_device->m_lock);
    return m_device->m_states;
}

std::vector<COMMTIMEOUTS> FakeSerialPort::timeoutsSet() const
{
    std::lock_guard lk(m_device->m_lock);
    return m_device->m_timeouts;
}

std::string FakeSerialPort::written() const
{
    std::lock_guard lk(m_device->m_lock);
    return m_device->m_written;
}

int FakeSerialPort::opens() const
{
    std::lock_guard lk(m_device->m_lock);
    return m_device->m_opens;
}

// Follows open and close only; an unplugged port still counts as open until the program closes it.
bool FakeSerialPort::isOpen() const
{
    std::lock_guard lk(m_device->m_lock);
    return m_device->m_open;
}

bool FakeSerialPort::dtr() const
{
    std::lock_guard lk(m_device->m_lock);
    return m_device->m_dtr;
}

bool FakeSerialPort::rts() const
{
    std::lock_guard lk(m_device->m_lock);
    return m_device->m_rts;
}

bool FakeSerialPort::breakSet() const
{
    std::lock_guard lk(m_device->m_lock);
    return m_device->m_break;
}

DCB FakeSerialPort::currentState() const
{
    std::lock_guard lk(m_device->m_lock);
    return m_device->m_state;
}

} // namespace testsupport
