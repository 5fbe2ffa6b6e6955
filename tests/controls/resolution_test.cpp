// Screen scaling and the layout readers: the scale rule, the factors from
// the design size and the screen, and the placement rules of buttons,
// widgets and rectangles.
#include "controls/layoutfile.h"
#include "controls/resolution.h"
#include "platform/text/codepage.h"
#include "platform/ui/winuser.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <array>

#include <string>

namespace {

// A test writes its ini text to one of these paths through Screen's TempDeviceRoot, and the loader
// or reader under test then opens the same path. The tests share no file content, because each
// Screen brings its own root. The tests of refused boxes also search the debug output for
// kLayoutFile followed by the section in brackets, so that path has to appear there as spelled
// here.
constexpr const char16_t* kResolutionFile = u"\\Layout\\resolutionlt.ini";
constexpr const char16_t* kLayoutFile = u"\\Layout\\testlt.ini";

// A screen and a design size, loaded into theResolution().
struct Screen {
    // The file has to be written before load() reads it, and load() needs the window system of the
    // requested size, which the member `ui` has already set up by then. Every scaled value
    // expected in a test depends on this having run first.
    Screen(int width, int height, const std::string& resolutionIni)
        : ui(width, height)
    {
        EXPECT_TRUE(root.writeFile(kResolutionFile, resolutionIni));
        theResolution().load(kResolutionFile);
    }
    // Members are built in this order and destroyed in reverse, so the window system exists before
    // the device root and outlives it. Its end also puts theResolution() back to its starting
    // values, which keeps one Screen's factors out of the next test.
    testsupport::UiFixture ui;
    testsupport::TempDeviceRoot root;
};

// The numbers go in as plain decimal text, so negative and oversized ones reach the parser
// unaltered.
std::string design(int x, int y)
{
    return "[resolution]\r\nx=" + std::to_string(x) + "\r\ny=" + std::to_string(y) + "\r\n";
}

} // namespace

// No resolution file is loaded here. The fixture's screen is 480 x 640, yet the size reported is
// 240 x 320: creating a window system alone does not change the factors, only load() does.
TEST(Resolution, StartsAtTheDesignSizeWithFactorOne)
{
    testsupport::UiFixture ui(480, 640);
    EXPECT_EQ(theResolution().screenWidth(), 240);
    EXPECT_EQ(theResolution().screenHeight(), 320);
    EXPECT_EQ(theResolution().factorX(), 1.0f);
    EXPECT_EQ(theResolution().factorY(), 1.0f);
    int value = 77;
    EXPECT_EQ(theResolution().scaleX(value), 77);
}

