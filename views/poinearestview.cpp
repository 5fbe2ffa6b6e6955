/*
 * Runs a radius search for points of interest and hands the chosen one to the destination actions.
 * activate picks the mode: the centre either follows the GPS position or is fixed to the current
 * target's position; the category is then derived from the target. A choice made in a popup
 * changes a member or the shared target and ends in onControlsEnabled, which rebuilds captions and
 * button states. Positions arrive on another thread, which stores them under m_positionLock and
 * posts a message, so that window calls stay on the user-interface thread. The connection made in
 * onActivate must be cut by disconnectGps before the window and the members go.
 */
#include "views/poinearestview.h"

#include "app/mainframe.h"
#include "app/shellservices.h"
#include "app/trekkodoc.h"
#include "controls/listpopup.h"
#include "controls/popupdialog.h"
#include "controls/simplepopup.h"
#include "controls/unittexts.h"
#include "navlib/iadresssearch.h"
#include "navlib/igpsmanager.h"
#include "navlib/inavlibcore.h"
#include "navlib/itarget.h"
#include "navlib/navrecords.h"
#include "views/mapview.h"
#include "views/resource.h"

#include <array>

IMPLEMENT_DYNCREATE(CPOINearestView, CBaseView)

namespace {

// Radii in metres. m_radiusIndex is a position in this order, so inserting a value shifts what an
// index means: index 2 is 10000 m.
constexpr std::array<std::int32_t, 6> kNearestRadii { 3000, 5000, 10000, 15000, 25000, 50000 };

// The pair 0, 0 stands for "no position" throughout the view; there is no separate flag for it.
bool noCentre(const FloatPoint& p) { return p.x == 0.0f && p.y == 0.0f; }

std::u16string radiusText(std::int32_t metres)
{
    std::u16string text;
    formatDistanceShort(text, metres);
    return text;
}

} // namespace

// The options are built by a lambda called on the spot, since m_actions takes them in its
// constructor. The two hooks capture this and are only stored here; they may use the view freely
// because m_actions is a member and does not outlive it.
CPOINearestView::CPOINearestView()
    : CBaseView(IDD_POI_NEAREST_VIEW)
    , m_actions(*this, [this] {
        DestinationOptions options;
        options.showMapWaitCursor = false;
        options.showMapPurpose = 1;
        options.beforeStart = [this] { forgetSearchCentre(); };
        options.purposeFour = [this] { offerOnMap(); };
        return options;
    }())
{
    for (CSkinButtonWnd* button : std::array<CSkinButtonWnd*, 7> { &m_radius, &m_categoryButton,
             &m_subCategoryButton, &m_poiSelect, &m_showMap, &m_save, &m_startNavi })
        addControl(button);
    m_layoutFile = getLayoutFolder() + u"PoiNearestViewlt.ini";
}

// The signal is disconnected first: a handler on the position thread uses the lock, the position
// and m_window, which must all still exist while it runs. After OnDestroy this is a repeat without
// effect on the signal, because m_gpsManager is already null.
CPOINearestView::~CPOINearestView()
{
    disconnectGps();
    m_window.store(HWND());
    m_target = zeb::IntfPtr<ITarget>();
}

void CPOINearestView::DoDataExchange(CDataExchange* dx)
{
    CBaseView::DoDataExchange(dx);
    DDX_Control(dx, IDC_POI_RADIUS, m_radius);
    DDX_Control(dx, IDC_POI_CATEGORY, m_categoryButton);
    DDX_Control(dx, IDC_POI_SUBCATEGORY, m_subCategoryButton);
    DDX_Control(dx, IDC_POI_SELECT, m_poiSelect);
    DDX_Control(dx, IDC_SHOWINMAP, m_showMap);
    DDX_Control(dx, IDC_SAVE_TARGET, m_save);
    DDX_Control(dx, IDC_STARTNAVI, m_startNavi);
}

void CPOINearestView::OnInitialUpdate()
{
    CBaseView::OnInitialUpdate();
    // From here on the position thread has a window to post to; before this onGpsPosition stores
    // positions but posts nothing.
    m_window.store(m_hWnd);
    setUpPoiButtons(*this, m_layoutFile, &m_showMap, &m_save);
    stylePoiLabels({ &m_radiusLabel, &m_categoryLabel, &m_poiLabel }, m_layoutFile);
    if (m_radius.m_hWnd)
        m_radius.SetFocus();
    // Filled once, so a repeated call keeps the driver's radius. The first choice is index 0, that
    // is 3000 m.
    if (m_radii.empty()) {
        m_radiusIndex = 0;
        m_radii.assign(kNearestRadii.begin(), kNearestRadii.end());
    }
    selectCategoryFromTarget();
    m_searchPosition = { 0, 0 };
    ScopedLockGuard guard(m_positionLock);
    m_gpsPosition = { 0, 0 };
}

