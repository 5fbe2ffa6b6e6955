/*
 * Shows the preferences as a row of pages, one panel at a time, between a header for leafing and a
 * footer with save and cancel. createPages builds the panels on the document's settings, activate
 * loads them, and showPage is the single place that swaps the visible one, along with its
 * registered buttons and key neighbours. Panels keep their edits while the driver leafs, so save
 * and cancel go through the whole list and not just the page on screen. m_current, an index into
 * m_pages, and m_modified drive the header and footer through onControlsEnabled.
 */
#include "views/preferencesview.h"

#include "app/shellservices.h"
#include "controls/sharedcontrols.h"
#include "controls/simplepopup.h"
#include "controls/skin.h"
#include "controls/viewskin.h"
#include "foundation/prefstore.h"
#include "views/prefpanels/devicepanels.h"
#include "views/prefpanels/homepanels.h"
#include "views/prefpanels/listpanels.h"
#include "views/prefpanels/togglepanels.h"
#include "views/resource.h"

IMPLEMENT_DYNCREATE(CPreferencesView, CBaseView)

namespace {

// The purpose of a target chosen while the driver picks a new home.
constexpr std::int32_t kPrefsHomePurpose = 2;
// Buffer size in characters, including the closing null: a caption can have at most 255.
constexpr int kPrefsCaptionChars = 256;

} // namespace

// Adds the five buttons to the dialog template, so that the child windows exist when
// DoDataExchange attaches the members by the same ids. Position and size are only provisional,
// since OnInitialUpdate loads each control's layout later.
void addPreferencesTemplateItems(platform::mfc::DialogTemplate& form)
{
    const struct {
        // The letters of the two arrows are codes in the symbol font that applySkin sets for them,
        // not texts to translate. The empty captions are filled by loadTexts and
        // onControlsEnabled.
        UINT id;
        const char16_t* caption;
    } buttons[] = { { IDC_PREF_PREV, u"a" }, { IDC_PREF_NEXT, u"d" }, { IDC_PREF_SELECT, u"" },
        { IDC_PREF_SAVE, u"" }, { IDC_PREF_CANCEL, u"" } };
    for (const auto& b : buttons) {
        platform::mfc::DialogItem item;
        item.className = u"BUTTON";
        item.text = b.caption;
        item.id = static_cast<WORD>(b.id);
        item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        item.cx = 20;
        item.cy = 10;
        form.items.push_back(item);
    }
}

CPreferencesView::CPreferencesView()
    : CBaseView(IDD_PREFERENCES_VIEW)
{
    m_layoutFile = getLayoutFolder() + kLayoutFileName;
    // The cast gives the list one element type: m_select is of a derived class, and the types of a
    // braced list must agree to be deduced.
    for (CLinkedButton* control :
        { &m_prev, static_cast<CLinkedButton*>(&m_select), &m_next, &m_save, &m_cancel })
        addControl(control);
}

// The panels hold a pointer to this view, so they are destroyed here, while its members still
// exist.
CPreferencesView::~CPreferencesView() { m_pages.clear(); }

void CPreferencesView::DoDataExchange(CDataExchange* dx)
{
    CBaseView::DoDataExchange(dx);
    DDX_Control(dx, IDC_PREF_SELECT, m_select);
    DDX_Control(dx, IDC_PREF_SAVE, m_save);
    DDX_Control(dx, IDC_PREF_PREV, m_prev);
    DDX_Control(dx, IDC_PREF_NEXT, m_next);
    DDX_Control(dx, IDC_PREF_CANCEL, m_cancel);
}

