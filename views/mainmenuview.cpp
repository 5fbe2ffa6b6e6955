/*
 * Runs the main menu screen, from the start notice to the request that closes the program.
 * OnInitialUpdate places and skins the buttons and then asks for the notice to be accepted; after
 * that OnCommand sends each button's command to its handler. The handlers write what the next
 * screen needs into the document before they ask the frame to switch. Home is different: it
 * resolves the stored address, replaces the route and starts guidance directly. Whether a data set
 * is open decides which buttons are enabled, and onControlsEnabled works that out again on every
 * activation and after a map choice.
 */
#include "views/mainmenuview.h"

#include "app/mainframe.h"
#include "app/shellservices.h"
#include "controls/langstring.h"
#include "controls/msgboxmin.h"
#include "controls/oldmapdlg.h"
#include "controls/sharedcontrols.h"
#include "controls/simplepopup.h"
#include "controls/skin.h"
#include "controls/viewskin.h"
#include "foundation/debugtrace.h"
#include "navlib/igpsmanager.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/iroutemanager.h"
#include "navlib/irouting.h"
#include "navlib/istoredtarget.h"
#include "navlib/itarget.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/waits.h"
#include "platform/mfc/winctl.h"
#include "platform/text/wtext.h"
#include "views/resource.h"

#include <memory>
#include <vector>

IMPLEMENT_DYNCREATE(CMainMenuView, CBaseView)

