/*
 * Opens a pseudo-terminal pair, sets it raw and enters the slave's path in the registry under the
 * port's name. Bytes written to the master, directly or from the feeder thread, can then be read
 * at the slave, and readWritten() collects what comes back. At most one feeder runs at a time,
 * steered by two atomic flags: m_stop asks it to end, m_feeding tells that it has not yet done so.
 */
#include "testsupport/platform/ptyport.h"

#include "platform/device/serial.h"
#include "platform/registry/registry.h"
#include "testsupport/platform/registryseed.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace testsupport {

PtyPort::PtyPort(int number)
    : m_number(number)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // An early return leaves m_slave at -1 and m_mapped false, so ok() reports the failure and the
    // destructor skips those steps.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return;
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return;
    m_slavePath = name;
    struct termios tio;
    if (::tcgetattr(m_master, &tio) != 0)
        return;
    ::cfmakeraw(&tio);
    // CLOCAL ignores modem control lines and CREAD enables receiving.
    tio.c_cflag |= CLOCAL | CREAD;
    if (::tcsetattr(m_master, TCSANOW, &tio) != 0)
        return;
    // Held open so that the pair lives on between opens of the port.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    const std::string path = m_slavePath;
    m_mapped = seedRegistryString(HKEY_LOCAL_MACHINE, platform::serial::kMappingKey,
        platform::serial::mappingValueName(number), std::u16string(path.begin(), path.end()));
}

PtyPort::~PtyPort()
{
    m_stop = true;
    // A feed that nobody reads any more blocks in its write: read the bytes
    // off the slave side until it has seen the stop.
    while (m_feeding && m_slave >= 0) {
        // The slave was opened non-blocking, so an empty line gives an error at once and the loop
        // naps for a millisecond before it looks at m_feeding again.
        char buffer[4096];
        if (::read(m_slave, buffer, sizeof buffer) <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waitFed();
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_mapped) {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, platform::serial::kMappingKey, 0, KEY_ALL_ACCESS, &key)
            == ERROR_SUCCESS) {
            RegDeleteValueW(key, platform::serial::mappingValueName(m_number).c_str());
            RegCloseKey(key);
        }
    }
}

bool PtyPort::write(std::string_view bytes)
{
    // A terminal may take only part of the bytes, so the rest is offered again; an interrupted
    // call is retried, any other failure ends the write.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void PtyPort::feed(std::string bytes, unsigned bytesPerSecond)
{
    // The earlier feed must end before m_stop is reset, and assigning to a thread that is still
    // joinable would terminate the program.
    waitFed();
    m_stop = false;
    // Set before the thread starts, so the destructor's drain loop cannot miss a feed that has yet
    // to run.
    m_feeding = true;
    m_feeder = std::thread([this, bytes = std::move(bytes), bytesPerSecond] {
        // Unpaced, the bytes go in pieces, so that a stop is seen between them.
        constexpr std::size_t kPiece = 4096;
        const auto start = std::chrono::steady_clock::now();
        std::size_t done = 0;
        while (done < bytes.size() && !m_stop) {
            std::size_t chunk = std::min(bytes.size() - done, kPiece);
            if (bytesPerSecond > 0) {
                chunk = 1;
                // Due times count from the start, so delays don't add up: at 1000 bytes a second,
                // byte 500 is due after 500000 microseconds.
                const auto due = start + std::chrono::microseconds(1000000ull * done / bytesPerSecond);
                std::this_thread::sleep_until(due);
            }
            if (!write(std::string_view(bytes).substr(done, chunk)))
                break;
            done += chunk;
        }
        m_feeding = false;
    });
}

bool PtyPort::feedFile(const std::string& hostPath, unsigned bytesPerSecond)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(hostPath, error))
        return false; // a folder would make the stream's first read fail hard
    std::ifstream in(hostPath, std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    feed(std::move(bytes), bytesPerSecond);
    return true;
}

void PtyPort::waitFed()
{
    if (m_feeder.joinable())
        m_feeder.join();
}

std::string PtyPort::readWritten(int waitMs)
{
    std::string out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // Keeps collecting until the deadline even after bytes have come, so a successful call takes
    // the whole of waitMs. An error or a hangup without data ends it early with what it has.
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        struct pollfd p = { m_master, POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 || !(p.revents & POLLIN))
            return out;
        char buffer[4096];
        ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool PtyPort::slaveAttributes(struct termios& tio) const
{
    return m_slave >= 0 && ::tcgetattr(m_slave, &tio) == 0;
}

void PtyPort::closeMaster()
{
    m_stop = true;
    // The feeder writes to m_master, so it is joined before the descriptor is closed and reset.
    waitFed();
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

} // namespace testsupport
