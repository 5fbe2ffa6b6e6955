/*
 * Carries out GDI calls in software: handles name shared objects, and drawing writes pixel values
 * into a 16-bit screen surface or a bitmap's bytes. A drawing call looks up its DC, copies the
 * DC's state under its lock, then has lockTarget lock the pixels and work out offset and clip.
 * Shapes become spans that paintSpans combines with an ink; block transfers copy and convert their
 * source first, release it, and only then lock the destination. Colours stay COLORREF until they
 * are quantised to the target's Format. Text drawing gets at the same locked pixels through
 * withDcPixels.
 */
#include "platform/ui/gdi.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/device/device.h"
#include "platform/kernel/handlelist.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/ui/gdihooks.h"
#include "platform/ui/internal.h"
#include "platform/ui/raster.h"

namespace platform {
namespace {

// Bitmaps larger than this are refused.
constexpr std::uint64_t kMaxBitmapBytes = 64u << 20;

// Base of what a GDI handle can name. The kind is fixed at construction and is what gdiObjectOf
// checks before casting down, so a derived class must pass the kind that belongs to its type.
class GdiObject : public KernelObject {
public:
    explicit GdiObject(GdiKind kind, bool stock = false)
        : KernelObject(HandleKind::Gdi)
        , m_gdiKind(kind)
        , m_stock(stock)
    {
    }
    GdiKind gdiKind() const { return m_gdiKind; }
    bool stock() const { return m_stock; }
    std::uint32_t id() const { return m_id; }
    // The id is 0 until enter() has put the object into the handle table. releaseObject needs it
    // to remove an object whose delete was waiting.
    void setId(std::uint32_t id) { m_id = id; }

    // Selection bookkeeping: the number of DCs that hold the object, and a
    // delete that waits for the last of them to let go.
    std::mutex m_selectLock;
    // Changed only under m_selectLock, by holdObject and releaseObject; each successful hold needs
    // exactly one release, or a waiting delete is never carried out or comes too early.
    int m_selected = 0;
    bool m_deletePending = false;

private:
    GdiKind m_gdiKind;
    bool m_stock;
    std::uint32_t m_id = 0;
};

// Puts a new object into the handle table and tells it its own id, so that calls such as
// GetCurrentObject can turn an object back into a handle.
template <class T> std::uint32_t enter(std::shared_ptr<T> object)
{
    // Taken before the move, which leaves `object` empty.
    T* raw = object.get();
    const std::uint32_t id = handles::insert(std::move(object));
    // Stock objects are made on first use and kept until the program ends.
    if (raw->stock())
        handles::setProgramWide(id, true);
    raw->setId(id);
    return id;
}

// Null for a stale handle and for one of another kind alike. The kind check is what makes the
// static cast valid, since the table itself knows only that the entry is some GDI object.
template <class T> std::shared_ptr<T> gdiObjectOf(std::uint32_t id, GdiKind kind)
{
    std::shared_ptr<GdiObject> object = handles::lookupAs<GdiObject>(id, HandleKind::Gdi);
    if (!object || object->gdiKind() != kind)
        return nullptr;
    return std::static_pointer_cast<T>(object);
}

// How pixel values of one bitmap are laid out.
struct Format {
    // These defaults are the screen's 5-6-5 layout, which screenFormat returns unchanged.
    int bpp = 16;
    // Colour masks of 16 and 32 bpp; 24 bpp is always B, G, R bytes.
    std::array<std::uint32_t, 3> masks { 0xF800, 0x07E0, 0x001F };
    // The colour table of 1, 4 and 8 bpp.
    std::vector<RGBQUAD> palette;

