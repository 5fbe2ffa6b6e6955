// A route: the ordered targets of a (multi-target) drive, which of them are
// reached, their totals, and the route files of a folder.
#pragma once

#include "foundation/intfptr.h"
#include "foundation/signals.h"
#include "navlib/navrecords.h"

#include <cstdint>
#include <string>
#include <vector>

class ITarget;
class IStoredTarget;
class RouteCalcResult;

class IRouteManager : public SignalReceiver {
public:
    virtual ~IRouteManager() = default;
    virtual std::int32_t getCount() = 0;
    // Empty for an index out of range.
    virtual zeb::IntfPtr<ITarget> getTarget(std::int32_t index) = 0;
    virtual std::int32_t appendTarget(const zeb::IntfPtr<ITarget>& target) = 0;
    // -1 when index is greater than the count.
    virtual std::int32_t insertTarget(const zeb::IntfPtr<ITarget>& target, std::int32_t index) = 0;
    // -1 when index is not below the count.
    virtual std::int32_t removeTargetAt(std::int32_t index) = 0;
    virtual void clear() = 0;
    virtual bool moveTargetUp(std::int32_t index) = 0;
    virtual bool moveTargetDown(std::int32_t index) = 0;
    virtual bool getFirstUnreached(zeb::IntfPtr<ITarget>& out) = 0;
    virtual std::int32_t getFirstUnreachedIndex() = 0;
    virtual bool setReachedBefore(std::int32_t index) = 0;
    virtual bool getTargetAfterFirstUnreached(zeb::IntfPtr<ITarget>& out) = 0;
    virtual void markFirstUnreachedReached() = 0;
    virtual void clearReached() = 0;
    virtual void getBoundingBox(GeoBox& out) = 0;
    // Metres or seconds; -1 when a route is missing.
    virtual std::int32_t getTotalDistance() = 0;
    virtual std::int32_t getTotalTime() = 0;
    virtual std::int32_t getRemainingDistance() = 0;
    virtual std::int32_t getRemainingTime() = 0;
    virtual std::int32_t getRemainingCount() = 0;
    virtual bool listRoutes(const char16_t* folder, std::vector<std::u16string>& names) = 0;
    virtual bool storeRoute(const char16_t* folder, const char16_t* name) = 0;
    virtual std::int32_t loadRoute(
        const char16_t* folder, const char16_t* fileName, zeb::IntfPtr<IStoredTarget>& out)
        = 0;
    virtual bool deleteRoute(const char16_t* folder, const char16_t* fileName) = 0;
    virtual bool renameRoute(const char16_t* folder, const char16_t* oldName, const char16_t* newName) = 0;

    // Used by routing and the map control.
    // The routes of the unreached targets whose route was found, in list order.
    virtual void collectRoutes(std::vector<RouteCalcResult>& out) = 0;
    // Every target's resetRoute.
    virtual void resetAllRoutes() = 0;
};