// Each row runs through all four entry points, scaleX, scaleY, scalePoint and scaleSize, which
// must agree on the rounding.
TEST(Resolution, ScalesByTheRuleOfEachFactor)
{
    struct Case {
        int screenWidth, screenHeight;
        std::string ini;
        float factorX, factorY;
        int x, expectedX; // scaled with factor X
        int y, expectedY; // scaled with factor Y
    };
    // The factor is the screen size divided by the design size, for each axis on its own. In the
    // row with design height 427 the factor is 640 / 427, about 1.4988, so 3 becomes 4.496 and
    // then 4. A factor of exactly 1.5 would give 4.5, and 5 after rounding.
    const Case cases[] = {
        { 240, 320, design(240, 320), 1.0f, 1.0f, 7, 7, -1000, -1000 },
        { 480, 640, design(240, 320), 2.0f, 2.0f, 7, 14, -1000, -2000 },
        // 12.5 rounds up, 11.25 down.
        { 240, 320, design(192, 320), 1.25f, 1.0f, 10, 13, 9, 9 },
        { 240, 320, design(192, 256), 1.25f, 1.25f, 9, 11, 10, 13 },
        // -4.5 goes toward zero.
        { 480, 640, design(320, 640), 1.5f, 1.0f, -3, -4, -3, -3 },
        { 480, 640, design(320, 427), 1.5f, 640.0f / 427.0f, -1000, -1500, 3, 4 },
        { 320, 240, design(240, 320), 320.0f / 240.0f, 0.75f, 7, 9, 7, 5 },
        // Missing keys and an empty file give 240 x 320.
        { 480, 640, "", 2.0f, 2.0f, 3, 6, 3, 6 },
        { 320, 240, design(320, 240), 1.0f, 1.0f, 100, 100, 100, 100 },
    };
    for (const Case& c : cases) {
        Screen screen(c.screenWidth, c.screenHeight, c.ini);
        SCOPED_TRACE(c.ini + " on " + std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
        EXPECT_EQ(theResolution().screenWidth(), c.screenWidth);
        EXPECT_EQ(theResolution().screenHeight(), c.screenHeight);
        // EXPECT_EQ compares floats exactly. The expected factors are therefore values a float
        // holds precisely, such as 1.25, or the same float division written out.
        EXPECT_EQ(theResolution().factorX(), c.factorX);
        EXPECT_EQ(theResolution().factorY(), c.factorY);
        // scaleX and scaleY change their argument in place and also return the result, so they get
        // copies and both outcomes are checked. The const table row stays usable for the point and
        // the size below.
        int x = c.x;
        int y = c.y;
        EXPECT_EQ(theResolution().scaleX(x), c.expectedX);
        EXPECT_EQ(x, c.expectedX);
        EXPECT_EQ(theResolution().scaleY(y), c.expectedY);
        POINT point { c.x, c.y };
        theResolution().scalePoint(point);
        EXPECT_EQ(point.x, c.expectedX);
        EXPECT_EQ(point.y, c.expectedY);
        SIZE size { c.x, c.y };
        theResolution().scaleSize(size);
        EXPECT_EQ(size.cx, c.expectedX);
        EXPECT_EQ(size.cy, c.expectedY);
    }
}

// With factor 2 the two ways of scaling agree: edges 1 and 2 become 2 and 4, and a scaled width of
// 1 is also 2. Only the fractional factor in the second block tells edge scaling from width
// scaling.
TEST(Resolution, ScalesRectanglesEdgeByEdge)
{
    {
        Screen screen(480, 640, design(240, 320));
        RECT rect { 1, 1, 2, 2 };
        theResolution().scaleRect(rect);
        EXPECT_EQ(rect.left, 2);
        EXPECT_EQ(rect.top, 2);
        EXPECT_EQ(rect.right, 4);
        EXPECT_EQ(rect.bottom, 4);
    }
    {
        // Factor 1.25: the edges 9 and 10 become 11 and 13, so the width 1
        // becomes 2, not the 1 of a scaled width.
        Screen screen(240, 320, design(192, 256));
        RECT rect { 9, 9, 10, 10 };
        theResolution().scaleRect(rect);
        EXPECT_EQ(rect.right - rect.left, 2);
        EXPECT_EQ(rect.bottom - rect.top, 2);
    }
}

TEST(Resolution, ADesignSizeOutsideItsRangeCountsAsMissing)
{
    // 100 to 4096 is taken; anything else gives the design size of the
    // screen's orientation and a debug line: 240 x 320 on a portrait screen,
    // 320 x 240 on a landscape one, whose layouts would otherwise be scaled
    // off the screen.
    struct Case {
        int screenWidth, screenHeight;
        int x, y;
        int width, height;
    };
    // 99 and 4097 lie just outside the range, 100 and 4096 on its ends. The lowest int is spelled
    // -2147483647 - 1 because 2147483648 does not fit an int before the minus is applied. The last
    // row shows that orientation only picks the replacement: a valid 240 x 320 is kept on a
    // landscape screen.
    const Case cases[] = {
        { 480, 640, 0, -5, 240, 320 },
        { 480, 640, 1, 1, 240, 320 },
        { 480, 640, 99, 4097, 240, 320 },
        { 480, 640, 2147483647, -2147483647 - 1, 240, 320 },
        { 480, 640, 100, 4096, 100, 4096 },
        { 480, 640, 480, 160, 480, 160 },
        { 320, 240, 0, 0, 320, 240 },
        { 320, 240, 2147483647, 240, 320, 240 },
        { 320, 240, 320, -240, 320, 240 },
        { 320, 240, 240, 320, 240, 320 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "x" + std::to_string(c.y) + " on " + std::to_string(c.screenWidth)
            + "x" + std::to_string(c.screenHeight));
        // The capture has to exist before Screen, whose constructor calls load() and so triggers
        // the debug lines.
        testsupport::DebugCapture debug;
        Screen screen(c.screenWidth, c.screenHeight, design(c.x, c.y));
        EXPECT_EQ(theResolution().designWidth(), c.width);
        EXPECT_EQ(theResolution().designHeight(), c.height);
        EXPECT_EQ(theResolution().factorX(), float(c.screenWidth) / float(c.width));
        EXPECT_EQ(theResolution().factorY(), float(c.screenHeight) / float(c.height));
        // A line is expected just when the size in use differs from the one written. This works
        // because no refused value in the table equals its replacement. Width and height are
        // reported separately: for 320 x -240 on the landscape screen only the height line may
        // appear.
        EXPECT_EQ(debug.contains(u"design width " + platform::toWide(std::to_string(c.x))), c.width != c.x);
        EXPECT_EQ(debug.contains(u"design height " + platform::toWide(std::to_string(c.y))), c.height != c.y);
    }
    // A file without the keys alike.
    for (const auto& [width, height, designWidth, designHeight] :
        { std::array { 240, 320, 240, 320 }, std::array { 320, 240, 320, 240 } }) {
        Screen screen(width, height, "[resolution]\r\n");
        EXPECT_EQ(theResolution().designWidth(), designWidth);
        EXPECT_EQ(theResolution().designHeight(), designHeight);
    }
}

TEST(Resolution, ValuesBeyondTheIntegerRangeAreHeldAtItsEnds)
{
    Screen screen(480, 640, design(240, 320));
    // With factor 2 this is 4000000000, which would wrap to -294967296 in 32 bits. The check asks
    // only for more than 2000000000, since a float cannot hold 2147483647 exactly; the lower end
    // is a power of two and can be compared exactly.
    int big = 2000000000;
    EXPECT_GT(theResolution().scaleX(big), 2000000000);
    int small = -2000000000;
    EXPECT_EQ(theResolution().scaleY(small), -2147483647 - 1);
}

// theResolution() is one object for the whole program, so factors surviving the inner block would
// distort whichever test runs next.
TEST(Resolution, IsResetWithTheWindowSystem)
{
    {
        Screen screen(480, 640, design(240, 320));
        EXPECT_EQ(theResolution().factorX(), 2.0f);
    }
    EXPECT_EQ(theResolution().factorX(), 1.0f);
    EXPECT_EQ(theResolution().screenWidth(), 240);
}

TEST(LayoutFile, PlacesButtonsPairByPair)
{
    // Factor X 1.5, factor Y 1.0.
    Screen screen(480, 640, design(320, 640));
    ASSERT_TRUE(screen.root.writeFile(kLayoutFile,
        "[xonly]\r\nx=10\r\n"
        "[sizeonly]\r\ncx=20\r\ncy=30\r\n"
        "[both]\r\nx=2\r\ny=4\r\ncx=6\r\ncy=8\r\n"
        "[written]\r\nx=-1000\r\ny=50\r\ncx=-1000\r\ncy=60\r\n"
        "[text]\r\nx=abc\r\ny=5\r\n"));
    // A held place is already in screen pixels and comes back unscaled: "sizeonly" keeps x at 3,
    // while its new cx of 20 becomes 30.
    const LayoutPlace held { { 3, 4 }, { 5, 6 } };
    struct Case {
        const char16_t* key;
        // True as soon as x or cx is present, even if the resulting box is then refused and
        // `place` is still the held one. The first key of a pair decides: "xonly" counts as a
        // position although y is missing, while "written" has y=50 but x=-1000 and gives none.
        bool move;
        LayoutPlace place;
    };
    const Case cases[] = {
        // "y" missing reads as -1000, which would put the button off the
        // screen: the box is refused and the button keeps its place.
        { u"xonly", true, held },
        { u"sizeonly", true, { { 3, 4 }, { 30, 30 } } },
        { u"both", true, { { 3, 4 }, { 9, 8 } } },
        // -1000 written is a missing key: nothing is taken.
        { u"written", false, held },
        { u"missing", false, held },
        // Text that is not a number refuses the box.
        { u"text", true, held },
    };
    for (const Case& c : cases) {
        // Copies each char16_t into a char, which is enough for the ASCII keys used here.
        SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
        const ButtonLayout layout = readButtonLayout(kLayoutFile, c.key, held);
        EXPECT_EQ(layout.move, c.move);
        EXPECT_EQ(layout.place.position.x, c.place.position.x);
        EXPECT_EQ(layout.place.position.y, c.place.position.y);
        EXPECT_EQ(layout.place.size.cx, c.place.size.cx);
        EXPECT_EQ(layout.place.size.cy, c.place.size.cy);
    }
    // Without a file nothing is taken either.
    EXPECT_FALSE(readButtonLayout(u"\\Layout\\nonelt.ini", u"both", held).move);
}

// The section is written [ok] and asked for as "OK", so its name is matched without regard to
// case. An absent key keeps the held neighbour, but "left", present without a value, replaces the
// held "map" with nothing.
TEST(LayoutFile, NeighbourKeysDefaultToTheHeldOnes)
{
    Screen screen(240, 320, design(240, 320));
    ASSERT_TRUE(screen.root.writeFile(kLayoutFile, "[ok]\r\nbelow=city\r\nleft=\r\n"));
    const NeighbourKeys held { u"back", u"street", u"map", u"next" };
    const NeighbourKeys keys = readNeighbourKeys(kLayoutFile, u"OK", held);
    EXPECT_EQ(keys.above, u"back");
    EXPECT_EQ(keys.below, u"city");
    EXPECT_EQ(keys.left, u"");
    EXPECT_EQ(keys.right, u"next");
}

// Unlike a button's held place, the current rectangle counts as design units: absent keys take its
// values and everything is scaled together. With factor 2, x=10 gives 20, while the current y of 2
// gives 4. Passing a rectangle that is already scaled would scale it a second time.
TEST(LayoutFile, PlacesWidgetsFromTheirCurrentRectangle)
{
    Screen screen(480, 640, design(240, 320));
    ASSERT_TRUE(screen.root.writeFile(kLayoutFile, "[speed]\r\nx=10\r\ncy=7\r\n"));
    const LayoutPlace current { { 1, 2 }, { 3, 4 } };
    const LayoutPlace speed = readWidgetLayout(kLayoutFile, u"speed", current);
    EXPECT_EQ(speed.position.x, 20);
    EXPECT_EQ(speed.position.y, 4);
    EXPECT_EQ(speed.size.cx, 6);
    EXPECT_EQ(speed.size.cy, 14);
    // A widget without a section still has its current values scaled.
    const LayoutPlace other = readWidgetLayout(kLayoutFile, u"other", current);
    EXPECT_EQ(other.position.x, 2);
    EXPECT_EQ(other.size.cy, 8);
}

// The factors are 1.5 across and 2 down. For "label" the right edge is 10 + 20 = 30, scaled to 45,
// and the bottom is 3 + 5 = 8, scaled to 16. Absent keys count as 0 here, not as -1000 as they do
// for buttons.
TEST(LayoutFile, RectanglesAreSummedInDesignUnitsThenScaled)
{
    Screen screen(480, 640, design(320, 320));
    ASSERT_TRUE(screen.root.writeFile(kLayoutFile,
        "[label]\r\nx=10\r\ny=3\r\ncx=20\r\ncy=5\r\n"
        "[size]\r\ncx=100\r\n"
        "[huge]\r\nx=2147483647\r\ncx=1\r\n"));
    const RECT label = readLayoutRect(kLayoutFile, u"label");
    EXPECT_EQ(label.left, 15);
    EXPECT_EQ(label.right, 45);
    EXPECT_EQ(label.top, 6);
    EXPECT_EQ(label.bottom, 16);
    const RECT size = readLayoutRect(kLayoutFile, u"size");
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(size.right, 150);
    EXPECT_EQ(size.bottom, 0);
    const RECT missing = readLayoutRect(kLayoutFile, u"message_area");
    EXPECT_EQ(missing.left, 0);
    EXPECT_EQ(missing.top, 0);
    EXPECT_EQ(missing.right, 0);
    EXPECT_EQ(missing.bottom, 0);
    // Absurd values wrap as 32-bit sums and are held at the range's ends.
    const RECT huge = readLayoutRect(kLayoutFile, u"huge");
    // 2147483647 + 1 wraps to -2147483648; times 1.5 that falls below the int range and is held at
    // its lower end.
    EXPECT_EQ(huge.right, -2147483647 - 1);
}

TEST(LayoutFile, ABoxThatCannotBeShownFallsBackWithOneDebugLine)
{
    Screen screen(240, 320, design(240, 320));
    ASSERT_TRUE(screen.root.writeFile(kLayoutFile,
        "[fits]\r\nx=10\r\ny=90\r\ncx=220\r\ncy=140\r\n"
        "[whole]\r\ncx=240\r\ncy=320\r\n"
        "[partly]\r\nx=-20\r\ny=300\r\ncx=100\r\ncy=20\r\n"
        "[zero]\r\nx=10\r\ny=10\r\ncx=0\r\ncy=100\r\n"
        "[negative]\r\nx=10\r\ny=10\r\ncx=100\r\ncy=-100\r\n"
        "[dot]\r\nx=1\r\ny=1\r\ncx=1\r\ncy=1\r\n"
        "[huge]\r\ncx=8000\r\ncy=8000\r\n"
        "[wider]\r\ncx=241\r\ncy=10\r\n"
        "[largest]\r\nx=0\r\ny=0\r\ncx=2147483647\r\ncy=2147483647\r\n"
        "[offscreen]\r\nx=240\r\ny=0\r\ncx=10\r\ncy=10\r\n"
        "[above]\r\nx=0\r\ny=-10\r\ncx=10\r\ncy=10\r\n"));
    // This equals the box of "whole", so for that row only the debug check tells acceptance from
    // fallback.
    const RECT fallback { 0, 0, 240, 320 };
    struct Case {
        const char16_t* section;
        bool shown;
    };
    // A box is taken if it is not empty, is no larger than the screen and overlaps it. "partly"
    // spans -20 to 80 across and is returned as it stands, not moved in. "wider" is one pixel too
    // wide, "offscreen" starts at 240 where the screen ends, and "above" ends at 0, so neither of
    // the last two shows a pixel.
    const Case cases[] = { { u"fits", true }, { u"whole", true }, { u"partly", true }, { u"dot", true },
        { u"zero", false }, { u"negative", false }, { u"huge", false }, { u"wider", false },
        { u"largest", false }, { u"offscreen", false }, { u"above", false }, { u"missing", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.section));
        testsupport::DebugCapture debug;
        // The plain reader does not judge the box, so its result is what the checked reader must
        // return for an accepted section.
        const RECT read = readLayoutRect(kLayoutFile, c.section);
        const RECT box = readLayoutBox(kLayoutFile, c.section, SIZE { 240, 320 }, fallback);
        const RECT expected = c.shown ? read : fallback;
        EXPECT_EQ(box.left, expected.left);
        EXPECT_EQ(box.top, expected.top);
        EXPECT_EQ(box.right, expected.right);
        EXPECT_EQ(box.bottom, expected.bottom);
        EXPECT_EQ(debug.contains(std::u16string(kLayoutFile) + u" [" + c.section + u"]"), !c.shown);
    }
}

