// A target list kept in a file: favourites and the recent targets. Entries
// are stored targets, oldest first.
#pragma once

#include "foundation/intfptr.h"

#include <cstdint>
#include <vector>

class IStoredTarget;
class ITarget;

class ITargetStorage {
public:
    // 1 added; 2 an entry of the same name, 3 one at the same place, exists
    // (nothing added without the force flag).
    virtual std::int32_t addStoredTarget(const zeb::IntfPtr<IStoredTarget>& target, bool force) = 0;
    // As addStoredTarget; 0 when no stored target could be made from the target.
    virtual std::int32_t addTarget(const zeb::IntfPtr<ITarget>& target, bool force) = 0;
    virtual bool removeStoredTarget(const zeb::IntfPtr<IStoredTarget>& target) = 0;
    virtual bool removeTarget(const zeb::IntfPtr<ITarget>& target) = 0;
    // Replaces the caller's list with copies of the entries, in list order;
    // editing a copy leaves the list as it is.
    virtual void getEntries(std::vector<zeb::IntfPtr<IStoredTarget>>& out) = 0;
    // True when the file was written.
    virtual bool save() = 0;
    virtual void load() = 0;
    virtual void clear() = 0;
    virtual void setCapacity(std::uint32_t capacity) = 0;

protected:
    ~ITargetStorage() = default;
};
