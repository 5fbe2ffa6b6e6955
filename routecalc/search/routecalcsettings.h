// The settings block of one route search: the speeds of the road classes, the
// route mode, the vehicle kind, the preference levels and factors, and the
// table of 4096 speeds derived from them for every 12-bit attribute code.
//
// The block is a plain record that is copied whole and compared byte for
// byte (the search reuses a stored first phase only for an identical block),
// so it has no padding and every field, the unread ones included, always
// holds a defined value. Make one only through the default constructor.
//
// Attribute code of a link: bits 0-4 the road class, bit 5 an attribute
// weighed by preference slot 17, bits 6-10 attributes that scale the table
// speed by attributeFactor[0..4], bit 11 an attribute weighed by
// preferenceFactor[18]. Preference slots 0-15 belong to road classes 0-15,
// slot 16 to class 16 (classes 17-31 use the slot of their class minus 16,
// without factor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct RouteOptions;

// 1/30 as the nearest single-precision float: with a distance weight of 1
// every road counts as driven at 30 km/h.
inline constexpr float kShortestSpeedFactor = 0.033333335F;

struct RouteCalcSettings {
    static constexpr std::uint32_t kMagic = 0x15061999;
    static constexpr int kClasses = 32;
    static constexpr int kCodes = 4096;
    static constexpr int kPreferenceSlots = 19;
    static constexpr int kPresets = 6;

    std::uint32_t magic;
    float classSpeed[kClasses]; // km/h
    std::uint32_t unusedWords[2];
    std::int32_t routeMode; // 0 shortest, 2 mixed, any other fastest
    float mixedWeightValue; // the distance weight of the mixed mode
    float unusedFactor;
    std::int32_t corridorClass;
    float attributeFactor[6]; // bits 6-10; [5] mirrors preferenceFactor[18]
    float unusedTable[32];
    std::int16_t speedTable[kCodes]; // km/h per attribute code
    std::int32_t unusedValue;
    std::int32_t vehicleKind;
    std::int32_t preferenceIndex[kPreferenceSlots]; // into presetValue
    float presetValue[kPresets];
    float preferenceFactor[kPreferenceSlots];

    // The defaults, and the speed table built from them.
    RouteCalcSettings();

    // Copies preferenceFactor[18] into attributeFactor[5] and fills speedTable.
    void buildSpeedTable();
    // The distance weight of the route mode: 1 shortest, the mixed weight, 0 fastest.
    float modeFactor() const;
    float mixedWeight() const { return mixedWeightValue; }
    void setMixedWeight(float weight) { mixedWeightValue = weight; }
    // The speed of an attribute code without traffic: the table entry, at
    // least 10 km/h unless the vehicle kind is 12, scaled by the preference
    // when asked.
    float speedForCode(std::uint32_t code, bool withPreference) const;
    // The speed scaled by the preference level and factor of the code.
    float applyPreference(std::uint32_t code, float speed) const;
    // The cost of `metres` at `speed` km/h without the per-link addition.
    float costPerMetre(float speed) const
    {
        const float f = modeFactor();
        return (1.0F - f) / speed + f * kShortestSpeedFactor;
    }
};

static_assert(std::is_trivially_copyable_v<RouteCalcSettings>);
static_assert(sizeof(RouteCalcSettings) == 8684, "the settings block has no padding");

// The settings of route options: the defaults with the options' mode, vehicle
// kind, weights, preference indices and class speed overrides (the options'
// 19 factors are not taken), and the speed table built.
void settingsFromOptions(RouteCalcSettings& settings, const RouteOptions& options);
// Route options from settings: mode, vehicle kind, user level, mixed weight
// and the 18 preference indices; no speed overrides, factors 1.0.
void optionsFromSettings(RouteOptions& options, const RouteCalcSettings& settings);
