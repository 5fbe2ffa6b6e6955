#include "mapdata/storage/sfslibrary.h"

#include "mapdata/storage/sfsfile.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#include "platform/files/find.h"
#include "platform/kernel/handlelist.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/modules/modules.h"
#include "platform/text/wtext.h"

namespace {

// A container mounted at a folder, and the clients that hold it. Every client
// that mounted it holds one claim; the module unmounts a folder (all its
// containers at once) when the last claim on any of them goes. A container
// whose claims are gone while others of its folder are held stays mounted
// without claims until then.
struct Mounted {
    std::u16string path; // as first mounted
    std::u16string folder; // as first given
    std::u16string pathKey; // compared as the module compares
    std::u16string folderKey;
    std::vector<const SfsMountTable*> claims;

    bool claimedBy(const SfsMountTable* table) const
    {
        return std::find(claims.begin(), claims.end(), table) != claims.end();
    }
};

struct Binding {
    SfsLibrary::EntryPoints entries;
    HMODULE module;
    std::vector<Mounted> mounted;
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
    else
        platform::handles::setProgramWide(module.id(), true); // bound until the program ends
    return binding;
}

std::u16string folderOf(std::u16string_view path)
{
    std::size_t cut = path.find_last_of(u"\\/");
    return std::u16string(cut == std::u16string_view::npos ? path : path.substr(0, cut));
}

// A device path in the form the module compares paths in: "\" and "/" alike,
// empty and "." components dropped, ".." one component back (never above the
// top), every character folded to lower case.
std::u16string pathKey(std::u16string_view path)
{
    std::u16string out;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && (path[i] == u'\\' || path[i] == u'/'))
            ++i;
        const std::size_t start = i;
        while (i < path.size() && path[i] != u'\\' && path[i] != u'/')
            ++i;
        const std::u16string_view part = path.substr(start, i - start);
        if (part.empty() || part == u".")
            continue;
        if (part == u"..") {
            const std::size_t cut = out.rfind(u'\\');
            out.resize(cut == std::u16string::npos ? 0 : cut);
            continue;
        }
        out.push_back(u'\\');
        for (char16_t c : part)
            out.push_back(towlower(c));
    }
    return out;
}

bool holdsFolder(const std::set<std::u16string>& folders, const std::u16string& key)
{
    return std::any_of(
        folders.begin(), folders.end(), [&](const std::u16string& f) { return pathKey(f) == key; });
}

// The callers hold the lock.
DWORD mountLocked(Binding* b, const SfsMountTable* table, LPCWSTR containerPath, LPCWSTR folder, DWORD access,
    DWORD arg1, DWORD arg2)
{
    std::u16string key = pathKey(containerPath);
    std::u16string folderKey = pathKey(folder);
    for (Mounted& m : b->mounted) {
        if (m.pathKey != key || m.folderKey != folderKey)
            continue;
        if (m.claimedBy(table))
            return 0;
        m.claims.push_back(table);
        return 1;
    }
    // A container the module refuses is not recorded: a later open tries again.
    DWORD result = b->entries.mount(containerPath, folder, access, arg1, arg2);
    if (result == 1)
        b->mounted.push_back(
            Mounted { containerPath, folder, std::move(key), std::move(folderKey), { table } });
    return result;
}

// Gives up the table's claims on the containers of a folder; the last claim
// on the folder unmounts it. False when the table holds none there, or when
// the module refused to unmount (then nothing changes).
bool releaseFolderLocked(Binding* b, const SfsMountTable* table, const std::u16string& folderKey)
{
    if (!b)
        return false;
    bool mine = false;
    bool others = false;
    for (const Mounted& m : b->mounted) {
        if (m.folderKey != folderKey)
            continue;
        for (const SfsMountTable* claim : m.claims)
            (claim == table ? mine : others) = true;
    }
    if (!mine)
        return false;
    if (others) {
        for (Mounted& m : b->mounted)
            if (m.folderKey == folderKey)
                std::erase(m.claims, table);
        return true;
    }
    const auto first = std::find_if(
        b->mounted.begin(), b->mounted.end(), [&](const Mounted& m) { return m.folderKey == folderKey; });
    if (!b->entries.unMount(first->folder.c_str()))
        return false;
    std::erase_if(b->mounted, [&](const Mounted& m) { return m.folderKey == folderKey; });
    return true;
}

bool unmountUnusedLocked(Binding* b, SfsMountTable& table, std::set<std::u16string>& folders)
{
    bool result = true;
    for (auto it = folders.begin(); it != folders.end();) {
        result = releaseFolderLocked(b, &table, pathKey(*it));
        it = result ? folders.erase(it) : std::next(it);
    }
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
    // The cache and the tables open files inside containers through the
    // binding's file objects; they are in place before any container can be
    // mounted.
    if (b)
        installContainerFiles(&sfsContainerFiles());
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
    if (!b || mountLocked(b, &table, containerPath, folder.c_str(), GENERIC_READ, 1, 0) != 1)
        return false;
    if (!holdsFolder(table.m_folders, pathKey(folder)))
        table.m_folders.insert(std::move(folder));
    return true;
}

DWORD SfsLibrary::mount(
    SfsMountTable& table, LPCWSTR containerPath, LPCWSTR folder, DWORD access, DWORD arg1, DWORD arg2)
{
    if (!instance() || !containerPath || !folder)
        return 0;
    State& s = state();
    std::lock_guard guard(s.lock);
    Binding* b = s.bound.load(std::memory_order_relaxed);
    return b ? mountLocked(b, &table, containerPath, folder, access, arg1, arg2) : 0;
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
    const std::u16string key = pathKey(containerPath);
    State& s = state();
    std::lock_guard guard(s.lock);
    Binding* b = s.bound.load(std::memory_order_relaxed);
    return b && std::any_of(b->mounted.begin(), b->mounted.end(), [&](const Mounted& m) {
        return m.pathKey == key;
    });
}

bool SfsLibrary::unmountUnused(SfsMountTable& table)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    return unmountUnusedLocked(s.bound.load(std::memory_order_relaxed), table, table.m_folders);
}

bool SfsLibrary::unmountFolder(SfsMountTable& table, LPCWSTR folder)
{
    if (!folder)
        return false;
    const std::u16string key = pathKey(folder);
    State& s = state();
    std::lock_guard guard(s.lock);
    if (!releaseFolderLocked(s.bound.load(std::memory_order_relaxed), &table, key))
        return false;
    std::erase_if(table.m_folders, [&](const std::u16string& f) { return pathKey(f) == key; });
    return true;
}

void SfsLibrary::close(SfsMountTable& table)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    Binding* b = s.bound.load(std::memory_order_relaxed);
    unmountUnusedLocked(b, table, table.m_folders);
    table.m_folders.clear();
    if (!b)
        return;
    // Claims the folder list does not cover (a direct mount, a folder the
    // module would not unmount) go too: no claim outlives its table.
    std::vector<std::u16string> left;
    for (const Mounted& m : b->mounted)
        if (m.claimedBy(&table) && std::find(left.begin(), left.end(), m.folderKey) == left.end())
            left.push_back(m.folderKey);
    for (const std::u16string& folderKey : left)
        releaseFolderLocked(b, &table, folderKey);
    for (Mounted& m : b->mounted)
        std::erase(m.claims, &table);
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
        platform::handles::setProgramWide(b->module.id(), false);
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
            // One container the module refuses leaves the others to mount.
            static_cast<void>(SfsLibrary::open(table, path.c_str()));
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return SfsLibrary::isAvailable(table, u"");
}
