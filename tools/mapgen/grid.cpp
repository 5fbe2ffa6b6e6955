// The grid town of `mapgen --grid`: its arguments and its description.
#include "tools/mapgen/description.h"
#include "tools/mapgen/generator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mapgen {

namespace {

// The coordinate range of a description, in 1e-5 degree.
constexpr std::int64_t kMaxX = 18000000;
// Halves of the inclusive ranges that the corner check applies: x from -180.00000 to 180.00000, y
// from -90.00000 to 90.00000.
constexpr std::int64_t kMaxY = 9000000;

// A decimal count from 1 to `most`, digits only.
bool parseCount(const std::string& text, std::uint32_t most, std::uint32_t& out)
{
    // Nine digits come to at most 999999999, so the 32-bit sum below cannot overflow before it is
    // compared with the limit.
    if (text.empty() || text.size() > 9)
        return false;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + std::uint32_t(c - '0');
    }
    if (value > most)
        return false;
    out = value;
    return true;
}

// Five decimals, as the description writes coordinates.
std::string degrees(std::int64_t v)
{
    const std::int64_t a = v < 0 ? -v : v;
    std::string fraction = std::to_string(a % 100000);
    // Pads on the left, so that a remainder of 5 reads as 00005 and not as five tenths.
    fraction.insert(0, 5 - fraction.size(), '0');
    return (v < 0 ? "-" : "") + std::to_string(a / 100000) + "." + fraction;
}

} // namespace

