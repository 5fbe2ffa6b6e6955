/*
 * Drives a host terminal through termios, ioctl and poll as the back-end of a serial port, and
 * translates between DCB records and terminal settings. Transfers do not block; waiting is done
 * separately in poll, which watches the terminal together with an eventfd so that another thread
 * can end the wait. Settings must pass dcbApplicable before they reach the terminal, because the
 * conversion does not check them again. Once the terminal is known to be lost, a shared flag makes
 * later transfers and control calls fail without touching it.
 */
#include "platform/device/serialhost.h"

#include "platform/kernel/lasterror.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::serial {
namespace {

struct SpeedEntry {
    DWORD baud;
    speed_t speed;
};

// Rates are matched exactly, in both directions. The Windows rates 14400, 56000, 128000 and 256000
// have no row, so dcbApplicable refuses them.
const SpeedEntry kSpeeds[] = {
    { 50, B50 },
    { 75, B75 },
    { 110, B110 },
    { 134, B134 },
    { 150, B150 },
    { 200, B200 },
    { 300, B300 },
    { 600, B600 },
    { 1200, B1200 },
    { 1800, B1800 },
    { 2400, B2400 },
    { 4800, B4800 },
    { 9600, B9600 },
    { 19200, B19200 },
    { 38400, B38400 },
    { 57600, B57600 },
    { 115200, B115200 },
    { 230400, B230400 },
    { 460800, B460800 },
    { 500000, B500000 },
    { 576000, B576000 },
    { 921600, B921600 },
    { 1000000, B1000000 },
    { 1152000, B1152000 },
    { 1500000, B1500000 },
    { 2000000, B2000000 },
    { 2500000, B2500000 },
    { 3000000, B3000000 },
    { 3500000, B3500000 },
    { 4000000, B4000000 },
};

DWORD errorOfErrno(int err)
{
    switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// A line or break request that the terminal has no line for (a
// pseudo-terminal) is accepted: the state is recorded by the caller.
bool noSuchLine(int err) { return err == ENOTTY || err == EINVAL || err == ENOTSUP; }

// This clock does not jump when the system time is set. waitFor compares deadlines with it
// directly, so nowMs must return the same clock.
std::uint64_t steadyMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

class HostTerminal final : public SerialDevice {
public:
    explicit HostTerminal(std::string path)
        : m_path(std::move(path))
    {
    }
    ~HostTerminal() override { close(); }

    DWORD open(DCB& state) override
    {
        // Only a character device that is a terminal is opened: never a
        // regular file (init sentences would be written into it) and never a
        // FIFO (the open would block).
        struct stat st;
        if (::stat(m_path.c_str(), &st) != 0)
            return errorOfErrno(errno);
        if (!S_ISCHR(st.st_mode))
            return ERROR_FILE_NOT_FOUND;
        // O_NONBLOCK keeps the open from waiting for a carrier and makes reads and writes return
        // EAGAIN instead of blocking. O_NOCTTY stops the port from becoming the process's
        // controlling terminal.
        int fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return errorOfErrno(errno);
        struct stat opened;
        // The path could name something else by the time it is opened, so the descriptor itself is
        // checked again.
        if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || !::isatty(fd)) {
            ::close(fd);
            return ERROR_FILE_NOT_FOUND;
        }
        // Keeps out other processes that lock the device the same way; closing the descriptor
        // releases the lock. errno is saved first because close() may change it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            return err == EWOULDBLOCK ? ERROR_ACCESS_DENIED : errorOfErrno(err);
        }
        struct termios tio;
        if (::tcgetattr(fd, &tio) != 0) {
            ::close(fd);
            return ERROR_FILE_NOT_FOUND;
        }
        ::cfmakeraw(&tio);
        // CLOCAL ignores the modem status lines, so a missing carrier does not count as a hang-up,
        // and CREAD turns the receiver on.
        tio.c_cflag |= CLOCAL | CREAD;
        if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
            int err = errno;
            ::close(fd);
            return errorOfErrno(err);
        }
        ::ioctl(fd, TIOCEXCL);
        // One eventfd for each direction: a wait consumes its wake, so with a shared one a reader
        // could swallow the wake meant for the writer.
        m_rxWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_txWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_rxWake < 0 || m_txWake < 0) {
            ::close(fd);
            closeWakes();
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        m_fd = fd;
        m_lost = false;
        m_dtr = true;
        m_rts = true;
        // A terminal without modem lines fails this request and keeps the assumed raised state.
        // stateOf reads both members, so they have to be settled before it runs.
        int lines = 0;
        if (::ioctl(fd, TIOCMGET, &lines) == 0) {
            m_dtr = (lines & TIOCM_DTR) != 0;
            m_rts = (lines & TIOCM_RTS) != 0;
        }
        state = stateOf(tio);
        return ERROR_SUCCESS;
    }

    // Must not run while another call uses the descriptors, since the host may reuse their numbers
    // at once; PortObject sees to this by closing in its destructor. A second call finds -1 and
    // does nothing.
    void close() override
    {
        if (m_fd >= 0) {
            ::ioctl(m_fd, TIOCNXCL);
            ::close(m_fd);
            m_fd = -1;
        }
        closeWakes();
    }

    DWORD setState(const DCB& dcb) override
    {
        if (m_lost)
            return ERROR_GEN_FAILURE;
        // Starts from the current settings and clears the bits the record controls, so raw mode
        // survives. The changes are gathered first and handed over in one tcsetattr call.
        struct termios tio;
        if (::tcgetattr(m_fd, &tio) != 0)
            return lose(errno);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | IXON | IXOFF);
        static const tcflag_t sizes[] = { CS5, CS6, CS7, CS8 };
        // ByteSize has to be 5 to 8 here: 8 gives index 3, CS8, and another value would read
        // outside the table.
        tio.c_cflag |= sizes[dcb.ByteSize - 5];
        switch (dcb.Parity) {
        case ODDPARITY:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            tio.c_cflag |= PARENB;
            break;
        // CMSPAR makes the parity bit constant: 1 with PARODD (mark), 0 without it (space).
        case MARKPARITY:
            tio.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case SPACEPARITY:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
        if (dcb.fParity)
            tio.c_iflag |= INPCK;
        if (dcb.StopBits != ONESTOPBIT)
            tio.c_cflag |= CSTOPB;
        // CRTSCTS switches both directions together, so asking for either CTS output flow or RTS
        // handshake turns on both.
        if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
            tio.c_cflag |= CRTSCTS;
        if (dcb.fOutX)
            tio.c_iflag |= IXON;
        if (dcb.fInX)
            tio.c_iflag |= IXOFF;
        tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
        tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
        // An unknown rate would come back as B0, which tells the terminal to hang up, so the rate
        // must have been checked before.
        const speed_t speed = hostSpeed(dcb.BaudRate);
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
            return errno == EIO ? lose(errno) : ERROR_INVALID_PARAMETER;
        // Lines are moved after the settings are in. With RTS handshake the driver controls RTS,
        // so it is left alone here.
        DWORD error = ERROR_SUCCESS;
        if (dcb.fDtrControl == DTR_CONTROL_ENABLE || dcb.fDtrControl == DTR_CONTROL_DISABLE)
            error = setLine(TIOCM_DTR, dcb.fDtrControl == DTR_CONTROL_ENABLE);
        if (error == ERROR_SUCCESS
            && (dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_DISABLE))
            error = setLine(TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE);
        return error;
    }

    std::uint64_t nowMs() override { return steadyMs(); }

    // `size` must be above 0, because a read that returns 0 bytes is taken as a hang-up. EAGAIN is
    // the normal answer when nothing has arrived and becomes 0 for the caller.
    long readSome(void* buffer, std::size_t size, DWORD& error) override
    {
        if (m_lost) {
            error = ERROR_GEN_FAILURE;
            return -1;
        }
        for (;;) {
            ssize_t n = ::read(m_fd, buffer, size);
            if (n > 0)
                return static_cast<long>(n);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return 0;
            // End of input (a hang-up) or EIO: the device is gone.
            error = lose(n < 0 ? errno : EIO);
            return -1;
        }
    }

    // May take fewer bytes than offered, and writePort then offers the rest. EAGAIN, a full output
    // queue, becomes 0.
    long writeSome(const void* buffer, std::size_t size, DWORD& error) override
    {
        if (m_lost) {
            error = ERROR_GEN_FAILURE;
            return -1;
        }
        for (;;) {
            ssize_t n = ::write(m_fd, buffer, size);
            if (n >= 0)
                return static_cast<long>(n);
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return 0;
            error = lose(errno);
            return -1;
        }
    }

    WaitResult waitReadable(std::uint64_t deadlineMs) override
    {
        return waitFor(POLLIN, m_rxWake, deadlineMs);
    }
    WaitResult waitWritable(std::uint64_t deadlineMs) override
    {
        return waitFor(POLLOUT, m_txWake, deadlineMs);
    }

    // An eventfd stays readable until it is read, so a wake sent just before poll starts still
    // ends that wait.
    void wake() override
    {
        const std::uint64_t one = 1;
        if (m_rxWake >= 0)
            (void)!::write(m_rxWake, &one, sizeof one);
        if (m_txWake >= 0)
            (void)!::write(m_txWake, &one, sizeof one);
    }

    DWORD drain() override
    {
        if (m_lost)
            return ERROR_GEN_FAILURE;
        // A signal can interrupt tcdrain before the output is out, so EINTR starts it again.
        while (::tcdrain(m_fd) != 0) {
            if (errno != EINTR)
                return lose(errno);
        }
        return ERROR_SUCCESS;
    }

    DWORD purge(DWORD flags) override
    {
        if (m_lost)
            return ERROR_GEN_FAILURE;
        if ((flags & PURGE_RXCLEAR) && ::tcflush(m_fd, TCIFLUSH) != 0)
            return lose(errno);
        if ((flags & PURGE_TXCLEAR) && ::tcflush(m_fd, TCOFLUSH) != 0)
            return lose(errno);
        return ERROR_SUCCESS;
    }

    DWORD escape(DWORD function) override
    {
        if (m_lost)
            return ERROR_GEN_FAILURE;
        switch (function) {
        case SETRTS:
        case CLRRTS:
            return setLine(TIOCM_RTS, function == SETRTS);
        case SETDTR:
        case CLRDTR:
            return setLine(TIOCM_DTR, function == SETDTR);
        case SETBREAK:
        case CLRBREAK:
            if (::ioctl(m_fd, function == SETBREAK ? TIOCSBRK : TIOCCBRK) != 0 && !noSuchLine(errno))
                return lose(errno);
            return ERROR_SUCCESS;
        case SETXOFF:
        case SETXON:
            // TCOOFF suspends the terminal's output and TCOON resumes it.
            if (::tcflow(m_fd, function == SETXOFF ? TCOOFF : TCOON) != 0 && !noSuchLine(errno))
                return lose(errno);
            return ERROR_SUCCESS;
        default:
            return ERROR_INVALID_PARAMETER;
        }
    }

