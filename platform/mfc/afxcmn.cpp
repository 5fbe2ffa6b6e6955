// The MFC classes of the common controls.
#include "platform/mfc/afxcmn.h"

// Gives the four control classes their run-time records and creates their windows, with each
// Create passing its window class name to one shared helper.
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)

namespace {

BOOL createControl(CWnd& wnd, LPCWSTR className, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // Registers the common control classes, which must happen before a window of one is created.
    InitCommonControls();
    // The qualified name skips virtual dispatch, so a derived class's override of this Create is
    // not run.
    return wnd.CWnd::Create(className, nullptr, style, rect, parent, id);
}

} // namespace

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return createControl(*this, WC_TABCONTROLW, style, rect, parent, id);
}

// The mask marks only the text as valid; the TCITEMW pointer then selects the other overload.
LONG CTabCtrl::InsertItem(int item, LPCWSTR text)
{
    TCITEMW tabItem {};
    tabItem.mask = TCIF_TEXT;
    tabItem.pszText = const_cast<LPWSTR>(text);
    return InsertItem(item, &tabItem);
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return createControl(*this, TRACKBAR_CLASSW, style, rect, parent, id);
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return createControl(*this, UPDOWN_CLASSW, style, rect, parent, id);
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return createControl(*this, PROGRESS_CLASSW, style, rect, parent, id);
}
