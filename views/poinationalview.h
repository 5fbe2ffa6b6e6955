// The search for a point of interest in the whole map: a category, then a
// POI of it from a list that searches as the driver types, then the
// destination actions on the chosen POI. A visit starts at the first
// category, unless the target still holds a POI (back from a look at the
// map): then the category it was chosen in stays, or the one that holds it.
// The chosen POI goes into the document's current target (shared) and its
// last address target.
//
// Layout "PoiNationalViewlt.ini": labels "stCategory" and "stPoi"; buttons
// "btnPoiSelect", "btnCategory", "btnShowMap", "btnSave", "btnStartNavi".
//
// User-interface thread only.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "foundation/intfptr.h"
#include "navlib/searchrecords.h"
#include "views/baseview.h"
#include "views/destinationactions.h"

#include <string>

class IAdressSearch;
class ITarget;

class CPOINationalView : public CBaseView {
    DECLARE_DYNCREATE(CPOINationalView)
public:
    CPOINationalView();
    ~CPOINationalView() override;

    void OnInitialUpdate() override;
    void onControlsEnabled() override;
    void applySkin() override;
    void loadTexts(HMODULE library) override;
    // Shown: the document's current target and the first category.
    void activate(bool active) override;

    void OnCategory();
    void OnPoiSelect();
    void OnShowMap();
    void OnSave();
    void OnStartNavi();

    const PoiCategoryKey& category() const { return m_category; }
    const DestinationActions& actions() const { return m_actions; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnDraw(CDC* dc) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    std::vector<PoiCategory> categories();

    CLayoutLabel m_categoryLabel { u"stCategory" };
    CLayoutLabel m_poiLabel { u"stPoi" };
    CPopupButton m_poiSelect { u"btnPoiSelect" };
    CPopupButton m_categoryButton { u"btnCategory" };
    CLinkedButton m_showMap { u"btnShowMap" };
    CLinkedButton m_save { u"btnSave" };
    CLinkedButton m_startNavi { u"btnStartNavi" };

    zeb::IntfPtr<ITarget> m_target;
    PoiCategoryKey m_category;
    std::u16string m_notChosenText;
    std::u16string m_noCategoryText;
    DestinationActions m_actions;
};
