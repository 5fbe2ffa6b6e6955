/*
 * Stops focus notifications at the field and reports typed characters to its parent.
 */
#include "controls/popupedit.h"

#include "platform/mfc/winctl.h"

BOOL CPopupEdit::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND) {
        const WORD code = HIWORD(wParam);
        if (code == EN_SETFOCUS || code == EN_KILLFOCUS) {
            if (result)
                *result = 0;
            return TRUE;
        }
    }
    return CEdit::OnChildNotify(message, wParam, lParam, result);
}

void CPopupEdit::OnChar(UINT, UINT, UINT)
{
    // The edit control takes the character first, so the parent finds it in the text.
    Default();
    if (CWnd* parent = GetParent())
        parent->PostMessage(kEditChangedMessage, 0, 0);
}
