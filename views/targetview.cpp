/*
 * Starts the entry of a target: the user picks a country, then goes on to the address, the points
 * of interest, the map or a stored entry. activate takes the current target from the document and
 * fills a missing country or state from the last target, or from the address search when that
 * offers just one. onControlsEnabled derives the country caption and the enabled buttons from that
 * target and the storages, so it has to run after each change to them. Where usMap holds, country
 * and federal state are chosen together as one entry; elsewhere the country alone is enough.
 */
#include "views/targetview.h"

#include "app/mainframe.h"
#include "app/shellservices.h"
#include "controls/editpopup.h"
#include "controls/msgboxmin.h"
#include "controls/skin.h"
#include "controls/targetpopup.h"
#include "controls/viewskin.h"
#include "navlib/iadresssearch.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/istoredtarget.h"
#include "navlib/itarget.h"
#include "navlib/itargetstorage.h"
#include "navlib/searchrecords.h"
#include "platform/mfc/winctl.h"
#include "views/resource.h"

#include <algorithm>
#include <memory>
#include <vector>

IMPLEMENT_DYNCREATE(CTargetView, CBaseView)

namespace {

// Null when the main window is missing or of another class, so callers have to test it.
CMainFrame* targetFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

// Texts of the language library, at most 254 characters.
std::u16string targetString(HMODULE library, UINT id)
{
    WCHAR buffer[255] {};
    const int length = LoadStringW(library, id, buffer, 255);
    return std::u16string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// A missing storage counts as empty, which leaves its button disabled.
bool hasEntries(const zeb::IntfPtr<ITargetStorage>& storage)
{
    if (!storage)
        return false;
    std::vector<zeb::IntfPtr<IStoredTarget>> entries;
    storage->getEntries(entries);
    return !entries.empty();
}

// Builds the entries of the country popup as well as the text onCountry selects by; the two match
// only as long as both come from here.
std::u16string countryWithState(const std::u16string& country, const std::u16string& state)
{
    return country + u" - " + state;
}

} // namespace

void addTargetViewTemplateItems(platform::mfc::DialogTemplate& form)
{
    // The order of the ids is also the tab order of the form.
    const UINT ids[] = { CTargetView::kCountryId, CTargetView::kAddressId, CTargetView::kPoiId,
        CTargetView::kFromMapId, CTargetView::kRecentId, CTargetView::kStoredId, CTargetView::kHiddenId };
    short y = 20;
    for (UINT id : ids) {
        platform::mfc::DialogItem button;
        button.className = u"BUTTON";
        button.id = static_cast<WORD>(id);
        // Plain push buttons: the skinned button makes itself owner-drawn, and
        // an owner-drawn style would make it a check button that stays pressed.
        button.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
        button.x = 10;
        button.y = y;
        button.cx = 140;
        button.cy = 16;
        // Rows are 20 apart and 16 high, so the buttons do not touch: the first lies at 20, the
        // fourth at 80, the hidden one last at 140.
        y = static_cast<short>(y + 20);
        form.items.push_back(button);
    }
}

CTargetView::CTargetView()
    : CBaseView(IDD_TARGET_VIEW)
{
    m_layoutFile = getLayoutFolder() + u"targetviewlt.ini";
    for (CSkinButtonWnd* control :
        { static_cast<CSkinButtonWnd*>(&m_address), static_cast<CSkinButtonWnd*>(&m_poi),
            static_cast<CSkinButtonWnd*>(&m_country), static_cast<CSkinButtonWnd*>(&m_fromMap),
            static_cast<CSkinButtonWnd*>(&m_recent), static_cast<CSkinButtonWnd*>(&m_stored) })
        addControl(control);
}

void CTargetView::DoDataExchange(CDataExchange* dx)
{
    CBaseView::DoDataExchange(dx);
    DDX_Control(dx, kStoredId, m_stored);
    DDX_Control(dx, kRecentId, m_recent);
    DDX_Control(dx, kFromMapId, m_fromMap);
    DDX_Control(dx, kAddressId, m_address);
    DDX_Control(dx, kPoiId, m_poi);
    DDX_Control(dx, kCountryId, m_country);
}

void CTargetView::OnInitialUpdate()
{
    CBaseView::OnInitialUpdate();
    setUpLinkedButtons();
    CSkin* skin = viewSkin();
    if (skin) {
        m_countryLabel.setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
        m_countryLabel.setFont(skin->normalBoldFont());
    }
    m_countryLabel.loadLayout(m_layoutFile.c_str());
    if (m_country.m_hWnd)
        m_country.SetFocus();
    // The hidden button has no member and is not in DoDataExchange, so it is looked up by its id.
    // The template creates it visible like the others.
    if (CWnd* hidden = GetDlgItem(static_cast<int>(kHiddenId)))
        hidden->ShowWindow(SW_HIDE);
}

void CTargetView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject)
{
    // Hint 2 alone refreshes the captions and button states; every hint still goes on to the base
    // class.
    if (hint == 2)
        onControlsEnabled();
    CBaseView::OnUpdate(sender, hint, hintObject);
}

