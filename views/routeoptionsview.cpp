/*
 * Shows the route type and the road factors held by the routing object, lets the user change them,
 * and starts or recalculates a route. A click arrives in OnCommand, which runs one of the choose
 * methods; that opens a popup, writes the choice into the routing object and calls
 * onControlsEnabled, which reads the values back into the captions. Between onActivate and
 * onDeactivate the settingsChanged signal also sets m_optionsChanged, by which onStartNavi tells
 * whether a recalculation is needed. The routing object is fetched in OnInitialUpdate; without it
 * the signal is not connected and the popups do not open.
 */
#include "views/routeoptionsview.h"

#include "app/shellservices.h"
#include "app/trekkodoc.h"
#include "controls/sharedcontrols.h"
#include "controls/simplepopup.h"
#include "controls/skin.h"
#include "controls/viewskin.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/iroutemanager.h"
#include "navlib/itarget.h"
#include "platform/mfc/afx.h"
#include "routecalc/calc/routeoptions.h"
#include "views/resource.h"

IMPLEMENT_DYNCREATE(CRouteOptionsView, CBaseView)

namespace {

// The focus as it stood before a popup, given back once the popup has
// closed, while the screen still shows: the popup leaves it on the screen
// itself, where no control shows it.
class OptionsFocusKeeper {
public:
    // Takes the focus at construction, so a keeper has to be declared before the popup whose
    // DoModal moves the focus.
    explicit OptionsFocusKeeper(HWND view)
        : m_view(view)
        , m_focus(::GetFocus())
    {
    }
    ~OptionsFocusKeeper()
    {
        // The window may have been destroyed, hidden or disabled while the popup was open, and
        // then the focus stays where it is. The test on m_view covers a change of screen: a view
        // that no longer shows must not pull the focus back to itself.
        if (m_focus && ::IsWindow(m_focus) && ::IsWindowVisible(m_view) && ::IsWindowVisible(m_focus)
            && ::IsWindowEnabled(m_focus) && ::GetFocus() != m_focus)
            ::SetFocus(m_focus);
    }
    // A copy would set the focus a second time when it is destroyed.
    OptionsFocusKeeper(const OptionsFocusKeeper&) = delete;
    OptionsFocusKeeper& operator=(const OptionsFocusKeeper&) = delete;

private:
    HWND m_view;
    HWND m_focus;
};

constexpr int kOptionsTextIndent = 2;
constexpr int kOptionsStartIndent = 27;
// The count includes the terminating null, so LoadStringW cuts a text after 255 characters.
constexpr int kOptionsTextChars = 256;

// The walking route keeps 2.0 where the other types keep 1.0.
constexpr std::int32_t kWalkingRouteType = 6;
constexpr float kFactorUsed = 1.0f;
constexpr float kFactorWalkingUsed = 2.0f;
constexpr float kFactorAvoided = 0.05f;
constexpr float kFactorNeverUsed = 0.0f;
// The choice ids of the factor list: the value times 1000.
constexpr int kFactorIds[] = { 1000, 50, 0 };

// The route types the list offers, in this order.
constexpr std::int32_t kOfferedRouteTypes[] = { 2, 3, 4, 6 };
// Indexed by route type minus one and therefore complete for types 1 to 6, although the popup
// offers only four of them: type 4 takes the entry at index 3.
constexpr UINT kRouteTypeStrings[] = { IDS_ROUTETYPE_1, IDS_ROUTETYPE_2, IDS_ROUTETYPE_3, IDS_ROUTETYPE_4,
    IDS_ROUTETYPE_5, IDS_ROUTETYPE_6 };
// Runs parallel to kFactorIds, and factorCaption relies on the same order: 1.0, 0.05, 0.0.
// Reordering one without the others would pair a caption with the wrong value.
constexpr UINT kFactorStrings[] = { IDS_FACTOR_USE, IDS_FACTOR_AVOID, IDS_FACTOR_NEVER };

// The result is empty when there is no library or when LoadStringW returns 0 because it finds no
// such string.
std::u16string optionsText(HMODULE library, UINT id)
{
    if (!library)
        return {};
    WCHAR buffer[kOptionsTextChars] {};
    const int length = LoadStringW(library, id, buffer, kOptionsTextChars);
    return std::u16string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool walking(std::int32_t routeType) { return routeType == kWalkingRouteType; }

// The voice kind of a route type in metric units; imperial units take the
// next one.
std::int32_t metricVoiceKind(std::int32_t routeType)
{
    // The results are even so that the odd number after each is free for imperial units: type 4
    // gives 2 here, and chooseRouteType makes it 3 when the format is not metric.
    if (routeType == 4 || routeType == 5)
        return 2;
    if (routeType == 6)
        return 4;
    return 0;
}

// The route-factor row of a route type; the car types follow the active
// speed profile where it has a row of its own.
std::int32_t factorRow(std::int32_t routeType, std::int32_t activeProfile)
{
    switch (routeType) {
    case 4:
        return 5;
    case 5:
        return 6;
    case 6:
        return 7;
    default:
        // Profile 3 gives row 3, while profile 5 or a negative one falls back to row 1. Without
        // this limit a profile numbered 5 to 7 would pick a row that belongs to route types 4 to
        // 6.
        return activeProfile == 0 || (activeProfile >= 2 && activeProfile <= 4) ? activeProfile : 1;
    }
}

} // namespace

CRouteOptionsView::CRouteOptionsView()
    : CBaseView(IDD_ROUTEOPTIONS_VIEW)
{
    m_layoutFile = getLayoutFolder() + kLayoutFileName;
    // The casts give the braced list a single element type; CPopupButton and CLinkedButton
    // pointers side by side would not compile as one list.
    for (CLinkedButton* control :
        { static_cast<CLinkedButton*>(&m_routeType), static_cast<CLinkedButton*>(&m_ferry),
            static_cast<CLinkedButton*>(&m_highway), static_cast<CLinkedButton*>(&m_toll), &m_startNavi })
        addControl(control);
}

CRouteOptionsView::~CRouteOptionsView()
{
    // The routing object can outlive the view, so a connection still open is cut here; otherwise
    // the signal would call a destroyed object.
    if (m_routing)
        m_routing->settingsChanged.disconnect(this);
    m_routing = zeb::IntfPtr<IRouting>();
}

void CRouteOptionsView::DoDataExchange(CDataExchange* dx)
{
    CBaseView::DoDataExchange(dx);
    DDX_Control(dx, IDC_RO_FERRY, m_ferry);
    DDX_Control(dx, IDC_RO_HIGHWAY, m_highway);
    DDX_Control(dx, IDC_RO_TOLL, m_toll);
    DDX_Control(dx, IDC_RO_ROUTETYPE, m_routeType);
    DDX_Control(dx, IDC_STARTNAVI, m_startNavi);
}

void CRouteOptionsView::OnInitialUpdate()
{
    CBaseView::OnInitialUpdate();
    if (m_navLib && !m_routing)
        m_navLib->getRouting(m_routing, true);
    // Type 1 is not among the offered types, so it is moved to 2, the first of them. Left at 1,
    // the popup would have no entry with the current id to select.
    if (m_routing && m_routing->getRouteType() == 1)
        m_routing->setRouteType(2);

    CSkin* skin = viewSkin();
    const float alpha = skin ? skin->btnAlphaNormal : 1.0f;
    for (CSkinButtonWnd* control : m_controls) {
        // The cast is unchecked. The constructor passes addControl only CLinkedButton objects or
        // ones derived from it, and a control added later has to keep to that.
        auto* button = static_cast<CLinkedButton*>(control);
        button->loadLayout(m_layoutFile.c_str());
        button->applySkin(TRUE);
        button->setTextIndent(kOptionsTextIndent);
        button->setAlpha(alpha, FALSE);
        registerButton(button);
    }
    for (CLayoutLabel* label : m_labels) {
        label->loadLayout(m_layoutFile.c_str());
        if (skin) {
            label->setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
            label->setFont(skin->normalBoldFont());
        }
    }
    // Has to follow the loop above, which gives every control the smaller indent.
    m_startNavi.setTextIndent(kOptionsStartIndent);
    if (m_startNavi.m_hWnd) {
        m_startNavi.SetFocus();
        // Also the focus the activation that follows gives back.
        m_savedFocus = m_startNavi.m_hWnd;
    }
}

void CRouteOptionsView::activate(bool active)
{
    CBaseView::activate(active);
    if (!active)
        return;
    // While the signal is disconnected, changes to the options go unnoticed here, so the captions
    // are read afresh on activation.
    onControlsEnabled();
    // The focus given back is kept when it lies on a control of this
    // screen that shows; a shared control (the main-menu button the screen
    // was left by, hidden when the route manager leads here) or none gives
    // way to the start button.
    const HWND focus = ::GetFocus();
    bool own = false;
    // A control that has the focus but is disabled does not count. The motorway button is such a
    // case: onControlsEnabled disables it for route types 4 to 6, and keys sent to it would have
    // no effect.
    for (const CSkinButtonWnd* control : controls())
        own = own
            || (control->m_hWnd && control->m_hWnd == focus && ::IsWindowVisible(focus)
                && ::IsWindowEnabled(focus));
    if (!own && m_startNavi.m_hWnd) {
        m_startNavi.SetFocus();
        // Also the focus the frame's activation gives back.
        m_savedFocus = m_startNavi.m_hWnd;
    }
}

void CRouteOptionsView::onActivate()
{
    // Pairs with onDeactivate: a change signalled between the two calls sets m_optionsChanged, one
    // outside them does not.
    if (m_routing)
        m_routing->settingsChanged.connect(this, &CRouteOptionsView::onOptionsChanged);
}

void CRouteOptionsView::onDeactivate()
{
    if (m_routing)
        m_routing->settingsChanged.disconnect(this);
}

void CRouteOptionsView::onOptionsChanged()
{
    // Stays set until onStartNavi begins a recalculation in context 2; going back does not clear
    // it.
    m_optionsChanged = true;
    onControlsEnabled();
}

void CRouteOptionsView::loadTexts(HMODULE library)
{
    CBaseView::loadTexts(library);
    // Follows the order of m_labels, where the toll label stands before the ferry label; the loop
    // below pairs the two by index.
    static constexpr UINT kLabelTexts[]
        = { IDS_LABEL_ROUTETYPE, IDS_LABEL_HIGHWAY, IDS_LABEL_TOLL, IDS_LABEL_FERRY };
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        m_labels[i]->assignText(optionsText(library, kLabelTexts[i]));
        // A label has no window of its own and is painted by OnDraw, so the view's area under it
        // must be invalidated for the new text to show.
        if (m_hWnd)
            InvalidateRect(&m_labels[i]->rect(), TRUE);
    }
    // Fills only the stored texts. The buttons take them over when onControlsEnabled next runs.
    for (std::size_t i = 0; i < m_factorTexts.size(); ++i)
        m_factorTexts[i] = optionsText(library, kFactorStrings[i]);
    for (std::size_t i = 0; i < m_routeTypeTexts.size(); ++i)
        m_routeTypeTexts[i] = optionsText(library, kRouteTypeStrings[i]);
}

