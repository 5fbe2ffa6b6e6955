// The registry functions over the tree in memory (registrytree.h) and the
// file that holds it (registryfile.h).
#include "platform/registry/registry.h"

#include "platform/files/atomicfile.h"
#include "platform/files/deviceroot.h"
#include "platform/kernel/diagnostics.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/registry/namecompare.h"
#include "platform/registry/registryfile.h"
#include "platform/registry/registrytree.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::regfile::FileStamp;
using platform::registry::kMaxValueBytes;
using platform::regtree::addSubkey;
using platform::regtree::Bytes;
using platform::regtree::descend;
using platform::regtree::findSubkey;
using platform::regtree::findSubkeyPos;
using platform::regtree::findValue;
using platform::regtree::findValuePos;
using platform::regtree::forEachComponent;
using platform::regtree::Key;
using platform::regtree::markDeleted;
using platform::regtree::refusal;
using platform::regtree::Value;

class KeyHandle final : public platform::KernelObject {
public:
    explicit KeyHandle(std::shared_ptr<Key> key)
        : KernelObject(platform::HandleKind::RegistryKey)
        , key(std::move(key))
    {
    }
    void onHandleClosed() override;
    std::shared_ptr<Key> key;
};

// One change, as it is made again on the registry as another program left
// the file: the changes of a WriteBatch are kept so until they are written.
struct RegChange {
    enum Kind { SetValue, DeleteValue, CreateKey, DeleteKey };
    Kind kind = SetValue;
    // The key the change was made through: its root and its names below it.
    bool localMachine = false;
    std::vector<std::u16string> keyPath;
    std::u16string name; // a value name, or a key path below the key
    DWORD type = REG_NONE;
    std::shared_ptr<const Bytes> bytes;
};

struct RegistryState {
    // Every change holds `writeLock` from before it looks at the registry
    // until the file holds it, so the writes come in the order of the
    // changes; `lock` guards the registry in memory and is held only to read
    // it, to copy it and to change it once the file was written. Lock order:
    // writeLock, the file's lock (another program's writes), then lock.
    std::mutex writeLock;
    std::mutex lock;
    bool loaded = false;
    // Why the file could not be read whole (empty when it was): such a file
    // is kept under another name before anything is written over it.
    std::u16string unreadWhy;
    // Changes made while a WriteBatch lives wait for its end to be written;
    // they are kept until a write holds them.
    int batches = 0;
    bool batchPending = false;
    std::vector<RegChange> unwritten;
    std::string root;
    std::uint64_t rootGeneration = 0; // deviceRootGeneration() when `root` was last compared
    std::string hostPath; // of the file
    FileStamp stamp; // of the file as it was read or written last
    std::shared_ptr<Key> localMachine;
    std::shared_ptr<Key> currentUser;
    // The handle resolved last, so that a run of calls through one open key
    // skips the handle table; forgotten when that handle is closed.
    std::uint32_t lastId = 0;
    const KeyHandle* lastHandle = nullptr;
    std::shared_ptr<Key> lastKey;
};

RegistryState& registryState()
{
    static platform::NeverDestroyed<RegistryState> s;
    return *s;
}

// Called by the handle table after it removed the id, outside its lock; the
// registry takes the table's lock inside its own, never the other way round.
void KeyHandle::onHandleClosed()
{
    RegistryState& s = registryState();
    std::lock_guard guard(s.lock);
    if (s.lastHandle == this) {
        s.lastId = 0;
        s.lastHandle = nullptr;
        s.lastKey.reset();
    }
}

// Notes in `change` the path of the key it is made through.
void notePath(RegChange& change, const Key& key)
{
    const Key* at = &key;
    for (; at->parent; at = at->parent)
        change.keyPath.push_back(at->name);
    std::reverse(change.keyPath.begin(), change.keyPath.end());
    change.localMachine = at->name == platform::regtree::kLocalMachineName;
}