// The same sections go through the button, widget and label readers, which differ in what they
// fall back to and in how they treat absent keys and empty boxes. With factor 1 the numbers in the
// file are also the pixels expected.
TEST(LayoutFile, DamagedBoxesFallBackInEveryReader)
{
    Screen screen(240, 320, design(240, 320));
    // In "beyond", 4294967346 is 2^32 + 50. Cut to 32 bits it would turn into 50 and pass for the
    // box of "fine", so it has to be refused as out of range.
    ASSERT_TRUE(screen.root.writeFile(kLayoutFile,
        "[fine]\r\nx=10\r\ny=20\r\ncx=50\r\ncy=30\r\n"
        "[zero]\r\ncx=0\r\ncy=0\r\n"
        "[negative]\r\nx=10\r\ny=20\r\ncx=-50\r\ncy=-50\r\n"
        "[text]\r\nx=abc\r\ny=20\r\ncx=50\r\ncy=30\r\n"
        "[hex]\r\nx=10\r\ny=20\r\ncx=0x7fffffff\r\ncy=30\r\n"
        "[huge]\r\nx=10\r\ny=20\r\ncx=8000\r\ncy=8000\r\n"
        "[largest]\r\nx=10\r\ny=20\r\ncx=2147483647\r\ncy=2147483647\r\n"
        "[beyond]\r\nx=10\r\ny=20\r\ncx=4294967346\r\ncy=30\r\n"
        "[off]\r\nx=5000\r\ny=5000\r\ncx=10\r\ncy=10\r\n"
        "[nocy]\r\nx=10\r\ny=20\r\ncx=50\r\n"
        "[flatwide]\r\nx=10\r\ny=20\r\ncx=2000000000\r\ncy=0\r\n"
        "[flatoff]\r\nx=241\r\ny=20\r\ncx=0\r\ncy=10\r\n"));
    const LayoutPlace held { { 20, 30 }, { 40, 50 } };
    const RECT heldBox { 20, 30, 60, 80 };
    const LayoutPlace current { { 1, 2 }, { 3, 4 } };
    const RECT currentBox { 1, 2, 4, 6 };
    const RECT builtIn { 2, 36, 238, 218 };
    const RECT fine { 10, 20, 60, 50 };
    const RECT none {};
    struct Case {
        const char16_t* section;
        RECT button; // moved to, from `held`
        RECT widget; // from `current`
        RECT label; // without a default box
        RECT labelWithDefault; // with `builtIn`
    };
    // "nocy" shows the differences: the widget's bottom is 20 + 4 = 24 from its current height,
    // and the plain label is flat with its bottom at 20. In "zero" the widget stays at its current
    // 1, 2 with no size. "flatwide" and "flatoff" show that being empty does not excuse a box from
    // the width and position checks.
    const Case cases[] = {
        { u"fine", fine, fine, fine, fine },
        // Empty: buttons and boxes with a default refuse it, widgets and
        // plain labels take it (an all-zero box says "missing").
        { u"zero", heldBox, RECT { 1, 2, 1, 2 }, none, builtIn },
        { u"negative", heldBox, currentBox, none, builtIn },
        { u"text", heldBox, currentBox, none, builtIn },
        { u"hex", heldBox, currentBox, none, builtIn },
        { u"huge", heldBox, currentBox, none, builtIn },
        { u"largest", heldBox, currentBox, none, builtIn },
        { u"beyond", heldBox, currentBox, none, builtIn },
        { u"off", heldBox, currentBox, none, builtIn },
        // "cy" missing: -1000 for a button, the current height for a widget,
        // 0 for a label.
        { u"nocy", heldBox, RECT { 10, 20, 60, 24 }, RECT { 10, 20, 60, 20 }, builtIn },
        // Empty, and damaged besides: checked as any other box.
        { u"flatwide", heldBox, currentBox, none, builtIn },
        { u"flatoff", heldBox, currentBox, none, builtIn },
    };
    // Turns position and size into edges so that buttons and widgets can be compared with the RECT
    // columns.
    const auto boxOfPlace = [](const LayoutPlace& p) {
        return RECT { p.position.x, p.position.y, p.position.x + p.size.cx, p.position.y + p.size.cy };
    };
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.section));
        testsupport::DebugCapture debug;
        const ButtonLayout button = readButtonLayout(kLayoutFile, c.section, held);
        EXPECT_TRUE(button.move);
        EXPECT_TRUE(same(boxOfPlace(button.place), c.button));
        EXPECT_TRUE(same(boxOfPlace(readWidgetLayout(kLayoutFile, c.section, current)), c.widget));
        // A null default means that a refused label comes back as the all-zero box; the next call
        // gets `builtIn` instead.
        EXPECT_TRUE(same(readLabelBox(kLayoutFile, c.section, nullptr), c.label));
        EXPECT_TRUE(same(readLabelBox(kLayoutFile, c.section, &builtIn), c.labelWithDefault));
        // Refusals name file and section.
        const std::u16string name = std::u16string(kLayoutFile) + u" [" + c.section + u"]";
        // One capture covers all four reads, so the check says only whether at least one of them
        // refused. The button refuses every section but "fine", so a line is due even in "zero"
        // and "nocy", where the widget and the plain label accept the box.
        EXPECT_EQ(debug.contains(name), !same(c.button, fine));
    }
}

