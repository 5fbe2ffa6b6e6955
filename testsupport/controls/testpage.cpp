/*
 * Draws a background picture once into a memory DC and uses it both for the window's own painting
 * and for its translucent buttons. The create call makes the window, the DC and the picture, so it
 * has to come before buttons are added. Buttons and labels are held as bare pointers, so they must
 * outlive their use here. Commands from child windows pile up in a list from which clicks are
 * counted.
 */
#include "testsupport/controls/testpage.h"

#include "platform/ui/gdi.h"

namespace testsupport {

ControlsTestPage::ControlsTestPage(ControlsScreen& screen)
    : m_screen(screen)
{
}

ControlsTestPage::~ControlsTestPage()
{
    // The window goes first, while the DC that OnPaint copies from still exists.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow();
    if (m_background.GetSafeHdc()) {
        // GDI does not delete a bitmap that is still selected into a DC, so the earlier one goes
        // back in first.
        m_background.SelectObject(m_previousBitmap);
        m_background.DeleteDC();
    }
    if (m_bitmap)
        DeleteObject(m_bitmap);
}

bool ControlsTestPage::create()
{
    const int width = m_screen.width();
    const int height = m_screen.height();
    if (!CreateEx(0, nullptr, u"Controls", WS_POPUP | WS_VISIBLE, 0, 0, width, height, HWND(), HMENU()))
        return false;
    HDC screen = ::GetDC(HWND());
    m_bitmap = CreateCompatibleBitmap(screen, width, height);
    ::ReleaseDC(HWND(), screen);
    if (!m_bitmap || !m_background.CreateCompatibleDC(nullptr))
        return false;
    m_previousBitmap = m_background.SelectObject(HGDIOBJ(m_bitmap));
    // Black remains when the skin has no picture or its size cannot be read.
    m_background.FillSolidRect(0, 0, width, height, RGB(0, 0, 0));
    CSkin& skin = m_screen.skin();
    HBITMAP picture = m_screen.landscape() ? skin.otherBitmapLandscape() : skin.otherBitmap();
    BITMAP info {};
    if (picture && GetObjectW(HGDIOBJ(picture), sizeof(info), &info) && info.bmWidth > 0
        && info.bmHeight > 0) {
        CDC source;
        if (source.CreateCompatibleDC(&m_background)) {
            const HGDIOBJ previous = source.SelectObject(HGDIOBJ(picture));
            m_background.StretchBlt(0, 0, width, height, &source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
            source.SelectObject(previous);
        }
    }
    return true;
}

void ControlsTestPage::addButton(CSkinButtonWnd& button)
{
    m_buttons.push_back(&button);
    if (button.translucent())
        static_cast<void>(button.setBackground(&m_background));
}

void ControlsTestPage::addLabel(CLayoutLabel& label)
{
    m_labels.push_back(Painted { &label, nullptr });
    Invalidate(FALSE);
}

void ControlsTestPage::addLabel(CProgressBarLabel& bar)
{
    m_labels.push_back(Painted { nullptr, &bar });
    Invalidate(FALSE);
}

void ControlsTestPage::handBackgrounds()
{
    for (CSkinButtonWnd* button : m_buttons)
        if (button->translucent())
            static_cast<void>(button->setBackground(&m_background));
}

int ControlsTestPage::clicks(int id) const
{
    int count = 0;
    // With commands (10, BN_CLICKED), (10, BN_SETFOCUS) and (11, BN_CLICKED), clicks(10) gives 1.
    for (const Command& c : m_commands)
        count += c.id == id && c.code == BN_CLICKED ? 1 : 0;
    return count;
}

void ControlsTestPage::OnPaint()
{
    CPaintDC dc(this);
    RECT r {};
    GetClientRect(&r);
    dc.BitBlt(0, 0, r.right, r.bottom, &m_background, 0, 0, SRCCOPY);
    for (const Painted& p : m_labels) {
        // Each entry has one of its two pointers set, depending on the addLabel overload used.
        if (p.bar)
            p.bar->paint(&dc);
        else
            p.label->paint(&dc);
    }
}

// TRUE reports the erasing as done; OnPaint covers the whole client area anyway.
BOOL ControlsTestPage::OnEraseBkgnd(CDC*) { return TRUE; }

BOOL ControlsTestPage::OnCommand(WPARAM wParam, LPARAM)
{
    m_commands.push_back(Command { LOWORD(wParam), HIWORD(wParam) });
    return TRUE;
}

} // namespace testsupport
