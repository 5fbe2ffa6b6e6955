// The style generator's library: description faults, the files it writes, and
// the default style set against mapgen's tables and the map look's rules.
#include "tools/mapgen/model.h"
#include "tools/stylegen/styleset.h"

#include "mapdisplay/stylelibrary.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Reads the shipped description as raw bytes from the source tree, so the tests do not depend on
// the working directory. If the file cannot be opened the result is an empty string, which
// buildStyleSet then rejects for having no styleset statement.
std::string defaultDescription()
{
    std::ifstream in(std::string(TREKKO_SOURCE_DIR) + "/data/styles/default.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Decodes a generated file with the map display's own reader, so the tests check what the map
// would see and not the generator's idea of it. Gives null when the reader refuses the bytes;
// callers must assert the pointer before using it.
std::unique_ptr<StyleLibrary> readBack(const std::string& bytes)
{
    auto library = std::make_unique<StyleLibrary>();
    if (!library->read(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        return nullptr;
    return library;
}

struct Rgb {
    double r, g, b;
};
// Colours are held with red in the low byte and blue in the third, the reverse of how a
// description writes them. "#2060C0" is stored as 0xC06020 and unpacks here to r = 32, g = 96, b =
// 192.
Rgb rgb(std::uint32_t c) { return { double(c & 0xFF), double((c >> 8) & 0xFF), double((c >> 16) & 0xFF) }; }
// Straight-line distance in RGB space, from 0 for equal colours to about 441 between black and
// white. A difference of 24 in all three channels gives about 41.6, just over the 40 that most
// colour rules below ask for.
double distance(std::uint32_t a, std::uint32_t b)
{
    const Rgb x = rgb(a), y = rgb(b);
    return std::sqrt((x.r - y.r) * (x.r - y.r) + (x.g - y.g) * (x.g - y.g) + (x.b - y.b) * (x.b - y.b));
}
// Perceived brightness scaled to 0 for black and 1 for white, since the three weights add up to 1.
// Grey 0xF0F0F0 gives 240 / 255, about 0.94.
double luma(std::uint32_t c)
{
    const Rgb x = rgb(c);
    return (0.299 * x.r + 0.587 * x.g + 0.114 * x.b) / 255.0;
}

// Each case holds a single fault and must give exactly one message, compared in full, so a change
// to any wording or line number in the builder shows up here.
TEST(StyleDescription, FaultsAreReportedWithFileAndLine)
{
    const std::string head = "styleset t\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        { "", "t.txt:0: no \"styleset NAME\" statement" },
        { "line 1 a outer 2 #000000\n", "t.txt:1: the first statement must be \"styleset NAME\"" },
        { "styleset bad/name\n",
            "t.txt:1: expected \"styleset NAME\" (NAME of letters, digits, '_' and '-')" },
        { head + "styleset again\n", "t.txt:2: a second styleset statement" },
        { head + "frobnicate 1\n", "t.txt:2: unknown statement \"frobnicate\"" },
        { head + "background #12345\n", "t.txt:2: expected \"background #RRGGBB[/#RRGGBB]\"" },
        { head + "background #123456/#GG0000\n", "t.txt:2: expected \"background #RRGGBB[/#RRGGBB]\"" },
        { head + "line 0 a outer 2 #000000\n", "t.txt:2: line: bad id \"0\" (1 to 65534)" },
        { head + "line 65535 a outer 2 #000000\n", "t.txt:2: line: bad id \"65535\" (1 to 65534)" },
        { head + "line 7 a outer 2 #000000\n\nline 7 b outer 2 #000000\n",
            "t.txt:4: line 7: the id is given twice" },
        { head + "line 7 a inner 2 #000000\n", "t.txt:2: line 7: needs \"outer WIDTH COLOUR\"" },
        { head + "line 7 a outer 0 #000000\n",
            "t.txt:2: line 7: outer: expected a width of 1 to 64 and a colour" },
        { head + "line 7 a outer 3 red\n", "t.txt:2: line 7: outer: bad colour \"red\"" },
        { head + "line 7 a outer 3 #000000 inner 3 #FFFFFF\n",
            "t.txt:2: line 7: the inner width must be below the outer width" },
        { head + "line 7 a outer 3 #000000 show -1\n",
            "t.txt:2: line 7: show: expected a scale of 0 or more" },
        { head + "line 7 a outer 3 #000000 show 5 show 6\n", "t.txt:2: line 7: show given twice" },
        { head + "line 7 a outer 3 #000000 dashed\n", "t.txt:2: line 7: unknown option \"dashed\"" },
        { head + "area 9 a\n", "t.txt:2: area 9: needs \"colour COLOUR\"" },
        { head + "area 9 a colour #000000 pattern 00FF\n",
            "t.txt:2: area 9: pattern: expected 16 hexadecimal digits (8 rows)" },
        { head + "icon 5 a star fill #000000 border #FFFFFF\n", "t.txt:2: icon 5: unknown shape \"star\"" },
        { head + "icon 5 a circle fill #000000\n",
            "t.txt:2: icon 5: needs \"fill COLOUR\" and \"border COLOUR\"" },
        { head + "icon 5 a circle fill #000000 border #FFFFFF size 40\n",
            "t.txt:2: icon 5: size: expected 8 to 32 pixels" },
        { head + "icon 5 a circle fill #000000 border #FFFFFF glyph \"abc\"\n",
            "t.txt:2: icon 5: glyph: one or two characters" },
        { head + "text 5 a face \"DejaVu Sans\" size 10 colour #000000\n",
            "t.txt:2: text 5: size: expected a pixel height, written negative (-1 to -99)" },
        { head + "text 5 a face DejaVu size -10 colour #000000\n",
            "t.txt:2: text 5: face: expected a quoted face name" },
        { head + "text 5 a size -10 colour #000000\n", "t.txt:2: text 5: needs face, size and colour" },
        { head + "text 5 a face \"DejaVu Sans\n", "t.txt:2: unterminated quoted text" },
        { head + "line 7 a outer 3 #\xC3\x28\n", "t.txt:2: not UTF-8 text" },
    };
    for (const Case& c : cases) {
        // The set and the error list are new for each case, so the count below covers this case
        // alone.
        stylegen::StyleSet set;
        std::vector<std::string> errors;
        EXPECT_FALSE(stylegen::buildStyleSet(c.text, "t.txt", set, errors)) << c.text;
        // Exactly one error means that a fault does not set off follow-up messages. It is an
        // ASSERT because errors[0] is read next.
        ASSERT_EQ(errors.size(), 1u) << c.text;
        EXPECT_EQ(errors[0], c.message);
    }
}

TEST(StyleDescription, EveryFaultIsListedAndCommentsAreSkipped)
{
    const std::string text = "# a style set\n"
                             "styleset t # named t\n"
                             "line 1 a outer 2 #0000GG\n"
                             "line 2 b outer 2 #102030 # a comment after a colour\n"
                             "area 3 c colour nope\n";
    stylegen::StyleSet set;
    std::vector<std::string> errors;
    EXPECT_FALSE(stylegen::buildStyleSet(text, "t.txt", set, errors));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].substr(0, 8), "t.txt:3:");
    EXPECT_EQ(errors[1].substr(0, 8), "t.txt:5:");
}

