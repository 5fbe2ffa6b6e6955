// The route: the ordered targets of a drive with several destinations, their
// reached marks and totals, and the route files of a folder (".rte" target
// lists).
//
// Routing marks targets reached on the route server's position thread while
// the route screen edits the list on the user-interface thread, so the
// sequence has a lock of its own. It is held only while the sequence is read
// or changed, never while a stored target is resolved, a storage is read or
// written or a message box is shown; targets take only their own lock below
// it.
//
// Route and file names come from the user's dialogs and are checked to be
// plain file names inside the route folder before anything is touched.
#pragma once

#include "foundation/critsec.h"
#include "foundation/intfptr.h"
#include "navlib/iroutemanager.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class INavLibCore;

class RouteManagerImpl final : public IRouteManager {
public:
    // The core is not owned; it makes the targets and target storages.
    explicit RouteManagerImpl(INavLibCore* core);
    ~RouteManagerImpl() override;
    RouteManagerImpl(const RouteManagerImpl&) = delete;
    RouteManagerImpl& operator=(const RouteManagerImpl&) = delete;

    std::int32_t getCount() override;
    zeb::IntfPtr<ITarget> getTarget(std::int32_t index) override;
    // -1 and nothing added for an empty holder.
    std::int32_t appendTarget(const zeb::IntfPtr<ITarget>& target) override;
    std::int32_t insertTarget(const zeb::IntfPtr<ITarget>& target, std::int32_t index) override;
    std::int32_t removeTargetAt(std::int32_t index) override;
    void clear() override;
    bool moveTargetUp(std::int32_t index) override;
    bool moveTargetDown(std::int32_t index) override;
    bool getFirstUnreached(zeb::IntfPtr<ITarget>& out) override;
    std::int32_t getFirstUnreachedIndex() override;
    bool setReachedBefore(std::int32_t index) override;
    bool getTargetAfterFirstUnreached(zeb::IntfPtr<ITarget>& out) override;
    void markFirstUnreachedReached() override;
    void clearReached() override;
    // Targets without a position are left out; with none left the box is 0.
    void getBoundingBox(GeoBox& out) override;
    std::int32_t getTotalDistance() override;
    std::int32_t getTotalTime() override;
    std::int32_t getRemainingDistance() override;
    std::int32_t getRemainingTime() override;
    std::int32_t getRemainingCount() override;
    bool listRoutes(const char16_t* folder, std::vector<std::u16string>& names) override;
    // False when the name is refused or the file could not be written; a
    // target the storage refuses is reported in a box and the rest stored.
    bool storeRoute(const char16_t* folder, const char16_t* name) override;
    std::int32_t loadRoute(
        const char16_t* folder, const char16_t* fileName, zeb::IntfPtr<IStoredTarget>& out) override;
    // The results of the file system: false when nothing was deleted or moved.
    bool deleteRoute(const char16_t* folder, const char16_t* fileName) override;
    bool renameRoute(const char16_t* folder, const char16_t* oldName, const char16_t* newName) override;
    void collectRoutes(std::vector<RouteCalcResult>& out) override;
    void resetAllRoutes() override;

    // The folder with a trailing "\" and without a leading one, created when
    // missing; empty when it is neither found nor made.
    static std::u16string routeFolder(const char16_t* folder);
    // True for a plain file name: not empty, not "." or "..", no path
    // separator, drive colon, wildcard, quote, angle bracket, bar or control
    // character, and no reserved device name.
    static bool isPlainFileName(std::u16string_view name);

private:
    static constexpr std::int32_t kAppend = -1;
    std::int32_t insertAt(const zeb::IntfPtr<ITarget>& target, std::int32_t index);
    // Sums the values above 0 of all targets (total) or of the targets after
    // the first unreached one (remaining).
    std::int32_t total(bool time);
    std::int32_t remaining(bool time);
    // Locked.
    std::int32_t firstUnreachedLocked();
    void resetAllRoutesLocked();
    // The full path of a route file in the folder; empty when refused.
    std::u16string routeFilePath(const char16_t* folder, const char16_t* fileName);

    CritSec m_Lock;
    std::vector<zeb::IntfPtr<ITarget>> m_Targets;
    const std::u16string m_Extension = u".rte";
    INavLibCore* m_Core;
};
