/*
 * Carries the life of a settings page from its first display to the end of its windows. Controls
 * are made at the first show, then laid out and skinned; later shows only refresh and reveal them.
 * A derived page fills m_pageControls and m_pageLabels in createControls, and layout, skin and
 * painting walk these lists, so whatever is left out of them goes untouched. Buttons are child
 * windows of the view, while labels are drawn through paint.
 */
#include "views/prefpanels/preferencepanel.h"

#include "app/shellservices.h"
#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "controls/skin.h"
#include "controls/viewskin.h"
#include "views/preferencesview.h"

PreferencePanel::PreferencePanel(const std::u16string& layoutFileName, CPreferencesView* view)
    : m_layoutPath(getLayoutFolder() + layoutFileName)
    , m_view(view)
{
}

PreferencePanel::~PreferencePanel() = default;

CTrekkoDoc* PreferencePanel::document() const { return m_view ? m_view->GetDocument() : nullptr; }

std::u16string PreferencePanel::loadText(UINT id, int capacity) const
{
    // A capacity of 0 must not reach LoadStringW, which would then store a pointer in the buffer
    // instead of copying text.
    if (!m_module || capacity <= 0)
        return {};
    std::u16string buffer(static_cast<std::size_t>(capacity), u'\0');
    const int length = LoadStringW(m_module, id, buffer.data(), capacity);
    // The returned length excludes the terminating null, so a capacity of 10 yields at most nine
    // characters; a missing string returns 0 and gives an empty text.
    buffer.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return buffer;
}

void PreferencePanel::createButton(CLinkedButton& button, UINT id, const std::u16string& caption)
{
    const RECT box { 0, 0, 40, 20 };
    button.Create(caption.c_str(), WS_CHILD | WS_VISIBLE, box, m_view, id);
}

void PreferencePanel::setLabelText(CLayoutLabel& label, const std::u16string& text)
{
    label.assignText(text);
    // The label is drawn on the view's surface, so new text shows only after the view repaints
    // that rectangle.
    if (m_view && m_view->m_hWnd)
        m_view->InvalidateRect(&label.rect(), FALSE);
}

void PreferencePanel::show(bool visible)
{
    if (visible) {
        if (!m_created) {
            // Has to come first: loadLayout and applySkin walk the lists that createControls
            // fills.
            createControls();
            m_created = true;
            loadLayout();
            applySkin();
        }
        refresh();
        for (CLinkedButton* control : m_pageControls)
            if (control->m_hWnd)
                control->ShowWindow(SW_SHOW);
        return;
    }
    if (!m_created)
        return;
    for (CLinkedButton* control : m_pageControls)
        if (control->m_hWnd)
            control->ShowWindow(SW_HIDE);
}

void PreferencePanel::applySkin()
{
    CSkin* skin = viewSkin();
    if (!skin)
        return;
    for (CLinkedButton* control : m_pageControls) {
        if (!control->m_hWnd)
            continue;
        control->applySkin(TRUE);
        // List buttons and plain buttons take different opacities from the skin, and only the
        // dynamic type tells them apart here.
        const bool popup = dynamic_cast<CPopupButton*>(control) != nullptr;
        control->setAlpha(popup ? skin->popupAlphaNormal : skin->btnAlphaNormal, FALSE);
    }
    for (CLayoutLabel* label : m_pageLabels) {
        label->setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
        label->setFont(skin->normalBoldFont());
    }
}

void PreferencePanel::paint(CDC* dc)
{
    if (!dc)
        return;
    for (CLayoutLabel* label : m_pageLabels)
        label->paint(dc);
}

void PreferencePanel::destroyControls()
{
    for (CLinkedButton* control : m_pageControls)
        if (control->m_hWnd)
            control->DestroyWindow();
}

// Empty defaults, so a page without its own override ignores the volume steps.
void PreferencePanel::onLouder() { }
void PreferencePanel::onQuieter() { }

void PreferencePanel::loadLayout()
{
    for (CLinkedButton* control : m_pageControls)
        control->loadLayout(m_layoutPath.c_str());
    for (CLayoutLabel* label : m_pageLabels)
        label->loadLayout(m_layoutPath.c_str());
}
