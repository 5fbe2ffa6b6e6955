// Replacing a folder of many files (a data set) as one step: the new folder
// is filled under a hidden name beside the one it replaces, flushed to the
// disk, and exchanged with it (renameat2 RENAME_EXCHANGE), so that whenever
// the process is killed or the power goes, the folder's name leads to the
// old folder or to the new one, whole.
//
//   platform::FolderInstall install;
//   if (!install.begin(target))             // errno tells why
//       ...
//   ... fill install.copyPath() ...
//   if (!install.place())                   // nothing moved; errno tells why
//       ...
//   ... record the new folder where it is named (a setting); on failure
//       return: the destructor puts the old folder back ...
//   install.commit();                       // the old folder goes
//
// One install of a folder runs at a time (a lock file beside it). An install
// that was killed leaves hidden folders beside the target (see
// isFolderInstallName) and its lock file; the next install of the same
// folder removes them, and the searches for data folders pass them by.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whether `name`, the last name of a path, is one an install gives its
// hidden folders: ".NAME.init-XXXXXX", the new folder while it is filled
// (and the old one between the exchange and its removal), or
// ".NAME.old-XXXXXX", the old folder set aside where the file system cannot
// exchange two folders. NAME is not empty; XXXXXX are six ASCII letters or
// digits. Nothing else is such a name: not ".NAME", nor ".NAME.init-" with
// five or seven characters after it.
[[nodiscard]] bool isFolderInstallName(std::string_view name);
[[nodiscard]] bool isFolderInstallName(std::u16string_view name);

// Whether `name` is one an install gives its lock file, ".NAME.lock" (NAME
// not empty; "lock" in any case, as the device does not tell names apart by
// case).
[[nodiscard]] bool isFolderInstallLockName(std::string_view name);

// The search pattern (with "?") of the old folders of `name` that installs set
// aside, ".NAME.old-??????"; a name it matches is one of them when
// isFolderInstallName holds for it too.
[[nodiscard]] std::u16string setAsidePattern(std::u16string_view name);

class FolderInstall {
public:
    // A hidden folder that could not be removed, and errno telling why.
    struct Unremoved {
        std::string path;
        int error = 0;
    };

    FolderInstall() = default;
    FolderInstall(const FolderInstall&) = delete;
    FolderInstall& operator=(const FolderInstall&) = delete;
    // Without commit() the install is undone: a new folder already placed
    // goes back to its hidden name and the old one into its place; then the
    // new folder is removed. Last, the install's lock goes.
    ~FolderInstall();

    // Starts the install of the folder `hostPath`, which need not exist (its
    // parent must); where it exists it must be a folder, not a symbolic link
    // (ENOTDIR). First the install takes its lock, the file ".NAME.lock"
    // beside the folder (flock, which the kernel lets go when the process
    // ends however it ends; the file is removed at the install's end): while
    // another install of the same folder runs, begin() fails at once with
    // EWOULDBLOCK and changes nothing. Then what killed installs of the same
    // folder left goes: each of its hidden folders is removed, except that
    // where the folder itself is missing, an old folder set aside ("old-") is
    // put back in its place; what cannot be removed is listed in
    // unremoved(). Then the hidden folder for the new content is made, with
    // the mode the umask gives (0777 less the umask). False with errno when
    // the lock or the folder cannot be made.
    [[nodiscard]] bool begin(const std::string& hostPath);

    // The hidden folder to fill; empty before begin().
    const std::string& copyPath() const { return m_copy; }

    // The lock file, once begin() has come to it, also where it could not be
    // made or taken; empty before. Whether begin() holds it.
    const std::string& lockPath() const { return m_lockPath; }
    bool locked() const { return m_lock >= 0; }

    // Flushes every file and folder below copyPath() to the disk, then puts
    // the new folder in place: exchanged with the folder there, or renamed
    // into its place where nothing is (never over something that appeared
    // meanwhile; something there that is no folder fails with ENOTDIR). On a
    // file system that cannot exchange two folders the old one is renamed
    // aside (".NAME.old-XXXXXX") and the new one into its place: two renames,
    // between which the name leads nowhere. A process killed there leaves
    // the old folder aside, whole, and the next begin() of the same folder
    // puts it back. The renames are flushed to the disk. False with errno,
    // nothing moved.
    [[nodiscard]] bool place();

    // Keeps the new folder (after place()) and removes the old one; an old
    // folder that cannot be removed stays under its hidden name and is
    // listed in unremoved() (the next install of the folder tries again).
    void commit();

    // The hidden folders begin() and commit() could not remove.
    const std::vector<Unremoved>& unremoved() const { return m_unremoved; }

private:
    enum class State { Filling, Exchanged, Renamed, SetAside, Committed };

    void undo();
    void removeLeftovers();
    void removeHidden(const std::string& path);

    std::string m_target;
    std::string m_copy; // the new folder; after an exchange the old one
    std::string m_aside; // the old folder, renamed aside
    std::string m_lockPath;
    int m_lock = -1;
    State m_state = State::Filling;
    std::vector<Unremoved> m_unremoved;
};

} // namespace platform
