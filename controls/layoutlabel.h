// Text items without a window of their own: a rectangle from the layout
// file, a text, a font and colours, painted by their owner into its own DC.
// Nothing is filled, so a label shows its owner's background. The setters
// do not repaint; the owner invalidates. User-interface thread only.
#pragma once

#include "platform/mfc/afxwin.h"

#include <string>

class CLayoutLabel {
public:
    explicit CLayoutLabel(std::u16string key);
    // With a built-in box (in units of the portrait screen, see
    // defaultLayoutBox) taken when the file's box is missing or damaged.
    CLayoutLabel(std::u16string key, const RECT& defaultBox);
    virtual ~CLayoutLabel() = default;

    void setText(const WCHAR* text) { m_text = text ? text : u""; }
    void assignText(const std::u16string& text) { m_text = text; }
    void setFont(HFONT font) { m_font = font; }
    void setTextColor(COLORREF colour) { m_textColour = colour; }
    void setFrameColor(COLORREF colour) { m_frameColour = colour; }
    void setFrame(bool on) { m_frame = on; }
    // The DrawText flags the text is drawn with.
    void setFormat(UINT format) { m_format = format; }

    // The rectangle from "x", "y", "cx" and "cy" of the key's section, each
    // defaulting to 0, scaled to the screen; a damaged box gives the default
    // box, or the empty box without one (readLabelBox).
    void loadLayout(const WCHAR* layoutFile);
    // The frame (when on) around the rectangle and the text inside it; the
    // DC's font, text colour and background mode are put back.
    void paint(CDC* dc);

    const std::u16string& key() const { return m_key; }
    const std::u16string& text() const { return m_text; }
    const RECT& rect() const { return m_rect; }
    UINT format() const { return m_format; }
    bool frame() const { return m_frame; }
    HFONT font() const { return m_font; }

protected:
    HFONT m_font;
    COLORREF m_textColour = 0;
    COLORREF m_frameColour = 0;
    std::u16string m_text;
    RECT m_rect {};
    std::u16string m_key;
    RECT m_defaultBox {};
    bool m_hasDefaultBox = false;
    UINT m_format = DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS;
    bool m_frame = false;
};

// A label that also shows a percentage as a filled bar, with the text
// centred over it.
class CProgressBarLabel : public CLayoutLabel {
public:
    explicit CProgressBarLabel(std::u16string key);

    // Hands out the label's rectangle for the owner to invalidate; true when
    // the percentage changed (the text is then "<percent>%").
    bool setPercent(int percent, RECT& changed);
    // The bar (inside the frame, percent of the width) in the bar colour,
    // then the label over it.
    void paint(CDC* dc);

    int percent() const { return m_percent; }
    void setBarColor(COLORREF colour) { m_barColour = colour; }

private:
    int m_percent = -1;
    COLORREF m_barColour = 0x787878;
};
