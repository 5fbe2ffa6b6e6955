#include "views/poimainview.h"

#include "app/mainframe.h"
#include "app/shellservices.h"
#include "navlib/igpsmanager.h"
#include "navlib/inavlibcore.h"
#include "navlib/navrecords.h"
#include "platform/kernel/threads.h"
#include "views/poicategories.h"
#include "views/resource.h"

IMPLEMENT_DYNCREATE(CPOIMainView, CBaseView)

namespace {

CMainFrame* poiMenuFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

} // namespace

CPOIMainView::CPOIMainView()
    : CBaseView(IDD_POI_MAIN_VIEW)
    , m_uiThread(GetCurrentThreadId())
{
    addControl(&m_nearest);
    addControl(&m_national);
    addControl(&m_other);
    m_layoutFile = getLayoutFolder() + u"PoiMainViewlt.ini";
}

CPOIMainView::~CPOIMainView()
{
    disconnectGps();
    m_window.store(HWND());
}

void CPOIMainView::DoDataExchange(CDataExchange* dx)
{
    CBaseView::DoDataExchange(dx);
    DDX_Control(dx, IDC_POI_OTHER, m_other);
    DDX_Control(dx, IDC_POI_NEAREST, m_nearest);
    DDX_Control(dx, IDC_POI_NATIONAL, m_national);
}

void CPOIMainView::OnInitialUpdate()
{
    CBaseView::OnInitialUpdate();
    m_window.store(m_hWnd);
    setUpPoiButtons(*this, m_layoutFile);
    stylePoiLabels({ &m_label }, m_layoutFile);
    onControlsEnabled();
}

void CPOIMainView::OnDestroy()
{
    disconnectGps();
    m_window.store(HWND());
    CBaseView::OnDestroy();
}

void CPOIMainView::applySkin()
{
    CBaseView::applySkin();
    stylePoiLabels({ &m_label });
}

void CPOIMainView::loadTexts(HMODULE library)
{
    CBaseView::loadTexts(library);
    setPoiLabelTexts(*this, library, { { &m_label, IDS_TARGET_POI } });
    const std::pair<CLinkedButton*, UINT> captions[]
        = { { &m_nearest, IDS_POI_NEAREST }, { &m_national, IDS_POI_NATIONAL }, { &m_other, IDS_POI_OTHER } };
    for (const auto& [button, id] : captions)
        if (button->m_hWnd)
            button->SetWindowText(poiString(library, id).c_str());
}

void CPOIMainView::OnDraw(CDC* dc)
{
    CBaseView::OnDraw(dc);
    m_label.paint(dc);
}

BOOL CPOIMainView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case IDC_POI_NEAREST:
        OnNearest();
        return TRUE;
    case IDC_POI_NATIONAL:
        OnNational();
        return TRUE;
    case IDC_POI_OTHER:
        OnOther();
        return TRUE;
    default:
        return CBaseView::OnCommand(wParam, lParam);
    }
}

void CPOIMainView::OnNearest()
{
    if (CMainFrame* frame = poiMenuFrame())
        frame->switchToPOINearestView(true);
}

void CPOIMainView::OnNational()
{
    if (CMainFrame* frame = poiMenuFrame())
        frame->switchToPOINationalView(true);
}

void CPOIMainView::OnOther()
{
    if (CMainFrame* frame = poiMenuFrame())
        frame->switchToPOIOtherView(true);
}

// ---------------------------------------------------------------------------
// The GPS state

void CPOIMainView::activate(bool active)
{
    CBaseView::activate(active);
    if (active)
        onControlsEnabled();
}

void CPOIMainView::onActivate()
{
    if (m_gpsManager || !m_navLib)
        return;
    m_navLib->getGPSManager(m_gpsManager, true);
    if (m_gpsManager)
        m_gpsManager->positionChanged.connect(this, &CPOIMainView::onGpsState);
}

void CPOIMainView::onDeactivate() { disconnectGps(); }

void CPOIMainView::disconnectGps()
{
    // Waits for a handler running on the position thread; nothing here
    // holds a lock it takes.
    if (m_gpsManager)
        m_gpsManager->positionChanged.disconnect(this);
    m_gpsManager = zeb::IntfPtr<IGPSManager>();
}

void CPOIMainView::onControlsEnabled()
{
    if (!m_navLib)
        return;
    zeb::IntfPtr<IGPSManager> gps;
    m_navLib->getGPSManager(gps, true);
    GpsPositionInfo info;
    if (gps)
        gps->getPositionInfo(info);
    gps = zeb::IntfPtr<IGPSManager>();
    onGpsState(info);
}

void CPOIMainView::onGpsState(const GpsPositionInfo& info)
{
    if (GetCurrentThreadId() == m_uiThread) {
        setNearest(info.status);
        return;
    }
    if (const HWND window = m_window.load())
        ::PostMessageW(
            window, WM_POI_GPS_STATE, static_cast<WPARAM>(static_cast<std::uint32_t>(info.status)), 0);
}

void CPOIMainView::setNearest(std::int32_t status)
{
    if (m_nearest.m_hWnd)
        m_nearest.EnableWindow(status == 2);
}

bool CPOIMainView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message != WM_POI_GPS_STATE)
        return CBaseView::OnMessage(message, wParam, lParam, result);
    setNearest(static_cast<std::int32_t>(wParam));
    result = 0;
    return true;
}