void CRouteOptionsView::applySkin()
{
    CBaseView::applySkin();
    // Repeats the colour and font step of OnInitialUpdate for a skin set later; without a skin the
    // labels keep what they have.
    if (CSkin* skin = viewSkin())
        for (CLayoutLabel* label : m_labels) {
            label->setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
            label->setFont(skin->normalBoldFont());
        }
}

void CRouteOptionsView::OnDraw(CDC* dc)
{
    CBaseView::OnDraw(dc);
    if (!dc)
        return;
    for (CLayoutLabel* label : { &m_routeTypeLabel, &m_highwayLabel, &m_ferryLabel, &m_tollLabel })
        label->paint(dc);
}

// The 0 returned without a routing object is no route type: onControlsEnabled then leaves the type
// caption alone and keeps the motorway button enabled.
std::int32_t CRouteOptionsView::routeType() { return m_routing ? m_routing->getRouteType() : 0; }

// Compares floats exactly, so only 0.05 and 0.0 get their own texts and every other value gets the
// text of 1.0. That matters because chooseFactor may write factors from the preference row, which
// need not be 1.0. A walking 2.0 is first turned into 1.0 and ends at the same text.
const std::u16string& CRouteOptionsView::factorCaption(std::int32_t type, float value) const
{
    if (walking(type) && value == kFactorWalkingUsed)
        value = kFactorUsed;
    if (value == kFactorAvoided)
        return m_factorTexts[1];
    if (value == kFactorNeverUsed)
        return m_factorTexts[2];
    return m_factorTexts[0];
}

