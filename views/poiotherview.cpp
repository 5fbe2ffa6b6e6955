/*
 * Lets the driver search for points of interest inside one city. The city comes first: its area id
 * limits the categories and subcategories offered, and the POI list is then searched with the
 * resulting key. A new city therefore runs through selectCategoryFromTarget, while the later
 * choices only drop or set the POI and call onControlsEnabled. The state shown is read from
 * m_target, which is the document's shared target, and from m_categories, so other views can
 * change what this one shows. activate fetches that target afresh on each showing before anything
 * is derived from it.
 */
#include "views/poiotherview.h"

#include "app/shellservices.h"
#include "app/trekkodoc.h"
#include "controls/listpopup.h"
#include "navlib/iadresssearch.h"
#include "navlib/inavlibcore.h"
#include "navlib/itarget.h"
#include "views/resource.h"

#include <array>

IMPLEMENT_DYNCREATE(CPOIOtherView, CBaseView)

CPOIOtherView::CPOIOtherView()
    : CBaseView(IDD_POI_OTHER_VIEW)
    , m_actions(*this, poiSearchActionOptions())
{
    // The array spells out the common base type, because the buttons are of two different classes
    // and a plain list of their addresses would have no single type.
    for (CSkinButtonWnd* button : std::array<CSkinButtonWnd*, 7> { &m_city, &m_categoryButton,
             &m_subCategoryButton, &m_poiSelect, &m_showMap, &m_save, &m_startNavi })
        addControl(button);
    m_layoutFile = getLayoutFolder() + u"PoiOtherViewlt.ini";
}

CPOIOtherView::~CPOIOtherView() { m_target = zeb::IntfPtr<ITarget>(); }

void CPOIOtherView::DoDataExchange(CDataExchange* dx)
{
    CBaseView::DoDataExchange(dx);
    DDX_Control(dx, IDC_POI_CITY, m_city);
    DDX_Control(dx, IDC_POI_CATEGORY, m_categoryButton);
    DDX_Control(dx, IDC_POI_SUBCATEGORY, m_subCategoryButton);
    DDX_Control(dx, IDC_POI_SELECT, m_poiSelect);
    DDX_Control(dx, IDC_SHOWINMAP, m_showMap);
    DDX_Control(dx, IDC_SAVE_TARGET, m_save);
    DDX_Control(dx, IDC_STARTNAVI, m_startNavi);
}

void CPOIOtherView::OnInitialUpdate()
{
    CBaseView::OnInitialUpdate();
    // The symbol buttons and labels get their layout only after the base class call, when
    // DoDataExchange has had its chance to attach the button windows.
    setUpPoiButtons(*this, m_layoutFile, &m_showMap, &m_save);
    stylePoiLabels({ &m_cityLabel, &m_categoryLabel, &m_poiLabel }, m_layoutFile);
    if (m_city.m_hWnd)
        m_city.SetFocus();
}

void CPOIOtherView::applySkin()
{
    CBaseView::applySkin();
    stylePoiLabels({ &m_cityLabel, &m_categoryLabel, &m_poiLabel });
    applyPoiSymbolFont(m_showMap);
    applyPoiSymbolFont(m_save);
}

void CPOIOtherView::loadTexts(HMODULE library)
{
    CBaseView::loadTexts(library);
    setPoiLabelTexts(*this, library,
        { { &m_cityLabel, IDS_CITY_LABEL }, { &m_categoryLabel, IDS_POI_CATEGORY_LABEL },
            { &m_poiLabel, IDS_TARGET_POI } });
    m_notChosenText = poiString(library, IDS_NOT_CHOSEN);
    setPoiActionTexts(library, m_showMap, m_save);
    m_noCategoryText = poiString(library, IDS_POI_NO_CATEGORY);
}

void CPOIOtherView::OnDraw(CDC* dc)
{
    CBaseView::OnDraw(dc);
    m_cityLabel.paint(dc);
    m_categoryLabel.paint(dc);
    m_poiLabel.paint(dc);
}

