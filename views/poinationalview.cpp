#include "views/poinationalview.h"

#include "app/shellservices.h"
#include "app/trekkodoc.h"
#include "controls/listpopup.h"
#include "navlib/iadresssearch.h"
#include "navlib/inavlibcore.h"
#include "navlib/itarget.h"
#include "views/poicategories.h"
#include "views/resource.h"

#include <algorithm>
#include <array>
#include <vector>

IMPLEMENT_DYNCREATE(CPOINationalView, CBaseView)

CPOINationalView::CPOINationalView()
    : CBaseView(IDD_POI_NATIONAL_VIEW)
    , m_actions(*this, poiSearchActionOptions())
{
    for (CSkinButtonWnd* button :
        std::array<CSkinButtonWnd*, 5> { &m_poiSelect, &m_categoryButton, &m_showMap, &m_save, &m_startNavi })
        addControl(button);
    m_layoutFile = getLayoutFolder() + u"PoiNationalViewlt.ini";
}

CPOINationalView::~CPOINationalView() { m_target = zeb::IntfPtr<ITarget>(); }

void CPOINationalView::DoDataExchange(CDataExchange* dx)
{
    CBaseView::DoDataExchange(dx);
    DDX_Control(dx, IDC_POI_SELECT, m_poiSelect);
    DDX_Control(dx, IDC_POI_CATEGORY, m_categoryButton);
    DDX_Control(dx, IDC_SHOWINMAP, m_showMap);
    DDX_Control(dx, IDC_SAVE_TARGET, m_save);
    DDX_Control(dx, IDC_STARTNAVI, m_startNavi);
}

void CPOINationalView::OnInitialUpdate()
{
    CBaseView::OnInitialUpdate();
    setUpPoiButtons(*this, m_layoutFile, &m_showMap, &m_save);
    stylePoiLabels({ &m_categoryLabel, &m_poiLabel }, m_layoutFile);
    if (m_categoryButton.m_hWnd)
        m_categoryButton.SetFocus();
}

void CPOINationalView::applySkin()
{
    CBaseView::applySkin();
    stylePoiLabels({ &m_categoryLabel, &m_poiLabel });
    applyPoiSymbolFont(m_showMap);
    applyPoiSymbolFont(m_save);
}

void CPOINationalView::loadTexts(HMODULE library)
{
    CBaseView::loadTexts(library);
    setPoiLabelTexts(
        *this, library, { { &m_categoryLabel, IDS_POI_CATEGORY_LABEL }, { &m_poiLabel, IDS_TARGET_POI } });
    m_notChosenText = poiString(library, IDS_NOT_CHOSEN);
    setPoiActionTexts(library, m_showMap, m_save);
    m_noCategoryText = poiString(library, IDS_POI_NO_CATEGORY);
}

void CPOINationalView::OnDraw(CDC* dc)
{
    CBaseView::OnDraw(dc);
    m_categoryLabel.paint(dc);
    m_poiLabel.paint(dc);
}

BOOL CPOINationalView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case IDC_POI_CATEGORY:
        OnCategory();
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

std::vector<PoiCategory> CPOINationalView::categories()
{
    std::vector<PoiCategory> out;
    const zeb::IntfPtr<IAdressSearch> search = adressSearch();
    if (search && !search->getPoiCategories(out))
        out.clear();
    return out;
}

void CPOINationalView::activate(bool active)
{
    CBaseView::activate(active);
    if (!active)
        return;
    if (CTrekkoDoc* doc = GetDocument())
        m_target = doc->getCurrentTarget();
    const std::vector<PoiCategory> all = categories();
    // A POI still held (back from the map) keeps the category it was chosen
    // in, or takes the one that holds it; otherwise the first category.
    const std::int32_t kind = m_target && m_target->hasObject() ? m_target->getObjectKind() : -1;
    const bool keep = poiKeyCovers(m_category, kind)
        && std::any_of(all.begin(), all.end(), [this](const PoiCategory& c) { return c.key == m_category; });
    if (!keep) {
        const int covering = lastPoiCategoryCovering(all, kind);
        if (covering >= 0)
            m_category = all[static_cast<std::size_t>(covering)].key;
        else
            m_category = all.empty() ? PoiCategoryKey() : all.front().key;
    }
    onControlsEnabled();
}

void CPOINationalView::onControlsEnabled()
{
    const bool category = m_category.isValid();
    if (m_categoryButton.m_hWnd) {
        if (category) {
            m_categoryButton.SetWindowText(m_category.name.c_str());
        } else {
            m_categoryButton.SetWindowText(m_noCategoryText.c_str());
            m_categoryButton.EnableWindow(FALSE);
        }
    }
    const bool poi = m_target && m_target->hasObject();
    for (CLinkedButton* action : { &m_showMap, &m_save, &m_startNavi })
        if (action->m_hWnd)
            action->EnableWindow(category && poi);
    if (m_poiSelect.m_hWnd)
        m_poiSelect.SetWindowText(poi ? m_target->getObjectName().c_str() : m_notChosenText.c_str());
    CTrekkoDoc* doc = GetDocument();
    if (doc && m_startNavi.m_hWnd) {
        const UINT caption = poiStartCaption(doc->m_targetPurpose, false);
        m_startNavi.SetWindowText(poiString(doc->languageLibrary(), caption).c_str());
    }
}

// ---------------------------------------------------------------------------
// The choices

void CPOINationalView::OnCategory()
{
    const std::vector<PoiCategory> all = categories();
    std::vector<const PoiCategoryKey*> keys;
    for (const PoiCategory& category : all)
        keys.push_back(&category.key);
    const int chosen = choosePoiKey(keys, m_category);
    if (chosen < 0)
        return;
    m_category = all[static_cast<std::size_t>(chosen)].key;
    // A POI chosen before belongs to another category.
    if (m_target)
        m_target->setObject(kNoId);
    onControlsEnabled();
}

void CPOINationalView::OnPoiSelect()
{
    if (!m_target)
        return;
    CTrekkoDoc* doc = GetDocument();
    CListPopup popup(adressSearch(), m_target, doc ? &doc->general() : nullptr, this);
    popup.setSearchKind(CListPopup::kPoisInCountry);
    popup.setSearchKey(m_category.isValid() ? m_category : PoiCategoryKey());
    if (popup.DoModal() != IDOK || !popup.getResult())
        return;
    const auto id = static_cast<std::uint32_t>(popup.getResult()->id);
    // Without a city the target takes the POI's own.
    for (ITarget* target : { m_target.get(), doc ? doc->lastTarget().get() : nullptr }) {
        if (!target)
            continue;
        target->setCity(kNoId, u"");
        target->setObject(id);
    }
    onControlsEnabled();
}

// ---------------------------------------------------------------------------
// The destination actions

void CPOINationalView::OnShowMap() { m_actions.showInMap(m_target); }
void CPOINationalView::OnSave() { m_actions.save(m_target); }
void CPOINationalView::OnStartNavi() { m_actions.startNavigation(m_target); }