void CRouteOptionsView::onControlsEnabled()
{
    const std::int32_t type = routeType();
    // The range test guards the array index: type 6 reads index 5, the last one.
    if (type >= 1 && type <= 6 && m_routeType.m_hWnd)
        m_routeType.SetWindowText(m_routeTypeTexts[static_cast<std::size_t>(type - 1)].c_str());
    // Route types 4 to 6 leave no choice about motorways.
    if (m_highway.m_hWnd)
        m_highway.EnableWindow(type < 4 || type > 6);
    if (m_routing) {
        const struct {
            CPopupButton* button;
            std::int32_t factor;
        } captions[]
            = { { &m_highway, kHighwayFactor }, { &m_ferry, kFerryFactor }, { &m_toll, kTollFactor } };
        // The motorway caption reads factor 0 alone; chooseFactor writes factor 8 in the same
        // step, so the one value stands for both.
        for (const auto& c : captions)
            if (c.button->m_hWnd)
                c.button->SetWindowText(factorCaption(type, m_routing->getRouteFactor(c.factor)).c_str());
    }
    CTrekkoDoc* doc = GetDocument();
    if (!doc || !m_startNavi.m_hWnd)
        return;
    switch (doc->m_optionsContext) {
    case 0:
    case 1:
        m_startNavi.SetWindowText(optionsText(doc->languageLibrary(), IDS_START_NAVIGATION).c_str());
        break;
    case 2:
        m_startNavi.SetWindowText(optionsText(doc->languageLibrary(), IDS_START_RECALCULATE).c_str());
        // This may hide the very window that has the focus, so activate has to call this method
        // before it looks at the focus.
        if (SharedControls::mainMenu().m_hWnd)
            SharedControls::mainMenu().ShowWindow(SW_HIDE);
        break;
    case 3:
        m_startNavi.SetWindowText(optionsText(doc->languageLibrary(), IDS_START_CALCULATE).c_str());
        break;
    default:
        break;
    }
}

