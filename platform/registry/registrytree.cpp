/*
 * Builds, searches, copies and merges the key trees held in memory. Lookups are binary searches,
 * so a key's subkeys and values must already be sorted by compareNoCase; insertions go in where
 * the search ended, which keeps that order. Depth and path length are carried down from parent to
 * child, and refusal measures a proposed name against them; addSubkey does not ask it, so that
 * check belongs to the caller. A parent owns its subkeys while the link back is a plain pointer,
 * which must be set again whenever a key gets another parent.
 */
#include "platform/registry/registrytree.h"

#include "platform/registry/namecompare.h"
#include "platform/registry/registry.h"

#include <algorithm>

namespace platform::regtree {

using platform::names::compareNoCase;

Tree emptyTree()
{
    Tree tree;
    tree.localMachine = std::make_shared<Key>();
    tree.localMachine->name = kLocalMachineName;
    tree.currentUser = std::make_shared<Key>();
    tree.currentUser->name = kCurrentUserName;
    return tree;
}

void markDeleted(Key& top)
{
    // A list of pending keys replaces recursion. The keys stay in their parents' lists, so the
    // plain pointers remain valid during the walk.
    std::vector<Key*> pending { &top };
    while (!pending.empty()) {
        Key* key = pending.back();
        pending.pop_back();
        key->deleted = true;
        for (auto& sub : key->subkeys)
            pending.push_back(sub.get());
    }
}

const char16_t* refusal(const Key& parent, std::u16string_view name)
{
    using platform::registry::kMaxKeyDepth;
    using platform::registry::kMaxKeyNameLength;
    using platform::registry::kMaxKeyPathLength;
    if (name.empty())
        return u"a key name is empty";
    // The explicit length 2 keeps the null in the searched set; without it the literal would end
    // after the backslash.
    if (name.find_first_of(std::u16string_view(u"\\\0", 2)) != std::u16string_view::npos)
        return u"a key name holds \"\\\" or a null";
    if (name.size() > kMaxKeyNameLength)
        return u"a key name is too long";
    if (parent.depth >= kMaxKeyDepth)
        return u"the key path is too deep";
    if (parent.pathLength + (parent.depth > 0 ? 1 : 0) + name.size() > kMaxKeyPathLength)
        return u"the key path is too long";
    return nullptr;
}

void descend(Key& key, std::u16string_view name)
{
    // The separator depends on the depth before it is raised: from a root, "ab" gives 2, then "c"
    // gives 2 + 1 + 1 = 4, the length of "ab\c".
    key.pathLength += (key.depth > 0 ? 1 : 0) + name.size();
    ++key.depth;
}

namespace {

template <class Vec, class Get> auto lowerBoundByName(Vec& items, std::u16string_view name, Get get)
{
    // Yields the first item not below the name, which may be a different name or the end, so
    // callers compare once more.
    return std::lower_bound(items.begin(), items.end(), name,
        [&](const auto& item, std::u16string_view n) { return compareNoCase(get(item), n) < 0; });
}

} // namespace

std::vector<std::shared_ptr<Key>>::iterator findSubkeyPos(Key& key, std::u16string_view name)
{
    return lowerBoundByName(
        key.subkeys, name, [](const std::shared_ptr<Key>& k) -> std::u16string_view { return k->name; });
}

std::shared_ptr<Key> findSubkey(Key& key, std::u16string_view name)
{
    auto it = findSubkeyPos(key, name);
    return (it != key.subkeys.end() && compareNoCase((*it)->name, name) == 0) ? *it : nullptr;
}

std::vector<Value>::iterator findValuePos(Key& key, std::u16string_view name)
{
    return lowerBoundByName(key.values, name, [](const Value& v) -> std::u16string_view { return v.name; });
}

Value* findValue(Key& key, std::u16string_view name)
{
    auto it = findValuePos(key, name);
    // Points into the vector, so inserting or removing values can invalidate it.
    return (it != key.values.end() && compareNoCase(it->name, name) == 0) ? &*it : nullptr;
}

std::shared_ptr<Key> newSubkey(Key& parent, std::u16string_view name)
{
    auto made = std::make_shared<Key>();
    made->name.assign(name);
    made->depth = parent.depth;
    made->pathLength = parent.pathLength;
    made->parent = &parent;
    descend(*made, name);
    return made;
}

std::shared_ptr<Key> addSubkey(Key& key, std::u16string_view name, bool& created)
{
    auto it = findSubkeyPos(key, name);
    if (it != key.subkeys.end() && compareNoCase((*it)->name, name) == 0) {
        created = false;
        return *it;
    }
    created = true;
    return *key.subkeys.insert(it, newSubkey(key, name));
}

void setValue(Key& key, std::u16string_view name, DWORD type, std::shared_ptr<const Bytes> bytes)
{
    auto it = findValuePos(key, name);
    if (it == key.values.end() || compareNoCase(it->name, name) != 0) {
        Value v;
        v.name.assign(name);
        // Inserting may reallocate the vector, so the returned iterator replaces the old one.
        it = key.values.insert(it, std::move(v));
    }
    it->type = type;
    // Swaps the pointer only; tree copies that share the former bytes keep them.
    it->bytes = std::move(bytes);
}

// Key paths are at most kMaxKeyDepth deep, which bounds the recursion.
std::shared_ptr<Key> copyTree(const Key& top, const Key* target, std::shared_ptr<Key>& targetCopy)
{
    auto copy = std::make_shared<Key>();
    copy->name = top.name;
    copy->depth = top.depth;
    copy->pathLength = top.pathLength;
    copy->values = top.values;
    copy->subkeys.reserve(top.subkeys.size());
    for (const auto& sub : top.subkeys) {
        copy->subkeys.push_back(copyTree(*sub, target, targetCopy));
        copy->subkeys.back()->parent = copy.get();
    }
    // Left untouched when the target is not in this tree.
    if (&top == target)
        targetCopy = copy;
    return copy;
}

void adoptTree(Key& live, Key& fresh)
{
    live.name = std::move(fresh.name);
    live.values = std::move(fresh.values);
    std::vector<std::shared_ptr<Key>> merged;
    merged.reserve(fresh.subkeys.size());
    std::size_t l = 0;
    for (auto& sub : fresh.subkeys) {
        // Both lists are walked in step: with live a, c, d and fresh b, c, a is marked deleted, b
        // moves in, c is merged, and d is marked after the loop.
        while (l < live.subkeys.size() && compareNoCase(live.subkeys[l]->name, sub->name) < 0)
            markDeleted(*live.subkeys[l++]);
        if (l < live.subkeys.size() && compareNoCase(live.subkeys[l]->name, sub->name) == 0) {
            adoptTree(*live.subkeys[l], *sub);
            merged.push_back(std::move(live.subkeys[l++]));
        } else {
            // Keys further down already point to this same object, so only its own link changes.
            sub->parent = &live;
            merged.push_back(std::move(sub));
        }
    }
    for (; l < live.subkeys.size(); ++l)
        markDeleted(*live.subkeys[l]);
    live.subkeys = std::move(merged);
}

} // namespace platform::regtree
