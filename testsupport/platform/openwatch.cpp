/*
 * Reads inotify events for a whole folder and counts the opens whose name and kind match the
 * entry.
 */
#include "testsupport/platform/openwatch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

OpenWatch::OpenWatch(const std::string& hostFolder, std::string name, Kind kind)
    : m_name(std::move(name))
    , m_kind(kind)
    , m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    // The closes too: two opens in a row, unread, would be merged into one.
    m_watching = m_fd >= 0 && inotify_add_watch(m_fd, hostFolder.c_str(), IN_OPEN | IN_CLOSE) >= 0;
}

OpenWatch::~OpenWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int OpenWatch::take()
{
    if (m_fd < 0)
        return 0;
    const bool folder = m_kind == Kind::Folder;
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    // The descriptor is non-blocking, so the read fails once the queue is empty and the loop ends
    // without waiting.
    while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events on the watched folder itself carry no name and are passed over.
            if ((event->mask & IN_OPEN) && ((event->mask & IN_ISDIR) != 0) == folder && event->len > 0
                && m_name == event->name)
                ++opens;
            // Events vary in size: len covers the name with its padding.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return opens;
}

} // namespace testsupport
