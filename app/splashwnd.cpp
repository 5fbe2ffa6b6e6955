/*
 * Loads a picture file and shows it in a window of its own, all within the constructor; the
 * destructor takes both down again. Bitmap, size and colour are settled before the window is
 * created, because UpdateWindow in the constructor already brings the erase message to
 * OnEraseBkgnd. That method does all the drawing, so a new field it reads must be set before
 * CreateEx.
 */
#include "app/splashwnd.h"

#include "app/shellservices.h"
#include "platform/device/device.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/gditext.h"
#include "platform/ui/winuser.h"

IMPLEMENT_DYNAMIC(CSplashWnd, CWnd)

namespace {

constexpr DWORD kSplashExStyle = 0x80000000;

} // namespace

CSplashWnd::CSplashWnd(std::u16string path, bool stretch, COLORREF frameColour)
    : m_path(std::move(path))
    , m_bitmap()
    , m_frameColour(frameColour)
    , m_stretch(stretch)
    , m_width(GetSystemMetrics(SM_CXSCREEN))
    , m_height(GetSystemMetrics(SM_CYSCREEN))
{
    // Paired with EndWaitCursor in the destructor, which keeps the two calls balanced.
    if (CWinApp* app = AfxGetApp())
        app->BeginWaitCursor();
    m_bitmap = SHLoadDIBitmap(m_path.c_str());
    if (m_bitmap) {
        // The screen size from the initialiser list stays when there is no bitmap or its measures
        // cannot be read.
        BITMAP info {};
        if (GetObjectW(m_bitmap, sizeof(info), &info)) {
            m_width = info.bmWidth;
            m_height = info.bmHeight;
        }
    }
    LPCWSTR className = AfxRegisterWndClass(
        CS_HREDRAW | CS_VREDRAW, nullptr, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)), nullptr);
    const std::u16string title = windowTitle();
    // Starts as the whole screen; only a stretched picture takes the work area instead.
    RECT area { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    if (m_stretch)
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    CreateEx(kSplashExStyle, className, title.c_str(), WS_VISIBLE, area.left, area.top,
        area.right - area.left, area.bottom - area.top, HWND(), nullptr);
    if (m_hWnd) {
        ShowWindow(SW_SHOWNOACTIVATE);
        UpdateWindow();
    }
}

CSplashWnd::~CSplashWnd()
{
    if (m_bitmap)
        DeleteObject(m_bitmap);
    if (m_hWnd) {
        ShowWindow(SW_HIDE);
        DestroyWindow();
    }
    if (CWinApp* app = AfxGetApp())
        app->EndWaitCursor();
}

BOOL CSplashWnd::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    if (!m_bitmap) {
        // The plain start screen: the driver is shown no file names; the
        // program says on stderr which picture it could not read.
        dc->FillSolidRect(&client, m_frameColour);
        return TRUE;
    }

    // Composed off screen; where no bitmap of the client's size can be had,
    // straight onto the window instead.
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap buffer;
    const bool buffered = memory.m_hDC && buffer.CreateCompatibleBitmap(dc, client.Width(), client.Height());
    CDC* canvas = buffered ? &memory : dc;
    CBitmap* oldBuffer = buffered ? memory.SelectObject(&buffer) : nullptr;
    if (m_frame) {
        CBrush brush(m_frameColour);
        CBrush* oldBrush = canvas->SelectObject(&brush);
        canvas->Rectangle(&client);
        // The old brush goes back before the local one is destroyed, since GDI objects must not be
        // deleted while selected.
        canvas->SelectObject(oldBrush);
    } else {
        canvas->FillSolidRect(&client, dc->GetBkColor());
    }
    CDC picture;
    picture.CreateCompatibleDC(dc);
    HGDIOBJ oldPicture = picture.SelectObject(HGDIOBJ(m_bitmap));
    if (!buffered) {
        if (m_stretch)
            dc->StretchBlt(0, 0, client.Width(), client.Height(), &picture, 0, 0, m_width, m_height, SRCCOPY);
        else
            dc->BitBlt(0, 0, m_width, m_height, &picture, 0, 0, SRCCOPY);
        picture.SelectObject(oldPicture);
        return TRUE;
    }
    // The picture lands unscaled at the top left of the buffer. Stretching then enlarges just that
    // part: a 240 x 320 picture in a 480 x 640 client is doubled both ways. Unstretched, the whole
    // buffer is copied, with the frame colour right of and below the picture.
    memory.BitBlt(0, 0, m_width, m_height, &picture, 0, 0, SRCCOPY);
    picture.SelectObject(oldPicture);
    if (m_stretch)
        dc->StretchBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, m_width, m_height, SRCCOPY);
    else
        dc->BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    // Being declared later, the buffer is destroyed before its device context, so it must be
    // deselected first.
    memory.SelectObject(oldBuffer);
    return TRUE;
}