namespace {

CMainFrame* menuFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

std::u16string menuString(HMODULE library, UINT id)
{
    // Holds 255 characters and the terminator; a longer string is cut. A missing string gives
    // length 0 and so an empty result.
    WCHAR buffer[256] {};
    const int length = LoadStringW(library, id, buffer, 256);
    return std::u16string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

constexpr const char16_t* kBuiltInStartNotice
    = u"Keep your eyes on the road. Enter destinations only while the vehicle stands still; road signs and "
      u"traffic rules always take precedence over the route guidance.";

void showMenuBox(CWnd* parent, UINT stringId)
{
    CMsgBoxMin box(parent, stringId, 0);
    box.DoModal();
}

// The last folder name of a data set's path ("\Storage Card\demo-town" gives
// "demo-town"); the path itself when it has none.
std::u16string dataSetShownName(const std::u16string& path)
{
    // Trailing separators are skipped first. For "\Storage Card\demo-town\" end drops from 24 to
    // 23, the last separator before it is at 13, and the nine characters from 14 on are the name.
    std::size_t end = path.size();
    while (end > 0 && (path[end - 1] == u'\\' || path[end - 1] == u'/'))
        --end;
    const std::size_t slash = path.find_last_of(u"\\/", end == 0 ? 0 : end - 1);
    const std::size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    std::u16string name = path.substr(start, end - start);
    return name.empty() ? path : name;
}

bool sameDataSet(const std::u16string& a, const std::u16string& b)
{
    // Compares without regard to case. An empty name matches nothing, so with no active data set
    // no entry is preselected and whatever the user picks counts as a change.
    return !a.empty() && !b.empty() && _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// The data-set choice: a simple popup with the two-line centre row.
class CMapChoicePopup : public CSimplePopup {
public:
    explicit CMapChoicePopup(CWnd* parent)
        : CSimplePopup(parent, IDD_PROGRESS_POPUP)
    {
        setTwoLineCentre(true);
    }
};

// Fifty tries with a pause between them, none after the last, make 49 pauses of 20 ms: about one
// second of waiting at the least before giving up.
constexpr int kQuitPostTries = 50;
constexpr DWORD kQuitPostPauseMs = 20;

} // namespace

// Depends on its arguments alone: the generator is seeded anew on each call, so the same seed and
// time give the same answer. With the flag off it returns before the generator is touched.
bool isOldMapReminderDue(bool flag, std::uint32_t seed, const SYSTEMTIME& utc)
{
    if (!flag)
        return false;
    platform::srand(seed);
    const int draw = platform::rand();
    // Scales the draw to 1…100 and lets 1 to 20 through, so about one call in five goes on to the
    // date. A draw of 0 gives 1 and passes; a scaled value of 21 is the first to fail.
    if (1 + draw * 100 / (platform::kRandMax + 1) > 20)
        return false;
    // Year, month and day are compared in that order, and the first that differs decides. A low
    // day number in a later month is therefore still due, and the limit day itself counts.
    if (utc.wYear != 2005)
        return utc.wYear > 2005;
    if (utc.wMonth != 9)
        return utc.wMonth > 9;
    return utc.wDay >= 15;
}

// Posts the close request instead of sending it, so the caller finishes its own work before the
// frame handles it. A null handle goes through the same tries and pauses, then gives false.
bool postQuitToFrame(HWND frame)
{
    for (int attempt = 0; attempt < kQuitPostTries; ++attempt) {
        if (frame && ::PostMessageW(frame, WM_TREKKO_QUIT, 0, 0))
            return true;
        if (attempt + 1 < kQuitPostTries)
            Sleep(kQuitPostPauseMs);
    }
    DebugTrace(u"The frame takes no close message; the program is not closed.\n");
    return false;
}

void addMainMenuTemplateItems(platform::mfc::DialogTemplate& form)
{
    // DDX_Control can only attach to windows that the template has created, so every id bound in
    // DoDataExchange needs an entry here. The last two are the controls that OnInitialUpdate
    // hides.
    const struct {
        UINT id;
        const char16_t* text;
    } items[] = { { CMainMenuView::kHomeId, CMainMenuView::kHomeCaption }, { CMainMenuView::kTargetId, u"" },
        { CMainMenuView::kShowMapId, u"" }, { CMainMenuView::kSelectMapId, u"" },
        { CMainMenuView::kRouteId, u"" }, { CMainMenuView::kQuitId, u"" }, { CMainMenuView::kConfigId, u"" },
        { CMainMenuView::kHiddenIds[0], u"" }, { CMainMenuView::kHiddenIds[1], u"" } };
    // Rows start at 20 and step by 20 with a height of 16, so the ninth ends at 196 and none
    // overlap. These are starting places only; setUpLinkedButtons moves the menu's buttons to
    // their layout positions.
    short y = 20;
    for (const auto& item : items) {
        platform::mfc::DialogItem button;
        button.className = u"BUTTON";
        button.text = item.text;
        button.id = static_cast<WORD>(item.id);
        // Plain push buttons: the skinned button makes itself owner-drawn, and
        // an owner-drawn style would make it a check button that stays pressed.
        button.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
        button.x = 10;
        button.y = y;
        button.cx = 140;
        button.cy = 16;
        y = static_cast<short>(y + 20);
        form.items.push_back(button);
    }
}

CMainMenuView::CMainMenuView()
    : CBaseView(IDD_MAINMENU_VIEW)
{
    // The layout path and the control list must be complete before OnInitialUpdate, because the
    // base reads the layouts there and setUpLinkedButtons works through the added controls.
    m_layoutFile = getLayoutFolder() + u"mainmenult.ini";
    for (CSkinButtonWnd* control :
        { &m_target, &m_home, &m_route, &m_showMap, &m_selectMap, &m_config, &m_quit })
        addControl(control);
}

void CMainMenuView::DoDataExchange(CDataExchange* dx)
{
    // Until this exchange has run, the button members have no window. That is why the methods that
    // can be called earlier test m_hWnd first.
    CBaseView::DoDataExchange(dx);
    DDX_Control(dx, kHomeId, m_home);
    DDX_Control(dx, kTargetId, m_target);
    DDX_Control(dx, kShowMapId, m_showMap);
    DDX_Control(dx, kSelectMapId, m_selectMap);
    DDX_Control(dx, kRouteId, m_route);
    DDX_Control(dx, kQuitId, m_quit);
    DDX_Control(dx, kConfigId, m_config);
}

void CMainMenuView::OnInitialUpdate()
{
    CBaseView::OnInitialUpdate();
    // Needs the layouts that the base call has just loaded. The home button's own format and font
    // follow it, so they are applied on top of the common skin.
    setUpLinkedButtons();
    CSkin* skin = viewSkin();
    m_home.setTextFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    m_home.setTextIndent(0);
    if (skin)
        m_home.setFont(skin->symbolsNormalFont());
    for (UINT id : kHiddenIds)
        if (CWnd* hidden = GetDlgItem(static_cast<int>(id)))
            hidden->ShowWindow(SW_HIDE);

    // Settles the enabled state before the focus is placed, since the target button is disabled
    // while no data set is open.
    onControlsEnabled();
    if (m_target.m_hWnd)
        m_target.SetFocus();
    bringFrameToFront();
    Invalidate(TRUE);
    if (CWinApp* app = AfxGetApp())
        app->EndWaitCursor();

    // The notice: anything but Yes ends the program. It is a safety text,
    // so a language table that lacks it shows it in English, never empty.
    std::u16string noticeText = loadLanguageString(IDS_START_NOTICE);
    if (noticeText.empty())
        noticeText = kBuiltInStartNotice;
    CMsgBoxMin notice(this, noticeText, u"", 8);
    // The menu is already set up behind this modal box. quit only posts its request, so this
    // method still returns normally after a refusal.
    if (notice.DoModal() != IDYES)
        quit();
}

void CMainMenuView::applySkin()
{
    // The base skins all added controls alike, so the home button's symbol font has to be set
    // again afterwards.
    CBaseView::applySkin();
    if (CSkin* skin = viewSkin())
        m_home.setFont(skin->symbolsNormalFont());
}

void CMainMenuView::setBackground()
{
    // Without a skin the bitmap set earlier stays in place.
    CSkin* skin = viewSkin();
    if (!skin)
        return;
    setBackgroundBitmap(landscapeFlag() ? skin->mainBitmapLandscape() : skin->mainBitmap());
}

void CMainMenuView::activate(bool active)
{
    CBaseView::activate(active);
    if (!active)
        return;
    // Worked out anew on each showing, because the data set may have changed and the shared back
    // and main menu buttons, used by the other views too, must be hidden again here.
    onControlsEnabled();
    if (m_target.m_hWnd) {
        m_target.SetFocus();
        // The frame gives the view's saved focus back after activating it.
        m_savedFocus = m_target.m_hWnd;
    }
}

void CMainMenuView::onControlsEnabled()
{
    if (SharedControls::exist()) {
        SharedControls::back().ShowWindow(SW_HIDE);
        SharedControls::mainMenu().ShowWindow(SW_HIDE);
    }
    // A missing core counts as no open data set. The map choice, settings and quit buttons are
    // left out of the loop, so the user can still open a map or leave.
    const BOOL open = m_navLib && m_navLib->isDataSetOpen() ? TRUE : FALSE;
    for (CLinkedButton* button : { &m_target, &m_home, &m_route, &m_showMap })
        if (button->m_hWnd)
            button->EnableWindow(open);
}

void CMainMenuView::loadTexts(HMODULE library)
{
    // The home button is not in this table: it keeps the caption given in the template whatever
    // the language.
    const struct {
        CLinkedButton* button;
        UINT id;
    } texts[] = { { &m_target, IDS_MENU_TARGET }, { &m_route, IDS_MENU_ROUTE },
        { &m_showMap, IDS_MENU_SHOWMAP }, { &m_selectMap, IDS_MENU_SELECTMAP },
        { &m_config, IDS_MENU_CONFIG }, { &m_quit, IDS_MENU_QUIT } };
    for (const auto& text : texts)
        if (text.button->m_hWnd)
            text.button->SetWindowText(menuString(library, text.id));
}

BOOL CMainMenuView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Only the control id in the low word is looked at. Ids that are not the menu's own, such as
    // those of the shared controls, go on to the base.
    switch (LOWORD(wParam)) {
    case kHomeId:
        onHome();
        return TRUE;
    case kTargetId:
        onTarget();
        return TRUE;
    case kShowMapId:
        onShowMap();
        return TRUE;
    case kSelectMapId:
        onSelectMap();
        return TRUE;
    case kRouteId:
        onRoute();
        return TRUE;
    case kQuitId:
        quit();
        return TRUE;
    case kConfigId:
        onConfig();
        return TRUE;
    default:
        return CBaseView::OnCommand(wParam, lParam);
    }
}

void CMainMenuView::onHome()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc || !m_navLib)
        return;
    zeb::IntfPtr<ITarget> target;
    m_navLib->TargetFactory(target);
    const zeb::IntfPtr<IStoredTarget>& home = doc->homeTarget();
    // A stored home without a city name is treated as not set.
    if (!home || home->m_CityName.empty()) {
        showMenuBox(this, IDS_NO_HOME);
        return;
    }
    CWinApp* app = AfxGetApp();
    if (app)
        app->BeginWaitCursor();
    // A target the factory did not deliver takes the same path as an address that cannot be
    // resolved. A match to the city alone is good enough to go on.
    const std::int32_t status = target ? home->toTarget(target, true, true) : kResolveNothing;
    if (app)
        app->EndWaitCursor();
    if (status != kResolved && status != kResolvedToCity) {
        showMenuBox(this, IDS_TARGET_UNRESOLVED);
        return;
    }

    // Map, route and document are changed only from here on, so a home that is missing or
    // unresolved leaves the current route as it was.
    zeb::IntfPtr<IMapControl> mapControl;
    m_navLib->getMapControl(mapControl, true);
    if (mapControl)
        mapControl->clearHighlights();
    if (zeb::IntfPtr<IRouteManager> route = doc->getRouteManager()) {
        // Home becomes the only point of the route; whatever was planned before is dropped. The
        // route, the current target and the recent targets all receive this same target.
        route->clear();
        route->appendTarget(target);
    }
    doc->setCurrentTarget(target);
    doc->addRecentTarget(target);

    zeb::IntfPtr<IRouting> routing;
    m_navLib->getRouting(routing, true);
    // Route type, voice, speed profile and preference are all set before the calculation starts,
    // so that it runs with them. The active preference 2 and the factors from rows[2] belong
    // together and must be changed together. Nothing here puts the earlier choices back
    // afterwards.
    if (routing)
        routing->setRouteType(2);
    m_navLib->setVoiceKind(doc->format().meters ? 0 : 1);
    doc->speedProfile().activeProfile = 1;
    doc->preference().activePreference = 2;
    if (routing)
        routing->setRouteFactors(doc->preference().rows[2]);
    StartRouteCalculation(true);
}