    bool indexed() const { return bpp <= 8; }
    bool mono() const { return bpp == 1; }
    // The bits a pixel value may occupy: 1 for 1 bpp, 0xFFFF for 16. A shift by 32 is undefined,
    // hence the separate case for 32 bpp.
    std::uint32_t valueMask() const { return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1); }
    // Equal formats let a blit copy values without conversion. Only what affects the meaning of a
    // value counts: the reserved byte of a palette entry is ignored, and so are the masks at 24
    // bpp, where they are not used.
    bool operator==(const Format& other) const
    {
        if (bpp != other.bpp)
            return false;
        if (indexed())
            return palette.size() == other.palette.size()
                && std::equal(
                    palette.begin(), palette.end(), other.palette.begin(), [](RGBQUAD a, RGBQUAD b) {
                        return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
                    });
        return bpp == 24 || masks == other.masks;
    }
};

Format screenFormat() { return Format {}; }

// Index 0 is black and index 1 white, so quantising a colour to this format picks whichever of the
// two is nearer.
Format monoFormat()
{
    Format f;
    f.bpp = 1;
    f.palette = { RGBQUAD { 0, 0, 0, 0 }, RGBQUAD { 255, 255, 255, 0 } };
    return f;
}

// The position of the lowest set bit: 5 for 0x07E0. An empty mask gives 0, because countr_zero
// would give 32 and shifting by that is undefined.
int maskShift(std::uint32_t mask) { return mask ? std::countr_zero(mask) : 0; }
// The width of a channel: 0x07E0 shifted down is 0x3F, and 0x3F & 0x40 is 0, so the trailing ones
// are counted, giving 6. An empty mask gives 0.
int maskBits(std::uint32_t mask)
{
    // A contiguous mask (the usual case) is counted without a population
    // count, which this target has no instruction for.
    const std::uint32_t low = mask >> maskShift(mask);
    if ((low & (low + 1)) == 0)
        return std::countr_one(low);
    return std::popcount(mask);
}

// Keeps the high bits of the component: with mask 0xF800, 0xFF >> 3 is 0x1F, which moves up to
// 0xF800. A channel wider than 8 bits gets zeros below instead.
std::uint32_t scaleIn(BYTE component, std::uint32_t mask)
{
    const int bits = maskBits(mask);
    if (bits == 0)
        return 0;
    const std::uint32_t v
        = bits >= 8 ? std::uint32_t(component) << (bits - 8) : std::uint32_t(component) >> (8 - bits);
    return (v << maskShift(mask)) & mask;
}

// The reverse of scaleIn, with zeros in the bits that were lost, not a copy of the high ones.
// White on the 5-6-5 screen therefore reads back as 248, 252, 248.
BYTE scaleOut(std::uint32_t value, std::uint32_t mask)
{
    const int bits = maskBits(mask);
    if (bits == 0)
        return 0;
    const std::uint32_t v = (value & mask) >> maskShift(mask);
    return BYTE(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
}

// A colour quantised to a pixel value of the format.
std::uint32_t toValue(const Format& f, COLORREF c)
{
    // For indexed formats the entry with the smallest squared distance wins, and the strict
    // comparison keeps the first of equals. Mid grey 128 in the monochrome format lies 49152 from
    // black and 48387 from white, so it becomes 1. An empty palette gives 0.
    const BYTE r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    if (f.indexed()) {
        std::uint32_t best = 0;
        long bestDistance = -1;
        for (std::size_t i = 0; i < f.palette.size(); ++i) {
            const long dr = long(f.palette[i].rgbRed) - r, dg = long(f.palette[i].rgbGreen) - g,
                       db = long(f.palette[i].rgbBlue) - b;
            const long d = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = std::uint32_t(i);
            }
        }
        return best;
    }
    if (f.bpp == 24)
        return std::uint32_t(b) | (std::uint32_t(g) << 8) | (std::uint32_t(r) << 16);
    return scaleIn(r, f.masks[0]) | scaleIn(g, f.masks[1]) | scaleIn(b, f.masks[2]);
}

COLORREF toColor(const Format& f, std::uint32_t v)
{
    if (f.indexed()) {
        // A bitmap may have fewer palette entries than its bits can count, so a value past the end
        // is taken as black instead of read out of range.
        if (v >= f.palette.size())
            return 0;
        const RGBQUAD q = f.palette[v];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    if (f.bpp == 24)
        return RGB(BYTE(v >> 16), BYTE(v >> 8), BYTE(v));
    return RGB(scaleOut(v, f.masks[0]), scaleOut(v, f.masks[1]), scaleOut(v, f.masks[2]));
}

// Pixels of one surface or bitmap, row 0 at the top.
struct View {
    // Address of the top row as seen on screen. For a bottom-up bitmap that is the last row in
    // memory and the stride is negative, so row arithmetic is the same for both orders.
    std::uint8_t* top = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
    // Borrowed, so it must outlive the view. lockTarget points it at the copy held in the Target.
    const Format* format = nullptr;

    // No bounds are checked here or in the other accessors; callers clip first. At 1 bpp the
    // leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1. At 4 bpp the even pixel is the
    // high half of its byte.
    std::uint32_t get(int x, int y) const
    {
        const std::uint8_t* row = top + stride * y;
        switch (format->bpp) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1u;
        case 4:
            return (x & 1) ? row[x >> 1] & 0xFu : row[x >> 1] >> 4;
        case 8:
            return row[x];
        case 16:
            return std::uint32_t(row[2 * x]) | (std::uint32_t(row[2 * x + 1]) << 8);
        case 24:
            return std::uint32_t(row[3 * x]) | (std::uint32_t(row[3 * x + 1]) << 8)
                | (std::uint32_t(row[3 * x + 2]) << 16);
        default: {
            std::uint32_t v;
            // Copied bytewise, as the byte buffer is not read through a pointer of another type.
            std::memcpy(&v, row + 4 * x, 4);
            return v;
        }
        }
    }
    void set(int x, int y, std::uint32_t v) const
    {
        // Below 8 bpp pixels share a byte, so these cases read the byte, change the bits of this
        // pixel and keep its neighbours. Bits of v beyond the format's width are dropped.
        std::uint8_t* row = top + stride * y;
        switch (format->bpp) {
        case 1: {
            const std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
            row[x >> 3] = (v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
            break;
        }
        case 4:
            row[x >> 1] = (x & 1) ? std::uint8_t((row[x >> 1] & 0xF0) | (v & 0xF))
                                  : std::uint8_t((row[x >> 1] & 0x0F) | ((v & 0xF) << 4));
            break;
        case 8:
            row[x] = std::uint8_t(v);
            break;
        case 16:
            row[2 * x] = std::uint8_t(v);
            row[2 * x + 1] = std::uint8_t(v >> 8);
            break;
        case 24:
            row[3 * x] = std::uint8_t(v);
            row[3 * x + 1] = std::uint8_t(v >> 8);
            row[3 * x + 2] = std::uint8_t(v >> 16);
            break;
        default:
            std::memcpy(row + 4 * x, &v, 4);
            break;
        }
    }
    // The values x0 <= x < x1 of row y set to v.
    void fill(int x0, int x1, int y, std::uint32_t v) const
    {
        std::uint8_t* row = top + stride * y;
        switch (format->bpp) {
        case 8:
            // x0 must not exceed x1: a negative difference would turn into a huge size here. The
            // loops of the other formats simply do nothing in that case.
            std::memset(row + x0, int(v & 0xFF), std::size_t(x1 - x0));
            break;
        case 16:
            for (std::uint8_t* p = row + 2 * x0; x0 < x1; ++x0, p += 2) {
                p[0] = std::uint8_t(v);
                p[1] = std::uint8_t(v >> 8);
            }
            break;
        case 24:
            for (std::uint8_t* p = row + 3 * x0; x0 < x1; ++x0, p += 3) {
                p[0] = std::uint8_t(v);
                p[1] = std::uint8_t(v >> 8);
                p[2] = std::uint8_t(v >> 16);
            }
            break;
        case 32:
            for (std::uint8_t* p = row + 4 * x0; x0 < x1; ++x0, p += 4)
                std::memcpy(p, &v, 4);
            break;
        default:
            // The 1 and 4 bpp formats, where a run may begin and end inside a byte.
            for (; x0 < x1; ++x0)
                set(x0, y, v);
            break;
        }
    }
    // Runs of pixels moved by (dx, dy) set to v.
    void fill(const ui::detail::PixelRun* runs, std::size_t count, int dx, int dy, std::uint32_t v) const
    {
        // The runs keep their own coordinates and are moved while drawn: a run in row 2 from 3 to
        // 6 with dx 10 and dy 20 sets pixels 13 to 15 of row 22. The caller has already cut them
        // to the clip.
        switch (format->bpp) {
        case 16:
            for (std::size_t i = 0; i < count; ++i) {
                std::uint8_t* p = top + stride * (dy + runs[i].y) + 2 * std::ptrdiff_t(dx + runs[i].x0);
                for (int n = runs[i].x1 - runs[i].x0; n > 0; --n, p += 2) {
                    p[0] = std::uint8_t(v);
                    p[1] = std::uint8_t(v >> 8);
                }
            }
            break;
        default:
            for (std::size_t i = 0; i < count; ++i)
                fill(dx + runs[i].x0, dx + runs[i].x1, dy + runs[i].y, v);
            break;
        }
    }
    // n values of row y from x on.
    void getRow(int x, int y, int n, std::uint32_t* out) const
    {
        // Widens the stored pixels to one 32-bit value each, so that the raster operations can
        // work on whole rows without knowing the format. setRow is the way back.
        const std::uint8_t* row = top + stride * y;
        switch (format->bpp) {
        case 16:
            for (int i = 0; i < n; ++i)
                out[i] = std::uint32_t(row[2 * (x + i)]) | (std::uint32_t(row[2 * (x + i) + 1]) << 8);
            break;
        case 24:
            for (const std::uint8_t* p = row + 3 * x; n > 0; --n, p += 3)
                *out++ = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
            break;
        case 32:
            std::memcpy(out, row + 4 * x, 4 * std::size_t(n));
            break;
        default:
            // The 1, 4 and 8 bpp formats go through get, pixel by pixel.
            for (int i = 0; i < n; ++i)
                out[i] = get(x + i, y);
            break;
        }
    }
    void setRow(int x, int y, int n, const std::uint32_t* in) const
    {
        // Writes n values back in the stored layout; values must already be masked to the format
        // only where the caller cares about the upper bits, as each case stores just the bits that
        // fit.
        std::uint8_t* row = top + stride * y;
        switch (format->bpp) {
        case 16:
            for (int i = 0; i < n; ++i) {
                row[2 * (x + i)] = std::uint8_t(in[i]);
                row[2 * (x + i) + 1] = std::uint8_t(in[i] >> 8);
            }
            break;
        case 24:
            for (std::uint8_t* p = row + 3 * x; n > 0; --n, p += 3, ++in) {
                p[0] = std::uint8_t(*in);
                p[1] = std::uint8_t(*in >> 8);
                p[2] = std::uint8_t(*in >> 16);
            }
            break;
        case 32:
            std::memcpy(row + 4 * x, in, 4 * std::size_t(n));
            break;
        default:
            for (int i = 0; i < n; ++i)
                set(x + i, y, in[i]);
            break;
        }
    }
    // Byte-aligned formats: the bytes of n pixels of row y from x on.
    std::uint8_t* bytes(int x, int y) const
    {
        return top + stride * y + std::ptrdiff_t(x) * (format->bpp / 8);
    }
};

// Pixel values of one format as pixel values of another, as
// toValue(to, toColor(from, v)) gives them, with the work per pixel done
// beforehand.
class ValueConverter {
public:
    // Chooses one of three ways once: a table of all values for an indexed source, channel
    // arithmetic between two direct-colour formats, or, for a direct colour going to an indexed
    // format, a palette search on each call.
    ValueConverter(const Format& from, const Format& to)
        : m_from(from)
        , m_to(to)
    {
        if (from.indexed()) {
            // Sized by the bit depth and not by the palette: an 8 bpp source with 16 colours still
            // gets 256 entries, those past the palette holding the converted black.
            m_table.resize(std::size_t(1) << from.bpp);
            for (std::size_t i = 0; i < m_table.size(); ++i)
                m_table[i] = toValue(to, toColor(from, std::uint32_t(i)));
            return;
        }
        // m_direct stays false, which sends operator() to the nearest-colour search.
        if (to.indexed())
            return;
        m_direct = true;
        // 24 bpp ignores its masks, so the positions toValue uses for it are spelled out here.
        const std::array<std::uint32_t, 3> rgb24 { 0xFF0000, 0x00FF00, 0x0000FF };
        bool small = true;
        for (std::size_t c = 0; c < 3; ++c) {
            m_in[c] = channel(from.bpp == 24 ? rgb24[c] : from.masks[c]);
            m_out[c] = channel(to.bpp == 24 ? rgb24[c] : to.masks[c]);
            // Tables are built only when none of the three source channels exceeds 8 bits, which
            // bounds each at 256 entries.
            small = small && m_in[c].bits <= 8;
        }
        // Channels of at most 8 bits: one table per channel from its raw
        // value to its share of the result.
        if (small)
            for (std::size_t c = 0; c < 3; ++c) {
                // Going from 5-5-5 to 5-6-5, full red 0x1F becomes byte 0xF8 and then 0xF800, and
                // full green 0x1F becomes 0xF8, then 0x3E, then 0x07C0. The three shares do not
                // overlap and can be ORed together.
                m_channelTable[c].resize(std::size_t(1) << m_in[c].bits);
                for (std::uint32_t raw = 0; raw < m_channelTable[c].size(); ++raw)
                    m_channelTable[c][raw] = convertChannel(c, raw);
            }
    }
    std::uint32_t operator()(std::uint32_t v) const
    {
        // The tests follow the constructor's choice. A value beyond the table falls back to entry
        // 0.
        if (!m_table.empty())
            return v < m_table.size() ? m_table[v] : m_table[0];
        if (!m_direct)
            return toValue(m_to, toColor(m_from, v));
        // The three tables are filled together, so testing the first is enough. The shifted index
        // stays inside its table because the masks are single runs of bits, which CreateDIBSection
        // insists on.
        if (!m_channelTable[0].empty())
            return m_channelTable[0][(v & m_in[0].mask) >> m_in[0].shift]
                | m_channelTable[1][(v & m_in[1].mask) >> m_in[1].shift]
                | m_channelTable[2][(v & m_in[2].mask) >> m_in[2].shift];
        std::uint32_t out = 0;
        for (std::size_t c = 0; c < 3; ++c)
            out |= convertChannel(c, (v & m_in[c].mask) >> m_in[c].shift);
        return out;
    }

private:
    struct Channel {
        std::uint32_t mask = 0;
        int shift = 0;
        int bits = 0;
    };
    static Channel channel(std::uint32_t mask) { return Channel { mask, maskShift(mask), maskBits(mask) }; }
    // Channel c's raw value as its part of a pixel value of the target.
    std::uint32_t convertChannel(std::size_t c, std::uint32_t raw) const
    {
        // The same as scaleOut followed by scaleIn: the value passes through 8 bits even between
        // two wider channels, so the low bits of a 10-bit channel are lost here just as they are
        // in toColor.
        const Channel& i = m_in[c];
        const Channel& o = m_out[c];
        if (i.bits == 0 || o.bits == 0)
            return 0;
        const std::uint32_t byte = i.bits >= 8 ? raw >> (i.bits - 8) : raw << (8 - i.bits);
        const std::uint32_t scaled = o.bits >= 8 ? byte << (o.bits - 8) : byte >> (8 - o.bits);
        return (scaled << o.shift) & o.mask;
    }

    // References, not copies: both formats must outlive the converter. readSource keeps them in
    // its Target and its argument.
    const Format& m_from;
    const Format& m_to;
    std::vector<std::uint32_t> m_table;
    bool m_direct = false;
    std::array<Channel, 3> m_in {};
    std::array<Channel, 3> m_out {};
    std::array<std::vector<std::uint32_t>, 3> m_channelTable;
};

// A bitmap and its pixels. Size, format and row order are fixed at creation and read without a
// lock; the pixels are what lock() guards during drawing.
class Bitmap : public GdiObject {
public:
    // `stride` is in bytes and must hold a full row, as rowBytes computes it. Callers check the
    // total with sizeAllowed beforehand. The pixels start at zero.
    Bitmap(
        Format format, int width, int height, std::size_t stride, bool dib, bool bottomUp, bool stock = false)
        : GdiObject(GdiKind::Bitmap, stock)
        , m_format(std::move(format))
        , m_width(width)
        , m_height(height)
        , m_stride(stride)
        , m_dib(dib)
        , m_bottomUp(bottomUp)
        , m_bits(stride * static_cast<std::size_t>(height), 0)
    {
    }
    const Format& format() const { return m_format; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::size_t stride() const { return m_stride; }
    bool dib() const { return m_dib; }
    bool bottomUp() const { return m_bottomUp; }
    // The bytes in memory order: for a bottom-up bitmap the first row here is the lowest on
    // screen. The buffer is not resized after construction, so the address stays good as long as
    // the bitmap lives.
    std::uint8_t* bits() { return m_bits.data(); }

    std::unique_lock<std::mutex> lock() { return std::unique_lock(m_lock); }
    // For one who holds lock().
    View view()
    {
        View v;
        v.width = m_width;
        v.height = m_height;
        v.format = &m_format;
        v.stride = static_cast<std::ptrdiff_t>(m_stride);
        v.top = m_bits.data();
        // With 3 rows of 8 bytes stored bottom-up, the top row begins at byte 16 and the stride is
        // -8, so row 2 is found at byte 0.
        if (m_bottomUp) {
            v.top += static_cast<std::ptrdiff_t>(m_stride) * (m_height - 1);
            v.stride = -v.stride;
        }
        return v;
    }

    // Filled for DIB sections before their handle exists; GetObjectW hands it back.
    BITMAPINFOHEADER m_header {};

private:
    Format m_format;
    int m_width;
    int m_height;
    std::size_t m_stride;
    bool m_dib;
    bool m_bottomUp;
    std::mutex m_lock;
    std::vector<std::uint8_t> m_bits;
};

// A brush is hollow, solid or a pattern. The public pattern fields are filled by
// CreatePatternBrush before the brush gets its handle and are only read afterwards, so they need
// no lock.
class Brush : public GdiObject {
public:
    Brush(bool hollow, COLORREF color, bool stock)
        : GdiObject(GdiKind::Brush, stock)
        , m_hollow(hollow)
        , m_color(color)
    {
    }
    bool hollow() const { return m_hollow; }
    COLORREF color() const { return m_color; }

    // A pattern: colours of a colour bitmap, or the bits (0 or 1) of a
    // monochrome one, row by row.
    bool m_pattern = false;
    // Decides how m_patternPixels is read: true means bits that take the DC's text and background
    // colours at drawing time, false means finished colours.
    bool m_monoPattern = false;
    int m_patternWidth = 0;
    int m_patternHeight = 0;
    std::vector<COLORREF> m_patternPixels;
    // Kept only to be reported by GetObjectW. The pixels are copies, so the brush does not depend
    // on the bitmap staying alive.
    std::uint32_t m_patternBitmapId = 0;

private:
    bool m_hollow;
    COLORREF m_color;
};

class Pen : public GdiObject {
public:
    Pen(const LOGPEN& pen, bool stock)
        : GdiObject(GdiKind::Pen, stock)
        , m_log(pen)
    {
    }
    const LOGPEN& log() const { return m_log; }
    // A null pen is still a real object in the DC's pen slot; drawing code asks this before
    // stroking.
    bool null() const { return m_log.lopnStyle == PS_NULL; }
    // The width drawn: 1 for the one-pixel pens.
    int width() const { return std::max<LONG>(m_log.lopnWidth.x, 1); }

private:
    LOGPEN m_log;
};

// A font: its resolved face and metrics live with the text code.
class Font : public GdiObject {
public:
    Font(std::shared_ptr<const ui::detail::FontData> data, bool stock)
        : GdiObject(GdiKind::Font, stock)
        , m_data(std::move(data))
    {
    }
    std::shared_ptr<const ui::detail::FontData> m_data;
};

// A region behind a handle. Callers take a copy with get(), work on it unlocked and store it with
// set(); change() is for edits that must read and write in one step. The mutex is not recursive,
// so the function given to change() must not use the same object.
class RegionObject : public GdiObject {
public:
    explicit RegionObject(ui::Region region)
        : GdiObject(GdiKind::Region)
        , m_region(std::move(region))
    {
    }
    ui::Region get() const
    {
        std::lock_guard guard(m_lock);
        return m_region;
    }
    void set(ui::Region region)
    {
        std::lock_guard guard(m_lock);
        m_region = std::move(region);
    }
    template <class F> auto change(F f)
    {
        std::lock_guard guard(m_lock);
        return f(m_region);
    }

private:
    mutable std::mutex m_lock;
    ui::Region m_region;
};

// What a DC draws with; guarded by the DC's lock.
struct DcState {
    // Shared pointers, so a copy of the state keeps its bitmap and tools alive while it is drawn
    // with, even if another thread selects others or frees the DC meanwhile.
    std::shared_ptr<Bitmap> bitmap;
    std::shared_ptr<Brush> brush;
    std::shared_ptr<Pen> pen;
    // Null while the system font is selected.
    std::shared_ptr<Font> font;
    // Kept exactly as set and quantised to the target's format at drawing time, so the getters
    // return the colour that was given.
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    bool hasClip = false;
    // In device coordinates.
    ui::Region clipRegion;
    int rop2 = R2_COPYPEN;
    // Added to logical coordinates together with the DC's origin. The clip region is not moved by
    // it.
    POINT viewport { 0, 0 };
    // Where LineTo starts, in logical coordinates; a later change of the viewport origin therefore
    // shifts it on the surface.
    POINT position { 0, 0 };
};

// A window or memory DC. Where it draws is fixed at creation; what it draws with is the DcState,
// which drawing code copies as a whole so that the DC's lock is free again before pixels are
// locked.
class DeviceContext : public GdiObject {
public:
    DeviceContext(std::shared_ptr<ui::Surface> surface, POINT origin, ui::Region visible, HWND window)
        : GdiObject(GdiKind::DC)
        , m_surface(std::move(surface))
        , m_origin(origin)
        , m_visible(std::move(visible))
        , m_window(window)
    {
    }
    // Fixed at creation. A memory DC has no surface; it draws into its
    // selected bitmap.
    const std::shared_ptr<ui::Surface>& surface() const { return m_surface; }
    bool memory() const { return !m_surface; }
    // Position of device point 0,0 on the surface; the visible region next to it is already in
    // surface coordinates.
    POINT origin() const { return m_origin; }
    const ui::Region& visible() const { return m_visible; }
    HWND window() const { return m_window; }

    DcState state() const
    {
        std::lock_guard guard(m_lock);
        return m_state;
    }
    // Runs f with the DC locked and returns its result. f must not call anything that locks the
    // same DC again.
    template <class F> auto change(F f)
    {
        std::lock_guard guard(m_lock);
        return f(m_state);
    }

private:
    std::shared_ptr<ui::Surface> m_surface;
    POINT m_origin;
    ui::Region m_visible;
    HWND m_window;
    mutable std::mutex m_lock;
    DcState m_state;
};

// The screen's size, its surface and the ids of lazily made stock objects, all guarded by `lock`.
struct ScreenState {
    std::mutex lock;
    int width = 240;
    int height = 320;
    // Null until screenSurface is first called, and again after each successful setScreenSize.
    std::shared_ptr<ui::Surface> surface;
    // The stock brushes and pens, by GetStockObject index (the stock fonts
    // belong to the text code).
    std::array<std::uint32_t, NULL_PEN + 1> stockIds {};
    std::uint32_t defaultBitmapId = 0;
};

ScreenState& screenState()
{
    static NeverDestroyed<ScreenState> s;
    return *s;
}

// The lookups below give null for a stale handle or one of another kind, so callers need a single
// test for both.
std::shared_ptr<Brush> brushOf(HBRUSH brush) { return gdiObjectOf<Brush>(brush.id(), GdiKind::Brush); }
std::shared_ptr<Bitmap> bitmapOf(HBITMAP bitmap) { return gdiObjectOf<Bitmap>(bitmap.id(), GdiKind::Bitmap); }
std::shared_ptr<RegionObject> regionObjectOf(HRGN region)
{
    return gdiObjectOf<RegionObject>(region.id(), GdiKind::Region);
}
std::shared_ptr<DeviceContext> dcOf(HDC dc) { return gdiObjectOf<DeviceContext>(dc.id(), GdiKind::DC); }

// Counts a DC's hold on an object; false when the object may not be
// selected (pending delete, or a bitmap already selected elsewhere).
bool holdObject(GdiObject& object, bool exclusive)
{
    // A bitmap is selected exclusively, since two DCs must not draw into it independently. Stock
    // objects are exempt, because the default bitmap sits in every new memory DC at once. A hold
    // that succeeds must be paired with releaseObject.
    std::lock_guard guard(object.m_selectLock);
    if (object.m_deletePending || (exclusive && !object.stock() && object.m_selected > 0))
        return false;
    ++object.m_selected;
    return true;
}

void releaseObject(GdiObject& object)
{
    // The decision is made under m_selectLock and the removal after it. A brush selected in two
    // DCs and then deleted stays through the first release, with the count at 1, and loses its
    // handle at the second.
    bool remove = false;
    {
        std::lock_guard guard(object.m_selectLock);
        remove = --object.m_selected == 0 && object.m_deletePending;
    }
    if (remove)
        (void)handles::remove(object.id());
}

// The one DC whose calls are being written down. The id is atomic so that calls on other DCs can
// be passed over without taking the lock.
struct Recording {
    std::atomic<std::uint32_t> dcId { 0 };
    std::mutex lock;
    ui::GdiRecordSink sink;
};

Recording& recording()
{
    static NeverDestroyed<Recording> r;
    return *r;
}

std::shared_ptr<GdiObject> stockObject(int index);
std::shared_ptr<Brush> stockBrush(int index) { return std::static_pointer_cast<Brush>(stockObject(index)); }

std::shared_ptr<Bitmap> defaultBitmap()
{
    // The screen lock is held across the check and the creation, so two threads cannot both make
    // the bitmap.
    ScreenState& s = screenState();
    std::lock_guard guard(s.lock);
    std::shared_ptr<Bitmap> bitmap = gdiObjectOf<Bitmap>(s.defaultBitmapId, GdiKind::Bitmap);
    if (!bitmap) {
        // One monochrome pixel in a row of 2 bytes, which is rowBytes(1, 1, 2).
        bitmap = std::make_shared<Bitmap>(monoFormat(), 1, 1, 2, false, false, /*stock=*/true);
        s.defaultBitmapId = enter(bitmap);
    }
    return bitmap;
}

// A translation in 64 bits: viewport origin plus DC origin.
struct Offset {
    // Both parts are 32-bit values whose sum may not fit in 32 bits.
    long long x = 0;
    long long y = 0;
};

// Where a DC's drawing lands: locked pixels, the translation from logical
// to surface coordinates, and the clip in surface coordinates.
struct Target {
    // Holds the pixels for as long as the Target lives. The mutex belongs to the bitmap or
    // surface, so the DC and its state copy must be declared before the Target in order to outlive
    // it.
    std::unique_lock<std::mutex> lock;
    View view;
    // The view points at this member, so a filled Target must stay where it is and not be moved.
    Format format;
    Offset offset {};
    ui::Region clip;
};

// What a DC may draw on, in surface coordinates: its bitmap or its visible
// part of the surface, within its clip region.
ui::Region effectiveClip(const DeviceContext& dc, const DcState& state)
{
    // A memory DC is bounded by its bitmap, and without one the clip is empty. For a window DC the
    // cut to the surface matters, because the pixel accessors check no bounds and rely on this
    // region.
    ui::Region clip;
    if (dc.memory()) {
        if (state.bitmap)
            clip = ui::Region(RECT { 0, 0, state.bitmap->width(), state.bitmap->height() });
    } else {
        clip = dc.visible();
        clip.intersect(RECT { 0, 0, dc.surface()->width(), dc.surface()->height() });
    }
    if (state.hasClip) {
        // From device to surface coordinates: with the DC at 10,20 a clip of 0,0 to 50,50 becomes
        // 10,20 to 60,70.
        ui::Region region = state.clipRegion;
        region.offset(dc.origin().x, dc.origin().y);
        clip.intersect(region);
    }
    return clip;
}

// Logical to surface coordinates.
Offset logicalOffset(const DeviceContext& dc, const DcState& state)
{
    // One operand is widened before the addition, so the sum is made in 64 bits.
    return Offset { (long long)state.viewport.x + dc.origin().x,
        (long long)state.viewport.y + dc.origin().y };
}

// Brings sums made with an Offset back into a RECT, stopping at the limits instead of wrapping
// round.
LONG clampLong(long long v) { return LONG(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); }

// Locks a DC's pixels. `state` is the DC's state taken beforehand.
bool lockTarget(const DeviceContext& dc, const DcState& state, Target& t)
{
    // The state is passed in so that the DC's own lock is not held while the pixel lock is waited
    // for. Returns false only for a memory DC without a bitmap, and then nothing is locked.
    if (dc.memory()) {
        if (!state.bitmap)
            return false;
        // The lock comes first, as view() may be used only by its holder.
        t.lock = state.bitmap->lock();
        t.format = state.bitmap->format();
        t.view = state.bitmap->view();
    } else {
        ui::Surface& surface = *dc.surface();
        t.lock = surface.lock();
        // The view handles the 16-bit pixels as pairs of bytes, low byte first, which agrees with
        // the surface's own values on a little-endian host.
        t.view.top = reinterpret_cast<std::uint8_t*>(surface.data());
        t.view.width = surface.width();
        t.view.height = surface.height();
        t.view.stride = static_cast<std::ptrdiff_t>(surface.width()) * 2;
        t.format = screenFormat();
    }
    t.clip = effectiveClip(dc, state);
    // Replaces the pointer view() left to the bitmap's format, and supplies the one missing for a
    // surface.
    t.view.format = &t.format;
    t.offset = logicalOffset(dc, state);
    return true;
}

} // namespace

bool handles::isGdiObject(std::uint32_t id, GdiKind kind)
{
    std::shared_ptr<GdiObject> object = lookupAs<GdiObject>(id, HandleKind::Gdi);
    return object && (kind == GdiKind::Any || object->gdiKind() == kind);
}

namespace {

// A stock object by its GetStockObject index; null for an unknown index.
std::shared_ptr<GdiObject> stockObject(int index)
{
    // Indexed by the stock brush number. The last entry belongs to NULL_BRUSH, whose colour does
    // not matter as it is hollow.
    static constexpr COLORREF kBrushColors[]
        = { RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64), RGB(0, 0, 0), 0 };
    ScreenState& s = screenState();
    if (index < 0 || std::size_t(index) >= s.stockIds.size())
        return nullptr;
    std::lock_guard guard(s.lock);
    // A slot holds 0 until its object is first asked for. An id that no longer resolves is treated
    // the same way, and the slot gets a new object.
    std::uint32_t& id = s.stockIds[static_cast<std::size_t>(index)];
    std::shared_ptr<GdiObject> object = handles::lookupAs<GdiObject>(id, HandleKind::Gdi);
    if (object)
        return object;
    // The stock numbers run on from brushes to pens, so whatever follows NULL_BRUSH within the
    // table is a pen.
    if (index <= NULL_BRUSH) {
        object = std::make_shared<Brush>(index == NULL_BRUSH, kBrushColors[index], /*stock=*/true);
    } else {
        const LOGPEN pen { UINT(index == NULL_PEN ? PS_NULL : PS_SOLID), POINT { 0, 0 },
            index == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0) };
        object = std::make_shared<Pen>(pen, /*stock=*/true);
    }
    id = enter(object);
    return object;
}

HDC newDc(std::shared_ptr<ui::Surface> surface, POINT origin, const ui::Region& visible, HWND window)
{
    // Must be read before `surface` is moved into the DC.
    const bool memory = !surface;
    auto dc = std::make_shared<DeviceContext>(std::move(surface), origin, visible, window);
    // Stock objects cannot be refused by holdObject, as they are never marked for deletion and are
    // exempt from exclusivity, so the results of the three holds are ignored.
    std::shared_ptr<Brush> brush = stockBrush(WHITE_BRUSH);
    auto pen = std::static_pointer_cast<Pen>(stockObject(BLACK_PEN));
    std::shared_ptr<Bitmap> bitmap = memory ? defaultBitmap() : nullptr;
    (void)holdObject(*brush, false);
    (void)holdObject(*pen, false);
    if (bitmap)
        (void)holdObject(*bitmap, true);
    // The state is complete before the DC gets its handle, so nobody can find it half set up.
    dc->change([&](DcState& st) {
        st.brush = brush;
        st.pen = pen;
        st.bitmap = bitmap;
    });
    const std::uint32_t id = enter(dc);
    // No handle means nobody can free the DC later, so the holds counted above are given back
    // here.
    if (id == 0) {
        releaseObject(*brush);
        releaseObject(*pen);
        if (bitmap)
            releaseObject(*bitmap);
    }
    return HDC::fromId(id);
}

bool freeDc(HDC handle)
{
    std::shared_ptr<DeviceContext> dc = dcOf(handle);
    // The handle is removed before the state is touched; if that fails, the holds stay as they
    // are.
    if (!dc || !handles::remove(handle.id()))
        return false;
    // Takes the tools out under the DC's lock and releases them after it, so releaseObject does
    // not run inside that lock.
    DcState st = dc->change([](DcState& state) {
        DcState old = state;
        state.brush.reset();
        state.pen.reset();
        state.font.reset();
        state.bitmap.reset();
        return old;
    });
    // The font is null while the system font is selected, and a window DC has no bitmap; neither
    // has a hold to give back.
    for (GdiObject* object : { static_cast<GdiObject*>(st.brush.get()), static_cast<GdiObject*>(st.pen.get()),
             static_cast<GdiObject*>(st.font.get()), static_cast<GdiObject*>(st.bitmap.get()) })
        if (object)
            releaseObject(*object);
    return true;
}

// A rectangle in 64-bit coordinates, right and bottom excluded.
struct Box {
    // Wide enough that the sum of a position and an extent, both 32 bits, cannot overflow.
    long long left = 0;
    long long top = 0;
    long long right = 0;
    long long bottom = 0;
};

// One bit of the result per combination of pattern, source and
// destination bits: bit (P << 2 | S << 1 | D) of the code.
inline std::uint32_t rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    // Works on all bits of the values at once. In 0xCC the bits 2, 3, 6 and 7 are set, exactly the
    // combinations with S = 1, so the result is s. Inverting codes also set bits above the
    // format's width, which the caller masks off.
    switch (code) {
    case 0x00:
        return 0;
    case 0xFF:
        return ~0u;
    case 0xCC:
        return s;
    case 0x33:
        return ~s;
    case 0x66:
        return s ^ d;
    case 0x88:
        return s & d;
    case 0xEE:
        return s | d;
    case 0x22:
        return d & ~s;
    case 0x55:
        return ~d;
    case 0xF0:
        return p;
    case 0x5A:
        return p ^ d;
    default:
        break;
    }
    // Any other code is the OR of its set combinations, each an AND of the three inputs, inverted
    // where the combination has a 0.
    std::uint32_t r = 0;
    for (int i = 0; i < 8; ++i)
        if ((code >> i) & 1)
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}

