// Binding of the container module "ceSfs.dll" and the mount tables of its
// clients.
//
// Mounting a container found in folder F makes its files reachable, through
// the module's file calls, by F + "\" + name: the path the same file has as a
// plain file. Readers try the plain file first and fall back to the container.
//
// One process-wide binding, made on first use, holds the eight entry points and
// the set of mounted container paths; each client keeps its own table of the
// folders it mounted at. One lock guards the binding, the set of mounted paths,
// every table and the module calls that mount and unmount, so clients may
// mount and unmount from different threads.
#pragma once

#include <set>
#include <string>

#include "platform/modules/cesfs.h"
#include "platform/wintypes.h"

class SfsLibrary;

// The folders one client mounted containers at. Its destructor unmounts them
// (SfsLibrary::close).
class SfsMountTable {
public:
    SfsMountTable() = default;
    ~SfsMountTable();
    SfsMountTable(const SfsMountTable&) = delete;
    SfsMountTable& operator=(const SfsMountTable&) = delete;

    // A copy of the folders, for inspection.
    std::set<std::u16string> folders() const;

private:
    friend class SfsLibrary;
    std::set<std::u16string> m_folders; // exact, case-sensitive; guarded by the library's lock
};

class SfsLibrary {
public:
    // The entry points in their binding order.
    struct EntryPoints {
        SFS_CreateFile_t createFile;
        SFS_ReadFile_t readFile;
        SFS_WriteFile_t writeFile;
        SFS_SetFilePointer_t setFilePointer;
        SFS_CloseHandle_t closeHandle;
        SFS_Mount_t mount;
        SFS_UnMount_t unMount;
        SFS_GetLastError_t getLastError;
    };

    // Binds the module unless it is bound already. False when the module or
    // one of its eight entry points is missing; nothing is shown, and the next
    // call tries again.
    static bool instance();

    // Mounts a container at its folder (the path up to its last "\" or "/",
    // the whole path when it has neither) and records the folder in the table.
    // A null path only binds the module and gives false.
    static bool open(SfsMountTable& table, LPCWSTR containerPath);

    // Mounts a container unless its path was mounted already (then 0 without
    // calling the module); otherwise the module's result. A container the
    // module refused is not recorded, so a later call tries it again.
    static DWORD mount(
        SfsMountTable& table, LPCWSTR containerPath, LPCWSTR folder, DWORD access, DWORD arg1, DWORD arg2);

    // Binds first (false when that fails). An empty or null path asks whether
    // this client has mounted anything; any other whether that exact container
    // path is mounted.
    static bool isAvailable(SfsMountTable& table, LPCWSTR path);
    static bool isMounted(SfsMountTable& table, LPCWSTR containerPath);

    // Unmounts each folder of the table; the folders that succeeded leave it.
    // The result is that of the last folder tried (true for an empty table).
    static bool unmountUnused(SfsMountTable& table);

    // Unmounts every container whose folder is exactly `folder`, whichever
    // client mounted it. False when none is mounted there or the module refused.
    static bool unmountFolder(SfsMountTable& table, LPCWSTR folder);

    // unmountUnused, then the table is emptied.
    static void close(SfsMountTable& table);

    // The bound entry points, or null while the module is not bound.
    static const EntryPoints* entryPoints();

    // For tests: forgets the binding and the mounted paths and frees the
    // module, so that the next call binds again.
    static void resetForTests();
};

// Mounts every "*.sfs" file of a folder (the name without regard to case;
// folders are skipped) and tells whether the table holds a mount afterwards.
bool mountFolderContainers(SfsMountTable& table, LPCWSTR folder);