// The order here is the order of leafing and the page index. The developer page shifts those after
// it: the home page has index 10 without it and 11 with it, so a page must not be looked up by a
// fixed number. Most panels keep a pointer into the document's settings, which must therefore
// outlive them. Without a document the list stays empty.
void CPreferencesView::createPages()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return;
    m_pages.push_back(std::make_unique<MapPanel>(this, &doc->mapview()));
    m_pages.push_back(std::make_unique<RouteInfoPanel>(this, &doc->routeInfo()));
    m_pages.push_back(std::make_unique<VolumePanel>(this, &doc->volume()));
    m_pages.push_back(std::make_unique<BrightnessPanel>(this, &doc->display()));
    m_pages.push_back(std::make_unique<CalibrationPanel>(this));
    m_pages.push_back(std::make_unique<AutoModePanel>(this, &doc->autoMode()));
    m_pages.push_back(std::make_unique<SpeedProfilePanel>(this, &doc->speedProfile()));
    m_pages.push_back(std::make_unique<RoutingPanel>(this, &doc->routing()));
    m_pages.push_back(std::make_unique<TimeZonePanel>(this, &doc->timeZone()));
    m_pages.push_back(std::make_unique<FormatPanel>(this, &doc->format()));
    if (doc->general().dvpMode)
        m_pages.push_back(std::make_unique<DeveloperPanel>(this));
    m_pages.push_back(std::make_unique<HomePanel>(this));
    m_pages.push_back(std::make_unique<ProductInfoPanel>(this));
}

void CPreferencesView::OnInitialUpdate()
{
    // The pages come before the base class call, so that overrides reached from it, such as
    // loadTexts, already find them.
    createPages();
    m_pageJustShown = false;
    CBaseView::OnInitialUpdate();
    for (CSkinButtonWnd* control : m_controls) {
        control->loadLayout(m_layoutFile.c_str());
        registerButton(dynamic_cast<CLinkedButton*>(control));
    }
    applySkin();
    onControlsEnabled();
    m_select.SetFocus();
    // Also the focus the activation that follows gives back.
    m_savedFocus = m_select.m_hWnd;
}

// Null for an index outside the list, which includes an empty list; callers have to test for it.
PreferencePanel* CPreferencesView::currentPage() const
{
    if (m_current < 0 || m_current >= static_cast<int>(m_pages.size()))
        return nullptr;
    return m_pages[static_cast<std::size_t>(m_current)].get();
}

void CPreferencesView::activate(bool active)
{
    if (!active) {
        // On leaving, all pages are hidden, not just the current one; their edits are not
        // discarded here.
        CBaseView::activate(false);
        for (const auto& page : m_pages)
            page->show(false);
        return;
    }
    CBaseView::activate(true);
    SharedControls::mainMenu().ShowWindow(SW_HIDE);
    // Set directly and not through setModified, because showPage at the end refreshes the buttons
    // anyway.
    m_modified = false;
    if (m_save.m_hWnd)
        m_save.EnableWindow(FALSE);
    CTrekkoDoc* doc = GetDocument();
    // A return from choosing a home address reloads only the home page, found by its layout file
    // name as its index varies. Save is then enabled at once, since the new address is itself an
    // unsaved change. On any other visit all pages load anew.
    if (doc && doc->m_targetPurpose == kPrefsHomePurpose) {
        // Back from choosing a home address: the other pages keep what the
        // driver changed before he left.
        for (const auto& page : m_pages)
            if (page->layoutPath().find(HomePanel::kLayoutFileName) != std::u16string::npos)
                page->load();
        setModified(true);
    } else {
        for (const auto& page : m_pages)
            page->load();
    }
    showPage(m_current);
}

