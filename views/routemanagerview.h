// The route manager screen: where the driver puts together a route of
// several destinations. Five summary buttons show the points around the
// selected one ("top1" two before it, "top2" the one before, "center" the
// selected point with its full address and its leg, "bottom1" and "bottom2"
// the two after it), a framed label above them the route's totals, and
// eleven buttons scroll, move and delete points, add a destination through
// the destination menu, save the route as a file of the routes folder and
// load one, show the route on the map, and calculate it or start guidance
// from the selected point through the route options.
//
// The route is the document's route manager: each activation takes a fresh
// holder of it, so points added on other screens show at once. The
// selection survives between activations and follows the route's progress:
// while the driver has not moved it, it goes to the first point not yet
// reached; once he moves it, the points before it count as reached, so the
// route then starts at the selected point.
//
// Layout file "routemanagerviewlt.ini" of the layout folder. User-interface
// thread only.
#pragma once

#include "controls/layoutlabel.h"
#include "foundation/intfptr.h"
#include "navlib/iroutemanager.h"
#include "views/baseview.h"
#include "views/routesummarybutton.h"

#include <array>
#include <cstdint>
#include <string>

class CRouteManagerView : public CBaseView {
    DECLARE_DYNCREATE(CRouteManagerView)
public:
    static constexpr const char16_t* kLayoutFileName = u"routemanagerviewlt.ini";

    CRouteManagerView();
    ~CRouteManagerView() override;

    void OnInitialUpdate() override;
    void loadTexts(HMODULE library) override;
    void applySkin() override;
    void activate(bool active) override;
    void onControlsEnabled() override;
    void paintOverlay(CDC* dc) override;
    void onBack() override;

    // The commands of the buttons.
    void onNewTarget();
    void onShowMap();
    void onLoadRoute();
    void onSaveRoute();
    void onCalcRoute();
    void onStartNavi();
    void onMoveUp();
    void onMoveDown();
    void onDeleteTarget();
    // Moves the selection by d when the new index lies inside the route;
    // otherwise nothing happens.
    void step(int d);

    // Reconciles the selection with the route's progress and fills the five
    // summaries around it.
    void refreshSummaries();
    void refreshHeader();

    // The header's text for a route of those totals (metres, seconds; -1
    // when unknown), with the texts of the language library.
    static std::u16string headerText(std::int32_t metres, std::int32_t seconds, const std::u16string& route,
        const std::u16string& timePrefix, const std::u16string& notCalculated);

    int selected() const { return m_selected; }
    int lastOpen() const { return m_lastOpen; }
    const std::u16string& routesFolder() const { return m_routesFolder; }
    const zeb::IntfPtr<IRouteManager>& routeManager() const { return m_routeManager; }
    const CLayoutLabel& headerLabel() const { return m_headerLabel; }
    const CLayoutLabel& spareLabel() const { return m_spareLabel; }
    // "top2", "top1", "center", "bottom1" or "bottom2"; null for another key.
    CRouteSummaryButton* summary(const std::u16string& key);

protected:
    void OnDraw(CDC* dc) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    std::int32_t routeCount();
    void createControls();
    // The route file details of a point that could not be found.
    std::u16string describeMissingPoint(const IStoredTarget& point) const;
    void showMessage(UINT stringId);

    zeb::IntfPtr<IRouteManager> m_routeManager;
    CLayoutLabel m_headerLabel { u"routesummarystatic" };
    CLayoutLabel m_spareLabel { u"dummy" };
    std::u16string m_routeText;
    std::u16string m_timePrefix;
    std::u16string m_notCalculatedText;
    std::u16string m_saveTitle;
    std::u16string m_routesFolder;
    // "top2", "top1".
    std::array<CRouteSummaryButton, 2> m_upperSummaries { CRouteSummaryButton { u"top2", false },
        CRouteSummaryButton { u"top1", false } };
    // "center", "bottom1", "bottom2".
    std::array<CRouteSummaryButton, 3> m_lowerSummaries { CRouteSummaryButton { u"center", true },
        CRouteSummaryButton { u"bottom1", false }, CRouteSummaryButton { u"bottom2", false } };
    int m_selected = 0;
    int m_lastOpen = 0;
    CLinkedButton m_scrollUp { u"scrollup" };
    CLinkedButton m_scrollDown { u"scrolldown" };
    CLinkedButton m_moveUp { u"moveup" };
    CLinkedButton m_moveDown { u"movedown" };
    CLinkedButton m_deleteTarget { u"deletetarget" };
    CLinkedButton m_startNavi { u"startnavi" };
    CLinkedButton m_showMap { u"showmap" };
    CLinkedButton m_saveRoute { u"saveroute" };
    CLinkedButton m_newTarget { u"newtarget" };
    CLinkedButton m_loadRoute { u"loadroute" };
    CLinkedButton m_calcRoute { u"calcroute" };
};
