/*
 * Decodes BMP files into DIB sections and writes RGB pictures out as PNG files. Loading reads the
 * whole file into memory, checks every size in the header against the bytes at hand, and only then
 * creates the bitmap and copies the pixels. Saving gathers pixels into a top-down Rgb buffer, from
 * a memory DC, from the screen surface or from the caller's array, and ends in writePng. Anything
 * on the screen goes through screenArea, which cuts the wanted rectangle to the surface. Failures
 * come back as a null handle or false, with a half-made bitmap or temporary file removed.
 */
#include "platform/ui/gdiimage.h"

#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/byteio.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/kernel.h"
#include "platform/text/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdihooks.h"
#include "platform/ui/winuser.h"

namespace platform::ui {
namespace {

constexpr std::uint16_t kBmpMagic = 0x4D42; // "BM"
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint64_t kMaxPixelBytes = 64u << 20;

// Bytes in one row, padded to a multiple of four as BMP and DIB rows are. A row 5 pixels wide at
// 24 bits has 120 bits: (120 + 31) / 32 = 4 words, so 16 bytes.
std::uint64_t strideOf(std::uint64_t width, unsigned bpp) { return (width * bpp + 31) / 32 * 4; }

// An RGB picture, row by row from the top, 3 bytes a pixel.
struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    // Does no range check: the caller sizes `bytes` to width * height * 3 first and keeps x and y
    // inside the picture.
    void put(int x, int y, COLORREF c)
    {
        std::uint8_t* p = &bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
        p[0] = GetRValue(c);
        p[1] = GetGValue(c);
        p[2] = GetBValue(c);
    }
};

bool writePng(const Rgb& picture, const std::string& path)
{
    if (picture.width <= 0 || picture.height <= 0 || path.empty())
        return false;
    png_image image;
    // libpng's simplified interface wants the structure zeroed, with the version set, before its
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGB;
    // Written beside the target and renamed over it, so that a reader (a
    // test comparing pictures while another process takes the same one)
    // never sees half a file.
    static std::atomic<unsigned> s_counter { 0 };
    // The process id separates processes and the counter separates calls within one. The file
    // stays in the target's directory, since a rename cannot cross file systems.
    const std::string temporary
        = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(s_counter.fetch_add(1));
    // The positive row stride, counted in bytes here, tells libpng that the first row is the top
    // one.
    const int ok = png_image_write_to_file(
        &image, temporary.c_str(), 0, picture.bytes.data(), png_int_32(picture.width * 3), nullptr);
    const bool failed = !ok || PNG_IMAGE_FAILED(image);
    png_image_free(&image);
    // The rename is tried only after a complete write, so a failed write leaves an older picture
    // at `path` as it was.
    if (failed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// The part `area` (screen coordinates) of the screen.
bool screenArea(RECT area, Rgb& out)
{
    std::shared_ptr<Surface> surface = screenSurface();
    // A rectangle partly off the screen gives a smaller picture: columns -10 to 50 become 0 to 50,
    // so 50 pixels wide. One wholly outside fails.
    area = rectIntersect(area, RECT { 0, 0, surface->width(), surface->height() });
    if (rectEmpty(area))
        return false;
    const std::vector<std::uint16_t> pixels = surface->pixels();
    out.width = area.right - area.left;
    out.height = area.bottom - area.top;
    out.bytes.assign(std::size_t(out.width) * std::size_t(out.height) * 3, 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // Rows are stepped by the surface's width, not the picture's, because `pixels` holds
            // the whole screen.
            const std::uint16_t v = pixels[std::size_t(area.top + y) * std::size_t(surface->width())
                + std::size_t(area.left + x)];
            out.put(x, y, displayColor565(v));
        }
    return true;
}

} // namespace

HBITMAP loadDibFromBytes(const void* data, std::size_t size)
{
    if (!data || size > kMaxBitmapFileBytes)
        return nullptr;
    byteio::ByteReader r(data, size);
    if (r.u16() != kBmpMagic)
        return nullptr;
    r.skip(8); // file size and reserved words: not trusted
    const std::uint32_t offBits = r.u32();
    const std::uint32_t headerSize = r.u32();
    if (!r.ok() || (headerSize != 40 && headerSize != 108 && headerSize != 124))
        return nullptr;
    const std::int32_t width = r.i32();
    const std::int32_t height = r.i32();
    const std::uint16_t planes = r.u16();
    const std::uint16_t bpp = r.u16();
    const std::uint32_t compression = r.u32();
    r.skip(12); // image size, resolution
    const std::uint32_t colorsUsed = r.u32();
    r.skip(4);
    // A negative height means rows stored from the top down. INT32_MIN is refused so that the row
    // count stays within 31 bits.
    if (!r.ok() || width <= 0 || height == 0 || height == INT32_MIN || planes != 1)
        return nullptr;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return nullptr;
    const bool bitfields = compression == BI_BITFIELDS;
    if (compression != BI_RGB && !(bitfields && (bpp == 16 || bpp == 32)))
        return nullptr;
    // The masks follow the 40-byte header, or are part of a larger one.
    std::array<std::uint32_t, 3> masks {};
    if (bitfields) {
        for (std::uint32_t& m : masks)
            m = r.u32();
        if (!r.ok() || std::any_of(masks.begin(), masks.end(), [](std::uint32_t m) { return m == 0; }))
            return nullptr;
    }
    // Where the colour table starts: 14 + 40 = 54 for a plain file, 66 when three masks follow the
    // 40-byte header, and 122 for a 108-byte header, which contains its masks.
    const std::size_t tableAt = kFileHeaderBytes + headerSize + (bitfields && headerSize == 40 ? 12 : 0);
    std::uint32_t tableCount = 0;
    if (bpp <= 8) {
        const std::uint32_t most = 1u << bpp;
        if (colorsUsed > most)
            return nullptr;
        // Zero colours used stands for a full table, so 256 entries at 8 bits. Deeper bitmaps keep
        // a count of 0 and their field is ignored.
        tableCount = colorsUsed ? colorsUsed : most;
    }
    const std::uint64_t tableEnd = tableAt + std::uint64_t(tableCount) * 4;
    const std::uint64_t rows = height < 0 ? std::uint64_t(-std::int64_t(height)) : std::uint64_t(height);
    const std::uint64_t stride = strideOf(std::uint64_t(width), bpp);
    const std::uint64_t pixelBytes = stride * rows;
    // The order matters: pixelBytes is capped before offBits is added, so the sum cannot wrap. The
    // product itself fits, as the largest stride times the most rows, 4 * (2^31 - 1)^2, is just
    // below 2^64.
    if (pixelBytes > kMaxPixelBytes || rows > std::uint64_t(INT32_MAX) || offBits < tableEnd
        || std::uint64_t(offBits) + pixelBytes > size)
        return nullptr;

    // Room for the largest colour table. Masks and table both start right after the header but
    // never meet, since masks come only with 16 or 32 bits, where the table is empty.
    std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    BITMAPINFOHEADER h {};
    h.biSize = 40;
    h.biWidth = width;
    // The sign is passed on, so the section has the same row order as the file and the pixels can
    // be copied in one block.
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bpp;
    h.biCompression = bitfields ? BI_BITFIELDS : BI_RGB;
    h.biClrUsed = tableCount;
    std::memcpy(info.data(), &h, sizeof h);
    if (bitfields)
        std::memcpy(info.data() + sizeof h, masks.data(), sizeof masks);
    r.seek(tableAt);
    for (std::uint32_t i = 0; i < tableCount; ++i) {
        RGBQUAD q;
        q.rgbBlue = r.u8();
        q.rgbGreen = r.u8();
        q.rgbRed = r.u8();
        q.rgbReserved = r.u8();
        std::memcpy(info.data() + sizeof h + i * sizeof q, &q, sizeof q);
    }
    if (!r.ok())
        return nullptr;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(
        nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        return nullptr;
    }
    // The DIB section keeps the file's row order and padding.
    r.seek(offBits);
    // The memory behind `bits` belongs to the bitmap, so a failed copy deletes the bitmap and
    // nothing else.
    if (!r.bytes(bits, std::size_t(pixelBytes))) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

bool saveDcPng(HDC dc, const std::string& path)
{
    const HWND window = dcWindow(dc);
    Rgb picture;
    bool screen = false;
    POINT origin {};
    const bool locked = detail::withDcPixels(dc, [&](detail::DcPixels& px) {
        origin = px.origin;
        screen = px.screen;
        // Screen pixels are not taken here: the area depends on the window's rectangle, which is
        // asked for after the callback has ended.
        if (screen)
            return;
        picture.width = px.width;
        picture.height = px.height;
        picture.bytes.assign(std::size_t(px.width) * std::size_t(px.height) * 3, 0);
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x)
                picture.put(x, y, px.get(x, y));
    });
    if (!locked)
        return false;
    if (screen) {
        // A screen DC without a window stands for the whole screen.
        if (!window) {
            const SIZE size = screenSize();
            return screenArea(RECT { 0, 0, size.cx, size.cy }, picture) && writePng(picture, path);
        }
        RECT area {};
        if (!GetWindowRect(window, &area))
            return false;
        // The DC's origin tells the two kinds of window DC apart: a DC for the whole window starts
        // at the window's own corner.
        if (origin.x != area.left || origin.y != area.top) {
            // A client-area DC: the client rectangle on the screen.
            RECT client {};
            if (!GetClientRect(window, &client))
                return false;
            // A client rectangle starts at 0,0, so its right and bottom are its size. Origin 12,44
            // with a client area of 100 by 50 gives 12,44,112,94.
            area = RECT { origin.x, origin.y, origin.x + client.right, origin.y + client.bottom };
        }
        return screenArea(area, picture) && writePng(picture, path);
    }
    return writePng(picture, path);
}

// Copies what the screen shows inside the window's rectangle; parts beyond the screen's edge are
// cut off.
bool saveWindowPng(HWND window, const std::string& path)
{
    RECT area {};
    Rgb picture;
    return GetWindowRect(window, &area) && screenArea(area, picture) && writePng(picture, path);
}

bool saveScreenPng(const std::string& path)
{
    const SIZE size = screenSize();
    Rgb picture;
    return screenArea(RECT { 0, 0, size.cx, size.cy }, picture) && writePng(picture, path);
}

bool savePixelsPng(int width, int height, const std::uint32_t* pixels, const std::string& path)
{
    // Checked before the conversion to size_t, which would turn a negative size into a huge count.
    if (!pixels || width <= 0 || height <= 0)
        return false;
    Rgb picture;
    picture.width = width;
    picture.height = height;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    picture.bytes.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        // The casts keep the low 8 bits of each shift: 0x00112233 gives 0x11, 0x22, 0x33, and the
        // top byte is dropped.
        picture.bytes[i * 3] = std::uint8_t(pixels[i] >> 16);
        picture.bytes[i * 3 + 1] = std::uint8_t(pixels[i] >> 8);
        picture.bytes[i * 3 + 2] = std::uint8_t(pixels[i]);
    }
    return writePng(picture, path);
}

} // namespace platform::ui

HBITMAP SHLoadDIBitmap(LPCWSTR devicePath)
{
    if (!devicePath)
        return nullptr;
    HANDLE file = CreateFileW(devicePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    std::vector<std::uint8_t> bytes;
    // A nonzero high half means 4 GB or more, which the low half alone would hide.
    bool ok = high == 0 && low != INVALID_FILE_SIZE && low <= platform::ui::kMaxBitmapFileBytes;
    if (!ok)
        OutputDebugStringW(platform::formatW(u"bitmap %s is larger than %lu bytes and is not read\r\n",
            devicePath, static_cast<unsigned long>(platform::ui::kMaxBitmapFileBytes))
                               .c_str());
    if (ok) {
        bytes.resize(low);
        DWORD read = 0;
        // A short read counts as failure, so the decoder never sees a buffer with an unread tail.
        ok = ReadFile(file, bytes.data(), low, &read, nullptr) && read == low;
    }
    // The handle is closed on both outcomes and before decoding, which needs only the bytes in
    // memory.
    CloseHandle(file);
    return ok ? platform::ui::loadDibFromBytes(bytes.data(), bytes.size()) : nullptr;
}
