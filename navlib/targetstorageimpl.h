// A target list kept in one text file (the favourites, the recent targets, a
// route): one stored-target line per entry, oldest first. The file is 8-bit
// code-page text with CR LF line ends and is replaced as a whole on saving,
// so a failed write leaves the previous list on disk.
#pragma once

#include "foundation/intfptr.h"
#include "navlib/itargetstorage.h"

#include <cstdint>
#include <string>
#include <vector>

class INavLibCore;
class IStoredTarget;
class ITarget;

class TargetStorageImpl : public ITargetStorage {
public:
    static constexpr std::uint32_t kDefaultCapacity = 100;

    // `path` is a device path; the core is not owned and passed to every
    // stored target made here.
    TargetStorageImpl(INavLibCore* core, std::u16string path);
    TargetStorageImpl(const TargetStorageImpl&) = delete;
    TargetStorageImpl& operator=(const TargetStorageImpl&) = delete;

    std::int32_t addStoredTarget(const zeb::IntfPtr<IStoredTarget>& target, bool force) override;
    std::int32_t addTarget(const zeb::IntfPtr<ITarget>& target, bool force) override;
    bool removeStoredTarget(const zeb::IntfPtr<IStoredTarget>& target) override;
    bool removeTarget(const zeb::IntfPtr<ITarget>& target) override;
    void getEntries(std::vector<zeb::IntfPtr<IStoredTarget>>& out) override;
    // Replaces the file atomically; the list stays modified when that failed.
    bool save() override;
    void load() override;
    void clear() override;
    void setCapacity(std::uint32_t capacity) override;
    // Saves a modified list.
    virtual ~TargetStorageImpl();

    bool isModified() const { return m_Modified; }

private:
    void append(zeb::IntfPtr<IStoredTarget> entry);

    INavLibCore* m_Core;
    std::vector<zeb::IntfPtr<IStoredTarget>> m_Entries;
    bool m_Modified = false;
    std::uint32_t m_Capacity = kDefaultCapacity;
    std::u16string m_Path;
};
