/*
 * Runs a thread that sleeps on a message queue into which the system puts a record for each FAT
 * volume that comes or goes. The thread turns a record into a debug line and, for a removal, goes
 * on to save and restart. start() makes the queue, the request and the thread in that order, and
 * stop() closes the queue to end the thread before it waits for it. The two static text helpers
 * touch no member.
 */
#include "app/storagecardwatcher.h"

#include "controls/sharedcontrols.h"
#include "foundation/debugtrace.h"
#include "foundation/prefstore.h"
#include "platform/device/device.h"
#include "platform/kernel/threads.h"
#include "platform/kernel/waits.h"

#include <cstring>

namespace {

// The largest notification record read: the header and 278 name units.
constexpr DWORD kLargestRecord = 584;
// The debug line's buffer held 255 characters with its null.
constexpr std::size_t kLongestNotice = 254;

// Both fields are four bytes wide and lie inside the header: the name's byte count fills bytes 24
// to 27, and the name follows at 28.
constexpr std::size_t kAttachedOffset = 20;
constexpr std::size_t kNameBytesOffset = 24;

} // namespace

// The thread works on this object, so it must have ended before the members go.
StorageCardWatcher::~StorageCardWatcher() { stop(); }

std::u16string StorageCardWatcher::volumeName(const BYTE* record, std::size_t size)
{
    if (!record || size <= kDevDetailHeaderSize)
        return {};
    std::int32_t nameBytes = 0;
    std::memcpy(&nameBytes, record + kNameBytesOffset, sizeof nameBytes);
    // The smaller of the bytes present and the stated count wins; a negative count is ignored.
    // With 12 bytes after the header and a count of 8, four units are read. An odd last byte is
    // dropped by the loop's condition.
    std::size_t bytes = size - kDevDetailHeaderSize;
    if (nameBytes >= 0 && static_cast<std::size_t>(nameBytes) < bytes)
        bytes = static_cast<std::size_t>(nameBytes);
    std::u16string name;
    for (std::size_t i = 0; i + 2 <= bytes; i += 2) {
        char16_t unit = 0;
        std::memcpy(&unit, record + kDevDetailHeaderSize + i, sizeof unit);
        if (unit == 0)
            break;
        name.push_back(unit);
    }
    return name;
}

std::u16string StorageCardWatcher::noticeText(const std::u16string& volume, bool attached)
{
    const std::u16string tail = attached ? u"' mounted" : u"' unmounted";
    // One place is for the opening quote. The mounted tail has 9 characters, which leaves 244 for
    // the name: 1 + 244 + 9 = 254. The unmounted tail has 11 and leaves 242.
    const std::size_t room = kLongestNotice - 1 - tail.size();
    return u"'" + volume.substr(0, room) + tail;
}

bool StorageCardWatcher::start()
{
    if (m_thread)
        return true;
    MSGQUEUEOPTIONS options {};
    options.dwSize = sizeof options;
    options.dwFlags = 0;
    options.dwMaxMessages = 0;
    options.cbMaxMessage = 4096;
    options.bReadAccess = TRUE;
    m_queue = CreateMsgQueue(nullptr, &options);
    if (!m_queue) {
        DebugTrace(u"StorageCardWatcher: no message queue (error %u); storage cards are not watched\n",
            static_cast<unsigned>(GetLastError()));
        return false;
    }
    m_notifications = RequestDeviceNotifications(&FATFS_MOUNT_GUID, m_queue, TRUE);
    if (!m_notifications)
        DebugTrace(u"StorageCardWatcher: no device notifications (error %u)\n",
            static_cast<unsigned>(GetLastError()));
    // Comes last because run() reads m_queue as soon as the thread starts.
    m_thread = CreateThread(nullptr, 0, &StorageCardWatcher::threadProc, this, 0, nullptr);
    if (!m_thread) {
        DebugTrace(u"StorageCardWatcher: no thread (error %u)\n", static_cast<unsigned>(GetLastError()));
        stop();
        return false;
    }
    return true;
}

void StorageCardWatcher::stop()
{
    if (m_notifications) {
        CloseHandle(m_notifications);
        m_notifications = nullptr;
    }
    if (m_queue) {
        // Wakes the thread's wait, which then fails and ends the thread.
        CloseMsgQueue(m_queue);
    }
    if (m_thread) {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    // Cleared only once the thread has ended, so run() cannot pick up a null queue.
    m_queue = nullptr;
}

DWORD StorageCardWatcher::threadProc(LPVOID self)
{
    static_cast<StorageCardWatcher*>(self)->run();
    return 0;
}

void StorageCardWatcher::run()
{
    const HANDLE queue = m_queue;
    for (;;) {
        if (WaitForSingleObject(queue, INFINITE) != WAIT_OBJECT_0)
            return;
        BYTE record[kLargestRecord];
        DWORD read = 0;
        DWORD flags = 0;
        // The time-out of 0 keeps the read from blocking; the waiting is done above, where closing
        // the queue can end it.
        if (!ReadMsgQueue(queue, record, sizeof record, &read, 0, &flags))
            continue;
        // A shorter record would leave the flag or the count unwritten in the buffer.
        if (read < kDevDetailHeaderSize)
            continue;
        BOOL attached = FALSE;
        std::memcpy(&attached, record + kAttachedOffset, sizeof attached);
        const std::u16string text = noticeText(volumeName(record, read), attached != FALSE);
        if (attached) {
            DebugTrace(u"%s\n\n", text.c_str());
            continue;
        }
        // From here on it is a removal. Saving runs on this thread, and its failure is only
        // traced: the restart follows either way.
        DebugTrace(u"%s\n", text.c_str());
        // What the program has not written yet would be lost with the
        // restart.
        if (!PrefStore::instance().flushAll())
            DebugTrace(u"StorageCardWatcher: the preferences could not all be written\n");
        halReboot();
    }
}
