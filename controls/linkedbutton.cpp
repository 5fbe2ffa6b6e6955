/*
 * Gives skinned buttons a neighbour key for each arrow direction and finds the button the focus
 * moves to. loadLayout reads the keys from the layout file, and findLinkedNeighbour follows them
 * through the owner's lookup until it meets a button that can take the focus. The popup and colour
 * buttons run the skin first and then put their own colours on top, so that order must stay.
 */
#include "controls/linkedbutton.h"

#include "controls/layoutfile.h"

#include <utility>

IMPLEMENT_DYNAMIC(CLinkedButton, CSkinButtonWnd)
IMPLEMENT_DYNCREATE(CPopupButton, CLinkedButton)

namespace {

// getNeighbour returns a reference, so its empty answer needs an object that outlives the call.
const std::u16string kNoNeighbour;
constexpr int kMaxNeighbourDepth = 10;

} // namespace

CLinkedButton::CLinkedButton(std::u16string key)
    : CSkinButtonWnd(std::move(key))
{
}

const std::u16string& CLinkedButton::getNeighbour(int direction) const
{
    if (direction < kAbove || direction > kLeft)
        return kNoNeighbour;
    return m_neighbours[static_cast<std::size_t>(direction)];
}

void CLinkedButton::setNeighbour(const std::u16string& key, int direction)
{
    if (key.empty() || direction < kAbove || direction > kLeft)
        return;
    m_neighbours[static_cast<std::size_t>(direction)] = key;
}

void CLinkedButton::loadLayout(const WCHAR* layoutFile)
{
    CSkinButtonWnd::loadLayout(layoutFile);
    // NeighbourKeys runs above, below, left, right, but the array runs above, right, below, left,
    // so the keys are matched one by one. The keys held now are the defaults: neighbours set in
    // code survive a file that lacks them.
    NeighbourKeys held { m_neighbours[kAbove], m_neighbours[kBelow], m_neighbours[kLeft],
        m_neighbours[kRight] };
    const NeighbourKeys read = readNeighbourKeys(layoutFile, key().c_str(), held);
    m_neighbours[kAbove] = read.above;
    m_neighbours[kRight] = read.right;
    m_neighbours[kBelow] = read.below;
    m_neighbours[kLeft] = read.left;
}

// The depth limit also ends a ring: from depth 0, two hidden buttons that name each other give
// null after eleven lookups (depth 0 to 10) instead of looping for good.
CLinkedButton* findLinkedNeighbour(const CLinkedButton* from, int direction,
    const std::function<CLinkedButton*(const std::u16string& key)>& lookup, int depth)
{
    // Iterative form of the search: one button per level of depth.
    for (; from && depth <= kMaxNeighbourDepth; ++depth) {
        const std::u16string& key = from->getNeighbour(direction);
        if (key.empty())
            return nullptr;
        CLinkedButton* next = lookup(key);
        if (!next)
            return nullptr;
        if (next->GetSafeHwnd() && next->IsWindowVisible() && next->IsWindowEnabled())
            return next;
        from = next;
    }
    return nullptr;
}

CPopupButton::CPopupButton(std::u16string key)
    : CLinkedButton(std::move(key))
{
    setTextIndent(4);
    setTextFormat(DT_NOPREFIX);
    setOffsets(0, 0);
    setTrackHover(true, FALSE);
}

void CPopupButton::applySkin(BOOL redraw)
{
    // FALSE holds back the repaint until the popup colours and the font are in place; the
    // Invalidate at the end then covers them all.
    CLinkedButton::applySkin(FALSE);
    if (CSkin* skin = CSkinButtonWnd::skin()) {
        setColour(CSkin::kBtnTextNormal, skin->btnColours[CSkin::kBtnTextNormal]);
        setColour(CSkin::kBtnBorderNormal, skin->btnColours[CSkin::kBtnBorderNormal]);
        setColour(CSkin::kBtnSurfaceNormal, skin->popupSurfaceNormal);
        setColour(CSkin::kBtnSurfaceFocus, skin->popupSurfaceFocus);
        setColour(CSkin::kBtnSurfacePressed, skin->popupSurfacePressed);
        setColour(CSkin::kBtnSurfaceDisabled, skin->popupSurfaceDisabled);
        // Regular weight, unlike the other buttons.
        setFont(skin->normalFont());
    }
    remeasure();
    if (redraw && GetSafeHwnd())
        Invalidate(FALSE);
}

void CPopupButton::OnChar(UINT ch, UINT, UINT)
{
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_CHAR, ch, 1);
}

CCharButton::CCharButton(std::u16string key)
    : CLinkedButton(std::move(key))
{
}

void CCharButton::OnChar(UINT ch, UINT, UINT)
{
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_CHAR, ch, 1);
}

CColorButton::CColorButton(std::u16string key)
    : CLinkedButton(std::move(key))
{
    setTrackHover(true, FALSE);
}

void CColorButton::setScheme(int scheme)
{
    // m_scheme starts at 0, so setScheme(0) on a new button returns here; the colours of scheme 0
    // then come from applySkinAndScheme.
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    applyScheme();
    if (GetSafeHwnd())
        Invalidate(FALSE);
}

void CColorButton::applySkinAndScheme(BOOL redraw)
{
    CSkinButtonWnd::applySkin(FALSE);
    applyScheme();
    if (redraw && GetSafeHwnd())
        Invalidate(FALSE);
}

void CColorButton::applyScheme()
{
    // A COLORREF holds red in its lowest byte, then green, then blue: 0x0015DF is red 0xDF, green
    // 0x15, blue 0.
    static constexpr COLORREF kSurfaces[] = { 0x0015DF, 0x0098DF, 0x00A41B };
    if (m_scheme >= 0 && m_scheme <= 2) {
        const COLORREF surface = kSurfaces[m_scheme];
        setColour(CSkin::kBtnTextNormal, 0xFFFFFF);
        setColour(CSkin::kBtnTextFocus, 0xFFFFFF);
        setColour(CSkin::kBtnTextPressed, 0x99FFFF);
        setColour(CSkin::kBtnSurfaceNormal, surface);
        setColour(CSkin::kBtnSurfaceFocus, surface);
        setColour(CSkin::kBtnSurfacePressed, surface);
    }
    setAlpha(1.0f, FALSE);
}
