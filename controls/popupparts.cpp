/*
 * Fetches the popup skin afresh in every helper and treats it as optional: without one, labels and
 * buttons are still placed, but keep their own colour and translucency.
 */
#include "controls/popupparts.h"

#include "controls/skin.h"

HFONT popupFont(bool bold)
{
    CSkin* skin = CPopupDialog::skin();
    if (!skin)
        return HFONT();
    return bold ? skin->normalBoldFont() : skin->normalFont();
}

void stylePopupLabel(CLayoutLabel& label, const std::u16string& layoutFile, HFONT font)
{
    label.loadLayout(layoutFile.c_str());
    if (CSkin* skin = CPopupDialog::skin())
        label.setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
    label.setFont(font);
}

bool createPopupButton(CLinkedButton& button, CPopupDialog& popup, const std::u16string& caption, UINT id,
    int textIndent, UINT textFormat)
{
    // On failure the function ends here, so a button without a window is not registered with the
    // popup.
    if (!button.Create(
            caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT { 0, 0, 40, 20 }, &popup, id))
        return false;
    button.setTextIndent(textIndent);
    button.setTextFormat(textFormat);
    button.loadLayout(popup.layoutPath().c_str());
    if (CSkin* skin = CPopupDialog::skin())
        button.setAlpha(skin->btnAlphaNormal, FALSE);
    popup.registerButton(&button);
    return true;
}
