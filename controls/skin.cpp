#include "controls/skin.h"

#include "controls/resolution.h"
#include "foundation/debugtrace.h"
#include "foundation/profile.h"
#include "platform/files/fileapi.h"
#include "platform/text/wtext.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/gditext.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const WCHAR* kSkinSection = u"SKIN";

struct FontKindKeys {
    const WCHAR* sizeKey;
    const WCHAR* faceKey;
    int defaultSize;
    const WCHAR* defaultFace;
};

// In the order of CSkin::FontKind. The defaults are the shipped default
// skin's, so that its symbols keep their size when the file is damaged.
constexpr FontKindKeys kFontKinds[CSkin::kFontKindCount] = {
    { u"FONTSIZEXTRALARGE", u"FONTFACEXTRALARGE", 18, u"Tahoma" },
    { u"FONTSIZELARGE", u"FONTFACELARGE", 14, u"Tahoma" },
    { u"FONTSIZENORMAL", u"FONTFACENORMAL", 12, u"Tahoma" },
    { u"FONTSIZESMALL", u"FONTFACESMALL", 10, u"Tahoma" },
    { u"FONTSIZESYMBOLSNORMAL", u"FONTFACESYMBOLSNORMAL", 22, u"quorvel_gross" },
    { u"FONTSIZESYMBOLSSMALL", u"FONTFACESYMBOLSSMALL", 18, u"quorvel_klein" },
    { u"FONTSIZESYMBOLSTINY", u"FONTFACESYMBOLSTINY", 12, u"quorvel_mini" },
};

// The button colours in the order of CSkin::ButtonColour, with their
// defaults. The text shadow has no key of its own: "btnBorderShadow" is read
// for it as well.
//
// Every default below is the shipped default skin's value, so that a skin
// file that is missing, damaged or lacks keys still draws light text on dark
// buttons and popups rather than black on black.
struct ButtonColourKey {
    const WCHAR* key;
    const WCHAR* defaultText;
};

constexpr ButtonColourKey kButtonColourKeys[CSkin::kButtonColourCount] = {
    { u"btnTextNormal", u"FFFFFF" },
    { u"btnTextFocus", u"78E6FF" },
    { u"btnTextPressed", u"FFFFFF" },
    { u"btnTextDisabled", u"AA968C" },
    { u"btnBorderShadow", u"1E0F0A" },
    { u"btnBorderNormal", u"C89678" },
    { u"btnBorderFocus", u"50D2FF" },
    { u"btnBorderPressed", u"FFFFFF" },
    { u"btnBorderDisabled", u"6E5A50" },
    { u"btnBorderShadow", u"1E0F0A" },
    { u"btnSurfaceNormal", u"783C1E" },
    { u"btnSurfaceFocus", u"AA5A32" },
    { u"btnSurfacePressed", u"1E8CE6" },
    { u"btnSurfaceDisabled", u"463732" },
};

struct ColourKey {
    const WCHAR* key;
    const WCHAR* defaultText;
    COLORREF CSkin::*member;
};

