/*
 * Turns metres and km/h into text by choosing a unit and a step from the size of the value, then
 * printing through platform::formatW. The short and rounded variants only fix the style, and the
 * rounded ones cut the metres first; all go through formatDistance, which picks the metric or the
 * imperial formatter. Steps are cut by truncation, so most values are shown low rather than
 * rounded to the nearest. formatDistanceLong stands apart, with its own factor and arithmetic. No
 * state is kept between calls.
 */
#include "foundation/unitformat.h"

#include "platform/text/text.h"

#include <cmath>
#include <limits>

namespace {

// Results are truncated after scaling, so a changed digit here moves the switch points. With this
// factor 1609 m is still below one mile (0.9998) and 1610 m is above it.
constexpr float kMilesPerMetre = 0.0006214f;
constexpr float kYardsPerMetre = 1.0936f;
constexpr float kMphPerKmh = 0.6214f;
// In double because formatDistanceLong takes any 32-bit count of metres; a float holds whole
// numbers exactly only up to 16777216.
constexpr double kLongYardsPerMetre = 1.0936;
constexpr std::uint64_t kYardsPerMile = 1760;

// Truncation toward zero that is defined for every input: values beyond the
// 32-bit range give its nearest end, NaN gives 0.
std::int32_t truncToInt(double v)
{
    // Only NaN differs from itself. The cast at the end is undefined for NaN and for values out of
    // range, so all of them must leave before it.
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (v <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(v);
}

// truncate(v) times scale, kept within the 32-bit range.
std::int32_t truncTimes(float v, std::int32_t scale)
{
    // The product is formed in 64 bits, so it cannot overflow before the range checks below.
    std::int64_t r = static_cast<std::int64_t>(truncToInt(v)) * scale;
    if (r > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (r < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(r);
}

// Styles 1 and 2 give the same text here; only style 0 drops the unit.
std::u16string formatMetric(std::int32_t m, int style)
{
    const bool unit = style != 0;
    // Tens of metres below 200 (187 gives 180), then hundreds below 1000 (999 gives 900). Negative
    // distances also end here and are cut toward zero: -15 gives -10.
    if (m < 200) {
        return platform::formatW(unit ? u"%dm" : u"%d", m / 10 * 10);
    }
    if (m < 1000) {
        return platform::formatW(unit ? u"%dm" : u"%d", m / 100 * 100);
    }
    if (m < 10000) {
        if (!unit) {
            return platform::formatW(u"%d", m / 1000);
        }
        // The one metric step that rounds: 9999 gives "10.0km", while 10000 falls to the next case
        // and gives "10km".
        return platform::formatW(u"%.1fkm", static_cast<double>(m) * 0.001);
    }
    return platform::formatW(unit ? u"%dkm" : u"%d", m / 1000);
}

std::u16string formatImperial(std::int32_t m, int style, bool feet)
{
    const float metres = static_cast<float>(m);
    const float miles = metres * kMilesPerMetre;
    const float switchPoint = style == 2 ? 0.5f : 1.0f;

    // The unit is chosen from the unrounded miles. In style 2 the change comes between 804 and 805
    // m.
    if (miles < switchPoint) {
        float yards = metres * kYardsPerMetre;
        std::int32_t value;
        if (style == 2) {
            value = feet ? truncTimes(yards * 3.0f * 0.01f, 100) : truncTimes(yards * 0.01f, 100);
        } else {
            // Between 900 yards and one mile the text stays at 900 yards, or 2700 feet.
            if (yards > 900.0f) {
                yards = 900.0f;
            }
            // Yards in tens decide the step, also when feet are shown. 150 m is 164 yards: 160yd
            // or 490ft. 500 m is 546.8 yards, past the limit, so hundreds: 500yd or 1600ft. Feet
            // are cut from the exact yards, not from the cut ones.
            std::int32_t tens = truncTimes(yards * 0.1f, 10);
            if (tens <= 200) {
                value = feet ? truncTimes(yards * 3.0f * 0.1f, 10) : tens;
            } else {
                value = feet ? truncTimes(yards * 3.0f * 0.01f, 100) : truncTimes(yards * 0.01f, 100);
            }
        }
        if (style == 0) {
            return platform::formatW(u"%d", value);
        }
        return platform::formatW(feet ? u"%dft" : u"%dyd", value);
    }

    const std::int32_t whole = truncToInt(miles);
    if (miles >= 5.0f || style == 0) {
        return platform::formatW(style == 0 ? u"%d" : u"%dmls", whole);
    }
    if (style == 2) {
        return platform::formatW(u"%.1fmls", static_cast<double>(miles));
    }
    // Style 1 shows the whole miles with a fixed ".0".
    return platform::formatW(u"%.1fmls", static_cast<double>(whole));
}

// Metric distances from 1000 to 10000 m in whole kilometres.
std::int32_t cutToKilometres(std::int32_t m, bool imperial)
{
    // 3700 m becomes 3000, which style 1 prints as "3.0km" instead of "3.7km". Imperial values
    // pass unchanged because formatImperial cuts style 1 miles itself.
    if (!imperial && m >= 1000 && m <= 10000) {
        return m / 1000 * 1000;
    }
    return m;
}

} // namespace

std::u16string formatDistance(std::int32_t metres, int style, bool imperial, bool feet)
{
    return imperial ? formatImperial(metres, style, feet) : formatMetric(metres, style);
}

std::u16string formatDistanceShort(std::int32_t metres, bool imperial, bool feet)
{
    return formatDistance(metres, 2, imperial, feet);
}

std::u16string formatDistanceRounded(std::int32_t metres, bool imperial, bool feet)
{
    return formatDistance(cutToKilometres(metres, imperial), 1, imperial, feet);
}

std::u16string formatDistanceRoundedNoUnit(std::int32_t metres, bool imperial, bool feet)
{
    return formatDistance(cutToKilometres(metres, imperial), 0, imperial, feet);
}

std::u16string formatSpeed(std::int32_t kmh, bool imperial)
{
    const char16_t* unit = imperial ? u"mph" : u"km/h";
    if (kmh < 0) {
        return platform::formatW(u"- %s", unit);
    }
    // Truncated, not rounded: 100 km/h is 62.14 and gives "62 mph".
    std::int32_t value = imperial ? truncToInt(static_cast<float>(kmh) * kMphPerKmh) : kmh;
    return platform::formatW(u"%d %s", value, unit);
}

std::u16string formatDistanceLong(DistanceUnits units, std::int32_t metres)
{
    const std::uint32_t m = static_cast<std::uint32_t>(metres);
    if (!units.imperial) {
        if (m / 1000 != 0) {
            return platform::formatW(u"%ukm%um", m / 1000, m % 1000);
        }
        return platform::formatW(u"%um", m % 1000);
    }
    // Whole yards, a half and more rounding up; 64 bits hold every result.
    const auto yards
        = static_cast<std::uint64_t>(std::floor(static_cast<double>(m) * kLongYardsPerMetre + 0.5));
    const std::uint64_t miles = yards / kYardsPerMile;
    // Feet come from the whole yards left over, so they are multiples of three. 2000 m is 2187
    // yards: "1mls427yd" or "1mls1281ft".
    const std::uint64_t rest = units.feet ? yards % kYardsPerMile * 3 : yards % kYardsPerMile;
    const char16_t* restUnit = units.feet ? u"ft" : u"yd";
    if (miles != 0) {
        return platform::formatW(u"%llumls%llu%s", static_cast<unsigned long long>(miles),
            static_cast<unsigned long long>(rest), restUnit);
    }
    return platform::formatW(u"%llu%s", static_cast<unsigned long long>(rest), restUnit);
}