// Makes a change on `key`; a change that no longer applies (its key or value
// went meanwhile) does nothing. `live`: on the registry itself, where the
// keys deleted are marked for their handles.
void applyChange(Key& key, const RegChange& change, bool live)
{
    switch (change.kind) {
    case RegChange::SetValue:
        platform::regtree::setValue(key, change.name, change.type, change.bytes);
        break;
    case RegChange::DeleteValue:
        if (findValue(key, change.name))
            key.values.erase(findValuePos(key, change.name));
        break;
    case RegChange::CreateKey: {
        Key* at = &key;
        forEachComponent(change.name, [&](std::u16string_view part) {
            bool made = false;
            at = addSubkey(*at, part, made).get();
        });
        break;
    }
    case RegChange::DeleteKey: {
        std::vector<std::u16string_view> parts;
        forEachComponent(change.name, [&](std::u16string_view part) { parts.push_back(part); });
        std::shared_ptr<Key> parent;
        Key* at = &key;
        for (std::size_t i = 0; i + 1 < parts.size() && at; ++i) {
            parent = findSubkey(*at, parts[i]);
            at = parent.get();
        }
        if (!at || parts.empty() || !findSubkey(*at, parts.back()))
            break;
        auto it = findSubkeyPos(*at, parts.back());
        std::shared_ptr<Key> removed = std::move(*it);
        at->subkeys.erase(it);
        if (live)
            markDeleted(*removed);
        break;
    }
    }
}

// Takes in what another program (or an editor) wrote to the file since it
// was read or written here, when it changed; the changes not written yet are
// made again on top. A file that cannot be read as it stands (a folder, a
// FIFO, too large) or is gone leaves the registry as it is; what it was is
// kept aside before the next write. A read that failed on the way (an input
// error, no descriptor free, no permission for the moment) notes nothing, so
// the next call reads again; false then, and nothing may be written over
// the file until it was read.
bool refreshIfChanged(RegistryState& s)
{
    FileStamp now = platform::regfile::stampOf(s.hostPath);
    if (now == s.stamp)
        return true;
    if (!now.exists) {
        const std::string other = platform::regfile::registryHostPath(s.root);
        if (other != s.hostPath) {
            s.hostPath = other;
            now = platform::regfile::stampOf(other);
        }
        if (!now.exists) {
            s.stamp = now;
            return true;
        }
    }
    platform::regfile::Loaded loaded = platform::regfile::readRegistryFile(s.hostPath);
    if (loaded.retry)
        return false;
    s.stamp = loaded.stamp;
    s.unreadWhy = std::move(loaded.unreadWhy);
    if (!loaded.read)
        return true;
    // A key the other program deleted takes the changes made through it
    // along.
    for (const RegChange& change : s.unwritten) {
        Key* key = change.localMachine ? loaded.tree.localMachine.get() : loaded.tree.currentUser.get();
        for (const std::u16string& name : change.keyPath) {
            if (key)
                key = findSubkey(*key, name).get();
        }
        if (key)
            applyChange(*key, change, false);
    }
    platform::regtree::adoptTree(*s.currentUser, *loaded.tree.currentUser);
    platform::regtree::adoptTree(*s.localMachine, *loaded.tree.localMachine);
    return true;
}

// Says that a change is not written because the file another program
// changed could not be read to take its values in.
LONG refusedUnread(const std::string& hostPath)
{
    const std::string::size_type slash = hostPath.rfind('/');
    const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    platform::regfile::tellUser(platform::formatW(
        u"%S is not written: another program changed it and it cannot be read now; it stays as it was",
        name.c_str()));
    return ERROR_CANTWRITE;
}

