// Files inside mounted containers, as the cache's container-backed files
// (PlainFile) and the table opener open them.
//
// The container binding lives above this folder, in storage/ (SfsLibrary):
// each time it binds the container module it installs its file objects here.
// Before that no container file can be opened, and none could be: a container
// is mounted, and its files are read, only through that binding. The installed
// object lives for the whole process and is never removed.
#pragma once

#include <memory>

#include "mapdata/cache/irandomfile.h"
#include "platform/files/fileapi.h"
#include "platform/wintypes.h"

// An open mode is four indices into these tables. The readers open with
// access 0, share 1, creation 2 and flags 2: an existing file, read with
// random access, that others may read too.
inline constexpr DWORD kSfsAccess[] = { GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE };
inline constexpr DWORD kSfsShare[] = { 0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE };
inline constexpr DWORD kSfsCreation[] = { CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS };
inline constexpr DWORD kSfsFlags[] = { 0, FILE_FLAG_SEQUENTIAL_SCAN, FILE_FLAG_RANDOM_ACCESS };

class IContainerFiles {
public:
    virtual ~IContainerFiles() = default;
    // A closed file object that opens files inside mounted containers with
    // the modes above; null without memory.
    virtual std::unique_ptr<IRandomFile> newFile() = 0;
};

// Installs the binding's file objects; the object must outlive every caller.
void installContainerFiles(IContainerFiles* files);

// A closed container file object; null while no binding has installed one,
// or without memory.
std::unique_ptr<IRandomFile> newContainerFile();
