// The search for points of interest within a radius around a position:
// normally the current GPS position (GPS mode); when the map view asks for
// the POIs near a held place (target purpose 4), the position of the
// current target (map-point mode). The driver chooses a radius, a category
// and, where it has them, a subcategory, then a POI from a list, and acts
// on it with the destination actions. In map-point mode start navigation
// goes back to the map and offers the POI in the map's context popup.
//
// Layout "PoiNearestViewlt.ini": labels "stRadius", "stCategory", "stPoi";
// buttons "btnRadius", "btnCategory", "btnSubCategory", "btnPoiSelect",
// "btnShowMap", "btnSave", "btnStartNavi".
//
// While shown the view follows the GPS manager's position signal, fired on
// the position thread: onGpsPosition keeps the last fix (0, 0 without one)
// under m_positionLock and, in GPS mode, posts the POI button's state to
// the view (WM_POI_NEAREST_STATE) instead of touching the window. The lock
// is short and innermost: nothing is called under it that takes another,
// and the user-interface thread takes it only to read or write the fields.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "foundation/critsec.h"
#include "foundation/geometry.h"
#include "foundation/intfptr.h"
#include "navlib/searchrecords.h"
#include "views/baseview.h"
#include "views/destinationactions.h"
#include "views/poicategories.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class IAdressSearch;
class IGPSManager;
class ITarget;
struct GpsPositionInfo;

class CPOINearestView : public CBaseView {
    DECLARE_DYNCREATE(CPOINearestView)
public:
    CPOINearestView();
    ~CPOINearestView() override;

    void OnInitialUpdate() override;
    // Leaving by the main menu or Back forgets a fixed search centre.
    void onMainMenu() override;
    void onBack() override;
    void onControlsEnabled() override;
    void applySkin() override;
    void loadTexts(HMODULE library) override;
    void onActivate() override;
    void onDeactivate() override;
    void activate(bool active) override;

    // The position signal's handler (position thread).
    void onGpsPosition(const GpsPositionInfo& info);
    // Category and subcategory from the target's POI (all groups).
    void selectCategoryFromTarget();

    void OnRadius();
    void OnCategory();
    void OnSubCategory();
    void OnPoiSelect();
    void OnShowMap();
    void OnSave();
    void OnStartNavi();

    const PoiCategoryChoice& categories() const { return m_categories; }
    const std::vector<std::int32_t>& radii() const { return m_radii; }
    std::int32_t radiusIndex() const { return m_radiusIndex; }
    FloatPoint searchPosition() const { return m_searchPosition; }
    bool usesGps();
    const DestinationActions& actions() const { return m_actions; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnDraw(CDC* dc) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnDestroy() override;

private:
    void disconnectGps();
    void forgetSearchCentre();
    // Start navigation with target purpose 4: back to the map and its
    // context popup for the chosen POI.
    void offerOnMap();

    zeb::IntfPtr<ITarget> m_target;
    PoiCategoryChoice m_categories;
    std::u16string m_notChosenText;
    std::u16string m_noCategoryText;
    std::vector<std::int32_t> m_radii;
    std::int32_t m_radiusIndex = 0;
    // Guards m_gpsPosition, m_useGps and m_returnedFromMap.
    CritSec m_positionLock;
    FloatPoint m_gpsPosition { 0, 0 };
    // A fixed search centre; 0, 0 for none.
    FloatPoint m_searchPosition { 0, 0 };
    bool m_useGps = true;
    bool m_returnedFromMap = false;

    CLayoutLabel m_radiusLabel { u"stRadius" };
    CLayoutLabel m_categoryLabel { u"stCategory" };
    CLayoutLabel m_poiLabel { u"stPoi" };
    CPopupButton m_radius { u"btnRadius" };
    CPopupButton m_categoryButton { u"btnCategory" };
    CPopupButton m_subCategoryButton { u"btnSubCategory" };
    CPopupButton m_poiSelect { u"btnPoiSelect" };
    CLinkedButton m_showMap { u"btnShowMap" };
    CLinkedButton m_save { u"btnSave" };
    CLinkedButton m_startNavi { u"btnStartNavi" };

    DestinationActions m_actions;
    zeb::IntfPtr<IGPSManager> m_gpsManager;
    // Where the position thread posts; null once the window is gone.
    std::atomic<HWND> m_window { HWND() };
};