// Loads the registry of the current device root when it is not in memory
// yet; the caller holds the file's lock (withKey takes it).
void ensureLoaded(RegistryState& s)
{
    // The root is copied and compared again only after it was set.
    const std::uint64_t generation = platform::deviceRootGeneration();
    if (s.loaded && generation == s.rootGeneration)
        return;
    std::string root = platform::deviceRoot();
    s.rootGeneration = generation;
    if (s.loaded && root == s.root)
        return;
    if (s.loaded) {
        markDeleted(*s.localMachine);
        markDeleted(*s.currentUser);
    }
    s.unwritten.clear();
    s.batchPending = false;
    s.root = std::move(root);
    s.hostPath = platform::regfile::registryHostPath(s.root);
    platform::regfile::Loaded loaded = platform::regfile::readRegistryFile(s.hostPath);
    // What writes killed before their end left beside the file; a write of
    // another program holds its own until it is renamed. Beside a file the
    // registry refuses, nothing is touched.
    if (int removed = loaded.refused ? 0 : platform::removeLeftoverTemporaries(s.hostPath))
        platform::regfile::reportRegistry(removed == 1
                ? std::u16string(u"1 temporary file of an unfinished write removed")
                : platform::formatW(u"%d temporary files of unfinished writes removed", removed));
    s.localMachine = std::move(loaded.tree.localMachine);
    s.currentUser = std::move(loaded.tree.currentUser);
    s.unreadWhy = std::move(loaded.unreadWhy);
    s.stamp = loaded.stamp;
    s.loaded = true;
}

// The key behind a handle; the registry must be loaded.
std::shared_ptr<Key> resolve(RegistryState& s, HKEY hKey, LONG& error)
{
    if (hKey == HKEY_LOCAL_MACHINE)
        return s.localMachine;
    if (hKey == HKEY_CURRENT_USER)
        return s.currentUser;
    if (hKey.id() == 0 || hKey.id() != s.lastId) {
        auto handle = platform::handles::lookupAs<KeyHandle>(hKey.id(), platform::HandleKind::RegistryKey);
        if (!handle) {
            error = ERROR_INVALID_HANDLE;
            return nullptr;
        }
        s.lastId = hKey.id();
        s.lastHandle = handle.get();
        s.lastKey = handle->key;
    }
    if (s.lastKey->deleted) {
        error = ERROR_KEY_DELETED;
        return nullptr;
    }
    return s.lastKey;
}