// Disconnecting comes before clearing m_window, and both before the base class, so that no handler
// is left running that could post to a window being destroyed.
void CPOINearestView::OnDestroy()
{
    disconnectGps();
    m_window.store(HWND());
    CBaseView::OnDestroy();
}

void CPOINearestView::applySkin()
{
    CBaseView::applySkin();
    stylePoiLabels({ &m_radiusLabel, &m_categoryLabel, &m_poiLabel });
    applyPoiSymbolFont(m_showMap);
    applyPoiSymbolFont(m_save);
}

void CPOINearestView::loadTexts(HMODULE library)
{
    CBaseView::loadTexts(library);
    setPoiLabelTexts(*this, library,
        { { &m_radiusLabel, IDS_POI_RADIUS_LABEL }, { &m_categoryLabel, IDS_POI_CATEGORY_LABEL },
            { &m_poiLabel, IDS_TARGET_POI } });
    m_notChosenText = poiString(library, IDS_NOT_CHOSEN);
    setPoiActionTexts(library, m_showMap, m_save);
    m_noCategoryText = poiString(library, IDS_POI_NO_CATEGORY);
}

void CPOINearestView::OnDraw(CDC* dc)
{
    CBaseView::OnDraw(dc);
    m_radiusLabel.paint(dc);
    m_categoryLabel.paint(dc);
    m_poiLabel.paint(dc);
}

BOOL CPOINearestView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case IDC_POI_RADIUS:
        OnRadius();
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

// m_useGps is written by activate and read on the position thread, hence the lock even for a
// single flag.
bool CPOINearestView::usesGps()
{
    ScopedLockGuard guard(m_positionLock);
    return m_useGps;
}

// ---------------------------------------------------------------------------
// Showing the view and the position

void CPOINearestView::activate(bool active)
{
    CBaseView::activate(active);
    if (!active)
        return;
    CTrekkoDoc* doc = GetDocument();
    if (doc)
        m_target = doc->getCurrentTarget();
    // Any purpose but 4 means GPS mode: a fixed centre left from an earlier visit is dropped, so
    // that OnPoiSelect falls back to the GPS position.
    if (!doc || doc->m_targetPurpose != 4) {
        m_searchPosition = { 0, 0 };
        {
            ScopedLockGuard guard(m_positionLock);
            m_useGps = true;
            m_returnedFromMap = false;
        }
        selectCategoryFromTarget();
        return;
    }
    // Near a place of the map: its position is the centre, taken anew after
    // a look at the map.
    bool returned = false;
    {
        ScopedLockGuard guard(m_positionLock);
        returned = m_returnedFromMap;
    }
    // Otherwise the centre found earlier stays. It cannot be read from the target at will, because
    // OnPoiSelect overwrites the target's position with 0, 0 when a POI is chosen. If the target
    // has no position to give, the old value also stays.
    if (noCentre(m_searchPosition) || returned) {
        FloatPoint position { 0, 0 };
        if (m_target && m_target->getPosition(position))
            m_searchPosition = position;
    }
    {
        ScopedLockGuard guard(m_positionLock);
        m_useGps = false;
    }
    if (m_poiSelect.m_hWnd)
        m_poiSelect.EnableWindow(TRUE);
    selectCategoryFromTarget();
}

// An existing manager means the handler is already connected; the early return prevents a second
// connection, and with it a doubled message for each position.
void CPOINearestView::onActivate()
{
    if (m_gpsManager || !m_navLib)
        return;
    m_navLib->getGPSManager(m_gpsManager, true);
    if (m_gpsManager)
        m_gpsManager->positionChanged.connect(this, &CPOINearestView::onGpsPosition);
}

void CPOINearestView::onDeactivate() { disconnectGps(); }

void CPOINearestView::disconnectGps()
{
    // Waits for a handler running on the position thread, so the position
    // lock is not held here.
    if (m_gpsManager)
        m_gpsManager->positionChanged.disconnect(this);
    // Released only after the disconnect, which needs the pointer. The null pointer also lets
    // onActivate connect again.
    m_gpsManager = zeb::IntfPtr<IGPSManager>();
}

