// The main program's only frame window, made by the document template. It
// owns the screens: every view class is created once, hidden while another
// is shown and shown again on request, and a history of view classes serves
// Back. While it is the active window the device's hardware keys are its hot
// keys ("HardwareKeys" of "prefs.ini" maps each key name to a key code), and
// each press goes to the key operation of the active view. It carries the
// cancel signal that every open popup and every view connects to.
//
// WM_CLOSE and 0x3FF only let the navigation core clean its cache; 0x403
// closes the document and so ends the program. The host window's close button
// may post 0x403 at any moment, also while a popup's modal loop, a route
// calculation's message pump or the touch calibration screen's loop runs;
// closing there would destroy the views and the core under them. There the
// frame only emits its cancel signal (the popups close, the calculation is
// cancelled), ends the calibration screen as cancelled and remembers the
// close, which the application carries out from its idle processing once
// none of them runs.
//
// User-interface thread only.
#pragma once

#include "app/prefs/devicesections.h"
#include "app/viewregistry.h"
#include "controls/controlshost.h"
#include "platform/mfc/afxwin.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// Private messages of the frame.
inline constexpr UINT WM_TREKKO_BRINGTOFRONT = 0x401;
inline constexpr UINT WM_TREKKO_CLEANCACHE = 0x3FF;
inline constexpr UINT WM_TREKKO_QUIT = 0x403;
// The command that brings the frame to the front.
inline constexpr UINT ID_TREKKO_BRINGTOFRONT = 0x5FE1;

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    using CancelSignal = IControlsHost::CancelSignal;

    CMainFrame();
    ~CMainFrame() override;

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    // Brings the frame and the main window to the front, the main window
    // over the whole screen; 1, or 0 without a main window.
    virtual int bringToFront();

    // Shows the view of that class, creating and initialising it the first
    // time. With `record` the view that was left goes into the history; with
    // `rewind` as well, a class already in the history cuts the history back
    // to before its earliest entry instead.
    int switchToView(const CRuntimeClass* viewClass, bool record, bool rewind);
    // One per screen; `rewind` as for switchToView (views pass true for
    // ordinary moves). A role without a registered class changes nothing.
    int switchToTargetView(bool rewind);
    int switchToRouteManagerView(bool rewind);
    int switchToAdressView(bool rewind);
    // Inside the wait cursor.
    int switchToMapView(bool rewind);
    int switchToRouteOptionsView(bool rewind);
    int switchToPOIMainView(bool rewind);
    int switchToPOINationalView(bool rewind);
    int switchToPOINearestView(bool rewind);
    int switchToPOIOtherView(bool rewind);
    int switchToPreferencesView(bool rewind);
    // The last screen of the history, taken out of it; 1 and nothing else
    // with an empty history.
    int switchBack();
    // The main menu, with an empty history.
    int switchToMainMenu();

    // Emits the cancel signal: every open popup cancels itself and every
    // view's frame-cancel handler runs.
    void emitChanged();
    CancelSignal& cancelSignal() { return m_cancelSignal; }

    // The arrow keys and Return under their fixed identifiers (0xBFFF minus
    // the key), then every key of the table under its own code, with the
    // key's release too; unregisterHotKeys removes them all.
    void registerHotKeys();
    void unregisterHotKeys();

    // Whether a close asked for inside a nested loop waits to be carried out.
    bool closePending() const { return m_closePending; }
    // Carries out a pending close when no modal loop, no route calculation
    // and no calibration screen runs; true when it closed. The application
    // calls it from the idle processing of its own loop.
    bool closeIfPending();
    // Whether a popup's modal loop, a route calculation or the touch
    // calibration screen runs now.
    static bool insideNestedLoop();

    // Whether a command line received during a route calculation waits.
    bool commandPending() const { return m_pendingCommand.has_value(); }
    // Carries out the waiting command line once no calculation runs; true
    // when it did. The application calls it from its idle processing.
    bool runPendingCommand();

    const HardwareKeysSection& hardwareKeys() const { return m_hardwareKeys; }
    const std::vector<const CRuntimeClass*>& history() const { return m_history; }
    // The view made for a class, or null.
    CView* viewFor(const CRuntimeClass* viewClass) const;

protected:
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnActivate(UINT state, CWnd* other, BOOL minimized) override;
    void OnHotKey(UINT id, UINT modifiers, UINT vk) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;
    void OnDestroy() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // A command line from this program's own start or a later one: the
    // document resolves it, and on success guidance stops, every popup
    // closes and the address (or point-of-interest) screen shows the target
    // with only the main menu behind it. During a route calculation, or
    // while another line is being resolved, the latest line waits.
    BOOL OnCopyData(CWnd* wnd, COPYDATASTRUCT* data) override;

private:
    void cleanCache();
    // 0x403: closes at once in the top-level loop, else cancels and waits.
    void quit();
    int switchToRole(ViewRole role, bool rewind);
    void carryOutCommand(const std::u16string& text);

    CancelSignal m_cancelSignal;
    std::vector<const CRuntimeClass*> m_history;
    std::map<const CRuntimeClass*, CView*> m_views;
    HardwareKeysSection m_hardwareKeys;
    bool m_closePending = false;
    std::optional<std::u16string> m_pendingCommand;
    bool m_commandRunning = false;
};
