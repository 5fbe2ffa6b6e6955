#include "platform/ui/gditext.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/files/devicepath.h"
#include "platform/files/hostfile.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/text/codepage.h"
#include "platform/text/wtext.h"
#include "platform/ui/fontmatch.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdihooks.h"

namespace platform::ui::detail {
namespace {

// Glyph images kept at most; the cache is emptied when it is full.
constexpr std::size_t kMaxCachedGlyphs = 4096;
// Characters whose glyphs one font keeps for itself, and the bytes of
// bitmaps and runs it keeps at most.
constexpr std::size_t kMaxFontGlyphs = 512;
constexpr std::size_t kMaxFontGlyphBytes = 256 * 1024;
// Code points below this are looked up in a font by index.
constexpr std::size_t kDirectChars = 256;
constexpr int kNoAdvance = INT_MIN;
// The widest and tallest glyph outline drawn, in ems of the font's size.
constexpr long long kMaxGlyphEms = 8;
// Largest em size in pixels a font is made with.
constexpr int kMaxEm = 1024;
// The slant of a synthetic italic (x moves by this much per unit of y).
constexpr double kItalicSlant = 0.2;

// One loaded font file. FreeType's face is used under the engine lock only.
struct FaceFile {
    FT_Face face = nullptr;
    // FreeType reads the file through this stream over a descriptor the
    // platform opened, so that only a regular file is ever read; the face
    // closes it.
    std::unique_ptr<FT_StreamRec> stream;
    std::uint32_t serial = 0;
    std::u16string family;
    bool bold = false;
    bool italic = false;
    // The pixel size last set on the face, so that repeated use of one size
    // does not run the face's size program again.
    int sizeX = 0;
    int sizeY = 0;

    ~FaceFile();
};

// Which DejaVu files make one family: regular, bold, italic, bold italic.
struct DejaVuFamily {
    const char16_t* name;
    const char* files[4];
};
constexpr DejaVuFamily kDejaVu[] = {
    { u"DejaVu Sans",
        { "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf" } },
    { u"DejaVu Serif",
        { "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf",
            "DejaVuSerif-BoldItalic.ttf" } },
    { u"DejaVu Sans Mono",
        { "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
            "DejaVuSansMono-BoldOblique.ttf" } },
};
constexpr int kSans = 0;
constexpr int kSerif = 1;
constexpr int kMono = 2;

// The device's face names this machine lacks, and the family drawn instead.
struct Substitute {
    const char16_t* face;
    int family;
};
constexpr Substitute kSubstitutes[] = {
    { u"Microsoft Sans Serif", kSans }, // map labels
    { u"MS Sans Serif", kSans }, // the traffic bubble
    { u"Tahoma", kSans }, // the default skin
    { u"System", kSans }, // dialog templates
    { u"quorvel_gross", kSans }, // the program's symbol fonts, when their files are missing
    { u"quorvel_klein", kSans },
    { u"quorvel_mini", kSans },
    { u"DejaVu Sans", kSans },
    { u"DejaVu Serif", kSerif },
    { u"DejaVu Sans Mono", kMono },
};

struct AddedFont {
    std::string hostPath;
    std::u16string baseName;
    std::shared_ptr<FaceFile> face;
};

struct GlyphKey {
    std::uint32_t face;
    std::uint32_t glyph;
    std::int32_t sizeX;
    std::int32_t sizeY;
    std::int32_t angle;
    std::uint32_t flags;
    bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const
    {
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint32_t v : { k.face, k.glyph, std::uint32_t(k.sizeX), std::uint32_t(k.sizeY),
                 std::uint32_t(k.angle), k.flags })
            h = (h ^ v) * 1099511628211ull;
        return std::size_t(h);
    }
};

// A rendered glyph: coverage 0..255, row by row, placed relative to the
// pen position (left to the right, top upward).
struct Glyph {
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> coverage;
    // The covered pixels as runs along the rows, each list in row order:
    // wholly covered runs, filled row by row, and partly covered ones, drawn
    // pixel by pixel. Drawing skips the empty pixels. Glyphs are at most
    // eight ems of kMaxEm pixels across, so 16 bits hold every coordinate.
    std::vector<PixelRun> solid;
    std::vector<PixelRun> partial;
};
static_assert(kMaxGlyphEms * kMaxEm + 256 < 65536);

// Cuts a glyph's coverage into runs.
void buildRuns(Glyph& g)
{
    for (int y = 0; y < g.rows; ++y) {
        const std::uint8_t* row = g.coverage.data() + std::size_t(y) * std::size_t(g.width);
        int x = 0;
        while (x < g.width) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const bool solid = row[x] == 255;
            const int start = x;
            while (x < g.width && row[x] != 0 && (row[x] == 255) == solid)
                ++x;
            (solid ? g.solid : g.partial)
                .push_back(PixelRun { std::uint16_t(y), std::uint16_t(start), std::uint16_t(x) });
        }
    }
}

// Where a text face is looked for when the DejaVu folder lacks it: common
// places of the usual free faces on Linux systems, the first that opens
// serves every family and style.
constexpr const char* kFallbackFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/liberation-sans/LiberationSans-Regular.ttf",
    "/usr/share/fonts/TTF/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/google-noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    "/usr/share/fonts/gnu-free/FreeSans.otf",
    "/usr/share/fonts/truetype/ubuntu/Ubuntu-R.ttf",
    "/usr/share/fonts/truetype/msttcorefonts/Arial.ttf",
};

struct Engine {
    // Guards FreeType and everything here. Recursive: a face file may be let
    // go while the lock is held.
    std::recursive_mutex lock;
    FT_Library library = nullptr;
    bool failed = false;
    std::string folder = "/usr/share/fonts/truetype/dejavu";
    std::uint32_t nextSerial = 1;
    std::unordered_map<std::string, std::shared_ptr<FaceFile>> dejaVu;
    // The face drawn when the folder lacks a DejaVu file; looked for once per
    // folder, and the miss told once on stderr.
    bool fallbackSought = false;
    std::shared_ptr<FaceFile> fallback;
    std::vector<std::string> fallbackFiles { std::begin(kFallbackFonts), std::end(kFallbackFonts) };
    // Asked when no file of the list opens either.
    FontMatcher matcher = systemFontMatches;
    std::vector<AddedFont> added;
    std::unordered_map<GlyphKey, std::shared_ptr<const Glyph>, GlyphKeyHash> glyphs;
    std::uint32_t stockIds[2] {};
};

Engine& engine()
{
    static NeverDestroyed<Engine> e;
    return *e;
}