// Returning TRUE ends the handling of a command; ids not listed here go on to the base class.
BOOL CPOIOtherView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case IDC_POI_CITY:
        OnCity();
        return TRUE;
    case IDC_POI_CATEGORY:
        OnCategory();
        return TRUE;
    case IDC_POI_SUBCATEGORY:
        OnSubCategory();
        return TRUE;
    case IDC_POI_SELECT:
        OnPoiSelect();
        return TRUE;
    case IDC_SHOWINMAP:
        OnShowMap();
        return TRUE;
    case IDC_SAVE_TARGET:
        OnSave();
        return TRUE;
    case IDC_STARTNAVI:
        OnStartNavi();
        return TRUE;
    default:
        return CBaseView::OnCommand(wParam, lParam);
    }
}

// Without a target kNoId is passed on, which lifts the restriction to a city.
std::uint32_t CPOIOtherView::cityAreaId() { return m_target ? m_target->getCityAreaId() : kNoId; }

// ---------------------------------------------------------------------------
// Showing the view

void CPOIOtherView::activate(bool active)
{
    CBaseView::activate(active);
    if (!active)
        return;
    CTrekkoDoc* doc = GetDocument();
    // Without a document the target of the last visit stays in use.
    if (doc)
        m_target = doc->getCurrentTarget();
    ITarget* last = doc ? doc->lastTarget().get() : nullptr;
    if (m_target && last) {
        // The city is copied before the POI, because setCity drops a POI already held. Example: an
        // empty current target and a last target with city and POI give a current target with
        // both; if the last one has only a city, the second step does nothing.
        if (!m_target->hasCity() && last->hasCity())
            m_target->setCity(last->getCityElementId(), last->getCityCode(0).c_str());
        if (m_target->hasCity() && !m_target->hasObject() && last->hasObject())
            m_target->setObject(last->getObjectId());
    }
    selectCategoryFromTarget();
}

void CPOIOtherView::selectCategoryFromTarget()
{
    // Shows the wait cursor until the end of the method, as the search over the city's groups can
    // take time.
    PoiWaitCursor wait;
    const zeb::IntfPtr<IAdressSearch> search = adressSearch();
    const PoiCategoryChoice::Match match
        = m_categories.selectForTarget(search.get(), cityAreaId(), m_target.get());
    // Enables both category buttons alike, so it has to run before showCategoryMatch, which then
    // adjusts them for the match found.
    onControlsEnabled();
    showCategoryMatch(match, m_categoryButton, m_subCategoryButton);
}

// One condition serves six buttons: a city and a valid category. A chosen POI is not required,
// since the actions also accept the city alone. The city button is left out on purpose: without a
// city it is the way to get one, and the others stay off until then.
void CPOIOtherView::onControlsEnabled()
{
    ITarget* target = m_target.get();
    const bool city = target && target->hasCity();
    const bool poi = target && target->hasObject();
    const bool on = city && m_categories.category().isValid();
    for (CLinkedButton* button : std::array<CLinkedButton*, 6> {
             &m_poiSelect, &m_startNavi, &m_save, &m_showMap, &m_categoryButton, &m_subCategoryButton })
        if (button->m_hWnd)
            button->EnableWindow(on);

    std::u16string cityText = m_notChosenText;
    // With a POI the postal code is that of the target, otherwise the first code of the city is
    // shown; a blank and the city name follow. Without a city the "not chosen" text stays.
    if (city)
        cityText = (poi ? target->getPostalCode() : target->getCityCode(0)) + u" " + target->getCityName();
    if (m_city.m_hWnd)
        m_city.SetWindowText(cityText.c_str());
    if (m_categoryButton.m_hWnd)
        m_categoryButton.SetWindowText(m_categories.categoryText(m_noCategoryText).c_str());
    if (m_subCategoryButton.m_hWnd)
        m_subCategoryButton.SetWindowText(m_categories.subCategoryText(m_noCategoryText).c_str());
    // The name's characters must last only until SetWindowText returns; a temporary string lives
    // to the end of this whole statement, so taking c_str() here is enough.
    if (m_poiSelect.m_hWnd)
        m_poiSelect.SetWindowText(poi ? target->getObjectName().c_str() : m_notChosenText.c_str());
    CTrekkoDoc* doc = GetDocument();
    if (doc && m_startNavi.m_hWnd) {
        const UINT caption = poiStartCaption(doc->m_targetPurpose, false);
        m_startNavi.SetWindowText(poiString(doc->languageLibrary(), caption).c_str());
    }
}

