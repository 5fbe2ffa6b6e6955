// Binding of the container module "ceSfs.dll" and the mount tables of its
// clients.
//
// Mounting a container found in folder F makes its files reachable, through
// the module's file calls, by F + "\" + name: the path the same file has as a
// plain file. Readers try the plain file first and fall back to the container.
//
// One process-wide binding, made on first use, holds the eight entry points and
// the mounted containers; each client keeps its own table of the folders it
// mounted at. Several clients may mount from one folder (a road network and a
// map database often share one): every client that mounts a container holds a
// claim on it, a client's unmount gives up only its own claims, and the module
// unmounts a folder when the last claim on its containers goes. Container and
// folder paths compare as the module compares them: without regard to case,
// with "\" and "/" alike.
//
// One lock guards the binding, the mounted containers, every table and the
// module calls that mount and unmount, so clients may mount and unmount from
// different threads.
#pragma once

#include <set>
#include <string>

#include "platform/modules/cesfs.h"
#include "platform/wintypes.h"

class SfsLibrary;

// The folders one client mounted containers at. Its destructor gives up the
// client's claims (SfsLibrary::close).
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
    // One spelling per folder, as first mounted; guarded by the library's lock.
    std::set<std::u16string> m_folders;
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
    [[nodiscard]] static bool instance();

    // Mounts a container at its folder (the path up to its last "\" or "/",
    // the whole path when it has neither) and records the folder in the table.
    // A null path only binds the module and gives false.
    [[nodiscard]] static bool open(SfsMountTable& table, LPCWSTR containerPath);

    // The table claims the container at the folder: 1 when it is mounted there
    // already for another client (the module is not called), 0 when this table
    // holds it already, otherwise the module's result. A container the module
    // refused is not recorded, so a later call tries it again. The claim lasts
    // until the table gives up the folder or ends.
    [[nodiscard]] static DWORD mount(
        SfsMountTable& table, LPCWSTR containerPath, LPCWSTR folder, DWORD access, DWORD arg1, DWORD arg2);

    // Binds first (false when that fails). An empty or null path asks whether
    // this client has mounted anything; any other whether that container is
    // mounted, by whichever client.
    [[nodiscard]] static bool isAvailable(SfsMountTable& table, LPCWSTR path);
    [[nodiscard]] static bool isMounted(SfsMountTable& table, LPCWSTR containerPath);

    // unmountFolder for each folder of the table. The result is that of the
    // last folder tried (true for an empty table).
    [[nodiscard]] static bool unmountUnused(SfsMountTable& table);

    // Gives up the table's claims on the containers mounted at `folder` and
    // takes the folder out of the table; the last claim of any client on that
    // folder unmounts it. False, with nothing changed, when the table holds no
    // container there or the module refused.
    [[nodiscard]] static bool unmountFolder(SfsMountTable& table, LPCWSTR folder);

    // unmountUnused, then every claim the table still holds is given up and
    // the table is emptied.
    static void close(SfsMountTable& table);

    // The bound entry points, or null while the module is not bound.
    static const EntryPoints* entryPoints();

    // For tests: forgets the binding and the mounted paths and frees the
    // module, so that the next call binds again.
    static void resetForTests();
};

// Mounts every "*.sfs" file of a folder (the name without regard to case;
// folders are skipped) and tells whether the table holds a mount afterwards.
[[nodiscard]] bool mountFolderContainers(SfsMountTable& table, LPCWSTR folder);
