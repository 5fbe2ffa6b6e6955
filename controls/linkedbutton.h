// The skinned buttons that the hardware arrow keys reach: each knows, by
// key, the control above, to the right, below and to the left of it. The
// screen or popup owning the buttons keeps a registry of them by key and
// moves the focus with findLinkedNeighbour.
//
// Also the small buttons built on it: the choice button of the popups, the
// character button of the simple popup and the button with a fixed colour
// scheme. User-interface thread only.
#pragma once

#include "controls/skinbutton.h"

#include <array>
#include <functional>
#include <string>

class CLinkedButton : public CSkinButtonWnd {
    DECLARE_DYNAMIC(CLinkedButton)
public:
    // Directions: 0 above, 1 right, 2 below, 3 left; 4 is "none".
    enum Direction { kAbove = 0, kRight = 1, kBelow = 2, kLeft = 3, kNone = 4 };
    using Neighbours = std::array<std::u16string, 4>;

    explicit CLinkedButton(std::u16string key);

    // The neighbour's key in that direction; empty for "none", for a
    // direction out of range and for no neighbour.
    const std::u16string& getNeighbour(int direction) const;
    // An empty key leaves the neighbour as it is.
    void setNeighbour(const std::u16string& key, int direction);
    void setNeighbours(const Neighbours& neighbours) { m_neighbours = neighbours; }
    const Neighbours& getNeighbours() const { return m_neighbours; }

    // The placement, then "above", "below", "left" and "right", each
    // defaulting to the key held.
    void loadLayout(const WCHAR* layoutFile) override;

private:
    Neighbours m_neighbours;
};

// The control the arrow key of `direction` moves the focus to from `from`:
// the neighbour named in that direction when it is visible and enabled;
// past a hidden or disabled one the search goes on from it in the same
// direction, at most eleven buttons in all. Null when a key is empty, names
// no button of the registry (`lookup` answers null), or the chain is longer.
CLinkedButton* findLinkedNeighbour(const CLinkedButton* from, int direction,
    const std::function<CLinkedButton*(const std::u16string& key)>& lookup, int depth = 0);

// The choice button of the popups: one line at the top left, indented 4, no
// shadow, hover tracking, and the popup surfaces of the skin.
class CPopupButton : public CLinkedButton {
    DECLARE_DYNCREATE(CPopupButton)
public:
    explicit CPopupButton(std::u16string key = {});

    void applySkin(BOOL redraw) override;

protected:
    // A typed character goes to the popup (lParam 1), which searches its
    // list with it.
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
};

// A character button of the simple popup; typed characters go to the parent.
class CCharButton : public CLinkedButton {
public:
    explicit CCharButton(std::u16string key);

protected:
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
};

// A button in one of three fixed colour schemes: 0 red, 1 amber, 2 green.
// Any scheme, also an unknown one that keeps the colours, makes it opaque.
class CColorButton : public CLinkedButton {
public:
    explicit CColorButton(std::u16string key);

    void setScheme(int scheme);
    int scheme() const { return m_scheme; }
    // The skinned button's applySkin, then the scheme colours.
    virtual void applySkinAndScheme(BOOL redraw);

private:
    void applyScheme();

    int m_scheme = 0;
};