// Runs on the position thread. The position is stored in both modes, but the button's state is
// posted only in GPS mode. Status 2 counts as a fix: it stores x and y and posts 1, while another
// status stores 0, 0 and posts 0.
void CPOINearestView::onGpsPosition(const GpsPositionInfo& info)
{
    ScopedLockGuard guard(m_positionLock);
    const bool fix = info.status == 2;
    m_gpsPosition = fix ? FloatPoint { info.x, info.y } : FloatPoint { 0, 0 };
    if (!m_useGps)
        return;
    // The message is posted, not sent: disconnectGps waits on the user-interface thread for this
    // handler, so a call that waited for that thread in turn could block both.
    if (const HWND window = m_window.load())
        ::PostMessageW(window, WM_POI_NEAREST_STATE, fix ? 1 : 0, 0);
}

// Receives on the user-interface thread what onGpsPosition posted; wParam is 1 with a fix and 0
// without. The mode is asked again here because it may have changed while the message was queued.
bool CPOINearestView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message != WM_POI_NEAREST_STATE)
        return CBaseView::OnMessage(message, wParam, lParam, result);
    // A state posted before the view changed to map-point mode is stale.
    if (usesGps() && m_poiSelect.m_hWnd)
        m_poiSelect.EnableWindow(wParam != 0);
    result = 0;
    return true;
}

// ---------------------------------------------------------------------------
// The buttons

void CPOINearestView::selectCategoryFromTarget()
{
    const zeb::IntfPtr<IAdressSearch> search = adressSearch();
    const PoiCategoryChoice::Match match = m_categories.selectForTarget(search.get(), kNoId, m_target.get());
    onControlsEnabled();
    showCategoryMatch(match, m_categoryButton, m_subCategoryButton);
}

// Rebuilds the buttons from the category, the target and the radius index, so it must follow each
// change of these. The POI list needs only a valid category; the three actions need a chosen POI
// as well. In GPS mode a later position message sets the POI button again, by the fix.
void CPOINearestView::onControlsEnabled()
{
    const bool category = m_categories.category().isValid();
    const bool poi = m_target && m_target->hasObject();
    if (m_poiSelect.m_hWnd)
        m_poiSelect.EnableWindow(category);
    for (CLinkedButton* action : { &m_startNavi, &m_save, &m_showMap })
        if (action->m_hWnd)
            action->EnableWindow(category && poi);
    for (CPopupButton* button : { &m_categoryButton, &m_subCategoryButton })
        if (button->m_hWnd)
            button->EnableWindow(category);

    // A negative index turns into a huge unsigned value and fails the size check below, so one
    // comparison covers both ends.
    const std::size_t index = static_cast<std::size_t>(m_radiusIndex);
    if (m_radius.m_hWnd && index < m_radii.size())
        m_radius.SetWindowText(radiusText(m_radii[index]).c_str());
    if (m_categoryButton.m_hWnd)
        m_categoryButton.SetWindowText(m_categories.categoryText(m_noCategoryText).c_str());
    if (m_subCategoryButton.m_hWnd)
        m_subCategoryButton.SetWindowText(m_categories.subCategoryText(m_noCategoryText).c_str());
    if (m_poiSelect.m_hWnd)
        m_poiSelect.SetWindowText(poi ? m_target->getObjectName().c_str() : m_notChosenText.c_str());
    CTrekkoDoc* doc = GetDocument();
    if (doc && m_startNavi.m_hWnd) {
        const UINT caption = poiStartCaption(doc->m_targetPurpose, true);
        m_startNavi.SetWindowText(poiString(doc->languageLibrary(), caption).c_str());
    }
}

// The entry ids are indexes into m_radii, which is why the selection and the result can be used
// directly: the entry with id 1 selects 5000 m. A cancelled popup changes nothing, and a POI
// chosen before stays even when the radius changes.
void CPOINearestView::OnRadius()
{
    CSimplePopup popup(nullptr, kPopupTemplateId);
    for (std::size_t i = 0; i < m_radii.size(); ++i) {
        const std::u16string text = radiusText(m_radii[i]);
        auto* entry = new ListEntry(text, text);
        entry->id = static_cast<int>(i);
        popup.addEntry(entry);
    }
    popup.setSelection(m_radiusIndex);
    if (popup.DoModal() != IDOK || !popup.getResult())
        return;
    const int chosen = popup.getResult()->id;
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < m_radii.size())
        m_radiusIndex = chosen;
    onControlsEnabled();
}