// An input matters if swapping its bit changes the result somewhere. For 0xF0, (0x3C ^ 0xF0) &
// 0x33 is 0, so the source is not needed; for 0xCC the same sum gives 0x33. The pattern and
// destination tests compare bits 4 and 1 apart in the same way.
bool ropUsesSource(std::uint8_t code) { return (((code >> 2) ^ code) & 0x33) != 0; }
bool ropUsesPattern(std::uint8_t code) { return (((code >> 4) ^ code) & 0x0F) != 0; }
bool ropUsesDest(std::uint8_t code) { return (((code >> 1) ^ code) & 0x55) != 0; }

// The pattern of a brush in a target's pixel values, tiled from device 0,0.
struct Pattern {
    // As it stands a Pattern is one pixel of value 0, which paintSpans treats as a solid ink.
    int width = 1;
    int height = 1;
    std::vector<std::uint32_t> values { 0 };

    std::uint32_t at(long long x, long long y) const
    {
        // The remainder of a negative number is negative in C++, so the width is added and the
        // remainder taken again: x = -3 with width 8 gives 5, and the tiling goes on without a
        // seam to the left of the origin.
        const long long px = ((x % width) + width) % width;
        const long long py = ((y % height) + height) % height;
        return values[static_cast<std::size_t>(py * width + px)];
    }
};

Pattern patternFor(const Brush& brush, const Format& f, const DcState& st)
{
    // Callers test for a hollow brush first; this function would give it the ink of its colour
    // field.
    Pattern p;
    if (!brush.m_pattern) {
        p.values[0] = toValue(f, brush.color());
        return p;
    }
    p.width = brush.m_patternWidth;
    p.height = brush.m_patternHeight;
    p.values.resize(brush.m_patternPixels.size());
    const std::uint32_t text = toValue(f, st.text), bk = toValue(f, st.bk);
    for (std::size_t i = 0; i < p.values.size(); ++i) {
        // A monochrome pattern takes the DC's colours, 0 the text colour and 1 the background,
        // except on a monochrome target, which gets the bits unchanged.
        if (brush.m_monoPattern)
            p.values[i] = f.mono() ? brush.m_patternPixels[i] : (brush.m_patternPixels[i] ? bk : text);
        else
            p.values[i] = toValue(f, brush.m_patternPixels[i]);
    }
    return p;
}

// The source of a blit, read under the source's lock and converted to the
// destination's pixel values. Pixels outside the source bitmap are absent.
struct SourcePixels {
    // Empty by default, so get() finds nothing when no part of the source could be read.
    Box area {}; // logical coordinates of the source DC
    std::vector<std::uint32_t> values;