bool CMainMenuView::oldMapReminderDue() const
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return false;
    SYSTEMTIME utc {};
    GetSystemTime(&utc);
    // The tick count as seed makes the draw vary from one call to the next.
    return isOldMapReminderDue(doc->general().noticeForUpdate, GetTickCount(), utc);
}

void CMainMenuView::onTarget()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return;
    if (oldMapReminderDue()) {
        COldMapDlg reminder(this);
        // Only No switches the reminder off for good; after any other answer it can come up again.
        if (reminder.DoModal() == IDNO)
            doc->general().noticeForUpdate = false;
    }
    // Purpose 0 makes DestinationActions::startNavigation lead to the route options view. It is
    // set before the switch so the next screen cannot meet an older purpose.
    doc->m_targetPurpose = 0;
    if (CMainFrame* frame = menuFrame())
        frame->switchToTargetView(true);
}

void CMainMenuView::onShowMap()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc)
        return;
    doc->m_mapPurpose = 0;
    if (CMainFrame* frame = menuFrame())
        frame->switchToMapView(true);
    // The map screen is shown even without a core; only the choice of what it displays is skipped.
    if (!m_navLib)
        return;
    zeb::IntfPtr<IGPSManager> gps;
    m_navLib->getGPSManager(gps, true);
    zeb::IntfPtr<IMapControl> mapControl;
    m_navLib->getMapControl(mapControl, true);
    if (!mapControl)
        return;
    // With a GPS fix the map goes into navigation mode 1; otherwise, also when there is no GPS
    // manager, it returns to the area last seen.
    if (gps && gps->hasFix())
        mapControl->setNavigationMode(1);
    else
        mapControl->setViewRectText(doc->general().lastVisibleArea.c_str());
}

