/*
 * Runs a modal popup from creation to answer and gives derived popups their keys, background and
 * button navigation. DoModal disables the owner, creates the window and loops until something ends
 * the dialog; OnInitDialog meanwhile reads the key codes and sizes the window. Activation
 * registers the hot keys, OnHotKey turns a configured one into a virtual operation, and
 * deactivation releases them. Erasing composes the background and lets paintContent add to it
 * before it reaches the screen. The skin pointer is shared by all popups, whereas the button
 * registry, brush and cancel connection belong to one popup.
 */
#include "controls/popupdialog.h"

#include "controls/layoutfile.h"
#include "controls/linkedbutton.h"
#include "controls/skin.h"
#include "controls/volume.h"
#include "navlib/inavlibcore.h"
#include "platform/device/sound.h"
#include "platform/kernel/diagnostics.h"
#include "platform/mfc/winctl.h"
#include "platform/ui/gdi.h"
#include "platform/ui/winuser.h"

#include <array>
#include <utility>

IMPLEMENT_DYNAMIC(CPopupDialog, CDialog)

namespace {

CSkin* popupSkinPointer = nullptr;

void resetPopupSkin() { popupSkinPointer = nullptr; }

// The five keys a popup always holds while it is active, by key code.
constexpr std::array<int, 5> kFixedKeys = { 38, 40, 37, 39, 13 };

// Counts down from 0xBFFF, the highest id an application may use: key 38 gets 49151 - 38 = 49113.
// Configured keys use their plain code as id, so both sets can be registered side by side.
int fixedHotKeyId(int code) { return kFixedHotKeyBase - code; }

bool isFixedKey(int code) { return code == 13 || (code >= 37 && code <= 40); }

// The screen's size: the main frame's device context when there is a frame,
// else the screen's.
SIZE popupScreenSize()
{
    CWnd* frame = AfxGetMainWnd();
    const HWND window = frame ? frame->m_hWnd : HWND();
    HDC dc = GetDC(window);
    const SIZE size { GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES) };
    ReleaseDC(window, dc);
    return size;
}

int popupRectWidth(const RECT& r) { return r.right - r.left; }
int popupRectHeight(const RECT& r) { return r.bottom - r.top; }

} // namespace

void registerPopupTemplate()
{
    platform::mfc::DialogTemplate popup;
    popup.style = WS_POPUP | DS_MODALFRAME | DS_SETFONT;
    popup.cx = 86;
    popup.cy = 75;
    popup.fontFace = u"System";
    popup.pointSize = 8;
    platform::mfc::registerDialog(static_cast<WORD>(kPopupTemplateId), popup);
}

void CPopupDialog::setSkin(CSkin* skin)
{
    // The static initialiser runs on the first call only, so the reset hook is added once however
    // often the skin changes.
    static const bool hooked = (platform::ui::addResetHook(&resetPopupSkin), true);
    static_cast<void>(hooked);
    popupSkinPointer = skin;
}

CSkin* CPopupDialog::skin() { return popupSkinPointer; }

CPopupDialog::CPopupDialog(CWnd* parent, UINT templateId)
    : CDialog(templateId, parent)
{
    if (IControlsHost* host = controlsHost())
        m_navCore = host->navCore();
    initialise();
}

CPopupDialog::CPopupDialog() { initialise(); }

CPopupDialog::~CPopupDialog()
{
    // Disconnected first, so that the signal cannot call into a popup that is being torn down.
    disconnectFromFrame();
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow();
    if (m_backgroundBrush)
        DeleteObject(m_backgroundBrush);
}

void CPopupDialog::initialise()
{
    IControlsHost* host = controlsHost();
    m_cancelSignal = host ? host->frameCancelSignal() : nullptr;
    if (m_cancelSignal)
        m_cancelSignal->connect(this, &CPopupDialog::frameCancel);
}

void CPopupDialog::disconnectFromFrame()
{
    if (!m_cancelSignal)
        return;
    // The host may have gone since (a test's fake): disconnect only from a
    // signal that is still the host's.
    IControlsHost* host = controlsHost();
    if (host && host->frameCancelSignal() == m_cancelSignal)
        m_cancelSignal->disconnect(this);
    m_cancelSignal = nullptr;
}

std::u16string CPopupDialog::layoutFile(const std::u16string& name)
{
    IControlsHost* host = controlsHost();
    return (host ? host->layoutFolder() : std::u16string()) + name;
}

