// The application object, its loop, documents, frames and views.
#include <algorithm>

#include "platform/mfc/afxwin.h"
#include "platform/text/codepage.h"
#include "platform/ui/runoptions.h"

// Takes the program from its command line to its exit status and builds the documents, frames and
// views it shows. RunMain stores the arguments, calls the start hooks and enters Run, which hands
// out messages until WM_QUIT. A single-document template makes the document, then the frame, whose
// creation makes the view; a creation context, passed as the window's create parameter, leads the
// view to its document. Commands pass from the active view to the document, the frame and the
// application. Frames and views delete themselves once their window is gone, and a document with
// auto-delete on goes when it closes.
IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)
IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)
IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)
IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

namespace platform::mfc {
void resetWindowsForTests();
}

namespace {

// The one pointer behind AfxGetApp, returned by reference so that the constructor, the destructor
// and resetForTests can assign it. As a local static it can be used by a CWinApp object built
// before main starts.
CWinApp*& theApp()
{
    static CWinApp* app = nullptr;
    return app;
}

std::u16string loadString(UINT id)
{
    // LoadStringW keeps one place of the buffer for the terminator, so a string longer than 511
    // characters is cut.
    WCHAR buffer[512];
    const int n = LoadStringW(AfxGetResourceHandle(), id, buffer, 512);
    // A negative count would become a huge size_t, so it is taken as 0 and gives an empty string.
    return std::u16string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

} // namespace

// ---------------------------------------------------------------------------

CWinApp::CWinApp(LPCWSTR appName)
    : m_pszAppName(appName)
{
    // The application built last becomes the current one, which is why the destructor clears the
    // pointer only if it still names this object.
    theApp() = this;
}

CWinApp::~CWinApp()
{
    // The application owns its templates. One that still has a document clears that document's
    // back pointer in its own destructor.
    for (CDocTemplate* t : m_templates)
        delete t;
    if (theApp() == this)
        theApp() = nullptr;
}

CWinApp* AfxGetApp() { return theApp(); }
CWnd* AfxGetMainWnd() { return theApp() ? theApp()->m_pMainWnd : nullptr; }
HINSTANCE AfxGetInstanceHandle() { return platform::modules::programModule(); }
HINSTANCE AfxGetResourceHandle() { return platform::modules::programModule(); }

// The application's name is the caption and its main window the owner. Before either exists the
// box has an empty caption and no owner, so a failure early in start-up can still be reported.
int AfxMessageBox(LPCWSTR text, UINT type, UINT)
{
    LPCWSTR caption = theApp() && theApp()->m_pszAppName ? theApp()->m_pszAppName : u"";
    CWnd* main = AfxGetMainWnd();
    return MessageBoxW(main ? main->m_hWnd : HWND(), text, caption, type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId)
{
    // The local string must live until the box returns, because the other overload only takes a
    // pointer to its characters.
    const std::u16string text = loadString(stringId);
    return AfxMessageBox(text.c_str(), type, helpId);
}

// The base hooks do nothing and succeed. RunMain enters the loop only if both return TRUE, and
// calls ExitInstance in either case.
BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

// FALSE means no idle work is left, so Run stops polling and waits in GetMessageW. Temporary
// objects are freed here, with the queue empty, so one fetched in a handler must not be kept for
// later messages.
BOOL CWinApp::OnIdle(LONG)
{
    platform::mfc::freeTemporaryObjects();
    return FALSE;
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) { return AfxPreTranslateMessage(msg); }

int CWinApp::Run()
{
    MSG msg {};
    LONG idleCount = 0;
    for (;;) {
        // Peeking leaves the message in the queue. An OnIdle override that returns TRUE is called
        // again with a count one higher, until it returns FALSE or a message arrives.
        while (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
            if (!OnIdle(idleCount++))
                break;
        // GetMessageW returns 0 for WM_QUIT, whose wParam is the value given to PostQuitMessage;
        // the main frame posts 0 in OnDestroy.
        if (!GetMessageW(&msg, nullptr, 0, 0))
            return static_cast<int>(msg.wParam);
        // A message consumed here must not be translated or dispatched as well, or it would take
        // effect twice.
        if (!PreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        idleCount = 0;
    }
}

void CWinApp::SetRegistryKey(LPCWSTR key)
{
    m_registryKey = key ? key : u"";
    // The pointer refers to the member's own buffer, so the caller's key need not outlive the
    // call, but an earlier value of this pointer must not be used after it.
    m_pszRegistryKey = m_registryKey.c_str();
}

void CWinApp::LoadStdProfileSettings(UINT maxMru) { m_nMaxMru = maxMru; }

// Ownership passes to the application, whose destructor deletes the template: it must come from
// new and be added only once.
void CWinApp::AddDocTemplate(CDocTemplate* docTemplate) { m_templates.push_back(docTemplate); }

void CWinApp::CloseAllDocuments(BOOL endSession)
{
    for (CDocTemplate* t : m_templates)
        t->CloseAllDocuments(endSession);
}

void CCommandLineInfo::ParseParam(LPCWSTR param, BOOL flag, BOOL)
{
    // The first word that is not a flag becomes the file name and changes the command to FileOpen,
    // which ProcessShellCommand answers with FALSE. Flags are left to overrides.
    if (!flag && m_strFileName.empty()) {
        m_strFileName = param;
        m_nShellCommand = FileOpen;
    }
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info)
{
    const std::vector<std::u16string> words
        = platform::mfc::splitCommandLine(m_lpCmdLine ? m_lpCmdLine : u"");
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Both "-x" and "/x" reach ParseParam as "x" with the flag set; a lone "-" arrives as an
        // empty flag.
        const bool flag = !words[i].empty() && (words[i][0] == u'-' || words[i][0] == u'/');
        const std::u16string param = flag ? words[i].substr(1) : words[i];
        info.ParseParam(param.c_str(), flag, i + 1 == words.size());
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info)
{
    if (info.m_nShellCommand != CCommandLineInfo::FileNew)
        return FALSE;
    OnFileNew();
    // OnFileNew returns nothing, so success is read from the main window, which OpenDocumentFile
    // sets when it has made the first frame.
    return m_pMainWnd != nullptr;
}

void CWinApp::OnFileNew()
{
    // A null path asks the template for a new document. Without a template nothing happens.
    if (CDocTemplate* t = GetFirstDocTemplate())
        t->OpenDocumentFile(nullptr);
}

BOOL CWinApp::OnCmdMsg(UINT id, int code)
{
    // The application comes last on the route in CFrameWnd::OnCmdMsg, so a view, document or frame
    // can take File New before this default does.
    if (code == 0 && id == ID_FILE_NEW) {
        OnFileNew();
        return TRUE;
    }
    return CCmdTarget::OnCmdMsg(id, code);
}

int CWinApp::RunMain(int argc, char** argv)
{
    m_hInstance = platform::modules::programModule();
    // The loop below starts at 1, so the program's own name does not show up among the words
    // ParseCommandLine reads.
    std::vector<std::u16string> args;
    // The host hands the arguments over in UTF-8 (a destination's street
    // name, a device path with umlauts).
    for (int i = 1; i < argc; ++i)
        args.push_back(platform::fromUtf8(argv[i]));
    // Joining adds quotes so that splitting later finds the same words: the arguments a b and c
    // become "a b" c.
    m_cmdLine = platform::mfc::joinCommandLine(args);
    m_lpCmdLine = m_cmdLine.c_str();
    int status = 0;
    // The command line has to be in place by now, since InitInstance may parse it. If
    // InitApplication fails, InitInstance is not called.
    if (InitApplication() && InitInstance())
        status = Run();
    const int exitStatus = ExitInstance();
    // A status other than zero from the loop wins; otherwise the result of ExitInstance is the
    // program's status.
    return status ? status : exitStatus;
}

// ---------------------------------------------------------------------------

namespace platform::mfc {

// An argument is quoted when it is empty or holds a blank or a quote; inside
// quotes a quote is written as \" and the backslashes before a quote (or
// before the closing one) are doubled, so that splitting gives it back.
std::u16string joinCommandLine(const std::vector<std::u16string>& args)
{
    std::u16string line;
    for (const std::u16string& arg : args) {
        // An empty first argument has already left two quotes in the line, so this test still puts
        // a blank before the second.
        if (!line.empty())
            line += u' ';
        // Backslashes alone need no quotes, because splitCommandLine halves them only in front of
        // a quote.
        if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) {
            line += arg;
            continue;
        }
        line += u'"';
        // Backslashes are held back until the next character shows whether they must be doubled.
        std::size_t backslashes = 0;
        for (char16_t c : arg) {
            if (c == u'\\') {
                ++backslashes;
                continue;
            }
            // One backslash before a quote gives 1 * 2 + 1 = 3 backslashes and the quote, which
            // splitting reads as one backslash and a literal quote. Before another character the
            // count is unchanged.
            line.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, u'\\');
        line += u'"';
    }
    return line;
}

std::vector<std::u16string> splitCommandLine(std::u16string_view line)
{
    std::vector<std::u16string> words;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        // Testing for the end after the blanks are skipped keeps trailing blanks from adding an
        // empty word.
        if (i == line.size())
            return words;
        // The word exists before its first character is read, so "" yields an empty word. The
        // reference stays valid because no other word is added until this one ends.
        std::u16string& word = words.emplace_back();
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == u'"') {
                // 2n backslashes and a quote: n backslashes, and the quote
                // opens or closes; 2n + 1: n backslashes and a quote.
                word.append(backslashes / 2, u'\\');
                if (backslashes % 2)
                    word += u'"';
                else
                    quoted = !quoted;
                ++i;
            } else {
                // These backslashes stand before an ordinary character or the end and are kept as
                // they are. The character itself waits for the next pass, so that a blank after a
                // backslash can still end the word.
                word.append(backslashes, u'\\');
                if (backslashes == 0 && i < line.size())
                    word += line[i++];
            }
        }
    }
}

} // namespace platform::mfc

