// A memory DC on a 24-bit DIB section, so that what is drawn reads back
// exactly: BGR bytes, rows padded to 4 bytes, top row first unless asked for
// bottom-up (as the junction views keep their pictures). The DC, the
// section and the selection are released with the picture.
#pragma once

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

#include <vector>

namespace testsupport {

class DibPicture {
public:
    enum class Rows { TopDown, BottomUp };

    // A picture of width x height pixels in one colour.
    DibPicture(int width, int height, COLORREF colour = 0, Rows rows = Rows::TopDown);
    ~DibPicture();
    DibPicture(const DibPicture&) = delete;
    DibPicture& operator=(const DibPicture&) = delete;

    HDC dc() const { return m_dc; }
    operator HDC() const { return m_dc; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Fills the whole picture with one colour.
    void fill(COLORREF colour) const;
    COLORREF pixel(int x, int y) const;
    // Every pixel, row after row from the top.
    std::vector<COLORREF> pixels() const;
    // The pixels of the rows from `fromRow` (counted from the top) to the
    // bottom whose colour is not `colour`.
    int pixelsNotOfColour(int fromRow, COLORREF colour) const;

private:
    int m_width;
    int m_height;
    Rows m_rows;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    void* m_bits = nullptr;
};

} // namespace testsupport
