// The route options screen, the last one before a route is calculated: the
// route type (which also picks the voice and the active route-factor row)
// and whether motorways, ferries and toll roads are used, avoided or not
// used. The options live in the core's routing object, not here: the screen
// reads them on every activation and after every change, and has no save or
// cancel; the factor row it picks is kept in the document's preference
// section in memory only (the document writes it when it closes).
//
// Its start button does what the document's options context asks:
//   0  a new route to the current target, with guidance;
//   1  guidance along the route manager's route, calculating it first when
//      none of its legs is known;
//   2  during guidance: a new calculation when the options changed, else back;
//   3  the route manager's route calculated without guidance, then back.
//
// Layout "routeoptionsviewlt.ini": labels "stroutetype", "sthighway",
// "stferry", "sttoll"; choice buttons "routetype", "highway", "ferry",
// "toll"; "startnavi". User-interface thread only.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "foundation/intfptr.h"
#include "navlib/irouting.h"
#include "views/baseview.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

class CRouteOptionsView : public CBaseView {
    DECLARE_DYNCREATE(CRouteOptionsView)
public:
    static constexpr const char16_t* kLayoutFileName = u"routeoptionsviewlt.ini";
    // The route-factor indices each choice button edits.
    static constexpr std::int32_t kHighwayFactor = 0;
    static constexpr std::int32_t kHighwayRampFactor = 8;
    static constexpr std::int32_t kFerryFactor = 16;
    static constexpr std::int32_t kTollFactor = 17;

    CRouteOptionsView();
    ~CRouteOptionsView() override;

    void OnInitialUpdate() override;
    void activate(bool active) override;
    void onControlsEnabled() override;
    void applySkin() override;
    void loadTexts(HMODULE library) override;
    void onActivate() override;
    void onDeactivate() override;
    void onBack() override;

    // The commands of the buttons.
    void chooseRouteType();
    void chooseHighway() { chooseFactor({ kHighwayFactor, kHighwayRampFactor }); }
    void chooseFerry() { chooseFactor({ kFerryFactor }); }
    void chooseToll() { chooseFactor({ kTollFactor }); }
    void onStartNavi();
    // The routing object changed an option.
    void onOptionsChanged();

    // The caption of a factor value in that route type: the texts of 1.0,
    // 0.05 and 0.0 (a walking route keeps 2.0 where others keep 1.0).
    const std::u16string& factorCaption(std::int32_t routeType, float value) const;

    bool optionsChanged() const { return m_optionsChanged; }
    const CLayoutLabel& label(int index) const { return *m_labels[static_cast<std::size_t>(index)]; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnDraw(CDC* dc) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void chooseFactor(std::initializer_list<std::int32_t> indices);
    void clearMapRoute();
    std::int32_t routeType();

    CLayoutLabel m_routeTypeLabel { u"stroutetype" };
    CLayoutLabel m_highwayLabel { u"sthighway" };
    CLayoutLabel m_tollLabel { u"sttoll" };
    CLayoutLabel m_ferryLabel { u"stferry" };
    zeb::IntfPtr<IRouting> m_routing;
    bool m_optionsChanged = false;
    // 1.0, 0.05, 0.0.
    std::array<std::u16string, 3> m_factorTexts;
    // Route types 1 to 6.
    std::array<std::u16string, 6> m_routeTypeTexts;
    CPopupButton m_ferry { u"ferry" };
    CPopupButton m_highway { u"highway" };
    CPopupButton m_toll { u"toll" };
    CPopupButton m_routeType { u"routetype" };
    CLinkedButton m_startNavi { u"startnavi" };

    std::array<CLayoutLabel*, 4> m_labels { &m_routeTypeLabel, &m_highwayLabel, &m_tollLabel, &m_ferryLabel };
};
