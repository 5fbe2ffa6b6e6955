// The base of every screen of the navigation program: a form view that loads
// its layout files, keeps the registry of its buttons by layout key, takes
// the four program-wide controls ("back", "mainmenu", "win", "gps") over as
// its children, answers the thirteen hardware keys (arrow keys move the focus
// along the buttons' neighbour links), paints the skin's background bitmap
// stretched and double-buffered under its controls and follows the frame's
// activation protocol. It is also the one place that starts a route
// calculation or a guidance (StartRouteCalculation).
//
// The first view initialised creates the shared controls' windows; every
// later one takes them over when the frame shows it. Each view keeps the
// shared controls' neighbour links as it last left them and its focus, and
// gives them back when it is shown again.
//
// User-interface thread only.
#pragma once

#include "app/shellview.h"
#include "app/trekkodoc.h"
#include "controls/linkedbutton.h"
#include "foundation/signals.h"
#include "platform/mfc/afxwin.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CSkinButtonWnd;
class IAdressSearch;

class CBaseView : public CFormView, public IShellView {
    DECLARE_DYNAMIC(CBaseView)
public:
    using NavCore = CTrekkoDoc::NavCore;

    explicit CBaseView(UINT templateId);
    ~CBaseView() override;

    CTrekkoDoc* GetDocument() const;
    ConnectionList& connectionList() { return m_connections; }

    // The start point of the key moves: the focused linked button of this
    // view when it is visible and enabled. Otherwise, with the focus on the
    // view or on a hidden or disabled button, the focus goes to "gps" and
    // the result is null, so the first key press only places the focus.
    virtual CLinkedButton* focusedControl();
    void onKeyUp() override;
    void onKeyDown() override;
    void onKeyRight() override;
    void onKeyLeft() override;
    // Clicks the focused control (a posted press and release at 0, 0).
    void onKeyReturn() override;
    void onKeyBack() override;
    void onKeyZoomIn() override;
    void onKeyZoomOut() override;
    void onKeySettings() override;
    // While navigating asks whether to stop (No keeps everything); then the
    // destination menu with options context and target purpose 0.
    void onKeyDestination() override;
    // The volume in steps of 10 within 0…100: the device, the core's
    // sentence and the document's volume section.
    void onKeyLouder() override;
    void onKeyQuieter() override;
    void onKeyInfo() override;
    // Stops a running guidance (without creating the routing object), then
    // the main menu.
    virtual void onMainMenu();
    virtual void onBack();
    virtual void bringFrameToFront();
    // The shared controls and every control of this view.
    virtual void enableControls(bool enable);
    virtual void onControlsEnabled();
    // Takes the view skin anew: background, shared controls, own controls.
    virtual void applySkin();
    // The skin's other bitmap of the orientation as the background.
    virtual void setBackground();
    // Hands the translucent controls the background just painted in `dc`.
    virtual void paintOverlay(CDC* dc);
    virtual void loadTexts(HMODULE library);
    virtual void onActivate();
    virtual void onDeactivate();
    void activate(bool active) override;
    virtual void saveFocus();
    virtual void restoreFocus();
    // Called when the frame's cancel signal fires.
    virtual void onFrameCancel();

    void reparentSharedControls() override { reparentSharedControls(this); }
    // Makes `view` the parent of the four shared controls.
    static void reparentSharedControls(CWnd* view);

    // Enters the control under its layout key; a key already taken shows
    // "Duplicate Button "<key>"" and keeps the first control.
    void registerButton(CLinkedButton* control);
    void unregisterButton(CLinkedButton* control);
    // The registered control of that key, or null.
    CLinkedButton* findButton(const std::u16string& key) const;
    const std::map<std::u16string, CLinkedButton*>& buttons() const { return m_buttons; }

    // The control reached from `control` in `direction` (0 above, 1 right,
    // 2 below, 3 left), past hidden or disabled ones; null past 11 links.
    CLinkedButton* findNeighbour(const CLinkedButton* control, int direction, int depth) const;

    // Stores a background bitmap (not owned) and its size; 0 when its size
    // cannot be read, else 1.
    int setBackgroundBitmap(HBITMAP bitmap);
    HBITMAP backgroundBitmap() const { return m_background; }

    // Calculates the document's route (navigate false) or starts guidance
    // from the current position (navigate true) behind the progress popup;
    // the routing status (8 found, 0 nothing done). A failure is shown,
    // naming the route point at fault. A call made while a calculation runs
    // (reached through the popup's message pump) starts nothing and gives 0.
    int StartRouteCalculation(bool navigate);

    const std::vector<CSkinButtonWnd*>& controls() const { return m_controls; }

    // The layouts, shared controls, background and texts; views extend it
    // with their own controls.
    void OnInitialUpdate() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

    void OnSize(UINT type, int cx, int cy) override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnWindowPosChanged(WINDOWPOS* pos) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
    // The frame hides a view before it deactivates it, and hiding takes the
    // focus out of the view: the focus is noted here, while it is still in.
    void OnShowWindow(BOOL show, UINT status) override;

    void createSharedControls();
    void loadSharedLayouts();
    // Adds a control of this view to the ones skinned, enabled and given
    // their backgrounds together.
    void addControl(CSkinButtonWnd* control) { m_controls.push_back(control); }
    // Each added control, a linked button of this screen: its place from the
    // screen's layout file, the skin (`redraw` passed on), the buttons'
    // transparency, what `adjust` adds for the screen, and its entry among
    // the registered buttons.
    void setUpLinkedButtons(BOOL redraw = FALSE, const std::function<void(CLinkedButton&)>& adjust = {});
    // The core's address search (made on first use); empty without a core.
    zeb::IntfPtr<IAdressSearch> adressSearch();

    ConnectionList m_connections;
    std::u16string m_defaultLayoutFile;
    std::u16string m_layoutFile;
    std::vector<CSkinButtonWnd*> m_controls;
    std::map<std::u16string, CLinkedButton*> m_buttons;
    // Neighbour keys of "gps", "mainmenu", "win" and "back" as this view
    // last left them.
    std::array<CLinkedButton::Neighbours, 4> m_sharedNeighbours {};
    HWND m_savedFocus = nullptr;
    NavCore m_navLib;
    bool m_refreshControlBackgrounds = true;
    HBITMAP m_background = nullptr;
    int m_backgroundWidth = 0;
    int m_backgroundHeight = 0;

private:
    HWND m_focusAtHide = nullptr;

    void moveFocus(int direction);
    void stepVolume(bool louder);
    void applySharedSkin(BOOL redraw);
    std::u16string describeFailurePoint(ITarget& point) const;
};

// The shared controls need their background anew at the next paint (every
// view constructor and applySkin raise it).
void setSharedBackgroundFlag(bool on);
bool sharedBackgroundFlag();

// The string shown for a failed calculation: `withPoint` when the routing
// handed back the failure point. 105 for a status not in the table.
UINT calculationFailureString(int status, bool withPoint);