void CTargetView::OnDraw(CDC* dc)
{
    CBaseView::OnDraw(dc);
    if (dc)
        m_countryLabel.paint(dc);
}

void CTargetView::paintOverlay(CDC* dc)
{
    CBaseView::paintOverlay(dc);
    // The form's own paint leaves the view's surface to the background
    // painted here, so the drawing goes with it.
    OnDraw(dc);
}

void CTargetView::applySkin()
{
    CBaseView::applySkin();
    if (CSkin* skin = viewSkin()) {
        m_countryLabel.setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
        m_countryLabel.setFont(skin->normalBoldFont());
    }
}

void CTargetView::loadTexts(HMODULE library)
{
    m_countryLabel.assignText(targetString(library, IDS_TARGET_IN_COUNTRY));
    if (m_hWnd) {
        // The label is painted by OnDraw and has no window, so its area of the view is invalidated
        // to show the new text.
        const RECT& r = m_countryLabel.rect();
        InvalidateRect(&r, TRUE);
    }
    const struct {
        CLinkedButton* button;
        UINT id;
    } texts[] = { { &m_address, IDS_TARGET_ADDRESS }, { &m_poi, IDS_TARGET_POI },
        { &m_fromMap, IDS_TARGET_FROM_MAP }, { &m_recent, IDS_TARGET_RECENT },
        { &m_stored, IDS_TARGET_STORED } };
    for (const auto& text : texts)
        if (text.button->m_hWnd)
            text.button->SetWindowText(targetString(library, text.id));
    // The country button is not in the table above because its caption depends on the target;
    // onControlsEnabled builds it from these two texts.
    m_notChosenText = targetString(library, IDS_NOT_CHOSEN);
    m_allStatesText = targetString(library, IDS_ALL_STATES);
}

// Without the navigation library the answer is false, and the screen asks for a country only.
bool CTargetView::usMap() const { return m_navLib && m_navLib->getMapRegionFlag() == 1; }

void CTargetView::activate(bool active)
{
    CBaseView::activate(active);
    if (!active)
        return;
    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return;
    m_target = doc->getCurrentTarget();
    if (!m_target || !m_navLib) {
        // Still needed on this early way out: without a target it shows the "not chosen" text and
        // disables the address and point-of-interest buttons.
        onControlsEnabled();
        return;
    }
    const zeb::IntfPtr<ITarget>& last = doc->lastTarget();
    zeb::IntfPtr<IAdressSearch> search;
    if (!m_target->hasCountry()) {
        // The last target's country comes before any search, so a user who stays in one country is
        // not asked again.
        if (last && last->hasCountry()) {
            m_target->setCountry(last->getCountryCode());
        } else {
            m_navLib->getAdressSearch(search, true);
            std::vector<CountryEntry> countries;
            if (search)
                search->getCountries(countries);
            // Only a single country can be taken without asking. With none or several the target
            // stays without one until onCountry sets it. The last target gets the same value, so
            // the next new target finds it there.
            if (countries.size() == 1) {
                m_target->setCountry(static_cast<std::int32_t>(countries[0].id));
                if (last)
                    last->setCountry(static_cast<std::int32_t>(countries[0].id));
            }
        }
    }
    if (!m_target->hasFederalState()) {
        if (last && last->hasFederalState()) {
            m_target->setFederalState(last->getFederalStateId());
            onControlsEnabled();
            // The state is settled here, so the search for states is skipped.
            return;
        }
        // The search may already have been fetched for the country above and is then used again.
        if (!search)
            m_navLib->getAdressSearch(search, true);
        std::vector<FederalStateEntry> states;
        if (search)
            search->getFederalStates(states);
        // The same rule as for countries: a sole state is taken for both targets, several are left
        // to the user.
        if (states.size() == 1) {
            m_target->setFederalState(states[0].id);
            if (last)
                last->setFederalState(states[0].id);
        }
    }
    onControlsEnabled();
}