// The only method that changes the visible page. An index outside the list is ignored, so with 12
// pages both -1 and 12 leave the current page as it is. The current index is allowed too: activate
// uses it to show the page again.
void CPreferencesView::showPage(int index)
{
    if (index < 0 || index >= static_cast<int>(m_pages.size()))
        return;
    // The old page's buttons are unregistered before the new ones are registered. This also holds
    // when both are the same page, which would otherwise have its buttons registered twice.
    if (PreferencePanel* old = currentPage()) {
        for (CLinkedButton* control : old->pageControls())
            unregisterButton(control);
        old->show(false);
    }
    m_current = index;
    PreferencePanel* page = m_pages[static_cast<std::size_t>(index)].get();
    page->show(true);
    for (CLinkedButton* control : page->pageControls())
        registerButton(control);
    // Links the fixed buttons to the changing page for the arrow keys: down from the header leads
    // to the page's first control, up from the footer to its last. Left out, the keys would still
    // aim at the previous page's controls.
    const std::u16string first = page->firstControlKey();
    const std::u16string last = page->lastControlKey();
    for (CLinkedButton* header : { &m_prev, static_cast<CLinkedButton*>(&m_select), &m_next })
        header->setNeighbour(first, CLinkedButton::kBelow);
    for (CLinkedButton* footer : { &m_save, &m_cancel })
        footer->setNeighbour(last, CLinkedButton::kAbove);
    // Must be set before UpdateWindow below, which paints at once and lets paintOverlay see the
    // flag.
    m_pageJustShown = true;
    onControlsEnabled();
    if (m_hWnd) {
        Invalidate(TRUE);
        UpdateWindow();
    }
}

void CPreferencesView::setModified(bool modified)
{
    m_modified = modified;
    onControlsEnabled();
}

// The arrows stop at the ends: with 12 pages the left one is off at index 0 and the right one at
// index 11, as 11 < 11 fails. Without pages the caption is "-". Leafing by key relies on these
// states for its range check.
void CPreferencesView::onControlsEnabled()
{
    const PreferencePanel* page = currentPage();
    if (m_select.m_hWnd)
        m_select.SetWindowText(page ? page->title().c_str() : u"-");
    const int count = static_cast<int>(m_pages.size());
    if (m_prev.m_hWnd)
        m_prev.EnableWindow(m_current >= 1);
    if (m_next.m_hWnd)
        m_next.EnableWindow(m_current < count - 1);
    if (m_save.m_hWnd)
        m_save.EnableWindow(m_modified);
}

void CPreferencesView::applySkin()
{
    CBaseView::applySkin();
    if (CSkin* skin = viewSkin())
        for (CLinkedButton* arrow : { &m_prev, &m_next })
            arrow->setFont(skin->symbolsNormalFont());
    for (const auto& page : m_pages)
        page->applySkin();
}

void CPreferencesView::loadTexts(HMODULE library)
{
    CBaseView::loadTexts(library);
    // Gives an empty string if there is no library or the text is missing. LoadStringW returns the
    // length without the closing null, so it can be used as the string's size.
    const auto load = [library](UINT id) {
        WCHAR buffer[kPrefsCaptionChars] {};
        const int length = library ? LoadStringW(library, id, buffer, kPrefsCaptionChars) : 0;
        return std::u16string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
    };
    if (m_save.m_hWnd)
        m_save.SetWindowText(load(IDS_PREF_SAVE).c_str());
    if (m_cancel.m_hWnd)
        m_cancel.SetWindowText(load(IDS_PREF_CANCEL).c_str());
    for (const auto& page : m_pages)
        page->loadTexts(library);
    // The page on screen follows the language at once.
    if (PreferencePanel* page = currentPage())
        page->show(true);
    onControlsEnabled();
}

void CPreferencesView::OnDraw(CDC* dc)
{
    CBaseView::OnDraw(dc);
    if (PreferencePanel* page = currentPage())
        page->paint(dc);
}

// After a page change, or when a refresh is asked for, the page's buttons take their background
// from the freshly drawn view and are drawn again. m_pageJustShown is cleared first, so that one
// page change causes this only once.
void CPreferencesView::paintOverlay(CDC* dc)
{
    if (m_refreshControlBackgrounds || m_pageJustShown) {
        m_pageJustShown = false;
        if (PreferencePanel* page = currentPage())
            for (CLinkedButton* control : page->pageControls()) {
                if (!control->m_hWnd)
                    continue;
                control->setBackground(dc);
                control->Invalidate(TRUE);
            }
    }
    CBaseView::paintOverlay(dc);
}