void CPOINearestView::OnCategory()
{
    const zeb::IntfPtr<IAdressSearch> search = adressSearch();
    bool hasSubs = false;
    if (!m_categories.chooseCategory(search.get(), kNoId, hasSubs))
        return;
    // The old POI need not belong to the new category, so it is dropped. A cancelled choice has
    // returned above and keeps it.
    if (m_target)
        m_target->setObject(kNoId);
    onControlsEnabled();
    // Must follow onControlsEnabled, which enables this button for any valid category, even one
    // without subcategories.
    if (m_subCategoryButton.m_hWnd)
        m_subCategoryButton.EnableWindow(hasSubs);
}

void CPOINearestView::OnSubCategory()
{
    if (!m_categories.category().isValid())
        return;
    const zeb::IntfPtr<IAdressSearch> search = adressSearch();
    // The POI is dropped only if a subcategory was really chosen; a cancelled popup leaves the
    // target as it was.
    if (m_categories.chooseSubCategory(search.get(), kNoId) && m_target)
        m_target->setObject(kNoId);
    onControlsEnabled();
}

void CPOINearestView::OnPoiSelect()
{
    if (!m_target)
        return;
    CTrekkoDoc* doc = GetDocument();
    CListPopup popup(adressSearch(), m_target, doc ? &doc->general() : nullptr, this);
    popup.setSearchKey(m_categories.searchKey());
    // A fixed centre from map-point mode goes before the GPS position.
    FloatPoint centre = m_searchPosition;
    if (centre.x == 0.0f || centre.y == 0.0f) {
        // The lock covers just this copy. It must not be held during DoModal, or the position
        // thread would wait until the driver closes the list.
        ScopedLockGuard guard(m_positionLock);
        centre = m_gpsPosition;
    }
    const std::size_t index = static_cast<std::size_t>(m_radiusIndex);
    popup.setSearchCentre(centre.x, centre.y);
    popup.setRadius(index < m_radii.size() ? m_radii[index] : 0);
    popup.setSearchKind(CListPopup::kPoisNear);
    if (popup.DoModal() != IDOK || !popup.getResult())
        return;
    const auto id = static_cast<std::uint32_t>(popup.getResult()->id);
    // The choice goes into both the shared current target and the last address target, either of
    // which may be null. The object is set last, because setting a city drops the POI held before.
    for (ITarget* target : { m_target.get(), doc ? doc->lastTarget().get() : nullptr }) {
        if (!target)
            continue;
        target->setPosition(0, 0);
        target->setCity(kNoId, u"");
        target->setObject(id);
    }
    onControlsEnabled();
}

// Makes the next visit in map-point mode take its centre from the target again. m_searchPosition
// needs no lock, as the position thread does not touch it; the flag is set under the lock that
// guards it.
void CPOINearestView::forgetSearchCentre()
{
    m_searchPosition = { 0, 0 };
    ScopedLockGuard guard(m_positionLock);
    m_returnedFromMap = false;
}

void CPOINearestView::onMainMenu()
{
    // Done before the base class call, which leaves the view.
    forgetSearchCentre();
    CBaseView::onMainMenu();
}

void CPOINearestView::onBack()
{
    forgetSearchCentre();
    CBaseView::onBack();
}

// ---------------------------------------------------------------------------
// The destination actions

void CPOINearestView::OnShowMap()
{
    {
        ScopedLockGuard guard(m_positionLock);
        // Set before the map is shown, so that the next activate in map-point mode already sees it
        // and reads the target's position anew.
        m_returnedFromMap = true;
    }
    m_actions.showInMap(m_target);
}

void CPOINearestView::OnSave() { m_actions.save(m_target); }
void CPOINearestView::OnStartNavi() { m_actions.startNavigation(m_target); }

// Runs as the purposeFour hook of the destination actions. The local pointer keeps the target
// alive over onBack, whatever the change of view does to m_target.
void CPOINearestView::offerOnMap()
{
    const zeb::IntfPtr<ITarget> target = m_target;
    if (CTrekkoDoc* doc = GetDocument())
        doc->m_mapPurpose = 0;
    onBack();
    // Asked only after onBack, since the active view is expected to be the map by then. If it is
    // another view, both casts and the test below let the call end without a popup.
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    auto* map = frame ? dynamic_cast<CMapView*>(frame->GetActiveView()) : nullptr;
    if (map && target)
        map->runMapContext(target);
}