// Round trip from description text through the generated bytes to the library's entries. The text
// mixes day/night colour pairs with single colours and leaves out some options, so defaults are
// checked along with given values.
TEST(StyleGenerator, WritesBothVariantsAsTheReaderTakesThem)
{
    const std::string text
        = "styleset small\n"
          "background #F0F0F0/#101010\n"
          "line 1010 motorway outer 9 #B04000/#803000 inner 7 #F08030/#C06020 show 100000 label 60\n"
          "line 1060 residential outer 4 #FFFFFF show 12\n"
          "area 2050 water colour #9CC8F0/#1C3A5C pattern 0102040810204080\n"
          "icon 101 fuel circle fill #2060C0 border #FFFFFF glyph \"F\"\n"
          "text 101 fuel face \"DejaVu Sans\" size -11 bold italic colour #202020/#E0E0E0 "
          "second #FFFFFF/#000000\n";
    stylegen::StyleSet set;
    std::vector<std::string> errors;
    ASSERT_TRUE(stylegen::buildStyleSet(text, "small.txt", set, errors)) << errors.front();
    EXPECT_EQ(set.dayFile, "small-day.rvs");
    EXPECT_EQ(set.nightFile, "small-night.rvs");

    // What differs between the two files; everything else is expected to be the same in both. The
    // bytes pointer refers into the set above, which must outlive this table.
    struct Expect {
        const std::string* bytes;
        std::uint32_t background, outer, inner, residential, water, text, second;
    };
    // Colours are in stored order, with red lowest: "#B04000" becomes 0x0040B0. The residential
    // line gives a single colour, so both variants expect the same value.
    const Expect variants[] = {
        { &set.dayBytes, 0xF0F0F0, 0x0040B0, 0x3080F0, 0xFFFFFF, 0xF0C89C, 0x202020, 0xFFFFFF },
        { &set.nightBytes, 0x101010, 0x003080, 0x2060C0, 0xFFFFFF, 0x5C3A1C, 0xE0E0E0, 0x000000 },
    };
    for (const Expect& v : variants) {
        const auto library = readBack(*v.bytes);
        ASSERT_TRUE(library);
        EXPECT_EQ(library->version(), 6);
        EXPECT_EQ(library->background(), v.background);
        const LineStyleEntry& motorway = library->lines().findById(1010);
        EXPECT_EQ(motorway.outerWidth, 9);
        EXPECT_EQ(motorway.outerColour, v.outer);
        EXPECT_EQ(motorway.innerWidth, 7);
        EXPECT_EQ(motorway.innerColour, v.inner);
        EXPECT_EQ(motorway.maxScale, 100000.0f);
        // The description gives "label 60", which must win over the default of half the visible
        // scale, 50000 here.
        EXPECT_EQ(motorway.labelScale, 60.0f);
        const LineStyleEntry& residential = library->lines().findById(1060);
        // A width of 0 is how an entry says that it has no inner line.
        EXPECT_EQ(residential.innerWidth, 0);
        EXPECT_EQ(residential.outerColour, v.residential);
        EXPECT_EQ(residential.labelScale, 6.0f); // half the visible scale when not given
        const AreaStyleEntry& water = library->areas().findById(2050);
        EXPECT_EQ(water.colour, v.water);
        ASSERT_TRUE(water.hasPattern);
        // The 16 digits are eight rows of two, kept in the order written: the last pair, 80, is
        // row 7. A reversed order would give 0x01 here.
        EXPECT_EQ(water.pattern[7], 0x80);
        const TextStyleEntry& fuel = library->texts().findById(101);
        EXPECT_EQ(fuel.faceName, u"DejaVu Sans");
        EXPECT_EQ(fuel.size, -11.0f);
        // Bits 0 and 1 carry the bold and italic given in the description; other flag bits are not
        // checked.
        EXPECT_EQ(fuel.flags & 3, 3);
        EXPECT_EQ(fuel.textColour, v.text);
        EXPECT_EQ(fuel.secondColour, v.second);
        const IconStyleEntry& icon = library->icons().findById(101);
        // The description gives no size, so this is the default of 16 pixels. The colours are a
        // 24-bit bitmap, and transparency is a separate 1-bit mask.
        EXPECT_EQ(icon.bitmap.width(), 16);
        EXPECT_EQ(icon.bitmap.bitCount(), 24);
        EXPECT_EQ(icon.mask.bitCount(), 1);
    }
}

