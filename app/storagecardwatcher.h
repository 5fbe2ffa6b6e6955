// Watches the FAT volumes: a volume mounted only writes a debug line; a
// volume removed (the storage card with the maps taken out) writes one,
// writes the pending preferences and restarts the device. The application
// starts it once the document stands and stops it when the program ends.
#pragma once

#include "platform/kernel/kernel.h"

#include <cstddef>
#include <string>

class StorageCardWatcher {
public:
    StorageCardWatcher() = default;
    ~StorageCardWatcher();
    StorageCardWatcher(const StorageCardWatcher&) = delete;
    StorageCardWatcher& operator=(const StorageCardWatcher&) = delete;

    // Opens the notification queue and starts the thread; false (with a
    // debug line) when the queue, the request or the thread cannot be made.
    bool start();
    // Closes the request and the queue, which ends the thread's wait, and
    // waits for the thread. Nothing when none runs.
    void stop();

    // The volume name of one notification record of `size` bytes: the name
    // within its byte count and the bytes read, up to the first null.
    static std::u16string volumeName(const BYTE* record, std::size_t size);
    // The debug line of a record, without its line breaks ("'%s' mounted"
    // or "'%s' unmounted"), at most 254 characters.
    static std::u16string noticeText(const std::u16string& volume, bool attached);

private:
    static DWORD threadProc(LPVOID self);
    void run();

    HANDLE m_queue {};
    HANDLE m_notifications {};
    HANDLE m_thread {};
};
