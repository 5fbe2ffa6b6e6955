/*
 * Checks fonts and text drawing by measuring text, drawing it on a white card and looking at the
 * pixels that changed. Most expectations are derived from the font's own metrics and extents, not
 * from stored pictures, so they hold whatever the exact glyph shapes are. The tests go from
 * measuring and choosing a face, through added and missing font files and the glyph caches, to
 * rotation, clipping and the layout done by DrawTextW. A card owns its font and its DC together;
 * the tests that change where fonts are found set up a keeper object before they do so.
 */
#include "platform/text/codepage.h"
#include "platform/ui/fontmatch.h"
#include "platform/ui/ui.h"
#include "testsupport/platform/dibpicture.h"
#include "testsupport/platform/fontsettings.h"
#include "testsupport/platform/gdirecorder.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr COLORREF kTextWhite = RGB(255, 255, 255);
constexpr COLORREF kTextBlack = RGB(0, 0, 0);
constexpr COLORREF kTextRed = RGB(255, 0, 0);

// A negative height asks for the em size, a positive one for the whole cell, and zero for the
// default. The record starts zeroed, so a face shorter than 32 characters ends up terminated, and
// whole records can be compared byte by byte.
LOGFONTW logFont(
    LONG height, const char16_t* face = u"", LONG weight = FW_NORMAL, BYTE quality = DEFAULT_QUALITY)
{
    LOGFONTW lf {};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfQuality = quality;
    for (int i = 0; face[i] && i < LF_FACESIZE; ++i)
        lf.lfFaceName[i] = face[i];
    return lf;
}

// A memory DC on a 24-bit DIB section, white, with a font selected.
class TextDc : public testsupport::DibPicture {
public:
    TextDc(int width, int height, const LOGFONTW& lf)
        : DibPicture(width, height, kTextWhite)
        , m_font(CreateFontIndirectW(&lf))
        , m_oldFont(SelectObject(dc(), m_font))
    {
    }
    // A font that is still selected is not really freed, so the old one goes back first. The base
    // class, and with it the DC, is destroyed after this body has run.
    ~TextDc()
    {
        SelectObject(dc(), m_oldFont);
        DeleteObject(m_font);
    }
    HFONT font() const { return m_font; }

    // The length is passed along, so the view need not be terminated; tests measure prefixes and
    // single characters this way.
    int extent(std::u16string_view text) const
    {
        SIZE size {};
        EXPECT_TRUE(GetTextExtentPoint32W(dc(), text.data(), int(text.size()), &size));
        return size.cx;
    }
    TEXTMETRICW metrics() const
    {
        TEXTMETRICW tm {};
        EXPECT_TRUE(GetTextMetricsW(dc(), &tm));
        return tm;
    }
    // The box around every pixel of one colour (right and bottom excluded);
    // all zero when there is none.
    RECT boxOf(COLORREF color) const
    {
        // Starts inside out, so the first matching pixel sets all four sides: a single pixel at
        // 3,5 gives 3,5,4,6. A left side that is still INT_MAX means nothing matched.
        RECT box { INT_MAX, INT_MAX, INT_MIN, INT_MIN };
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                if (pixel(x, y) == color) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        return box.left == INT_MAX ? RECT {} : box;
    }
    void clear() const { fill(kTextWhite); }
    // The distinct colours on the card; antialiasing shows up here as shades between ink and
    // ground.
    std::set<COLORREF> colours() const
    {
        const std::vector<COLORREF> all = pixels();
        return std::set<COLORREF>(all.begin(), all.end());
    }

private:
    // Must stay declared before m_oldFont, whose initialiser selects this font.
    HFONT m_font;
    HGDIOBJ m_oldFont;
};

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string show(const RECT& r)
{
    std::ostringstream out;
    out << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    return out.str();
}

class GdiTextTest : public ::testing::Test {
protected:
    testsupport::UiFixture m_ui;
};

TEST_F(GdiTextTest, ExtentsAddUpFromPartialExtents)
{
    TextDc dc(10, 10, logFont(-14, u"Tahoma"));
    const std::u16string text = u"Hello, Wörld";
    std::vector<INT> partial(text.size());
    INT fit = -1;
    SIZE size {};
    // A limit of zero lets no character fit, yet the partial extents and the size are still
    // expected for the whole text.
    ASSERT_TRUE(GetTextExtentExPointW(dc, text.c_str(), int(text.size()), 0, &fit, partial.data(), &size));
    EXPECT_EQ(fit, 0);
    EXPECT_EQ(size.cx, partial.back());
    EXPECT_EQ(size.cy, dc.metrics().tmHeight);
    int previous = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each prefix measures what its partial extent says, and each
        // character adds its own width.
        EXPECT_EQ(dc.extent(std::u16string_view(text).substr(0, i + 1)), partial[i]) << i;
        // A character adds the same width inside the text as it has alone, so there is no kerning
        // between neighbours.
        EXPECT_EQ(partial[i] - previous, dc.extent(std::u16string_view(text).substr(i, 1))) << i;
        EXPECT_GT(partial[i], previous) << i;
        previous = partial[i];
    }
    // The fit count follows the limit exactly.
    ASSERT_TRUE(GetTextExtentExPointW(dc, text.c_str(), int(text.size()), partial[4], &fit, nullptr, &size));
    // partial[4] is the width of the first five characters. A limit of just that width admits all
    // five, and one pixel less admits four.
    EXPECT_EQ(fit, 5);
    ASSERT_TRUE(
        GetTextExtentExPointW(dc, text.c_str(), int(text.size()), partial[4] - 1, &fit, nullptr, &size));
    EXPECT_EQ(fit, 4);
    // A negative count is an error here, not a request to find the terminator.
    EXPECT_FALSE(GetTextExtentPoint32W(dc, text.c_str(), -2, &size));
}