// ---------------------------------------------------------------------------

CDocument::~CDocument()
{
    // A view can outlive its document; with the pointer cleared, ~CView does not call RemoveView
    // on a deleted object.
    for (CView* v : m_views)
        v->m_pDocument = nullptr;
}

BOOL CDocument::OnNewDocument() { return TRUE; }

void CDocument::OnCloseDocument()
{
    const BOOL autoDelete = m_bAutoDelete;
    // Destroying a frame deletes its views, and each of them calls RemoveView. With auto-delete
    // off, the last one does not start this close a second time.
    m_bAutoDelete = FALSE;
    // The frames are gathered first, each once, because destroying them shrinks m_views.
    std::vector<CFrameWnd*> frames;
    for (CView* v : m_views)
        if (CFrameWnd* f = v->GetParentFrame();
            f && std::find(frames.begin(), frames.end(), f) == frames.end())
            frames.push_back(f);
    for (CFrameWnd* f : frames)
        f->DestroyWindow();
    m_bAutoDelete = autoDelete;
    // The template has to let go before the deletion, or it would keep a dead pointer and refuse
    // to open another document.
    if (m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
    if (m_bAutoDelete)
        delete this;
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject)
{
    // OnUpdate may add or remove views, so the walk goes over a copy. A null sender leaves no view
    // out.
    const std::vector<CView*> views = m_views;
    for (CView* v : views)
        if (v != sender)
            v->OnUpdate(sender, hint, hintObject);
}

void CDocument::AddView(CView* view)
{
    if (std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
    view->m_pDocument = this;
}

// With auto-delete on, removing the last view deletes the document, so the caller must not use it
// afterwards.
void CDocument::RemoveView(CView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    view->m_pDocument = nullptr;
    // A document whose last view goes closes with it.
    if (m_views.empty() && m_bAutoDelete)
        OnCloseDocument();
}

POSITION CDocument::GetFirstViewPosition() const
{
    if (m_views.empty())
        return nullptr;
    // A position points to this one index inside the document, so only one walk can run at a time:
    // starting a second restarts the first.
    m_position = 0;
    return &m_position;
}

CView* CDocument::GetNextView(POSITION& pos) const
{
    if (!pos || *pos >= m_views.size()) {
        pos = nullptr;
        return nullptr;
    }
    CView* v = m_views[(*pos)++];
    // The position turns null together with the last view, which ends a "while (pos)" loop. With
    // two views the first call leaves index 1 and the second leaves null.
    if (*pos >= m_views.size())
        pos = nullptr;
    return v;
}

BOOL CDocument::OnCmdMsg(UINT id, int code) { return CCmdTarget::OnCmdMsg(id, code); }

// ---------------------------------------------------------------------------

CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTW& cs)
{
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, nullptr, GetSysColorBrush(COLOR_WINDOW));
    // Whatever style the caller passes, the frame is a top-level window without a caption.
    cs.style &= ~(WS_CAPTION | WS_CHILD);
    return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context)
{
    m_nIDHelp = id;
    const std::u16string full = loadString(id);
    // The title is the first line of the resource string; without a line break, find returns npos
    // and the whole string is taken.
    m_strTitle = full.substr(0, full.find(u'\n'));
    m_pCreateContext = context;
    // The frame is made as large as the screen but hidden, so nothing shows before
    // InitialUpdateFrame has updated the views. The context arrives in OnCreate as lpCreateParams.
    const BOOL ok
        = CreateEx(0, nullptr, m_strTitle.c_str(), style & ~WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
            GetSystemMetrics(SM_CYSCREEN), parent ? parent->m_hWnd : HWND(), nullptr, context);
    // The context is a local variable of CreateNewFrame, so the pointer must not remain after
    // creation.
    m_pCreateContext = nullptr;
    return ok;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs)
{
    auto* context = static_cast<CCreateContext*>(cs ? cs->lpCreateParams : nullptr);
    // Returning -1 makes the window's creation fail, and with it LoadFrame.
    if (!OnCreateClient(cs, context))
        return -1;
    return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context)
{
    if (context && context->m_pNewViewClass)
        return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id)
{
    if (!context || !context->m_pNewViewClass)
        return nullptr;
    CObject* object = context->m_pNewViewClass->CreateObject();
    auto* view = dynamic_cast<CWnd*>(object);
    if (!view) {
        delete object;
        return nullptr;
    }
    CRect client;
    GetClientRect(&client);
    // The id is what RecalcLayout later looks for, and the context passed on lets CView::OnCreate
    // join the document.
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, id, context))
        return nullptr; // a view deletes itself when its creation fails
    return view;
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify)
{
    CView* old = m_pViewActive;
    if (view == old)
        return;
    // The new view is stored before either call, so a handler that asks the frame already finds
    // it.
    m_pViewActive = view;
    if (notify && old)
        old->OnActivateView(FALSE, view, old);
    if (notify && view)
        view->OnActivateView(TRUE, view, old);
}

CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::RecalcLayout(BOOL)
{
    HWND pane = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_IDW_PANE_FIRST));
    if (!pane)
        return;
    CRect client;
    GetClientRect(&client);
    ::MoveWindow(pane, 0, 0, client.Width(), client.Height(), TRUE);
}

void CFrameWnd::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    RecalcLayout();
}

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL makeVisible)
{
    CView* view = m_pViewActive;
    // A frame without an active view makes its first pane the active view
    // before the views take their first update (so they find the frame's
    // document), and tells it of its activation afterwards.
    bool activatedHere = false;
    if (!view) {
        if (CWnd* pane = GetDlgItem(static_cast<int>(AFX_IDW_PANE_FIRST));
            pane && pane->IsKindOf(RUNTIME_CLASS(CView))) {
            // The pointer is set directly, without SetActiveView, to put off the notice until the
            // updates below are done.
            view = static_cast<CView*>(pane);
            m_pViewActive = view;
            activatedHere = true;
        }
    }
    if (doc) {
        POSITION pos = doc->GetFirstViewPosition();
        while (pos)
            if (CView* v = doc->GetNextView(pos); v && v->GetParentFrame() == this)
                v->OnInitialUpdate();
    } else if (view) {
        view->OnInitialUpdate();
    }
    // SetActiveView would return at once for a view that is already stored, so the notice is sent
    // by hand. In the other branch it acts only if an update has changed the active view
    // meanwhile.
    if (activatedHere && m_pViewActive == view)
        view->OnActivateView(TRUE, view, nullptr);
    else if (view)
        SetActiveView(view);
    RecalcLayout();
    if (makeVisible) {
        ShowWindow(SW_SHOW);
        UpdateWindow();
    }
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code)
{
    if (m_pViewActive && m_pViewActive->OnCmdMsg(id, code))
        return TRUE;
    // The document is reached through the active view, so without one the command goes straight to
    // the frame.
    if (CDocument* doc = GetActiveDocument(); doc && doc->OnCmdMsg(id, code))
        return TRUE;
    if (CWnd::OnCmdMsg(id, code))
        return TRUE;
    if (CWinApp* app = AfxGetApp(); app && app->OnCmdMsg(id, code))
        return TRUE;
    return FALSE;
}