FaceFile::~FaceFile()
{
    if (!face)
        return;
    std::lock_guard guard(engine().lock);
    FT_Done_Face(face);
}

// For one who holds the engine lock.
bool libraryReady(Engine& e)
{
    if (e.library)
        return true;
    if (e.failed)
        return false;
    if (FT_Init_FreeType(&e.library) != 0) {
        e.library = nullptr;
        e.failed = true;
        return false;
    }
    return true;
}

unsigned long readFaceStream(
    FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    if (count == 0) // a seek: 0 when it lies inside the file
        return offset <= stream->size ? 0 : 1;
    const int fd = static_cast<int>(stream->descriptor.value);
    unsigned long done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<unsigned long>(n);
    }
    return done;
}

void closeFaceStream(FT_Stream stream)
{
    if (stream->descriptor.value >= 0)
        ::close(static_cast<int>(stream->descriptor.value));
    stream->descriptor.value = -1;
}

std::shared_ptr<FaceFile> openFace(Engine& e, const std::string& path)
{
    if (!libraryReady(e))
        return nullptr;
    platform::HostRead status = platform::HostRead::Ok;
    const int fd = platform::openHostFileForReading(path, status);
    if (fd < 0)
        return nullptr;
    struct stat info { };
    auto stream = std::make_unique<FT_StreamRec>();
    std::memset(stream.get(), 0, sizeof(FT_StreamRec));
    stream->descriptor.value = fd;
    stream->size = ::fstat(fd, &info) == 0 ? static_cast<unsigned long>(info.st_size) : 0;
    stream->read = readFaceStream;
    stream->close = closeFaceStream;
    FT_Open_Args args {};
    args.flags = FT_OPEN_STREAM;
    args.stream = stream.get();
    FT_Face face = nullptr;
    if (FT_Open_Face(e.library, &args, 0, &face) != 0) {
        closeFaceStream(stream.get()); // when FreeType did not close it already
        return nullptr;
    }
    if (!FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    auto file = std::make_shared<FaceFile>();
    file->face = face;
    file->stream = std::move(stream);
    file->serial = e.nextSerial++;
    file->family = face->family_name ? platform::fromUtf8(face->family_name) : std::u16string();
    file->bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    file->italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    return file;
}

// For one who holds the engine lock: the face drawn in place of a DejaVu
// file the folder lacks (`wanted`, of `family`): the first of the fixed list
// that opens, else the system's best match for the family. The first miss
// says on stderr, once, which file was not found where, and what is drawn
// instead.
std::shared_ptr<FaceFile> fallbackFace(Engine& e, const std::string& wanted, const std::string& family)
{
    if (e.fallbackSought)
        return e.fallback;
    e.fallbackSought = true;
    std::string used;
    for (const std::string& path : e.fallbackFiles)
        if ((e.fallback = openFace(e, path))) {
            used = path;
            break;
        }
    if (!e.fallback && e.matcher)
        for (const std::string& path : e.matcher(family))
            if ((e.fallback = openFace(e, path))) {
                used = path;
                break;
            }
    std::fprintf(stderr, "%s: font %s: cannot be loaded from %s; %s\n", program_invocation_short_name,
        wanted.c_str(), e.folder.c_str(),
        e.fallback ? ("text is drawn with " + used).c_str()
                   : "no other font found in the usual places or by fontconfig either: text is not drawn "
                     "(install fonts-dejavu-core)");
    return e.fallback;
}

// A DejaVu file of a family in a style (0 regular, 1 bold, 2 italic, 3
// both); the regular one when the style is missing, another face when the
// family is missing.
std::shared_ptr<FaceFile> dejaVuFace(Engine& e, int family, int style)
{
    for (int s : { style, style & 1, 0 }) {
        const std::string name = kDejaVu[family].files[s];
        auto found = e.dejaVu.find(name);
        if (found != e.dejaVu.end())
            return found->second;
        std::shared_ptr<FaceFile> file = openFace(e, e.folder + "/" + name);
        if (file) {
            e.dejaVu.emplace(name, file);
            return file;
        }
    }
    return fallbackFace(e, kDejaVu[family].files[0], platform::toUtf8(kDejaVu[family].name));
}

bool sameName(const std::u16string& a, const std::u16string& b)
{
    return a.size() == b.size() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

int familyByPitch(BYTE pitchAndFamily)
{
    const BYTE family = pitchAndFamily & 0xF0;
    if (family == FF_MODERN || (pitchAndFamily & 3) == FIXED_PITCH)
        return kMono;
    if (family == FF_ROMAN)
        return kSerif;
    return kSans;
}

// Sets the pixel size on a face unless it already has it.
bool sizeFace(FaceFile& f, int x, int y)
{
    if (f.sizeX == x && f.sizeY == y)
        return true;
    if (FT_Set_Pixel_Sizes(f.face, FT_UInt(x), FT_UInt(y)) != 0)
        return false;
    f.sizeX = x;
    f.sizeY = y;
    return true;
}

} // namespace

struct FontData {
    LOGFONTW logfont {};
    std::shared_ptr<FaceFile> face;
    std::u16string faceName;
    int sizeX = 12;
    int sizeY = 12;
    bool synthBold = false;
    bool synthItalic = false;
    bool antialiased = false;
    // Tenths of a degree, counter-clockwise, 0..3599.
    int angle = 0;
    double cosA = 1;
    double sinA = 0;
    // 26.6 pixels added to outlines and advances by a synthetic bold.
    int embolden = 0;
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int avgWidth = 0;
    int maxWidth = 0;
    // Below the baseline, in pixels (negative is above).
    int underlinePos = 1;
    int strikePos = -3;
    int lineThickness = 1;
    // Advances in whole pixels, filled on use under the engine lock.
    mutable std::unordered_map<char32_t, int> advances;
    // The glyphs this font has drawn, filled on use under the engine lock,
    // so that a repeated text finds its glyphs without building the shared
    // cache's key. Entries are never removed or replaced: a glyph found here
    // stays valid while the font lives. Once kMaxFontGlyphs or
    // kMaxFontGlyphBytes are held, further characters go through the shared
    // cache only.
    mutable std::unordered_map<char32_t, std::shared_ptr<const Glyph>> glyphs;
    mutable std::size_t glyphBytes = 0;
    // The advances and kept glyphs of the first characters, by code point
    // (kNoAdvance and null where not known yet).
    mutable std::array<int, kDirectChars> directAdvances = noAdvances();
    mutable std::array<const Glyph*, kDirectChars> directGlyphs {};

    static std::array<int, kDirectChars> noAdvances()
    {
        std::array<int, kDirectChars> a;
        a.fill(kNoAdvance);
        return a;
    }

    int height() const { return ascent + descent; }
};

namespace {

std::uint32_t glyphFlags(const FontData& f)
{
    return (f.synthBold ? 1u : 0u) | (f.synthItalic ? 2u : 0u) | (f.antialiased ? 4u : 0u);
}

FT_Int32 loadFlags(const FontData& f)
{
    return FT_LOAD_NO_BITMAP | (f.antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
}

// For one who holds the engine lock: the transform for a font (slant, then
// rotation), in FreeType's y-up coordinates.
void setTransform(const FontData& f)
{
    const double slant = f.synthItalic ? kItalicSlant : 0.0;
    FT_Matrix m;
    m.xx = FT_Fixed(std::lround(f.cosA * 65536.0));
    m.xy = FT_Fixed(std::lround((f.cosA * slant - f.sinA) * 65536.0));
    m.yx = FT_Fixed(std::lround(f.sinA * 65536.0));
    m.yy = FT_Fixed(std::lround((f.sinA * slant + f.cosA) * 65536.0));
    FT_Set_Transform(f.face->face, &m, nullptr);
}

// For one who holds the engine lock: the advance of a character in whole
// pixels, unrotated.
int advanceOf(const FontData& f, char32_t c)
{
    if (c < kDirectChars) {
        if (f.directAdvances[c] != kNoAdvance)
            return f.directAdvances[c];
    } else {
        auto found = f.advances.find(c);
        if (found != f.advances.end())
            return found->second;
    }
    int advance = 0;
    if (sizeFace(*f.face, f.sizeX, f.sizeY)) {
        FT_Set_Transform(f.face->face, nullptr, nullptr);
        const FT_UInt index = FT_Get_Char_Index(f.face->face, FT_ULong(c));
        if (FT_Load_Glyph(f.face->face, index, loadFlags(f)) == 0)
            advance = int((f.face->face->glyph->advance.x + f.embolden + 32) >> 6);
    }
    if (c < kDirectChars)
        f.directAdvances[c] = advance;
    else
        f.advances.emplace(c, advance);
    return advance;
}

// For one who holds the engine lock: a glyph rendered at the font's angle.
std::shared_ptr<const Glyph> renderedGlyph(Engine& e, const FontData& f, char32_t c)
{
    const FT_UInt index = FT_Get_Char_Index(f.face->face, FT_ULong(c));
    const GlyphKey key { f.face->serial, index, f.sizeX, f.sizeY, f.angle, glyphFlags(f) };
    auto found = e.glyphs.find(key);
    if (found != e.glyphs.end())
        return found->second;
    auto glyph = std::make_shared<Glyph>();
    if (sizeFace(*f.face, f.sizeX, f.sizeY)) {
        setTransform(f);
        FT_Face face = f.face->face;
        if (FT_Load_Glyph(face, index, loadFlags(f)) == 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (f.embolden)
                FT_Outline_EmboldenXY(&face->glyph->outline, f.embolden, f.embolden);
            // A damaged font may hold outlines hundreds of ems across, whose
            // bitmaps would take gigabytes: such a glyph stays empty.
            FT_BBox box {};
            FT_Outline_Get_CBox(&face->glyph->outline, &box);
            const long long limit = (kMaxGlyphEms * (long long)std::max(f.sizeX, f.sizeY) + 64) * 64;
            if ((long long)box.xMax - box.xMin <= limit && (long long)box.yMax - box.yMin <= limit
                && FT_Render_Glyph(face->glyph, f.antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)
                    == 0) {
                const FT_Bitmap& b = face->glyph->bitmap;
                glyph->left = face->glyph->bitmap_left;
                glyph->top = face->glyph->bitmap_top;
                glyph->width = int(b.width);
                glyph->rows = int(b.rows);
                glyph->coverage.resize(std::size_t(b.width) * b.rows);
                for (unsigned y = 0; y < b.rows; ++y) {
                    const unsigned char* row = b.buffer + std::ptrdiff_t(y) * b.pitch;
                    for (unsigned x = 0; x < b.width; ++x) {
                        std::uint8_t v;
                        if (b.pixel_mode == FT_PIXEL_MODE_MONO)
                            v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
                        else
                            v = row[x];
                        glyph->coverage[std::size_t(y) * b.width + x] = v;
                    }
                }
                buildRuns(*glyph);
            }
        }
        FT_Set_Transform(face, nullptr, nullptr);
    }
    if (e.glyphs.size() >= kMaxCachedGlyphs)
        e.glyphs.clear();
    e.glyphs.emplace(key, glyph);
    return glyph;
}

// For one who holds the engine lock: the glyph of a character in a font.
// `keep` receives a counted reference when the font does not keep the glyph
// itself; otherwise the result lives as long as the font.
const Glyph* glyphOf(Engine& e, const FontData& f, char32_t c, std::shared_ptr<const Glyph>& keep)
{
    if (c < kDirectChars && f.directGlyphs[c])
        return f.directGlyphs[c];
    auto found = f.glyphs.find(c);
    if (found != f.glyphs.end())
        return found->second.get();
    std::shared_ptr<const Glyph> glyph = renderedGlyph(e, f, c);
    const std::size_t bytes
        = glyph->coverage.size() + (glyph->solid.size() + glyph->partial.size()) * sizeof(PixelRun);
    if (f.glyphs.size() < kMaxFontGlyphs && f.glyphBytes + bytes <= kMaxFontGlyphBytes) {
        f.glyphBytes += bytes;
        const Glyph* kept = f.glyphs.emplace(c, std::move(glyph)).first->second.get();
        if (c < kDirectChars)
            f.directGlyphs[c] = kept;
        return kept;
    }
    keep = std::move(glyph);
    return keep.get();
}

// Sizes a resolved font and fills its metrics; for one who holds the lock.
bool measureFont(FontData& f)
{
    FT_Face face = f.face->face;
    const LOGFONTW& lf = f.logfont;
    const int dpi = ui::screenSize().cx >= 480 ? 192 : 96;
    int em = 12 * dpi / 96;
    if (lf.lfHeight < 0) {
        em = lf.lfHeight == INT32_MIN ? kMaxEm : -lf.lfHeight;
    } else if (lf.lfHeight > 0) {
        // A cell height: the largest em whose ascent and descent fit.
        const long cell = long(face->ascender) - long(face->descender);
        em = cell > 0 ? int(std::min<long long>(kMaxEm, (long long)lf.lfHeight * face->units_per_EM / cell))
                      : 1;
        em = std::max(em, 1);
        while (em > 1) {
            if (!sizeFace(*f.face, em, em))
                return false;
            const FT_Size_Metrics& m = face->size->metrics;
            if (((m.ascender + 63) >> 6) + ((-m.descender + 63) >> 6) <= lf.lfHeight)
                break;
            --em;
        }
    }
    em = std::clamp(em, 1, kMaxEm);
    if (f.synthBold)
        f.embolden = em < 30 ? 64 : em * 64 / 30;
    f.sizeY = em;
    f.sizeX = em;
    if (!sizeFace(*f.face, em, em))
        return false;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto avgAt = [&](int sizeX) {
        if (os2 && os2->xAvgCharWidth > 0)
            return int((long long)os2->xAvgCharWidth * sizeX / face->units_per_EM);
        return advanceOf(f, U'x');
    };
    if (lf.lfWidth != 0 && lf.lfWidth != INT32_MIN) {
        const int natural = std::max(1, avgAt(em));
        f.sizeX = std::clamp(int((long long)std::abs(lf.lfWidth) * em / natural), 1, kMaxEm);
    }
    f.advances.clear();
    f.directAdvances = FontData::noAdvances();
    if (!sizeFace(*f.face, f.sizeX, f.sizeY))
        return false;
    const FT_Size_Metrics& m = face->size->metrics;
    f.ascent = int((m.ascender + 63) >> 6);
    f.descent = int((-m.descender + 63) >> 6);
    f.internalLeading = std::max(0, f.height() - em);
    f.externalLeading = std::max(0, int((m.height - (m.ascender - m.descender) + 32) >> 6));
    f.avgWidth = std::max(1, avgAt(f.sizeX) + (f.embolden >> 6));
    f.maxWidth = int((m.max_advance + 63) >> 6) + (f.embolden >> 6);
    const double scale = double(em) / face->units_per_EM;
    f.lineThickness = std::max(1, int(std::lround(face->underline_thickness * scale)));
    f.underlinePos = std::max(1, int(std::lround(-face->underline_position * scale)));
    f.strikePos = -std::max(1, int(std::lround(em * 0.3)));
    return true;
}

// The face a description names, with the style it is made in.
std::shared_ptr<FontData> resolveFont(const LOGFONTW& given)
{
    auto f = std::make_shared<FontData>();
    f->logfont = given;
    // At most LF_FACESIZE characters up to the first zero; the rest zeroed.
    std::size_t length = 0;
    while (length < std::size_t(LF_FACESIZE) && given.lfFaceName[length] != 0)
        ++length;
    std::fill(f->logfont.lfFaceName + length, f->logfont.lfFaceName + LF_FACESIZE, u'\0');
    const std::u16string name(given.lfFaceName, length);
    const bool bold = given.lfWeight >= FW_SEMIBOLD;
    const bool italic = given.lfItalic != 0;
    const int style = (bold ? 1 : 0) | (italic ? 2 : 0);

    Engine& e = engine();
    std::lock_guard guard(e.lock);
    if (!name.empty())
        for (auto it = e.added.rbegin(); it != e.added.rend() && !f->face; ++it)
            if (sameName(name, it->face->family) || sameName(name, it->baseName))
                f->face = it->face;
    int family = familyByPitch(given.lfPitchAndFamily);
    if (!f->face && !name.empty())
        for (const Substitute& s : kSubstitutes)
            if (sameName(name, s.face)) {
                family = s.family;
                break;
            }
    if (!f->face)
        f->face = dejaVuFace(e, family, style);
    if (!f->face)
        return nullptr;
    f->faceName = f->face->family;
    f->synthBold = bold && !f->face->bold;
    f->synthItalic = italic && !f->face->italic;
    f->antialiased = given.lfQuality == ANTIALIASED_QUALITY;
    f->angle = int(((long long)given.lfEscapement % 3600 + 3600) % 3600);
    const double radians = f->angle * 3.14159265358979323846 / 1800.0;
    f->cosA = std::cos(radians);
    f->sinA = std::sin(radians);
    if (f->angle % 900 == 0) {
        // Exact quarter turns.
        f->cosA = std::round(f->cosA);
        f->sinA = std::round(f->sinA);
    }
    if (!measureFont(*f))
        return nullptr;
    return f;
}

std::shared_ptr<const FontData> systemFont()
{
    std::shared_ptr<const FontData> font = fontDataOf(stockFont(SYSTEM_FONT).id());
    return font;
}

// The font a DC draws with; false for a stale DC or when no face loads.
bool fontOfDc(HDC dc, std::shared_ptr<const FontData>& font)
{
    if (!dcFont(dc, font))
        return false;
    if (!font)
        font = systemFont();
    return font != nullptr;
}

// UTF-16 to code points; a low surrogate of a pair gets no advance.
char32_t codePointAt(std::u16string_view text, std::size_t i, bool& trailing)
{
    trailing = false;
    const char16_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
    if (c >= 0xDC00 && c < 0xE000 && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] < 0xDC00)
        trailing = true;
    return c;
}

// Room for the characters of a short text on the stack; a longer one takes
// its room from the heap.
template <class T, std::size_t N> class Scratch {
    // The stack room is left uninitialised: every element is assigned
    // before it is read.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    explicit Scratch(std::size_t n)
    {
        if (n > N)
            m_heap.resize(n);
        m_data = n > N ? m_heap.data() : reinterpret_cast<T*>(m_local);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T& operator[](std::size_t i) { return m_data[i]; }
    T* data() { return m_data; }

private:
    alignas(T) unsigned char m_local[N * sizeof(T)];
    std::vector<T> m_heap;
    T* m_data = nullptr;
};
constexpr std::size_t kShortText = 64;

// The pen position of every character and the end: ends[i] is the extent of
// the first i + 1 characters. `ends` holds text.size() values.
void extentsInto(const FontData& f, std::u16string_view text, int* ends)
{
    Engine& e = engine();
    std::lock_guard guard(e.lock);
    int pen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool trailing = false;
        const char32_t c = codePointAt(text, i, trailing);
        if (!trailing)
            pen += advanceOf(f, c);
        ends[i] = pen;
    }
}

std::vector<int> extentsOf(const FontData& f, std::u16string_view text)
{
    std::vector<int> ends(text.size());
    extentsInto(f, text, ends.data());
    return ends;
}

// std::llround without the library call, for the pen positions of every
// glyph: to the nearest integer, halves away from zero.
long long roundHalfAway(double v)
{
    if (!(std::fabs(v) < 0x1p62))
        return std::llround(v);
    // Truncation toward zero; whole and the fraction v - whole are exact.
    const long long whole = (long long)v;
    const double fraction = v - double(whole);
    if (fraction >= 0.5)
        return whole + 1;
    if (fraction <= -0.5)
        return whole - 1;
    return whole;
}

// Where drawing may land, in target coordinates.
struct Clip {
    const Region* region = nullptr;
    bool hasBox = false;
    RECT box {};

    bool contains(long long x, long long y) const
    {
        if (hasBox && (x < box.left || y < box.top || x >= box.right || y >= box.bottom))
            return false;
        return x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX
            && region->contains(LONG(x), LONG(y));
    }
    // True when every pixel of [x0, x1) x [y0, y1) (not empty) lies inside:
    // within the box and within one rectangle of the region.
    bool containsAll(long long x0, long long y0, long long x1, long long y1) const
    {
        if (hasBox && (x0 < box.left || y0 < box.top || x1 > box.right || y1 > box.bottom))
            return false;
        return std::any_of(region->rects().begin(), region->rects().end(),
            [&](const RECT& r) { return x0 >= r.left && y0 >= r.top && x1 <= r.right && y1 <= r.bottom; });
    }
};

// Fills the part of the text-space box [u0, u1) x [v0, v1), placed with its
// origin at (bx, by) and turned with the font, in a colour.
void fillTextBox(DcPixels& px, const Clip& clip, const FontData& f, double bx, double by, double u0,
    double u1, double v0, double v1, COLORREF color)
{
    if (u1 <= u0 || v1 <= v0)
        return;
    const double c = f.cosA, s = f.sinA;
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (double u : { u0, u1 })
        for (double v : { v0, v1 }) {
            const double x = bx + u * c + v * s, y = by - u * s + v * c;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    const RECT bounds = clip.region->bounds();
    const long long x0 = std::max<long long>(bounds.left, (long long)std::floor(minX));
    const long long x1 = std::min<long long>(bounds.right, (long long)std::ceil(maxX));
    const long long y0 = std::max<long long>(bounds.top, (long long)std::floor(minY));
    const long long y1 = std::min<long long>(bounds.bottom, (long long)std::ceil(maxY));
    for (long long y = y0; y < y1; ++y)
        for (long long x = x0; x < x1; ++x) {
            const double dx = double(x) + 0.5 - bx, dy = double(y) + 0.5 - by;
            const double u = dx * c - dy * s, v = dx * s + dy * c;
            if (u >= u0 && u < u1 && v >= v0 && v < v1 && clip.contains(x, y))
                px.set(int(x), int(y), color);
        }
}

// Draws one run of text with its reference point (the top-left of the first
// cell) at logical (x, y). `underlined` is the index of a character to
// underline (a prefix), or npos.
void drawRun(DcPixels& px, const Clip& clip, const FontData& f, int x, int y, std::u16string_view text,
    bool opaque, std::size_t underlined)
{
    Scratch<int, kShortText> ends(text.size());
    extentsInto(f, text, ends.data());
    const double bx = double(x) + px.offset.x, by = double(y) + px.offset.y;
    const int width = text.empty() ? 0 : ends[text.size() - 1];
    if (opaque)
        fillTextBox(px, clip, f, bx, by, 0, width, 0, f.height(), px.bk);

    // Baseline origin of the first character.
    const double ox = bx + f.ascent * f.sinA, oy = by + f.ascent * f.cosA;
    struct Placed {
        const Glyph* glyph = nullptr;
        long long penX = 0;
        long long penY = 0;
    };
    Scratch<Placed, kShortText> glyphs(text.size());
    // Glyphs the font does not keep itself, held while they are drawn.
    std::vector<std::shared_ptr<const Glyph>> kept;
    std::size_t count = 0;
    {
        Engine& e = engine();
        std::lock_guard guard(e.lock);
        for (std::size_t i = 0; i < text.size(); ++i) {
            bool trailing = false;
            const char32_t c = codePointAt(text, i, trailing);
            if (trailing)
                continue;
            const int pen = i == 0 ? 0 : ends[i - 1];
            std::shared_ptr<const Glyph> keep;
            const Glyph* glyph = glyphOf(e, f, c, keep);
            if (keep)
                kept.push_back(std::move(keep));
            glyphs[count++]
                = Placed { glyph, roundHalfAway(ox + pen * f.cosA), roundHalfAway(oy - pen * f.sinA) };
        }
    }
    const COLORREF color = px.text;
    // Only the part of a glyph's bitmap inside the clip's bounds is visited:
    // a font may hold outlines far larger than its cells.
    const RECT bounds = clip.region->bounds();
    // The solid runs of a glyph the clip cuts, filled in one go.
    std::size_t mostRuns = 0;
    for (std::size_t i = 0; i < count; ++i)
        mostRuns = std::max(mostRuns, glyphs[i].glyph->solid.size());
    Scratch<PixelRun, 256> cut(mostRuns);
    auto rowsFrom = [](const std::vector<PixelRun>& runs, int y) {
        return std::lower_bound(
            runs.begin(), runs.end(), y, [](const PixelRun& run, int row) { return run.y < row; });
    };
    for (std::size_t i = 0; i < count; ++i) {
        const Glyph* glyph = glyphs[i].glyph;
        const long long left = glyphs[i].penX + glyph->left, top = glyphs[i].penY - glyph->top;
        const int gy0 = int(std::clamp<long long>(bounds.top - top, 0, glyph->rows));
        const int gy1 = int(std::clamp<long long>(bounds.bottom - top, 0, glyph->rows));
        const int gx0 = int(std::clamp<long long>(bounds.left - left, 0, glyph->width));
        const int gx1 = int(std::clamp<long long>(bounds.right - left, 0, glyph->width));
        if (gx0 >= gx1 || gy0 >= gy1)
            continue;
        // Most glyphs lie wholly inside the clip: then no pixel is tested.
        const bool inside = clip.containsAll(left + gx0, top + gy0, left + gx1, top + gy1);
        const bool whole = gx0 == 0 && gy0 == 0 && gx1 == glyph->width && gy1 == glyph->rows;
        for (auto it = rowsFrom(glyph->partial, gy0); it != glyph->partial.end() && it->y < gy1; ++it) {
            const int rx0 = std::max<int>(it->x0, gx0), rx1 = std::min<int>(it->x1, gx1);
            const long long ty = top + it->y;
            const std::uint8_t* row = glyph->coverage.data() + std::size_t(it->y) * std::size_t(glyph->width);
            if (inside && !px.mono) {
                px.blend(int(left + rx0), int(left + rx1), int(ty), row + rx0, color);
                continue;
            }
            for (int gx = rx0; gx < rx1; ++gx) {
                const unsigned cover = row[gx];
                const long long tx = left + gx;
                if (!inside && !clip.contains(tx, ty))
                    continue;
                if (px.mono) {
                    if (cover >= 128)
                        px.set(int(tx), int(ty), color);
                } else
                    px.set(int(tx), int(ty), blendColour(px.get(int(tx), int(ty)), color, cover));
            }
        }
        // Each pixel of a glyph is set once, so the order of its runs does
        // not matter.
        if (inside && whole) {
            px.fill(glyph->solid.data(), glyph->solid.size(), int(left), int(top), color);
        } else if (inside) {
            std::size_t n = 0;
            for (auto it = rowsFrom(glyph->solid, gy0); it != glyph->solid.end() && it->y < gy1; ++it) {
                const int rx0 = std::max<int>(it->x0, gx0), rx1 = std::min<int>(it->x1, gx1);
                if (rx0 < rx1)
                    cut[n++] = PixelRun { it->y, std::uint16_t(rx0), std::uint16_t(rx1) };
            }
            px.fill(cut.data(), n, int(left), int(top), color);
        } else {
            for (auto it = rowsFrom(glyph->solid, gy0); it != glyph->solid.end() && it->y < gy1; ++it) {
                const int rx0 = std::max<int>(it->x0, gx0), rx1 = std::min<int>(it->x1, gx1);
                const long long ty = top + it->y;
                for (int gx = rx0; gx < rx1; ++gx)
                    if (clip.contains(left + gx, ty))
                        px.set(int(left + gx), int(ty), color);
            }
        }
    }
    const double base = f.ascent;
    if (f.logfont.lfUnderline)
        fillTextBox(px, clip, f, bx, by, 0, width, base + f.underlinePos,
            base + f.underlinePos + f.lineThickness, color);
    if (f.logfont.lfStrikeOut)
        fillTextBox(
            px, clip, f, bx, by, 0, width, base + f.strikePos, base + f.strikePos + f.lineThickness, color);
    if (underlined < text.size())
        fillTextBox(px, clip, f, bx, by, underlined == 0 ? 0 : ends[underlined - 1], ends[underlined],
            base + f.underlinePos, base + f.underlinePos + f.lineThickness, color);
}

std::u16string_view textOf(LPCWSTR text, int count)
{
    if (!text)
        return {};
    if (count < 0) {
        std::size_t n = 0;
        while (text[n])
            ++n;
        return std::u16string_view(text, n);
    }
    return std::u16string_view(text, std::size_t(count));
}

std::string recordText(std::u16string_view text)
{
    std::string out(1, '"');
    out += platform::toUtf8(text);
    out += '"';
    return out;
}

std::string rectText(const RECT& r)
{
    std::string out = std::to_string(r.left);
    for (LONG v : { r.top, r.right, r.bottom }) {
        out += ',';
        out += std::to_string(v);
    }
    return out;
}

} // namespace

HFONT stockFont(int object)
{
    const int slot = object == SYSTEM_FONT ? 0 : 1;
    Engine& e = engine();
    std::lock_guard guard(e.lock);
    std::uint32_t& id = e.stockIds[slot];
    if (fontDataOf(id))
        return HFONT::fromId(id);
    LOGFONTW lf {};
    lf.lfWeight = slot == 0 ? FW_BOLD : FW_NORMAL;
    lf.lfHeight = slot == 0 ? -13 : -12;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::shared_ptr<FontData> data = resolveFont(lf);
    if (!data)
        return nullptr;
    const HFONT font = newFontObject(std::move(data), /*stock=*/true);
    id = font.id();
    return font;
}

int fontObjectInfo(const FontData& font, int size, void* buffer)
{
    if (!buffer)
        return int(sizeof(LOGFONTW));
    if (size < int(sizeof(LOGFONTW)))
        return 0;
    std::memcpy(buffer, &font.logfont, sizeof(LOGFONTW));
    return int(sizeof(LOGFONTW));
}

} // namespace platform::ui::detail

namespace pd = platform::ui::detail;

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font)
        return nullptr;
    std::shared_ptr<pd::FontData> data = pd::resolveFont(*font);
    if (!data)
        return nullptr;
    return pd::newFontObject(std::move(data), false);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
    DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
    DWORD pitchAndFamily, LPCWSTR face)
{
    LOGFONTW lf {};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = BYTE(italic);
    lf.lfUnderline = BYTE(underline);
    lf.lfStrikeOut = BYTE(strikeOut);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    for (int i = 0; face && i < LF_FACESIZE - 1 && face[i]; ++i)
        lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

int AddFontResourceW(LPCWSTR devicePath)
{
    if (!devicePath)
        return 0;
    std::string host;
    if (platform::mapDevicePath(devicePath, host) != platform::PathStatus::Ok)
        return 0;
    pd::Engine& e = pd::engine();
    std::lock_guard guard(e.lock);
    std::shared_ptr<pd::FaceFile> face = pd::openFace(e, host);
    if (!face)
        return 0;
    std::u16string base(devicePath);
    const std::size_t slash = base.find_last_of(u"\\/");
    if (slash != std::u16string::npos)
        base.erase(0, slash + 1);
    const std::size_t dot = base.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0)
        base.erase(dot);
    e.added.push_back(pd::AddedFont { host, base, std::move(face) });
    return 1;
}