GridFault parseGridCommand(const std::vector<std::string>& args, GridCommand& command, std::string& message)
{
    // Starts from the defaults, so nothing of an earlier call survives. After a fault the command
    // holds whatever had been read up to that point and must not be used.
    command = {};
    GridShape& shape = command.shape;
    auto usage = [&](const std::string& text) {
        message = text;
        return GridFault::Usage;
    };
    auto value = [&](const std::string& text) {
        message = text;
        return GridFault::Value;
    };
    if (args.empty() || args[0] != "--grid")
        return usage("missing --grid");
    // The four grid values have fixed places right after --grid; a missing OUTDIR is only noticed
    // after the option loop.
    if (args.size() < 5)
        return usage("--grid needs ROWS COLS DLON DLAT");
    const char* lineNames[] = { "ROWS", "COLS" };
    std::uint32_t* lines[] = { &shape.rows, &shape.columns };
    for (int i = 0; i < 2; ++i) {
        const std::string& text = args[std::size_t(1 + i)];
        // The minimum of 2 gives each street at least two points, because a row has one point per
        // column and a column one per row.
        if (!parseCount(text, kMaxGridLines, *lines[i]) || *lines[i] < 2)
            return value(std::string(lineNames[i]) + " " + text + ": a grid has 2 to "
                + std::to_string(kMaxGridLines) + " rows and columns");
    }
    const char* spacingNames[] = { "DLON", "DLAT" };
    std::int32_t* spacings[] = { &shape.dlon, &shape.dlat };
    for (int i = 0; i < 2; ++i) {
        const std::string& text = args[std::size_t(3 + i)];
        if (!parseCoordinate(text, *spacings[i]))
            return value(std::string(spacingNames[i]) + " " + text
                + ": not a number of degrees with at most five decimals");
        if (*spacings[i] <= 0)
            return value(std::string(spacingNames[i]) + " " + text + ": a spacing must be above 0");
    }
    bool origin = false, tiers = false, oneway = false, outDir = false;
    for (std::size_t i = 5; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Returns whether the flag was already set and sets it in the same step. OUTDIR uses it
        // too, so a second plain word is refused.
        auto repeated = [&](bool& seen) {
            const bool again = seen;
            seen = true;
            return again;
        };
        if (arg == "--origin") {
            if (repeated(origin))
                return usage("--origin given twice");
            if (i + 2 >= args.size())
                return usage("--origin needs LON LAT");
            // The values are taken by advancing i, so a negative coordinate such as -5.0 is never
            // mistaken for an option.
            for (std::int32_t* v : { &shape.originX, &shape.originY }) {
                const std::string& text = args[++i];
                if (!parseCoordinate(text, *v))
                    return value("--origin " + text + ": not a number of degrees with at most five decimals");
            }
        } else if (arg == "--tiers") {
            if (repeated(tiers))
                return usage("--tiers given twice");
            if (i + 2 >= args.size())
                return usage("--tiers needs K M");
            for (std::uint32_t* v : { &shape.tierK, &shape.tierM }) {
                const std::string& text = args[++i];
                if (!parseCount(text, kMaxGridLines, *v) || *v == 0)
                    return value(
                        "--tiers " + text + ": a tier step is 1 to " + std::to_string(kMaxGridLines));
            }
        } else if (arg == "--oneway-every") {
            if (repeated(oneway))
                return usage("--oneway-every given twice");
            if (i + 1 >= args.size())
                return usage("--oneway-every needs N");
            const std::string& text = args[++i];
            if (!parseCount(text, kMaxGridLines, shape.onewayEvery) || shape.onewayEvery == 0)
                return value("--oneway-every " + text + ": N is 1 to " + std::to_string(kMaxGridLines));
        } else if (arg == "--sfs") {
            // Repeating this option changes nothing, so it needs no flag.
            command.options.sfs = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else if (repeated(outDir)) {
            return usage("unexpected argument " + arg);
        } else {
            command.outDir = arg;
        }
    }
    if (!outDir)
        return usage("missing OUTDIR");
    // Every grid point lies in the coordinate range.
    const std::int64_t corners[][2] = {
        { shape.originX, shape.originY },
        { shape.originX + std::int64_t(shape.columns - 1) * shape.dlon,
            shape.originY + std::int64_t(shape.rows - 1) * shape.dlat },
    };
    // Two opposite corners are enough, since the spacings are positive and every other point lies
    // between them. The sums are 64-bit: 1000 columns at 0.20000 from 11.00000 end at 21080000,
    // which is refused as 210.80000.
    for (const auto& corner : corners)
        if (corner[0] < -kMaxX || corner[0] > kMaxX || corner[1] < -kMaxY || corner[1] > kMaxY)
            return value("grid point " + degrees(corner[0]) + " " + degrees(corner[1])
                + ": outside the coordinate range");
    return GridFault::None;
}

// Relies on what parseGridCommand ensures: tier steps above 0, since they divide below, and at
// least one row and column, since the last index is the count minus 1.
std::string gridDescription(const GridShape& shape)
{
    auto x = [&](std::uint32_t c) { return std::int64_t(shape.originX) + std::int64_t(c) * shape.dlon; };
    auto y = [&](std::uint32_t r) { return std::int64_t(shape.originY) + std::int64_t(r) * shape.dlat; };
    std::string text = "# A grid town of " + std::to_string(shape.rows) + " rows and "
        + std::to_string(shape.columns) + " columns.\n"
        + "dataset \"grid\"\ncountry 17 \"Deutschland\"\nstate 9 \"Bayern\"\n" + "city \"Gitterstadt\" box "
        + degrees(x(0)) + " " + degrees(y(0)) + " " + degrees(x(shape.columns - 1)) + " "
        + degrees(y(shape.rows - 1)) + "\n";
    const std::uint64_t top = std::uint64_t(shape.tierK) * shape.tierM;
    // The motorway test must come first, because a multiple of top is also a multiple of tierK.
    // With 4 and 4, indexes 0 and 16 give 2, indexes 4, 8 and 12 give 1, the rest 0; the result
    // indexes classes.
    auto tierOf = [&](std::uint32_t i) { return i % top == 0 ? 2 : i % shape.tierK == 0 ? 1 : 0; };
    const char* classes[] = { "residential", "secondary", "motorway" };
    // The one-way rows and columns alternate in index order.
    std::vector<std::string> direction[2];
    // Slot 1 holds the rows and slot 0 the columns, each with its own count. Only streets that
    // really become one-way advance it: with onewayEvery 3 and tierK 4, index 3 is along, 6
    // against, 9 along, 12 is skipped as secondary, and 15 is against.
    for (int row = 0; row < 2; ++row) {
        std::uint32_t oneways = 0;
        for (std::uint32_t i = 0; i < (row ? shape.rows : shape.columns); ++i)
            direction[row].push_back(shape.onewayEvery != 0 && i % shape.onewayEvery == 0 && tierOf(i) == 0
                    ? (oneways++ % 2 == 0 ? " oneway" : " against")
                    : "");
    }
    // Highest tier first, rows before columns, each drawn along increasing
    // index: at every grid point the arms of the higher tier come first, so a
    // crossing lists its links in the order its upper counterpart does.
    for (int tier = 2; tier >= 0; --tier)
        for (const int row : { 1, 0 }) {
            const std::uint32_t count = row ? shape.rows : shape.columns;
            const std::uint32_t points = row ? shape.columns : shape.rows;
            for (std::uint32_t i = 0; i < count; ++i) {
                // Each pass over the indexes writes one tier only, so every street appears exactly
                // once across the three passes.
                if (tierOf(i) != tier)
                    continue;
                text += std::string("street \"") + (row ? "Zeile " : "Spalte ") + std::to_string(i)
                    + "\" class " + classes[tier] + direction[row][i] + " :";
                // A row and a column write the same text for the point where they cross, as both
                // take it from x and y. With spacings of 0.01000 and the default origin, row 1
                // starts "11.00000 50.01000, 11.01000 50.01000".
                for (std::uint32_t p = 0; p < points; ++p)
                    text += std::string(p == 0 ? " " : ", ") + degrees(row ? x(p) : x(i)) + " "
                        + degrees(row ? y(i) : y(p));
                text += "\n";
            }
        }
    return text;
}

} // namespace mapgen