void CFrameWnd::OnClose()
{
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        if (CDocument* doc = GetActiveDocument()) {
            // This destroys the frames of the document's views, this one among them, so no member
            // may be used after the call.
            doc->OnCloseDocument();
            return;
        }
        // A main frame that shows no view of a document still ends the
        // program's documents first: their close is not skipped, and none
        // outlives the program.
        const HWND self = m_hWnd;
        // Closing the documents may delete this frame, so only the saved handle is used from here
        // on.
        app->CloseAllDocuments(FALSE);
        if (IsWindow(self))
            ::DestroyWindow(self);
        return;
    }
    DestroyWindow();
}

void CFrameWnd::OnDestroy()
{
    // An unattended run's screenshot, unless --quit-after took it already.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this)
        platform::ui::takeRunScreenshot();
    // The view is about to go as well, so it is dropped without a notice.
    if (m_pViewActive)
        SetActiveView(nullptr, FALSE);
    CWnd::OnDestroy();
    // The main window pointer is still set here, because PostNcDestroy clears it later; the
    // message posted below ends Run.
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this)
        PostQuitMessage(0);
}

void CFrameWnd::OnActivate(UINT state, CWnd* other, BOOL minimized)
{
    CWnd::OnActivate(state, other, minimized);
}

void CFrameWnd::OnSettingChange(UINT flags, LPCWSTR section) { CWnd::OnSettingChange(flags, section); }

