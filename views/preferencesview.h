// The settings screen: one page of settings at a time between a header row
// ("prev", the page list under the page's title, "next") and a footer row
// ("save", enabled once something changed, and "cancel"). The pages are
// made once, in a fixed order; the developer page only when the general
// section's "dvpmode" is set. Save hands every page's changes back, has the
// document apply the settings again and writes the preference files; cancel
// drops the changes. The Back key leaves without either: the next
// activation loads every page again.
//
// While the driver chooses a new home address (target purpose 2) the
// destination screens come back here; that activation loads the home page
// alone, so the other pages keep their unsaved changes.
//
// Layout file "preferencesviewlt.ini" of the layout folder. User-interface
// thread only.
#pragma once

#include "platform/mfc/winctl.h"
#include "views/baseview.h"
#include "views/prefpanels/preferencepanel.h"

#include <memory>
#include <vector>

class CPreferencesView : public CBaseView {
    DECLARE_DYNCREATE(CPreferencesView)
public:
    static constexpr const char16_t* kLayoutFileName = u"preferencesviewlt.ini";

    CPreferencesView();
    ~CPreferencesView() override;

    // Shows page i; an index outside the list is ignored.
    void showPage(int index);
    void setModified(bool modified);

    void OnInitialUpdate() override;
    void activate(bool active) override;
    // The select caption (the page's title, "-" without a page) and the
    // enabling of prev, next and save.
    void onControlsEnabled() override;
    void applySkin() override;
    void loadTexts(HMODULE library) override;
    void paintOverlay(CDC* dc) override;
    // On the focused select button Left and Right leaf through the pages.
    void onKeyLeft() override;
    void onKeyRight() override;
    void onKeyLouder() override;
    void onKeyQuieter() override;

    void onPrev();
    void onNext();
    // The page list; the chosen page is shown.
    void onSelect();
    void onSave();
    void onCancel();

    const std::vector<std::unique_ptr<PreferencePanel>>& pages() const { return m_pages; }
    int current() const { return m_current; }
    PreferencePanel* currentPage() const;
    bool modified() const { return m_modified; }
    // The first page of that class, or null.
    template <class T> T* page() const
    {
        for (const auto& p : m_pages)
            if (auto* found = dynamic_cast<T*>(p.get()))
                return found;
        return nullptr;
    }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnDraw(CDC* dc) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

private:
    void createPages();
    // Steps to the neighbouring page from the header's select button.
    void leafFromSelect(bool forward);

    std::vector<std::unique_ptr<PreferencePanel>> m_pages;
    int m_current = 0;
    bool m_pageJustShown = false;
    bool m_modified = false;
    CPopupButton m_select { u"select" };
    CLinkedButton m_save { u"save" };
    CLinkedButton m_prev { u"prev" };
    CLinkedButton m_next { u"next" };
    CLinkedButton m_cancel { u"cancel" };
};

// The settings screen's form template: its header and footer buttons, which
// its layout file places.
void addPreferencesTemplateItems(platform::mfc::DialogTemplate& form);