LONG openHandle(const std::shared_ptr<Key>& key, PHKEY phkResult)
{
    std::uint32_t id = platform::handles::insert(std::make_shared<KeyHandle>(key));
    if (id == 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    *phkResult = HKEY::fromId(id);
    return ERROR_SUCCESS;
}

// Whether a call first takes in what another program wrote: opening a key
// does (a program sees the values others committed before it opened the
// key), and so does every change; reading through an open key does not.
// Before a write the file must have been read: BeforeWrite fails the call
// when it could not be.
enum class Refresh { No, Yes, BeforeWrite };

// Whether the caller holds the file's lock already (a change, for its write).
enum class FileHeld { No, Yes };

// What a call must do with the file before it answers: nothing, read it
// again (it changed), or load the registry; `hostPath` receives the file's
// path for the two latter. The caller holds the registry lock.
enum class FileWork { None, Read, Load };
FileWork fileWork(RegistryState& s, Refresh refresh, std::string& hostPath)
{
    if (!s.loaded || platform::deviceRootGeneration() != s.rootGeneration) {
        const std::string root = platform::deviceRoot();
        if (!s.loaded || root != s.root) {
            hostPath = platform::regfile::registryHostPath(root);
            return FileWork::Load;
        }
    }
    if (refresh != Refresh::No && platform::regfile::stampOf(s.hostPath) != s.stamp) {
        hostPath = s.hostPath;
        return FileWork::Read;
    }
    return FileWork::None;
}

// Runs body(state, key) under the registry lock for the key behind a handle,
// loading the registry first; an invalid or deleted key gives its error.
// The file is read under its lock, so that a program that rewrites it in
// place while it holds the lock is never seen half done: shared to take in
// another program's writes, alone for the first load, which also removes the
// leftovers of killed writes. The registry lock is let go while the file's
// lock is awaited (the lock order puts the file's first).
template <class Body>
LONG withKey(HKEY hKey, Body body, Refresh refresh = Refresh::No, FileHeld held = FileHeld::No)
{
    RegistryState& s = registryState();
    std::unique_lock guard(s.lock);
    std::optional<platform::regfile::FileLock> fileLock;
    std::string hostPath;
    const FileWork work = held == FileHeld::Yes ? FileWork::None : fileWork(s, refresh, hostPath);
    if (work != FileWork::None) {
        guard.unlock();
        fileLock.emplace(hostPath,
            work == FileWork::Load ? platform::regfile::LockMode::Exclusive
                                   : platform::regfile::LockMode::Shared);
        guard.lock();
    }
    ensureLoaded(s);
    // Read only under the file's lock: a file that looked unchanged a moment
    // ago is taken as it was, and the next call looks again.
    const bool locked = work != FileWork::None || held == FileHeld::Yes;
    if (refresh != Refresh::No && locked && !refreshIfChanged(s) && refresh == Refresh::BeforeWrite)
        return refusedUnread(s.hostPath);
    LONG error = ERROR_SUCCESS;
    std::shared_ptr<Key> key = resolve(s, hKey, error);
    if (!key)
        return error;
    return body(s, key);
}

// The registry as it is to be written: a copy, so that the file is written
// while the registry goes on answering.
struct Snapshot {
    std::string root;
    std::string hostPath;
    platform::regtree::Tree tree;
    std::u16string unreadWhy; // the file on disk was not read whole
};

// Writes a snapshot under the file's lock, which the caller holds, and
// notes in the registry what the write did. The caller holds the write lock.
LONG writeSnapshot(RegistryState& s, Snapshot& snapshot, std::size_t unwrittenCount)
{
    const bool wasUnread = !snapshot.unreadWhy.empty();
    FileStamp written;
    const LONG rc
        = platform::regfile::writeRegistryFile(snapshot.hostPath, snapshot.tree, snapshot.unreadWhy, written);
    std::lock_guard guard(s.lock);
    if (s.root != snapshot.root)
        return rc;
    if (wasUnread && snapshot.unreadWhy.empty())
        s.unreadWhy.clear(); // kept aside
    if (rc == ERROR_SUCCESS) {
        s.stamp = written;
        // The file holds the changes of the batch that were copied.
        s.unwritten.erase(s.unwritten.begin(),
            s.unwritten.begin() + static_cast<std::ptrdiff_t>(std::min(unwrittenCount, s.unwritten.size())));
    }
    return rc;
}

// Makes a change to the key behind a handle. `check(key)` tells, under the
// registry lock, what the call answers without writing (an error, or the
// answer of a call that changes nothing); nullopt when the change must be
// written. `apply(key, live)` makes the change: first on a copy of the
// registry as the file holds it now (another program may have written it),
// which is written to the file outside the registry lock (readers go on
// meanwhile), then, once the file holds it, on the registry itself (live
// true: handles may be opened then). A failed write changes nothing.
// Most calls change nothing and are answered under the registry lock alone.
template <class Check, class Apply> LONG change(HKEY hKey, RegChange& op, Check check, Apply apply)
{
    std::optional<LONG> answer;
    LONG rc = withKey(
        hKey,
        [&](RegistryState&, const std::shared_ptr<Key>& key) -> LONG {
            answer = check(key);
            return ERROR_SUCCESS;
        },
        Refresh::Yes);
    if (rc != ERROR_SUCCESS || answer)
        return answer.value_or(rc);

    RegistryState& s = registryState();
    std::lock_guard writer(s.writeLock);
    std::string hostPath;
    bool batched = false;
    {
        std::lock_guard guard(s.lock);
        // Loaded by the call above, unless a reload came meanwhile: the
        // load then waits for the file's lock below.
        hostPath = s.loaded ? s.hostPath : platform::regfile::registryHostPath(platform::deviceRoot());
        batched = s.batches > 0;
    }
    // Changes within a batch are written when it ends, under the lock then.
    std::optional<platform::regfile::FileLock> fileLock;
    if (!batched)
        fileLock.emplace(hostPath);
    Snapshot snapshot;
    std::shared_ptr<Key> key;
    std::size_t unwrittenCount = 0;
    rc = withKey(
        hKey,
        [&](RegistryState& state, const std::shared_ptr<Key>& k) -> LONG {
            key = k;
            if ((answer = check(k)))
                return ERROR_SUCCESS;
            if (batched) {
                state.batchPending = true;
                const LONG applied = apply(k, true);
                notePath(op, *k);
                state.unwritten.push_back(op);
                return applied;
            }
            notePath(op, *k);
            std::shared_ptr<Key> target;
            snapshot.root = state.root;
            snapshot.hostPath = state.hostPath;
            snapshot.unreadWhy = state.unreadWhy;
            snapshot.tree.currentUser = platform::regtree::copyTree(*state.currentUser, k.get(), target);
            snapshot.tree.localMachine = platform::regtree::copyTree(*state.localMachine, k.get(), target);
            unwrittenCount = state.unwritten.size();
            return target ? apply(target, false) : LONG(ERROR_KEY_DELETED);
        },
        batched ? Refresh::No : Refresh::BeforeWrite, batched ? FileHeld::No : FileHeld::Yes);
    if (rc != ERROR_SUCCESS || answer || batched)
        return answer.value_or(rc);
    rc = writeSnapshot(s, snapshot, unwrittenCount);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::lock_guard guard(s.lock);
    // Only a reload can have taken the key away meanwhile; the registry is
    // then read again from the file (under its lock, still held), which
    // holds the change, and the change is made on the key found there, so
    // that a created key is opened.
    if (key->deleted) {
        ensureLoaded(s);
        if (s.root != snapshot.root)
            return ERROR_KEY_DELETED; // the device root changed: the key is gone with its registry
        key = op.localMachine ? s.localMachine : s.currentUser;
        for (const std::u16string& name : op.keyPath) {
            if (key)
                key = findSubkey(*key, name);
        }
        if (!key)
            return ERROR_KEY_DELETED;
    }
    return apply(key, true);
}

// Writes the changes not written yet onto the file as it stands; the caller
// holds the write lock.
LONG writeUnwritten(RegistryState& s)
{
    std::string hostPath;
    {
        std::lock_guard guard(s.lock);
        if (!s.loaded || s.unwritten.empty())
            return ERROR_SUCCESS;
        hostPath = s.hostPath;
    }
    platform::regfile::FileLock fileLock(hostPath);
    Snapshot snapshot;
    std::size_t unwrittenCount = 0;
    {
        std::lock_guard guard(s.lock);
        if (!s.loaded || s.hostPath != hostPath)
            return ERROR_SUCCESS;
        if (!refreshIfChanged(s))
            return refusedUnread(s.hostPath);
        std::shared_ptr<Key> none;
        snapshot.root = s.root;
        snapshot.hostPath = s.hostPath;
        snapshot.unreadWhy = s.unreadWhy;
        snapshot.tree.currentUser = platform::regtree::copyTree(*s.currentUser, nullptr, none);
        snapshot.tree.localMachine = platform::regtree::copyTree(*s.localMachine, nullptr, none);
        unwrittenCount = s.unwritten.size();
    }
    return writeSnapshot(s, snapshot, unwrittenCount);
}

} // namespace

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    return withKey(
        hKey,
        [&](RegistryState&, std::shared_ptr<Key> key) -> LONG {
            forEachComponent(platform::textView(lpSubKey), [&](std::u16string_view part) {
                if (key)
                    key = findSubkey(*key, part);
            });
            return key ? openHandle(key, phkResult) : LONG(ERROR_FILE_NOT_FOUND);
        },
        Refresh::Yes);
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
    PHKEY phkResult, LPDWORD lpdwDisposition)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    const std::u16string_view path = platform::textView(lpSubKey);
    auto opened = [&](const std::shared_ptr<Key>& key, bool created) -> LONG {
        if (LONG rc = openHandle(key, phkResult); rc != ERROR_SUCCESS)
            return rc;
        if (lpdwDisposition)
            *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    };
    // A path beyond the limits is refused; a key that exists already is
    // opened without a write.
    auto check = [&](const std::shared_ptr<Key>& top) -> std::optional<LONG> {
        Key probe;
        probe.depth = top->depth;
        probe.pathLength = top->pathLength;
        bool fits = true;
        std::shared_ptr<Key> key = top;
        forEachComponent(path, [&](std::u16string_view part) {
            fits = fits && !refusal(probe, part);
            descend(probe, part);
            if (key)
                key = findSubkey(*key, part);
        });
        if (!fits)
            return LONG(ERROR_INVALID_PARAMETER);
        if (!key)
            return std::nullopt;
        return opened(key, false);
    };
    RegChange op;
    op.kind = RegChange::CreateKey;
    op.name.assign(path);
    auto apply = [&](const std::shared_ptr<Key>& top, bool live) -> LONG {
        std::shared_ptr<Key> key = top;
        forEachComponent(path, [&](std::u16string_view part) {
            bool made = false;
            key = addSubkey(*key, part, made);
        });
        return live ? opened(key, true) : LONG(ERROR_SUCCESS);
    };
    return change(hKey, op, check, apply);
}

