// The destination menu: where every destination starts. It shows the
// country of the address search (on maps whose countries are divided into
// states, the state) on its country button and leads to the address view,
// the point-of-interest views, a point on the map, and the recent and stored
// targets. It works on the document's current target, taken at each
// activation; the document's target purpose tells what the chosen target is
// for (3: opened from the map view, to which Back returns).
//
// User-interface thread only.
#pragma once

#include "controls/layoutlabel.h"
#include "foundation/intfptr.h"
#include "views/baseview.h"

#include <string>

class ITarget;
namespace platform::mfc {
struct DialogTemplate;
}

class CTargetView : public CBaseView {
    DECLARE_DYNCREATE(CTargetView)
public:
    static constexpr UINT kAddressId = 1041;
    static constexpr UINT kCountryId = 1042;
    static constexpr UINT kFromMapId = 1043;
    static constexpr UINT kRecentId = 1045;
    static constexpr UINT kStoredId = 1046;
    static constexpr UINT kHiddenId = 1047;
    static constexpr UINT kPoiId = 1050;
    // The countries whose states may be chosen all at once.
    static constexpr std::uint32_t kAllStatesCountries[] = { 49, 10 };

    CTargetView();

    void OnInitialUpdate() override;
    // Back to the map view when opened from there.
    void onBack() override;
    // The country button's caption, address and POI with a country, stored
    // and recent with entries in their lists.
    void onControlsEnabled() override;
    void applySkin() override;
    // The background's overlay, then the country label.
    void paintOverlay(CDC* dc) override;
    void loadTexts(HMODULE library) override;
    // Presets the country (and state) of the current target.
    void activate(bool active) override;

    void onCountry();
    void onFromMap();
    void onRecent();
    void onStored();

    const CLayoutLabel& countryLabel() const { return m_countryLabel; }
    const zeb::IntfPtr<ITarget>& target() const { return m_target; }
    CLinkedButton& countryButton() { return m_country; }
    CLinkedButton& addressButton() { return m_address; }
    CLinkedButton& poiButton() { return m_poi; }
    CLinkedButton& fromMapButton() { return m_fromMap; }
    CLinkedButton& recentButton() { return m_recent; }
    CLinkedButton& storedButton() { return m_stored; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    void OnDraw(CDC* dc) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // The recent targets (mode 1) or the favourites (mode 2).
    void chooseStoredTarget(int mode);
    bool usMap() const;

    CLayoutLabel m_countryLabel { u"incountry" };
    zeb::IntfPtr<ITarget> m_target;
    std::u16string m_notChosenText;
    std::u16string m_allStatesText;
    CLinkedButton m_stored { u"stored" };
    CLinkedButton m_recent { u"recent" };
    CLinkedButton m_fromMap { u"frommap" };
    CLinkedButton m_address { u"adress" };
    CLinkedButton m_poi { u"poi" };
    CPopupButton m_country { u"country" };
};

// The destination menu's form template: its buttons and the hidden one.
void addTargetViewTemplateItems(platform::mfc::DialogTemplate& form);