// Two builds of the same text must agree byte for byte, so nothing that changes between builds may
// reach the files. The last check makes sure that day and night are not simply the same file.
TEST(StyleGenerator, SameDescriptionGivesSameBytes)
{
    const std::string text = defaultDescription();
    stylegen::StyleSet first, second;
    std::vector<std::string> errors;
    ASSERT_TRUE(stylegen::buildStyleSet(text, "default.txt", first, errors));
    ASSERT_TRUE(stylegen::buildStyleSet(text, "default.txt", second, errors));
    EXPECT_EQ(first.dayBytes, second.dayBytes);
    EXPECT_EQ(first.nightBytes, second.nightBytes);
    EXPECT_NE(first.dayBytes, first.nightBytes);
}

TEST(StyleGenerator, IconCornersAreTransparentAndTheShapeIsOpaque)
{
    for (const char* shape : { "circle", "rounded", "diamond" }) {
        // Two icons per shape: 7 has a day/night fill and no glyph, 8 has one fill for both
        // variants and a glyph. Their sizes differ, so the checks below work from icon.size.
        const std::string text = std::string("styleset t\nicon 7 a ") + shape
            + " fill #2060C0/#3070D0 border #FFFFFF size 16\nicon 8 b " + shape
            + " fill #C02060 border #FFFFFF glyph \"P\" size 20\n";
        stylegen::StyleSet set;
        std::vector<std::string> errors;
        ASSERT_TRUE(stylegen::buildStyleSet(text, "t.txt", set, errors));
        // Two icons, each drawn for day and for night.
        ASSERT_EQ(set.icons.size(), 4u);
        for (const stylegen::IconImage& icon : set.icons) {
            const int last = icon.size - 1;
            for (auto [x, y] : { std::pair { 0, 0 }, { last, 0 }, { 0, last }, { last, last } })
                EXPECT_FALSE(stylegen::iconOpaque(icon, x, y)) << shape << " " << x << "," << y;
            // The centre is (8, 8) for size 16 and (10, 10) for size 20.
            EXPECT_TRUE(stylegen::iconOpaque(icon, icon.size / 2, icon.size / 2)) << shape;
            if (icon.id == 7) {
                // No glyph: the middle shows the fill of the icon's variant.
                EXPECT_EQ(stylegen::iconPixel(icon, 8, 8), icon.variant == 0 ? 0xC06020u : 0xD07030u)
                    << shape;
            } else {
                // The glyph in the border colour lies on the fill.
                int white = 0;
                // Glyph and border are both white, so the count leaves out five pixels along each
                // side to keep the outline near the edge from passing as a glyph. For size 20 that
                // leaves x and y from 5 to 14. Transparent pixels do not count, whatever colour
                // they hold.
                for (int y = 0; y < icon.size; ++y)
                    for (int x = 0; x < icon.size; ++x)
                        white += stylegen::iconOpaque(icon, x, y)
                            && stylegen::iconPixel(icon, x, y) == 0xFFFFFF && x > 4 && x < icon.size - 5
                            && y > 4 && y < icon.size - 5;
                EXPECT_GT(white, 4) << shape;
            }
        }
    }
}