BOOL RemoveFontResourceW(LPCWSTR devicePath)
{
    if (!devicePath)
        return FALSE;
    std::string host;
    if (platform::mapDevicePath(devicePath, host) != platform::PathStatus::Ok)
        return FALSE;
    pd::Engine& e = pd::engine();
    std::lock_guard guard(e.lock);
    for (auto it = e.added.rbegin(); it != e.added.rend(); ++it)
        if (it->hostPath == host) {
            e.added.erase(std::next(it).base());
            return TRUE;
        }
    return FALSE;
}

namespace platform::ui::detail {
namespace {

bool extTextOut(
    HDC dc, int x, int y, UINT options, const RECT* rect, std::u16string_view text, std::size_t underlined)
{
    // The selected font comes with the DC's locked state, so that the DC is
    // looked up once; the system font is found outside the pixel lock, and
    // only when no font is selected.
    std::shared_ptr<const FontData> systemDefault;
    bool drawn = false;
    auto draw = [&](DcPixels& px) {
        const FontData* font = px.font ? px.font.get() : systemDefault.get();
        if (!font)
            return;
        drawn = true;
        Clip clip;
        clip.region = &px.clip;
        if (rect) {
            const RECT box { LONG(std::clamp<long long>(
                                 (long long)rect->left + px.offset.x, INT32_MIN, INT32_MAX)),
                LONG(std::clamp<long long>((long long)rect->top + px.offset.y, INT32_MIN, INT32_MAX)),
                LONG(std::clamp<long long>((long long)rect->right + px.offset.x, INT32_MIN, INT32_MAX)),
                LONG(std::clamp<long long>((long long)rect->bottom + px.offset.y, INT32_MIN, INT32_MAX)) };
            if (options & ETO_OPAQUE) {
                Region area = px.clip;
                area.intersect(box);
                for (const RECT& r : area.rects())
                    for (LONG py = r.top; py < r.bottom; ++py)
                        for (LONG pxx = r.left; pxx < r.right; ++pxx)
                            px.set(pxx, py, px.bk);
            }
            if (options & ETO_CLIPPED) {
                clip.hasBox = true;
                clip.box = box;
            }
        }
        drawRun(px, clip, *font, x, y, text, px.bkMode == OPAQUE, underlined);
    };
    // By reference, so that the call makes no copy of the closure.
    if (!withDcPixels(dc, std::ref(draw)))
        return false;
    if (drawn)
        return true;
    systemDefault = systemFont();
    return systemDefault && withDcPixels(dc, std::ref(draw)) && drawn;
}

// One line of DrawTextW: the characters shown and the prefix to underline.
struct Line {
    std::u16string text;
    std::size_t underlined = std::u16string::npos;
    int width = 0;
};

// Removes the prefix marks: "&&" is "&", "&x" underlines x.
std::u16string stripPrefixes(std::u16string_view text, std::size_t& underlined)
{
    std::u16string out;
    underlined = std::u16string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'&')
                underlined = out.size();
        } else if (text[i] == u'&') {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Expands tabs to spaces... measured as stops every 8 average widths: the
// text is cut into pieces at tabs and each piece starts at the next stop.
int measureLine(const FontData& f, std::u16string_view text, bool tabs)
{
    if (!tabs || text.find(u'\t') == std::u16string_view::npos) {
        const std::vector<int> ends = extentsOf(f, text);
        return ends.empty() ? 0 : ends.back();
    }
    const int stop = 8 * f.avgWidth;
    int pen = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = text.find(u'\t', start);
        const std::u16string_view piece
            = text.substr(start, tab == std::u16string_view::npos ? text.npos : tab - start);
        const std::vector<int> ends = extentsOf(f, piece);
        pen += ends.empty() ? 0 : ends.back();
        if (tab == std::u16string_view::npos)
            return pen;
        pen = (pen / stop + 1) * stop;
        start = tab + 1;
    }
}

// Breaks a paragraph into lines no wider than `width` at spaces; a word
// wider than the line keeps a line of its own.
void wrapParagraph(
    const FontData& f, std::u16string_view text, int width, bool tabs, std::vector<Line>& lines)
{
    std::size_t start = 0;
    while (true) {
        // Take words while the line with them fits.
        std::size_t end = std::u16string_view::npos;
        std::size_t pos = start;
        while (pos < text.size()) {
            std::size_t wordEnd = pos;
            while (wordEnd < text.size() && text[wordEnd] == u' ')
                ++wordEnd;
            while (wordEnd < text.size() && text[wordEnd] != u' ')
                ++wordEnd;
            if (measureLine(f, text.substr(start, wordEnd - start), tabs) > width) {
                if (end == std::u16string_view::npos)
                    end = wordEnd; // a word wider than the line stays whole
                break;
            }
            end = wordEnd;
            pos = wordEnd;
        }
        if (end == std::u16string_view::npos)
            end = text.size();
        Line line;
        line.text = std::u16string(text.substr(start, end - start));
        lines.push_back(std::move(line));
        start = end;
        while (start < text.size() && text[start] == u' ')
            ++start;
        if (start >= text.size())
            return;
    }
}

} // namespace
} // namespace platform::ui::detail

