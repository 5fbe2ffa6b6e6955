// The owner-drawn push button of the whole user interface. It draws itself
// in the skin's colours with one of four looks (normal, focused, pressed or
// hovered, disabled), can be translucent over its owner's background,
// shortens a caption that does not fit with dots, can act as a check button
// and places itself from a layout file.
//
// A translucent button draws nothing until its owner has handed it the
// background under it with setBackground; owners do that after painting
// their own background into a memory DC, and again whenever it changes.
// User-interface thread only.
#pragma once

#include "controls/blendbuffer.h"
#include "controls/skin.h"
#include "platform/mfc/afxwin.h"

#include <array>
#include <string>

class CSkinButtonWnd : public CButton {
public:
    // The longest caption a button reads of its window text; more than any
    // button can show, so a longer text (a damaged file's) is cut here.
    static constexpr std::size_t kMaxCaptionChars = 1024;

    explicit CSkinButtonWnd(std::u16string key);
    ~CSkinButtonWnd() override;

    void DrawItem(LPDRAWITEMSTRUCT dis) override;

    // With the button skin: its fourteen button colours and its bold normal
    // font; without one, the system colours.
    virtual void applySkin(BOOL redraw);
    // Below 1.0 translucent with weight alpha * 255 truncated, and not drawn
    // until setBackground; otherwise opaque and drawn.
    virtual void setAlpha(float alpha, BOOL redraw);
    // Offset of the caption's shadow.
    virtual void setOffsets(int x, int y);
    virtual void loadLayout(const WCHAR* layoutFile);
    virtual void fillBackground(CDC* dc, const RECT& rect);
    virtual void drawBorder(CDC* dc, const RECT& rect);
    virtual void drawBlendedBackground(CDC* dc);
    virtual void drawText(CDC* dc, const std::u16string& caption, RECT& rect, bool pressed, bool disabled);

    // Takes the area under the button from the parent's DC, mixes the normal
    // surface colour into it and repaints; 0. 5, with nothing changed, for
    // an opaque button or a null DC.
    int setBackground(CDC* parentDc);
    // 0: the caption moves (1, 1) while pressed; 1: (0, 2). 6 for any other
    // style, with nothing changed; else 0.
    int setPressedStyle(int style, BOOL redraw);
    void setTrackHover(bool on, BOOL redraw);
    void setDrawFlags(bool border, BOOL redraw);
    // The checked state; changed only in check mode.
    void SetCheck(BOOL checked, BOOL redraw = TRUE);
    int GetCheck() const { return m_checked ? 1 : 0; }

    // The skin every button copies from; empty until the document has
    // loaded one.
    static void setSkin(CSkin* skin);
    static CSkin* skin();

    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
        int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr) override;

    const std::u16string& key() const { return m_key; }
    const std::u16string& shownText() const { return m_shownText; }
    bool translucent() const { return m_translucent; }
    bool ready() const { return m_ready; }
    bool hovered() const { return m_hovered; }
    bool checkMode() const { return m_checkMode; }
    // Owners whose buttons come from a template as plain push buttons make
    // some of them check buttons after subclassing.
    void setCheckMode(bool on) { m_checkMode = on; }
    bool isDefault() const { return m_default; }
    int alpha() const { return m_alpha; }
    POINT pressedOffset() const { return { m_pressedOffsetX, m_pressedOffsetY }; }
    COLORREF colour(CSkin::ButtonColour which) const { return m_colours[which]; }
    HFONT font() const { return m_font; }
    void setFont(HFONT font) { m_font = font; }

    // The caption's left indent (0: the format alone places it) and its
    // DrawText format; owners set them before the first paint.
    void setTextIndent(int indent) { m_textIndent = indent; }
    void setTextFormat(UINT format) { m_format = format; }
    int textIndent() const { return m_textIndent; }
    UINT textFormat() const { return m_format; }
    // Off: a caption that does not fit is drawn as it is, not shortened
    // with dots.
    void setShorten(bool on) { m_shorten = on; }
    // A caption that does not fit at its indent moves left, as far as the
    // smallest indent, before it is shortened; -1 keeps it at its indent.
    void setSmallestTextIndent(int indent)
    {
        m_smallestTextIndent = indent;
        m_remeasure = true;
    }
    // On: a single-line caption that still does not fit keeps its start and
    // its end and loses its middle ("Mühl..., Ring 12" for "Mühlenau, Ring
    // 12"), rather than its end.
    void setShortenInMiddle(bool on)
    {
        m_shortenInMiddle = on;
        m_remeasure = true;
    }
    // The indent the caption was last drawn at.
    int shownTextIndent() const { return m_smallestTextIndent >= 0 ? m_shownTextIndent : m_textIndent; }

protected:
    // For the buttons built on this one: single colours, and a new
    // measurement of the caption on the next paint.
    void setColour(CSkin::ButtonColour which, COLORREF value) { m_colours[which] = value; }
    void remeasure() { m_remeasure = true; }
    // True: a translucent button shows the blended background in the
    // pressed and focused looks too (only border and text change).
    virtual bool blendsEveryLook() const { return false; }

    void PreSubclassWindow() override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnKillFocus(CWnd* next) override;
    void OnCancelMode() override;
    void OnActivate(UINT state, CWnd* other, BOOL minimized) override;
    void OnEnable(BOOL enable) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnSysColorChange() override;
    UINT OnGetDlgCode() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void cancelHover();
    void repaint(BOOL redraw);

    int m_pressedOffsetX = 1;
    int m_pressedOffsetY = 1;
    int m_textIndent = 18;
    int m_smallestTextIndent = -1;
    int m_shownTextIndent = 18;
    int m_shadowOffsetX = 1;
    int m_shadowOffsetY = 1;
    HFONT m_font;
    std::u16string m_key;
    std::u16string m_shownText;
    std::u16string m_caption;
    bool m_shorten = true;
    bool m_shortenInMiddle = false;
    bool m_trackHover = false;
    bool m_hovered = false;
    bool m_translucent = false;
    bool m_pressed = false;
    bool m_focused = false;
    bool m_disabled = false;
    bool m_default = false;
    bool m_checkMode = false;
    bool m_shadow = true;
    bool m_border = true;
    bool m_remeasure = false;
    std::array<COLORREF, CSkin::kButtonColourCount> m_colours {};
    UINT m_format = DT_WORDBREAK | DT_NOPREFIX;
    bool m_checked = false;
    CBlendBuffer m_blend;
    int m_alpha = 255;
    bool m_hoverWhenInactive = true;
    int m_x = 0;
    int m_y = 0;
    int m_cx = 0;
    int m_cy = 0;
    bool m_ready = false;
};
