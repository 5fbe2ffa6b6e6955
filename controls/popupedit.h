// The one-line text field of the edit popups. It keeps its focus
// notifications to itself, and after every typed character it tells its
// popup that the text changed (kEditChangedMessage), so the popup knows the
// driver typed since the last OK. User-interface thread only.
#pragma once

#include "platform/mfc/afxwin.h"

// Posted by the field to its parent after each character (wParam and lParam
// 0).
inline constexpr UINT kEditChangedMessage = 0x402;

class CPopupEdit : public CEdit {
public:
    CPopupEdit() = default;

protected:
    // EN_SETFOCUS and EN_KILLFOCUS end here; the parent never sees them.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
};
