/*
 * Turns route options into the settings one search runs on and works out link speeds from them.
 * The constructor gives every field a value and builds a first speed table; settingsFromOptions
 * starts from those defaults, lays the options over them and builds the table again. The table
 * folds class speeds and attribute factors into one entry per code, so speedForCode is an array
 * read plus an optional preference step. A change to classSpeed or attributeFactor reaches the
 * speeds only through another buildSpeedTable.
 */
#include "routecalc/search/routecalcsettings.h"

#include "routecalc/calc/routeoptions.h"

#include <algorithm>

namespace {

constexpr float kDefaultClassSpeeds[16]
    = { 120, 100, 95, 85, 75, 65, 40, 30, 90, 45, 35, 30, 25, 20, 15, 10 };

} // namespace

RouteCalcSettings::RouteCalcSettings()
{
    magic = kMagic;
    // Classes 16 to 31 have no entry in the default list and start at 10 km/h.
    for (int c = 0; c < kClasses; ++c)
        classSpeed[c] = c < 16 ? kDefaultClassSpeeds[c] : 10.0F;
    unusedWords[0] = 0;
    unusedWords[1] = 0;
    routeMode = 1;
    mixedWeightValue = 0.3F;
    unusedFactor = 1.0F;
    corridorClass = 1;
    attributeFactor[0] = 0.75F;
    attributeFactor[1] = 0.6F;
    attributeFactor[2] = 0.75F;
    attributeFactor[3] = 0.75F;
    attributeFactor[4] = 0.6F;
    attributeFactor[5] = 1.0F;
    std::fill(std::begin(unusedTable), std::end(unusedTable), 10.0F);
    std::fill(std::begin(speedTable), std::end(speedTable), std::int16_t(0));
    unusedValue = 60;
    vehicleKind = 1;
    std::fill(std::begin(preferenceIndex), std::end(preferenceIndex), 0);
    presetValue[0] = 1.0F;
    presetValue[1] = 1.3F;
    presetValue[2] = 0.25F;
    presetValue[3] = 0.05F;
    presetValue[4] = 0.0F;
    presetValue[5] = 0.5F;
    std::fill(std::begin(preferenceFactor), std::end(preferenceFactor), 1.0F);
    buildSpeedTable();
}

void RouteCalcSettings::buildSpeedTable()
{
    attributeFactor[5] = preferenceFactor[18];
    for (int i = 0; i < kCodes; ++i) {
        const int s = int(classSpeed[i & 31]);
        // Codes below 64 carry none of the scaling bits, so the class speed goes in unscaled and
        // without the minimum of 1.
        if (i < 64) {
            speedTable[i] = std::int16_t(s);
            continue;
        }
        float m = 1.0F;
        // Factors do not multiply: the smallest one among the set bits wins. Class 0 at 120 km/h
        // with bits 6 and 7 takes min(0.75, 0.6) and is stored as 72, not 54.
        for (int bit = 0; bit < 5; ++bit) {
            if ((i & (64 << bit)) != 0)
                m = std::min(m, attributeFactor[bit]);
        }
        const int entry = int(float(s) * m);
        speedTable[i] = std::int16_t(std::max(entry, 1));
    }
}

float RouteCalcSettings::modeFactor() const
{
    if (routeMode == 0)
        return 1.0F;
    if (routeMode == 2)
        return mixedWeightValue;
    return 0.0F;
}

float RouteCalcSettings::speedForCode(std::uint32_t code, bool withPreference) const
{
    float v = float(speedTable[code & (kCodes - 1)]);
    // The floor comes before the preference, so a low preference level can still bring the result
    // under 10 km/h.
    if (vehicleKind != 12)
        v = std::max(v, 10.0F);
    if (withPreference)
        v = applyPreference(code, v);
    return v;
}

// The order of the tests decides: class 16 ignores bits 5 and 11, and bit 5 hides bit 11. With
// level index 2 (0.25) and factor 1, class 3 at 85 km/h gives 21.25.
float RouteCalcSettings::applyPreference(std::uint32_t code, float speed) const
{
    const auto level = [this](std::uint32_t slot) { return presetValue[preferenceIndex[slot]]; };
    const std::uint32_t c = code & 31;
    const std::uint32_t k = code & 15;
    if (c == 16)
        return (level(16) * preferenceFactor[16]) * speed;
    if ((code & 0x20) != 0)
        return std::min(level(k) * preferenceFactor[k], level(17) * preferenceFactor[17]) * speed;
    if ((code & 0x800) != 0)
        return (level(k) * preferenceFactor[18]) * speed;
    if (c < 16)
        return (level(c) * preferenceFactor[c]) * speed;
    return level(k) * speed;
}

void settingsFromOptions(RouteCalcSettings& settings, const RouteOptions& options)
{
    settings = RouteCalcSettings();
    settings.routeMode = options.routeMode;
    settings.vehicleKind = options.vehicleKind;
    settings.mixedWeightValue = options.mixedWeight;
    settings.presetValue[5] = options.searchParameter;
    // An index outside the six levels (an edited preference file) would read
    // past the levels: it takes level 0, which leaves the roads as they are.
    const auto index = [](std::int32_t i) { return i >= 0 && i < RouteCalcSettings::kPresets ? i : 0; };
    for (int i = 0; i < 16; ++i)
        settings.preferenceIndex[i] = index(options.preferenceValues[i]);
    settings.preferenceIndex[16] = index(options.searchValues[0]);
    settings.preferenceIndex[17] = index(options.searchValues[1]);
    for (int c = 0; c < 16; ++c) {
        // An override of 0 means none and keeps the default speed of the class.
        if (options.speedOverrides[c] != 0)
            settings.classSpeed[c] = float(options.speedOverrides[c]);
    }
    // Must stay after the overrides, because the constructor's table still holds the default class
    // speeds.
    settings.buildSpeedTable();
}

void optionsFromSettings(RouteOptions& options, const RouteCalcSettings& settings)
{
    options = RouteOptions(1, 1);
    options.routeMode = settings.routeMode;
    options.vehicleKind = settings.vehicleKind;
    options.searchParameter = settings.presetValue[5];
    options.mixedWeight = settings.mixedWeightValue;
    for (int i = 0; i < 16; ++i)
        options.preferenceValues[i] = settings.preferenceIndex[i];
    options.searchValues[0] = settings.preferenceIndex[16];
    options.searchValues[1] = settings.preferenceIndex[17];
}