BOOL CRouteOptionsView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Other notifications, such as a focus change, carry the same control id and must not open a
    // popup. BN_CLICKED is 0, the value a menu command has in this word too, so those pass the
    // test as well.
    if (HIWORD(wParam) != BN_CLICKED)
        return CBaseView::OnCommand(wParam, lParam);
    switch (LOWORD(wParam)) {
    case IDC_RO_ROUTETYPE:
        chooseRouteType();
        return TRUE;
    case IDC_RO_HIGHWAY:
        chooseHighway();
        return TRUE;
    case IDC_RO_FERRY:
        chooseFerry();
        return TRUE;
    case IDC_RO_TOLL:
        chooseToll();
        return TRUE;
    case IDC_STARTNAVI:
        onStartNavi();
        return TRUE;
    default:
        return CBaseView::OnCommand(wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Commands

void CRouteOptionsView::chooseRouteType()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc || !m_routing)
        return;
    std::int32_t chosen = 0;
    {
        // The inner block ends the popup first and the keeper second, so the focus is back before
        // any option is written. The chosen id is copied out because the entry it comes from
        // belongs to the popup.
        const OptionsFocusKeeper focus(m_hWnd);
        CSimplePopup popup(this, IDD_PROGRESS_POPUP);
        for (const std::int32_t type : kOfferedRouteTypes) {
            auto* entry = new ListEntry(m_routeTypeTexts[static_cast<std::size_t>(type - 1)]);
            // The id is the route type itself, so the result needs no translation.
            entry->id = type;
            popup.addEntry(entry);
        }
        popup.selectById(m_routing->getRouteType());
        // Returning here changes no option, and the keeper still gives the focus back.
        if (popup.DoModal() != IDOK || !popup.getResult())
            return;
        chosen = popup.getResult()->id;
    }
    // Type 6 gives 4 in metric units and 5 otherwise; type 2 gives 0 or 1.
    const std::int32_t voiceKind = metricVoiceKind(chosen) + (doc->format().meters ? 0 : 1);
    if (m_navLib)
        m_navLib->setVoiceKind(voiceKind);
    // The row has to be selected before getActivePreference reads it. With profile 3 active, type
    // 2 selects row 3 and type 6 selects row 7. Loading the whole row into the routing object
    // replaces the factors chosen earlier with the buttons.
    doc->preference().activePreference = factorRow(chosen, doc->speedProfile().activeProfile);
    RouteFactorRecord row;
    doc->preference().getActivePreference(row);
    m_routing->setRouteFactors(row);
    m_routing->setRouteType(chosen);
    onControlsEnabled();
}

