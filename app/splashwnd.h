// The picture that covers the screen while the program starts: a bitmap
// file of the program folder, shown at the top left over the frame colour,
// or, when the file is missing or cannot be read, the frame colour alone
// (the application says so on stderr). The application's wait cursor is up
// for the window's whole life.
// User-interface thread only.
#pragma once

#include "platform/mfc/afxwin.h"

#include <string>

class CSplashWnd : public CWnd {
    DECLARE_DYNAMIC(CSplashWnd)
public:
    // Loads the bitmap and shows the window at once, without activating it.
    CSplashWnd(std::u16string path, bool stretch, COLORREF frameColour);
    ~CSplashWnd() override;

    bool hasBitmap() const { return m_bitmap != nullptr; }
    int pictureWidth() const { return m_width; }
    int pictureHeight() const { return m_height; }
    const std::u16string& path() const { return m_path; }

protected:
    BOOL OnEraseBkgnd(CDC* dc) override;

private:
    std::u16string m_path;
    HBITMAP m_bitmap;
    bool m_frame = true;
    COLORREF m_frameColour;
    bool m_stretch;
    int m_width;
    int m_height;
};