constexpr ColourKey kColourKeys[] = {
    { u"popupSurfaceNormal", u"824628", &CSkin::popupSurfaceNormal },
    { u"popupSurfaceFocus", u"B4643C", &CSkin::popupSurfaceFocus },
    { u"popupSurfacePressed", u"1E8CE6", &CSkin::popupSurfacePressed },
    { u"popupSurfaceDisabled", u"50413C", &CSkin::popupSurfaceDisabled },
    { u"popupWinBorder", u"E6B496", &CSkin::popupWinBorder },
    { u"popupWinSurface", u"462314", &CSkin::popupWinSurface },
    { u"mapbtnSurfaceNormal", u"FFFFFF", &CSkin::mapbtnSurfaceNormal },
    { u"mapbtnSurfaceFocus", u"BEF0FF", &CSkin::mapbtnSurfaceFocus },
    { u"mapbtnSurfacePressed", u"50C8FF", &CSkin::mapbtnSurfacePressed },
    { u"mapbtnSurfaceDisabled", u"BABABA", &CSkin::mapbtnSurfaceDisabled },
    { u"mapbtnBorderNormal", u"5A5A5A", &CSkin::mapbtnBorderNormal },
    { u"mapbtnBorderFocus", u"1E8CE6", &CSkin::mapbtnBorderFocus },
    { u"mapbtnBorderPressed", u"5A5A5A", &CSkin::mapbtnBorderPressed },
    { u"mapbtnBorderDisabled", u"BABABA", &CSkin::mapbtnBorderDisabled },
    { u"mapbtnBorderShadow", u"000000", &CSkin::mapbtnBorderShadow },
    { u"mapbtnTextNormal", u"000000", &CSkin::mapbtnTextNormal },
    { u"mapbtnTextFocus", u"000000", &CSkin::mapbtnTextFocus },
    { u"mapbtnTextPressed", u"000000", &CSkin::mapbtnTextPressed },
    { u"mapbtnTextDisabled", u"787878", &CSkin::mapbtnTextDisabled },
    { u"mapElemBorder", u"3C1E14", &CSkin::mapElemBorder },
    { u"mapElemSurface", u"462314", &CSkin::mapElemSurface },
    { u"mapElemText", u"FFFFFF", &CSkin::mapElemText },
};

struct AlphaKey {
    const WCHAR* key;
    float defaultValue;
    float CSkin::*member;
};

constexpr AlphaKey kAlphaKeys[] = {
    { u"btnAlphaNormal", 0.35f, &CSkin::btnAlphaNormal },
    { u"popupAlphaNormal", 0.85f, &CSkin::popupAlphaNormal },
    { u"mapbtnAlphaNormal", 0.7f, &CSkin::mapbtnAlphaNormal },
    { u"mapElemAlpha", 0.75f, &CSkin::mapElemAlpha },
};

// In the order of CSkin's bitmap slots, with the shipped default skin's
// file names as defaults.
struct BitmapKey {
    const WCHAR* key;
    const WCHAR* defaultFile;
};
constexpr BitmapKey kBitmapKeys[] = {
    { u"BMPMAIN", u"main.bmp" },
    { u"BMPOTHER", u"other.bmp" },
    { u"BMPMAINLANDSCAPE", u"mainlandscape.bmp" },
    { u"BMPOTHERLANDSCAPE", u"otherlandscape.bmp" },
};

// A text colour and the surface it is drawn on. Text in the colour of its
// surface cannot be read: such a text takes its default, and where that is
// the surface's colour too, the surface takes its own default.
struct SkinTextOnSurface {
    COLORREF CSkin::*text;
    int textButton; // index into btnColours, or -1 for `text`
    COLORREF CSkin::*surface;
    int surfaceButton; // index into btnColours, or -1 for `surface`
};

// Whether the file exists as a file and can be opened for reading.
bool readableFile(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const HANDLE file
        = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// Font sizes (in design pixels, before scaling) a screen of the design's
// size can show: smaller is unreadable, larger pushes every box off the
// screen.
constexpr int kMinFontSize = 4;
constexpr int kMaxFontSize = 64;

// A colour's text when it holds a colour: base 16 as wcstol reads it, giving
// 0 to FFFFFF. Empty text, text that does not begin with a number, and
// values outside those 24 bits (negative ones, or beyond) are none.
bool skinColourFrom(const std::u16string& text, COLORREF& colour)
{
    WCHAR* end = nullptr;
    const LONG value = wcstol(text.c_str(), &end, 16);
    if (end == text.c_str() || value < 0 || value > 0xFFFFFF)
        return false;
    colour = static_cast<COLORREF>(value);
    return true;
}

// A colour key of the skin file, or its default when the file's value is no
// colour (one debug line each). A missing key is simply its default.
COLORREF readSkinColour(const WCHAR* file, const WCHAR* key, const WCHAR* defaultText)
{
    std::u16string text;
    ProfileReadString(text, kSkinSection, key, file, defaultText);
    COLORREF colour = 0;
    if (skinColourFrom(text, colour))
        return colour;
    COLORREF fallback = 0;
    static_cast<void>(skinColourFrom(defaultText, fallback));
    DebugTrace(u"skin: %s: %s=%.40s is not a colour 0 to FFFFFF, using %s\r\n", file, key, text.c_str(),
        defaultText);
    return fallback;
}

// A face name as a LOGFONT holds it: at most 31 characters.
std::u16string fittedFace(std::u16string face)
{
    if (face.size() > LF_FACESIZE - 1)
        face.resize(LF_FACESIZE - 1);
    return face;
}

} // namespace