// Builds the default set once and shares it among the tests that use this fixture. They must treat
// it as read-only, since a change made by one test would be seen by the next.
class DefaultStyleSet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_set = new stylegen::StyleSet;
        std::vector<std::string> errors;
        // The message is read from the list only if there is one, as front() on an empty vector is
        // undefined.
        ASSERT_TRUE(stylegen::buildStyleSet(defaultDescription(), "default.txt", *s_set, errors))
            << (errors.empty() ? "" : errors.front());
    }
    static void TearDownTestSuite()
    {
        delete s_set;
        s_set = nullptr;
    }
    // Variant 0 is day, any other value night. Each call decodes the file again and hands the
    // caller its own library, or null if the reader refuses the bytes.
    static std::unique_ptr<StyleLibrary> variant(int v)
    {
        return readBack(v == 0 ? s_set->dayBytes : s_set->nightBytes);
    }

    static stylegen::StyleSet* s_set;
};
stylegen::StyleSet* DefaultStyleSet::s_set = nullptr;

// The area and waterway codes of mapgen's tables; land areas are all but water.
std::vector<std::uint16_t> codesOf(std::span<const mapgen::SurfaceKind> kinds, bool withWater = true)
{
    // With withWater set the name is not looked at and every code is kept, in table order.
    std::vector<std::uint16_t> out;
    for (const mapgen::SurfaceKind& k : kinds)
        if (withWater || std::string_view(k.name) != "water")
            out.push_back(k.code);
    return out;
}
// Filled from mapgen's tables during static initialisation, so a kind added there is covered by
// the tests below without a change here.
const std::vector<std::uint16_t> kAreas = codesOf(mapgen::areaKinds());
// Used for the waterway colours, which must stand out from land but may match the water areas.
const std::vector<std::uint16_t> kLandAreas = codesOf(mapgen::areaKinds(), false);
const std::vector<std::uint16_t> kWaterways = codesOf(mapgen::waterwayKinds());
constexpr std::uint16_t kOverlays[] = { 1001, 1002, 1003, 1004 };
// Streets that must have a casing and a visible scale above 20. Each road group in mapgen's table
// must appear exactly once in this list and kMinor together, so a new road class has to be added
// to one of them.
constexpr std::uint16_t kMain[] = { 1010, 1015, 1020, 1025, 1030, 1035, 1040, 1045, 1050, 1055, 1056 };
// Streets drawn as a single line without casing, with a visible scale above 2 and at most 20.
constexpr std::uint16_t kMinor[] = { 1060, 1065, 1066, 1070, 1080, 1090 };

