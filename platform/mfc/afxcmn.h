// The MFC classes of the common controls.
#pragma once

#include "platform/mfc/afxwin.h"
#include "platform/mfc/commctrl.h"

// Turns member calls into messages to a tab, trackbar, up-down or progress window. The classes add
// no data members: getters ask the window and setters send to it, so a window has to be created or
// attached before they are of use. SendMessage returns after the control has handled the message,
// so results can be read from a caller's buffer straight afterwards.
class CTabCtrl : public CWnd {
    DECLARE_DYNAMIC(CTabCtrl)
public:
    using CWnd::Create;
    // Would hide the inherited Create overloads but for the using line above.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    LONG InsertItem(int item, TCITEMW* tabItem)
    {
        return static_cast<LONG>(
            SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(tabItem)));
    }
    LONG InsertItem(int item, LPCWSTR text);
    BOOL DeleteItem(int item)
    {
        return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(item)));
    }
    int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    int SetCurSel(int item)
    {
        return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(item)));
    }
    int GetRowCount() const { return static_cast<int>(SendMessage(TCM_GETROWCOUNT)); }
    BOOL GetItemRect(int item, LPRECT rect) const
    {
        return static_cast<BOOL>(
            SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
    }
};

class CSliderCtrl : public CWnd {
    DECLARE_DYNAMIC(CSliderCtrl)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Both limits travel in one LPARAM, low in the low word: 0 and 100 give 0x00640000. They must
    // fit 16 bits; SetRangeMin and SetRangeMax pass a whole int.
    void SetRange(int low, int high, BOOL redraw = FALSE)
    {
        SendMessage(
            TBM_SETRANGE, static_cast<WPARAM>(redraw), static_cast<LPARAM>(MAKELONG(WORD(low), WORD(high))));
    }
    void SetRangeMin(int low, BOOL redraw = FALSE)
    {
        SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(redraw), low);
    }
    void SetRangeMax(int high, BOOL redraw = FALSE)
    {
        SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), high);
    }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    void GetRange(int& low, int& high) const
    {
        low = GetRangeMin();
        high = GetRangeMax();
    }
    // Moves the thumb and redraws it.
    void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
};

class CSpinButtonCtrl : public CWnd {
    DECLARE_DYNAMIC(CSpinButtonCtrl)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The upper limit goes in the low word, the reverse of the slider and progress bar: 0 and 100
    // give 0x00000064. Swapping the words would turn the range round.
    void SetRange(short lower, short upper)
    {
        SendMessage(UDM_SETRANGE, 0, static_cast<LPARAM>(MAKELONG(WORD(upper), WORD(lower))));
    }
    void SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    // Both parameters carry addresses, so the control writes straight into the caller's variables.
    void GetRange32(int& lower, int& upper) const
    {
        SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
    }
    // The pointer must lead to at least count entries.
    BOOL SetAccel(int count, UDACCEL* accel)
    {
        return static_cast<BOOL>(
            SendMessage(UDM_SETACCEL, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(accel)));
    }
    // The previous position.
    int SetPos(int pos)
    {
        // Only the low 16 bits of pos are sent: -1 goes out as 0x0000FFFF.
        return static_cast<int>(SendMessage(UDM_SETPOS, 0, static_cast<LPARAM>(MAKELONG(WORD(pos), 0))));
    }
    // The position in the low word, the error flag in the high word.
    int GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS)); }
};

class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper)
    {
        SendMessage(PBM_SETRANGE, 0, static_cast<LPARAM>(MAKELONG(WORD(lower), WORD(upper))));
    }
    void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    // The limits come back through the structure, not the message result. It starts zeroed, so
    // both read 0 if nothing fills it in.
    void GetRange(int& lower, int& upper) const
    {
        PBRANGE range {};
        SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
        lower = range.iLow;
        upper = range.iHigh;
    }
    // Each returns the previous position (SetStep the previous step).
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    // A negative delta survives the cast to the unsigned WPARAM, since its low 32 bits are
    // unchanged.
    int OffsetPos(int delta)
    {
        return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta)));
    }
    int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
    // Advances by the amount last given to SetStep.
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};