CSkin::CSkin()
{
    for (int kind = 0; kind < kFontKindCount; ++kind) {
        m_sizes[kind] = kFontKinds[kind].defaultSize;
        m_faces[kind] = kFontKinds[kind].defaultFace;
    }
    // Every colour key and alpha at its default, as from a file without keys.
    for (int i = 0; i < kButtonColourCount; ++i)
        btnColours[i] = parseColour(kButtonColourKeys[i].defaultText);
    for (const ColourKey& key : kColourKeys)
        this->*key.member = parseColour(key.defaultText);
    for (const AlphaKey& key : kAlphaKeys)
        this->*key.member = key.defaultValue;
}

CSkin::~CSkin()
{
    deleteFonts();
    deleteBitmaps();
}

COLORREF CSkin::parseColour(const WCHAR* text) { return static_cast<COLORREF>(wcstol(text, nullptr, 16)); }

bool CSkin::load(const WCHAR* skinFolder, const WCHAR* name)
{
    const std::u16string path = std::u16string(skinFolder) + u"\\" + name + u"\\" + name + u".ini";
    // A skin that is not there changes nothing: the caller reports it, and
    // the skin in use stays as it was.
    if (!readableFile(path))
        return false;
    m_name = name;
    m_path = path;
    const WCHAR* file = m_path.c_str();

    for (int kind = 0; kind < kFontKindCount; ++kind)
        m_sizes[kind] = kFontKinds[kind].defaultSize;
    // The large kinds follow the screen both ways; the small and symbol kinds
    // grow on larger screens but never shrink.
    float scale = std::min(theResolution().factorX(), theResolution().factorY());
    for (int kind = 0; kind < kFontKindCount; ++kind) {
        if (kind == SMALL && scale < 1.0f)
            scale = 1.0f;
        int size = ProfileReadInt(kSkinSection, kFontKinds[kind].sizeKey, file, m_sizes[kind]);
        if (size < kMinFontSize || size > kMaxFontSize) {
            DebugTrace(u"skin: %s: %s=%d is not within %d to %d, using %d\r\n", file,
                kFontKinds[kind].sizeKey, size, kMinFontSize, kMaxFontSize, m_sizes[kind]);
            size = m_sizes[kind];
        }
        m_sizes[kind] = static_cast<int>(std::trunc(static_cast<float>(size) * scale));
        std::u16string face;
        ProfileReadString(face, kSkinSection, kFontKinds[kind].faceKey, file, m_faces[kind].c_str());
        m_faces[kind] = fittedFace(std::move(face));
    }

    readColours(file);
    deleteFonts();

    // Bitmaps lie next to the skin file. One that cannot be read leaves its
    // slot empty, and the screens draw a plain surface in its place (as for
    // a key the file leaves empty on purpose).
    const std::u16string folder = m_path.substr(0, m_path.find_last_of(u'\\') + 1);
    for (int slot = 0; slot < kBitmapSlotCount; ++slot) {
        ProfileReadString(
            m_bitmapFiles[slot], kSkinSection, kBitmapKeys[slot].key, file, kBitmapKeys[slot].defaultFile);
        if (m_bitmaps[slot])
            DeleteObject(m_bitmaps[slot]);
        m_bitmaps[slot]
            = m_bitmapFiles[slot].empty() ? nullptr : SHLoadDIBitmap((folder + m_bitmapFiles[slot]).c_str());
        if (!m_bitmaps[slot] && !m_bitmapFiles[slot].empty())
            DebugTrace(u"skin: %s: %s=%.40s cannot be read as a bitmap\r\n", file, kBitmapKeys[slot].key,
                m_bitmapFiles[slot].c_str());
    }
    return true;
}

