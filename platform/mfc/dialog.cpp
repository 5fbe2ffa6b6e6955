// Dialogs, form views and the control classes.
#include <algorithm>

#include "platform/mfc/afxwin.h"

namespace platform::mfc {
// Ties the dialog, form view, button and static classes to the windows made from dialog templates.
// Creation goes through createDialogFor, whose hook attaches the C++ object to the new window
// before the template's controls exist, so that WM_INITDIALOG already reaches its WindowProc.
// DoModal finds the template, disables the owner, runs the modal loop until EndDialog and then
// undoes these steps in a fixed order. Form views use the same path with a template rewritten as a
// child window. UpdateData moves data between members and controls through DoDataExchange.
bool dialogEnded(HWND dialog, INT_PTR& result);
void attachCreated(CWnd* wnd, HWND hwnd);
} // namespace platform::mfc

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CFormView, CView)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)

namespace {

// Makes a dialog window for `wnd` through the creation hook, so that the
// object sees the dialog's first messages.
HWND createDialogFor(CWnd* wnd, LPCDLGTEMPLATE t, HWND parent, HINSTANCE instance)
{
    // Static so that the hook, which captures nothing, can reach it, and per thread like the hook
    // itself. The saved value lets one dialog be created while another is still in creation.
    static thread_local CWnd* creating = nullptr;
    CWnd* previous = creating;
    creating = wnd;
    platform::ui::CreateHook old = platform::ui::setThreadCreateHook([](HWND hwnd, const CREATESTRUCTW&) {
        if (CWnd* w = creating) {
            // Cleared at the first window, which is the dialog; the controls made later in the
            // same call would otherwise be attached to the same object.
            creating = nullptr;
            platform::mfc::attachCreated(w, hwnd);
        }
    });
    // No dialog procedure is passed: the object's own WindowProc handles the messages.
    HWND hwnd = CreateDialogIndirectParamW(instance, t, parent, nullptr, 0);
    platform::ui::setThreadCreateHook(std::move(old));
    creating = previous;
    return hwnd;
}

LPCDLGTEMPLATE findTemplateResource(LPCWSTR name)
{
    HINSTANCE instance = AfxGetResourceHandle();
    HRSRC res = FindResourceW(instance, name, RT_DIALOG);
    if (!res)
        return nullptr;
    return static_cast<LPCDLGTEMPLATE>(LockResource(LoadResource(instance, res)));
}

} // namespace

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDHelp(templateId)
    , m_lpszTemplateName(MAKEINTRESOURCEW(static_cast<WORD>(templateId)))
    , m_pParentWnd(parent)
{
}

// The name's pointer is kept, not its text, so the string must stay valid as long as the template
// may be looked up.
CDialog::CDialog(LPCWSTR templateName, CWnd* parent)
    : m_lpszTemplateName(templateName)
    , m_pParentWnd(parent)
{
    if (IS_INTRESOURCE(templateName))
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(templateName));
}

// Derived parts are already gone here, so their overrides miss the messages of this destruction.
CDialog::~CDialog()
{
    if (m_hWnd && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

// A template given to InitModalIndirect wins over a resource name.
LPCDLGTEMPLATE CDialog::FindTemplate()
{
    if (m_lpDialogTemplate)
        return m_lpDialogTemplate;
    return m_lpszTemplateName ? findTemplateResource(m_lpszTemplateName) : nullptr;
}

// Stores the pointer alone; the caller keeps the template alive through DoModal.
BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent)
{
    m_lpDialogTemplate = dialogTemplate;
    m_pParentWnd = parent;
    return dialogTemplate != nullptr;
}

// Takes the given parent, else the main window, and climbs out of child windows: disabling a child
// would leave the frame around it usable.
HWND CDialog::PreModal()
{
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : HWND();
    if (!owner && AfxGetMainWnd())
        owner = AfxGetMainWnd()->m_hWnd;
    // The owner is the top-level window that holds it.
    while (owner && (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD))
        owner = ::GetParent(owner);
    m_hWndTop = owner;
    return owner;
}

BOOL CDialog::CreateDlgIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, HINSTANCE instance)
{
    return createDialogFor(this, dialogTemplate, parent ? parent->m_hWnd : HWND(), instance) ? TRUE : FALSE;
}

void CDialog::PostModal()
{
    m_hWndTop = nullptr;
    if (m_hWnd)
        Detach();
}

