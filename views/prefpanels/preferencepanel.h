// The base of the pages of the preferences screen. A page is no window: its
// buttons are children of the hosting view and its labels are painted by the
// view, all placed by the page's own layout file. The view creates the
// pages once and drives them: texts and skin whenever the view takes them,
// load at each activation, show and hide as the driver leafs through them,
// save or cancel when he leaves with those buttons.
//
// Most pages edit a working copy of one section of the document
// (SectionPanel): a press changes the copy only and marks the view
// modified; save hands the copy back, and the section writes the keys that
// differ.
//
// User-interface thread only.
#pragma once

#include "platform/mfc/afxwin.h"

#include <string>
#include <vector>

class CLayoutLabel;
class CLinkedButton;
class CPreferencesView;
class CSkinButtonWnd;
class CTrekkoDoc;

class PreferencePanel {
public:
    // The page of that layout file of the layout folder, shown in `view`.
    PreferencePanel(const std::u16string& layoutFileName, CPreferencesView* view);
    virtual ~PreferencePanel();
    PreferencePanel(const PreferencePanel&) = delete;
    PreferencePanel& operator=(const PreferencePanel&) = delete;

    // Showing creates, places and skins the controls the first time, then
    // refreshes and shows them; hiding hides them when they exist.
    virtual void show(bool visible);
    // The skin's surfaces, transparency, text colour and font.
    virtual void applySkin();
    // Every label of the page.
    virtual void paint(CDC* dc);
    // Creates the buttons as children of the view and fills the control and
    // label lists.
    virtual void createControls() = 0;
    // A page button of that id was pressed.
    virtual void onCommand(UINT id) = 0;
    virtual void save() = 0;
    virtual void cancel() = 0;
    // Takes the current values.
    virtual void load() = 0;
    // Keeps the library and takes the title from it.
    virtual void loadTexts(HMODULE module) = 0;
    // The layout keys of the controls next to the view's header and footer.
    virtual std::u16string firstControlKey() = 0;
    virtual std::u16string lastControlKey() = 0;
    virtual void destroyControls();
    // After the view stepped the volume.
    virtual void onLouder();
    virtual void onQuieter();
    // Rectangles (and the buttons' neighbour keys) from the page's layout.
    virtual void loadLayout();
    // Captions and label texts from the values.
    virtual void refresh() = 0;

    bool created() const { return m_created; }
    const std::u16string& layoutPath() const { return m_layoutPath; }
    const std::u16string& title() const { return m_title; }
    const std::vector<CLinkedButton*>& pageControls() const { return m_pageControls; }
    const std::vector<CLayoutLabel*>& pageLabels() const { return m_pageLabels; }

protected:
    CTrekkoDoc* document() const;
    // String `id` of the page's library, at most `capacity` - 1 characters;
    // empty without one.
    std::u16string loadText(UINT id, int capacity = 256) const;
    // Creates a page button: a child of the view at (0, 0, 40, 20).
    void createButton(CLinkedButton& button, UINT id, const std::u16string& caption = {});
    // Sets a label's text and has its rectangle repainted without erasing.
    void setLabelText(CLayoutLabel& label, const std::u16string& text);

    bool m_created = false;
    std::u16string m_layoutPath;
    std::u16string m_title;
    CPreferencesView* m_view;
    HMODULE m_module = nullptr;
    std::vector<CLinkedButton*> m_pageControls;
    std::vector<CLayoutLabel*> m_pageLabels;
};

// A page that edits a copy of one section of the document.
template <class Section> class SectionPanel : public PreferencePanel {
public:
    SectionPanel(const std::u16string& layoutFileName, CPreferencesView* view, Section* section)
        : PreferencePanel(layoutFileName, view)
        , m_section(section)
    {
        if (m_section)
            m_edit.assign(*m_section);
    }

    void load() override
    {
        if (m_section)
            m_edit.assign(*m_section);
    }
    void cancel() override { load(); }
    // Writes the keys that differ, under the wait cursor.
    void save() override
    {
        if (!m_section)
            return;
        CWinApp* app = AfxGetApp();
        if (app)
            app->BeginWaitCursor();
        m_section->update(m_edit);
        if (app)
            app->EndWaitCursor();
    }

    const Section& edit() const { return m_edit; }

protected:
    Section* m_section;
    Section m_edit;
};
