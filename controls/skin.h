// The skin: everything that gives the user interface its look. A skin is a
// folder of the skins folder named like the skin, holding "<name>.ini" (one
// section "SKIN") and the background bitmaps that file names.
//
// The skin file gives seven font kinds (a face and a size each), from which
// nine fonts are made on request; the colours and translucency of buttons,
// popups, map-view buttons and map widgets; and four background bitmaps.
// Colours are hexadecimal text used directly as COLORREF, whose low byte is
// red, so skin files write them blue, green, red ("0000FF" is red).
//
// The document owns the one CSkin and loads it again when the skin changes;
// controls copy what they need when they apply the skin. The skin owns its
// fonts (made on first request, deleted by the next load and by the
// destructor) and its bitmaps. It is used on the user-interface thread only.
#pragma once

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

#include <array>
#include <string>

class CSkin {
public:
    // The font kinds, each a face and a size in pixels.
    enum FontKind {
        XTRALARGE,
        LARGE,
        NORMAL,
        SMALL,
        SYMBOLSNORMAL,
        SYMBOLSSMALL,
        SYMBOLSTINY,
        kFontKindCount
    };

    // The fourteen button colours, in the order buttons copy them as one block.
    enum ButtonColour {
        kBtnTextNormal,
        kBtnTextFocus,
        kBtnTextPressed,
        kBtnTextDisabled,
        kBtnTextShadow,
        kBtnBorderNormal,
        kBtnBorderFocus,
        kBtnBorderPressed,
        kBtnBorderDisabled,
        kBtnBorderShadow,
        kBtnSurfaceNormal,
        kBtnSurfaceFocus,
        kBtnSurfacePressed,
        kBtnSurfaceDisabled,
        kButtonColourCount
    };

    // The faces and sizes of the kind table, no fonts or bitmaps, and every
    // colour and alpha at its default, so a skin never loaded draws as one
    // whose file is missing keys. The colour and alpha defaults are those of
    // the shipped default skin (light text on dark buttons and popups), so
    // that a missing or damaged skin file still leaves a readable screen.
    CSkin();
    virtual ~CSkin();
    CSkin(const CSkin&) = delete;
    CSkin& operator=(const CSkin&) = delete;

    // Loads skinFolder\name\name.ini. False, with nothing changed, when that
    // file is missing or cannot be read. Otherwise every key is read with its
    // default (a face the file lacks keeps the previous skin's face), sizes
    // are scaled to the screen (the small and symbol kinds never shrink), the
    // fonts are dropped to be made again on request, and the bitmaps are
    // loaded from beside the skin file (a bitmap that cannot be loaded leaves
    // its slot empty, with a debug line; the screens draw a plain surface in
    // the skin's colours instead). Every key the file lacks takes the shipped
    // default skin's value. A value no screen can use is refused, with one
    // debug line, and its default taken: a font size outside 4 to 64 (before
    // scaling), a colour that is no number or lies outside 0 to FFFFFF, an
    // alpha outside 0 to 1, and a text colour the screen shows as the colour
    // of its surface (where the text's default is that colour too, the
    // surface takes its default instead).
    bool load(const WCHAR* skinFolder, const WCHAR* name);

    const std::u16string& name() const { return m_name; }
    const std::u16string& path() const { return m_path; }
    int fontSize(FontKind kind) const { return m_sizes[kind]; }
    const std::u16string& fontFace(FontKind kind) const { return m_faces[kind]; }

    // The fonts, made on the first request after a load and kept until the
    // next load; null only when the font cannot be made.
    HFONT normalFont();
    HFONT smallFont();
    HFONT xtraLargeBoldFont();
    HFONT largeBoldFont();
    HFONT normalBoldFont();
    HFONT smallBoldFont();
    HFONT symbolsNormalFont();
    HFONT symbolsSmallFont();
    HFONT symbolsTinyFont();

    // The backgrounds (each may be null). The landscape ones fall back to the
    // portrait bitmap of the same name when they have none of their own.
    HBITMAP mainBitmap() const { return m_bitmaps[kMain]; }
    HBITMAP otherBitmap() const { return m_bitmaps[kOther]; }
    HBITMAP mainBitmapLandscape() const;
    HBITMAP otherBitmapLandscape() const;
    // The file name each bitmap was loaded from, as the skin file gives it.
    const std::u16string& mainBitmapFile() const { return m_bitmapFiles[kMain]; }
    const std::u16string& otherBitmapFile() const { return m_bitmapFiles[kOther]; }
    const std::u16string& mainBitmapLandscapeFile() const { return m_bitmapFiles[kMainLandscape]; }
    const std::u16string& otherBitmapLandscapeFile() const { return m_bitmapFiles[kOtherLandscape]; }

    // Colours and alphas, named after their keys. "btnBorderShadow" gives
    // both the text shadow and the border shadow of the buttons.
    std::array<COLORREF, kButtonColourCount> btnColours {};
    float btnAlphaNormal = 0.35f;
    COLORREF popupSurfaceNormal = 0;
    COLORREF popupSurfaceFocus = 0;
    COLORREF popupSurfacePressed = 0;
    COLORREF popupSurfaceDisabled = 0;
    COLORREF popupWinBorder = 0;
    COLORREF popupWinSurface = 0;
    float popupAlphaNormal = 0.85f;
    COLORREF mapbtnSurfaceNormal = 0;
    COLORREF mapbtnSurfaceFocus = 0;
    COLORREF mapbtnSurfacePressed = 0;
    COLORREF mapbtnSurfaceDisabled = 0;
    COLORREF mapbtnBorderNormal = 0;
    COLORREF mapbtnBorderFocus = 0;
    COLORREF mapbtnBorderPressed = 0;
    COLORREF mapbtnBorderDisabled = 0;
    COLORREF mapbtnBorderShadow = 0;
    COLORREF mapbtnTextNormal = 0;
    COLORREF mapbtnTextFocus = 0;
    COLORREF mapbtnTextPressed = 0;
    COLORREF mapbtnTextDisabled = 0;
    float mapbtnAlphaNormal = 0.7f;
    COLORREF mapElemBorder = 0;
    COLORREF mapElemSurface = 0;
    COLORREF mapElemText = 0;
    float mapElemAlpha = 0.75f;

    // A colour text as the skin file holds it: base 16 as wcstol reads it
    // (blanks, a sign and "0x" allowed; 0 when nothing parses), unchanged.
    static COLORREF parseColour(const WCHAR* text);

private:
    enum FontSlot {
        kNormal,
        kSmall,
        kXtraLargeBold,
        kLargeBold,
        kNormalBold,
        kSmallBold,
        kSymbolsNormal,
        kSymbolsSmall,
        kSymbolsTiny,
        kFontSlotCount
    };
    enum BitmapSlot { kMain, kOther, kMainLandscape, kOtherLandscape, kBitmapSlotCount };

    HFONT font(FontSlot slot);
    void readColours(const WCHAR* file);
    void refuseUnreadableTexts(const WCHAR* file);
    void deleteFonts();
    void deleteBitmaps();

    std::u16string m_name;
    std::u16string m_path;
    std::array<int, kFontKindCount> m_sizes {};
    std::array<std::u16string, kFontKindCount> m_faces;
    std::array<HFONT, kFontSlotCount> m_fonts {};
    std::array<HBITMAP, kBitmapSlotCount> m_bitmaps {};
    std::array<std::u16string, kBitmapSlotCount> m_bitmapFiles;
};
