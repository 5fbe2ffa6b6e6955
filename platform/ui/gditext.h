// GDI text: fonts rendered with FreeType, text drawing and measuring.
//
// A font is resolved when it is made: faces added with AddFontResourceW
// first (by family name or file base name), then the substitution table of
// the device's face names, then a DejaVu face chosen by pitch and family.
// Rotated fonts turn about the reference point, the top-left of the first
// character cell. ANTIALIASED_QUALITY blends greyscale coverage into the
// destination; every other quality draws monochrome glyphs. A glyph whose
// outline is more than eight ems wide or tall (a damaged font) draws nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

// Stock fonts (GetStockObject).
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;

inline constexpr int LF_FACESIZE = 32;

// Weights.
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;

// Character sets, precisions and qualities.
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE CLIP_STROKE_PRECIS = 2;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE DRAFT_QUALITY = 1;
inline constexpr BYTE PROOF_QUALITY = 2;
inline constexpr BYTE NONANTIALIASED_QUALITY = 3;
inline constexpr BYTE ANTIALIASED_QUALITY = 4;
inline constexpr BYTE CLEARTYPE_QUALITY = 5;

// Pitch (low two bits) and family (high four bits) of lfPitchAndFamily.
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr BYTE FF_SCRIPT = 0x40;
inline constexpr BYTE FF_DECORATIVE = 0x50;

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
// Font descriptions are compared byte by byte over this size.
static_assert(sizeof(LOGFONTW) == 92);

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// ExtTextOutW options.
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;

// DrawTextW formats.
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_EXPANDTABS = 0x0040;
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_EXTERNALLEADING = 0x0200;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;

// The face name is read up to its first zero and at most LF_FACESIZE
// characters, so an unterminated name is never over-read.
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
    DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
    DWORD pitchAndFamily, LPCWSTR face);

// Adds or removes the faces of a font file at a device path; 1 or 0. A
// removed face stays loaded while a font made from it exists.
int AddFontResourceW(LPCWSTR devicePath);
BOOL RemoveFontResourceW(LPCWSTR devicePath);

// The reference point is the top-left of the first character cell. With
// ETO_OPAQUE the rectangle is filled with the background colour; with
// ETO_CLIPPED the text is clipped to it. In OPAQUE background mode the text
// cells are filled with the background colour. No spacing array.
BOOL ExtTextOutW(
    HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* spacing);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);

// Extents of unrotated text in the selected font.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
// As above; also how many characters fit into maxExtent (when fit is
// given) and the extent of each prefix (when extents is given).
BOOL GetTextExtentExPointW(
    HDC dc, LPCWSTR text, int count, int maxExtent, INT* fit, INT* extents, SIZE* size);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);

// Measures, wraps and draws text in a rectangle. A count of -1 reads up to
// the terminating zero. Lines break at CR, LF and CR LF; with DT_WORDBREAK
// also between words, and a word wider than the line stays whole. Returns
// the height of the text (0 on failure).
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);

namespace platform::ui {

// The host folder that holds the DejaVu faces (default: where the
// fonts-dejavu-core package installs them). When a face is missing there,
// text is drawn with the first of a fixed list of common font files that
// opens, and one line on stderr names the file, the folder and the stand-in
// (once per folder set).
std::string fontFolder();
void setFontFolder(std::string folder);
// The font files tried, in order, for the stand-in face (by default the
// common places of DejaVu, Liberation, Noto, FreeFont, ...); a test may set
// none, so that a missing face cannot be made.
std::vector<std::string> fallbackFontFiles();
void setFallbackFontFiles(std::vector<std::string> files);

// The face a font was resolved to ("DejaVu Sans", or an added face's family
// name); empty for a handle that is no font.
std::u16string fontFaceName(HFONT font);

} // namespace platform::ui
