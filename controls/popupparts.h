// Small steps the popups share when they set up their labels and buttons:
// the popup skin's fonts and text colour, and a linked button created,
// placed, made translucent and registered in one call. User-interface
// thread only.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "controls/popupdialog.h"

#include <string>

// The popup skin's normal or normal bold font; null without a skin.
HFONT popupFont(bool bold);
// Places the label from the layout file and gives it the skin's button text
// colour and the font.
void stylePopupLabel(CLayoutLabel& label, const std::u16string& layoutFile, HFONT font);
// Creates the button as a visible child of the popup (provisional rectangle
// 0, 0, 40, 20) with the caption, places it from the popup's layout file,
// gives it the skin's translucency and the caption's indent and format, and
// registers it. False when the window could not be made.
bool createPopupButton(CLinkedButton& button, CPopupDialog& popup, const std::u16string& caption, UINT id,
    int textIndent, UINT textFormat);
