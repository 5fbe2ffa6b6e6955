// The first screen of the navigation program: navigate home, enter a
// destination, show the map, choose the map data set, plan a route of
// several points, the settings and quit. On its first display it asks the
// driver to accept the notice and ends the program otherwise; now and then
// it reminds the driver that the map data may be out of date before the
// destination menu opens.
//
// User-interface thread only.
#pragma once

#include "platform/wintypes.h"
#include "views/baseview.h"

#include <cstdint>

namespace platform::mfc {
struct DialogTemplate;
}

class CMainMenuView : public CBaseView {
    DECLARE_DYNCREATE(CMainMenuView)
public:
    // Control ids of the buttons and of the two template controls the view
    // hides.
    static constexpr UINT kHomeId = 1096;
    static constexpr UINT kTargetId = 1018;
    static constexpr UINT kShowMapId = 1020;
    static constexpr UINT kSelectMapId = 1021;
    static constexpr UINT kRouteId = 1019;
    static constexpr UINT kQuitId = 1024;
    static constexpr UINT kConfigId = 1022;
    static constexpr UINT kHiddenIds[] = { 1097, 1023 };
    // The home glyph of the symbol font, the template's caption of "home".
    static constexpr const char16_t* kHomeCaption = u"H";
    // The title of the data-set choice; not a language string.
    static constexpr const char16_t* kMapChoiceTitle = u"Verf\u00fcgbare Karten:";

    CMainMenuView();

    void OnInitialUpdate() override;
    // The base skin, then the symbol font of "home" again.
    void applySkin() override;
    // The skin's main bitmap of the orientation.
    void setBackground() override;
    void activate(bool active) override;
    // No way back from here; the map buttons need an open data set.
    void onControlsEnabled() override;
    void loadTexts(HMODULE library) override;

    // The button commands.
    void onHome();
    void onTarget();
    void onShowMap();
    void onSelectMap();
    void onRoute();
    void onConfig();
    // Lets the GPS indicator go of the GPS manager and asks the frame to
    // close the program.
    void quit();
    // Whether the old-map reminder is due now: the general settings' flag,
    // a draw seeded with the tick count and the UTC date.
    bool oldMapReminderDue() const;

    CLinkedButton& homeButton() { return m_home; }
    CLinkedButton& targetButton() { return m_target; }
    CLinkedButton& showMapButton() { return m_showMap; }
    CLinkedButton& selectMapButton() { return m_selectMap; }
    CLinkedButton& routeButton() { return m_route; }
    CLinkedButton& quitButton() { return m_quit; }
    CLinkedButton& configButton() { return m_config; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CLinkedButton m_home { u"home" };
    CLinkedButton m_target { u"target" };
    CLinkedButton m_showMap { u"showmap" };
    CLinkedButton m_selectMap { u"selectmap" };
    CLinkedButton m_route { u"route" };
    CLinkedButton m_quit { u"quit" };
    CLinkedButton m_config { u"config" };
};

// The reminder rule: with the flag set, one device draw after seeding with
// `seed` gives 1 + r * 100 / 32768; up to 20 (about one time in five) the
// reminder is due when `utc` lies on or after 2005-09-15.
bool isOldMapReminderDue(bool flag, std::uint32_t seed, const SYSTEMTIME& utc);

// Posts the close message (0x403) to the frame, retrying a failed post up to
// 50 times 20 ms apart; false, with a debug line, when every post failed.
bool postQuitToFrame(HWND frame);

// The main menu's form template: its buttons and the two hidden controls.
void addMainMenuTemplateItems(platform::mfc::DialogTemplate& form);