    bool get(long long x, long long y, std::uint32_t& v) const
    {
        // False leaves it to the caller to skip the pixel; the blit then keeps the destination as
        // it was.
        if (x < area.left || y < area.top || x >= area.right || y >= area.bottom)
            return false;
        v = values[static_cast<std::size_t>((y - area.top) * (area.right - area.left) + (x - area.left))];
        return true;
    }
};

// Reads the part of `want` (source logical coordinates) that lies in the
// source's pixels.
bool readSource(const DeviceContext& src, const Box& want, const Format& destFormat, const DcState& destState,
    SourcePixels& out);

} // namespace

namespace ui {

Surface::Surface(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0)
{
}

void Surface::fill(const RECT& rect, const Region& clip, std::uint16_t pixel)
{
    // The rectangle is cut to the surface before the clip is applied, so the loop needs no bounds
    // check whatever region it is given.
    Region area(rectIntersect(rect, RECT { 0, 0, m_width, m_height }));
    area.intersect(clip);
    std::lock_guard guard(m_lock);
    for (const RECT& r : area.rects())
        for (LONG y = r.top; y < r.bottom; ++y)
            std::fill_n(m_pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_width + r.left,
                r.right - r.left, pixel);
}

std::uint16_t Surface::pixel(int x, int y) const
{
    // 0 outside the surface, which a caller cannot tell from a black pixel.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    std::lock_guard guard(m_lock);
    return m_pixels[static_cast<std::size_t>(y) * m_width + x];
}

std::vector<std::uint16_t> Surface::pixels() const
{
    std::lock_guard guard(m_lock);
    return m_pixels;
}

// Made on first use in the size set by then. Callers share ownership, so a DC can go on using a
// surface that has been replaced.
std::shared_ptr<Surface> screenSurface()
{
    ScreenState& s = screenState();
    std::lock_guard guard(s.lock);
    if (!s.surface)
        s.surface = std::make_shared<Surface>(s.width, s.height);
    return s.surface;
}

SIZE screenSize()
{
    ScreenState& s = screenState();
    std::lock_guard guard(s.lock);
    return SIZE { s.width, s.height };
}

// Accepts only the exact texts in the table; otherwise width and height are left alone. The sizes
// must be kept in step with those setScreenSize accepts.
bool parseScreenSize(const char* text, int& width, int& height)
{
    static constexpr struct {
        const char* text;
        int width;
        int height;
    } kSizes[] = { { "240x320", 240, 320 }, { "320x240", 320, 240 }, { "480x640", 480, 640 } };
    if (!text)
        return false;
    for (const auto& size : kSizes)
        if (std::strcmp(text, size.text) == 0) {
            width = size.width;
            height = size.height;
            return true;
        }
    return false;
}

bool setScreenSize(int width, int height)
{
    const bool known = (width == 240 && height == 320) || (width == 320 && height == 240)
        || (width == 480 && height == 640);
    if (!known)
        return false;
    {
        ScreenState& s = screenState();
        std::lock_guard guard(s.lock);
        s.width = width;
        s.height = height;
        // The next screenSurface call makes a blank surface of the new size. DCs made earlier keep
        // the old one and draw into it unseen.
        s.surface.reset();
    }
    // Called after the block above has released the screen lock.
    device::setWorkArea(RECT { 0, 0, width, height });
    return true;
}

void resetScreenForTests()
{
    if (!setScreenSize(240, 320))
        return;
}

HBRUSH createStockBrush(COLORREF color)
{
    // Makes a new brush on each call. Being stock, it is refused by DeleteObject and stays for the
    // life of the program.
    return HBRUSH::fromId(enter(std::make_shared<Brush>(false, color, /*stock=*/true)));
}

HDC createDc(std::shared_ptr<Surface> surface, POINT origin, const Region& visible, HWND window)
{
    return newDc(std::move(surface), origin, visible, window);
}

bool releaseDc(HDC dc) { return freeDc(dc); }

HWND dcWindow(HDC dc)
{
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    return context ? context->window() : HWND {};
}

void setGdiRecording(HDC dc, GdiRecordSink sink)
{
    Recording& r = recording();
    std::lock_guard guard(r.lock);
    // Both a DC and a sink are needed; a call with either missing ends the recording. There is one
    // recording, so starting another replaces it.
    const bool on = dc && sink;
    r.sink = on ? std::move(sink) : nullptr;
    // Relaxed order is enough, because record() uses this id only as a first test and repeats it
    // under the lock.
    r.dcId.store(on ? dc.id() : 0, std::memory_order_relaxed);
}

Region dcVisibleRegion(HDC dc)
{
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    return context ? context->visible() : Region {};
}

bool regionOf(HRGN handle, Region& region)
{
    std::shared_ptr<RegionObject> r = regionObjectOf(handle);
    if (!r)
        return false;
    region = r->get();
    return true;
}

} // namespace ui
} // namespace platform

namespace platform {
namespace {

// Passes a line built by `make` to the sink when `dc` is being recorded.
template <class F> void record(HDC dc, F make)
{
    // `make` runs only for the recorded DC, so others do not pay for building the text. The sink
    // is called with the lock held and must therefore neither draw on the recorded DC nor change
    // the recording.
    Recording& r = recording();
    const std::uint32_t id = r.dcId.load(std::memory_order_relaxed);
    if (id == 0 || id != dc.id())
        return;
    std::lock_guard guard(r.lock);
    // Tested again, as the recording may have been switched between the first test and the lock.
    if (r.sink && r.dcId.load(std::memory_order_relaxed) == dc.id())
        r.sink(make());
}

std::string ropText(DWORD rop)
{
    // Enough for "0x", the 8 digits of a full DWORD and the end mark. SRCCOPY gives 0xcc0020.
    char text[16];
    std::snprintf(text, sizeof text, "0x%06x", unsigned(rop));
    return text;
}

std::string pair(long long a, long long b, char separator)
{
    return std::to_string(a) + separator + std::to_string(b);
}

// How source values become destination values.
enum class Conversion { Same, MonoToColour, ColourToMono, ByColour };

Conversion conversionOf(const Format& from, const Format& to)
{
    // Order matters: the monochrome cases go by the DCs' colours and not by the palette, so they
    // are settled before formats are compared. Two monochrome bitmaps copy bit for bit even if
    // their palettes differ.
    if (from.mono() && !to.mono())
        return Conversion::MonoToColour;
    if (!from.mono() && to.mono())
        return Conversion::ColourToMono;
    if (from.mono() || from == to)
        return Conversion::Same;
    return Conversion::ByColour;
}

bool readSource(const DeviceContext& src, const Box& want, const Format& destFormat, const DcState& destState,
    SourcePixels& out)
{

    // Copies the wanted pixels row by row and converts them in place. The source's lock ends with
    // this function, which lets blit lock the destination afterwards even when both are the same
    // bitmap.
    const DcState st = src.state();
    Target t;
    if (!lockTarget(src, st, t))
        return false;
    // Cut to the extent of the source's pixels, not to its clip or visible region. Without this,
    // getRow would read outside the buffer.
    const Box onSurface { std::max<long long>(want.left + t.offset.x, 0),
        std::max<long long>(want.top + t.offset.y, 0),
        std::min<long long>(want.right + t.offset.x, t.view.width),
        std::min<long long>(want.bottom + t.offset.y, t.view.height) };
    // Nothing to read is no failure: the area stays empty and the blit then touches no pixel.
    if (onSurface.right <= onSurface.left || onSurface.bottom <= onSurface.top)
        return true;
    out.area = Box { onSurface.left - t.offset.x, onSurface.top - t.offset.y, onSurface.right - t.offset.x,
        onSurface.bottom - t.offset.y };
    // The source's background is quantised in the source's own format, so that it can be compared
    // with raw pixel values below.
    const std::uint32_t srcBk = toValue(t.format, st.bk);
    const std::uint32_t destText = toValue(destFormat, destState.text);
    const std::uint32_t destBk = toValue(destFormat, destState.bk);
    const Conversion conversion = conversionOf(t.format, destFormat);
    const int width = int(onSurface.right - onSurface.left);
    out.values.resize(static_cast<std::size_t>(width) * std::size_t(onSurface.bottom - onSurface.top));
    const ValueConverter convert(t.format, destFormat);
    std::uint32_t* row = out.values.data();
    for (long long y = onSurface.top; y < onSurface.bottom; ++y, row += width) {
        t.view.getRow(int(onSurface.left), int(y), width, row);
        switch (conversion) {
        case Conversion::Same:
            break;
        case Conversion::MonoToColour:
            // 1 becomes the background and 0 the text colour of the destination DC, not the
            // source's.
            for (int i = 0; i < width; ++i)
                row[i] = row[i] ? destBk : destText;
            break;
        case Conversion::ColourToMono:
            // Only pixels of exactly the source's background value become 1; there is no
            // nearest-colour search here.
            for (int i = 0; i < width; ++i)
                row[i] = row[i] == srcBk ? 1u : 0u;
            break;
        case Conversion::ByColour:
            for (int i = 0; i < width; ++i)
                row[i] = convert(row[i]);
            break;
        }
    }
    return true;
}

// Maps destination index i of `count` to a source index of `sourceCount`:
// the destination pixel's centre, truncated.
inline long long stretchIndex(long long i, long long count, long long sourceCount, bool mirror)
{
    // Enlarging 2 pixels to 4 gives the indices 0, 0, 1, 1; shrinking 4 to 2 gives 1 and 3. The
    // result stays below sourceCount for i below count, and mirroring counts from the other end.
    const long long j = ((2 * i + 1) * sourceCount) / (2 * count);
    return mirror ? sourceCount - 1 - j : j;
}

// An unstretched blit, a whole row at a time: the source pixel of surface
// point (x, y) is (x + dx, y + dy) in source logical coordinates.
void blitRows(Target& t, const ui::Region& clip, std::uint8_t code, const Pattern* pattern,
    const SourcePixels* source, bool useDest, POINT origin, long long dx, long long dy)
{
    // Inversions set bits above the format's width, which have to go before the row is stored.
    const std::uint32_t mask = t.format.valueMask();
    // Kept outside the loops so that their memory is reused from row to row.
    std::vector<std::uint32_t> dest, out, pat;
    const long long sourceWidth = source ? source->area.right - source->area.left : 0;
    for (const RECT& r : clip.rects()) {
        for (LONG py = r.top; py < r.bottom; ++py) {
            long long x0 = r.left, x1 = r.right;
            const std::uint32_t* s = nullptr;
            if (source) {
                const long long sy = py + dy;
                if (sy < source->area.top || sy >= source->area.bottom)
                    continue;
                // The span is narrowed to the columns the source has, so destination pixels
                // without a source pixel keep their value. Rows without one are skipped just
                // above.
                x0 = std::max(x0, source->area.left - dx);
                x1 = std::min(x1, source->area.right - dx);
                if (x0 >= x1)
                    continue;
                s = source->values.data()
                    + static_cast<std::size_t>(
                        (sy - source->area.top) * sourceWidth + (x0 + dx - source->area.left));
            }
            const int n = int(x1 - x0);
            out.resize(std::size_t(n));
            std::uint32_t* o = out.data();
            const std::uint32_t* d = nullptr;
            if (useDest) {
                // Read only if the code depends on the destination; otherwise d stays null.
                dest.resize(std::size_t(n));
                t.view.getRow(int(x0), py, n, dest.data());
                d = dest.data();
            }
            const std::uint32_t* p = nullptr;
            if (pattern) {
                pat.resize(std::size_t(n));
                // Tiled from the DC's origin on the surface, so a pattern keeps its place in the
                // window when the window is moved.
                for (int i = 0; i < n; ++i)
                    pat[std::size_t(i)] = pattern->at(x0 + i - origin.x, py - origin.y);
                p = pat.data();
            }
            // The listed codes use the source, and those after 0xCC the destination too, so s and
            // d are set in those cases.
            switch (code) {
            case 0xCC:
                std::copy_n(s, n, o);
                break;
            case 0x66:
                for (int i = 0; i < n; ++i)
                    o[i] = s[i] ^ d[i];
                break;
            case 0x88:
                for (int i = 0; i < n; ++i)
                    o[i] = s[i] & d[i];
                break;
            case 0xEE:
                for (int i = 0; i < n; ++i)
                    o[i] = s[i] | d[i];
                break;
            case 0x22:
                for (int i = 0; i < n; ++i)
                    o[i] = d[i] & ~s[i] & mask;
                break;
            default:
                // A missing row counts as 0, which cannot affect the result since the code does
                // not depend on it. On 16 bpp, code 0x33 turns 0x1234 into 0xFFFFEDCB and the mask
                // leaves 0xEDCB.
                for (int i = 0; i < n; ++i)
                    o[i] = rop3(code, p ? p[i] : 0, s ? s[i] : 0, d ? d[i] : 0) & mask;
                break;
            }
            t.view.setRow(int(x0), py, n, o);
        }
    }
}

bool blit(HDC destHandle, long long x, long long y, long long w, long long h, HDC srcHandle, long long xs,
    long long ys, long long ws, long long hs, DWORD rop)
{
    std::shared_ptr<DeviceContext> dest = dcOf(destHandle);
    if (!dest)
        return false;
    // The operation's truth table is the third byte of the DWORD: 0xCC for SRCCOPY, 0x00CC0020.
    const std::uint8_t code = std::uint8_t(rop >> 16);
    const bool useSource = ropUsesSource(code);
    const bool usePattern = ropUsesPattern(code);
    const bool useDest = ropUsesDest(code);
    // The source handle is looked up only if the code needs it, so PatBlt can pass none.
    std::shared_ptr<DeviceContext> src = useSource ? dcOf(srcHandle) : nullptr;
    if (useSource && !src)
        return false;
    // An extent of zero succeeds without drawing, and leaves the divisions in stretchIndex without
    // a zero divisor.
    if (w == 0 || h == 0 || (useSource && (ws == 0 || hs == 0)))
        return true;
    const DcState st = dest->state();

    // The destination's format decides the conversion; read it before
    // taking the source's pixels so that no two pixel locks are held at once.
    Format destFormat = dest->memory() ? (st.bitmap ? st.bitmap->format() : monoFormat()) : screenFormat();

    // A negative extent runs backwards from its start. If source and destination both do so, the
    // reversals cancel and the image is not mirrored.
    const bool mirrorX = (w < 0) != (ws < 0);
    const bool mirrorY = (h < 0) != (hs < 0);
    // Brought into left-to-right order: x = 10 with w = -4 covers the pixels 6 to 9.
    const Box d { std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h) };
    const Box sr { std::min(xs, xs + ws), std::min(ys, ys + hs), std::max(xs, xs + ws),
        std::max(ys, ys + hs) };
    const long long dw = d.right - d.left, dh = d.bottom - d.top;
    const long long sw = sr.right - sr.left, sh = sr.bottom - sr.top;

