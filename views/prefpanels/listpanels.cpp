/*
 * Changes the automatic map settings and the active speed profile through toggles and popup lists.
 * Both pages edit only m_edit, the working section of their base class, then mark the view as
 * modified and rebuild the captions from m_edit; nothing here writes to the settings store. List
 * entries carry the value they stand for as their id, so the sorted order on screen has no
 * influence on what a choice means.
 */
#include "views/prefpanels/listpanels.h"

#include "controls/simplepopup.h"
#include "views/preferencesview.h"
#include "views/resource.h"

namespace {

constexpr UINT kZoomButtonId = 1200;
constexpr UINT kView3dButtonId = 1201;
constexpr UINT kNorthButtonId = 1202;
// Has the same value as kZoomButtonId, so an id alone does not tell the pages apart; each
// onCommand tests only the ids of its own page.
constexpr UINT kProfileButtonId = 1200;
constexpr int kListCaptionChars = 10;
// The zoom captions by level.
constexpr UINT kZoomStrings[4] = { IDS_ZOOM_HIGH, IDS_ZOOM_MEDIUM, IDS_ZOOM_LOW, IDS_ZOOM_OFF };

} // namespace

// ---------------------------------------------------------------------------
// AutoModePanel

AutoModePanel::AutoModePanel(CPreferencesView* view, AutoModeSection* section)
    : SectionPanel(kLayoutFileName, view, section)
{
}

void AutoModePanel::createControls()
{
    createButton(m_autozoom, kZoomButtonId);
    createButton(m_3dview, kView3dButtonId);
    createButton(m_north, kNorthButtonId);
    // Needed because createButton makes the window visible. Being absent from m_pageControls then
    // keeps show from bringing it back.
    if (m_3dview.m_hWnd)
        m_3dview.ShowWindow(SW_HIDE);
    m_pageControls = { &m_autozoom, &m_north };
    m_pageLabels = { &m_autozoomLabel, &m_northLabel };
}

void AutoModePanel::onCommand(UINT id)
{
    switch (id) {
    case kZoomButtonId:
        chooseZoom();
        // Whatever the list's outcome.
        break;
    case kView3dButtonId:
        m_edit.view3d = !m_edit.view3d;
        // Perspective and automatic zoom exclude each other: switching view3d on greys out the
        // zoom button, switching it off frees it again.
        if (m_autozoom.m_hWnd)
            m_autozoom.EnableWindow(!m_edit.view3d);
        break;
    case kNorthButtonId:
        m_edit.north = !m_edit.north;
        break;
    default:
        // An unknown id returns before the view is marked, so it cannot enable a save.
        return;
    }
    if (m_view)
        m_view->setModified(true);
    refresh();
}

void AutoModePanel::chooseZoom()
{
    CSimplePopup popup(m_view, kPopupTemplateId);
    // Listed from the high curve to none.
    for (int level : { 0, 1, 2, 3 }) {
        auto* entry = new ListEntry(loadText(kZoomStrings[level]));
        // After sorting, a row's position need not equal its level, so both the preselection and
        // the result go by this id.
        entry->id = level;
        popup.addEntry(entry);
    }
    popup.sortEntries();
    popup.selectById(m_edit.autoZoom);
    if (popup.DoModal() != IDOK)
        return;
    const ListEntry* chosen = popup.getResult();
    if (!chosen)
        return;
    m_edit.autoZoom = chosen->id;
    // Makes a direct call of this public method complete; when it is reached through onCommand,
    // the mark and the refresh simply happen twice.
    if (m_view)
        m_view->setModified(true);
    refresh();
}

void AutoModePanel::loadTexts(HMODULE module)
{
    m_module = module;
    m_title = loadText(IDS_PAGE_AUTOMODE);
}

void AutoModePanel::refresh()
{
    m_title = loadText(IDS_PAGE_AUTOMODE);
    for (std::size_t level = 0; level < m_zoomTexts.size(); ++level)
        m_zoomTexts[level] = loadText(kZoomStrings[level]);
    setLabelText(m_autozoomLabel, loadText(IDS_LABEL_AUTOZOOM));
    setLabelText(m_3dviewLabel, loadText(IDS_LABEL_3DVIEW));
    setLabelText(m_northLabel, loadText(IDS_LABEL_NORTH));
    // A level outside the list keeps the caption it had.
    if (m_edit.autoZoom >= 0 && m_edit.autoZoom < static_cast<std::int32_t>(m_zoomTexts.size())
        && m_autozoom.m_hWnd)
        m_autozoom.SetWindowText(m_zoomTexts[static_cast<std::size_t>(m_edit.autoZoom)].c_str());
    if (m_north.m_hWnd)
        m_north.SetWindowText(loadText(m_edit.north ? IDS_NORTH_UP : IDS_HEADING_UP).c_str());
    // The capacity of 10 includes the terminating null, so this caption is cut to at most nine
    // characters.
    if (m_3dview.m_hWnd)
        m_3dview.SetWindowText(
            loadText(m_edit.view3d ? IDS_PREF_YES : IDS_PREF_NO, kListCaptionChars).c_str());
}

// ---------------------------------------------------------------------------
// SpeedProfilePanel

SpeedProfilePanel::SpeedProfilePanel(CPreferencesView* view, SpeedProfileSection* section)
    : SectionPanel(kLayoutFileName, view, section)
{
}

void SpeedProfilePanel::createControls()
{
    createButton(m_profile, kProfileButtonId);
    m_pageControls = { &m_profile };
    m_pageLabels = { &m_profileLabel };
}

void SpeedProfilePanel::onCommand(UINT id)
{
    // The view is not marked here: chooseProfile does so itself once an entry is taken, so a
    // cancelled list leaves the page unmodified, unlike the zoom list.
    if (id == kProfileButtonId)
        chooseProfile();
}

void SpeedProfilePanel::chooseProfile()
{
    CSimplePopup popup(m_view, kPopupTemplateId);
    popup.setTitle(kListTitle);
    for (int row = 0; row < kOfferedRows; ++row) {
        SpeedProfileRecord record;
        m_edit.getProfile(row, record);
        if (!record.valid)
            continue;
        auto* entry = new ListEntry(record.name);
        // The id is the row in the section and not the place in the list. If rows 0, 2 and 3 are
        // valid, the three entries carry the ids 0, 2 and 3, and taking the one for row 3 stores 3
        // in activeProfile although the list has only three entries.
        entry->id = row;
        popup.addEntry(entry);
    }
    popup.sortEntries();
    SpeedProfileRecord active;
    m_edit.getActiveProfile(active);
    popup.selectByText(active.name);
    if (popup.DoModal() != IDOK)
        return;
    const ListEntry* chosen = popup.getResult();
    if (!chosen)
        return;
    // Only the index moves; refresh then asks m_edit for the active record again to caption the
    // button.
    m_edit.activeProfile = chosen->id;
    if (m_view)
        m_view->setModified(true);
    refresh();
}

void SpeedProfilePanel::loadTexts(HMODULE module)
{
    m_module = module;
    m_title = loadText(IDS_PAGE_SPEEDPROFILE);
}

void SpeedProfilePanel::refresh()
{
    m_title = loadText(IDS_PAGE_SPEEDPROFILE);
    setLabelText(m_profileLabel, loadText(IDS_LABEL_PROFILE));
    SpeedProfileRecord active;
    m_edit.getActiveProfile(active);
    if (m_profile.m_hWnd)
        m_profile.SetWindowText(active.name.c_str());
}