private:
    // Undoes the mapping of setState for the settings found at open. CRTSCTS reads as CTS output
    // flow and RTS handshake together, and then m_rts is not consulted.
    DCB stateOf(const struct termios& tio) const
    {
        DCB dcb {};
        dcb.DCBlength = sizeof(DCB);
        dcb.BaudRate = baudOf(::cfgetospeed(&tio));
        dcb.fBinary = 1;
        dcb.fParity = (tio.c_iflag & INPCK) ? 1 : 0;
        dcb.fOutxCtsFlow = (tio.c_cflag & CRTSCTS) ? 1 : 0;
        dcb.fOutX = (tio.c_iflag & IXON) ? 1 : 0;
        dcb.fInX = (tio.c_iflag & IXOFF) ? 1 : 0;
        dcb.fDtrControl = m_dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        dcb.fRtsControl = (tio.c_cflag & CRTSCTS) ? RTS_CONTROL_HANDSHAKE
            : m_rts                               ? RTS_CONTROL_ENABLE
                                                  : RTS_CONTROL_DISABLE;
        switch (tio.c_cflag & CSIZE) {
        case CS5:
            dcb.ByteSize = 5;
            break;
        case CS6:
            dcb.ByteSize = 6;
            break;
        case CS7:
            dcb.ByteSize = 7;
            break;
        default:
            dcb.ByteSize = 8;
            break;
        }
        if (!(tio.c_cflag & PARENB))
            dcb.Parity = NOPARITY;
        else if (tio.c_cflag & CMSPAR)
            dcb.Parity = (tio.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
        else
            dcb.Parity = (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
        // CSTOPB reads as 1.5 stop bits with 5-bit bytes and as 2 with longer ones.
        dcb.StopBits = !(tio.c_cflag & CSTOPB) ? ONESTOPBIT : dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
        dcb.XonChar = static_cast<char>(tio.c_cc[VSTART]);
        dcb.XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
        return dcb;
    }

    // TIOCMBIS and TIOCMBIC change just the bits passed, so moving DTR leaves RTS as it is, and
    // the reverse.
    DWORD setLine(int line, bool raise)
    {
        if (::ioctl(m_fd, raise ? TIOCMBIS : TIOCMBIC, &line) != 0 && !noSuchLine(errno))
            return lose(errno);
        return ERROR_SUCCESS;
    }

    // A failure of the terminal itself: from now on the port reports the
    // device as gone.
    DWORD lose(int err)
    {
        // These errors are taken to mean the terminal is gone. Others, such as EINVAL, fail the
        // current call but leave the port usable.
        if (err == EIO || err == ENXIO || err == ENODEV || err == EBADF)
            m_lost = true;
        return ERROR_GEN_FAILURE;
    }

    WaitResult waitFor(short events, int wakeFd, std::uint64_t deadlineMs)
    {
        for (;;) {
            int timeout = -1;
            if (deadlineMs != kNoDeadline) {
                const std::uint64_t now = steadyMs();
                if (now >= deadlineMs)
                    return WaitResult::TimedOut;
                const std::uint64_t left = deadlineMs - now;
                // poll takes an int, so long waits are cut into slices of at most a minute: 150000
                // ms becomes 60000, 60000 and 30000. After a slice without events the loop works
                // out what is left.
                timeout = left > 60000 ? 60000 : static_cast<int>(left);
            }
            struct pollfd fds[2] = { { m_fd, events, 0 }, { wakeFd, POLLIN, 0 } };
            int n = ::poll(fds, 2, timeout);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return WaitResult::Ready;
            }
            // The wake is looked at before the data. Reading the eventfd resets it to 0, so
            // several wakes merge into one and the next wait starts afresh.
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                (void)!::read(wakeFd, &count, sizeof count);
                return WaitResult::Woken;
            }
            // Hang-ups and errors end the wait too, because the following read or write is what
            // turns them into a lost device.
            if (fds[0].revents & (events | POLLHUP | POLLERR | POLLNVAL))
                return WaitResult::Ready;
        }
    }

    void closeWakes()
    {
        if (m_rxWake >= 0)
            ::close(m_rxWake);
        if (m_txWake >= 0)
            ::close(m_txWake);
        m_rxWake = m_txWake = -1;
    }

    const std::string m_path;
    int m_fd = -1;
    int m_rxWake = -1;
    int m_txWake = -1;
    // Atomic because the reader, the writer and control calls may set or test it from different
    // threads.
    std::atomic<bool> m_lost { false };
    bool m_dtr = true;
    bool m_rts = true;
};

} // namespace

