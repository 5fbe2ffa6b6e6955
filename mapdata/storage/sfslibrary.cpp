#include "mapdata/storage/sfslibrary.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "platform/files/find.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/modules/modules.h"

namespace {

struct Binding {
    SfsLibrary::EntryPoints entries;
    HMODULE module;
    std::set<std::u16string> mounted; // exact, case-sensitive
};

struct State {
    std::mutex lock;
    // Written under the lock; read without it by the file calls.
    std::atomic<Binding*> bound { nullptr };
};

// Never destroyed: clients with static storage may unmount at exit.
State& state()
{
    static platform::NeverDestroyed<State> s;
    return *s;
}

template <class F> bool lookup(HMODULE module, const char16_t* name, F& out)
{
    out = reinterpret_cast<F>(GetProcAddressW(module, name));
    return out != nullptr;
}

Binding* bind()
{
    HMODULE module = LoadLibraryW(u"ceSfs.dll");
    if (!module)
        return nullptr;
    SfsLibrary::EntryPoints e {};
    // All eight must be there, SFS_GetLastError too although nothing calls it.
    const bool complete = lookup(module, u"SFS_CreateFile", e.createFile)
        && lookup(module, u"SFS_ReadFile", e.readFile) && lookup(module, u"SFS_WriteFile", e.writeFile)
        && lookup(module, u"SFS_SetFilePointer", e.setFilePointer)
        && lookup(module, u"SFS_CloseHandle", e.closeHandle) && lookup(module, u"SFS_Mount", e.mount)
        && lookup(module, u"SFS_UnMount", e.unMount) && lookup(module, u"SFS_GetLastError", e.getLastError);
    Binding* binding = complete ? new (std::nothrow) Binding { e, module, {} } : nullptr;
    if (!binding)
        FreeLibrary(module);
    return binding;
}

std::u16string folderOf(std::u16string_view path)
{
    std::size_t cut = path.find_last_of(u"\\/");
    return std::u16string(cut == std::u16string_view::npos ? path : path.substr(0, cut));
}

// The callers hold the lock.
DWORD mountLocked(Binding* b, LPCWSTR containerPath, LPCWSTR folder, DWORD access, DWORD arg1, DWORD arg2)
{
    auto [it, inserted] = b->mounted.emplace(containerPath);
    if (!inserted)
        return 0;
    DWORD result = b->entries.mount(containerPath, folder, access, arg1, arg2);
    if (result != 1)
        b->mounted.erase(it); // not mounted: a later open may try it again
    return result;
}

bool unmountFolderLocked(Binding* b, const std::u16string& folder)
{
    if (!b)
        return false;
    std::vector<std::set<std::u16string>::iterator> matches;
    for (auto it = b->mounted.begin(); it != b->mounted.end(); ++it)
        if (folderOf(*it) == folder)
            matches.push_back(it);
    if (matches.empty() || !b->entries.unMount(folder.c_str()))
        return false;
    for (auto it : matches)
        b->mounted.erase(it);
    return true;
}

bool unmountUnusedLocked(Binding* b, std::set<std::u16string>& folders)
{
    bool result = true;
    std::vector<std::set<std::u16string>::iterator> done;
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        result = unmountFolderLocked(b, *it);
        if (result)
            done.push_back(it);
    }
    for (auto it : done)
        folders.erase(it);
    return result;
}

} // namespace

SfsMountTable::~SfsMountTable() { SfsLibrary::close(*this); }

std::set<std::u16string> SfsMountTable::folders() const
{
    std::lock_guard guard(state().lock);
    return m_folders;
}

bool SfsLibrary::instance()
{
    State& s = state();
    if (s.bound.load(std::memory_order_acquire))
        return true;
    std::lock_guard guard(s.lock);
    if (s.bound.load(std::memory_order_relaxed))
        return true;
    Binding* b = bind();
    s.bound.store(b, std::memory_order_release);
    return b != nullptr;
}

bool SfsLibrary::open(SfsMountTable& table, LPCWSTR containerPath)
{
    if (!instance() || !containerPath)
        return false;
    std::u16string folder = folderOf(containerPath);
    State& s = state();
    std::lock_guard guard(s.lock);
    Binding* b = s.bound.load(std::memory_order_relaxed);
    if (!b || mountLocked(b, containerPath, folder.c_str(), GENERIC_READ, 1, 0) != 1)
        return false;
    table.m_folders.insert(std::move(folder));
    return true;
}

DWORD SfsLibrary::mount(
    SfsMountTable& /*table*/, LPCWSTR containerPath, LPCWSTR folder, DWORD access, DWORD arg1, DWORD arg2)
{
    if (!instance() || !containerPath || !folder)
        return 0;
    State& s = state();
    std::lock_guard guard(s.lock);
    Binding* b = s.bound.load(std::memory_order_relaxed);
    return b ? mountLocked(b, containerPath, folder, access, arg1, arg2) : 0;
}

bool SfsLibrary::isAvailable(SfsMountTable& table, LPCWSTR path)
{
    if (!instance())
        return false;
    if (!path || !*path) {
        std::lock_guard guard(state().lock);
        return !table.m_folders.empty();
    }
    return isMounted(table, path);
}

bool SfsLibrary::isMounted(SfsMountTable& /*table*/, LPCWSTR containerPath)
{
    if (!containerPath)
        return false;
    State& s = state();
    std::lock_guard guard(s.lock);
    Binding* b = s.bound.load(std::memory_order_relaxed);
    return b && b->mounted.contains(containerPath);
}

bool SfsLibrary::unmountUnused(SfsMountTable& table)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    return unmountUnusedLocked(s.bound.load(std::memory_order_relaxed), table.m_folders);
}

bool SfsLibrary::unmountFolder(SfsMountTable& /*table*/, LPCWSTR folder)
{
    if (!folder)
        return false;
    State& s = state();
    std::lock_guard guard(s.lock);
    return unmountFolderLocked(s.bound.load(std::memory_order_relaxed), folder);
}

void SfsLibrary::close(SfsMountTable& table)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    unmountUnusedLocked(s.bound.load(std::memory_order_relaxed), table.m_folders);
    table.m_folders.clear();
}

const SfsLibrary::EntryPoints* SfsLibrary::entryPoints()
{
    Binding* b = state().bound.load(std::memory_order_acquire);
    return b ? &b->entries : nullptr;
}

void SfsLibrary::resetForTests()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    Binding* b = s.bound.exchange(nullptr);
    if (b) {
        FreeLibrary(b->module);
        delete b;
    }
}

bool mountFolderContainers(SfsMountTable& table, LPCWSTR folder)
{
    std::u16string base = folder ? folder : u"";
    std::u16string pattern = base + u"\\*.sfs";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            std::u16string path = base + u"\\" + found.cFileName;
            SfsLibrary::open(table, path.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return SfsLibrary::isAvailable(table, u"");
}