BOOL ExtTextOutW(
    HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* /*spacing*/)
{
    const std::u16string_view view = text ? std::u16string_view(text, count) : std::u16string_view();
    if (pd::gdiRecording(dc)) {
        std::string line = "ExtTextOutW ";
        line += std::to_string(x);
        line += ',';
        line += std::to_string(y);
        line += " options ";
        line += std::to_string(options);
        if (rect) {
            line += " rect ";
            line += pd::rectText(*rect);
        }
        line += ' ';
        line += pd::recordText(view);
        pd::gdiRecord(dc, line);
    }
    if (!text && count > 0)
        return FALSE;
    return pd::extTextOut(dc, x, y, options, rect, view, std::u16string::npos) ? TRUE : FALSE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count)
{
    if (count < 0)
        return FALSE;
    return ExtTextOutW(dc, x, y, 0, nullptr, text, UINT(count), nullptr);
}

BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, INT* fit, INT* extents, SIZE* size)
{
    std::shared_ptr<const pd::FontData> font;
    if (count < 0 || (!text && count > 0) || !pd::fontOfDc(dc, font))
        return FALSE;
    const std::vector<int> ends
        = pd::extentsOf(*font, std::u16string_view(text ? text : u"", std::size_t(count)));
    if (fit) {
        int n = 0;
        while (n < count && ends[std::size_t(n)] <= maxExtent)
            ++n;
        *fit = n;
    }
    if (extents)
        std::copy(ends.begin(), ends.end(), extents);
    if (size)
        *size = SIZE { ends.empty() ? 0 : ends.back(), font->height() };
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size)
{
    if (!size)
        return FALSE;
    return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics)
{
    std::shared_ptr<const pd::FontData> font;
    if (!metrics || !pd::fontOfDc(dc, font))
        return FALSE;
    TEXTMETRICW tm {};
    tm.tmHeight = font->height();
    tm.tmAscent = font->ascent;
    tm.tmDescent = font->descent;
    tm.tmInternalLeading = font->internalLeading;
    tm.tmExternalLeading = font->externalLeading;
    tm.tmAveCharWidth = font->avgWidth;
    tm.tmMaxCharWidth = font->maxWidth;
    tm.tmWeight = font->logfont.lfWeight == 0 ? FW_NORMAL : font->logfont.lfWeight;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = u' ';
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = u'?';
    tm.tmBreakChar = u' ';
    tm.tmItalic = font->logfont.lfItalic;
    tm.tmUnderlined = font->logfont.lfUnderline;
    tm.tmStruckOut = font->logfont.lfStrikeOut;
    // As on Windows, the low bit is set for a variable-pitch font.
    tm.tmPitchAndFamily
        = BYTE((font->logfont.lfPitchAndFamily & 0xF0) | (FT_IS_FIXED_WIDTH(font->face->face) ? 0 : 1));
    tm.tmCharSet = font->logfont.lfCharSet;
    *metrics = tm;
    return TRUE;
}