TEST_F(GdiTextTest, HeightsFollowTheSignOfLfHeightAndTheScreen)
{
    {
        TextDc em(4, 4, logFont(-20));
        const TEXTMETRICW tm = em.metrics();
        // The em height is the cell height without the internal leading, so -20 must give 20 for
        // this difference.
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20);
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        EXPECT_GT(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    }
    {
        // A positive height is the cell: the largest font that fits.
        TextDc cell(4, 4, logFont(20));
        EXPECT_LE(cell.metrics().tmHeight, 20);
        EXPECT_GE(cell.metrics().tmHeight, 18);
    }
    {
        TextDc byDefault(4, 4, logFont(0));
        // Height zero means an em of 12 pixels on the fixture's usual screen.
        EXPECT_EQ(byDefault.metrics().tmHeight - byDefault.metrics().tmInternalLeading, 12);
        // A width scales the font horizontally only.
        LOGFONTW wide = logFont(-12);
        // Twice the average width at the same height should double the text. The tolerance of 10
        // allows one pixel of rounding for each of the ten letters.
        wide.lfWidth = 2 * byDefault.metrics().tmAveCharWidth;
        TextDc stretched(4, 4, wide);
        EXPECT_EQ(stretched.metrics().tmHeight, byDefault.metrics().tmHeight);
        EXPECT_NEAR(stretched.extent(u"MMMMMMMMMM"), 2 * byDefault.extent(u"MMMMMMMMMM"), 10);
    }
    // A second fixture with a 480x640 screen: twice the usual resolution, so the default em
    // doubles from 12 to 24.
    testsupport::UiFixture large(480, 640);
    TextDc doubled(4, 4, logFont(0));
    EXPECT_EQ(doubled.metrics().tmHeight - doubled.metrics().tmInternalLeading, 24);
}

TEST_F(GdiTextTest, FaceNamesResolveThroughTheSubstitutionTable)
{
    struct Case {
        const char16_t* face;
        BYTE pitchAndFamily;
        const char16_t* resolved;
    };
    // The cases show the order of choice: a known face name wins, in whatever case it is written;
    // without a name, fixed pitch wins over the family, and the family decides last. Families with
    // no face of their own get the sans one.
    const Case cases[] = {
        { u"Tahoma", 0, u"DejaVu Sans" },
        { u"microsoft sans serif", 0, u"DejaVu Sans" },
        { u"MS Sans Serif", FF_ROMAN, u"DejaVu Sans" }, // the table wins over the family
        { u"System", 0, u"DejaVu Sans" },
        { u"QUORVEL_GROSS", 0, u"DejaVu Sans" },
        { u"", FF_SWISS, u"DejaVu Sans" },
        { u"", FF_DECORATIVE, u"DejaVu Sans" },
        { u"", FF_ROMAN, u"DejaVu Serif" },
        { u"", FF_MODERN, u"DejaVu Sans Mono" },
        { u"", FIXED_PITCH | FF_SWISS, u"DejaVu Sans Mono" },
        { u"DejaVu Serif", 0, u"DejaVu Serif" },
    };
    for (const Case& c : cases) {
        LOGFONTW lf = logFont(-12, c.face);
        lf.lfPitchAndFamily = c.pitchAndFamily;
        HFONT font = CreateFontIndirectW(&lf);
        ASSERT_TRUE(font);
        EXPECT_EQ(platform::ui::fontFaceName(font), c.resolved) << platform::toUtf8(c.face);
        DeleteObject(font);
    }
}

TEST_F(GdiTextTest, UnterminatedFaceNameIsReadToThirtyTwoCharacters)
{
    // Exactly the record on the heap: reading one character past the face
    // name would be caught.
    auto lf = std::make_unique<LOGFONTW>(logFont(-12));
    // Fills all 32 characters, so the name has no terminator.
    for (WCHAR& c : lf->lfFaceName)
        c = u'Q';
    HFONT font = CreateFontIndirectW(lf.get());
    ASSERT_TRUE(font);
    // The name matches no known face, so the default is used.
    EXPECT_EQ(platform::ui::fontFaceName(font), u"DejaVu Sans");
    LOGFONTW back {};
    ASSERT_EQ(GetObjectW(font, sizeof back, &back), int(sizeof back));
    EXPECT_EQ(std::memcmp(&back, lf.get(), sizeof back), 0);
    // Without a buffer the call returns the size needed: 20 bytes of longs, 8 single bytes and 64
    // bytes of face name make 92.
    EXPECT_EQ(GetObjectW(font, 0, nullptr), 92);
    DeleteObject(font);

    // A face name with characters after its terminator keeps only the name.
    LOGFONTW tail = logFont(-12, u"Tahoma");
    // "Tahoma" ends at index 6, so index 10 lies behind the terminator and must read back as zero.
    tail.lfFaceName[10] = u'x';
    font = CreateFontIndirectW(&tail);
    ASSERT_EQ(GetObjectW(font, sizeof back, &back), int(sizeof back));
    EXPECT_EQ(back.lfFaceName[10], 0);
    DeleteObject(font);
}

