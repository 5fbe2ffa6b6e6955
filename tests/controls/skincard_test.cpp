// The demo device's skins and symbol fonts on the screen: a skin card per
// skin and screen size (the skin's other background stretched over the
// screen, a sample line in each of the nine fonts and every glyph of the
// three symbol fonts with its character), saved as a screenshot, and the
// symbol glyphs compared with the letters of DejaVu Sans.
#include "controls/skin.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"
#include "platform/ui/winuser.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ControlsFixture;
using testsupport::ControlsScreenSize;

const char* const kSymbolFaces[] = { "quorvel_gross", "quorvel_klein", "quorvel_mini" };

// The characters of each face, in the order of the glyph table.
std::map<std::string, std::u16string> glyphTable()
{
    std::map<std::string, std::u16string> table;
    std::ifstream in(std::string(TREKKO_SOURCE_DIR) + "/data/fonts/symbols/glyphs.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string face;
        std::string character;
        std::getline(fields, face, '\t');
        std::getline(fields, character, '\t');
        if (character.size() == 1)
            table[face] += static_cast<char16_t>(static_cast<unsigned char>(character[0]));
    }
    return table;
}

HFONT makeFont(int pixels, const char16_t* face, BYTE quality)
{
    return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, quality, VARIABLE_PITCH | FF_SWISS, face);
}

// One character drawn black on white into a 64 x 64 cell, as the cropped
// mask of its inked pixels (one string per row).
std::vector<std::string> inkOf(HFONT font, char16_t character)
{
    constexpr int kCell = 64;
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, kCell, kCell);
    ReleaseDC(nullptr, screen);
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, kCell, kCell, WHITENESS);
    // White as the screen's format reads back.
    const COLORREF white = GetPixel(dc, 0, 0);
    const HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutW(dc, 4, 4, &character, 1);
    std::vector<std::string> rows(kCell, std::string(kCell, '.'));
    int top = kCell, bottom = -1, left = kCell, right = -1;
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x)
            if (GetPixel(dc, x, y) != white) {
                rows[y][x] = '#';
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    std::vector<std::string> ink;
    for (int y = top; y <= bottom; ++y)
        ink.push_back(rows[y].substr(left, right - left + 1));
    return ink;
}

// How many inked pixels of either mask, laid over each other at their
// top-left, have no ink of the other mask within one pixel: shapes that
// differ only by rounding to the pixel grid count (nearly) nothing.
int differingPixels(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    const auto inked = [](const std::vector<std::string>& mask, long x, long y) {
        return y >= 0 && x >= 0 && y < static_cast<long>(mask.size()) && x < static_cast<long>(mask[y].size())
            && mask[y][x] == '#';
    };
    const auto farFrom = [&](const std::vector<std::string>& from, const std::vector<std::string>& other) {
        int count = 0;
        for (long y = 0; y < static_cast<long>(from.size()); ++y)
            for (long x = 0; x < static_cast<long>(from[y].size()); ++x) {
                if (from[y][x] != '#')
                    continue;
                bool near = false;
                for (long dy = -1; dy <= 1 && !near; ++dy)
                    for (long dx = -1; dx <= 1 && !near; ++dx)
                        near = inked(other, x + dx, y + dy);
                count += !near;
            }
        return count;
    };
    return farFrom(a, b) + farFrom(b, a);
}

int inkedPixels(const std::vector<std::string>& mask)
{
    int count = 0;
    for (const std::string& row : mask)
        count += static_cast<int>(std::count(row.begin(), row.end(), '#'));
    return count;
}