    SourcePixels source;
    if (useSource && !readSource(*src, sr, destFormat, st, source))
        return false;

    Target t;
    // Uses the same state copy from which destFormat was taken, so the converted source values fit
    // the pixels locked here.
    if (!lockTarget(*dest, st, t))
        return false;
    Pattern pattern;
    if (usePattern) {
        // A hollow or missing brush takes part in the operation as pattern value 0.
        if (!st.brush || st.brush->hollow())
            pattern.values[0] = 0;
        else
            pattern = patternFor(*st.brush, t.format, st);
    }
    const std::uint32_t mask = t.format.valueMask();
    const POINT o = dest->origin();
    // Destination rectangle on the surface, clipped before any pixel is
    // walked.
    const long long left = d.left + t.offset.x, top = d.top + t.offset.y;
    const Box area { std::max<long long>(left, INT32_MIN), std::max<long long>(top, INT32_MIN),
        std::min<long long>(d.right + t.offset.x, INT32_MAX),
        std::min<long long>(d.bottom + t.offset.y, INT32_MAX) };
    if (area.right <= area.left || area.bottom <= area.top)
        return true;
    ui::Region clip = t.clip;
    clip.intersect(RECT { LONG(area.left), LONG(area.top), LONG(area.right), LONG(area.bottom) });
    // Mirroring needs the per-pixel loop even when the sizes agree, since blitRows walks source
    // and destination in the same direction.
    const bool stretched = useSource && (dw != sw || dh != sh || mirrorX || mirrorY);
    if (!stretched) {
        // The difference that leads from surface to source: with the source at 5 and the
        // destination at 100, dx is -95, so surface column 103 takes source column 8.
        blitRows(t, clip, code, usePattern ? &pattern : nullptr, useSource ? &source : nullptr, useDest, o,
            sr.left - left, sr.top - top);
        return true;
    }
    // The source column of every destination column in the clip.
    const RECT bounds = clip.bounds();
    std::vector<long long> columns(static_cast<std::size_t>(bounds.right - bounds.left));
    // Counted from the full rectangle's left edge, not the clip's, so a partly covered stretch
    // shows the same pixels as an uncovered one.
    for (LONG px = bounds.left; px < bounds.right; ++px)
        columns[std::size_t(px - bounds.left)] = sr.left + stretchIndex(px - left, dw, sw, mirrorX);
    for (const RECT& r : clip.rects()) {
        for (LONG py = r.top; py < r.bottom; ++py) {
            const long long sy = sr.top + stretchIndex(py - top, dh, sh, mirrorY);
            if (sy < source.area.top || sy >= source.area.bottom)
                continue;
            for (LONG px = r.left; px < r.right; ++px) {
                // Where the source has no pixel the destination is left alone, as in blitRows.
                std::uint32_t sv = 0;
                if (!source.get(columns[std::size_t(px - bounds.left)], sy, sv))
                    continue;
                const std::uint32_t pv = usePattern ? pattern.at(px - o.x, py - o.y) : 0;
                const std::uint32_t dv = useDest ? t.view.get(px, py) : 0;
                t.view.set(px, py, rop3(code, pv, sv, dv) & mask);
            }
        }
    }
    return true;
}

// Logical to surface coordinates of a point; false outside the clip.
template <class F> bool atPixel(HDC handle, int x, int y, F f)
{
    // f runs with the pixels locked and coordinates already checked. False covers a stale DC, a DC
    // without pixels and a point outside the clip.
    std::shared_ptr<DeviceContext> dc = dcOf(handle);
    if (!dc)
        return false;
    const DcState st = dc->state();
    Target t;
    if (!lockTarget(*dc, st, t))
        return false;
    // Compared in 64 bits, and only then narrowed for the clip test and the call.
    const long long sx = (long long)x + t.offset.x, sy = (long long)y + t.offset.y;
    if (sx < 0 || sy < 0 || sx >= t.view.width || sy >= t.view.height || !t.clip.contains(LONG(sx), LONG(sy)))
        return false;
    f(t, int(sx), int(sy));
    return true;
}

std::size_t rowBytes(std::uint64_t width, int bpp, int align)
{
    // Rounds a row up to a multiple of `align` bytes: 17 pixels at 1 bpp aligned to 2 take 4
    // bytes, and 3 pixels at 24 bpp aligned to 4 take 12.
    const std::uint64_t bits = width * std::uint64_t(bpp);
    const std::uint64_t alignBits = std::uint64_t(align) * 8;
    return static_cast<std::size_t>((bits + alignBits - 1) / alignBits * std::uint64_t(align));
}

bool sizeAllowed(long long width, long long height, int bpp, int align)
{
    // Refuses empty and negative sizes before anything is multiplied. A 480 by 640 bitmap at 16
    // bpp needs 960 * 640 = 614400 bytes and is well within the limit.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    return std::uint64_t(rowBytes(std::uint64_t(width), bpp, align)) * std::uint64_t(height)
        <= kMaxBitmapBytes;
}

HBITMAP newBitmap(std::shared_ptr<Bitmap> bitmap) { return HBITMAP::fromId(enter(std::move(bitmap))); }

std::shared_ptr<Bitmap> makeDeviceBitmap(const Format& format, int width, int height)
{
    // Device bitmaps have rows padded to 2 bytes, DIB sections to 4. Null when the size is
    // refused.
    if (!sizeAllowed(width, height, format.bpp, 2))
        return nullptr;
    return std::make_shared<Bitmap>(
        format, width, height, rowBytes(std::uint64_t(width), format.bpp, 2), false, false);
}

// The DC's attributes, changed under its lock; `fallback` for a stale DC.
template <class R, class F> R withState(HDC handle, R fallback, F f)
{
    // f runs under the DC's lock, so setters that exchange a value return the one they actually
    // replaced.
    std::shared_ptr<DeviceContext> dc = dcOf(handle);
    if (!dc)
        return fallback;
    return dc->change(f);
}

using ui::raster::Span;

// A binary raster operation (SetROP2) on pen or brush value p and
// destination value d: bit (p << 1 | d) of mode - 1 is the result for one
// pair of bits.
inline std::uint32_t rop2(int mode, std::uint32_t p, std::uint32_t d)
{
    switch (mode) {
    case R2_COPYPEN:
        return p;
    case R2_NOT:
        return ~d;
    case R2_XORPEN:
        return p ^ d;
    case R2_NOP:
        return d;
    default:
        break;
    }
    // For R2_MASKPEN, mode 9, the table is 8: only bit 3 is set, the case where both bits are 1,
    // so the result is p & d. SetROP2 keeps the mode between 1 and 16, and the table thus within 4
    // bits.
    const unsigned table = unsigned(mode - 1);
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 4; ++i)
        if ((table >> i) & 1u)
            r |= ((i & 2u) ? p : ~p) & ((i & 1u) ? d : ~d);
    return r;
}

// Paints spans (surface coordinates) with `ink` in a ROP2 mode inside the
// target's clip. Patterns are tiled from the DC's origin.
void paintSpans(Target& t, const std::vector<Span>& spans, const Pattern& ink, POINT origin, int mode)
{
    const std::uint32_t mask = t.format.valueMask();
    // A single value needs no tiling arithmetic per pixel.
    const bool solid = ink.width == 1 && ink.height == 1;
    // The four modes named ignore the destination. For them the row buffer may hold leftovers,
    // which rop2 reads but which cannot change its result.
    const bool readsDest
        = mode != R2_COPYPEN && mode != R2_NOTCOPYPEN && mode != R2_BLACK && mode != R2_WHITE;
    std::vector<std::uint32_t> row;
    // Each span is cut against each rectangle of the clip. A pixel that occurs in two spans is
    // painted twice, which undoes itself in a mode such as R2_XORPEN, so callers building outline
    // and inside keep them apart.
    for (const Span& s : spans)
        for (const RECT& c : t.clip.rects()) {
            if (s.y < c.top || s.y >= c.bottom)
                continue;
            const int x0 = std::max<int>(s.x0, c.left), x1 = std::min<int>(s.x1, c.right);
            if (x0 >= x1)
                continue;
            const int n = x1 - x0;
            row.resize(std::size_t(n));
            if (readsDest)
                t.view.getRow(x0, s.y, n, row.data());
            for (int i = 0; i < n; ++i) {
                const std::uint32_t p = solid ? ink.values[0] : ink.at(x0 + i - origin.x, s.y - origin.y);
                row[std::size_t(i)] = rop2(mode, p, row[std::size_t(i)]) & mask;
            }
            t.view.setRow(x0, s.y, n, row.data());
        }
}

ui::raster::Box boundsOf(const ui::Region& clip)
{
    // Only the box around the clip: it keeps the rasteriser from producing far-off spans, and
    // paintSpans does the exact clipping.
    const RECT b = clip.bounds();
    return ui::raster::Box { b.left, b.top, b.right, b.bottom };
}

// The pixels of a rectangle (surface coordinates) as spans within bounds.
void rectSpans(const ui::raster::Box& r, const ui::raster::Box& bounds, std::vector<Span>& out)
{
    // The bounds also limit the loop and keep the narrowing to int in range for very large
    // rectangles. A rectangle with right before left gives no spans.
    const long long x0 = std::max(r.left, bounds.left), x1 = std::min(r.right, bounds.right);
    if (x0 >= x1)
        return;
    for (long long y = std::max(r.top, bounds.top); y < std::min(r.bottom, bounds.bottom); ++y)
        out.push_back(Span { int(y), int(x0), int(x1) });
}

// Runs draw(target, state, origin) on a DC's locked pixels; false for a
// stale DC or one without pixels.
template <class F> bool drawOn(HDC handle, F draw)
{
    // The state is copied before the pixels are locked. `draw` runs under that pixel lock and must
    // not start another drawing call on the same pixels, which would wait for itself.
    std::shared_ptr<DeviceContext> dc = dcOf(handle);
    if (!dc)
        return false;
    const DcState st = dc->state();
    Target t;
    if (!lockTarget(*dc, st, t))
        return false;
    draw(t, st, dc->origin());
    return true;
}

Pattern solidInk(const Format& f, COLORREF color)
{
    Pattern p;
    p.values[0] = toValue(f, color);
    return p;
}

// Drawing with a null pen or hollow brush is skipped altogether, whatever the raster mode.
bool drawsPen(const DcState& st) { return st.pen && !st.pen->null(); }
bool drawsBrush(const DcState& st) { return st.brush && !st.brush->hollow(); }

ui::raster::Point toSurface(const Target& t, long long x, long long y)
{
    return ui::raster::Point { x + t.offset.x, y + t.offset.y };
}

// The points of a polyline or polygon in the target's pixels.
std::vector<ui::raster::Point> toSurface(const Target& t, const POINT* points, int count)
{
    std::vector<ui::raster::Point> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        out.push_back(toSurface(t, points[i].x, points[i].y));
    return out;
}

// Strokes a line through surface points with the DC's pen.
void stroke(
    Target& t, const DcState& st, POINT origin, const std::vector<ui::raster::Point>& points, bool closed)
{
    // Thin pens are drawn segment by segment, wide ones as a single figure from all points.
    if (!drawsPen(st) || points.empty())
        return;
    const ui::raster::Box bounds = boundsOf(t.clip);
    std::vector<Span> spans;
    if (st.pen->width() <= 1) {
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            ui::raster::thinLine(points[i], points[i + 1], bounds, spans);
        // With two points the closing segment would retrace the first one and, in an XOR mode,
        // wipe it out.
        if (closed && points.size() > 2)
            ui::raster::thinLine(points.back(), points.front(), bounds, spans);
    } else {
        ui::raster::wideLine(points.data(), points.size(), closed, st.pen->width(), bounds, spans);
    }
    paintSpans(t, spans, solidInk(t.format, st.pen->log().lopnColor), origin, st.rop2);
}

enum class Shape { Rectangle, RoundRect, Ellipse };