// findById returns a reference, which cannot be null, so a style counts as present only when the
// returned entry carries the id that was asked for.
TEST_F(DefaultStyleSet, StylesEveryTypeOfMapgensTablesInBothVariants)
{
    EXPECT_EQ(s_set->dayFile, "default-day.rvs");
    for (int v = 0; v < 2; ++v) {
        const auto lib = variant(v);
        ASSERT_TRUE(lib);
        for (const mapgen::RoadClass& c : mapgen::roadClasses()) {
            EXPECT_EQ(lib->lines().findById(c.group).id, c.group) << c.name;
            // Overlay ids stay clear of the street classes.
            EXPECT_TRUE(c.group < 1001 || c.group > 1004) << c.name;
        }
        for (const mapgen::PoiCategory& c : mapgen::poiCategories()) {
            EXPECT_EQ(lib->icons().findById(c.code).id, c.code) << c.name;
            EXPECT_EQ(lib->texts().findById(c.code).id, c.code) << c.name;
            // Keeps category codes clear of the icons 1010 and 1020 checked below, which share the
            // icon table with them.
            EXPECT_LT(c.code, 400) << c.name;
            EXPECT_GT(lib->icons().findById(c.code).maxScale, 2.0f) << c.name;
        }
        for (std::uint16_t id : kOverlays)
            EXPECT_EQ(lib->lines().findById(id).id, id);
        for (std::uint16_t id : kAreas)
            EXPECT_EQ(lib->areas().findById(id).id, id);
        for (std::uint16_t id : kWaterways)
            EXPECT_EQ(lib->lines().findById(id).id, id);
        for (std::uint16_t id : { 1010, 1020 })
            EXPECT_EQ(lib->icons().findById(id).id, id);
    }
    // Every class of the table is sorted into main or minor here.
    for (const mapgen::RoadClass& c : mapgen::roadClasses())
        EXPECT_TRUE(std::count(std::begin(kMain), std::end(kMain), c.group)
                + std::count(std::begin(kMinor), std::end(kMinor), c.group)
            == 1)
            << c.name;
}

// Only the day file is read: a description gives pairs for colours, while widths and scales have
// one value for both variants.
TEST_F(DefaultStyleSet, WidthsAndScalesFitTheScreenAndTheZooms)
{
    const auto lib = variant(0);
    ASSERT_TRUE(lib);
    // The return type is spelled out because a plain lambda would return a copy of the entry.
    auto line = [&](std::uint16_t id) -> const LineStyleEntry& { return lib->lines().findById(id); };
    // Outer widths do not grow down the ranks; each link at most its road.
    const std::uint16_t ranks[] = { 1010, 1020, 1030, 1040, 1050, 1056, 1060, 1065, 1070 };
    // Each rank is compared with the one before it, so equal widths are allowed. The links and
    // 1066 are not in the list and are checked separately below.
    for (std::size_t i = 1; i < std::size(ranks); ++i)
        EXPECT_LE(line(ranks[i]).outerWidth, line(ranks[i - 1]).outerWidth) << ranks[i];
    EXPECT_LE(line(1066).outerWidth, line(1060).outerWidth);
    // A link's id is its road's id plus 5, so 1015 is held against 1010 and 1055 against 1050.
    for (std::uint16_t link : { 1015, 1025, 1035, 1045, 1055 })
        EXPECT_LE(line(link).outerWidth, line(std::uint16_t(link - 5)).outerWidth) << link;
    // Collects the widest main street for the overlay check further down, so the loop over kMain
    // has to run before the one over kOverlays.
    std::uint16_t widest = 0;
    for (std::uint16_t id : kMain) {
        EXPECT_GE(line(id).outerWidth, 2) << id;
        EXPECT_NE(line(id).innerWidth, 0) << id << " is drawn with a casing";
        EXPECT_GT(line(id).maxScale, 20.0f) << id;
        EXPECT_GT(line(id).labelScale, 20.0f) << id;
        widest = std::max(widest, line(id).outerWidth);
    }
    for (std::uint16_t id : kMinor) {
        EXPECT_GE(line(id).outerWidth, 2) << id;
        EXPECT_EQ(line(id).innerWidth, 0) << id;
        EXPECT_GT(line(id).maxScale, 2.0f) << id;
        EXPECT_LE(line(id).maxScale, 20.0f) << id;
        EXPECT_GT(line(id).labelScale, 2.0f) << id;
    }
    EXPECT_GE(line(1060).outerWidth, 3);
    for (std::uint16_t id : kOverlays) {
        EXPECT_EQ(line(id).maxScale, 0.0f) << id;
        EXPECT_GE(line(id).labelScale, 10000.0f) << id;
        if (id == 1001) {
            EXPECT_GE(line(id).outerWidth, 5);
        } else {
            // Overlays other than 1001 must show past the widest street they may lie on. If that
            // street is 9 pixels wide, the overlay needs at least 13, which is 2 on each side when
            // both are centred.
            EXPECT_GE(line(id).outerWidth, widest + 4) << id;
        }
    }
    for (std::uint16_t id : kAreas) {
        EXPECT_GT(lib->areas().findById(id).maxScale, 20.0f) << id;
    }
    for (std::uint16_t id : kWaterways)
        EXPECT_GT(line(id).maxScale, 20.0f) << id;
}