speed_t hostSpeed(DWORD baud)
{
    for (const SpeedEntry& e : kSpeeds)
        if (e.baud == baud)
            return e.speed;
    return B0;
}

// A terminal can be at a speed that has no row when it is opened; its state then shows a rate of
// 0.
DWORD baudOf(speed_t speed)
{
    for (const SpeedEntry& e : kSpeeds)
        if (e.speed == speed)
            return e.baud;
    return 0;
}

bool dcbApplicable(const DCB& dcb)
{
    if (hostSpeed(dcb.BaudRate) == B0)
        return false;
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8)
        return false;
    if (dcb.Parity > SPACEPARITY)
        return false;
    // 1.5 stop bits pass with 5-bit bytes alone; with longer bytes the same host flag means 2.
    if (dcb.StopBits > TWOSTOPBITS || (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5))
        return false;
    // setState has no mapping for DTR handshake or RTS toggle, so both are refused instead of
    // being silently dropped. RTS handshake passes, as CRTSCTS covers it.
    if (dcb.fDtrControl != DTR_CONTROL_ENABLE && dcb.fDtrControl != DTR_CONTROL_DISABLE)
        return false;
    if (dcb.fRtsControl == RTS_CONTROL_TOGGLE)
        return false;
    return true;
}

// Touches no device yet; a wrong path shows up when open() runs.
std::shared_ptr<SerialDevice> makeHostTerminal(std::string path)
{
    return std::make_shared<HostTerminal>(std::move(path));
}

} // namespace platform::serial