// ---------------------------------------------------------------------------
// The choices

void CPOIOtherView::OnCity()
{
    if (!m_target)
        return;
    CTrekkoDoc* doc = GetDocument();
    CListPopup popup(adressSearch(), m_target, doc ? &doc->general() : nullptr, this);
    popup.setSearchKind(CListPopup::kCities);
    if (popup.DoModal() != IDOK || !popup.getResult())
        return;
    // A reference into the popup's result, valid because popup lives until the end of the method.
    const ListEntry& entry = *popup.getResult();
    const auto id = static_cast<std::uint32_t>(entry.id);
    // A new city drops the POI chosen before.
    for (ITarget* target : { m_target.get(), doc ? doc->lastTarget().get() : nullptr })
        if (target)
            target->setCity(id, entry.text3.c_str());
    // The groups depend on the city, so the category has to be determined again; a mere
    // onControlsEnabled would leave the old city's category in place. The call also refreshes the
    // captions.
    selectCategoryFromTarget();
}

void CPOIOtherView::OnCategory()
{
    const zeb::IntfPtr<IAdressSearch> search = adressSearch();
    bool hasSubs = false;
    // Only categories of the city's area are offered. A cancelled choice returns here, before the
    // POI is dropped.
    if (!m_categories.chooseCategory(search.get(), cityAreaId(), hasSubs))
        return;
    if (m_target)
        m_target->setObject(kNoId);
    onControlsEnabled();
    // onControlsEnabled has just enabled this button by city and category alone, so the knowledge
    // about subcategories is applied after it.
    if (m_subCategoryButton.m_hWnd)
        m_subCategoryButton.EnableWindow(hasSubs);
}

void CPOIOtherView::OnSubCategory()
{
    if (!m_categories.category().isValid())
        return;
    const zeb::IntfPtr<IAdressSearch> search = adressSearch();
    // Both conditions matter: the POI is cleared only after a real choice and only if there is a
    // target. The buttons are refreshed in either case.
    if (m_categories.chooseSubCategory(search.get(), cityAreaId()) && m_target)
        m_target->setObject(kNoId);
    onControlsEnabled();
}

// Unlike a radius search this passes no centre; the popup gets the target, which holds the city,
// and the key of the category or subcategory. A cancelled list leaves both targets untouched.
void CPOIOtherView::OnPoiSelect()
{
    if (!m_target)
        return;
    CTrekkoDoc* doc = GetDocument();
    CListPopup popup(adressSearch(), m_target, doc ? &doc->general() : nullptr, this);
    popup.setSearchKind(CListPopup::kPoisInCity);
    popup.setSearchKey(m_categories.searchKey());
    if (popup.DoModal() != IDOK || !popup.getResult())
        return;
    const auto id = static_cast<std::uint32_t>(popup.getResult()->id);
    // The city stays.
    for (ITarget* target : { m_target.get(), doc ? doc->lastTarget().get() : nullptr })
        if (target)
            target->setObject(id);
    onControlsEnabled();
}

// ---------------------------------------------------------------------------
// The destination actions: on the POI, or on the city without one

void CPOIOtherView::OnShowMap() { m_actions.showInMap(m_target); }
void CPOIOtherView::OnSave() { m_actions.save(m_target); }
void CPOIOtherView::OnStartNavi() { m_actions.startNavigation(m_target); }