// The focus goes back to the title button after the change, because the key handlers leaf only
// while it has the focus; so the driver can press the same key again.
void CPreferencesView::leafFromSelect(bool forward)
{
    showPage(m_current + (forward ? 1 : -1));
    m_select.SetFocus();
}

void CPreferencesView::onKeyLeft()
{
    // The enabled state of the arrow stands for "there is a page on this side". With the focus
    // elsewhere the key keeps its normal meaning in the base class.
    if (m_prev.m_hWnd && m_prev.IsWindowEnabled() && ::GetFocus() == m_select.m_hWnd) {
        leafFromSelect(false);
        return;
    }
    CBaseView::onKeyLeft();
}

void CPreferencesView::onKeyRight()
{
    if (m_next.m_hWnd && m_next.IsWindowEnabled() && ::GetFocus() == m_select.m_hWnd) {
        leafFromSelect(true);
        return;
    }
    CBaseView::onKeyRight();
}

void CPreferencesView::onKeyLouder()
{
    // The base class handles the key first, so the page reacts to the state after the change. The
    // same order holds in onKeyQuieter.
    CBaseView::onKeyLouder();
    if (PreferencePanel* page = currentPage())
        page->onLouder();
}

void CPreferencesView::onKeyQuieter()
{
    CBaseView::onKeyQuieter();
    if (PreferencePanel* page = currentPage())
        page->onQuieter();
}

// Neither method checks the range, as showPage ignores an index past either end.
void CPreferencesView::onPrev() { showPage(m_current - 1); }
void CPreferencesView::onNext() { showPage(m_current + 1); }

void CPreferencesView::onSelect()
{
    CSimplePopup popup(this, kPopupTemplateId);
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        auto* entry = new ListEntry(m_pages[i]->title());
        // The id is the page index, which both setSelection and the result rely on.
        entry->id = static_cast<int>(i);
        popup.addEntry(entry);
    }
    popup.setSelection(m_current);
    if (popup.DoModal() == IDOK)
        if (const ListEntry* chosen = popup.getResult())
            showPage(chosen->id);
}

// The order matters: the pages first hand over their values, then the document applies them, then
// the stores are written, and only then is the view left. Leaving earlier would show the previous
// view with the old settings.
void CPreferencesView::onSave()
{
    for (const auto& page : m_pages)
        page->save();
    if (CTrekkoDoc* doc = GetDocument())
        doc->reapplySettings();
    // Whether every file could be written is not shown: the screen has no
    // message for it.
    (void)PrefStore::instance().flushAll();
    onKeyBack();
}

void CPreferencesView::onCancel()
{
    // All pages are told, because the driver may have changed something on a page he has since
    // left.
    for (const auto& page : m_pages)
        page->cancel();
    onKeyBack();
}

BOOL CPreferencesView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Only clicks are handled here; other notifications of the same buttons go to the base class.
    if (HIWORD(wParam) != BN_CLICKED)
        return CBaseView::OnCommand(wParam, lParam);
    const UINT id = LOWORD(wParam);
    // Ids in this range belong to the controls of the visible page, so pages can share ids as long
    // as only the current one is asked. They count as handled even without a page.
    if (id >= IDC_PAGE_FIRST && id <= IDC_PAGE_LAST) {
        if (PreferencePanel* page = currentPage())
            page->onCommand(id);
        return TRUE;
    }
    switch (id) {
    case IDC_PREF_PREV:
        onPrev();
        return TRUE;
    case IDC_PREF_NEXT:
        onNext();
        return TRUE;
    case IDC_PREF_SELECT:
        onSelect();
        return TRUE;
    case IDC_PREF_SAVE:
        onSave();
        return TRUE;
    case IDC_PREF_CANCEL:
        onCancel();
        return TRUE;
    default:
        return CBaseView::OnCommand(wParam, lParam);
    }
}

void CPreferencesView::OnDestroy()
{
    // The pages' controls are destroyed before the base class handles the end of the view's
    // window. The panel objects themselves stay until the destructor.
    for (const auto& page : m_pages)
        page->destroyControls();
    CBaseView::OnDestroy();
}
