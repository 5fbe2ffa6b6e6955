/*
 * Lets the user build an address from a city, a street and a house number or crossing, each picked
 * in a popup, and then show, save or navigate to it. A choice is written to the view's own target
 * and to the document's last target, which refills an empty target on activation.
 * onControlsEnabled then derives the captions and enabled states from m_target. On US maps a
 * chosen city also starts a background search that warms the map caches; it shares m_preCache with
 * OnStreet, and the destructor joins its thread.
 */
#include "views/adressview.h"

#include "app/shellservices.h"
#include "app/trekkodoc.h"
#include "controls/editpopup.h"
#include "controls/listpopup.h"
#include "controls/skin.h"
#include "controls/viewskin.h"
#include "foundation/threads.h"
#include "navlib/iadresssearch.h"
#include "navlib/inavlibcore.h"
#include "navlib/itarget.h"
#include "navlib/searchrecords.h"
#include "platform/kernel/threads.h"
#include "platform/modules/modules.h"
#include "views/resource.h"

#include <new>

// Lets the framework create the view by its runtime class, which needs the constructor without
// arguments.
IMPLEMENT_DYNCREATE(CAdressView, CBaseView)

namespace {

// The name the warming search looks for: it matches no street, so no result
// list is built and only the map data caches fill.
constexpr char16_t kPreCachePrefix[] = u"preCachePrefixString_wont_match_anything";

// The symbol captions of "showinmap" and "save": single characters of the
// skin's symbol font, centred.
constexpr UINT kSymbolTextFormat = DT_CENTER | DT_SINGLELINE | DT_NOPREFIX;

// What one pre-cache thread gets, taken on the user-interface thread.
struct PreCacheJob {
    // Points into the view. It stays valid because the view's destructor joins the threads before
    // its members go.
    CAdressView::PreCacheState* state = nullptr;
    zeb::IntfPtr<IAdressSearch> search;
    std::uint32_t cityAreaId = kNoId;
};

DWORD preCacheThread(LPVOID parameter)
{
    // Takes over the job, so it and its search reference are released when the thread function
    // returns.
    const std::unique_ptr<PreCacheJob> job(static_cast<PreCacheJob*>(parameter));
    if (job->search)
        CAdressView::preCacheStreets(*job->state, *job->search, job->cityAreaId);
    return 0;
}

// Gives an empty string when there is no library or no such text. Texts longer than 255 characters
// are cut to fit the buffer.
std::u16string libraryText(HMODULE library, UINT id)
{
    if (!library)
        return {};
    WCHAR buffer[256] {};
    const int length = LoadStringW(library, id, buffer, 256);
    return std::u16string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Runs the application's wait cursor for its scope.
class AppWaitCursor {
public:
    AppWaitCursor()
        : m_app(AfxGetApp())
    {
        if (m_app)
            m_app->BeginWaitCursor();
    }
    ~AppWaitCursor()
    {
        if (m_app)
            m_app->EndWaitCursor();
    }
    AppWaitCursor(const AppWaitCursor&) = delete;
    AppWaitCursor& operator=(const AppWaitCursor&) = delete;

private:
    // Kept from the constructor, so that the begin and end calls go to the same application
    // object; null when there is none.
    CWinApp* m_app;
};

DestinationOptions addressOptions(CAdressView& view)
{
    DestinationOptions options;
    // The callback keeps a reference to the view, so the options must not be used after the view
    // is gone. Only the reference is captured here, which is why this can be called from the
    // view's own initialiser list.
    options.complete = [&view] { return view.canNavigate(); };
    return options;
}

} // namespace

CAdressView::CAdressView()
    : CBaseView(IDD_ADRESS_VIEW)
    , m_notChosenText(u"<Bitte auswählen>")
    , m_actions(*this, addressOptions(*this))
{
    for (CSkinButtonWnd* button : std::array<CSkinButtonWnd*, 7> {
             &m_city, &m_street, &m_showInMap, &m_save, &m_startNavi, &m_crossing, &m_houseNumber })
        addControl(button);
    m_layoutFile = getLayoutFolder() + u"adressviewlt.ini";
}

CAdressView::~CAdressView()
{
    // Each thread does one search and ends; none may outlive the lock it
    // shares with this view.
    for (const std::unique_ptr<ThreadHolder>& thread : m_preCacheThreads)
        thread->join();
    m_preCacheThreads.clear();
    m_target = zeb::IntfPtr<ITarget>();
}

// Ties the button members to the dialog's controls. Before this has run they have no window, which
// is why other methods test m_hWnd before touching a button.
void CAdressView::DoDataExchange(CDataExchange* dx)
{
    CBaseView::DoDataExchange(dx);
    DDX_Control(dx, IDC_ADRESS_CITY, m_city);
    DDX_Control(dx, IDC_ADRESS_STREET, m_street);
    DDX_Control(dx, IDC_ADRESS_HOUSENUMBER, m_houseNumber);
    DDX_Control(dx, IDC_ADRESS_CROSSING, m_crossing);
    DDX_Control(dx, IDC_STARTNAVI, m_startNavi);
    DDX_Control(dx, IDC_SHOWINMAP, m_showInMap);
    DDX_Control(dx, IDC_SAVE_TARGET, m_save);
}

// Switches the map and save buttons to the symbol font in landscape, and leaves other buttons and
// the portrait layout alone. It goes together with loadTexts, which gives these two buttons
// one-character captions in the same case.
void CAdressView::applySymbolFont(CLinkedButton& button)
{
    if (!landscapeFlag() || (&button != &m_showInMap && &button != &m_save))
        return;
    if (CSkin* skin = viewSkin())
        button.setFont(skin->symbolsNormalFont());
    button.setTextIndent(0);
    button.setTextFormat(kSymbolTextFormat);
    // The button's applySkin has just asked for its caption to be measured
    // anew, which now happens in the symbol font.
}

void CAdressView::OnInitialUpdate()
{
    CBaseView::OnInitialUpdate();
    setUpLinkedButtons(TRUE, [this](CLinkedButton& button) { applySymbolFont(button); });
    CSkin* skin = viewSkin();
    // The labels are not windows but are painted by OnDraw, so layout, colour and font have to be
    // handed to them here.
    for (CLayoutLabel* label : m_labels) {
        label->loadLayout(m_layoutFile.c_str());
        if (skin) {
            label->setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
            label->setFont(skin->normalBoldFont());
        }
    }
    if (m_city.m_hWnd)
        m_city.SetFocus();
}

// Repeats for a changed skin what OnInitialUpdate set up. The symbol font is put back last, after
// the base class has applied the skin.
void CAdressView::applySkin()
{
    CBaseView::applySkin();
    if (CSkin* skin = viewSkin()) {
        for (CLayoutLabel* label : m_labels) {
            label->setTextColor(skin->btnColours[CSkin::kBtnTextNormal]);
            label->setFont(skin->normalBoldFont());
        }
    }
    applySymbolFont(m_showInMap);
    applySymbolFont(m_save);
}

void CAdressView::loadTexts(HMODULE library)
{
    CBaseView::loadTexts(library);
    // Entry i is the text of m_labels[i], so this table and m_labels must keep the same order.
    static constexpr UINT kLabelTexts[]
        = { IDS_CITY_LABEL, IDS_STREET_LABEL, IDS_HOUSENUMBER_LABEL, IDS_CROSSING_LABEL };
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        m_labels[i]->assignText(libraryText(library, kLabelTexts[i]));
        // A label has no window to repaint itself, so its area of the view is invalidated and
        // OnDraw paints the new text.
        if (m_hWnd)
            InvalidateRect(&m_labels[i]->rect(), TRUE);
    }
    // Only stored here; onControlsEnabled puts it on the buttons.
    m_notChosenText = libraryText(library, IDS_NOT_CHOSEN);
    const bool landscape = landscapeFlag();
    // In landscape the caption is a character of the symbol font that applySymbolFont sets, so it
    // does not depend on the language. The temporary string from libraryText lives until the call
    // returns, which keeps its c_str pointer valid.
    if (m_showInMap.m_hWnd)
        m_showInMap.SetWindowText(landscape ? u"n" : libraryText(library, IDS_SHOW_MAP).c_str());
    if (m_save.m_hWnd)
        m_save.SetWindowText(landscape ? u"S" : libraryText(library, IDS_SAVE_TARGET).c_str());
}