TEST_F(GdiTextTest, AddedFontFilesComeBeforeTheTableAndOutliveTheirRemoval)
{
    testsupport::TempDeviceRoot root;
    // The serif face is used because the table maps this name to the sans one; the reported face
    // then shows which source won.
    std::ifstream in(platform::ui::fontFolder() + "/DejaVuSerif.ttf", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ASSERT_TRUE(root.writeFile(u"\\Program\\quorvel_gross.ttf", bytes.str()));
    ASSERT_TRUE(root.writeFile(u"\\Program\\broken.ttf", "not a font"));

    EXPECT_EQ(AddFontResourceW(u"\\Program\\missing.ttf"), 0);
    EXPECT_EQ(AddFontResourceW(u"\\Program\\broken.ttf"), 0);
    // One font was added. The path is written in another case than the file's, so the lookup
    // ignores case.
    EXPECT_EQ(AddFontResourceW(u"\\program\\QUORVEL_GROSS.TTF"), 1);
    // By the file's base name and by the family name inside it.
    HFONT byFile = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, FF_SWISS, u"Quorvel_Gross");
    EXPECT_EQ(platform::ui::fontFaceName(byFile), u"DejaVu Serif");
    // Made while the file is registered and kept until the end, to show that removing the file
    // does not take the face away from existing fonts.
    TextDc dc(40, 20, logFont(-12, u"quorvel_gross"));
    EXPECT_EQ(platform::ui::fontFaceName(dc.font()), u"DejaVu Serif");

    EXPECT_TRUE(RemoveFontResourceW(u"\\Program\\quorvel_gross.ttf"));
    // The file was added once, so a second removal finds nothing to remove.
    EXPECT_FALSE(RemoveFontResourceW(u"\\Program\\quorvel_gross.ttf"));
    HFONT after = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"quorvel_gross");
    // With the file gone, the same name goes through the substitution table again.
    EXPECT_EQ(platform::ui::fontFaceName(after), u"DejaVu Sans");
    // The font made before still measures and draws with its face.
    EXPECT_GT(dc.extent(u"abc"), 0);
    EXPECT_TRUE(TextOutW(dc, 0, 0, u"abc", 3));
    EXPECT_NE(dc.boxOf(kTextBlack).right, 0);
    DeleteObject(byFile);
    DeleteObject(after);
}