// Returns -1 when the template is missing, and also when the window cannot be made, as the result
// starts at -1.
INT_PTR CDialog::DoModal()
{
    LPCDLGTEMPLATE t = FindTemplate();
    if (!t)
        return -1;
    HWND owner = PreModal();
    // Remembered so that an owner which was already disabled, for instance by an outer modal
    // dialog, is not enabled at the end.
    const bool ownerEnabled = owner && ::IsWindowEnabled(owner);
    if (ownerEnabled)
        ::EnableWindow(owner, FALSE);
    m_nModalResult = -1;
    m_bModal = TRUE;
    if (CreateDlgIndirect(t, CWnd::FromHandle(owner), AfxGetResourceHandle())) {
        DWORD flags = MLF_SHOWONIDLE;
        if (GetStyle() & DS_NOIDLEMSG)
            flags |= MLF_NOIDLEMSG;
        RunModalLoop(flags);
        if (m_hWnd)
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    m_bModal = FALSE;
    // The owner is enabled before the dialog is destroyed; otherwise activation would pass to some
    // other window, because a disabled one cannot take it.
    if (ownerEnabled)
        ::EnableWindow(owner, TRUE);
    if (owner && m_hWnd && ::GetActiveWindow() == m_hWnd)
        ::SetActiveWindow(owner);
    if (m_hWnd)
        DestroyWindow();
    PostModal();
    return m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDHelp = templateId;
    m_lpszTemplateName = MAKEINTRESOURCEW(static_cast<WORD>(templateId));
    // A null parent keeps the one given to the constructor.
    if (parent)
        m_pParentWnd = parent;
    LPCDLGTEMPLATE t = FindTemplate();
    return t ? CreateIndirect(t, m_pParentWnd) : FALSE;
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent)
{
    if (!parent && AfxGetMainWnd())
        parent = AfxGetMainWnd();
    m_pParentWnd = parent;
    return CreateDlgIndirect(dialogTemplate, parent, AfxGetResourceHandle());
}

void CDialog::EndDialog(int result)
{
    // Ends the object's own modal loop if one runs; the call below also marks the dialog manager's
    // record.
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL))
        EndModalLoop(result);
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) { }

// The returned value becomes the answer to WM_INITDIALOG: TRUE lets the dialog manager set the
// focus to the first tab stop, FALSE leaves it where an override put it.
BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// BN_CLICKED is 0, so the IDOK and IDCANCEL commands that the dialog manager sends for Enter,
// Escape and WM_CLOSE match here like real clicks.
BOOL CDialog::OnCmdMsg(UINT id, int code)
{
    if (code == BN_CLICKED && id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (code == BN_CLICKED && id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return CWnd::OnCmdMsg(id, code);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}

// Keyboard messages alone go to the dialog manager; the rest take the normal dispatch.
BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST)
        return ::IsDialogMessageW(m_hWnd, msg);
    return FALSE;
}

std::u16string CDialog::GetDlgItemTextW(int id) const
{
    CWnd* item = GetDlgItem(id);
    return item ? item->GetWindowText() : std::u16string();
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // The exchange runs at each UpdateData, in both directions; a control that is already attached
    // is left alone.
    if (control.m_hWnd)
        return;
    HWND item = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (item)
        control.SubclassWindow(item);
}

// ---------------------------------------------------------------------------

CFormView::CFormView(UINT templateId)
    : m_nIDHelp(templateId)
{
}

BOOL CFormView::Create(LPCWSTR, LPCWSTR, DWORD style, const RECT& rect, CWnd* parent, UINT id, void* context)
{
    LPCDLGTEMPLATE t = findTemplateResource(MAKEINTRESOURCEW(static_cast<WORD>(m_nIDHelp)));
    // The template as a child of the frame, without caption or scroll bars.
    platform::mfc::DialogTemplate dt;
    if (!t
        || !platform::mfc::parseDialogTemplate(
            std::span<const BYTE>(reinterpret_cast<const BYTE*>(t), 1u << 20), dt)) {
        // As when a window cannot be made: the view lets itself go.
        PostNcDestroy();
        return FALSE;
    }
    // Made hidden, so that the view can be moved to its place in the frame before it is shown.
    dt.style
        = (dt.style & ~(WS_POPUP | WS_CAPTION | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | DS_CENTER)) | WS_CHILD;
    const std::vector<BYTE> bytes = dt.toBytes();
    auto* cc = static_cast<CCreateContext*>(context);
    // The document is linked before the window exists, so handlers of the first messages can
    // already use it.
    if (cc && cc->m_pCurrentDoc)
        cc->m_pCurrentDoc->AddView(this);
    if (!createDialogFor(this, reinterpret_cast<LPCDLGTEMPLATE>(bytes.data()),
            parent ? parent->m_hWnd : HWND(), AfxGetResourceHandle()))
        return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_ID, static_cast<LONG>(id));
    ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    if (style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return TRUE;
}

void CFormView::OnInitialUpdate()
{
    UpdateData(FALSE);
    CView::OnInitialUpdate();
}

BOOL CFormView::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CFormView::DoDataExchange(CDataExchange*) { }

void CFormView::OnDraw(CDC*) { }

BOOL CFormView::PreTranslateMessage(MSG* msg)
{
    // A hidden view leaves the keys to others.
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && IsWindowVisible())
        return ::IsDialogMessageW(m_hWnd, msg);
    return FALSE;
}

LRESULT CFormView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // FALSE keeps the dialog manager from moving the focus; the controls are filled later, in
    // OnInitialUpdate.
    if (message == WM_INITDIALOG)
        return FALSE;
    return CView::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------

BOOL CButton::Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    platform::mfc::registerControlClasses();
    return CWnd::Create(u"BUTTON", caption, style, rect, parent, id);
}

void CButton::DrawItem(LPDRAWITEMSTRUCT) { }

// Turns the WM_DRAWITEM meant for the parent into a call of DrawItem on the button object, and
// reports it as handled.
BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        if (result)
            *result = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, result);
}

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    platform::mfc::registerControlClasses();
    return CWnd::Create(u"STATIC", text, style, rect, parent, id);
}
