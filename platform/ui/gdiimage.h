// Bitmap files and screenshots: BMP files decoded into DIB sections, and
// PNG files written from a DC, a window or the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

// Loads a BMP file at a device path into a DIB section in the file's own
// depth, with its colour table or masks: 40-, 108- and 124-byte headers,
// 1, 4, 8, 16, 24 and 32 bits, BI_RGB and BI_BITFIELDS, either row order.
// NULL for a compressed, truncated or inconsistent file.
HBITMAP SHLoadDIBitmap(LPCWSTR devicePath);

namespace platform::ui {

// Bitmap files larger than this are refused before they are read, with a
// debug line naming the file: a full screen of the largest display at 32 bits
// is 1.2 MB, and a file many times that size only holds up the start.
inline constexpr std::size_t kMaxBitmapFileBytes = 4u << 20;

// As SHLoadDIBitmap, from the bytes of a BMP file.
HBITMAP loadDibFromBytes(const void* data, std::size_t size);

// Write an 8-bit RGB PNG file at a host path; false when nothing could be
// saved. A memory DC saves its selected bitmap; a window's DC the window's
// area of the screen (its client area for a client DC); the screen DC the
// whole screen.
[[nodiscard]] bool saveDcPng(HDC dc, const std::string& path);
[[nodiscard]] bool saveWindowPng(HWND window, const std::string& path);
[[nodiscard]] bool saveScreenPng(const std::string& path);
// Pixels given as rows top to bottom of 0x00RRGGBB, written the same way.
[[nodiscard]] bool savePixelsPng(int width, int height, const std::uint32_t* pixels, const std::string& path);

} // namespace platform::ui