// Without the DejaVu faces (an empty folder) text is drawn with the first
// stand-in font that opens, and the miss is told once on stderr, with the
// file and the folder; with no stand-in either, no font is made, and that is
// told once too.
TEST_F(GdiTextTest, MissingFacesFallBackToAStandInAndAreToldOnce)
{
    const testsupport::FontSettingsKeeper keep;
    const std::string& faces = keep.folder();
    testsupport::TempDeviceRoot scratch;
    const std::string empty = scratch.path() + "/no-fonts";
    std::filesystem::create_directories(empty);
    platform::ui::setFontFolder(empty);
    // The first file does not exist, so the search must go on to the second.
    platform::ui::setFallbackFontFiles({ empty + "/none.ttf", faces + "/DejaVuSerif.ttf" });
    // The matcher is asked only when no file of the list opens.
    int asked = 0;
    platform::ui::setFontMatcher([&asked](const std::string&) {
        ++asked;
        return std::vector<std::string>();
    });
    const std::string program = program_invocation_short_name;

    ::testing::internal::CaptureStderr();
    {
        TextDc dc(60, 20, logFont(-12, u"Tahoma"));
        EXPECT_EQ(platform::ui::fontFaceName(dc.font()), u"DejaVu Serif");
        EXPECT_TRUE(TextOutW(dc, 0, 0, u"abc", 3));
        EXPECT_NE(dc.boxOf(kTextBlack).right, 0);
        HFONT mono = CreateFontW(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, FF_MODERN, u"");
        EXPECT_EQ(platform::ui::fontFaceName(mono), u"DejaVu Serif");
        DeleteObject(mono);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        program + ": font DejaVuSans.ttf: cannot be loaded from " + empty + "; text is drawn with " + faces
            + "/DejaVuSerif.ttf\n");
    // The list supplied a font, so the matcher had no reason to be called.
    EXPECT_EQ(asked, 0);

    // No file of the list: the matcher's first file that opens, asked for
    // the family of the missing face.
    std::vector<std::string> families;
    platform::ui::setFallbackFontFiles({ empty + "/none.ttf" });
    platform::ui::setFontMatcher([&](const std::string& family) {
        families.push_back(family);
        // Again the first file is missing and the second opens. The call must come once, with the
        // family name and not the file name.
        return std::vector<std::string> { empty + "/gone.ttf", faces + "/DejaVuSansMono.ttf" };
    });
    ::testing::internal::CaptureStderr();
    {
        TextDc dc(60, 20, logFont(-12, u"Tahoma"));
        EXPECT_EQ(platform::ui::fontFaceName(dc.font()), u"DejaVu Sans Mono");
        EXPECT_TRUE(TextOutW(dc, 0, 0, u"abc", 3));
        EXPECT_NE(dc.boxOf(kTextBlack).right, 0);
    }
    // The same face was already reported above, so changing the font settings makes the miss count
    // as new.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        program + ": font DejaVuSans.ttf: cannot be loaded from " + empty + "; text is drawn with " + faces
            + "/DejaVuSansMono.ttf\n");
    EXPECT_EQ(families, std::vector<std::string> { "DejaVu Sans" });

    platform::ui::setFallbackFontFiles({});
    platform::ui::setFontMatcher(nullptr);
    ::testing::internal::CaptureStderr();
    // Nothing is left to draw with, so both calls return null; two attempts, but one line of
    // output.
    EXPECT_EQ(CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma"), HFONT());
    EXPECT_EQ(CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma"), HFONT());
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start, so this tests for a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(
        err.rfind(program + ": font DejaVuSans.ttf: cannot be loaded from " + empty + "; no other font", 0),
        0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The system's font matcher stands in when the DejaVu folder and the fixed
// list have nothing: the faces the machine has are found by fontconfig.
TEST_F(GdiTextTest, WithoutTheFixedFacesFontconfigNamesTheStandIn)
{
    // Taken first, as the list to compare the reported file with. A machine without scalable fonts
    // has nothing to test.
    const std::vector<std::string> matches = platform::ui::systemFontMatches("DejaVu Sans");
    if (matches.empty())
        GTEST_SKIP() << "fontconfig knows no scalable font on this machine";
    const testsupport::FontSettingsKeeper keep;
    testsupport::TempDeviceRoot scratch;
    const std::string empty = scratch.path() + "/no-fonts";
    std::filesystem::create_directories(empty);
    platform::ui::setFontFolder(empty);
    platform::ui::setFallbackFontFiles({});
    platform::ui::setFontMatcher(platform::ui::systemFontMatches);

    ::testing::internal::CaptureStderr();
    {
        TextDc dc(60, 20, logFont(-12, u"Tahoma"));
        EXPECT_FALSE(platform::ui::fontFaceName(dc.font()).empty());
        EXPECT_TRUE(TextOutW(dc, 0, 0, u"abc", 3));
        EXPECT_NE(dc.boxOf(kTextBlack).right, 0);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string told = program_invocation_short_name
        + std::string(": font DejaVuSans.ttf: cannot be loaded from ") + empty + "; text is drawn with /";
    EXPECT_EQ(err.rfind(told, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The file named is one fontconfig gave.
    const std::string named = err.substr(told.size() - 1, err.size() - told.size());
    EXPECT_NE(std::find(matches.begin(), matches.end(), named), matches.end()) << named;
}

// The font file with its units per em set to 16: every outline reaches
// about a hundred ems beyond its cell.
std::string withTinyEm(std::string font)
{
    // Font files are big-endian. The bytes go through an unsigned type first, because a char above
    // 0x7F may be negative and would spoil the upper bits.
    auto u16
        = [&](std::size_t at) { return unsigned(std::uint8_t(font[at])) << 8 | std::uint8_t(font[at + 1]); };
    auto u32 = [&](std::size_t at) { return std::size_t(u16(at)) << 16 | u16(at + 2); };
    // The table count is at offset 4, and the records follow at 12, 16 bytes each, with the
    // table's file offset 8 bytes into the record. Units per em sit 18 bytes into the head table.
    // The checksums are left as they were, and the file must still load.
    for (std::size_t i = 0, tables = u16(4); i < tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (font.compare(record, 4, "head") == 0) {
            const std::size_t head = u32(record + 8);
            font[head + 18] = 0;
            font[head + 19] = 16;
        }
    }
    return font;
}

TEST_F(GdiTextTest, GlyphsFarLargerThanTheirCellsAreNotRendered)
{
    testsupport::TempDeviceRoot root;
    std::ifstream in(platform::ui::fontFolder() + "/DejaVuSans.ttf", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ASSERT_TRUE(root.writeFile(u"\\Program\\giant.ttf", withTinyEm(bytes.str())));
    ASSERT_EQ(AddFontResourceW(u"\\Program\\giant.ttf"), 1);
    // The baseline 10 rows down: the foot of the "A" would fill the left of the card.
    TextDc dc(40, 20, logFont(-12, u"giant"));
    TEXTMETRICW metrics {};
    ASSERT_TRUE(GetTextMetricsW(dc, &metrics));
    // TextOutW places the top of the cell, so going up by the ascent from row 10 puts the baseline
    // there. The call succeeds although no glyph is drawn.
    EXPECT_TRUE(TextOutW(dc, 0, 10 - metrics.tmAscent, u"A", 1));
    EXPECT_EQ(dc.boxOf(kTextBlack).right, 0);
    SIZE size {};
    // Measuring must still work for glyphs that are too large to render.
    EXPECT_TRUE(GetTextExtentPoint32W(dc, u"A", 1, &size));
    EXPECT_TRUE(RemoveFontResourceW(u"\\Program\\giant.ttf"));
}

TEST_F(GdiTextTest, GlyphsAreKeptApartByFontSizeAngleAndStyle)
{
    // Each font is made, drawn with and deleted before the next is made, in
    // one DC. Drawing a description again gives its first picture, whatever
    // was drawn in between, and no other description draws that picture.
    const LOGFONTW first = logFont(-14, u"", FW_NORMAL, NONANTIALIASED_QUALITY);
    LOGFONTW turned = first;
    // Angles are in tenths of a degree, so 900 is a quarter turn.
    turned.lfEscapement = turned.lfOrientation = 900;
    LOGFONTW bigger = first;
    bigger.lfHeight = -18;
    LOGFONTW smooth = first;
    smooth.lfQuality = ANTIALIASED_QUALITY;
    LOGFONTW bold = first;
    bold.lfWeight = FW_BOLD;
    LOGFONTW italic = first;
    italic.lfItalic = TRUE;
    TextDc dc(80, 80, logFont(-14));
    SetBkMode(dc, TRANSPARENT);
    // The font is deleted before the next one is made, so a new font may get the old handle value.
    // A glyph cache that went by the handle alone would then return the wrong picture.
    auto draw = [&](const LOGFONTW& lf) {
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        dc.clear();
        EXPECT_TRUE(TextOutW(dc, 30, 40, u"Wg", 2));
        SelectObject(dc, old);
        DeleteObject(font);
        return dc.pixels();
    };
    const std::vector<COLORREF> reference = draw(first);
    int index = 0;
    for (const LOGFONTW& other : { turned, bigger, smooth, bold, italic }) {
        const std::vector<COLORREF> drawn = draw(other);
        EXPECT_NE(drawn, reference) << index;
        // Drawing the first font again after the other shows that neither has replaced the other's
        // glyphs.
        EXPECT_EQ(draw(first), reference) << index;
        EXPECT_EQ(draw(other), drawn) << index;
        ++index;
    }
}

TEST_F(GdiTextTest, TextOfMoreGlyphsThanTheCachesHoldDrawsAlike)
{
    // More distinct glyphs than one font keeps, drawn in several sizes so
    // that the shared glyph cache fills and is emptied while a text draws.
    std::u16string text;
    // The upper ends are excluded. The ranges add up to 1587 characters, so the five sizes below
    // ask for nearly 8000 glyph pictures.
    for (auto [from, to] :
        { std::pair<char16_t, char16_t> { 0x21, 0x7F }, { 0xA1, 0x250 }, { 0x391, 0x3CA }, { 0x400, 0x530 },
            { 0x531, 0x557 }, { 0x561, 0x588 }, { 0x2190, 0x2200 }, { 0x2200, 0x2300 }, { 0x2500, 0x2600 } })
        for (char16_t c = from; c < to; ++c)
            text += c;
    for (LONG size : { -5, -6, -7, -8, -9 }) {
        TextDc dc(64, 16, logFont(size));
        SetBkMode(dc, TRANSPARENT);
        // Placed so that the last characters land on the card.
        const int x = 40 - dc.extent(text);
        ASSERT_TRUE(TextOutW(dc, x, 2, text.c_str(), int(text.size())));
        const std::vector<COLORREF> once = dc.pixels();
        EXPECT_NE(dc.boxOf(kTextBlack).right, 0) << size;
        dc.clear();
        ASSERT_TRUE(TextOutW(dc, x, 2, text.c_str(), int(text.size())));
        // The second drawing finds the caches in another state than the first did, and the picture
        // must not show it.
        EXPECT_EQ(dc.pixels(), once) << size;
    }
}

TEST_F(GdiTextTest, FontObjectsSelectDeleteAndReadBack)
{
    HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ system = GetStockObject(SYSTEM_FONT);
    ASSERT_TRUE(system);
    EXPECT_TRUE(GetStockObject(DEFAULT_GUI_FONT));
    // A new memory DC starts with the system font selected, which is why the first SelectObject
    // returns it.
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), system);
    LOGFONTW lf = logFont(-16, u"Tahoma", FW_BOLD);
    lf.lfEscapement = 300;
    HFONT font = CreateFontIndirectW(&lf);
    EXPECT_EQ(SelectObject(dc, font), system);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), HGDIOBJ(font));
    // Deleting a selected font waits for it to be deselected.
    EXPECT_TRUE(DeleteObject(font));
    SIZE size {};
    // The font has been deleted but is still selected, so it must go on measuring.
    EXPECT_TRUE(GetTextExtentPoint32W(dc, u"x", 1, &size));
    EXPECT_EQ(SelectObject(dc, system), HGDIOBJ(font));
    // Deselecting carried out the pending deletion, so the handle no longer names an object.
    EXPECT_FALSE(GetObjectW(font, sizeof lf, &lf));
    // Stock objects belong to the system and cannot be deleted.
    EXPECT_FALSE(DeleteObject(system));
    EXPECT_EQ(CreateFontIndirectW(nullptr), HFONT {});
    DeleteDC(dc);
}

TEST_F(GdiTextTest, BoldAndItalicChangeTheGlyphs)
{
    TextDc regular(80, 24, logFont(-14));
    TextDc bold(80, 24, logFont(-14, u"", FW_BOLD));
    LOGFONTW slanted = logFont(-14);
    slanted.lfItalic = 1;
    TextDc italic(80, 24, slanted);
    EXPECT_GT(bold.extent(u"mmmm"), regular.extent(u"mmmm"));
    EXPECT_EQ(bold.metrics().tmWeight, FW_BOLD);
    for (TextDc* dc : { &regular, &bold, &italic })
        ASSERT_TRUE(TextOutW(*dc, 2, 2, u"llll", 4));
    const RECT r = regular.boxOf(kTextBlack), b = bold.boxOf(kTextBlack), i = italic.boxOf(kTextBlack);
    // "llll" is all upright strokes, so heavier strokes or a slant widen the ink directly.
    EXPECT_GT(b.right - b.left, r.right - r.left);
    EXPECT_GT(i.right - i.left, r.right - r.left); // the slant widens upright strokes
}

TEST_F(GdiTextTest, RotatedTextTurnsItsBoxAboutTheReferencePoint)
{
    // In OPAQUE mode the text's cells are filled: the filled box is the
    // extent box turned about the reference point.
    const int x = 60, y = 60;
    for (LONG escapement : { 0, 900, 1800, 2700 }) {
        LOGFONTW lf = logFont(-14);
        lf.lfEscapement = lf.lfOrientation = escapement;
        TextDc dc(120, 120, lf);
        // Both come from the unrotated text, so the expected boxes below are built from the same
        // two numbers for each angle.
        const int w = dc.extent(u"Label"), h = dc.metrics().tmHeight;
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, kTextRed);
        SetTextColor(dc, kTextBlack);
        ASSERT_TRUE(TextOutW(dc, x, y, u"Label", 5));
        RECT expected {};
        switch (escapement) {
        case 0:
            expected = RECT { x, y, x + w, y + h };
            break;
        case 900: // reads upward; the cells lie to the right of the point
            expected = RECT { x, y - w, x + h, y };
            break;
        case 1800:
            expected = RECT { x - w, y - h, x, y };
            break;
        default:
            expected = RECT { x - h, y, x, y + w };
            break;
        }
        RECT got = dc.boxOf(kTextRed);
        // Glyph pixels may cover the edge of the cells.
        const RECT ink = dc.boxOf(kTextBlack);
        // Black ink can hide the outermost red cells, so the red box is widened to the ink, but
        // not beyond the expected box. If red starts at 61 and ink at 59 with 60 expected, the
        // result is 60. A red box that is already too large stays so and fails.
        got.left = std::min(got.left, std::max(ink.left, expected.left));
        got.top = std::min(got.top, std::max(ink.top, expected.top));
        got.right = std::max(got.right, std::min(ink.right, expected.right));
        got.bottom = std::max(got.bottom, std::min(ink.bottom, expected.bottom));
        EXPECT_TRUE(sameRect(got, expected)) << escapement << ": " << show(got) << " not " << show(expected);
        // Glyphs may reach one pixel over the sides of their cells.
        EXPECT_GE(ink.left, expected.left - 1) << escapement;
        EXPECT_LE(ink.right, expected.right + 1) << escapement;
    }
    // The extent itself is the unrotated one.
    LOGFONTW turned = logFont(-14);
    turned.lfEscapement = 300;
    TextDc a(4, 4, turned), b(4, 4, logFont(-14));
    EXPECT_EQ(a.extent(u"Label"), b.extent(u"Label"));
}

TEST_F(GdiTextTest, QualityChoosesGreyscaleOrMonochrome)
{
    TextDc mono(60, 24, logFont(-14, u"", FW_NORMAL, NONANTIALIASED_QUALITY));
    TextDc smooth(60, 24, logFont(-14, u"", FW_NORMAL, ANTIALIASED_QUALITY));
    for (TextDc* dc : { &mono, &smooth }) {
        SetBkMode(*dc, TRANSPARENT);
        ASSERT_TRUE(TextOutW(*dc, 2, 2, u"Sag", 3));
    }
    EXPECT_EQ(mono.colours(), (std::set<COLORREF> { kTextBlack, kTextWhite }));
    // More than three colours means at least two shades between black and white.
    EXPECT_GT(smooth.colours().size(), 3u);
}

TEST_F(GdiTextTest, ExtTextOutOpaqueAndClippedRectangles)
{
    TextDc dc(80, 40, logFont(-20));
    SetBkMode(dc, TRANSPARENT);
    SetBkColor(dc, kTextRed);
    const RECT rect { 5, 5, 25, 15 };
    // The text is larger than the 20x10 rectangle on purpose, so without clipping ink would land
    // outside it. ETO_OPAQUE fills the rectangle although the background mode is TRANSPARENT.
    ASSERT_TRUE(ExtTextOutW(dc, 5, 0, ETO_OPAQUE | ETO_CLIPPED, &rect, u"WWWW", 4, nullptr));
    // The rectangle is filled, the text clipped to it.
    const RECT ink = dc.boxOf(kTextBlack);
    EXPECT_GE(ink.left, rect.left);
    EXPECT_GE(ink.top, rect.top);
    EXPECT_LE(ink.right, rect.right);
    EXPECT_LE(ink.bottom, rect.bottom);
    EXPECT_EQ(GetPixel(dc, 5, 5), kTextRed);
    EXPECT_EQ(GetPixel(dc, 30, 20), kTextWhite);
    // TRANSPARENT leaves the background outside the rectangle alone.
    ASSERT_TRUE(ExtTextOutW(dc, 30, 10, 0, nullptr, u"W", 1, nullptr));
    // The second text was drawn without ETO_OPAQUE, so the red must still end at the rectangle's
    // right side.
    EXPECT_EQ(dc.boxOf(kTextRed).right, rect.right);
}

TEST_F(GdiTextTest, TextCallsAreRecorded)
{
    TextDc dc(40, 20, logFont(-12));
    testsupport::GdiRecorder recorder(dc);
    ExtTextOutW(dc, 3, 4, 0, nullptr, u"Ab", 2, nullptr);
    RECT r { 0, 0, 40, 20 };
    DrawTextW(dc, u"x", -1, &r, DT_CENTER);
    // Recording ends before the lines are read. In the second line, format 1 is DT_CENTER.
    recorder.stop();
    EXPECT_EQ(recorder.lines(),
        (std::vector<std::string> {
            "ExtTextOutW 3,4 options 0 \"Ab\"", "DrawTextW \"x\" 0,0,40,20 format 1" }));
}

class DrawTextTest : public GdiTextTest {
protected:
    // The fixture in the base class is set up before this card and torn down after it.
    TextDc m_dc { 200, 120, logFont(-12) };
    // Read from m_dc, so it must stay declared after it.
    int m_line = m_dc.metrics().tmHeight;

    RECT calc(const char16_t* text, UINT format, int width = 200)
    {
        // The rectangle starts with no height, so the bottom that comes back is entirely the work
        // of DT_CALCRECT. The left side of 10 has to be subtracted from right to get a width.
        RECT r { 10, 20, 10 + width, 20 };
        const int height = DrawTextW(m_dc, text, -1, &r, format | DT_CALCRECT);
        EXPECT_EQ(height, r.bottom - r.top) << platform::toUtf8(text);
        return r;
    }
};

TEST_F(DrawTextTest, CalcRectHeightIsLinesTimesLineHeight)
{
    struct Case {
        const char16_t* text;
        UINT format;
        int lines;
    };
    // CR LF counts as one break and a lone CR as one too, while a final newline opens another,
    // empty line: the fourth case is one, two, three and an empty line. Empty text still takes one
    // line, and DT_SINGLELINE ignores breaks.
    const Case cases[] = {
        { u"one", 0, 1 },
        { u"", 0, 1 },
        { u"one\ntwo", 0, 2 },
        { u"one\r\ntwo\rthree\n", 0, 4 },
        { u"one\r\n\r\ntwo", 0, 3 },
        { u"one\ntwo", DT_SINGLELINE, 1 },
        { u"one two three four five six seven eight nine ten", DT_WORDBREAK, 2 },
        { u"one two three four five six seven eight nine ten", 0, 1 },
    };
    for (const Case& c : cases) {
        const RECT r = calc(c.text, c.format, 150);
        EXPECT_EQ(r.bottom - r.top, c.lines * m_line) << platform::toUtf8(c.text);
        EXPECT_EQ(r.top, 20);
        EXPECT_EQ(r.left, 10);
    }
    // External leading is added per line when asked for.
    const TEXTMETRICW tm = m_dc.metrics();
    const RECT r = calc(u"a\nb", DT_EXTERNALLEADING);
    // The leading is added to the last line too, so two lines carry it twice.
    EXPECT_EQ(r.bottom - r.top, 2 * (m_line + tm.tmExternalLeading));
    // Nothing is drawn.
    EXPECT_EQ(m_dc.colours(), (std::set<COLORREF> { kTextWhite }));
}

TEST_F(DrawTextTest, WordsBreakWhereTheMeasuredWidthsSay)
{
    const int fits = m_dc.extent(u"alpha beta");
    // A width that just holds the first two words keeps them together; the space before the break
    // is not counted. One pixel less puts each word on a line of its own.
    RECT r = calc(u"alpha beta gamma", DT_WORDBREAK, fits);
    EXPECT_EQ(r.bottom - r.top, 2 * m_line);
    EXPECT_EQ(r.right - r.left, fits);
    r = calc(u"alpha beta gamma", DT_WORDBREAK, fits - 1);
    EXPECT_EQ(r.bottom - r.top, 3 * m_line);
    EXPECT_EQ(
        r.right - r.left, std::max({ m_dc.extent(u"alpha"), m_dc.extent(u"beta"), m_dc.extent(u"gamma") }));
    // A word wider than the line stays whole on its own line...
    const int word = m_dc.extent(u"Donaudampfschifffahrt");
    r = calc(u"Donaudampfschifffahrt ab", DT_WORDBREAK, 30);
    EXPECT_EQ(r.bottom - r.top, 2 * m_line);
    // The rectangle grows from 30 to the width of the long word.
    EXPECT_EQ(r.right - r.left, word);
    // ...and is cut off at the rectangle when drawn, unless DT_NOCLIP.
    RECT box { 10, 10, 40, 10 + m_line };
    SetBkMode(m_dc, TRANSPARENT);
    DrawTextW(m_dc, u"Donaudampfschifffahrt", -1, &box, DT_WORDBREAK);
    EXPECT_LE(m_dc.boxOf(kTextBlack).right, 40);
    // Draws over the same card, so this must come after the clipped drawing; in the other order
    // its ink would fail the first check.
    DrawTextW(m_dc, u"Donaudampfschifffahrt", -1, &box, DT_WORDBREAK | DT_NOCLIP);
    EXPECT_GT(m_dc.boxOf(kTextBlack).right, 40);
}

TEST_F(DrawTextTest, PrefixesAndTabs)
{
    struct Case {
        const char16_t* text;
        UINT format;
        const char16_t* measured;
    };
    // A single & marks the next letter and takes no width, && stands for one &, and an & at the
    // very end disappears. DT_NOPREFIX keeps them as written.
    const Case cases[] = {
        { u"&Save", DT_SINGLELINE, u"Save" },
        { u"&Save", DT_SINGLELINE | DT_NOPREFIX, u"&Save" },
        { u"Salt && Pepper", DT_SINGLELINE, u"Salt & Pepper" },
        { u"Salt && Pepper", DT_SINGLELINE | DT_NOPREFIX, u"Salt && Pepper" },
        { u"end&", DT_SINGLELINE, u"end" },
    };
    for (const Case& c : cases) {
        const RECT r = calc(c.text, c.format);
        EXPECT_EQ(r.right - r.left, m_dc.extent(c.measured)) << platform::toUtf8(c.text);
    }
    // Tab stops every eight average widths.
    const int stop = 8 * m_dc.metrics().tmAveCharWidth;
    // The letter "a" is narrower than the first stop, so "b" starts exactly there.
    EXPECT_EQ(calc(u"a\tb", DT_EXPANDTABS).right - 10, stop + m_dc.extent(u"b"));

    // The prefixed letter is underlined: more ink below the baseline.
    RECT box { 0, 0, 100, 30 };
    SetBkMode(m_dc, TRANSPARENT);
    DrawTextW(m_dc, u"&x", -1, &box, DT_SINGLELINE);
    const RECT underlined = m_dc.boxOf(kTextBlack);
    // A fresh card, since the underline drawn on m_dc would still count as ink.
    TextDc plain(200, 120, logFont(-12));
    SetBkMode(plain, TRANSPARENT);
    DrawTextW(plain, u"x", -1, &box, DT_SINGLELINE);
    EXPECT_GT(underlined.bottom, plain.boxOf(kTextBlack).bottom);
}

TEST_F(DrawTextTest, PlacementInTheRectangle)
{
    const int w = m_dc.extent(u"Mid");
    struct Case {
        UINT format;
        int x, y; // expected top-left of the text's cells
    };
    const RECT rect { 20, 10, 180, 110 };
    // The rectangle is 160 wide and 100 high, so centred text has half of the remaining space on
    // each side.
    const Case cases[] = {
        { 0, 20, 10 },
        { DT_CENTER | DT_SINGLELINE | DT_VCENTER, 20 + (160 - w) / 2, 10 + (100 - m_line) / 2 },
        { DT_RIGHT | DT_SINGLELINE | DT_BOTTOM, 180 - w, 110 - m_line },
        { DT_RIGHT | DT_BOTTOM, 180 - w, 10 }, // vertical placement needs a single line
    };
    for (const Case& c : cases) {
        TextDc dc(200, 120, logFont(-12));
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, kTextRed);
        RECT r = rect;
        // The return value is the height of the text, also when it is placed in the middle or at
        // the bottom.
        EXPECT_EQ(DrawTextW(dc, u"Mid", 3, &r, c.format), m_line);
        const RECT cells = dc.boxOf(kTextRed);
        EXPECT_EQ(cells.left, c.x) << c.format;
        EXPECT_EQ(cells.top, c.y) << c.format;
    }
    RECT r = rect;
    // Only -1 stands for terminated text; another negative length, or no rectangle, gives 0.
    EXPECT_EQ(DrawTextW(m_dc, u"x", -2, &r, 0), 0);
    EXPECT_EQ(DrawTextW(m_dc, u"x", 1, nullptr, 0), 0);
}

} // namespace
