// A stored target as a record: filled from a target, written as one line of
// text ("|" after each of its 15 fields) and read back from such a line,
// older 13-field lines included. Target lists, route files and the shell's
// home and last targets all keep their destinations in this line format.
#pragma once

#include "foundation/intfptr.h"
#include "navlib/istoredtarget.h"

#include <cstdint>
#include <string>

class INavLibCore;
class ITarget;

// Results of the comparisons the target lists use to find an entry.
inline constexpr std::int32_t kTargetsDiffer = 1;
inline constexpr std::int32_t kTargetsSameName = 2;
inline constexpr std::int32_t kTargetsSamePlace = 3;

class StoredTarget final : public IStoredTarget {
public:
    // The core is not owned and may be null for everything but toTarget.
    explicit StoredTarget(INavLibCore* core);
    ~StoredTarget() override = default;
    StoredTarget(const StoredTarget&) = delete;
    StoredTarget& operator=(const StoredTarget&) = delete;

    bool fromTarget(ITarget& target) override;
    // Empties the target, then looks the record up on the core's map
    // (storedtargetresolve.cpp): from the position alone when the record
    // holds nothing but a position, near the position when preferred, else by
    // address. kResolveNothing, kResolveAmbiguous, kResolved or
    // kResolvedToCity. With questions allowed (nonInteractive clear),
    // m_CandidateSignal is fired on the calling thread when several cities or
    // streets fit. A record that holds only a position may get the position
    // routing matches it to.
    std::int32_t toTarget(
        const zeb::IntfPtr<ITarget>& target, bool nonInteractive, bool preferPosition) override;
    // False, with the record unchanged, for a line of fewer than 15 fields.
    // Texts longer than 255 characters are cut to that length.
    bool parseLine(const char16_t* line) override;
    bool parseLine(const std::u16string& line) { return parseLine(line.c_str()); }
    std::u16string formatLine() override;
    void reset() override;
    bool isSame(const IStoredTarget& other) override;

    // Appends the formatted line with its line end ("\n").
    void writeLine(std::u16string& out);
    // kTargetsDiffer, kTargetsSameName or kTargetsSamePlace; an empty holder
    // differs.
    std::int32_t compareTarget(const zeb::IntfPtr<ITarget>& target);
    std::int32_t compareStored(const zeb::IntfPtr<IStoredTarget>& other);

    INavLibCore* m_Core;
    // The element kind of the named object; -1 for an address (street) target.
    std::int32_t m_ObjectKind = -1;
};

// The comparisons over any stored target, as StoredTarget's members make them.
bool storedTargetsSame(const IStoredTarget& self, const IStoredTarget& other);
std::int32_t compareStoredWithTarget(const IStoredTarget& self, ITarget& target);
std::int32_t compareStoredWithStored(const IStoredTarget& self, const IStoredTarget& other);