// Rectangle, RoundRect and Ellipse: the outline with the pen, the inside
// with the brush, each pixel painted once.
bool drawShape(HDC handle, Shape shape, long long left, long long top, long long right, long long bottom,
    long long cornerWidth, long long cornerHeight)
{
    using ui::raster::Box;
    // The corners may come in either order; they are sorted before conversion to surface
    // coordinates.
    return drawOn(handle, [&](Target& t, const DcState& st, POINT origin) {
        const ui::raster::Point a = toSurface(t, std::min(left, right), std::min(top, bottom));
        const ui::raster::Point b = toSurface(t, std::max(left, right), std::max(top, bottom));
        const Box box { a.x, a.y, b.x, b.y };
        const Box bounds = boundsOf(t.clip);
        // Corner sizes of a box of this shape, grown by `grow` pixels.
        auto cornersOf = [&](const Box& bx, long long grow, long long& cw, long long& ch) {
            // An ellipse is a round rectangle whose corners span the whole box. A plain rectangle
            // has square corners unless grown by a wide pen, and negative sizes are cut to 0.
            if (shape == Shape::Ellipse) {
                cw = bx.right - bx.left;
                ch = bx.bottom - bx.top;
            } else if (shape == Shape::RoundRect) {
                cw = std::max<long long>(cornerWidth + grow, 0);
                ch = std::max<long long>(cornerHeight + grow, 0);
            } else {
                cw = ch = std::max<long long>(grow, 0);
            }
        };
        std::vector<Span> inside, outline;
        long long cw, ch;
        if (!drawsPen(st)) {
            // Without a pen the shape is one pixel narrower and lower, the space the outline would
            // have shared.
            const Box smaller { box.left, box.top, box.right - 1, box.bottom - 1 };
            cornersOf(smaller, 0, cw, ch);
            ui::raster::roundRect(smaller, cw, ch, bounds, nullptr, inside);
        } else if (st.pen->width() <= 1) {
            cornersOf(box, 0, cw, ch);
            // One pass gives the outline and the inside as separate spans, so no pixel gets both
            // pen and brush.
            ui::raster::roundRect(box, cw, ch, bounds, &outline, inside);
        } else {
            // The pen is centred on the one-pixel outline: `out` pixels
            // outside it, the rest inside, its outer corners rounded.
            const long long w = st.pen->width(), out = w / 2, in = w - out;
            const Box outer { box.left - out, box.top - out, box.right + out, box.bottom + out };
            const Box inner { box.left + in, box.top + in, box.right - in, box.bottom - in };
            std::vector<Span> whole;
            cornersOf(outer, w, cw, ch);
            ui::raster::roundRect(outer, cw, ch, bounds, nullptr, whole);
            cornersOf(inner, -w, cw, ch);
            ui::raster::roundRect(inner, cw, ch, bounds, nullptr, inside);
            // What remains of the outer shape without the inner one is the band of the pen, free
            // of pixels the brush paints.
            ui::raster::subtract(whole, inside, outline);
        }
        if (drawsBrush(st))
            paintSpans(t, inside, patternFor(*st.brush, t.format, st), origin, st.rop2);
        if (drawsPen(st))
            paintSpans(t, outline, solidInk(t.format, st.pen->log().lopnColor), origin, st.rop2);
    });
}

// A rectangle in logical coordinates as a surface box.
ui::raster::Box surfaceBox(const Target& t, const RECT& r)
{
    // Edges are not sorted, so FillRect and InvertRect paint nothing for a rectangle whose right
    // lies before its left.
    return ui::raster::Box { (long long)r.left + t.offset.x, (long long)r.top + t.offset.y,
        (long long)r.right + t.offset.x, (long long)r.bottom + t.offset.y };
}

std::string pointsText(const POINT* points, int count)
{
    // The recorded form is the count and then the points, such as "3: 0,0 10,0 10,10".
    std::string text = std::to_string(count);
    text += ':';
    for (int i = 0; i < count; ++i) {
        text += ' ';
        text += pair(points[i].x, points[i].y, ',');
    }
    return text;
}

int complexity(const ui::Region& region)
{
    if (region.empty())
        return NULLREGION;
    // A region that fills its bounding box is a single rectangle. Two squares of 10 by 10 with a
    // gap of 10 between them have an area of 200 in a box of 300 and are complex.
    const RECT b = region.bounds();
    return region.area() == (long long)(b.right - b.left) * (b.bottom - b.top) ? SIMPLEREGION : COMPLEXREGION;
}

RECT normalised(int left, int top, int right, int bottom)
{
    return RECT { std::min(left, right), std::min(top, bottom), std::max(left, right),
        std::max(top, bottom) };
}

} // namespace
} // namespace platform

HGDIOBJ GetStockObject(int object)
{
    // The fonts are handed to the text code first, because stockObject covers only brushes and
    // pens and would give null.
    if (object == SYSTEM_FONT || object == DEFAULT_GUI_FONT)
        return platform::ui::detail::stockFont(object);
    std::shared_ptr<platform::GdiObject> stock = platform::stockObject(object);
    return stock ? HGDIOBJ::fromId(stock->id()) : HGDIOBJ {};
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    const LOGPEN pen { UINT(style), POINT { width, 0 }, color };
    return CreatePenIndirect(&pen);
}

HPEN CreatePenIndirect(const LOGPEN* pen)
{
    // The style is unsigned here, so a negative one passed to CreatePen is a very large number and
    // refused too.
    if (!pen || pen->lopnStyle > UINT(PS_INSIDEFRAME))
        return nullptr;
    return HPEN::fromId(platform::enter(std::make_shared<platform::Pen>(*pen, false)));
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    return HBRUSH::fromId(platform::enter(std::make_shared<platform::Brush>(false, color, false)));
}

// Copies the bitmap's pixels at this moment; drawing into the bitmap or deleting it later does not
// change the brush.
HBRUSH CreatePatternBrush(HBITMAP bitmap)
{
    std::shared_ptr<platform::Bitmap> b = platform::bitmapOf(bitmap);
    if (!b)
        return nullptr;
    auto brush = std::make_shared<platform::Brush>(false, 0, false);
    brush->m_pattern = true;
    brush->m_monoPattern = b->format().mono();
    brush->m_patternWidth = b->width();
    brush->m_patternHeight = b->height();
    brush->m_patternBitmapId = bitmap.id();
    {
        auto guard = b->lock();
        const platform::View v = b->view();
        // Row by row from the top, the order in which Pattern::at counts its values.
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) {
                const std::uint32_t value = v.get(x, y);
                brush->m_patternPixels.push_back(
                    brush->m_monoPattern ? value : platform::toColor(b->format(), value));
            }
    }
    return HBRUSH::fromId(platform::enter(std::move(brush)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush)
{
    if (!brush)
        return nullptr;
    switch (brush->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(brush->lbColor);
    case BS_NULL:
        return HBRUSH::fromId(platform::enter(std::make_shared<platform::Brush>(true, 0, false)));
    case BS_PATTERN:
        // For a pattern the hatch field carries the bitmap's handle id, which GetObjectW also puts
        // there on the way out.
        return CreatePatternBrush(HBITMAP::fromId(static_cast<std::uint32_t>(brush->lbHatch)));
    default:
        return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object)
{
    std::shared_ptr<platform::GdiObject> o
        = platform::handles::lookupAs<platform::GdiObject>(object.id(), platform::HandleKind::Gdi);
    // A DC is refused because DeleteDC has to release the objects selected in it.
    if (!o || o->stock() || o->gdiKind() == platform::GdiKind::DC)
        return FALSE;
    {
        std::lock_guard guard(o->m_selectLock);
        if (o->m_deletePending)
            return FALSE;
        // Success is reported at once, though the handle goes only when releaseObject counts down
        // to 0. Until then holdObject refuses new selections, so the count can only fall, and a
        // second delete fails.
        if (o->m_selected > 0) {
            o->m_deletePending = true;
            return TRUE;
        }
    }
    return platform::handles::remove(object.id()) ? TRUE : FALSE;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer)
{
    using namespace platform;
    std::shared_ptr<GdiObject> o = handles::lookupAs<GdiObject>(object.id(), HandleKind::Gdi);
    // For each kind a null buffer asks for the size needed, and a buffer too small gives 0 with
    // nothing written.
    if (!o)
        return 0;
    if (o->gdiKind() == GdiKind::Brush) {
        const auto& b = static_cast<const Brush&>(*o);
        if (!buffer)
            return int(sizeof(LOGBRUSH));
        if (size < int(sizeof(LOGBRUSH)))
            return 0;
        LOGBRUSH lb {};
        lb.lbStyle = b.hollow() ? BS_NULL : (b.m_pattern ? BS_PATTERN : BS_SOLID);
        lb.lbColor = b.m_pattern ? 0 : b.color();
        lb.lbHatch = b.m_patternBitmapId;
        std::memcpy(buffer, &lb, sizeof lb);
        return int(sizeof lb);
    }
    if (o->gdiKind() == GdiKind::Pen) {
        if (!buffer)
            return int(sizeof(LOGPEN));
        if (size < int(sizeof(LOGPEN)))
            return 0;
        const LOGPEN& pen = static_cast<const Pen&>(*o).log();
        std::memcpy(buffer, &pen, sizeof pen);
        return int(sizeof pen);
    }
    if (o->gdiKind() == GdiKind::Font)
        return ui::detail::fontObjectInfo(*static_cast<const Font&>(*o).m_data, size, buffer);
    if (o->gdiKind() == GdiKind::Bitmap) {
        auto& b = static_cast<Bitmap&>(*o);
        // A DIB section reports the larger structure, but a caller with room for only a BITMAP
        // gets that first part.
        const int full = b.dib() ? int(sizeof(DIBSECTION)) : int(sizeof(BITMAP));
        if (!buffer)
            return full;
        if (size < int(sizeof(BITMAP)))
            return 0;
        DIBSECTION ds {};
        ds.dsBm.bmType = 0;
        ds.dsBm.bmWidth = b.width();
        ds.dsBm.bmHeight = b.height();
        ds.dsBm.bmWidthBytes = LONG(b.stride());
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = WORD(b.format().bpp);
        // Only a DIB section shows its memory; for a device bitmap the pointer is null.
        ds.dsBm.bmBits = b.dib() ? b.bits() : nullptr;
        if (b.dib() && size >= int(sizeof(DIBSECTION))) {
            ds.dsBmih = b.m_header;
            if (b.m_header.biCompression == BI_BITFIELDS)
                for (int i = 0; i < 3; ++i)
                    ds.dsBitfields[i] = b.format().masks[std::size_t(i)];
            std::memcpy(buffer, &ds, sizeof ds);
            return int(sizeof ds);
        }
        std::memcpy(buffer, &ds.dsBm, sizeof ds.dsBm);
        return int(sizeof ds.dsBm);
    }
    return 0;
}

HDC CreateCompatibleDC(HDC dc)
{
    // The given DC is only checked for being alive. The new one starts with the one-pixel
    // monochrome bitmap, so CreateCompatibleBitmap on it gives a monochrome bitmap until another
    // is selected.
    if (dc && !platform::dcOf(dc))
        return nullptr;
    return platform::newDc(nullptr, POINT { 0, 0 }, platform::ui::Region {}, HWND {});
}

BOOL DeleteDC(HDC dc) { return platform::freeDc(dc) ? TRUE : FALSE; }

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object)
{
    using namespace platform;
    std::shared_ptr<DeviceContext> dc = dcOf(handle);
    std::shared_ptr<GdiObject> o = handles::lookupAs<GdiObject>(object.id(), HandleKind::Gdi);
    // The pointers taken here keep the DC and the object alive for the rest of the call.
    if (!dc || !o)
        return nullptr;
    std::shared_ptr<GdiObject> previous;
    // Swaps a shared (not exclusive) object into one slot of the state.
    auto swapIn = [&](auto member) {
        using Slot =
            typename std::remove_reference_t<decltype(std::declval<DcState&>().*member)>::element_type;
        // Exchanges under the DC's lock and returns the old object with its hold still counted;
        // the hold is released at the end of the function.
        return dc->change([&](DcState& st) {
            std::shared_ptr<GdiObject> old = st.*member;
            st.*member = std::static_pointer_cast<Slot>(o);
            return old;
        });
    };
    if (o->gdiKind() == GdiKind::Region) {
        // A region is copied into the DC, not held, so there is no previous object; the same
        // handle is returned for success.
        return SelectClipRgn(handle, HRGN(object)) == ERROR ? HGDIOBJ {} : object;
    } else if (o->gdiKind() == GdiKind::Brush || o->gdiKind() == GdiKind::Pen) {
        // The new object is held before the old one is released. Selecting a brush that is already
        // selected thus never takes its count to 0 on the way.
        if (!holdObject(*o, false))
            return nullptr;
        if (o->gdiKind() == GdiKind::Brush)
            previous = swapIn(&DcState::brush);
        else
            previous = swapIn(&DcState::pen);
    } else if (o->gdiKind() == GdiKind::Bitmap) {
        // Only memory DCs take bitmaps, and the exclusive hold refuses one that is already
        // selected, in this DC too.
        if (!dc->memory() || !holdObject(*o, true))
            return nullptr;
        previous = dc->change([&](DcState& st) {
            std::shared_ptr<GdiObject> old = st.bitmap;
            st.bitmap = std::static_pointer_cast<Bitmap>(o);
            return old;
        });
    } else if (o->gdiKind() == GdiKind::Font) {
        // The system font is held as null.
        std::shared_ptr<Font> font = std::static_pointer_cast<Font>(o);
        // An empty slot stands for the system font, so it is neither counted here nor released
        // when it is replaced.
        if (font->id() == ui::detail::stockFont(SYSTEM_FONT).id())
            font.reset();
        else if (!holdObject(*o, false))
            return nullptr;
        previous = dc->change([&](DcState& st) {
            std::shared_ptr<GdiObject> old = st.font;
            st.font = font;
            return old;
        });
        // The slot was empty, so the system font is what was selected; there is no hold to
        // release.
        if (!previous)
            return ui::detail::stockFont(SYSTEM_FONT);
    } else {
        return nullptr;
    }
    if (!previous)
        return nullptr;
    const HGDIOBJ result = HGDIOBJ::fromId(previous->id());
    // This may carry out a waiting delete of the old object, and the handle returned then no
    // longer names anything.
    releaseObject(*previous);
    return result;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    using namespace platform;
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    if (!context)
        return nullptr;
    // A type that the DC has nothing for gives null, such as a bitmap on a window DC. The font is
    // answered even when its slot is empty.
    const DcState st = context->state();
    if (type == OBJ_BRUSH && st.brush)
        return HGDIOBJ::fromId(st.brush->id());
    if (type == OBJ_PEN && st.pen)
        return HGDIOBJ::fromId(st.pen->id());
    if (type == OBJ_BITMAP && st.bitmap)
        return HGDIOBJ::fromId(st.bitmap->id());
    if (type == OBJ_FONT)
        return st.font ? HGDIOBJ::fromId(st.font->id()) : HGDIOBJ(ui::detail::stockFont(SYSTEM_FONT));
    return nullptr;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits)
{
    using namespace platform;
    // One plane, and either monochrome or the screen's 16-bit format.
    if (planes != 1 || (bitCount != 1 && bitCount != 16))
        return nullptr;
    std::shared_ptr<Bitmap> b
        = makeDeviceBitmap(bitCount == 1 ? monoFormat() : screenFormat(), width, height);
    if (!b)
        return nullptr;
    // The caller's rows must be top first and padded to 2 bytes like the bitmap's own: a
    // monochrome row of 10 pixels takes 2 bytes.
    if (bits)
        std::memcpy(b->bits(), bits, b->stride() * static_cast<std::size_t>(height));
    return newBitmap(std::move(b));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    using namespace platform;
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    if (!context)
        return nullptr;
    const DcState st = context->state();
    // A window DC gives the screen's format, a memory DC that of its bitmap. Only a selected DIB
    // section leads to the second half, which makes another DIB section.
    if (!context->memory() || !st.bitmap || !st.bitmap->dib()) {
        // A size of 0 or less, or one too large to allocate, fails with null.
        std::shared_ptr<Bitmap> b = makeDeviceBitmap(!context->memory() ? screenFormat()
                : st.bitmap                                             ? st.bitmap->format()
                                                                        : monoFormat(),
            width, height);
        if (!b)
            return nullptr;
        return newBitmap(std::move(b));
    }
    // A DIB section selected: a DIB section of the same format.
    const Format& f = st.bitmap->format();
    if (!sizeAllowed(width, height, f.bpp, 4))
        return nullptr;
    // Made top-down, whatever the order of the selected bitmap.
    auto b
        = std::make_shared<Bitmap>(f, width, height, rowBytes(std::uint64_t(width), f.bpp, 4), true, false);
    b->m_header = st.bitmap->m_header;
    b->m_header.biWidth = width;
    // A negative height is how the header states that order, so it must agree with the `false`
    // passed above. The other header fields, the compression among them, are carried over.
    b->m_header.biHeight = -height;
    return newBitmap(std::move(b));
}

HBITMAP CreateDIBSection(
    HDC /*dc*/, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD /*offset*/)
{
    using namespace platform;
    // Cleared before the checks, so each failure below leaves the caller with null and not an old
    // pointer.
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize != 40 && h.biSize != 108 && h.biSize != 124)
        return nullptr;
    // INT32_MIN is refused because it has no positive counterpart.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1)
        return nullptr;
    const int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return nullptr;
    Format f;
    f.bpp = bpp;
    // The colour table begins right after the header, whose size varies; the bit masks are read at
    // a fixed place instead.
    const auto* after = reinterpret_cast<const BYTE*>(info) + h.biSize;
    if (h.biCompression == BI_RGB) {
        if (bpp == 16)
            f.masks = { 0x7C00, 0x03E0, 0x001F };
        else if (bpp == 32)
            f.masks = { 0x00FF0000, 0x0000FF00, 0x000000FF };
    } else if (h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32)) {
        // The masks follow the 40-byte header; the larger headers hold them
        // at the same place.
        std::memcpy(f.masks.data(), reinterpret_cast<const BYTE*>(info) + 40, sizeof(DWORD) * 3);
        // Each mask one run of bits: the converters index their tables by
        // the masked value shifted down, which a gap would make too large.
        for (std::uint32_t m : f.masks) {
            // An empty mask is refused before the shift below, which it would make 32 bits wide.
            if (m == 0 || (bpp == 16 && m > 0xFFFF))
                return nullptr;
            // 0x07E0 becomes 0x3F, and 0x3F & 0x40 is 0, so it passes. 0x0F0F has a gap: 0x0F0F &
            // 0x0F10 is 0x0F00, and it is refused.
            const std::uint32_t run = m >> std::countr_zero(m);
            if ((run & (run + 1)) != 0)
                return nullptr;
        }
    } else {
        return nullptr;
    }
    if (f.indexed()) {
        const std::size_t most = std::size_t(1) << bpp;
        // A count of 0 means the full table, 16 entries at 4 bpp, and a larger count than the
        // depth allows is cut to that. A shorter palette stays short, and values past it read as
        // black.
        const std::size_t count = h.biClrUsed == 0 ? most : std::min<std::size_t>(h.biClrUsed, most);
        f.palette.resize(count);
        std::memcpy(f.palette.data(), after, count * sizeof(RGBQUAD));
    }
    // Widened before the sign is changed.
    const long long height = h.biHeight < 0 ? -(long long)h.biHeight : h.biHeight;
    if (!sizeAllowed(h.biWidth, height, bpp, 4))
        return nullptr;
    // A positive height means that the first row in memory is the bottom one.
    auto b = std::make_shared<Bitmap>(
        f, h.biWidth, int(height), rowBytes(std::uint64_t(h.biWidth), bpp, 4), true, h.biHeight > 0);
    b->m_header = h;
    // Only the basic header is stored, so the size field says so whichever header was passed.
    b->m_header.biSize = 40;
    // Taken before `b` is moved away. The memory belongs to the bitmap and goes with it.
    void* p = b->bits();
    HBITMAP result = newBitmap(std::move(b));
    if (result && bits)
        *bits = p;
    return result;
}