int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format)
{
    using namespace platform::ui::detail;
    if (!rect || count < -1 || (!text && count != 0))
        return 0;
    const std::u16string_view all = textOf(text, count);
    if (gdiRecording(dc)) {
        std::string line = "DrawTextW ";
        line += recordText(all);
        line += ' ';
        line += rectText(*rect);
        line += " format ";
        line += std::to_string(format);
        gdiRecord(dc, line);
    }
    std::shared_ptr<const FontData> font;
    if (!fontOfDc(dc, font))
        return 0;
    const bool single = (format & DT_SINGLELINE) != 0;
    const bool tabs = (format & DT_EXPANDTABS) != 0;
    const int width = rect->right - rect->left;

    // Lines: paragraphs at CR, LF and CR LF, then word breaks.
    std::vector<Line> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < all.size() && (single || (all[end] != u'\r' && all[end] != u'\n')))
            ++end;
        std::u16string paragraph(all.substr(start, end - start));
        if (single)
            std::erase_if(paragraph, [](char16_t c) { return c == u'\r' || c == u'\n'; });
        std::size_t underlined = std::u16string::npos;
        if (!(format & DT_NOPREFIX))
            paragraph = stripPrefixes(paragraph, underlined);
        if ((format & DT_WORDBREAK) && !single) {
            const std::size_t first = lines.size();
            wrapParagraph(*font, paragraph, width, tabs, lines);
            // Find the prefix again in the wrapped lines.
            if (underlined != std::u16string::npos) {
                std::size_t offset = 0;
                for (std::size_t i = first; i < lines.size(); ++i) {
                    const std::size_t at = paragraph.find(lines[i].text, offset);
                    if (at != std::u16string::npos && underlined >= at
                        && underlined < at + lines[i].text.size()) {
                        lines[i].underlined = underlined - at;
                        break;
                    }
                    if (at != std::u16string::npos)
                        offset = at + lines[i].text.size();
                }
            }
        } else {
            Line line;
            line.text = std::move(paragraph);
            line.underlined = underlined;
            lines.push_back(std::move(line));
        }
        if (end >= all.size())
            break;
        start = end + ((all[end] == u'\r' && end + 1 < all.size() && all[end + 1] == u'\n') ? 2 : 1);
    }
    int widest = 0;
    for (Line& line : lines) {
        line.width = measureLine(*font, line.text, tabs);
        widest = std::max(widest, line.width);
    }
    const int lineHeight = font->height() + ((format & DT_EXTERNALLEADING) ? font->externalLeading : 0);
    const int height = int(lines.size()) * lineHeight;
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + height;
        return height;
    }
    int y = rect->top;
    if (single && (format & DT_VCENTER))
        y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    else if (single && (format & DT_BOTTOM))
        y = rect->bottom - lineHeight;
    const UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    for (const Line& line : lines) {
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (width - line.width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - line.width;
        if (tabs && line.text.find(u'\t') != std::u16string::npos) {
            // Piece by piece from one tab stop to the next.
            const int stop = 8 * font->avgWidth;
            int pen = 0;
            std::size_t from = 0;
            while (true) {
                const std::size_t tab = line.text.find(u'\t', from);
                const std::u16string_view piece = std::u16string_view(line.text).substr(
                    from, tab == std::u16string::npos ? std::u16string::npos : tab - from);
                const std::size_t mark = line.underlined >= from && line.underlined < from + piece.size()
                    ? line.underlined - from
                    : std::u16string::npos;
                if (!extTextOut(dc, x + pen, y, options, rect, piece, mark))
                    return 0;
                pen += measureLine(*font, piece, false);
                if (tab == std::u16string::npos)
                    break;
                pen = (pen / stop + 1) * stop;
                from = tab + 1;
            }
        } else if (!extTextOut(dc, x, y, options, rect, line.text, line.underlined)) {
            return 0;
        }
        y += lineHeight;
    }
    return height;
}