// The list named others grows as the test goes on: first the background and areas, then the
// streets, then the waterways. Each group is added only after its own checks, so that no colour is
// compared with itself, and the overlays come last and are held against the whole list.
TEST_F(DefaultStyleSet, ColoursKeepTheirDistancesInBothVariants)
{
    for (int v = 0; v < 2; ++v) {
        // Adds the variant to each failure message, as the ids alone do not tell which file is at
        // fault.
        SCOPED_TRACE(v == 0 ? "day" : "night");
        const auto lib = variant(v);
        ASSERT_TRUE(lib);
        // The colours a line really shows. The inner colour counts only if the inner width is not
        // 0; otherwise it is never drawn and its value means nothing.
        auto colours = [&](std::uint16_t id) {
            const LineStyleEntry& l = lib->lines().findById(id);
            std::vector<std::uint32_t> out { l.outerColour };
            if (l.innerWidth)
                out.push_back(l.innerColour);
            return out;
        };
        // The colour along the middle of the line, which is what tells one road class from
        // another: the inner colour if there is an inner line, else the outer.
        auto centre = [&](std::uint16_t id) {
            const LineStyleEntry& l = lib->lines().findById(id);
            return l.innerWidth ? l.innerColour : l.outerColour;
        };
        const std::uint16_t named[] = { 1010, 1020, 1030, 1040, 1050, 1060 };
        // The test a < b takes each pair once and skips a road against itself, where the distance
        // would be 0. Six roads give 15 pairs.
        for (std::uint16_t a : named)
            for (std::uint16_t b : named)
                if (a < b) {
                    EXPECT_GE(distance(centre(a), centre(b)), 24.0) << a << " " << b;
                }

        const std::uint32_t background = lib->background();
        // The background sits at index 0 with the area colours after it, which makes kAreas.size()
        // + 1 entries, the bound used in the street loop below.
        std::vector<std::uint32_t> others { background };
        for (std::uint16_t a : kAreas)
            others.push_back(lib->areas().findById(a).colour);
        std::vector<std::uint16_t> streets(std::begin(kMain), std::end(kMain));
        streets.insert(streets.end(), std::begin(kMinor), std::end(kMinor));
        for (std::uint16_t s : streets)
            for (std::uint32_t c : colours(s))
                for (std::size_t k = 0; k < kAreas.size() + 1; ++k)
                    EXPECT_GE(distance(c, others[k]), 40.0) << s << " against " << std::hex << others[k];
        // Waterways are held against the background and land areas only, because a river may share
        // the colour of the lake it runs into.
        for (std::uint16_t w : kWaterways) {
            for (std::uint32_t c : colours(w)) {
                EXPECT_GE(distance(c, background), 40.0) << w;
                for (std::uint16_t a : kLandAreas)
                    EXPECT_GE(distance(c, lib->areas().findById(a).colour), 40.0) << w << " " << a;
            }
        }
        for (std::uint16_t s : streets)
            for (std::uint32_t c : colours(s))
                others.push_back(c);
        for (std::uint16_t w : kWaterways)
            for (std::uint32_t c : colours(w))
                others.push_back(c);
        // Casing and centre are both checked against everything gathered so far. Overlays are not
        // compared with one another here; the pair 1003 and 1004 gets its own check below.
        for (std::uint16_t o : kOverlays)
            for (std::uint32_t c : colours(o))
                for (std::uint32_t x : others)
                    EXPECT_GE(distance(c, x), 40.0) << o << " against " << std::hex << x;
        EXPECT_GE(distance(centre(1003), centre(1004)), 40.0);

        // Water is blue, green areas green.
        auto largest = [](std::uint32_t c, int channel) {
            // Channels are 0 for red, 1 for green and 2 for blue, and the remainder by 3 reaches
            // the other two. The comparison is strict, so greys and ties fail. The stored colour
            // 0xF0C89C passes for blue, with 240 against 156 and 200.
            const Rgb x = rgb(c);
            const double v[] = { x.r, x.g, x.b };
            return v[channel] > v[(channel + 1) % 3] && v[channel] > v[(channel + 2) % 3];
        };
        // The result is dereferenced at once, so the names used here and below must be present in
        // mapgen's area table.
        EXPECT_TRUE(largest(lib->areas().findById(mapgen::areaKindNamed("water")->code).colour, 2));
        for (std::uint16_t w : kWaterways)
            EXPECT_TRUE(largest(lib->lines().findById(w).outerColour, 2)) << w;
        for (const char* green : { "park", "forest" })
            EXPECT_TRUE(largest(lib->areas().findById(mapgen::areaKindNamed(green)->code).colour, 1))
                << green;

        // Light land and dark labels by day, the reverse by night.
        if (v == 0) {
            // Together with the label limits below, this leaves a brightness gap of at least 0.35
            // between background and text by day, and 0.30 by night.
            EXPECT_GE(luma(background), 0.75);
        } else {
            EXPECT_LE(luma(background), 0.30);
        }
        // Goes through the table by index and not by known ids, so a text style added to the
        // description is checked too.
        for (std::size_t i = 0; i < lib->texts().count(); ++i) {
            const TextStyleEntry& t = lib->texts().entryAt(i);
            if (v == 0) {
                EXPECT_LE(luma(t.textColour), 0.40) << t.id;
            } else {
                EXPECT_GE(luma(t.textColour), 0.60) << t.id;
            }
        }
    }
}