// The window's last call. AfxGetMainWnd must not return a deleted frame, so the pointer goes
// first; the frame has to come from new.
void CFrameWnd::PostNcDestroy()
{
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    delete this;
}

// ---------------------------------------------------------------------------

CView::~CView()
{
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCTW& cs)
{
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, nullptr, GetSysColorBrush(COLOR_WINDOW));
    return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT cs)
{
    if (CWnd::OnCreate(cs) == -1)
        return -1;
    auto* context = static_cast<CCreateContext*>(cs ? cs->lpCreateParams : nullptr);
    if (context && context->m_pCurrentDoc)
        context->m_pCurrentDoc->AddView(this);
    return 0;
}

CFrameWnd* CView::GetParentFrame() const
{
    // The search climbs from the parent, so a view nested in other windows finds its nearest
    // frame. Windows without a permanent object are passed over.
    for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h))
        if (CWnd* w = FromHandlePermanent(h); w && w->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
            return static_cast<CFrameWnd*>(w);
    return nullptr;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }
void CView::OnActivateView(BOOL activate, CView*, CView*)
{
    if (activate && IsWindowVisible())
        SetFocus();
}
void CView::OnDraw(CDC*) { }

void CView::OnPaint()
{
    CPaintDC dc(this);
    OnDraw(&dc);
}

void CView::OnDestroy()
{
    // The frame must forget the view before PostNcDestroy deletes it, and the search needs the
    // window still in its tree, so this comes first.
    if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() == this)
        frame->SetActiveView(nullptr, FALSE);
    CWnd::OnDestroy();
}

void CView::PostNcDestroy() { delete this; }

// ---------------------------------------------------------------------------