namespace platform::ui {

std::string fontFolder()
{
    detail::Engine& e = detail::engine();
    std::lock_guard guard(e.lock);
    return e.folder;
}

void setFontFolder(std::string folder)
{
    detail::Engine& e = detail::engine();
    std::lock_guard guard(e.lock);
    e.folder = std::move(folder);
    e.dejaVu.clear();
    e.fallbackSought = false;
    e.fallback.reset();
}

std::vector<std::string> fallbackFontFiles()
{
    detail::Engine& e = detail::engine();
    std::lock_guard guard(e.lock);
    return e.fallbackFiles;
}

void setFallbackFontFiles(std::vector<std::string> files)
{
    detail::Engine& e = detail::engine();
    std::lock_guard guard(e.lock);
    e.fallbackFiles = std::move(files);
    e.fallbackSought = false;
    e.fallback.reset();
}

FontMatcher fontMatcher()
{
    detail::Engine& e = detail::engine();
    std::lock_guard guard(e.lock);
    return e.matcher;
}

void setFontMatcher(FontMatcher matcher)
{
    detail::Engine& e = detail::engine();
    std::lock_guard guard(e.lock);
    e.matcher = std::move(matcher);
    e.fallbackSought = false;
    e.fallback.reset();
}

std::vector<std::string> systemFontMatches(const std::string& family)
{
    std::vector<std::string> files;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return files;
    FcPattern* pattern = FcPatternCreate();
    if (pattern) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcFontSet* sorted = FcFontSort(config, pattern, FcTrue, nullptr, &result)) {
            for (int i = 0; i < sorted->nfont; ++i) {
                FcChar8* file = nullptr;
                int index = 0;
                FcBool scalable = FcFalse;
                // Only the first face of a file is opened.
                if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file
                    || (FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index) == FcResultMatch
                        && index != 0)
                    || (FcPatternGetBool(sorted->fonts[i], FC_SCALABLE, 0, &scalable) == FcResultMatch
                        && !scalable))
                    continue;
                files.emplace_back(reinterpret_cast<const char*>(file));
            }
            FcFontSetDestroy(sorted);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return files;
}

std::u16string fontFaceName(HFONT font)
{
    std::shared_ptr<const detail::FontData> data = detail::fontDataOf(font.id());
    return data ? data->faceName : std::u16string();
}

} // namespace platform::ui