void CPopupDialog::setBackgroundColour(COLORREF colour)
{
    m_backgroundColour = colour;
    // The popup owns this brush: the old one is deleted before it is replaced, and the destructor
    // deletes the last one.
    if (m_backgroundBrush)
        DeleteObject(m_backgroundBrush);
    m_backgroundBrush = CreateSolidBrush(colour);
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

bool CPopupDialog::setBackgroundBitmap(HBITMAP bitmap)
{
    // The bitmap is borrowed, not owned: the destructor leaves it alone, so its owner must keep it
    // alive while the popup can still paint. A null handle keeps the earlier bitmap and size and
    // still returns true.
    if (bitmap) {
        BITMAP info {};
        if (!GetObjectW(bitmap, sizeof info, &info))
            return false;
        m_backgroundBitmap = bitmap;
        m_bitmapWidth = info.bmWidth;
        m_bitmapHeight = info.bmHeight;
    }
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return true;
}

void CPopupDialog::registerButton(CLinkedButton* button)
{
    if (!button)
        return;
    const std::u16string& key = button->key();
    // emplace leaves an existing entry untouched and reports false, which leads to the error box
    // below. The map stores plain pointers, so a button must outlive every lookup.
    if (m_buttons.emplace(key, button).second)
        return;
    const std::u16string text = u"Duplicate Button \"" + key + u"\"";
    ::MessageBoxW(m_hWnd, text.c_str(), u"Error", MB_ICONERROR);
}

CLinkedButton* CPopupDialog::findButton(const std::u16string& key) const
{
    const auto found = m_buttons.find(key);
    return found == m_buttons.end() ? nullptr : found->second;
}

CLinkedButton* CPopupDialog::findNeighbour(const CLinkedButton* button, int direction, int depth) const
{
    // The search itself knows nothing of popups; it gets this registry as a lookup function and
    // follows the layout keys through it.
    return findLinkedNeighbour(
        button, direction, [this](const std::u16string& key) { return findButton(key); }, depth);
}

void CPopupDialog::fitToScreen()
{
    const SIZE screen = popupScreenSize();
    ::SetWindowPos(m_hWnd, HWND(), 0, 0, screen.cx, screen.cy, SWP_NOZORDER);
}

void CPopupDialog::registerHotKeys()
{
    for (int code : kFixedKeys)
        RegisterHotKey(m_hWnd, fixedHotKeyId(code), 0, static_cast<UINT>(code));
    // A configured arrow or Return key takes the place of the fixed one;
    // other keys are told of their release as well.
    for (const auto& [name, code] : m_keyCodes) {
        // The id must become the plain code, because OnHotKey compares ids with the configured
        // codes. With "Up" set to 38, id 49113 is given up and key 38 is registered again under id
        // 38. The fixed registration has to go first, since a key combination can be registered
        // only once.
        if (isFixedKey(code)) {
            UnregisterHotKey(m_hWnd, fixedHotKeyId(code));
            RegisterHotKey(m_hWnd, code, 0, static_cast<UINT>(code));
        } else {
            RegisterHotKey(m_hWnd, code, MOD_KEYUP, static_cast<UINT>(code));
        }
    }
}

void CPopupDialog::unregisterHotKeys()
{
    // Both sets are released without checking which ids are in use; a call for an unregistered id
    // merely fails. m_keyCodes must still be what it was at registration, or a key would stay
    // held.
    for (int code : kFixedKeys)
        UnregisterHotKey(m_hWnd, fixedHotKeyId(code));
    for (const auto& entry : m_keyCodes)
        UnregisterHotKey(m_hWnd, entry.second);
}

void CPopupDialog::refreshBackground()
{
    // This does nothing without a skin, so the repaint below is asked for separately.
    applySkinBackground();
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CPopupDialog::applySkinBackground()
{
    CSkin* popupSkin = skin();
    if (!popupSkin)
        return;
    IControlsHost* host = controlsHost();
    // Without a host the portrait bitmap is used.
    const bool landscape = host && host->isLandscape();
    setBackgroundBitmap(landscape ? popupSkin->otherBitmapLandscape() : popupSkin->otherBitmap());
}

void CPopupDialog::paintContent(CDC*) { }

CLinkedButton* CPopupDialog::focusedButton()
{
    const HWND focus = ::GetFocus();
    if (!focus || focus == m_hWnd)
        return nullptr;
    // The permanent map yields only windows that already have a C++ object, so a foreign window
    // gives null rather than a temporary wrapper that must not be cast.
    CWnd* window = CWnd::FromHandlePermanent(focus);
    if (!window || !window->IsKindOf(RUNTIME_CLASS(CLinkedButton)))
        return nullptr;
    if (!::IsWindowVisible(focus) || !::IsWindowEnabled(focus))
        return nullptr;
    return static_cast<CLinkedButton*>(window);
}

bool CPopupDialog::moveEditCaret(bool left)
{
    const HWND focus = ::GetFocus();
    CWnd* window = focus ? CWnd::FromHandlePermanent(focus) : nullptr;
    if (!window || !window->IsKindOf(RUNTIME_CLASS(CEdit)) || !::IsWindowVisible(focus)
        || !::IsWindowEnabled(focus))
        return false;
    // The low word is the start of the selection, and the caret moves from there. With characters
    // 2 to 5 selected, left sets the caret to 1 and right sets it to 3, and the selection is gone.
    const auto selection = static_cast<DWORD>(SendMessageW(focus, EM_GETSEL, 0, 0));
    const int position = LOWORD(selection);
    int moved = position;
    if (left && position > 0)
        moved = position - 1;
    else if (!left && position < ::GetWindowTextLengthW(focus))
        moved = position + 1;
    if (moved != position) {
        SendMessageW(focus, EM_SETSEL, static_cast<WPARAM>(moved), moved);
        SendMessageW(focus, EM_SCROLLCARET, 0, 0);
    }
    // Also true at either end of the text, where nothing moved, so that the left and right keys do
    // not take the focus out of the edit.
    return true;
}

void CPopupDialog::focusNeighbour(int direction)
{
    CLinkedButton* from = focusedButton();
    if (!from)
        return;
    if (CLinkedButton* to = findNeighbour(from, direction))
        to->SetFocus();
}

void CPopupDialog::onKeyUp() { focusNeighbour(CLinkedButton::kAbove); }
void CPopupDialog::onKeyDown() { focusNeighbour(CLinkedButton::kBelow); }

void CPopupDialog::onKeyRight()
{
    if (!moveEditCaret(false))
        focusNeighbour(CLinkedButton::kRight);
}

void CPopupDialog::onKeyLeft()
{
    if (!moveEditCaret(true))
        focusNeighbour(CLinkedButton::kLeft);
}

void CPopupDialog::onKeyReturn()
{
    // The click is posted rather than sent, so the button acts after this hot-key handler has
    // returned, even if the click ends the popup.
    if (CLinkedButton* button = focusedButton())
        ::PostMessageW(button->m_hWnd, BM_CLICK, 0, 0);
}

void CPopupDialog::onKeyBack() { OnCancel(); }
void CPopupDialog::onKeyZoomIn() { }
void CPopupDialog::onKeyZoomOut() { }
void CPopupDialog::onKeySettings() { }
void CPopupDialog::onKeyDestination() { }
void CPopupDialog::onKeyLouder() { stepVolume(true); }
void CPopupDialog::onKeyQuieter() { stepVolume(false); }
void CPopupDialog::onKeyInfo() { }

void CPopupDialog::stepVolume(bool louder)
{
    IControlsHost* host = controlsHost();
    if (!host)
        return;
    const int volume = host->volume();
    // The global function works out the next level; the qualifier is needed because this member
    // hides it. An unchanged level means there is no further step, so neither the device nor the
    // host is touched.
    const int stepped = ::stepVolume(volume, louder);
    if (stepped == volume)
        return;
    waveOutSetVolume(nullptr, volumeWord(stepped));
    // The device gets its new level before the core is asked to speak. Popups built without a core
    // change the volume silently.
    if (m_navCore) {
        if (louder)
            m_navCore->speakLouder();
        else
            m_navCore->speakQuieter();
    }
    host->setVolume(stepped);
}

// OnCancel disconnects from the signal while that signal is still calling this slot, so the signal
// must allow a receiver to leave during its own call.
void CPopupDialog::frameCancel() { OnCancel(); }

// A box that cannot be shown (a missing or damaged file) covers the screen
// instead, so the popup can always be seen and answered.
void CPopupDialog::loadLayout()
{
    const SIZE screen = popupScreenSize();
    m_popupRect = readLayoutBox(m_layoutPath.c_str(), u"size", screen, RECT { 0, 0, screen.cx, screen.cy });
}

BOOL CPopupDialog::OnInitDialog()
{
    IControlsHost* host = controlsHost();
    // Read once for each run: a change in the host's keys takes effect when a popup is next
    // initialised, and registering and unregistering work from the same codes in between.
    m_keyCodes = host ? host->hardwareKeys() : std::map<std::u16string, int>();
    CSkin* popupSkin = skin();
    setBackgroundColour(popupSkin ? popupSkin->popupWinSurface : 0);
    CDialog::OnInitDialog();
    // The full-screen flag and the layout path must be set before this point. loadLayout is
    // virtual, so a derived popup may fill the rectangle by its own rules, and the window is then
    // moved to whatever it left there.
    if (!m_fullScreen) {
        loadLayout();
        m_framed = true;
        ::MoveWindow(m_hWnd, m_popupRect.left, m_popupRect.top, popupRectWidth(m_popupRect),
            popupRectHeight(m_popupRect), TRUE);
    } else {
        m_framed = false;
        const SIZE screen = popupScreenSize();
        ::MoveWindow(m_hWnd, 0, 0, screen.cx, screen.cy, TRUE);
        applySkinBackground();
    }
    return TRUE;
}

void CPopupDialog::OnOK()
{
    disconnectFromFrame();
    CDialog::OnOK();
}

void CPopupDialog::OnCancel()
{
    disconnectFromFrame();
    EndDialog(IDCANCEL);
}

void CPopupDialog::OnHotKey(UINT id, UINT modifiers, UINT)
{
    // Keys registered with MOD_KEYUP notify twice, on press and on release; without this test each
    // press would run its operation twice.
    if (modifiers & kHotKeyUpModifier)
        return;
    using KeyOperation = void (CPopupDialog::*)();
    static const std::array<std::pair<const char16_t*, KeyOperation>, 13> operations = { {
        { u"Return", &CPopupDialog::onKeyReturn },
        { u"Up", &CPopupDialog::onKeyUp },
        { u"Right", &CPopupDialog::onKeyRight },
        { u"Down", &CPopupDialog::onKeyDown },
        { u"Left", &CPopupDialog::onKeyLeft },
        { u"Back", &CPopupDialog::onKeyBack },
        { u"ZoomIn", &CPopupDialog::onKeyZoomIn },
        { u"ZoomOut", &CPopupDialog::onKeyZoomOut },
        { u"Settings", &CPopupDialog::onKeySettings },
        { u"Destination", &CPopupDialog::onKeyDestination },
        { u"Louder", &CPopupDialog::onKeyLouder },
        { u"Quieter", &CPopupDialog::onKeyQuieter },
        { u"Info", &CPopupDialog::onKeyInfo },
    } };
    // The table's order decides when two names share a code: if "Return" and "Info" are both 13,
    // only onKeyReturn runs. An id that is no configured code, such as that of a fixed key, runs
    // nothing.
    for (const auto& [name, operation] : operations) {
        const auto found = m_keyCodes.find(name);
        if (found != m_keyCodes.end() && static_cast<UINT>(found->second) == id) {
            (this->*operation)();
            return;
        }
    }
}

void CPopupDialog::OnActivate(UINT state, CWnd* other, BOOL minimized)
{
    CDialog::OnActivate(state, other, minimized);
    if (LOWORD(state) != WA_INACTIVE) {
        registerHotKeys();
        if (m_fullScreen)
            fitToScreen();
        ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);
    } else {
        // Hot keys are system-wide, so an inactive popup must let go of them or it would keep
        // taking the keys from the window now in use.
        unregisterHotKeys();
    }
}

BOOL CPopupDialog::OnEraseBkgnd(CDC* dc)
{
    RECT client {};
    ::GetClientRect(m_hWnd, &client);
    const int width = popupRectWidth(client);
    const int height = popupRectHeight(client);
    const HDC target = dc->GetSafeHdc();
    // Composed off screen; where no bitmap of the client's size can be had,
    // straight onto the target instead.
    HDC memory = CreateCompatibleDC(target);
    // Either creation can fail; the null surface then makes the target the canvas, and the copy at
    // the end is skipped.
    HBITMAP surface = memory ? CreateCompatibleBitmap(target, width, height) : nullptr;
    const HGDIOBJ previous = surface ? SelectObject(memory, surface) : nullptr;
    const HDC canvas = surface ? memory : target;

    if (!m_backgroundBitmap) {
        FillRect(canvas, &client, m_backgroundBrush);
        // Only a popup placed by its layout box has a border, two pixels inside the edge: a client
        // area of 200 x 100 gets a frame from (2, 2) to (198, 98).
        if (m_framed && skin()) {
            const RECT frame { client.left + 2, client.top + 2, client.right - 2, client.bottom - 2 };
            HBRUSH border = CreateSolidBrush(skin()->popupWinBorder);
            FrameRect(canvas, &frame, border);
            DeleteObject(border);
        }
    } else {
        HBRUSH fill = CreateSolidBrush(GetBkColor(target));
        FillRect(canvas, &client, fill);
        DeleteObject(fill);
        HDC source = CreateCompatibleDC(target);
        const HGDIOBJ previousSource = SelectObject(source, m_backgroundBitmap);
        // Stretches the whole bitmap over the client area, so its proportions change when the two
        // sizes differ.
        StretchBlt(canvas, 0, 0, width, height, source, 0, 0, m_bitmapWidth, m_bitmapHeight, SRCCOPY);
        // A bitmap can be selected into only one device context at a time, so it is taken out
        // again to leave it free for its other users.
        SelectObject(source, previousSource);
        DeleteDC(source);
    }

    CDC canvasDc;
    canvasDc.Attach(canvas);
    paintContent(&canvasDc);
    // Without the detach, the wrapper's destructor would delete the device context, which is still
    // needed below and may even be the caller's own target.
    canvasDc.Detach();

    if (surface) {
        BitBlt(target, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        // The surface must leave the device context before it is deleted, because GDI does not
        // delete a selected bitmap.
        SelectObject(memory, previous);
        DeleteObject(surface);
    }
    if (memory)
        DeleteDC(memory);
    // Tells Windows that the background is done, so it does not erase it again.
    return TRUE;
}

HBRUSH CPopupDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor)
{
    // A hollow brush fills nothing, which leaves the popup's background visible behind the
    // buttons. It is a stock object and needs no deleting.
    if (ctlColor == CTLCOLOR_BTN)
        return static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
    return CDialog::OnCtlColor(dc, wnd, ctlColor);
}

INT_PTR CPopupDialog::DoModal()
{
    LPCDLGTEMPLATE dialogTemplate = FindTemplate();
    if (!dialogTemplate)
        return -1;
    // A popup run again is connected again for its run.
    if (!m_cancelSignal)
        initialise();
    const HWND owner = PreModal();
    // Remembers whether this run disabled the owner: one that was disabled already, say by an
    // outer dialog, must stay so afterwards.
    const bool ownerDisabled = owner && ::IsWindowEnabled(owner);
    if (ownerDisabled)
        ::EnableWindow(owner, FALSE);

    // This stays the answer when the window cannot be created or no one ends the dialog with a
    // result.
    m_nModalResult = -1;
    m_bModal = TRUE;
    // Set before creation, so that a popup ending itself while it is
    // initialised skips the loop.
    m_nFlags |= WF_CONTINUEMODAL;
    if (CreateDlgIndirect(dialogTemplate, CWnd::FromHandle(owner), AfxGetResourceHandle())
        && (m_nFlags & WF_CONTINUEMODAL)) {
        // The popup's own first message: the key state starts afresh.
        ::PostMessageW(m_hWnd, WM_SYSKEYDOWN, 0, 0);
        DWORD flags = MLF_SHOWONIDLE;
        if (GetStyle() & DS_NOIDLEMSG)
            flags |= MLF_NOIDLEMSG;
        RunModalLoop(flags);
    }
    m_nFlags &= ~WF_CONTINUEMODAL;
    m_bModal = FALSE;

    // The owner is enabled again while the popup still shows, so that the
    // activation goes back to it.
    if (ownerDisabled)
        ::EnableWindow(owner, TRUE);
    // The activation is handed over only if the popup still has it; otherwise the owner would take
    // it from a window the user has since turned to.
    if (owner && m_hWnd && ::GetActiveWindow() == m_hWnd)
        ::SetActiveWindow(owner);
    // The object outlives its window, so the caller can still read its members after DoModal.
    if (m_hWnd)
        DestroyWindow();
    PostModal();
    // However the run ended (a derived popup's own EndDialog among them), a
    // finished popup no longer listens to the frame.
    disconnectFromFrame();
    return m_nModalResult;
}