TEST(LayoutFile, BuiltInBoxesAreStretchedToTheScreen)
{
    struct Case {
        int width, height;
        RECT expected;
    };
    // The built-in box is given for a 240 x 320 screen. On 320 x 240 its left edge is 2 * 320 /
    // 240 = 2.67 and becomes 2, and its bottom is 218 * 240 / 320 = 163.5 and becomes 163.
    // Fractions are dropped here, whereas scaleX and scaleY round to the nearest.
    for (const Case& c : { Case { 240, 320, RECT { 2, 36, 238, 218 } },
             Case { 320, 240, RECT { 2, 27, 317, 163 } }, Case { 480, 640, RECT { 4, 72, 476, 436 } } }) {
        // The design size plays no part.
        Screen screen(c.width, c.height, design(100, 4000));
        const RECT box = defaultLayoutBox(RECT { 2, 36, 238, 218 });
        EXPECT_EQ(box.left, c.expected.left);
        EXPECT_EQ(box.top, c.expected.top);
        EXPECT_EQ(box.right, c.expected.right);
        EXPECT_EQ(box.bottom, c.expected.bottom);
    }
    // Held on the screen: moved in, and shrunk to it.
    const RECT moved = clampLayoutBox(RECT { 200, -20, 260, 10 }, SIZE { 240, 320 });
    EXPECT_EQ(moved.left, 180);
    EXPECT_EQ(moved.top, 0);
    EXPECT_EQ(moved.right, 240);
    EXPECT_EQ(moved.bottom, 30);
    // This box is 8005 wide, so moving cannot make it fit and its width is cut to the screen's
    // 240.
    const RECT shrunk = clampLayoutBox(RECT { -5, 10, 8000, 20 }, SIZE { 240, 320 });
    EXPECT_EQ(shrunk.left, 0);
    EXPECT_EQ(shrunk.right, 240);
}
