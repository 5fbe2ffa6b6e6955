// The screen on which the driver enters a destination address: city, street,
// then a house number or a crossing street. Each field is a choice button
// that opens a list or edit popup filled from the navigation core's address
// search; every choice goes at once into the target the view edits (the
// document's current target, shared) and into the document's last address
// target, so the next visit starts from the last address entered. Three
// buttons act on the finished target (DestinationActions): start navigation,
// show it on the map, store it among the favourites.
//
// Layout "adressviewlt.ini": labels "citystatic", "streetstatic",
// "housenumberstatic", "crossingstatic"; choice buttons "city", "street",
// "housenumber", "crossing"; action buttons "startnavi", "showinmap", "save".
//
// On maps of the US kind a chosen city starts a background search that
// warms the street index of that city, so that the street list opens
// quickly. The city's area id and a counted reference to the address search
// are taken here before the thread starts; the thread touches nothing of the
// view but m_preCache (one lock, one flag). It holds that lock across its
// whole search and skips the search while a street list is open, and the
// street list is marked open under the same lock before it starts: the
// warming search (which leaves the search's street cursor empty) never runs
// inside a street list. The view keeps its threads and waits for them when
// it is destroyed, so none outlives the view or the navigation core.
//
// User-interface thread only, except the pre-cache threads as described.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "foundation/critsec.h"
#include "foundation/intfptr.h"
#include "views/baseview.h"
#include "views/destinationactions.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IAdressSearch;
class IGeneralSettings;
class ITarget;
class ThreadHolder;

class CAdressView : public CBaseView {
    DECLARE_DYNCREATE(CAdressView)
public:
    // What the view shares with its pre-cache threads.
    struct PreCacheState {
        CritSec lock;
        // Set while a street list is open; guarded by lock.
        bool streetListOpen = false;
    };

    CAdressView();
    // Waits for every pre-cache thread still running.
    ~CAdressView() override;

    void OnInitialUpdate() override;
    // Captions and enabling of every button from the target.
    void onControlsEnabled() override;
    void applySkin() override;
    void loadTexts(HMODULE library) override;
    // Shown: the document's current target, filled from the last address
    // target when it has no city and the last one has.
    void activate(bool active) override;

    // A city, and with a street chosen by name only (a street group) also a
    // street, a house number or a crossing.
    bool canNavigate();
    void showIncompleteMessage();

    void OnCity();
    void OnStreet();
    void OnHouseNumber();
    void OnCrossing();
    void OnShowInMap();
    void OnSave();
    void OnStartNavi();

    const zeb::IntfPtr<ITarget>& target() const { return m_target; }
    const std::u16string& notChosenText() const { return m_notChosenText; }
    const CLayoutLabel& label(int index) const { return *m_labels[static_cast<std::size_t>(index)]; }

    // The body of a pre-cache thread: one street search with a name that
    // matches nothing, unless a street list is open.
    static void preCacheStreets(PreCacheState& state, IAdressSearch& search, std::uint32_t cityAreaId);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnDraw(CDC* dc) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    bool usMap();
    IGeneralSettings* generalSettings();
    // The last address target of the document, or null.
    ITarget* lastTarget();
    void copyLastTarget(ITarget& last);
    // "showinmap" and "save" take the symbol font in landscape; other
    // buttons are left as they are.
    void applySymbolFont(CLinkedButton& button);
    void startPreCache();
    // Joins the pre-cache threads that have ended.
    void reapPreCacheThreads();

    CLayoutLabel m_cityLabel { u"citystatic" };
    CLayoutLabel m_streetLabel { u"streetstatic" };
    CLayoutLabel m_houseNumberLabel { u"housenumberstatic" };
    CLayoutLabel m_crossingLabel { u"crossingstatic" };
    CPopupButton m_city { u"city" };
    CPopupButton m_street { u"street" };
    CPopupButton m_houseNumber { u"housenumber" };
    CPopupButton m_crossing { u"crossing" };
    CLinkedButton m_startNavi { u"startnavi" };
    CLinkedButton m_showInMap { u"showinmap" };
    CLinkedButton m_save { u"save" };
    // City, street, house number, crossing.
    std::array<CLayoutLabel*, 4> m_labels { &m_cityLabel, &m_streetLabel, &m_houseNumberLabel,
        &m_crossingLabel };

    zeb::IntfPtr<ITarget> m_target;
    std::u16string m_notChosenText;
    DestinationActions m_actions;

    PreCacheState m_preCache;
    std::vector<std::unique_ptr<ThreadHolder>> m_preCacheThreads;
};
