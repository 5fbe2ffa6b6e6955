#include "foundation/inifilelock.h"

#include "platform/files/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

IniFileLock::IniFileLock(const std::string& hostPath, bool createMissing)
{
    if (hostPath.empty())
        return;
    // A rewrite by another program between the open and the lock replaces
    // the file: the lock is then taken again on the new one. Each round
    // follows one finished rewrite, so the rounds are bounded in practice;
    // the bound only keeps a file replaced without end from holding us.
    for (int round = 0; round < 1000; ++round) {
        const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
        int fd = -1;
        m_created = false;
        if (createMissing) {
            fd = ::open(hostPath.c_str(), flags | O_CREAT | O_EXCL, 0644);
            m_created = fd >= 0;
        }
        if (fd < 0)
            fd = ::open(hostPath.c_str(), flags, 0644);
        if (fd < 0 && createMissing && errno == ENOENT)
            fd = ::open(hostPath.c_str(), flags | O_CREAT, 0644); // gone again in between
        if (fd < 0) {
            m_missing = errno == ENOENT;
            return;
        }
        struct stat opened { };
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return;
        }
        const platform::NamedLock lock = platform::lockNamedFile(fd, hostPath);
        if (lock == platform::NamedLock::Held) {
            m_fd = fd;
            m_path = hostPath;
            return;
        }
        if (lock == platform::NamedLock::Failed) {
            ::close(fd);
            return;
        }
        ::close(fd);
    }
}

void IniFileLock::removeCreatedFile()
{
    if (m_fd < 0 || !m_created)
        return;
    struct stat held { };
    struct stat named { };
    if (::fstat(m_fd, &held) == 0 && held.st_size == 0 && ::lstat(m_path.c_str(), &named) == 0
        && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        ::unlink(m_path.c_str());
    m_created = false;
}

IniFileLock::~IniFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