TEST_F(DefaultStyleSet, TextStylesHavePixelHeightsAndDejaVuFaces)
{
    const auto lib = variant(0);
    ASSERT_TRUE(lib);
    // Without this an empty table would pass, because the loop would never run.
    ASSERT_GT(lib->texts().count(), 0u);
    for (std::size_t i = 0; i < lib->texts().count(); ++i) {
        const TextStyleEntry& t = lib->texts().entryAt(i);
        // GDI reads a negative height as the character height in pixels and a positive one as the
        // cell height, which includes internal leading.
        EXPECT_LT(t.size, 0.0f) << t.id;
        // The face as the file gives it back, made into a font as the map does.
        LOGFONTW lf {};
        lf.lfHeight = LONG(t.size);
        lf.lfWeight = (t.flags & 1) ? FW_BOLD : FW_NORMAL;
        // Cuts the name to leave room for the terminator, which is already there because lf starts
        // out zeroed.
        const std::size_t n = std::min<std::size_t>(t.faceName.size(), LF_FACESIZE - 1);
        std::copy_n(t.faceName.begin(), n, lf.lfFaceName);
        HFONT font = CreateFontIndirectW(&lf);
        ASSERT_NE(font, nullptr) << t.id;
        // GDI may answer a request for a missing face with a substitute font, so a valid handle
        // alone does not prove that the face was found.
        EXPECT_EQ(platform::ui::fontFaceName(font), t.faceName) << t.id;
        EXPECT_EQ(t.faceName.substr(0, 6), u"DejaVu") << t.id;
        // Each pass creates its own font, so it is released before the next one.
        DeleteObject(font);
    }
}

} // namespace
