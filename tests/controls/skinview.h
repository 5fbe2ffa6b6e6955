// A stand-in for a view under the popups and shared controls: its
// background is the skin's main bitmap (the landscape one in landscape)
// stretched over the window, as the views draw theirs.
#pragma once

#include "controls/skin.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/gdi.h"

namespace controlstest {

class SkinView : public CWnd {
public:
    // A visible top-level window over the whole screen that clips its
    // children.
    bool open(CSkin& skin, bool landscape, int width, int height)
    {
        m_bitmap = landscape ? skin.mainBitmapLandscape() : skin.mainBitmap();
        return CreateEx(0, nullptr, u"View", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height,
                   HWND(), HMENU())
            != FALSE;
    }

protected:
    BOOL OnEraseBkgnd(CDC* dc) override
    {
        RECT r {};
        GetClientRect(&r);
        BITMAP info {};
        if (!m_bitmap || !GetObjectW(HGDIOBJ(m_bitmap), sizeof info, &info)) {
            dc->FillSolidRect(&r, RGB(40, 60, 90));
            return TRUE;
        }
        CDC memory;
        memory.CreateCompatibleDC(dc);
        const HGDIOBJ old = SelectObject(memory.GetSafeHdc(), HGDIOBJ(m_bitmap));
        dc->StretchBlt(0, 0, r.right, r.bottom, &memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        SelectObject(memory.GetSafeHdc(), old);
        return TRUE;
    }

private:
    HBITMAP m_bitmap {};
};

} // namespace controlstest