void CMainMenuView::onSelectMap()
{
    CTrekkoDoc* doc = GetDocument();
    if (!doc || !m_navLib)
        return;
    CMapChoicePopup popup(this);
    popup.setTitle(kMapChoiceTitle);
    CWinApp* app = AfxGetApp();
    if (app)
        app->BeginWaitCursor();
    std::vector<std::u16string> names;
    m_navLib->getDataSetNames(names);
    for (const std::u16string& path : names) {
        auto entry = std::make_unique<ListEntry>(dataSetShownName(path), dataSetShownName(path));
        // The full path travels with the entry because two data sets may end in the same folder
        // name; the comparisons and selectMap use the path, not the name shown.
        entry->text3 = path;
        // release gives the entry up to the popup, so it must not be used or deleted here
        // afterwards.
        popup.addEntry(entry.release());
    }
    // Sorting has to come before the search for the active data set, since the selection is an
    // index and sorting would move the entries under it.
    popup.sortEntries();
    if (app)
        app->EndWaitCursor();
    const std::u16string active = m_navLib->getActiveDataSetName();
    for (int i = 0; i < popup.entryCount(); ++i)
        if (sameDataSet(popup.entry(i)->text3, active)) {
            popup.setSelection(i);
            break;
        }
    if (popup.DoModal() != IDOK)
        return;
    const ListEntry* chosen = popup.getResult();
    bool changed = false;
    // Choosing the data set that is already active opens nothing and ends without a message.
    if (chosen && !sameDataSet(chosen->text3, active)) {
        if (app)
            app->BeginWaitCursor();
        changed = doc->selectMap(chosen->text3.c_str());
        if (app)
            app->EndWaitCursor();
        if (!changed)
            showMenuBox(this, IDS_MAP_NOT_OPENED);
    }
    // Done after a failed opening as well, because the attempt may have altered whether a data set
    // is open.
    onControlsEnabled();
    // A changed map ends the program once the user has closed the message; a failed or unchanged
    // choice stays in the menu.
    if (changed) {
        showMenuBox(this, IDS_MAP_CHANGED);
        quit();
    }
}

void CMainMenuView::onRoute()
{
    if (CMainFrame* frame = menuFrame())
        frame->switchToRouteManagerView(true);
}

void CMainMenuView::onConfig()
{
    if (CMainFrame* frame = menuFrame())
        frame->switchToPreferencesView(true);
}

void CMainMenuView::quit()
{
    // The gps control is released before the close request goes out, while the shared controls
    // still exist.
    if (SharedControls::exist())
        SharedControls::gps().release();
    CMainFrame* frame = menuFrame();
    // Without a frame a null handle is passed, which ends in the trace message and leaves the
    // program running.
    postQuitToFrame(frame ? frame->m_hWnd : HWND());
}
