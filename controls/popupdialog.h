// The base of every modal popup of the main program: a dialog over the one
// shared empty template (148) that places its own controls. It keeps a
// registry of its linked buttons by layout key, moves the focus between them
// with the hardware arrow keys (registered as hot keys only while the popup
// is active), handles the volume keys, takes its rectangle from section
// "size" of its layout file or covers the whole screen, paints its
// background off-screen, and cancels itself when the main frame asks every
// popup to close.
//
// Popups are automatic objects of their caller, run with DoModal and read
// afterwards. User-interface thread only.
#pragma once

#include "controls/controlshost.h"
#include "foundation/signals.h"
#include "platform/mfc/afxwin.h"

#include <map>
#include <string>

class CLinkedButton;
class CSkin;

// The template every popup is created from.
inline constexpr UINT kPopupTemplateId = 148;

// Registers template 148 (a popup window with a modal frame, 8-point
// "System", 86 x 75 dialog units, no controls). The program and the test
// fixtures call it once; calling it again does no harm.
void registerPopupTemplate();

// The hot-key ids the five fixed keys are registered with: 0xBFFF minus the
// key code.
inline constexpr int kFixedHotKeyBase = 0xBFFF;
// A hot-key notification with this modifier is the key's release.
inline constexpr UINT kHotKeyUpModifier = 0x1000;

class CPopupDialog : public CDialog, public SignalReceiver {
    DECLARE_DYNAMIC(CPopupDialog)
public:
    // The popups' constructor: template 148 by default, and the core of the
    // host's document.
    explicit CPopupDialog(CWnd* parent, UINT templateId = kPopupTemplateId);
    // Without the navigation core (the route-calculation progress popup).
    CPopupDialog();
    ~CPopupDialog() override;

    CPopupDialog(const CPopupDialog&) = delete;
    CPopupDialog& operator=(const CPopupDialog&) = delete;

    // The skin of every popup; the document sets it after loading a skin.
    static void setSkin(CSkin* skin);
    static CSkin* skin();

    INT_PTR DoModal() override;

    void setBackgroundColour(COLORREF colour);
    // False, and nothing changes, when the bitmap's size cannot be read.
    bool setBackgroundBitmap(HBITMAP bitmap);
    // Adds a button under its layout key; a key registered already keeps
    // its first button and shows the "Duplicate Button" box.
    void registerButton(CLinkedButton* button);
    // The registered button of that key, or null.
    CLinkedButton* findButton(const std::u16string& key) const;
    // The button the arrow key of `direction` reaches from `button`: past
    // hidden or disabled ones, at most eleven in all; null beyond.
    CLinkedButton* findNeighbour(const CLinkedButton* button, int direction, int depth = 0) const;
    // Covers the whole screen without changing the Z order.
    void fitToScreen();
    void registerHotKeys();
    void unregisterHotKeys();

    bool isFullScreen() const { return m_fullScreen; }
    bool isFramed() const { return m_framed; }
    const RECT& popupRect() const { return m_popupRect; }
    const std::u16string& layoutPath() const { return m_layoutPath; }

    // Own virtual operations, in slot order.
    virtual void refreshBackground();
    virtual void applySkinBackground();
    // Called with the off-screen device context after the background.
    virtual void paintContent(CDC* dc);
    // The focused window when it is a visible, enabled linked button.
    virtual CLinkedButton* focusedButton();
    // Moves the caret of a focused edit one character; true whenever a
    // visible, enabled edit has the focus.
    virtual bool moveEditCaret(bool left);
    virtual void onKeyUp();
    virtual void onKeyDown();
    virtual void onKeyRight();
    virtual void onKeyLeft();
    virtual void onKeyReturn();
    virtual void onKeyBack();
    virtual void onKeyZoomIn();
    virtual void onKeyZoomOut();
    virtual void onKeySettings();
    virtual void onKeyDestination();
    virtual void onKeyLouder();
    virtual void onKeyQuieter();
    virtual void onKeyInfo();
    // The target of the frame's cancel signal.
    virtual void frameCancel();
    // Reads section "size" of the layout file into the popup rectangle.
    virtual void loadLayout();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnHotKey(UINT id, UINT modifiers, UINT vk) override;
    void OnActivate(UINT state, CWnd* other, BOOL minimized) override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;

    void setFullScreen(bool fullScreen) { m_fullScreen = fullScreen; }
    // For a popup whose loadLayout places its box by its own rules.
    void setPopupRect(const RECT& rect) { m_popupRect = rect; }
    void setLayoutPath(std::u16string path) { m_layoutPath = std::move(path); }
    // The layout folder's file of that name ("...lt.ini").
    static std::u16string layoutFile(const std::u16string& name);
    const IControlsHost::NavCore& navCore() const { return m_navCore; }
    const std::map<std::u16string, int>& keyCodes() const { return m_keyCodes; }
    const std::map<std::u16string, CLinkedButton*>& buttons() const { return m_buttons; }

private:
    void initialise();
    void disconnectFromFrame();
    void stepVolume(bool louder);
    void focusNeighbour(int direction);

    bool m_fullScreen = false;
    std::map<std::u16string, CLinkedButton*> m_buttons;
    std::map<std::u16string, int> m_keyCodes;
    std::u16string m_layoutPath;
    RECT m_popupRect {};
    COLORREF m_backgroundColour = 0;
    HBRUSH m_backgroundBrush = nullptr;
    bool m_framed = false;
    IControlsHost::NavCore m_navCore;
    HBITMAP m_backgroundBitmap = nullptr;
    int m_bitmapWidth = 0;
    int m_bitmapHeight = 0;
    // The signal this popup is connected to, for the disconnect.
    IControlsHost::CancelSignal* m_cancelSignal = nullptr;
};