void CAdressView::OnDraw(CDC* dc)
{
    CBaseView::OnDraw(dc);
    for (CLayoutLabel* label : { &m_cityLabel, &m_crossingLabel, &m_streetLabel, &m_houseNumberLabel })
        label->paint(dc);
}

BOOL CAdressView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The low word is the control's id. The notification code in the high word is not looked at,
    // and ids not listed here go on to the base class.
    switch (LOWORD(wParam)) {
    case IDC_ADRESS_CITY:
        OnCity();
        return TRUE;
    case IDC_ADRESS_STREET:
        OnStreet();
        return TRUE;
    case IDC_ADRESS_HOUSENUMBER:
        OnHouseNumber();
        return TRUE;
    case IDC_ADRESS_CROSSING:
        OnCrossing();
        return TRUE;
    case IDC_SHOWINMAP:
        OnShowInMap();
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

// ---------------------------------------------------------------------------
// The target

ITarget* CAdressView::lastTarget()
{
    // Returns a plain pointer without a reference for the caller. It is null without a document or
    // a last target, so callers test it each time.
    CTrekkoDoc* doc = GetDocument();
    return doc ? doc->lastTarget().get() : nullptr;
}

void CAdressView::activate(bool active)
{
    CBaseView::activate(active);
    if (!active)
        return;
    // The target is fetched again on every activation, as the document may have a different
    // current one by then.
    if (CTrekkoDoc* doc = GetDocument())
        m_target = doc->getCurrentTarget();
    ITarget* last = lastTarget();
    // Only a target without a city is filled, so an address already begun is not overwritten.
    if (m_target && !m_target->hasCity() && last && last->hasCity())
        copyLastTarget(*last);
    onControlsEnabled();
}

// Copies from the coarse part to the fine one: city, street group, street, then house number or
// crossing. The caller has checked that m_target is set and that the last target has a city.
void CAdressView::copyLastTarget(ITarget& last)
{
    ITarget& target = *m_target;
    target.setCity(last.getCityElementId(), last.getCityCode(0).c_str());
    if (last.hasStreetGroup())
        target.setStreetName(last.getStreetGroupName().c_str());
    if (!last.hasStreet()) {
        // Without a street, a moved position is the only finer detail left to carry over.
        FloatPoint position {};
        if (last.isPositionMoved() && last.getPosition(position))
            target.setPosition(position.x, position.y);
        return;
    }
    target.setStreet(last.getStreetId(), last.getStreetName().c_str());
    // A house number goes before a crossing: if the last target has both, only the number is
    // copied. It is passed as text, with kNoId in place of an id.
    if (last.hasHouseNumber())
        target.setHouseNumber(last.getHouseNumberText().c_str(), kNoId);
    else if (last.hasCrossing())
        target.setCrossing(last.getCrossingId());
}

// Rebuilds the captions and enabled states from m_target alone, so it has to run after each change
// to the target. It also copes with a null target, which disables the buttons and shows the
// placeholders.
void CAdressView::onControlsEnabled()
{
    ITarget* target = m_target.get();
    const bool city = target && target->hasCity();
    if (m_street.m_hWnd)
        m_street.EnableWindow(city);

    std::u16string cityText = m_notChosenText;
    // A chosen street supplies its own postal code; until then the first code of the city is
    // shown.
    if (city)
        cityText = (target->hasStreet() ? target->getPostalCode() : target->getCityCode(0)) + u" "
            + target->getCityName();
    // Each step opens the next: a city enables the street button, a street or street group enables
    // the crossings, and house numbers also need a target that may have them.
    const bool crossing = city && (target->hasStreet() || target->hasStreetGroup());
    const bool houseNumber = crossing && target->mayHaveHouseNumbers();

    // The most exact description wins: the street, then its group, then the coordinates of a moved
    // position, and the placeholder when there is none.
    std::u16string streetText = m_notChosenText;
    if (target && target->hasStreet())
        streetText = target->getStreetName();
    else if (target && target->hasStreetGroup())
        streetText = target->getStreetGroupName();
    else if (target && target->isPositionMoved())
        streetText = target->getCoordinateText();
    const std::u16string crossingText
        = target && target->hasCrossing() ? target->getCrossingName() : m_notChosenText;
    const std::u16string houseNumberText
        = target && target->hasHouseNumber() ? target->getHouseNumberText() : std::u16string(u"-");

    if (m_city.m_hWnd)
        m_city.SetWindowText(cityText.c_str());
    if (m_crossing.m_hWnd) {
        m_crossing.EnableWindow(crossing);
        m_crossing.SetWindowText(crossingText.c_str());
    }
    if (m_houseNumber.m_hWnd) {
        m_houseNumber.EnableWindow(houseNumber);
        m_houseNumber.SetWindowText(houseNumberText.c_str());
    }
    if (m_street.m_hWnd)
        m_street.SetWindowText(streetText.c_str());
    // A city is enough to enable the actions; the stricter test is canNavigate, which m_actions
    // receives as its completeness callback.
    for (CLinkedButton* action : { &m_showInMap, &m_startNavi, &m_save })
        if (action->m_hWnd)
            action->EnableWindow(city);

    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return;
    static constexpr UINT kStartTexts[]
        = { IDS_START_NAVIGATION, IDS_START_ROUTE_POINT, IDS_START_HOME, IDS_START_NOW };
    // The purpose indexes the four start texts, so a value outside 0 to 3 is set back to 0 in the
    // document itself. A purpose of 4, for example, becomes 0 and shows the plain start text.
    if (doc->m_targetPurpose < 0 || doc->m_targetPurpose > 3)
        doc->m_targetPurpose = 0;
    if (m_startNavi.m_hWnd)
        m_startNavi.SetWindowText(
            libraryText(doc->languageLibrary(), kStartTexts[doc->m_targetPurpose]).c_str());
}

// A city alone is a complete destination, but a street group is not, since it names no particular
// street. City and group give false; adding a street or a house number makes it true.
bool CAdressView::canNavigate()
{
    return m_target && m_target->hasCity()
        && (!m_target->hasStreetGroup() || m_target->hasStreet() || m_target->hasHouseNumber());
}

void CAdressView::showIncompleteMessage() { m_actions.showIncompleteMessage(); }

// ---------------------------------------------------------------------------
// The navigation core

bool CAdressView::usMap() { return m_navLib && m_navLib->getMapRegionFlag() == 1; }

IGeneralSettings* CAdressView::generalSettings()
{
    CTrekkoDoc* doc = GetDocument();
    return doc ? &doc->general() : nullptr;
}

// ---------------------------------------------------------------------------
// The choice buttons

void CAdressView::OnCity()
{
    if (!m_target)
        return;
    CListPopup popup(adressSearch(), m_target, generalSettings(), this);
    popup.setSearchKind(CListPopup::kCities);
    if (popup.DoModal() != IDOK || !popup.getResult())
        return;
    // The entry belongs to the popup, so it is used up before the popup goes out of scope.
    const ListEntry& entry = *popup.getResult();
    const auto id = static_cast<std::uint32_t>(entry.id);
    m_target->setCity(id, entry.text3.c_str());
    // The last target gets the same choice, so that a later activation with an empty target can
    // start from it.
    if (ITarget* last = lastTarget())
        last->setCity(id, entry.text3.c_str());
    onControlsEnabled();
    // Only US maps choose streets by group name, and the warming search is a search for street
    // groups.
    if (usMap())
        startPreCache();
}

void CAdressView::OnStreet()
{
    if (!m_target)
        return;
    const bool us = usMap();
    CListPopup popup(adressSearch(), m_target, generalSettings(), this);
    popup.setSearchKind(CListPopup::kStreets);
    popup.setStreetNames(us);
    // A warming search still running finishes before the list starts one;
    // one that has not begun yet is skipped.
    {
        ScopedLockGuard guard(m_preCache.lock);
        m_preCache.streetListOpen = true;
    }
    const INT_PTR result = popup.DoModal();
    {
        // Cleared before the result is looked at, so cancelling the list cannot leave warming
        // switched off. The lock is held only to change the flag and not while the popup is open,
        // where it would block a warming thread for as long as the user takes.
        ScopedLockGuard guard(m_preCache.lock);
        m_preCache.streetListOpen = false;
    }
    if (result != IDOK)
        return;
    AppWaitCursor wait;
    if (const ListEntry* entry = popup.getResult()) {
        for (ITarget* target : { m_target.get(), lastTarget() }) {
            if (!target)
                continue;
            // On US maps only the group name is known at this point. The particular street is
            // settled later, for example by OnCrossing; elsewhere the entry's id already names the
            // street.
            if (us)
                target->setStreetName(entry->text.c_str());
            else
                target->setStreet(static_cast<std::uint32_t>(entry->id), u"");
        }
    }
    onControlsEnabled();
}

// On US maps the list popup does the searching itself. Elsewhere the numbers are fetched first and
// offered in an edit popup, either for a whole street group or for one street.
void CAdressView::OnHouseNumber()
{
    if (!m_target)
        return;
    const zeb::IntfPtr<IAdressSearch> search = adressSearch();
    if (usMap()) {
        CListPopup popup(search, m_target, generalSettings(), this);
        popup.setSearchKind(CListPopup::kHouseNumbers);
        popup.setStartInDigits(true);
        if (popup.DoModal() != IDOK || !popup.getResult())
            return;
        const ListEntry& entry = *popup.getResult();
        for (ITarget* target : { m_target.get(), lastTarget() })
            if (target)
                target->setHouseNumber(entry.text3.c_str(), static_cast<std::uint32_t>(entry.id));
        onControlsEnabled();
        return;
    }
    if (!search)
        return;
    const bool group = m_target->hasStreetGroup();
    bool ok = false;
    {
        // The scope ends the wait cursor before the popup opens.
        AppWaitCursor wait;
        ok = group
            ? search->findHouseNumbers(m_target->getStreetGroupName().c_str(), m_target->getCityAreaId())
            : search->listHouseNumbers(m_target->getStreetId());
    }
    if (!ok)
        return;
    CEditPopup popup(0, generalSettings(), this);
    popup.setStartInDigits(true);
    if (group) {
        SearchEntry number;
        while (search->nextHouseNumberEntry(number)) {
            auto* entry = new ListEntry;
            // The shown text tells equal numbers of a group apart by their names, while text3
            // keeps the bare number for setHouseNumber. Number 12 with name A is listed as "12
            // (A)" and stored as "12".
            entry->text = number.text + u" (" + number.name + u")";
            entry->text2 = entry->text;
            entry->text3 = number.text;
            entry->id = static_cast<int>(number.moleculeId);
            popup.addEntry(entry);
        }
    } else {
        std::u16string number;
        while (search->nextHouseNumber(number)) {
            auto* entry = new ListEntry(number, number);
            entry->text3 = number;
            // These numbers come as text without an id; the cast below turns -1 into 0xFFFFFFFF.
            entry->id = -1;
            popup.addEntry(entry);
        }
    }
    popup.removeDuplicates();
    if (m_target->hasHouseNumber())
        popup.selectByText(m_target->getHouseNumberText());
    if (popup.DoModal() != IDOK || !popup.getResult())
        return;
    AppWaitCursor wait;
    const ListEntry& entry = *popup.getResult();
    // Both targets are set from text3, never from the displayed text, which may carry a name in
    // brackets.
    for (ITarget* target : { m_target.get(), lastTarget() })
        if (target)
            target->setHouseNumber(entry.text3.c_str(), static_cast<std::uint32_t>(entry.id));
    onControlsEnabled();
}

// Finds the crossings by street group name on US maps and by street id elsewhere, then offers them
// in an edit popup.
void CAdressView::OnCrossing()
{
    if (!m_target)
        return;
    const zeb::IntfPtr<IAdressSearch> search = adressSearch();
    if (!search)
        return;
    const bool us = usMap();
    bool ok = false;
    {
        AppWaitCursor wait;
        ok = us ? search->findCrossings(m_target->getStreetGroupName().c_str(), m_target->getCityAreaId())
                : search->findCrossingsOfMolecule(m_target->getStreetId());
    }
    if (!ok)
        return;
    CEditPopup popup(1, generalSettings(), this);
    {
        AppWaitCursor wait;
        // Puts the search back to its first crossing, so that the loop below reads the results
        // from the start.
        search->rewindCrossings();
        AddressRecord record;
        while (search->nextCrossing(record)) {
            // The crossing street, and the street it meets: on US maps the
            // one that the chosen crossing fixes among the streets of the
            // group.
            auto* entry = new ListEntry(record.name);
            entry->id = static_cast<int>(record.elementId);
            // Carries the id of the street being met, which is needed after the choice to fix the
            // street on US maps.
            entry->value = static_cast<int>(record.crossElementId);
            // Builds the longer description line by line and leaves out empty parts. On a US map,
            // name A, code 12345, area B and crossing name C give "A," then "12345 B," then "C".
            entry->text2 = record.name + u",\r\n";
            if (!record.postalCode.empty())
                entry->text2 += record.postalCode + u" ";
            if (!record.areaName2.empty())
                entry->text2 += record.areaName2;
            if (us && !record.crossName.empty())
                entry->text2 += u",\r\n" + record.crossName;
            popup.addEntry(entry);
        }
    }
    popup.sortEntries();
    if (m_target->hasCrossing())
        popup.selectByText(m_target->getCrossingName());
    if (popup.DoModal() != IDOK || !popup.getResult())
        return;
    const ListEntry& entry = *popup.getResult();
    for (ITarget* target : { m_target.get(), lastTarget() }) {
        if (!target)
            continue;
        // The target may hold only a street group so far. The chosen crossing decides which street
        // of the group is meant, so the street is set first and the crossing after it; canNavigate
        // then finds the street it asks for.
        if (us)
            target->setStreet(static_cast<std::uint32_t>(entry.value), u"");
        target->setCrossing(static_cast<std::uint32_t>(entry.id));
    }
    onControlsEnabled();
}

// ---------------------------------------------------------------------------
// The destination actions

void CAdressView::OnShowInMap() { m_actions.showInMap(m_target); }
void CAdressView::OnSave() { m_actions.save(m_target); }
void CAdressView::OnStartNavi() { m_actions.startNavigation(m_target); }

// ---------------------------------------------------------------------------
// The street pre-cache

void CAdressView::preCacheStreets(PreCacheState& state, IAdressSearch& search, std::uint32_t cityAreaId)
{
    // Held for the whole search: OnStreet needs this lock to set its flag, so it waits for a
    // running search before opening its list. A thread that gets the lock later sees the flag and
    // does nothing.
    ScopedLockGuard guard(state.lock);
    if (state.streetListOpen)
        return;
    std::u16string name = kPreCachePrefix;
    // The result is of no interest; the search is run for the map data it loads.
    static_cast<void>(search.findStreetGroups(name, cityAreaId));
}

void CAdressView::reapPreCacheThreads()
{
    std::erase_if(m_preCacheThreads, [](const std::unique_ptr<ThreadHolder>& thread) {
        // A timeout of 0 only asks whether the thread has ended, so the user interface is not held
        // up. Threads still running stay in the list for the next call or for the destructor.
        if (waitForHandle(*thread, 0) != WAIT_OBJECT_0)
            return false;
        thread->join();
        return true;
    });
}

void CAdressView::startPreCache()
{
    // Clears out ended threads first, so the list does not grow with each city chosen.
    reapPreCacheThreads();
    const std::uint32_t city = m_target ? m_target->getCityAreaId() : kNoId;
    if (city == kNoId)
        return;
    auto job = std::unique_ptr<PreCacheJob>(new (std::nothrow) PreCacheJob);
    auto holder = std::unique_ptr<ThreadHolder>(new (std::nothrow) ThreadHolder);
    // Warming is optional, so a failed allocation just skips it without telling the user.
    if (!job || !holder)
        return;
    job->state = &m_preCache;
    job->search = adressSearch();
    job->cityAreaId = city;
    if (!job->search)
        return;
    // The thread owns the job from its start.
    PreCacheJob* handedOver = job.release();
    holder->thread = CreateThread(nullptr, 0, preCacheThread, handedOver, 0, &holder->threadId);
    if (!holder->thread) {
        // No thread was started to take over the job, so it is freed here.
        delete handedOver;
        return;
    }
    // Keeps the warming behind the user interface thread. The thread may already have ended by
    // now, but its handle is still open in the holder.
    SetThreadPriority(holder->thread, THREAD_PRIORITY_BELOW_NORMAL);
    // The holder must stay in the list until the thread is joined, because the thread uses
    // m_preCache of this view.
    m_preCacheThreads.push_back(std::move(holder));
}