void CSkin::readColours(const WCHAR* file)
{
    for (int i = 0; i < kButtonColourCount; ++i)
        btnColours[i] = readSkinColour(file, kButtonColourKeys[i].key, kButtonColourKeys[i].defaultText);
    for (const ColourKey& key : kColourKeys)
        this->*key.member = readSkinColour(file, key.key, key.defaultText);
    for (const AlphaKey& key : kAlphaKeys) {
        const float alpha = ProfileReadFloat(kSkinSection, key.key, file, key.defaultValue);
        // Also false for a NaN.
        if (alpha >= 0.0f && alpha <= 1.0f) {
            this->*key.member = alpha;
            continue;
        }
        DebugTrace(u"skin: %s: %s=%f is not within 0 to 1, using %f\r\n", file, key.key,
            static_cast<double>(alpha), static_cast<double>(key.defaultValue));
        this->*key.member = key.defaultValue;
    }
    refuseUnreadableTexts(file);
}

namespace {

// Every text colour with the surfaces it is drawn on: the skinned buttons,
// the popups' buttons (the button texts on the popup surfaces), the popups'
// own texts, the map buttons and the map widgets.
const SkinTextOnSurface kSkinTextsOnSurfaces[] = {
    { nullptr, CSkin::kBtnTextNormal, nullptr, CSkin::kBtnSurfaceNormal },
    { nullptr, CSkin::kBtnTextFocus, nullptr, CSkin::kBtnSurfaceFocus },
    { nullptr, CSkin::kBtnTextPressed, nullptr, CSkin::kBtnSurfacePressed },
    { nullptr, CSkin::kBtnTextDisabled, nullptr, CSkin::kBtnSurfaceDisabled },
    { nullptr, CSkin::kBtnTextNormal, &CSkin::popupSurfaceNormal, -1 },
    { nullptr, CSkin::kBtnTextFocus, &CSkin::popupSurfaceFocus, -1 },
    { nullptr, CSkin::kBtnTextPressed, &CSkin::popupSurfacePressed, -1 },
    { nullptr, CSkin::kBtnTextDisabled, &CSkin::popupSurfaceDisabled, -1 },
    { nullptr, CSkin::kBtnTextNormal, &CSkin::popupWinSurface, -1 },
    { &CSkin::mapbtnTextNormal, -1, &CSkin::mapbtnSurfaceNormal, -1 },
    { &CSkin::mapbtnTextFocus, -1, &CSkin::mapbtnSurfaceFocus, -1 },
    { &CSkin::mapbtnTextPressed, -1, &CSkin::mapbtnSurfacePressed, -1 },
    { &CSkin::mapbtnTextDisabled, -1, &CSkin::mapbtnSurfaceDisabled, -1 },
    { &CSkin::mapElemText, -1, &CSkin::mapElemSurface, -1 },
};

// The key of a colour and its default, found by the colour's place.
const ButtonColourKey& skinButtonKey(int index) { return kButtonColourKeys[index]; }

const ColourKey* skinColourKey(COLORREF CSkin::*member)
{
    for (const ColourKey& key : kColourKeys)
        if (key.member == member)
            return &key;
    return nullptr;
}

// Colours the 16-bit screen shows alike (5 bits red, 6 green, 5 blue).
bool skinSameOnScreen(COLORREF a, COLORREF b) { return (a & 0xF8FCF8u) == (b & 0xF8FCF8u); }

} // namespace

