// The pages that choose one value from a list: how the moving map zooms by
// itself and whether north is up, and the active vehicle speed profile. The
// lists open in the simple popup.
#pragma once

#include "app/prefs/profilesections.h"
#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "views/prefpanels/preferencepanel.h"

#include <array>
#include <string>

class AutoModePanel : public SectionPanel<AutoModeSection> {
public:
    static constexpr const char16_t* kLayoutFileName = u"automodepanelt.ini";

    AutoModePanel(CPreferencesView* view, AutoModeSection* section);

    // The perspective switch is made and hidden at once: it is in neither
    // list, so the page never shows it and it takes no focus.
    void createControls() override;
    void onCommand(UINT id) override;
    void loadTexts(HMODULE module) override;
    std::u16string firstControlKey() override { return u"autozoom"; }
    std::u16string lastControlKey() override { return u"north"; }
    void refresh() override;

    // The zoom list, sorted, opened at the stored level (at its first entry
    // for a level it does not hold).
    void chooseZoom();

    CPopupButton& autozoomButton() { return m_autozoom; }
    CPopupButton& view3dButton() { return m_3dview; }
    CPopupButton& northButton() { return m_north; }

private:
    CPopupButton m_autozoom { u"autozoom" };
    CPopupButton m_3dview { u"3dview" };
    CPopupButton m_north { u"north" };
    CLayoutLabel m_autozoomLabel { u"autozoomstatic" };
    CLayoutLabel m_3dviewLabel { u"3dviewstatic" };
    CLayoutLabel m_northLabel { u"northstatic" };
    // The zoom captions by level 0 to 3.
    std::array<std::u16string, 4> m_zoomTexts;
};

class SpeedProfilePanel : public SectionPanel<SpeedProfileSection> {
public:
    static constexpr const char16_t* kLayoutFileName = u"speedprofilepanelt.ini";
    // The list's title.
    static constexpr const char16_t* kListTitle = u"Geschwindigkeitsprofil";
    // Rows offered: the first five, when they are valid.
    static constexpr int kOfferedRows = 5;

    SpeedProfilePanel(CPreferencesView* view, SpeedProfileSection* section);

    void createControls() override;
    void onCommand(UINT id) override;
    void loadTexts(HMODULE module) override;
    std::u16string firstControlKey() override { return u"profile"; }
    std::u16string lastControlKey() override { return u"profile"; }
    void refresh() override;

    // The valid rows among the first five, by name, sorted, the active
    // profile selected; only the active index is edited.
    void chooseProfile();

    CPopupButton& profileButton() { return m_profile; }

private:
    CPopupButton m_profile { u"profile" };
    CLayoutLabel m_profileLabel { u"profilestatic" };
};
