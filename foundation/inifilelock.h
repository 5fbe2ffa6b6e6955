// The lock under which an ini file is read and rewritten, so that two
// programs that change the same file (trekko, setting, initool, mkdevice)
// each write their own change onto the other's instead of over it.
//
// The lock is an exclusive flock(2) on the file itself: no file of its own
// lies beside the ini file. A rewrite replaces the file by a rename, so a
// program that waited for the lock may hold it on a file that is gone; the
// lock is taken again until the file locked is the one the path names. A
// program that rewrites the file in place takes the same lock for it.
//
// Held from before the file is read until after it was replaced. The lock
// is only as good as the programs that take it: a desktop editor does not,
// and is not kept out.
#pragma once

#include <string>

class IniFileLock {
public:
    // Locks the file at `hostPath`, waiting for another holder. A file that
    // does not exist is created empty when `createMissing` is set (as the
    // profile functions create a file they read), else left missing. Nothing
    // is locked when the file is missing, is no regular file or cannot be
    // opened: the caller goes on as it would without the lock.
    IniFileLock(const std::string& hostPath, bool createMissing);
    ~IniFileLock();
    IniFileLock(const IniFileLock&) = delete;
    IniFileLock& operator=(const IniFileLock&) = delete;

    // True when the lock is held.
    bool locked() const { return m_fd >= 0; }
    // The locked file, open for reading; -1 when nothing is locked.
    int fd() const { return m_fd; }
    // The file did not exist (and was not created).
    bool missing() const { return m_missing; }

    // After a write that failed: the file this lock created is removed
    // again while it is still empty and still the one the path names, so
    // that a write that could not be made leaves no file where none was.
    void removeCreatedFile();

private:
    std::string m_path;
    int m_fd = -1;
    bool m_missing = false;
    bool m_created = false;
};
