// The skin: font sizes scaled to the screen, faces carried from one skin to
// the next, colours as COLORREF, bitmaps with the landscape fallback, fonts
// made on request, and a skin that cannot be read changing nothing.
#include "controls/resolution.h"
#include "controls/skin.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"
#include "testsupport/platform/bmpwriter.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char16_t* kSkins = u"\\Skins";

// A screen of the given size with a temporary device root and a design size of 240 by 320. The
// scale follows from the two: a 480 by 640 screen gives 2.
struct SkinRoot {
    SkinRoot(int width, int height)
        : ui(width, height)
    {
        EXPECT_TRUE(root.writeFile(u"\\Layout\\resolutionlt.ini", "[resolution]\r\nx=240\r\ny=320\r\n"));
        // The resolution is a global object, so each SkinRoot loads it again; otherwise a test
        // would work with the scale left by the one before.
        theResolution().load(u"\\Layout\\resolutionlt.ini");
    }
    // A skin's folder and its ini file carry the same name, so S becomes \\Skins\\S\\S.ini. The
    // keys follow the section line directly, and each needs its own line end.
    void write(const std::u16string& name, const std::string& keys)
    {
        EXPECT_TRUE(root.writeFile(
            std::u16string(kSkins) + u"\\" + name + u"\\" + name + u".ini", "[SKIN]\r\n" + keys));
    }
    // The bitmap goes into the skin's own folder, where the BMP keys of the ini look for it.
    void writeBitmap(const std::u16string& skin, const std::u16string& file, int width, int height)
    {
        EXPECT_TRUE(testsupport::BmpWriter(width, height, 24)
                        .writeFile(std::u16string(kSkins) + u"\\" + skin + u"\\" + file));
    }
    // The body of the constructor needs both members: the file goes into root, and the scale
    // depends on the screen that ui has made.
    testsupport::UiFixture ui;
    testsupport::TempDeviceRoot root;
};

std::array<int, CSkin::kFontKindCount> sizesOf(const CSkin& skin)
{
    // The index is the FontKind: extra large, large, normal, small, then the normal, small and
    // tiny symbols. The expected lists in the test below follow this order.
    std::array<int, CSkin::kFontKindCount> sizes {};
    for (int kind = 0; kind < CSkin::kFontKindCount; ++kind)
        sizes[kind] = skin.fontSize(static_cast<CSkin::FontKind>(kind));
    return sizes;
}

