// The registry held in memory: two trees of keys and values, one for
// HKEY_LOCAL_MACHINE and one for HKEY_CURRENT_USER, and the operations that
// the reader (registryreader.cpp), the writer (registrywriter.cpp) and the
// registry functions (registry.cpp) share. Internal to the platform; the
// registry's lock guards every tree that open handles can reach.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace platform::regtree {

using Bytes = std::vector<BYTE>;

struct Value {
    std::u16string name;
    DWORD type = 0;
    // Shared with the copies taken for writing the file: replaced, never
    // changed in place.
    std::shared_ptr<const Bytes> bytes;
    const Bytes& data() const
    {
        static const Bytes none;
        return bytes ? *bytes : none;
    }
};

struct Key {
    std::u16string name;
    Key* parent = nullptr; // null at a root
    std::size_t depth = 0; // names below the root
    std::size_t pathLength = 0; // characters below the root, separators included
    std::vector<std::shared_ptr<Key>> subkeys; // sorted by name without case
    std::vector<Value> values; // sorted by name without case
    bool deleted = false;
    // Set only while the file is read: the subkeys or the values came out of
    // order, and are sorted once the whole file was read.
    bool subkeysUnsorted = false;
    bool valuesUnsorted = false;
};

// Both root keys of one registry.
struct Tree {
    std::shared_ptr<Key> currentUser;
    std::shared_ptr<Key> localMachine;
};

inline constexpr std::u16string_view kLocalMachineName = u"HKEY_LOCAL_MACHINE";
inline constexpr std::u16string_view kCurrentUserName = u"HKEY_CURRENT_USER";

// Two empty root keys.
Tree emptyTree();

// Marks the key and every key below it deleted (for the handles still open).
void markDeleted(Key& top);

// Why a key of this name may not be made below `parent`; null when it may.
const char16_t* refusal(const Key& parent, std::u16string_view name);

// Moves the depth and path length of `key` one name further down.
void descend(Key& key, std::u16string_view name);

std::vector<std::shared_ptr<Key>>::iterator findSubkeyPos(Key& key, std::u16string_view name);
std::shared_ptr<Key> findSubkey(Key& key, std::u16string_view name);
std::vector<Value>::iterator findValuePos(Key& key, std::u16string_view name);
Value* findValue(Key& key, std::u16string_view name);

// A new, empty key named `name` below `parent` (not yet in its list).
std::shared_ptr<Key> newSubkey(Key& parent, std::u16string_view name);

// Returns the subkey, creating it when missing; `created` tells which.
std::shared_ptr<Key> addSubkey(Key& key, std::u16string_view name, bool& created);

void setValue(Key& key, std::u16string_view name, DWORD type, std::shared_ptr<const Bytes> bytes);

// A copy of the tree below `top` (value bytes shared); the copy of `target`,
// when it lies in the tree, is stored in `targetCopy`.
std::shared_ptr<Key> copyTree(const Key& top, const Key* target, std::shared_ptr<Key>& targetCopy);

// Makes `live` hold what `fresh` holds (another program changed the file):
// a key found in both stays the same object, so that its open handles go
// on; a key `fresh` lacks is marked deleted; `fresh` is used up.
void adoptTree(Key& live, Key& fresh);

// Splits "a\b\\c" into its non-empty components.
template <class F> void forEachComponent(std::u16string_view path, F f)
{
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find(u'\\', i);
        if (j == std::u16string_view::npos)
            j = path.size();
        if (j > i)
            f(path.substr(i, j - i));
        i = j + 1;
    }
}

} // namespace platform::regtree