void CSkin::refuseUnreadableTexts(const WCHAR* file)
{
    struct Colour {
        COLORREF* value;
        const WCHAR* key;
        const WCHAR* defaultText;
    };
    const auto colour = [this](COLORREF CSkin::*member, int button) {
        if (button >= 0)
            return Colour { &btnColours[button], skinButtonKey(button).key,
                skinButtonKey(button).defaultText };
        const ColourKey* key = skinColourKey(member);
        return Colour { &(this->*member), key->key, key->defaultText };
    };
    for (const SkinTextOnSurface& pair : kSkinTextsOnSurfaces) {
        const Colour text = colour(pair.text, pair.textButton);
        const Colour surface = colour(pair.surface, pair.surfaceButton);
        if (!skinSameOnScreen(*text.value, *surface.value))
            continue;
        const COLORREF textDefault = parseColour(text.defaultText);
        if (!skinSameOnScreen(textDefault, *surface.value)) {
            DebugTrace(u"skin: %s: %s=%06X is the colour of its surface %s, using %s\r\n", file, text.key,
                static_cast<unsigned>(*text.value), surface.key, text.defaultText);
            *text.value = textDefault;
        } else {
            DebugTrace(u"skin: %s: %s=%06X is the colour of its text %s, using %s\r\n", file, surface.key,
                static_cast<unsigned>(*surface.value), text.key, surface.defaultText);
            *surface.value = parseColour(surface.defaultText);
        }
    }
}

HFONT CSkin::font(FontSlot slot)
{
    if (m_fonts[slot])
        return m_fonts[slot];
    struct SlotFont {
        FontKind kind;
        bool bold;
    };
    static constexpr SlotFont kSlots[kFontSlotCount] = {
        { NORMAL, false },
        { SMALL, false },
        { XTRALARGE, true },
        { LARGE, true },
        { NORMAL, true },
        { SMALL, true },
        { SYMBOLSNORMAL, false },
        { SYMBOLSSMALL, false },
        { SYMBOLSTINY, false },
    };
    const SlotFont& made = kSlots[slot];
    LOGFONTW logFont {};
    logFont.lfHeight = -m_sizes[made.kind];
    logFont.lfWeight = made.bold ? 800 : 400;
    logFont.lfCharSet = DEFAULT_CHARSET;
    logFont.lfOutPrecision = OUT_DEFAULT_PRECIS;
    logFont.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    logFont.lfQuality = ANTIALIASED_QUALITY;
    logFont.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    const std::u16string& face = m_faces[made.kind];
    std::copy_n(face.begin(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1), logFont.lfFaceName);
    m_fonts[slot] = CreateFontIndirectW(&logFont);
    return m_fonts[slot];
}

HFONT CSkin::normalFont() { return font(kNormal); }
HFONT CSkin::smallFont() { return font(kSmall); }
HFONT CSkin::xtraLargeBoldFont() { return font(kXtraLargeBold); }
HFONT CSkin::largeBoldFont() { return font(kLargeBold); }
HFONT CSkin::normalBoldFont() { return font(kNormalBold); }
HFONT CSkin::smallBoldFont() { return font(kSmallBold); }
HFONT CSkin::symbolsNormalFont() { return font(kSymbolsNormal); }
HFONT CSkin::symbolsSmallFont() { return font(kSymbolsSmall); }
HFONT CSkin::symbolsTinyFont() { return font(kSymbolsTiny); }

HBITMAP CSkin::mainBitmapLandscape() const
{
    return m_bitmaps[kMainLandscape] ? m_bitmaps[kMainLandscape] : m_bitmaps[kMain];
}

HBITMAP CSkin::otherBitmapLandscape() const
{
    return m_bitmaps[kOtherLandscape] ? m_bitmaps[kOtherLandscape] : m_bitmaps[kOther];
}

void CSkin::deleteFonts()
{
    for (HFONT& font : m_fonts) {
        if (font)
            DeleteObject(font);
        font = nullptr;
    }
}

void CSkin::deleteBitmaps()
{
    for (HBITMAP& bitmap : m_bitmaps) {
        if (bitmap)
            DeleteObject(bitmap);
        bitmap = nullptr;
    }
}