BOOL GdiFlush() { return TRUE; }

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    platform::record(
        dc, [&] { return "SetPixel " + platform::pair(x, y, ',') + " " + platform::ropText(color); });
    // Remains CLR_INVALID if the DC is stale or the point is clipped away.
    COLORREF result = CLR_INVALID;
    (void)platform::atPixel(dc, x, y, [&](platform::Target& t, int sx, int sy) {
        const std::uint32_t v = platform::toValue(t.format, color);
        t.view.set(sx, sy, v);
        // Returns the colour as the format could hold it: pure red on the screen is stored as
        // 0xF800 and comes back as 248, 0, 0.
        result = platform::toColor(t.format, v);
    });
    return result;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    // The clip counts for reading too: a covered or clipped point gives CLR_INVALID.
    COLORREF result = CLR_INVALID;
    (void)platform::atPixel(dc, x, y, [&](platform::Target& t, int sx, int sy) {
        result = platform::toColor(t.format, t.view.get(sx, sy));
    });
    return result;
}

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    // Returns the colour replaced, so a caller can put it back later; CLR_INVALID stands for a
    // stale DC.
    return platform::withState(
        dc, CLR_INVALID, [&](platform::DcState& st) { return std::exchange(st.text, color); });
}
COLORREF GetTextColor(HDC dc)
{
    return platform::withState(dc, CLR_INVALID, [](platform::DcState& st) { return st.text; });
}
COLORREF SetBkColor(HDC dc, COLORREF color)
{
    return platform::withState(
        dc, CLR_INVALID, [&](platform::DcState& st) { return std::exchange(st.bk, color); });
}
COLORREF GetBkColor(HDC dc)
{
    return platform::withState(dc, CLR_INVALID, [](platform::DcState& st) { return st.bk; });
}
int SetBkMode(HDC dc, int mode)
{
    // Checked first, so an unknown mode leaves the DC unchanged. 0 is the failure result, for a
    // stale DC as well.
    if (mode != OPAQUE && mode != TRANSPARENT)
        return 0;
    return platform::withState(dc, 0, [&](platform::DcState& st) { return std::exchange(st.bkMode, mode); });
}
int GetBkMode(HDC dc)
{
    return platform::withState(dc, 0, [](platform::DcState& st) { return st.bkMode; });
}
int SetROP2(HDC dc, int mode)
{
    // The range rop2 relies on when it turns the mode into a table.
    if (mode < R2_BLACK || mode > R2_WHITE)
        return 0;
    return platform::withState(dc, 0, [&](platform::DcState& st) { return std::exchange(st.rop2, mode); });
}
int GetROP2(HDC dc)
{
    return platform::withState(dc, 0, [](platform::DcState& st) { return st.rop2; });
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous)
{
    // The old origin is written in the same locked step as the change. The clip region stays put
    // on the device.
    return platform::withState(dc, FALSE, [&](platform::DcState& st) {
        if (previous)
            *previous = st.viewport;
        st.viewport = POINT { x, y };
        return TRUE;
    });
}
BOOL GetViewportOrgEx(HDC dc, LPPOINT origin)
{
    if (!origin)
        return FALSE;
    return platform::withState(dc, FALSE, [&](platform::DcState& st) {
        *origin = st.viewport;
        return TRUE;
    });
}
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous)
{
    platform::record(dc, [&] { return "MoveToEx " + platform::pair(x, y, ','); });
    // Only the position moves; nothing is drawn and no pixels are locked.
    return platform::withState(dc, FALSE, [&](platform::DcState& st) {
        if (previous)
            *previous = st.position;
        st.position = POINT { x, y };
        return TRUE;
    });
}
BOOL GetCurrentPositionEx(HDC dc, LPPOINT position)
{
    if (!position)
        return FALSE;
    return platform::withState(dc, FALSE, [&](platform::DcState& st) {
        *position = st.position;
        return TRUE;
    });
}

int GetDeviceCaps(HDC dc, int index)
{
    if (!platform::dcOf(dc))
        return 0;
    // Every DC answers for the screen, memory DCs included.
    const SIZE screen = platform::ui::screenSize();
    // 192 on the 480 by 640 screen and 96 on the two smaller ones.
    const int dpi = screen.cx >= 480 ? 192 : 96;
    switch (index) {
    case HORZRES:
        return screen.cx;
    case VERTRES:
        return screen.cy;
    case BITSPIXEL:
        return 16;
    case PLANES:
        return 1;
    case NUMCOLORS:
        return -1;
    case RASTERCAPS:
        return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return dpi;
    default:
        return 0;
    }
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource, int ySource, DWORD rop)
{
    // Recorded before the handles are checked, so a call that fails afterwards appears in the
    // recording too.
    platform::record(dest, [&] {
        return "BitBlt " + platform::pair(x, y, ',') + " " + platform::pair(width, height, 'x') + " <- "
            + platform::pair(xSource, ySource, ',') + " rop " + platform::ropText(rop);
    });
    // Source and destination get the same extents, signs included, so the copy is neither
    // stretched nor mirrored.
    return platform::blit(dest, x, y, width, height, source, xSource, ySource, width, height, rop) ? TRUE
                                                                                                   : FALSE;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSource, int ySource,
    int widthSource, int heightSource, DWORD rop)
{
    platform::record(dest, [&] {
        return "StretchBlt " + platform::pair(x, y, ',') + " " + platform::pair(width, height, 'x') + " <- "
            + platform::pair(xSource, ySource, ',') + " " + platform::pair(widthSource, heightSource, 'x')
            + " rop " + platform::ropText(rop);
    });
    return platform::blit(dest, x, y, width, height, source, xSource, ySource, widthSource, heightSource, rop)
        ? TRUE
        : FALSE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    platform::record(dc, [&] {
        return "PatBlt " + platform::pair(x, y, ',') + " " + platform::pair(width, height, 'x') + " rop "
            + platform::ropText(rop);
    });
    // There is no source DC to take pixels from, so operations that depend on one fail.
    if (platform::ropUsesSource(std::uint8_t(rop >> 16)))
        return FALSE;
    return platform::blit(dc, x, y, width, height, nullptr, 0, 0, 0, 0, rop) ? TRUE : FALSE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    using namespace platform;
    std::shared_ptr<Brush> fill = brushOf(brush);
    // Checked before recording, so unlike BitBlt a refused call leaves no line. A hollow brush
    // counts as success without drawing.
    if (!dcOf(dc) || !fill || !rect)
        return 0;
    record(dc, [&] {
        return "FillRect " + pair(rect->left, rect->top, ',') + " " + pair(rect->right, rect->bottom, ',');
    });
    if (fill->hollow())
        return 1;
    // The given brush, whatever brush is selected.
    return drawOn(dc,
               [&](Target& t, const DcState& st, POINT origin) {
                   std::vector<Span> spans;
                   rectSpans(surfaceBox(t, *rect), boundsOf(t.clip), spans);
                   // The brush is the argument, but the raster mode, and the text and background
                   // colours for a monochrome pattern, are the DC's.
                   paintSpans(t, spans, patternFor(*fill, t.format, st), origin, st.rop2);
               })
        ? 1
        : 0;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    using namespace platform;
    std::shared_ptr<Brush> fill = brushOf(brush);
    if (!dcOf(dc) || !fill || !rect)
        return 0;
    record(dc, [&] {
        return "FrameRect " + pair(rect->left, rect->top, ',') + " " + pair(rect->right, rect->bottom, ',');
    });
    if (fill->hollow())
        return 1;
    return drawOn(dc,
               [&](Target& t, const DcState& st, POINT origin) {
                   const ui::raster::Box box = surfaceBox(t, *rect);
                   if (box.empty())
                       return;
                   const ui::raster::Box bounds = boundsOf(t.clip);
                   std::vector<Span> whole, inner, frame;
                   rectSpans(box, bounds, whole);
                   // For a rectangle no more than 2 pixels wide or high the inner box is empty,
                   // and the frame is the whole rectangle.
                   rectSpans(ui::raster::Box { box.left + 1, box.top + 1, box.right - 1, box.bottom - 1 },
                       bounds, inner);
                   ui::raster::subtract(whole, inner, frame);
                   paintSpans(t, frame, patternFor(*fill, t.format, st), origin, st.rop2);
               })
        ? 1
        : 0;
}

BOOL InvertRect(HDC dc, const RECT* rect)
{
    using namespace platform;
    if (!rect)
        return FALSE;
    record(dc, [&] {
        return "InvertRect " + pair(rect->left, rect->top, ',') + " " + pair(rect->right, rect->bottom, ',');
    });
    return drawOn(dc,
               [&](Target& t, const DcState&, POINT origin) {
                   std::vector<Span> spans;
                   rectSpans(surfaceBox(t, *rect), boundsOf(t.clip), spans);
                   // R2_NOT ignores its ink, so an empty Pattern will do. The DC's own raster mode
                   // is not used.
                   paintSpans(t, spans, Pattern {}, origin, R2_NOT);
               })
        ? TRUE
        : FALSE;
}