void CTargetView::onControlsEnabled()
{
    std::u16string caption = m_notChosenText;
    bool chosen = false;
    if (m_target && m_target->hasCountry()) {
        // Outside usMap the country settles the choice. Inside it a country alone is not enough,
        // and the caption stays at "not chosen" until a state or all states are picked.
        if (!usMap()) {
            caption = m_target->getCountryName();
            chosen = true;
        } else if (m_target->hasFederalState()) {
            caption = m_target->getFederalStateName();
            chosen = true;
        } else if (m_target->getFederalStateId() == 0) {
            // State id 0 with no state set stands for the whole country; it is the id that the
            // "all states" entry of onCountry writes.
            caption = countryWithState(m_target->getCountryName(), m_allStatesText);
            chosen = true;
        }
    }
    if (m_country.m_hWnd) {
        m_country.SetWindowText(caption);
        m_country.Invalidate(TRUE);
    }
    // Both need an area to search in, so they wait for a chosen country, or state where usMap
    // holds.
    if (m_address.m_hWnd)
        m_address.EnableWindow(chosen);
    if (m_poi.m_hWnd)
        m_poi.EnableWindow(chosen);
    CTrekkoDoc* doc = GetDocument();
    // These two depend on the storages alone and can be used before any country is chosen. Each
    // refresh reads both lists again, so deletions made in the popup take effect.
    if (m_stored.m_hWnd)
        m_stored.EnableWindow(doc && hasEntries(doc->favourites()));
    if (m_recent.m_hWnd)
        m_recent.EnableWindow(doc && hasEntries(doc->recentTargets()));
}

BOOL CTargetView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    CMainFrame* frame = targetFrame();
    switch (LOWORD(wParam)) {
    case kCountryId:
        onCountry();
        return TRUE;
    case kAddressId:
        if (frame)
            frame->switchToAdressView(true);
        // Returned even without a frame, so the command counts as handled and does not reach the
        // base class.
        return TRUE;
    case kPoiId:
        if (frame)
            frame->switchToPOIMainView(true);
        return TRUE;
    case kFromMapId:
        onFromMap();
        return TRUE;
    case kRecentId:
        onRecent();
        return TRUE;
    case kStoredId:
        onStored();
        return TRUE;
    default:
        return CBaseView::OnCommand(wParam, lParam);
    }
}

void CTargetView::onCountry()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc || !m_navLib)
        return;
    CEditPopup popup(1, &doc->general(), this, IDD_PROGRESS_POPUP);
    zeb::IntfPtr<IAdressSearch> search;
    m_navLib->getAdressSearch(search, true);
    const bool us = usMap();
    std::vector<CountryEntry> countries;
    if (search)
        search->getCountries(countries);
    // The two numbers change their roles with the map. Outside usMap, id is the country and value
    // is 0; inside it, id is the state and value the country. The code that reads the result has
    // to follow the same rule. The entry belongs to the popup after release.
    const auto add = [&popup](const std::u16string& text, int id, int value) {
        auto entry = std::make_unique<ListEntry>(text, text);
        entry->id = id;
        entry->value = value;
        popup.addEntry(entry.release());
    };
    for (const CountryEntry& country : countries) {
        const int countryId = static_cast<int>(country.id);
        if (!us) {
            add(country.name, countryId, 0);
            continue;
        }
        // The states are asked for after the country is set on the search, one country at a time.
        // The search needs no further test here, because countries has entries only if it was
        // there to fill them.
        search->setCountry(country.id);
        std::vector<FederalStateEntry> states;
        search->getFederalStates(states);
        const bool allStates
            = std::find(std::begin(kAllStatesCountries), std::end(kAllStatesCountries), country.id)
            != std::end(kAllStatesCountries);
        // Offered only for listed countries with more than one state; with a single state it would
        // mean the same as that state's own entry. Its id 0 is what onControlsEnabled shows as all
        // states.
        if (states.size() > 1 && allStates)
            add(countryWithState(country.name, m_allStatesText), 0, countryId);
        for (const FederalStateEntry& state : states)
            add(countryWithState(country.name, state.name), state.id, countryId);
    }
    popup.sortEntries();
    if (m_target && m_target->hasCountry()) {
        if (!us)
            popup.selectByText(m_target->getCountryName());
        else if (m_target->hasFederalState())
            popup.selectByText(countryWithState(m_target->getCountryName(), m_target->getFederalStateName()));
    }
    if (popup.DoModal() != IDOK)
        return;
    const ListEntry* chosen = popup.getResult();
    if (!chosen)
        return;
    // The last target is changed along with the current one, so that activate hands the choice on
    // to the next new target. Either may be missing.
    for (ITarget* t : { m_target.get(), doc->lastTarget().get() }) {
        if (!t)
            continue;
        if (us) {
            t->setCountry(chosen->value);
            t->setFederalState(static_cast<std::uint16_t>(chosen->id));
        } else {
            t->setCountry(chosen->id);
        }
    }
    onControlsEnabled();
}