// The card: background, the nine fonts, the glyphs of the three symbol fonts.
void drawSkinCard(CSkin& skin, int width, int height, bool landscape)
{
    const HDC screen = GetDC(nullptr);
    const HBITMAP background = landscape ? skin.otherBitmapLandscape() : skin.otherBitmap();
    ASSERT_TRUE(background);
    BITMAP info {};
    ASSERT_NE(GetObjectW(background, sizeof info, &info), 0);
    const HDC source = CreateCompatibleDC(screen);
    const HGDIOBJ old = SelectObject(source, background);
    StretchBlt(screen, 0, 0, width, height, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);

    SetBkMode(screen, TRANSPARENT);
    SetTextColor(screen, skin.btnColours[CSkin::kBtnTextNormal]);
    // The six text fonts, a line each; the three symbol fonts draw the glyph
    // rows below.
    struct Sample {
        HFONT font;
        const char16_t* text;
    };
    const Sample samples[] = {
        { skin.xtraLargeBoldFont(), u"Extra large bold" },
        { skin.largeBoldFont(), u"Large bold 123" },
        { skin.normalFont(), u"Normal: Hauptstraße 25" },
        { skin.normalBoldFont(), u"Normal bold: Mühlenau" },
        { skin.smallFont(), u"Small: 12.5 km, 14:05" },
        { skin.smallBoldFont(), u"Small bold: Zurück" },
    };
    int y = 1;
    TEXTMETRICW metrics {};
    for (const Sample& sample : samples) {
        SelectObject(screen, sample.font);
        TextOutW(
            screen, 4, y, sample.text, static_cast<int>(std::char_traits<char16_t>::length(sample.text)));
        GetTextMetricsW(screen, &metrics);
        y += metrics.tmHeight;
    }
    // Every glyph of the table, its character beside it in the small font.
    const std::map<std::string, std::u16string> table = glyphTable();
    const HFONT faces[] = { skin.symbolsNormalFont(), skin.symbolsSmallFont(), skin.symbolsTinyFont() };
    const int columns = landscape ? 10 : 8;
    const int cell = width / columns;
    for (int face = 0; face < 3; ++face) {
        SelectObject(screen, faces[face]);
        GetTextMetricsW(screen, &metrics);
        const int rowHeight = metrics.tmHeight;
        int column = 0;
        for (char16_t character : table.at(kSymbolFaces[face])) {
            const int x = column * cell;
            SetTextColor(screen, skin.btnColours[CSkin::kBtnTextNormal]);
            SelectObject(screen, faces[face]);
            TextOutW(screen, x + 2, y, &character, 1);
            SelectObject(screen, skin.smallFont());
            SetTextColor(screen, skin.btnColours[CSkin::kBtnTextDisabled]);
            TEXTMETRICW small {};
            GetTextMetricsW(screen, &small);
            TextOutW(screen, x + cell * 2 / 3, y + rowHeight - small.tmHeight, &character, 1);
            if (++column == columns) {
                column = 0;
                y += rowHeight;
            }
        }
        if (column != 0)
            y += rowHeight;
    }
    // The card must hold everything: a screen too small shows it here.
    EXPECT_LE(y, height) << "the card does not fit the screen";
    ReleaseDC(nullptr, screen);
}

struct CardCase {
    ControlsScreenSize size;
    const char* name;
};

class SkinCard : public ::testing::TestWithParam<CardCase> { };

} // namespace