BOOL LineTo(HDC dc, int x, int y)
{
    using namespace platform;
    record(dc, [&] { return "LineTo " + pair(x, y, ','); });
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    if (!context)
        return FALSE;
    // The position moves in one locked step before the drawing, and moves even if the pen is null
    // or the DC has no pixels.
    const POINT from = context->change([&](DcState& st) {
        return std::exchange(st.position, POINT { x, y });
    });
    return drawOn(dc,
               [&](Target& t, const DcState& st, POINT origin) {
                   stroke(t, st, origin, { toSurface(t, from.x, from.y), toSurface(t, x, y) }, false);
               })
        ? TRUE
        : FALSE;
}

BOOL Polyline(HDC dc, const POINT* points, int count)
{
    using namespace platform;
    if (!points || count < 2)
        return FALSE;
    record(dc, [&] { return "Polyline " + pointsText(points, count); });
    return drawOn(dc,
               [&](Target& t, const DcState& st, POINT origin) {
                   // Starts at its own first point and leaves the current position alone.
                   stroke(t, st, origin, toSurface(t, points, count), false);
               })
        ? TRUE
        : FALSE;
}

BOOL Polygon(HDC dc, const POINT* points, int count)
{
    using namespace platform;
    if (!points || count < 2)
        return FALSE;
    record(dc, [&] { return "Polygon " + pointsText(points, count); });
    return drawOn(dc,
               [&](Target& t, const DcState& st, POINT origin) {
                   const std::vector<ui::raster::Point> outline = toSurface(t, points, count);
                   // The fill comes first, so that in copy mode the outline lies over its edge.
                   // The converted points serve both.
                   if (drawsBrush(st)) {
                       std::vector<Span> spans;
                       ui::raster::polygonFill(outline.data(), outline.size(), boundsOf(t.clip), spans);
                       paintSpans(t, spans, patternFor(*st.brush, t.format, st), origin, st.rop2);
                   }
                   stroke(t, st, origin, outline, true);
               })
        ? TRUE
        : FALSE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    using namespace platform;
    record(dc, [&] { return "Rectangle " + pair(left, top, ',') + " " + pair(right, bottom, ','); });
    // The corner sizes are not used for this shape; only a wide pen rounds its outer corners.
    return drawShape(dc, Shape::Rectangle, left, top, right, bottom, 0, 0) ? TRUE : FALSE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height)
{
    using namespace platform;
    record(dc, [&] {
        return "RoundRect " + pair(left, top, ',') + " " + pair(right, bottom, ',') + " "
            + pair(width, height, 'x');
    });
    return drawShape(dc, Shape::RoundRect, left, top, right, bottom, width, height) ? TRUE : FALSE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    using namespace platform;
    record(dc, [&] { return "Ellipse " + pair(left, top, ',') + " " + pair(right, bottom, ','); });
    return drawShape(dc, Shape::Ellipse, left, top, right, bottom, 0, 0) ? TRUE : FALSE;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    // Any two opposite corners will do, as they are sorted first.
    return HRGN::fromId(platform::enter(std::make_shared<platform::RegionObject>(
        platform::ui::Region(platform::normalised(left, top, right, bottom)))));
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : HRGN {};
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode)
{
    using namespace platform;
    std::shared_ptr<RegionObject> target = regionObjectOf(dest);
    std::shared_ptr<RegionObject> first = regionObjectOf(a);
    // The second region is ignored for RGN_COPY and may then be anything.
    std::shared_ptr<RegionObject> second = mode == RGN_COPY ? nullptr : regionObjectOf(b);
    if (!target || !first || (mode != RGN_COPY && !second) || mode < RGN_AND || mode > RGN_COPY)
        return ERROR;
    // Copies first, so that no two region locks are held at once.
    ui::Region result = first->get();
    // Because the work is done on copies, the destination may also be one of the operands.
    const ui::Region other = second ? second->get() : ui::Region {};
    switch (mode) {
    case RGN_AND:
        result.intersect(other);
        break;
    case RGN_OR:
        result.unite(other);
        break;
    case RGN_XOR: {
        // The part of b outside a must be taken before `result` is changed. For a from 0 to 10 and
        // b from 5 to 15, rest is 10 to 15, result becomes 0 to 5, and the two are united.
        ui::Region rest = other;
        rest.subtract(result);
        result.subtract(other);
        result.unite(rest);
        break;
    }
    case RGN_DIFF:
        result.subtract(other);
        break;
    default:
        break;
    }
    // Worked out before the region is moved into the target.
    const int kind = complexity(result);
    target->set(std::move(result));
    return kind;
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    std::shared_ptr<platform::RegionObject> r = platform::regionObjectOf(region);
    if (!r)
        return ERROR;
    // Moved in place under the region's lock, so a concurrent change is not lost between reading
    // and writing.
    return r->change([&](platform::ui::Region& area) {
        area.offset(dx, dy);
        return platform::complexity(area);
    });
}

int GetRgnBox(HRGN region, LPRECT box)
{
    std::shared_ptr<platform::RegionObject> r = platform::regionObjectOf(region);
    if (!r || !box)
        return ERROR;
    // One copy for both answers, so that the box and the complexity belong to the same state.
    const platform::ui::Region area = r->get();
    *box = area.bounds();
    return platform::complexity(area);
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    std::shared_ptr<platform::RegionObject> r = platform::regionObjectOf(region);
    return r && r->get().contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rect)
{
    std::shared_ptr<platform::RegionObject> r = platform::regionObjectOf(region);
    if (!r || !rect)
        return FALSE;
    platform::ui::Region area = r->get();
    // A rectangle counts as inside if it shares any pixel with the region; its corners may come in
    // either order.
    area.intersect(platform::normalised(rect->left, rect->top, rect->right, rect->bottom));
    return area.empty() ? FALSE : TRUE;
}

int SelectClipRgn(HDC dc, HRGN region)
{
    using namespace platform;
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    if (!context)
        return ERROR;
    std::shared_ptr<RegionObject> r;
    // No region removes the clip, while a stale handle is an error and leaves the DC as it was.
    if (region) {
        r = regionObjectOf(region);
        if (!r)
            return ERROR;
    }
    // The DC keeps a copy, so the caller may change or delete the region afterwards.
    ui::Region copy = r ? r->get() : ui::Region {};
    const DcState st = context->change([&](DcState& state) {
        state.hasClip = r != nullptr;
        state.clipRegion = std::move(copy);
        return state;
    });
    // Describes what can really be drawn on, not the region itself: one that lies wholly outside
    // the window gives NULLREGION.
    return complexity(effectiveClip(*context, st));
}

int GetClipRgn(HDC dc, HRGN region)
{
    using namespace platform;
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    std::shared_ptr<RegionObject> r = regionObjectOf(region);
    if (!context || !r)
        return -1;
    const DcState st = context->state();
    if (!st.hasClip)
        return 0;
    // The region as it was set, in device coordinates and not cut to the visible part; 0 means
    // that none is set, -1 that a handle is bad.
    r->set(st.clipRegion);
    return 1;
}

int GetClipBox(HDC dc, LPRECT box)
{
    using namespace platform;
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    if (!context || !box)
        return ERROR;
    const DcState st = context->state();
    const ui::Region clip = effectiveClip(*context, st);
    const Offset offset = logicalOffset(*context, st);
    // Surface coordinates are turned back to logical ones by subtracting the offset: with the DC
    // at 10,20 and no viewport shift, bounds of 10,20 to 110,120 give 0,0 to 100,100.
    const RECT b = clip.bounds();
    *box = clip.empty() ? RECT {}
                        : RECT { clampLong(b.left - offset.x), clampLong(b.top - offset.y),
                              clampLong(b.right - offset.x), clampLong(b.bottom - offset.y) };
    return complexity(clip);
}

BOOL RectVisible(HDC dc, const RECT* rect)
{
    using namespace platform;
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    if (!context || !rect)
        return FALSE;
    const DcState st = context->state();
    ui::Region clip = effectiveClip(*context, st);
    const Offset offset = logicalOffset(*context, st);
    const RECT r = normalised(rect->left, rect->top, rect->right, rect->bottom);
    // The opposite direction from GetClipBox: the rectangle is moved onto the surface and
    // intersected with a copy of the clip.
    clip.intersect(RECT { clampLong(r.left + offset.x), clampLong(r.top + offset.y),
        clampLong(r.right + offset.x), clampLong(r.bottom + offset.y) });
    return clip.empty() ? FALSE : TRUE;
}

namespace platform::ui::detail {
namespace {

// Gives the text code COLORREF access to a locked Target of any format. It only refers to the
// Target, so it is of use just while withDcPixels runs.
class TargetPixels final : public DcPixels {
public:
    explicit TargetPixels(Target& target)
        : m_target(target)
    {
    }
    COLORREF get(int x, int y) const override
    {
        const std::uint32_t value = m_target.view.get(x, y);
        return remembered(m_read, m_readUsed, value, [&] { return toColor(m_target.format, value); });
    }
    void set(int x, int y, COLORREF color) override { m_target.view.set(x, y, valueOf(color)); }
    void fill(int x0, int x1, int y, COLORREF color) override
    {
        // The view's fill needs a run that is not reversed.
        if (x0 < x1)
            m_target.view.fill(x0, x1, y, valueOf(color));
    }
    void fill(const PixelRun* runs, std::size_t count, int dx, int dy, COLORREF color) override
    {
        if (count > 0)
            m_target.view.fill(runs, count, dx, dy, valueOf(color));
    }

    void blend(int x0, int x1, int y, const std::uint8_t* coverage, COLORREF color) override
    {
        // Each pixel is read, turned into a colour, mixed by its coverage and written back.
        // coverage[0] belongs to column x0.
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t value = m_target.view.get(x, y);
            const COLORREF under
                = remembered(m_read, m_readUsed, value, [&] { return toColor(m_target.format, value); });
            m_target.view.set(x, y, valueOf(blendColour(under, color, coverage[x - x0])));
        }
    }

private:
    // Text sets one colour, or a few blends of it, over and over: the
    // conversions between colours and pixel values are remembered for the
    // time the pixels are locked (the format cannot change meanwhile). A
    // slot is valid once its bit in the mask is set, so nothing needs
    // clearing up front.
    struct Memo {
        std::uint32_t from;
        std::uint32_t to;
    };
    static constexpr std::size_t kMemoSlots = 64;
    // A multiplicative hash whose top 6 bits pick one of 64 slots. The shift, the number of slots
    // and the 64-bit mask of used slots belong together and must be changed together.
    static std::size_t slot(std::uint32_t v) { return ((v * 0x9E3779B1u) >> 26) & (kMemoSlots - 1); }
    template <class Convert>
    static std::uint32_t remembered(
        Memo* memo, std::uint64_t& used, std::uint32_t from, const Convert& convert)
    {
        const std::size_t i = slot(from);
        const std::uint64_t bit = std::uint64_t(1) << i;
        // The bit is tested first, since an unused slot holds indeterminate data. Two keys that
        // share a slot replace each other, which costs a conversion but not a wrong result.
        if (!(used & bit) || memo[i].from != from) {
            memo[i] = Memo { from, convert() };
            used |= bit;
        }
        return memo[i].to;
    }
    std::uint32_t valueOf(COLORREF color)
    {
        return remembered(m_written, m_writtenUsed, color, [&] { return toValue(m_target.format, color); });
    }

    Target& m_target;
    // Pixel value to colour here, colour to pixel value below; the keys mean different things, so
    // the memories are separate. Mutable because get() is const.
    mutable Memo m_read[kMemoSlots];
    mutable std::uint64_t m_readUsed = 0;
    Memo m_written[kMemoSlots];
    std::uint64_t m_writtenUsed = 0;
};

} // namespace

bool withDcPixels(HDC dc, const std::function<void(DcPixels&)>& use)
{
    // `use` runs with the pixels locked, so it must not draw on the same DC through other calls.
    // False means a stale DC or no pixels, and `use` is not called.
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    if (!context)
        return false;
    const DcState st = context->state();
    Target t;
    if (!lockTarget(*context, st, t))
        return false;
    // Declared after the Target it refers to, so it is gone before the pixels are unlocked.
    TargetPixels pixels(t);
    pixels.text = st.text;
    pixels.bk = st.bk;
    pixels.bkMode = st.bkMode;
    // Null tells the text code that the system font is selected.
    pixels.font = st.font ? st.font->m_data : nullptr;
    pixels.offset.x = t.offset.x;
    pixels.offset.y = t.offset.y;
    pixels.origin = context->origin();
    // The clip is moved out of the Target, as nothing below uses it there.
    pixels.clip = std::move(t.clip);
    pixels.clip.intersect(RECT { 0, 0, t.view.width, t.view.height });
    pixels.width = t.view.width;
    pixels.height = t.view.height;
    pixels.mono = t.format.mono();
    pixels.screen = !context->memory();
    use(pixels);
    return true;
}

bool dcFont(HDC dc, std::shared_ptr<const FontData>& font)
{
    std::shared_ptr<DeviceContext> context = dcOf(dc);
    if (!context)
        return false;
    const DcState st = context->state();
    // Null with a true result means the system font; false means that the DC is stale.
    font = st.font ? st.font->m_data : nullptr;
    return true;
}

HFONT newFontObject(std::shared_ptr<const FontData> font, bool stock)
{
    return HFONT::fromId(enter(std::make_shared<Font>(std::move(font), stock)));
}

// Null for a handle that is stale or not a font.
std::shared_ptr<const FontData> fontDataOf(std::uint32_t id)
{
    std::shared_ptr<Font> font = gdiObjectOf<Font>(id, GdiKind::Font);
    return font ? font->m_data : nullptr;
}

bool gdiRecording(HDC dc)
{
    // A quick unlocked answer, so that the text code can avoid preparing a line nobody wants.
    // gdiRecord tests again.
    const std::uint32_t id = recording().dcId.load(std::memory_order_relaxed);
    return id != 0 && id == dc.id();
}

void gdiRecord(HDC dc, const std::string& line)
{
    record(dc, [&] { return line; });
}

} // namespace platform::ui::detail