LONG RegQueryValueExW(
    HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    return withKey(hKey, [&](RegistryState&, const std::shared_ptr<Key>& key) -> LONG {
        const Value* v = findValue(*key, platform::textView(lpValueName));
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        if (lpType)
            *lpType = v->type;
        DWORD size = static_cast<DWORD>(v->data().size());
        if (lpData) {
            if (*lpcbData < size) {
                *lpcbData = size;
                return ERROR_MORE_DATA;
            }
            if (size)
                std::memcpy(lpData, v->data().data(), size);
        }
        if (lpcbData)
            *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    const std::u16string_view name = platform::textView(lpValueName);
    if (cbData > kMaxValueBytes) {
        platform::regfile::reportRegistry(
            platform::formatW(u"the value \"%s\" of %lu bytes is refused: a value holds at most %lu",
                std::u16string(name.substr(0, 64)).c_str(), static_cast<unsigned long>(cbData),
                static_cast<unsigned long>(kMaxValueBytes)));
        return ERROR_INVALID_PARAMETER;
    }
    // The same type and bytes again change nothing and write nothing.
    auto check = [&](const std::shared_ptr<Key>& key) -> std::optional<LONG> {
        const Value* v = findValue(*key, name);
        if (v && v->type == dwType && v->data().size() == cbData
            && (cbData == 0 || std::memcmp(v->data().data(), lpData, cbData) == 0))
            return LONG(ERROR_SUCCESS);
        return std::nullopt;
    };
    RegChange op;
    op.kind = RegChange::SetValue;
    op.name.assign(name);
    op.type = dwType;
    // The bytes are copied once, for the copy written and the registry alike.
    auto apply = [&](const std::shared_ptr<Key>& key, bool live) -> LONG {
        if (!op.bytes)
            op.bytes = std::make_shared<const Bytes>(lpData, lpData + cbData);
        applyChange(*key, op, live);
        return ERROR_SUCCESS;
    };
    return change(hKey, op, check, apply);
}

namespace {

// Copies a name into a caller's buffer of *cch characters (including the null).
bool copyName(std::u16string_view name, LPWSTR buffer, LPDWORD cch)
{
    if (*cch <= name.size())
        return false;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *cch = static_cast<DWORD>(name.size());
    return true;
}

} // namespace

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
    LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    if (!lpName || !lpcchName)
        return ERROR_INVALID_PARAMETER;
    return withKey(hKey, [&](RegistryState&, const std::shared_ptr<Key>& key) -> LONG {
        if (dwIndex >= key->subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        if (!copyName(key->subkeys[dwIndex]->name, lpName, lpcchName))
            return ERROR_MORE_DATA;
        if (lpClass && lpcchClass && *lpcchClass > 0)
            lpClass[0] = 0;
        if (lpcchClass)
            *lpcchClass = 0;
        if (lpftLastWriteTime)
            *lpftLastWriteTime = FILETIME { 0, 0 };
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
    LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (!lpValueName || !lpcchValueName || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    return withKey(hKey, [&](RegistryState&, const std::shared_ptr<Key>& key) -> LONG {
        if (dwIndex >= key->values.size())
            return ERROR_NO_MORE_ITEMS;
        const Value& v = key->values[dwIndex];
        DWORD size = static_cast<DWORD>(v.data().size());
        if (*lpcchValueName <= v.name.size())
            return ERROR_MORE_DATA;
        if (lpData && *lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        copyName(v.name, lpValueName, lpcchValueName);
        if (lpType)
            *lpType = v.type;
        if (lpData && size)
            std::memcpy(lpData, v.data().data(), size);
        if (lpcbData)
            *lpcbData = size;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    const std::u16string_view name = platform::textView(lpValueName);
    auto check = [&](const std::shared_ptr<Key>& key) -> std::optional<LONG> {
        if (!findValue(*key, name))
            return LONG(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    };
    RegChange op;
    op.kind = RegChange::DeleteValue;
    op.name.assign(name);
    auto apply = [&](const std::shared_ptr<Key>& key, bool live) -> LONG {
        applyChange(*key, op, live);
        return ERROR_SUCCESS;
    };
    return change(hKey, op, check, apply);
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    std::vector<std::u16string_view> parts;
    forEachComponent(platform::textView(lpSubKey), [&](std::u16string_view part) { parts.push_back(part); });
    // The parent of the key to delete, or null when there is none.
    auto parentOf = [&](const std::shared_ptr<Key>& key) {
        std::shared_ptr<Key> parent = key;
        for (std::size_t i = 0; i + 1 < parts.size() && parent; ++i)
            parent = findSubkey(*parent, parts[i]);
        return parent;
    };
    auto check = [&](const std::shared_ptr<Key>& key) -> std::optional<LONG> {
        if (parts.empty())
            return LONG(ERROR_INVALID_PARAMETER); // the key itself or a root cannot be deleted
        const std::shared_ptr<Key> parent = parentOf(key);
        if (!parent || !findSubkey(*parent, parts.back()))
            return LONG(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    };
    RegChange op;
    op.kind = RegChange::DeleteKey;
    op.name.assign(platform::textView(lpSubKey));
    auto apply = [&](const std::shared_ptr<Key>& key, bool live) -> LONG {
        applyChange(*key, op, live);
        return ERROR_SUCCESS;
    };
    return change(hKey, op, check, apply);
}

LONG RegCloseKey(HKEY hKey)
{
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER)
        return ERROR_SUCCESS;
    if (!platform::handles::lookupAs<KeyHandle>(hKey.id(), platform::HandleKind::RegistryKey))
        return ERROR_INVALID_HANDLE;
    return platform::handles::remove(hKey.id()) ? ERROR_SUCCESS : LONG(ERROR_INVALID_HANDLE);
}

LONG RegFlushKey(HKEY hKey)
{
    // Changes outside a WriteBatch are on disk when their call returns; the
    // changes of an open batch (or of one whose write failed) are written now.
    const LONG rc
        = withKey(hKey, [](RegistryState&, const std::shared_ptr<Key>&) -> LONG { return ERROR_SUCCESS; });
    if (rc != ERROR_SUCCESS)
        return rc;
    RegistryState& s = registryState();
    std::lock_guard writer(s.writeLock);
    const LONG written = writeUnwritten(s);
    if (written == ERROR_SUCCESS) {
        std::lock_guard guard(s.lock);
        s.batchPending = false;
    }
    return written;
}

namespace platform::registry {

WriteBatch::WriteBatch()
{
    RegistryState& s = registryState();
    std::lock_guard writer(s.writeLock);
    std::lock_guard guard(s.lock);
    ++s.batches;
}

WriteBatch::~WriteBatch()
{
    RegistryState& s = registryState();
    std::lock_guard writer(s.writeLock);
    {
        std::lock_guard guard(s.lock);
        if (--s.batches > 0 || !s.batchPending)
            return;
        s.batchPending = false;
    }
    // A failure is told on stderr; the changes stay in memory and go with
    // the next write.
    static_cast<void>(writeUnwritten(s));
}

void reload()
{
    RegistryState& s = registryState();
    std::lock_guard guard(s.lock);
    if (s.loaded) {
        markDeleted(*s.localMachine);
        markDeleted(*s.currentUser);
    }
    s.loaded = false;
}

} // namespace platform::registry
