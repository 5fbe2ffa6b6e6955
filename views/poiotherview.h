// The search for points of interest in a chosen city: the city, then a
// category and, where it has them, a subcategory of those present in that
// city, then a POI from a list. The destination actions work on the city
// alone as well: without a chosen POI the target is the city. Choices go
// into the document's current target (shared) and its last address target;
// a current target without a city takes the last one's city, and its POI.
//
// Layout "PoiOtherViewlt.ini": labels "stCity", "stCategory", "stPoi";
// buttons "btnCity", "btnCategory", "btnSubCategory", "btnPoiSelect",
// "btnShowMap", "btnSave", "btnStartNavi".
//
// User-interface thread only.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "foundation/intfptr.h"
#include "views/baseview.h"
#include "views/destinationactions.h"
#include "views/poicategories.h"

#include <string>

class IAdressSearch;
class ITarget;

class CPOIOtherView : public CBaseView {
    DECLARE_DYNCREATE(CPOIOtherView)
public:
    CPOIOtherView();
    ~CPOIOtherView() override;

    void OnInitialUpdate() override;
    void onControlsEnabled() override;
    void applySkin() override;
    void loadTexts(HMODULE library) override;
    void activate(bool active) override;

    // Category and subcategory from the target's POI, among the groups of
    // the target's city (all groups without a city).
    void selectCategoryFromTarget();

    void OnCity();
    void OnCategory();
    void OnSubCategory();
    void OnPoiSelect();
    void OnShowMap();
    void OnSave();
    void OnStartNavi();

    const PoiCategoryChoice& categories() const { return m_categories; }
    const DestinationActions& actions() const { return m_actions; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnDraw(CDC* dc) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    std::uint32_t cityAreaId();

    CLayoutLabel m_cityLabel { u"stCity" };
    CLayoutLabel m_categoryLabel { u"stCategory" };
    CLayoutLabel m_poiLabel { u"stPoi" };
    CPopupButton m_city { u"btnCity" };
    CPopupButton m_categoryButton { u"btnCategory" };
    CPopupButton m_subCategoryButton { u"btnSubCategory" };
    CPopupButton m_poiSelect { u"btnPoiSelect" };
    CLinkedButton m_showMap { u"btnShowMap" };
    CLinkedButton m_save { u"btnSave" };
    CLinkedButton m_startNavi { u"btnStartNavi" };

    zeb::IntfPtr<ITarget> m_target;
    PoiCategoryChoice m_categories;
    std::u16string m_notChosenText;
    std::u16string m_noCategoryText;
    DestinationActions m_actions;
};