void CTargetView::onFromMap()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc || !m_navLib)
        return;
    zeb::IntfPtr<IMapControl> mapControl;
    m_navLib->getMapControl(mapControl, true);
    if (mapControl)
        mapControl->setRouteList(doc->getRouteManager());
    // Set before the switch, so the map screen finds the purpose in place when it opens.
    doc->m_mapPurpose = 0;
    if (CMainFrame* frame = targetFrame())
        frame->switchToMapView(true);
    // These settings come after the switch and so have the last word over what opening the map
    // screen does to the map.
    if (mapControl) {
        mapControl->setNavigationMode(0);
        mapControl->setFollowPosition(0);
        mapControl->setNorthUpBrowsing(1);
    }
}

void CTargetView::onRecent() { chooseStoredTarget(CTargetCoordPopup::kRecentTargets); }

void CTargetView::onStored() { chooseStoredTarget(CTargetCoordPopup::kFavourites); }

void CTargetView::chooseStoredTarget(int mode)
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return;
    const zeb::IntfPtr<ITargetStorage>& storage
        = mode == CTargetCoordPopup::kRecentTargets ? doc->recentTargets() : doc->favourites();
    CTargetCoordPopup popup(storage, mode, &doc->general(), this);
    if (popup.DoModal() != IDOK) {
        // The popup may have deleted or stored entries.
        onControlsEnabled();
        return;
    }
    // Gives null both when nothing was chosen and when the entry is of another type. The pointer
    // stays valid to the end of the method because the popup lives that long.
    const auto* chosen = dynamic_cast<const TargetEntry*>(popup.getResult());
    if (!chosen || !chosen->storedTarget || !m_target)
        return;
    CWinApp* app = AfxGetApp();
    if (app)
        app->BeginWaitCursor();
    const std::int32_t status = chosen->storedTarget->toTarget(m_target, true, true);
    // Ended before the message box below can open, which would otherwise show under a wait cursor.
    if (app)
        app->EndWaitCursor();
    // A target resolved only as far as its city is good enough to go on with; any other status is
    // reported and leaves the user on this screen.
    if (status != kResolved && status != kResolvedToCity) {
        CMsgBoxMin box(this, IDS_TARGET_UNRESOLVED, 0);
        box.DoModal();
        return;
    }
    if (!m_target->hasCity())
        return;
    if (CMainFrame* frame = targetFrame()) {
        // An entry with an object continues on the point-of-interest screen, all others on the
        // address screen.
        if (m_target->hasObject())
            frame->switchToPOIOtherView(true);
        else
            frame->switchToAdressView(true);
    }
}

void CTargetView::onBack()
{
    CTrekkoDoc* doc = GetDocument();
    // With purpose 3 the way back leads to the map instead of the base class's target. The return
    // lies outside the frame test, so the base method does not run even when there is no frame.
    if (doc && doc->m_targetPurpose == 3) {
        doc->m_mapPurpose = 0;
        if (CMainFrame* frame = targetFrame())
            frame->switchToMapView(true);
        return;
    }
    CBaseView::onBack();
}