CDocTemplate::CDocTemplate(
    UINT id, const CRuntimeClass* docClass, const CRuntimeClass* frameClass, const CRuntimeClass* viewClass)
    : m_nIDResource(id)
    , m_pDocClass(docClass)
    , m_pFrameClass(frameClass)
    , m_pViewClass(viewClass)
{
}

CDocTemplate::~CDocTemplate() = default;

BOOL CDocTemplate::GetDocString(std::u16string& out, DocStringIndex index) const
{
    const std::u16string all = loadString(m_nIDResource);
    std::size_t start = 0;
    // Fields are separated by line breaks. In "A\nB\nC" index 1 skips one break, so start is 2 and
    // the field is B.
    for (int i = 0; i < index; ++i) {
        start = all.find(u'\n', start);
        if (start == std::u16string::npos) {
            out.clear();
            return FALSE;
        }
        ++start;
    }
    out = all.substr(start, all.find(u'\n', start) - start);
    // An empty field counts as missing, although out has been set.
    return !out.empty();
}

CDocument* CDocTemplate::CreateNewDocument()
{
    CObject* object = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
    auto* doc = dynamic_cast<CDocument*>(object);
    if (!doc) {
        delete object;
        return nullptr;
    }
    doc->m_pDocTemplate = this;
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd*)
{
    // The context may live on the stack, because the frame and its view are created before
    // LoadFrame returns.
    CCreateContext context;
    context.m_pCurrentDoc = doc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    CObject* object = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
    auto* frame = dynamic_cast<CFrameWnd*>(object);
    if (!frame) {
        delete object;
        return nullptr;
    }
    if (!frame->LoadFrame(m_nIDResource, WS_VISIBLE, nullptr, &context))
        return nullptr; // the frame deleted itself
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible)
{
    frame->InitialUpdateFrame(doc, makeVisible);
}

void CDocTemplate::RemoveDocument(CDocument* doc)
{
    if (doc->m_pDocTemplate == this)
        doc->m_pDocTemplate = nullptr;
}

CSingleDocTemplate::CSingleDocTemplate(
    UINT id, const CRuntimeClass* docClass, const CRuntimeClass* frameClass, const CRuntimeClass* viewClass)
    : CDocTemplate(id, docClass, frameClass, viewClass)
{
}

CSingleDocTemplate::~CSingleDocTemplate()
{
    // The document may outlive its template, and closing it must not call a deleted one.
    if (m_pOnlyDoc)
        m_pOnlyDoc->m_pDocTemplate = nullptr;
}

void CSingleDocTemplate::CloseAllDocuments(BOOL)
{
    if (m_pOnlyDoc)
        m_pOnlyDoc->OnCloseDocument();
}

void CSingleDocTemplate::RemoveDocument(CDocument* doc)
{
    CDocTemplate::RemoveDocument(doc);
    if (m_pOnlyDoc == doc)
        m_pOnlyDoc = nullptr;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(LPCWSTR path, BOOL makeVisible)
{
    // Only new documents are made, one at a time: a path, or a document still open, gives null.
    if (path || m_pOnlyDoc)
        return nullptr;
    CDocument* doc = CreateNewDocument();
    if (!doc)
        return nullptr;
    m_pOnlyDoc = doc;
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    if (!frame) {
        RemoveDocument(doc);
        delete doc;
        return nullptr;
    }
    CWinApp* app = AfxGetApp();
    // Only the first frame becomes the main window, the one whose end posts the quit message.
    if (app && !app->m_pMainWnd)
        app->m_pMainWnd = frame;
    std::u16string title;
    GetDocString(title, docName);
    doc->SetTitle(title.c_str());
    if (!doc->OnNewDocument()) {
        // Destroying the frame deletes its view, whose RemoveView closes a document with
        // auto-delete on. Deleting the document here too would do it twice.
        frame->DestroyWindow();
        return nullptr;
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}

// ---------------------------------------------------------------------------

namespace platform::mfc {

void resetForTests()
{
    resetWindowsForTests();
    // Only the pointer is cleared; the application object is left to its owner.
    theApp() = nullptr;
}

} // namespace platform::mfc