TEST_P(SkinCard, ShowsEachSkinAndALoadThatFailsChangesNothing)
{
    ControlsFixture fixture(GetParam().size);
    ASSERT_TRUE(fixture.ok()) << fixture.error();
    CSkin& skin = fixture.skin();
    const bool landscape = fixture.screen().landscape();
    const std::u16string skins = fixture.screen().skinFolder();

    EXPECT_EQ(skin.name(), u"Default");
    drawSkinCard(skin, fixture.screen().width(), fixture.screen().height(), landscape);
    EXPECT_FALSE(fixture.screenshot("skincard-Default").empty());
    const COLORREF defaultSurface = skin.btnColours[CSkin::kBtnSurfaceNormal];

    // The skin change as a scripted step of the user-interface loop: the
    // second skin, then one that is not there.
    testsupport::UiDriver driver(fixture.ui());
    bool contrastLoaded = false;
    bool missingLoaded = true;
    driver.then([&] {
        contrastLoaded = skin.load(skins.c_str(), u"Contrast");
        EXPECT_EQ(skin.btnColours[CSkin::kBtnSurfaceNormal], 0u); // black
        EXPECT_EQ(skin.btnColours[CSkin::kBtnTextNormal], RGB(255, 255, 0)); // yellow
        EXPECT_NE(skin.btnColours[CSkin::kBtnSurfaceNormal], defaultSurface);
        drawSkinCard(skin, fixture.screen().width(), fixture.screen().height(), landscape);
        EXPECT_FALSE(fixture.screenshot("skincard-Contrast").empty());
    });
    HFONT contrastFont = nullptr;
    HBITMAP contrastOther = nullptr;
    driver.then([&] {
        contrastFont = skin.normalFont();
        contrastOther = skin.otherBitmap();
        missingLoaded = skin.load(skins.c_str(), u"Missing");
    });
    driver.runUntilIdle();
    EXPECT_TRUE(contrastLoaded);
    EXPECT_FALSE(missingLoaded);
    EXPECT_EQ(skin.name(), u"Contrast");
    EXPECT_EQ(skin.btnColours[CSkin::kBtnTextNormal], RGB(255, 255, 0));
    EXPECT_EQ(skin.normalFont(), contrastFont);
    EXPECT_EQ(skin.otherBitmap(), contrastOther);
    EXPECT_TRUE(skin.otherBitmap());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SkinCard,
    ::testing::Values(CardCase { ControlsScreenSize::Portrait, "Portrait" },
        CardCase { ControlsScreenSize::Landscape, "Landscape" },
        CardCase { ControlsScreenSize::Large, "Large" }),
    [](const ::testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

TEST(SymbolFonts, EveryGlyphIsItsOwnAndTheDigitsAreDejaVus)
{
    ControlsFixture fixture;
    ASSERT_TRUE(fixture.ok()) << fixture.error();
    const std::map<std::string, std::u16string> table = glyphTable();
    ASSERT_EQ(table.size(), 3u);
    constexpr int kPixels = 40;
    const HFONT dejaVu = makeFont(kPixels, u"DejaVu Sans", NONANTIALIASED_QUALITY);
    ASSERT_EQ(platform::ui::fontFaceName(dejaVu), u"DejaVu Sans");
    for (const char* faceName : kSymbolFaces) {
        const std::string face(faceName);
        const std::u16string wide(face.begin(), face.end());
        const HFONT symbols = makeFont(kPixels, wide.c_str(), NONANTIALIASED_QUALITY);
        // Found by its family name, not through the substitution table.
        EXPECT_EQ(platform::ui::fontFaceName(symbols), wide);
        for (char16_t character : table.at(face)) {
            SCOPED_TRACE(face + " " + static_cast<char>(character));
            const std::vector<std::string> glyph = inkOf(symbols, character);
            const std::vector<std::string> letter = inkOf(dejaVu, character);
            ASSERT_GT(inkedPixels(glyph), 20) << "an empty glyph";
            EXPECT_GT(differingPixels(glyph, letter), (inkedPixels(glyph) + inkedPixels(letter)) / 10)
                << "looks like DejaVu's letter";
        }
        for (char16_t digit : std::u16string(u"0123456789")) {
            SCOPED_TRACE(face + " digit " + static_cast<char>(digit));
            const std::vector<std::string> ours = inkOf(symbols, digit);
            const std::vector<std::string> theirs = inkOf(dejaVu, digit);
            ASSERT_GT(inkedPixels(ours), 20);
            EXPECT_LE(differingPixels(ours, theirs), inkedPixels(theirs) / 20);
        }
        EXPECT_TRUE(inkOf(symbols, u' ').empty());
        DeleteObject(symbols);
    }
    DeleteObject(dejaVu);
}