void CRouteOptionsView::chooseFactor(std::initializer_list<std::int32_t> indices)
{
    CTrekkoDoc* doc = GetDocument();
    // An empty list is refused because the first index supplies the current value.
    if (!doc || !m_routing || indices.size() == 0)
        return;
    const std::int32_t type = m_routing->getRouteType();
    float value = m_routing->getRouteFactor(*indices.begin());
    if (walking(type) && value == kFactorWalkingUsed)
        value = kFactorUsed;
    int chosenId = 0;
    {
        const OptionsFocusKeeper focus(m_hWnd);
        CSimplePopup popup(this, IDD_PROGRESS_POPUP);
        for (std::size_t i = 0; i < m_factorTexts.size(); ++i) {
            auto* entry = new ListEntry(m_factorTexts[i]);
            entry->id = kFactorIds[i];
            popup.addEntry(entry);
        }
        // Selects by caption, not by id, so a factor with no id of its own, such as 0.7, still
        // opens the popup on the text of 1.0.
        popup.selectByText(factorCaption(type, value));
        if (popup.DoModal() != IDOK || !popup.getResult())
            return;
        chosenId = popup.getResult()->id;
    }
    // The quotient rounds to the same floats as the constants above.
    value = static_cast<float>(chosenId) / 1000.0f;
    // For a walking route, id 1000 becomes 1.0 and then 2.0, which passes by the next branch and
    // is written as it is to each index.
    if (walking(type) && value == kFactorUsed)
        value = kFactorWalkingUsed;
    // Choosing "used" brings back the active row's factors instead of writing 1.0. Each index
    // takes its own entry, so factors 0 and 8 may end up different. The range test keeps the read
    // inside the row.
    if (value == kFactorUsed) {
        RouteFactorRecord row;
        doc->preference().getActivePreference(row);
        for (const std::int32_t index : indices)
            if (index >= 0 && index < RouteFactorRecord::kFactors)
                m_routing->setRouteFactor(index, row.factors[index]);
    } else {
        for (const std::int32_t index : indices)
            m_routing->setRouteFactor(index, value);
    }
    onControlsEnabled();
}

void CRouteOptionsView::clearMapRoute()
{
    if (!m_navLib)
        return;
    zeb::IntfPtr<IMapControl> map;
    m_navLib->getMapControl(map, true);
    if (map) {
        map->clearHighlights();
        map->ClearRoute();
    }
}

void CRouteOptionsView::onStartNavi()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return;
    // A calculation that fails leaves this screen with its start focused.
    const OptionsFocusKeeper focus(m_hWnd);
    switch (doc->m_optionsContext) {
    case 0: {
        clearMapRoute();
        const zeb::IntfPtr<ITarget> target = doc->getCurrentTarget();
        if (zeb::IntfPtr<IRouteManager> list = doc->getRouteManager()) {
            // Clearing first leaves the current target as the only point of the route; points
            // entered earlier are dropped.
            list->clear();
            list->appendTarget(target);
        }
        StartRouteCalculation(true);
        // Also after a failed calculation: the driver chose it.
        doc->addRecentTarget(target);
        break;
    }
    case 1: {
        clearMapRoute();
        // Stays 0 when there is no route manager, which skips the first calculation below.
        std::int32_t total = 0;
        if (zeb::IntfPtr<IRouteManager> list = doc->getRouteManager())
            total = list->getTotalDistance();
        // A negative total calls for a calculation without guidance first, and any result but 8
        // ends the command with this screen still open. With a total of 0 or more, this
        // calculation is skipped and the guided start follows at once.
        if (total < 0 && StartRouteCalculation(false) != 8)
            return;
        StartRouteCalculation(true);
        break;
    }
    case 2:
        // Leaves context 2 before either branch, as onBack does, so the earlier context is in
        // place whichever way the screen is left.
        doc->m_optionsContext = doc->m_prevOptionsContext;
        if (m_routing && m_routing->isNavigating() && m_optionsChanged) {
            clearMapRoute();
            // Cleared before the calculation starts, so a change signalled while it runs is kept
            // for the next time.
            m_optionsChanged = false;
            StartRouteCalculation(true);
        } else {
            CBaseView::onBack();
        }
        break;
    case 3:
        clearMapRoute();
        if (zeb::IntfPtr<IRouteManager> list = doc->getRouteManager())
            list->clearReached();
        // The result is not looked at: the screen goes back whether or not a route was found.
        StartRouteCalculation(false);
        onBack();
        break;
    default:
        break;
    }
}

void CRouteOptionsView::onBack()
{
    // Context 2 is a temporary one laid over another, so leaving must put the earlier one back;
    // the other contexts stay as they are.
    if (CTrekkoDoc* doc = GetDocument(); doc && doc->m_optionsContext == 2) {
        doc->m_mapPurpose = 0;
        doc->m_optionsContext = doc->m_prevOptionsContext;
    }
    CBaseView::onBack();
}