LOGFONTW logFontOf(HFONT font)
{
    LOGFONTW logFont {};
    // GetObjectW returns the number of bytes it filled in, so a dead or wrong handle shows up here
    // as another count.
    EXPECT_EQ(GetObjectW(font, sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
    return logFont;
}

} // namespace

TEST(Skin, FontSizesFollowTheScreenButSmallKindsNeverShrink)
{
    using Sizes = std::array<int, CSkin::kFontKindCount>;
    struct Case {
        int width, height;
        std::string keys;
        Sizes sizes;
    };
    // The smaller of the two ratios sets the scale: 320 by 240 gives 1.33 and 0.75, so 0.75 holds.
    // There 14 becomes 10.5 and is cut to 10, 12 becomes 9, and FONTSIZENORMAL=15 becomes 11.25
    // and is cut to 11. FONTSIZESMALL=7 stays 7, because that kind only grows with the screen.
    const Case cases[] = {
        { 240, 320, "", { 18, 14, 12, 10, 22, 18, 12 } },
        { 480, 640, "", { 36, 28, 24, 20, 44, 36, 24 } },
        // s = 0.75: 13.5 truncated to 13; the small and symbol kinds stay.
        { 320, 240, "", { 13, 10, 9, 10, 22, 18, 12 } },
        { 320, 240, "FONTSIZENORMAL=15\r\nFONTSIZESMALL=7\r\nFONTSIZESYMBOLSTINY=11\r\n",
            { 13, 10, 11, 7, 22, 18, 11 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.keys);
        // Made anew for each case and before the skin, because the sizes depend on the screen that
        // is current when the skin loads.
        SkinRoot root(c.width, c.height);
        root.write(u"S", c.keys);
        CSkin skin;
        ASSERT_TRUE(skin.load(kSkins, u"S"));
        EXPECT_EQ(sizesOf(skin), c.sizes);
    }
}

TEST(Skin, LoadResetsSizesAndCarriesFacesOver)
{
    SkinRoot root(240, 320);
    // Second names neither the size nor the face of LARGE. The size falls back from 20 to the
    // default 14, whereas the face stays Verdana, so what a skin looks like can depend on the one
    // loaded before it.
    root.write(u"First", "FONTSIZELARGE=20\r\nFONTFACELARGE=Verdana\r\nFONTFACESMALL=Courier\r\n");
    root.write(
        u"Second", "FONTFACESMALL=Arial\r\nFONTFACENORMAL=0123456789012345678901234567890123456789\r\n");
    CSkin skin;
    // The symbol faces are in place before any load, so captions that are symbols work without a
    // skin file.
    EXPECT_EQ(skin.fontFace(CSkin::SYMBOLSNORMAL), u"quorvel_gross");
    EXPECT_EQ(skin.fontFace(CSkin::SYMBOLSSMALL), u"quorvel_klein");
    EXPECT_EQ(skin.fontFace(CSkin::SYMBOLSTINY), u"quorvel_mini");
    ASSERT_TRUE(skin.load(kSkins, u"First"));
    EXPECT_EQ(skin.fontSize(CSkin::LARGE), 20);
    ASSERT_TRUE(skin.load(kSkins, u"Second"));
    EXPECT_EQ(skin.name(), u"Second");
    EXPECT_EQ(skin.path(), u"\\Skins\\Second\\Second.ini");
    EXPECT_EQ(skin.fontSize(CSkin::LARGE), 14);
    EXPECT_EQ(skin.fontFace(CSkin::LARGE), u"Verdana");
    EXPECT_EQ(skin.fontFace(CSkin::SMALL), u"Arial");
    // Named by neither skin, so the built-in face is still there after two loads.
    EXPECT_EQ(skin.fontFace(CSkin::XTRALARGE), u"Tahoma");
    // A face a LOGFONT cannot hold is cut to its 31 characters.
    EXPECT_EQ(skin.fontFace(CSkin::NORMAL), u"0123456789012345678901234567890");
}

TEST(Skin, ColoursAreBaseSixteenTextUsedAsColorref)
{
    SkinRoot root(240, 320);
    // The digits are read as one number and used directly as a COLORREF, whose lowest byte is red,
    // so FF0000 is blue and not the red of web notation. A 0x prefix, a leading space and text
    // after the digits are all accepted.
    root.write(u"S",
        "btnTextNormal=FF0000\r\nbtnTextFocus=0x0000ff\r\nbtnTextPressed= 0\r\n"
        "btnBorderShadow=123456\r\nbtnSurfaceDisabled=00FF00trailing\r\n"
        "mapbtnTextNormal=EEEEEE\r\nbtnAlphaNormal=0.5\r\n");
    CSkin skin;
    ASSERT_TRUE(skin.load(kSkins, u"S"));
    EXPECT_EQ(skin.btnColours[CSkin::kBtnTextNormal], RGB(0, 0, 255)); // blue
    EXPECT_EQ(skin.btnColours[CSkin::kBtnTextFocus], RGB(255, 0, 0)); // red
    EXPECT_EQ(skin.btnColours[CSkin::kBtnTextPressed], 0u);
    // "btnBorderShadow" gives both shadows.
    EXPECT_EQ(skin.btnColours[CSkin::kBtnTextShadow], 0x123456u);
    EXPECT_EQ(skin.btnColours[CSkin::kBtnBorderShadow], 0x123456u);
    EXPECT_EQ(skin.btnColours[CSkin::kBtnSurfaceDisabled], 0x00FF00u);
    EXPECT_EQ(skin.btnColours[CSkin::kBtnBorderNormal], 0xC89678u); // missing: its default
    EXPECT_EQ(skin.mapbtnTextNormal, 0xEEEEEEu);
    // A colour the file does not name gets the default of its own key, here a grey.
    EXPECT_EQ(skin.mapbtnSurfaceDisabled, 0xBABABAu);
    EXPECT_EQ(skin.btnAlphaNormal, 0.5f);
    EXPECT_EQ(skin.popupAlphaNormal, 0.85f);
}

// Sizes and colours no screen can use (a font that pushes every button off
// the screen, an all-white box from an overflowing colour) are refused one by
// one, each with a debug line, and the default is used instead.
TEST(Skin, ValuesNoScreenCanUseAreRefusedOneByOne)
{
    // This screen doubles sizes, so the FONTSIZELARGE=20 of each file is expected as 40 and the
    // default NORMAL size of 12 as 24.
    SkinRoot root(480, 640);
    // A skin that is never loaded serves as the source of the default colours and alphas, so the
    // expectations need no second copy of them.
    const CSkin defaults;
    struct Case {
        std::string line;
        std::u16string key;
        bool refused;
    };
    // Sizes from 4 to 64 are accepted, and the limit is on the number in the file: 64 passes
    // although this screen doubles it to 128. Colours must lie between 0 and FFFFFF, and an alpha
    // of 1 still passes while 5 does not.
    const Case cases[] = {
        { "FONTSIZENORMAL=8000", u"FONTSIZENORMAL", true },
        { "FONTSIZENORMAL=100000", u"FONTSIZENORMAL", true },
        { "FONTSIZENORMAL=2000000000", u"FONTSIZENORMAL", true },
        { "FONTSIZENORMAL=-40", u"FONTSIZENORMAL", true },
        { "FONTSIZENORMAL=abc", u"FONTSIZENORMAL", true },
        { "FONTSIZENORMAL=65", u"FONTSIZENORMAL", true },
        { "FONTSIZENORMAL=64", u"FONTSIZENORMAL", false },
        { "FONTSIZENORMAL=4", u"FONTSIZENORMAL", false },
        { "btnTextNormal=FFFFFFFFFFFFFFFFFFFFFFFF", u"btnTextNormal", true },
        // A value too long for a debug line is shown by its beginning.
        { "btnTextNormal=" + std::string(5000, 'F'), u"btnTextNormal", true },
        { "btnTextNormal=1000000", u"btnTextNormal", true },
        { "btnTextNormal= -1", u"btnTextNormal", true },
        { "btnTextNormal=zz", u"btnTextNormal", true },
        { "btnTextNormal=", u"btnTextNormal", true },
        { "btnTextNormal=FFFFFF", u"btnTextNormal", false },
        // Text the screen shows in the colour of its surface (the 16-bit
        // screen drops the low bits).
        { "btnTextNormal=112233", u"btnTextNormal", true },
        { "btnTextNormal=112234", u"btnTextNormal", true },
        { "btnTextNormal=11223C", u"btnTextNormal", false },
        { "popupWinSurface=-0x10", u"popupWinSurface", true },
        { "popupAlphaNormal=5", u"popupAlphaNormal", true },
        { "popupAlphaNormal=-0.1", u"popupAlphaNormal", true },
        { "popupAlphaNormal=1", u"popupAlphaNormal", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 60));
        // The line in question between two good ones, which stay.
        root.write(u"S", "FONTSIZELARGE=20\r\n" + c.line + "\r\nbtnSurfaceNormal=112233\r\n");
        CSkin skin;
        // Started just before the load and made anew for each case, so it holds the lines of this
        // load only.
        testsupport::DebugCapture debug;
        ASSERT_TRUE(skin.load(kSkins, u"S"));
        // The bitmaps this root lacks have lines of their own.
        const auto lines = debug.lines();
        // Lines about bitmaps are left out of the count. Whatever else is logged counts, so an
        // unexpected extra line fails the case even if the right key was refused.
        const auto refusals = std::count_if(lines.begin(), lines.end(),
            [](const auto& line) { return line.find(u"as a bitmap") == std::u16string::npos; });
        EXPECT_EQ(refusals, c.refused ? 1 : 0) << platform::toUtf8(debug.text());
        // The line has to name the file and the key, so that whoever writes a skin can find the
        // bad entry.
        EXPECT_EQ(debug.contains(u"\\Skins\\S\\S.ini: " + c.key + u"="), c.refused);
        // The good lines before and after must still take effect; one refused value does not end
        // the reading.
        EXPECT_EQ(skin.fontSize(CSkin::LARGE), 40);
        EXPECT_EQ(skin.btnColours[CSkin::kBtnSurfaceNormal], 0x112233u);
        if (c.key == u"FONTSIZENORMAL" && c.refused) {
            EXPECT_EQ(skin.fontSize(CSkin::NORMAL), 24);
        }
        if (c.key == u"btnTextNormal" && c.refused) {
            EXPECT_EQ(skin.btnColours[CSkin::kBtnTextNormal], defaults.btnColours[CSkin::kBtnTextNormal]);
        }
        if (c.key == u"popupWinSurface" && c.refused) {
            EXPECT_EQ(skin.popupWinSurface, defaults.popupWinSurface);
        }
        if (c.key == u"popupAlphaNormal" && c.refused) {
            EXPECT_EQ(skin.popupAlphaNormal, defaults.popupAlphaNormal);
        }
    }
}

namespace {

// Every colour, alpha and font size of a skin as one list, for comparing
// skins whole.
std::vector<double> lookOf(const CSkin& skin)
{
    // A double holds each COLORREF, float and font size exactly, so comparing two lists is as
    // strict as comparing the fields one by one.
    std::vector<double> look(skin.btnColours.begin(), skin.btnColours.end());
    // The fields are listed by hand. A colour added to the skin has to be added here too, or the
    // comparisons below will not notice a difference in it.
    for (const COLORREF c : { skin.popupSurfaceNormal, skin.popupSurfaceFocus, skin.popupSurfacePressed,
             skin.popupSurfaceDisabled, skin.popupWinBorder, skin.popupWinSurface, skin.mapbtnSurfaceNormal,
             skin.mapbtnSurfaceFocus, skin.mapbtnSurfacePressed, skin.mapbtnSurfaceDisabled,
             skin.mapbtnBorderNormal, skin.mapbtnBorderFocus, skin.mapbtnBorderPressed,
             skin.mapbtnBorderDisabled, skin.mapbtnBorderShadow, skin.mapbtnTextNormal, skin.mapbtnTextFocus,
             skin.mapbtnTextPressed, skin.mapbtnTextDisabled, skin.mapElemBorder, skin.mapElemSurface,
             skin.mapElemText })
        look.push_back(c);
    for (const float a :
        { skin.btnAlphaNormal, skin.popupAlphaNormal, skin.mapbtnAlphaNormal, skin.mapElemAlpha })
        look.push_back(a);
    for (int kind = 0; kind < CSkin::kFontKindCount; ++kind)
        look.push_back(skin.fontSize(static_cast<CSkin::FontKind>(kind)));
    return look;
}

// The bitmap files a skin names, main, other and their landscape ones.
std::vector<std::u16string> bitmapFilesOf(const CSkin& skin)
{
    // The names are compared and not the bitmaps, so this works where the image files themselves
    // are absent.
    return { skin.mainBitmapFile(), skin.otherBitmapFile(), skin.mainBitmapLandscapeFile(),
        skin.otherBitmapLandscapeFile() };
}

// The brightness difference of two colours, 0 to 255.
int skinContrast(COLORREF a, COLORREF b)
{
    // A weighted mean in which green counts most: white gives 255 and black 0. The default button
    // surface 783C1E has red 30, green 60 and blue 120, so it gives (90 + 360 + 120) / 10 = 57,
    // which is 198 below white.
    const auto grey = [](COLORREF c) { return (GetRValue(c) * 3 + GetGValue(c) * 6 + GetBValue(c)) / 10; };
    return std::abs(grey(a) - grey(b));
}

} // namespace

// A skin never loaded, and one whose file is damaged, look like the shipped
// default skin: light text on dark buttons and popups, never black on black.
TEST(Skin, ADamagedSkinLooksLikeTheDefaultSkin)
{
    // The screen has the design size, so the scale is 1 and the font sizes compare as they stand
    // in the file.
    SkinRoot root(240, 320);
    std::ifstream in(std::string(TREKKO_SOURCE_DIR) + "/data/skins/Default/Default.ini", std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened also reads as an empty string, so this stops the test before
    // it compares against nothing.
    ASSERT_FALSE(shipped.empty());
    ASSERT_TRUE(root.root.writeFile(u"\\Skins\\Default\\Default.ini", shipped));
    CSkin shippedSkin;
    ASSERT_TRUE(shippedSkin.load(kSkins, u"Default"));
    const CSkin neverLoaded;
    // Ties the defaults in the code to the shipped file: changing a colour, alpha or size in one
    // of them alone fails here.
    EXPECT_EQ(lookOf(neverLoaded), lookOf(shippedSkin));

    // The bytes are computed from the index and not drawn at random, so a failure can be repeated.
    std::string noise(4096, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    // The third file has valid keys for black on black, but under another section, so they must
    // not be taken.
    const std::pair<const char*, std::string> files[] = {
        { "empty", "" },
        { "random bytes", noise },
        { "no [SKIN]", "[OTHER]\r\nbtnTextNormal=000000\r\nbtnSurfaceNormal=000000\r\n" },
    };
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(root.root.writeFile(u"\\Skins\\Damaged\\Damaged.ini", bytes));
        CSkin skin;
        // A file that can be read but makes no sense still loads with success, with every key at
        // its default. Only a file that cannot be read makes load() return false.
        ASSERT_TRUE(skin.load(kSkins, u"Damaged"));
        EXPECT_EQ(lookOf(skin), lookOf(shippedSkin));
        EXPECT_EQ(bitmapFilesOf(skin), bitmapFilesOf(shippedSkin));
    }
    // Text stands out from its surface on buttons, popups and widgets.
    const COLORREF text = neverLoaded.btnColours[CSkin::kBtnTextNormal];
    // The limit of 100 is well under what the defaults reach here, so shades can be adjusted, but
    // text close to its surface fails.
    EXPECT_GE(skinContrast(text, neverLoaded.btnColours[CSkin::kBtnSurfaceNormal]), 100);
    EXPECT_GE(skinContrast(text, neverLoaded.popupSurfaceNormal), 100);
    EXPECT_GE(skinContrast(text, neverLoaded.popupWinSurface), 100);
    EXPECT_GE(skinContrast(neverLoaded.mapElemText, neverLoaded.mapElemSurface), 100);
}

// A skin whose every colour is 000000 (or whose text is the colour of its
// surface) would draw invisible notices and captions: each such text takes
// its default, or, where that is its surface's colour too, the surface does,
// with a debug line each; every text then stands out from its surface.
TEST(Skin, TextInTheColourOfItsSurfaceIsRefused)
{
    SkinRoot root(240, 320);
    // Holds both the texts and the surfaces they are drawn on. All are set to one colour, so that
    // no pair is readable as written.
    const char* keys[] = { "btnTextNormal", "btnTextFocus", "btnTextPressed", "btnTextDisabled",
        "btnSurfaceNormal", "btnSurfaceFocus", "btnSurfacePressed", "btnSurfaceDisabled",
        "popupSurfaceNormal", "popupSurfaceFocus", "popupSurfacePressed", "popupSurfaceDisabled",
        "popupWinSurface", "mapbtnTextNormal", "mapbtnTextFocus", "mapbtnTextPressed", "mapbtnTextDisabled",
        "mapbtnSurfaceNormal", "mapbtnSurfaceFocus", "mapbtnSurfacePressed", "mapbtnSurfaceDisabled",
        "mapElemText", "mapElemSurface" };
    // The two colours take different paths. On black surfaces the default white of the normal
    // button text is enough; with everything white that default is the surface's colour too, so
    // the surface has to give way to its own default.
    for (const char* colour : { "000000", "FFFFFF" }) {
        SCOPED_TRACE(colour);
        std::string file;
        for (const char* key : keys)
            file += std::string(key) + "=" + colour + "\r\n";
        root.write(u"S", file);
        CSkin skin;
        testsupport::DebugCapture debug;
        ASSERT_TRUE(skin.load(kSkins, u"S"));
        // Looks for part of the message only, since the line also names keys that differ from pair
        // to pair.
        EXPECT_TRUE(debug.contains(u"is the colour of its")) << platform::toUtf8(debug.text());
        // Apart as the 16-bit screen shows them.
        const auto apart
            = [](COLORREF text, COLORREF surface) { return (text & 0xF8FCF8u) != (surface & 0xF8FCF8u); };
        // Steps through normal, focus, pressed and disabled. This relies on the text and the
        // surface indexes each being consecutive and in the same order of states.
        for (int i = 0; i < 4; ++i) {
            const COLORREF text = skin.btnColours[CSkin::kBtnTextNormal + i];
            EXPECT_TRUE(apart(text, skin.btnColours[CSkin::kBtnSurfaceNormal + i])) << i;
        }
        // Button text is also drawn on the popups' surfaces, so one text colour has to stand out
        // from two surfaces. Repairing one pair must not spoil the other.
        EXPECT_TRUE(apart(skin.btnColours[CSkin::kBtnTextNormal], skin.popupSurfaceNormal));
        EXPECT_TRUE(apart(skin.btnColours[CSkin::kBtnTextFocus], skin.popupSurfaceFocus));
        EXPECT_TRUE(apart(skin.btnColours[CSkin::kBtnTextPressed], skin.popupSurfacePressed));
        EXPECT_TRUE(apart(skin.btnColours[CSkin::kBtnTextDisabled], skin.popupSurfaceDisabled));
        EXPECT_TRUE(apart(skin.btnColours[CSkin::kBtnTextNormal], skin.popupWinSurface));
        EXPECT_TRUE(apart(skin.mapbtnTextNormal, skin.mapbtnSurfaceNormal));
        EXPECT_TRUE(apart(skin.mapbtnTextFocus, skin.mapbtnSurfaceFocus));
        EXPECT_TRUE(apart(skin.mapbtnTextPressed, skin.mapbtnSurfacePressed));
        EXPECT_TRUE(apart(skin.mapbtnTextDisabled, skin.mapbtnSurfaceDisabled));
        EXPECT_TRUE(apart(skin.mapElemText, skin.mapElemSurface));
        // The notice's text on its box is the default skin's again.
        EXPECT_GE(skinContrast(skin.btnColours[CSkin::kBtnTextNormal], skin.popupWinSurface), 100);
    }
}

TEST(Skin, ASkinNeverLoadedHasTheKeyDefaults)
{
    // Only a screen is set up, with no device root and no layout file, so the values can come from
    // nowhere but the constructor.
    testsupport::UiFixture ui;
    const CSkin skin;
    EXPECT_EQ(skin.btnColours[CSkin::kBtnTextNormal], 0xFFFFFFu);
    EXPECT_EQ(skin.btnColours[CSkin::kBtnSurfaceNormal], 0x783C1Eu);
    EXPECT_EQ(skin.mapbtnSurfaceNormal, 0xFFFFFFu);
    EXPECT_EQ(skin.mapElemText, 0xFFFFFFu);
    // Exact comparison works because both sides are the same decimal rounded to float; without the
    // f suffix the literal would be a double and differ.
    EXPECT_EQ(skin.btnAlphaNormal, 0.35f);
    EXPECT_EQ(skin.mapbtnAlphaNormal, 0.7f);
    EXPECT_EQ(skin.fontSize(CSkin::XTRALARGE), 18);
    // No bitmap exists before a load, so drawing code has to cope with null handles.
    EXPECT_FALSE(skin.mainBitmap());
    EXPECT_FALSE(skin.otherBitmapLandscape());
}

TEST(Skin, LandscapeBitmapsFallBackToThePortraitOnes)
{
    SkinRoot root(320, 240);
    root.write(u"S",
        "BMPMAIN=main.bmp\r\nBMPOTHER=other.bmp\r\nBMPMAINLANDSCAPE=mainl.bmp\r\nBMPOTHERLANDSCAPE=gone."
        "bmp\r\n");
    // All files have to be in place before load(), which reads them. The portrait ones are 4 wide
    // and the landscape one 6, so the width shows which was loaded; gone.bmp is deliberately not
    // written.
    root.writeBitmap(u"S", u"main.bmp", 4, 6);
    root.writeBitmap(u"S", u"other.bmp", 4, 6);
    root.writeBitmap(u"S", u"mainl.bmp", 6, 4);
    CSkin skin;
    ASSERT_TRUE(skin.load(kSkins, u"S"));
    ASSERT_TRUE(skin.mainBitmap());
    ASSERT_TRUE(skin.otherBitmap());
    EXPECT_NE(skin.mainBitmap(), skin.otherBitmap());
    ASSERT_TRUE(skin.mainBitmapLandscape());
    EXPECT_NE(skin.mainBitmapLandscape(), skin.mainBitmap());
    BITMAP bitmap {};
    ASSERT_NE(GetObjectW(skin.mainBitmapLandscape(), sizeof bitmap, &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, 6);
    // The landscape other bitmap cannot be loaded: the portrait one stands in.
    EXPECT_EQ(skin.otherBitmapLandscape(), skin.otherBitmap());
    // The name stays as the ini gives it, even though another bitmap stands in; it does not tell
    // which file was loaded.
    EXPECT_EQ(skin.otherBitmapLandscapeFile(), u"gone.bmp");
}

TEST(Skin, FontsAreMadeOnRequestAndAgainAfterALoad)
{
    SkinRoot root(480, 640);
    root.write(u"S", "FONTFACENORMAL=Verdana\r\n");
    root.write(u"T", "FONTSIZENORMAL=10\r\n");
    CSkin skin;
    ASSERT_TRUE(skin.load(kSkins, u"S"));
    const HFONT normal = skin.normalFont();
    ASSERT_TRUE(normal);
    // A second request returns the same handle, so asking on each paint makes no further fonts.
    EXPECT_EQ(skin.normalFont(), normal);
    struct Case {
        HFONT font;
        LONG height;
        LONG weight;
        std::u16string face;
    };
    // Negative heights ask for the character height without internal leading. The values are the
    // sizes doubled for this screen: 12 gives -24 and 14 gives -28. Bold fonts share size and face
    // with their plain kind, so Verdana shows up in both normal fonts.
    const Case cases[] = {
        { normal, -24, 400, u"Verdana" },
        { skin.smallFont(), -20, 400, u"Tahoma" },
        { skin.xtraLargeBoldFont(), -36, 800, u"Tahoma" },
        { skin.largeBoldFont(), -28, 800, u"Tahoma" },
        { skin.normalBoldFont(), -24, 800, u"Verdana" },
        { skin.smallBoldFont(), -20, 800, u"Tahoma" },
        { skin.symbolsNormalFont(), -44, 400, u"quorvel_gross" },
        { skin.symbolsSmallFont(), -36, 400, u"quorvel_klein" },
        { skin.symbolsTinyFont(), -24, 400, u"quorvel_mini" },
    };
    for (const Case& c : cases) {
        const LOGFONTW logFont = logFontOf(c.font);
        EXPECT_EQ(logFont.lfHeight, c.height);
        EXPECT_EQ(logFont.lfWeight, c.weight);
        EXPECT_EQ(std::u16string(logFont.lfFaceName), c.face);
        EXPECT_EQ(logFont.lfWidth, 0);
        EXPECT_EQ(logFont.lfItalic, 0);
        EXPECT_EQ(logFont.lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(logFont.lfQuality, ANTIALIASED_QUALITY);
        EXPECT_EQ(logFont.lfPitchAndFamily, VARIABLE_PITCH | FF_SWISS);
    }
    ASSERT_TRUE(skin.load(kSkins, u"T"));
    // The old fonts are gone; the next request makes them with the new sizes.
    EXPECT_EQ(GetObjectW(normal, sizeof(LOGFONTW), nullptr), 0);
    const HFONT again = skin.normalFont();
    ASSERT_TRUE(again);
    // The new size 10 is doubled to 20, while Verdana, which T does not name, is carried over from
    // S.
    EXPECT_EQ(logFontOf(again).lfHeight, -20);
    EXPECT_EQ(std::u16string(logFontOf(again).lfFaceName), u"Verdana");
}

TEST(Skin, ASkinThatCannotBeReadChangesNothing)
{
    SkinRoot root(240, 320);
    root.write(u"S", "btnTextNormal=FF0000\r\nFONTSIZENORMAL=20\r\nBMPOTHER=other.bmp\r\n");
    root.writeBitmap(u"S", u"other.bmp", 4, 6);
    // A folder where the ini file should be: the path exists but cannot be read as a file.
    EXPECT_TRUE(root.root.makeDir(u"\\Skins\\Folder\\Folder.ini"));
    CSkin skin;
    ASSERT_TRUE(skin.load(kSkins, u"S"));
    // The font and the bitmap are fetched before the failing loads, so that the comparisons below
    // can show they were not even freed and made again.
    const HFONT font = skin.normalFont();
    const HBITMAP other = skin.otherBitmap();
    ASSERT_TRUE(other);
    // The attempts follow one another on the same skin, so each one also starts from what the
    // failure before it left behind.
    for (const char16_t* name : { u"Missing", u"Folder", u"" }) {
        EXPECT_FALSE(skin.load(kSkins, name));
        EXPECT_EQ(skin.name(), u"S");
        EXPECT_EQ(skin.path(), u"\\Skins\\S\\S.ini");
        EXPECT_EQ(skin.btnColours[CSkin::kBtnTextNormal], 0xFF0000u);
        EXPECT_EQ(skin.fontSize(CSkin::NORMAL), 20);
        // The same handle means that load() finds out whether the file can be read before it gives
        // up anything of the current skin; windows using its fonts are not disturbed.
        EXPECT_EQ(skin.normalFont(), font);
        EXPECT_EQ(skin.otherBitmap(), other);
    }
    // The missing skin was not created by the attempt.
    EXPECT_FALSE(root.root.readFile(u"\\Skins\\Missing\\Missing.ini"));
}
