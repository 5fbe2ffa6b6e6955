/*
 * Exercises an MFC-style framework from the outside: application start, documents and views,
 * command lines, dialogs, message reflection, drawing, time spans and refused window creation.
 * Small subclasses append a line to a log or count calls in their overrides, then pass on to the
 * base class or answer for themselves, and the tests compare the result with an exact expected
 * sequence. Calls that block, such as Run and DoModal, are steered by steps queued on the driver
 * beforehand, which run while the message loop is pumping. MfcTest resets the framework around
 * each test, because the application object, registered dialogs and handle maps are shared state.
 */
#include "platform/mfc/afxwin.h"
#include "platform/mfc/winctl.h"
#include "platform/text/codepage.h"
#include "testsupport/platform/bmpwriter.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/uidriver.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// CRect. Inside the unnamed namespace below it would not be found, and a failed comparison would
// not print the four edges.
void PrintTo(const CRect& r, std::ostream* os)
{
    *os << "[" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
}

namespace {

// Null means that logging is off. A test that wants the log points this at its own m_order, so
// classes such as OrderView can also be used where nobody reads the order.
std::vector<std::string>* g_order = nullptr;
void note(const std::string& s)
{
    if (g_order)
        g_order->push_back(s);
}

class MfcTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the reset already has a live fixture and
    // driver around it.
    MfcTest() { platform::mfc::resetForTests(); }
    ~MfcTest() override
    {
        // Cleared before the reset, so that objects which end during it cannot write to m_order,
        // which dies with this fixture.
        g_order = nullptr;
        platform::mfc::resetForTests();
    }
    testsupport::UiFixture m_fixture;
    // Must be declared after m_fixture: members are initialised in declaration order and destroyed
    // in reverse, so the driver never outlives the fixture it refers to.
    testsupport::UiDriver m_driver { m_fixture };
    std::vector<std::string> m_order;
};

// ---------------------------------------------------------------------------
// Documents, frames and views.

class OrderDoc : public CDocument {
    DECLARE_DYNCREATE(OrderDoc)
public:
    OrderDoc() { note("doc"); }
    ~OrderDoc() override { note("~doc"); }
    void OnCloseDocument() override
    {
        note("OnCloseDocument");
        CDocument::OnCloseDocument();
    }
    BOOL OnNewDocument() override
    {
        note("OnNewDocument");
        return TRUE;
    }
    // Claims a single command and leaves the rest to the base. Returning TRUE ends the routing, so
    // the log tells which object a command stopped at.
    BOOL OnCmdMsg(UINT id, int code) override
    {
        if (id == 0x5FE2) {
            note("doc cmd");
            return TRUE;
        }
        return CDocument::OnCmdMsg(id, code);
    }
};
IMPLEMENT_DYNCREATE(OrderDoc, CDocument)

class OrderFrame : public CFrameWnd {
    DECLARE_DYNCREATE(OrderFrame)
public:
    OrderFrame() { note("frame"); }

protected:
    int OnCreate(LPCREATESTRUCT cs) override
    {
        // Logged before the base call, because the base creates the view inside it. Logged
        // afterwards, the entry would come behind "view".
        note("frame OnCreate");
        return CFrameWnd::OnCreate(cs);
    }
};
IMPLEMENT_DYNCREATE(OrderFrame, CFrameWnd)

class OrderView : public CView {
    DECLARE_DYNCREATE(OrderView)
public:
    OrderView() { note("view"); }
    BOOL OnCmdMsg(UINT id, int code) override
    {
        if (id == 0x5FE1) {
            note("view cmd");
            return TRUE;
        }
        return CView::OnCmdMsg(id, code);
    }
    std::vector<LPARAM> m_hints;

protected:
    void OnInitialUpdate() override
    {
        // The frame's first pane is its active view already.
        CFrameWnd* frame = GetParentFrame();
        // The text records the call and also whether the frame already knew this view as active at
        // that moment, which a check after the start could no longer tell.
        note(frame && frame->GetActiveView() == this ? "OnInitialUpdate active" : "OnInitialUpdate");
        CView::OnInitialUpdate();
    }
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override
    {
        m_hints.push_back(hint);
        CView::OnUpdate(sender, hint, object);
    }
    void OnActivateView(BOOL activate, CView* a, CView* d) override
    {
        // GetRuntimeClass is virtual, so SecondView, which inherits this override, logs its own
        // name. The log can thus tell the two views apart.
        note(std::string(activate ? "activate " : "deactivate ") + GetRuntimeClass()->m_lpszClassName);
        CView::OnActivateView(activate, a, d);
    }
};
IMPLEMENT_DYNCREATE(OrderView, CView)

class SecondView : public OrderView {
    // The runtime class is all this adds. It gives CreateView something different to instantiate
    // and the log a different name, while the behaviour stays that of OrderView.
    DECLARE_DYNCREATE(SecondView)
};
IMPLEMENT_DYNCREATE(SecondView, OrderView)

class MissingFormView : public CFormView {
    // No test registers a dialog 4711, so an object of this class can be constructed but its
    // window cannot be created.
    DECLARE_DYNCREATE(MissingFormView)
public:
    MissingFormView()
        : CFormView(4711)
    {
    }
};
IMPLEMENT_DYNCREATE(MissingFormView, CFormView)

// A form that draws: counts its OnDraw calls.
class DrawingFormView : public CFormView {
    DECLARE_DYNCREATE(DrawingFormView)
public:
    DrawingFormView()
        : CFormView(4712)
    {
    }
    int m_draws = 0;

protected:
    void OnDraw(CDC* dc) override
    {
        if (dc)
            ++m_draws;
    }
};
IMPLEMENT_DYNCREATE(DrawingFormView, CFormView)

class TestApp : public CWinApp {
public:
    // A null view class is allowed and gives a frame without a view.
    explicit TestApp(const CRuntimeClass* viewClass = RUNTIME_CLASS(OrderView))
        : CWinApp(u"Test app")
        , m_viewClass(viewClass)
    {
    }
    const CRuntimeClass* m_viewClass;
    BOOL InitInstance() override
    {
        // The string must be registered before the document starts. Its parts are split at the
        // line break: "Trip" becomes the frame's title and "TripDoc" the document's.
        platform::modules::registerProgramStrings({ { 128, u"Trip\nTripDoc" } });
        AddDocTemplate(
            new CSingleDocTemplate(128, RUNTIME_CLASS(OrderDoc), RUNTIME_CLASS(OrderFrame), m_viewClass));
        CCommandLineInfo info;
        ParseCommandLine(info);
        // Without arguments the parsed command stays FileNew, and processing that is what creates
        // the document, the frame and the view. A FALSE from here makes the start fail.
        return ProcessShellCommand(info);
    }
    BOOL OnCmdMsg(UINT id, int code) override
    {
        if (id == ID_APP_ABOUT) {
            note("app cmd");
            return TRUE;
        }
        return CWinApp::OnCmdMsg(id, code);
    }
};

TEST_F(MfcTest, SingleDocumentStartsInOrderAndClosingTheFrameEndsRun)
{
    // Set before the application exists, so that no construction can slip past the log.
    g_order = &m_order;
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    // The document comes first, then the frame, whose creation makes the view. Only when all three
    // exist is the document told that it is new, then the view gets its first update and last its
    // activation.
    EXPECT_EQ(m_order,
        (std::vector<std::string> { "doc", "frame", "frame OnCreate", "view", "OnNewDocument",
            "OnInitialUpdate active", "activate OrderView" }));
    auto* frame = static_cast<CFrameWnd*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsKindOf(RUNTIME_CLASS(CFrameWnd)));
    EXPECT_EQ(frame->GetWindowText(), u"Trip");
    EXPECT_EQ(frame->GetActiveDocument()->GetTitle(), u"TripDoc");
    CView* view = frame->GetActiveView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetDlgCtrlID(), static_cast<int>(AFX_IDW_PANE_FIRST));
    CRect client, viewRect;
    frame->GetClientRect(&client);
    view->GetClientRect(&viewRect);
    // Both rectangles are in their own window's client coordinates and start at 0,0, so this
    // compares sizes: the view fills the frame.
    EXPECT_EQ(client, viewRect);
    EXPECT_TRUE(frame->IsWindowVisible());

    m_order.clear();
    // Queued before Run, which does not return until the loop ends. The close is posted so that it
    // arrives through that loop like a user's.
    m_driver.then([&] { frame->PostMessage(WM_CLOSE); });
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    // One close and one destruction, and no "deactivate" entry: closing the frame does not go
    // through SetActiveView. The frame has deleted itself by now, so the local pointers to it and
    // to its view must not be used any more.
    EXPECT_EQ(m_order, (std::vector<std::string> { "OnCloseDocument", "~doc" }));
}

TEST_F(MfcTest, AMainFrameWithoutAViewStillClosesItsDocument)
{
    g_order = &m_order;
    TestApp app(nullptr);
    ASSERT_TRUE(app.InitInstance());
    auto* frame = static_cast<CFrameWnd*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    // The active document is reached through the active view, so there is none here although the
    // document exists. The closing below must therefore find it by another way.
    EXPECT_EQ(frame->GetActiveDocument(), nullptr);
    m_order.clear();
    m_driver.then([&] { frame->PostMessage(WM_CLOSE); });
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(m_order, (std::vector<std::string> { "OnCloseDocument", "~doc" }));
}

TEST_F(MfcTest, SecondViewActivationUpdatesAndCommandRouting)
{
    g_order = &m_order;
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    auto* frame = static_cast<CFrameWnd*>(app.m_pMainWnd);
    auto* first = static_cast<OrderView*>(frame->GetActiveView());
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(SecondView);
    // Ties the new view to the document. Without this UpdateAllViews further down would not reach
    // it.
    context.m_pCurrentDoc = frame->GetActiveDocument();
    // A form view without its template is no view (and no leak).
    CCreateContext noTemplate;
    noTemplate.m_pNewViewClass = RUNTIME_CLASS(MissingFormView);
    EXPECT_EQ(frame->CreateView(&noTemplate, 0), nullptr);
    // A form view paints through OnDraw, as every view does.
    platform::mfc::DialogTemplate form;
    // A form view lives inside the frame, so its template is a child, unlike the popup template of
    // the dialogs below.
    form.style = WS_CHILD;
    form.cx = 40;
    form.cy = 40;
    platform::mfc::registerDialog(4712, form);
    CCreateContext drawing;
    drawing.m_pNewViewClass = RUNTIME_CLASS(DrawingFormView);
    auto* drawn = static_cast<DrawingFormView*>(frame->CreateView(&drawing, 0));
    ASSERT_NE(drawn, nullptr);
    drawn->ShowWindow(SW_SHOW);
    drawn->Invalidate();
    // UpdateWindow paints at once, without a message loop. Showing and invalidating before it
    // merge into one pending paint, hence exactly one OnDraw call.
    drawn->UpdateWindow();
    EXPECT_EQ(drawn->m_draws, 1);
    // The view deletes itself with its window, so the pointer is dead after this line.
    drawn->DestroyWindow();
    auto* second = static_cast<SecondView*>(frame->CreateView(&context, 0));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->GetRuntimeClass()->m_lpszClassName, "SecondView");
    m_order.clear();
    // The old view is told that it loses the activation before the new one hears that it gets it.
    frame->SetActiveView(second);
    EXPECT_EQ(m_order, (std::vector<std::string> { "deactivate OrderView", "activate SecondView" }));

    first->m_hints.clear();
    second->m_hints.clear();
    // The first argument names the view that made the change. It is left out of the update, as it
    // already shows the new state, so only the second view records hint 2.
    frame->GetActiveDocument()->UpdateAllViews(first, 2);
    EXPECT_TRUE(first->m_hints.empty());
    EXPECT_EQ(second->m_hints, std::vector<LPARAM> { 2 });

    // A command the frame does not handle: the active view, the document,
    // then the application.
    m_order.clear();
    // FALSE changes the active view without the activation entries, which would otherwise spoil
    // the exact comparison below.
    frame->SetActiveView(first, FALSE);
    // Each of the three commands is claimed by just one class, so each entry proves that the
    // objects asked earlier let the command pass. A zero high word and a zero LPARAM make it look
    // like a menu command, not a control's notification.
    for (UINT id : { 0x5FE1u, 0x5FE2u, ID_APP_ABOUT })
        frame->SendMessage(WM_COMMAND, id, 0);
    EXPECT_EQ(m_order, (std::vector<std::string> { "view cmd", "doc cmd", "app cmd" }));
    // This application never runs, so no loop closes the frame and the test has to destroy it.
    frame->DestroyWindow();
}

// Records its command line and quits with a code of its own.
class QuitApp : public CWinApp {
public:
    QuitApp()
        : CWinApp(u"Quitter")
    {
    }
    std::u16string m_seen;
    BOOL InitInstance() override
    {
        m_seen = m_lpCmdLine;
        // Posted before the loop has started. Run then meets the quit message and hands its code,
        // 3, back through RunMain.
        PostQuitMessage(3);
        return TRUE;
    }
};

TEST_F(MfcTest, RunMainJoinsTheArgumentsAndReturnsTheQuitCode)
{
    QuitApp app;
    // Constructing the object is enough to make it the current application; no call is needed.
    EXPECT_EQ(AfxGetApp(), &app);
    // The host's arguments are UTF-8: "ü" and "ß" arrive as one character
    // each.
    char a0[] = "prog", a1[] = "-x", a2[] = "my file.txt", a3[] = "Mühlenau|Hauptstraße";
    char* argv[] = { a0, a1, a2, a3, nullptr };
    // The program name in argv[0] is dropped. Of the rest only the argument with a blank gets
    // quotes, so the bar in the last one passes as it is.
    EXPECT_EQ(app.RunMain(4, argv), 3);
    EXPECT_EQ(app.m_seen, u"-x \"my file.txt\" Mühlenau|Hauptstraße");
    CCommandLineInfo info;
    app.ParseCommandLine(info);
    // The unknown switch -x is skipped and the first plain argument becomes the file name, without
    // its quotes. The second plain argument does not replace it.
    EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::FileOpen);
    EXPECT_EQ(info.m_strFileName, u"my file.txt");
    EXPECT_FALSE(app.ProcessShellCommand(info)); // only FileNew

    // A program that took its own arguments leaves the framework the rest.
    app.m_lpCmdLine = u"";
    CCommandLineInfo none;
    app.ParseCommandLine(none);
    EXPECT_EQ(none.m_nShellCommand, CCommandLineInfo::FileNew);

    testsupport::MessageBoxCapture boxes;
    // The answer must be there before the box opens, since AfxMessageBox returns it directly. No
    // caption is passed below, so the application's name is used.
    boxes.answer(IDNO);
    EXPECT_EQ(AfxMessageBox(u"Sure?", MB_YESNO), IDNO);
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.calls()[0].caption, u"Quitter");
}

TEST(CommandLine, JoinQuotesWhatSplitGivesBack)
{
    // Arguments, and the line the device's rules make of each alone.
    const std::pair<std::u16string, std::u16string> cases[] = {
        { u"plain", u"plain" },
        { u"build/try", u"build/try" },
        { u"my shots", u"\"my shots\"" },
        { u"", u"\"\"" },
        { u"tab\there", u"\"tab\there\"" },
        { u"say \"hi\"", u"\"say \\\"hi\\\"\"" },
        { u"a\"b", u"\"a\\\"b\"" },
        { u"C:\\dir\\", u"C:\\dir\\" },
        { u"C:\\my dir\\", u"\"C:\\my dir\\\\\"" },
        { u"\\\\server\\a b", u"\"\\\\server\\a b\"" },
    };
    std::vector<std::u16string> all;
    for (const auto& [arg, line] : cases) {
        EXPECT_EQ(platform::mfc::joinCommandLine({ arg }), line) << platform::toUtf8(arg);
        EXPECT_EQ(platform::mfc::splitCommandLine(line), std::vector<std::u16string> { arg })
            << platform::toUtf8(line);
        all.push_back(arg);
    }
    // Joining all cases at once also checks the separators, and that the empty argument keeps its
    // place in the list.
    EXPECT_EQ(platform::mfc::splitCommandLine(platform::mfc::joinCommandLine(all)), all);

    // Lines typed by hand: runs of blanks, quotes inside a word, a backslash
    // that precedes no quote.
    EXPECT_EQ(platform::mfc::splitCommandLine(u"  a   b\t c  "),
        (std::vector<std::u16string> { u"a", u"b", u"c" }));
    // A quote inside a word only switches the meaning of blanks and does not end the word, so the
    // z after the closing quote still belongs to it.
    EXPECT_EQ(
        platform::mfc::splitCommandLine(u"--dir=\"x y\"z"), std::vector<std::u16string> { u"--dir=x yz" });
    // Two backslashes before a quote give one backslash, and the quote then opens a quoted part.
    // The single backslash in a\b stays, as no quote follows it.
    EXPECT_EQ(platform::mfc::splitCommandLine(u"a\\b \\\\\"c d\""),
        (std::vector<std::u16string> { u"a\\b", u"\\c d" }));
    // A missing closing quote is tolerated: the argument runs to the end of the line.
    EXPECT_EQ(platform::mfc::splitCommandLine(u"\"open"), std::vector<std::u16string> { u"open" });
    // An empty line has no arguments at all, whereas a pair of quotes is one empty argument, as in
    // the table above.
    EXPECT_TRUE(platform::mfc::splitCommandLine(u"").empty());
    EXPECT_TRUE(platform::mfc::splitCommandLine(u"   ").empty());
}

TEST_F(MfcTest, RuntimeClassesCreateAndCompare)
{
    // Creates from the class record alone, without naming the type. The caller owns the object,
    // hence the delete at the end.
    CObject* object = RUNTIME_CLASS(SecondView)->CreateObject();
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(OrderView)));
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_FALSE(object->IsKindOf(RUNTIME_CLASS(CDocument)));
    // CWnd is not declared as dynamically creatable, so its record can be compared with but gives
    // no object.
    EXPECT_EQ(RUNTIME_CLASS(CWnd)->CreateObject(), nullptr);
    delete object;
}

// ---------------------------------------------------------------------------
// Dialogs.

constexpr WORD kDialogId = 101;

// Positions and sizes are in dialog units, not pixels. The dialog has no WS_VISIBLE, so whoever
// opens it must show it, and of the three items only the two buttons are tab stops.
platform::mfc::DialogTemplate sampleTemplate()
{
    platform::mfc::DialogTemplate t;
    t.style = WS_POPUP | DS_MODALFRAME | DS_SETFONT;
    t.x = 10;
    t.y = 20;
    t.cx = 100;
    t.cy = 60;
    t.fontFace = u"Tahoma";
    t.pointSize = 8;
    t.title = u"Sample";
    t.items = {
        { u"STATIC", u"Name", 1000, WS_VISIBLE | SS_LEFT, 0, 4, 4, 40, 10 },
        { u"BUTTON", u"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 4, 40, 40, 14 },
        { u"BUTTON", u"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 50, 40, 40, 14 },
    };
    return t;
}

class SampleDialog : public CDialog {
public:
    explicit SampleDialog(CWnd* parent = nullptr)
        : CDialog(kDialogId, parent)
    {
    }
    bool m_ownerDisabled = false;
    CButton m_ok;

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDOK, m_ok); }
};

TEST_F(MfcTest, DoModalBuildsTheTemplateInDialogUnitsAndEndsWithTheKeys)
{
    platform::mfc::registerDialog(kDialogId, sampleTemplate());
    CWnd owner;
    ASSERT_TRUE(
        owner.CreateEx(0, nullptr, u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr));
    SampleDialog dialog(&owner);
    HWND dialogWindow;
    // Starts as true, so the check after DoModal also fails if the queued step never ran.
    bool ownerEnabledInside = true;
    m_driver.then([&] {
        // Saved while the dialog is open, because m_hWnd is null again once DoModal has returned.
        dialogWindow = dialog.m_hWnd;
        ownerEnabledInside = owner.IsWindowEnabled() != FALSE;
        // Template 101 in pixels from the font's base units.
        HFONT font = HFONT::fromId(static_cast<std::uint32_t>(dialog.SendMessage(WM_GETFONT)));
        const SIZE base = platform::mfc::dialogBaseUnits(font);
        CRect r;
        dialog.GetWindowRect(&r);
        // With a base of at least 4 by 8 pixels one dialog unit is at least one pixel. An ASSERT
        // in here leaves only the lambda; the test itself goes on.
        ASSERT_GT(base.cx, 3);
        ASSERT_GT(base.cy, 7);
        // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
        // height. Adding half the divisor rounds to the nearest pixel: with a base height of 13,
        // y(20) is (260 + 4) / 8 = 33, where plain division would give 32.
        const auto x = [&](int units) { return (units * base.cx + 2) / 4; };
        const auto y = [&](int units) { return (units * base.cy + 4) / 8; };
        // The edges are converted, not the size: the right one is x(10 + 100), the lower one y(20
        // + 60). Converting the width alone could round differently by a pixel.
        EXPECT_EQ(r, CRect(x(10), y(20), x(110), y(80)));
        // The OK button's corners in dialog units: 4 + 40 and 40 + 14.
        CRect mapped(4, 40, 44, 54);
        MapDialogRect(dialog.m_hWnd, &mapped);
        CRect ok;
        dialog.GetDlgItem(IDOK)->GetWindowRect(&ok);
        dialog.ScreenToClient(&ok);
        EXPECT_EQ(ok, mapped);
        EXPECT_TRUE(dialog.IsWindowVisible());
        // The static text comes first in the template but is no tab stop, so the focus starts on
        // OK.
        EXPECT_EQ(GetFocus(), dialog.GetDlgItem(IDOK)->m_hWnd);
        // DDX_Control subclassed the template's button.
        EXPECT_EQ(dialog.m_ok.m_hWnd, dialog.GetDlgItem(IDOK)->m_hWnd);
        EXPECT_EQ(CWnd::FromHandlePermanent(dialog.m_ok.m_hWnd), &dialog.m_ok);
    });
    // A step of its own, so that the checks above have finished before Escape ends the dialog.
    m_driver.then([&] { m_driver.key(VK_ESCAPE); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_FALSE(IsWindow(dialogWindow));
    EXPECT_EQ(GetActiveWindow(), owner.m_hWnd);
    EXPECT_EQ(dialog.m_hWnd, nullptr);

    // Return clicks the default button.
    SampleDialog again(&owner);
    // Return presses the push button that has the focus, even though the template marks OK as the
    // default.
    m_driver.then([&] { m_driver.key(VK_TAB); });
    m_driver.then([&] { m_driver.key(VK_RETURN); });
    EXPECT_EQ(again.DoModal(), IDCANCEL); // Tab moved the focus to Cancel
    SampleDialog third(&owner);
    m_driver.then([&] { m_driver.key(VK_RETURN); });
    EXPECT_EQ(third.DoModal(), IDOK);
    owner.DestroyWindow();
}

TEST_F(MfcTest, MissingTemplateGivesMinusOne)
{
    CDialog dialog(4242u);
    // No step is queued for this dialog: without a template DoModal has to return before it enters
    // a loop, and -1 cannot be mistaken for a button's ID.
    EXPECT_EQ(dialog.DoModal(), -1);
}

// A popup that shows itself at once and keeps its window after the loop.
class PopupDialog : public CDialog {
public:
    PopupDialog()
        : CDialog(kDialogId)
    {
    }
    INT_PTR DoModal() override
    {
        LPCDLGTEMPLATE t = FindTemplate();
        // Created as a modeless window without a parent, so there is no owner to disable. A
        // failure gives the same -1 as the base class.
        if (!t || !CreateDlgIndirect(t, nullptr, AfxGetResourceHandle()))
            return -1;
        ShowWindow(SW_SHOW);
        m_bModal = TRUE;
        // Blocks until EndDialog is called and returns the code given there.
        const int result = RunModalLoop(0);
        m_bModal = FALSE;
        // Must be read before DestroyWindow: it shows that ending the loop neither hid nor
        // destroyed the window, which leaves that to this override.
        m_stillThere = IsWindow(m_hWnd) && IsWindowVisible();
        DestroyWindow();
        PostModal();
        return result;
    }
    bool m_stillThere = false;
};

TEST_F(MfcTest, PopupOverrideReusesTheProtectedSteps)
{
    platform::mfc::registerDialog(kDialogId, sampleTemplate());
    PopupDialog popup;
    m_driver.then([&] { popup.EndDialog(77); });
    EXPECT_EQ(popup.DoModal(), 77);
    EXPECT_TRUE(popup.m_stillThere);
}

TEST_F(MfcTest, ModelessDialogAndQuitInsideTheModalLoop)
{
    platform::mfc::registerDialog(kDialogId, sampleTemplate());
    CDialog modeless;
    ASSERT_TRUE(modeless.Create(kDialogId));
    EXPECT_TRUE(IsWindow(modeless.m_hWnd));
    modeless.DestroyWindow();

    SampleDialog dialog;
    // The quit message is not meant for the dialog. Its loop ends with -1 and puts the message
    // back, so that the loop outside can end too; the peek below finds it with its code 5.
    m_driver.then([] { PostQuitMessage(5); });
    EXPECT_EQ(dialog.DoModal(), -1);
    MSG msg {};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 5u);
}

// ---------------------------------------------------------------------------
// Windows, reflection and controls.

class Parent : public CWnd {
public:
    std::vector<std::string> m_log;
    std::vector<UINT> m_drawStates;

protected:
    BOOL OnCommand(WPARAM w, LPARAM l) override
    {
        // The log holds the control's ID and the notification code, so "cmd 7/0" is a BN_CLICKED
        // from control 7.
        m_log.push_back("cmd " + std::to_string(LOWORD(w)) + "/" + std::to_string(HIWORD(w)));
        return CWnd::OnCommand(w, l);
    }
    // Reached only by controls that do not draw themselves. A CButton gets the message reflected
    // to its DrawItem.
    void OnDrawItem(int, LPDRAWITEMSTRUCT dis) override { m_drawStates.push_back(dis->itemState); }
};

// Toggles on a click and passes it on; turns double clicks into presses.
class ToggleButton : public CButton {
public:
    bool m_on = false;
    std::vector<UINT> m_drawStates;
    bool m_swallow = false;
    BOOL PreTranslateMessage(MSG* msg) override
    {
        // The message is changed in place, and FALSE lets it go on to be dispatched, so the button
        // sees an ordinary press.
        if (msg->message == WM_LBUTTONDBLCLK)
            msg->message = WM_LBUTTONDOWN;
        return FALSE;
    }
    void DrawItem(LPDRAWITEMSTRUCT dis) override { m_drawStates.push_back(dis->itemState); }

protected:
    // Runs while the object is being attached to its window. The button type is a number within
    // the mask and not a set of flags, so the old type must be cleared as the new one is set.
    void PreSubclassWindow() override { ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW); }
    void OnLButtonDblClk(UINT, CPoint) override { m_on = !m_on; }
    // Hears of a click before the parent's OnCommand does. TRUE ends the message here, FALSE lets
    // the parent have it as well; the button toggles in both cases.
    BOOL OnChildNotify(UINT message, WPARAM w, LPARAM l, LRESULT* r) override
    {
        if (message == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
            m_on = !m_on;
            return m_swallow ? TRUE : FALSE;
        }
        return CButton::OnChildNotify(message, w, l, r);
    }
};

struct WindowsFixture : MfcTest {
    WindowsFixture()
    {
        // Must follow the reset in the base constructor and come before any button or static
        // control is created.
        platform::mfc::registerControlClasses();
        parent.CreateEx(0, nullptr, u"Parent", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr);
    }
    // Runs before the base destructor, so the window goes while the driver and the fixture still
    // exist.
    ~WindowsFixture() override { parent.DestroyWindow(); }
    Parent parent;
};

TEST_F(WindowsFixture, ReflectionPassesOnOrSwallowsAndPreTranslateChangesDoubleClicks)
{
    HWND raw = CreateWindowExW(0, u"BUTTON", u"Go", WS_CHILD | WS_VISIBLE, 10, 10, 80, 30, parent.m_hWnd,
        HMENU::fromId(7), nullptr, nullptr);
    ToggleButton button;
    ASSERT_TRUE(button.SubclassWindow(raw));
    EXPECT_EQ(button.GetButtonStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    button.SendMessage(BM_CLICK);
    EXPECT_TRUE(button.m_on);
    EXPECT_EQ(parent.m_log, std::vector<std::string> { "cmd 7/0" });
    button.m_swallow = true;
    button.SendMessage(BM_CLICK);
    // The second click toggled the button back, but the parent's log stays at one entry because
    // the button kept the message.
    EXPECT_FALSE(button.m_on);
    EXPECT_EQ(parent.m_log.size(), 1u);
    button.m_swallow = false;

    // A double tap: the second press arrives as a press, so the click
    // toggles again instead of the double-click handler.
    m_driver.tap(20, 20);
    m_driver.tap(20, 20);
    EXPECT_FALSE(button.m_on);
    // The count is what tells the two ways apart: m_on would also be false if the double-click
    // handler had toggled it, but only two real clicks raise the log from 1 to 3.
    EXPECT_EQ(parent.m_log.size(), 3u);
    // The window was created without the object and lives on until the parent goes, so the object
    // has to let go of it before its own end.
    button.UnsubclassWindow();
}

TEST_F(WindowsFixture, OwnerDrawStatesAndCheckBoxes)
{
    // A plain owner-draw control draws through its parent; a CButton draws
    // itself through the reflected message.
    HWND plain = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 100, 0, 60, 30,
        parent.m_hWnd, HMENU::fromId(2), nullptr, nullptr);
    m_driver.runUntilIdle();
    ASSERT_FALSE(parent.m_drawStates.empty());
    EXPECT_EQ(parent.m_drawStates.back() & (ODS_SELECTED | ODS_FOCUS | ODS_DISABLED), 0u);
    DestroyWindow(plain);

    ToggleButton owner;
    ASSERT_TRUE(owner.Create(u"Own", WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 60, 30), &parent, 3));
    m_driver.runUntilIdle();
    // Drops the states of the first paint, so that the entries below come from the press.
    owner.m_drawStates.clear();
    m_driver.press(10, 10);
    ASSERT_FALSE(owner.m_drawStates.empty());
    EXPECT_TRUE(owner.m_drawStates.back() & ODS_SELECTED);
    EXPECT_TRUE(owner.m_drawStates.back() & ODS_FOCUS);
    EXPECT_EQ(GetCapture(), owner.m_hWnd);
    EXPECT_EQ(owner.GetState() & BST_PUSHED, static_cast<UINT>(BST_PUSHED));
    m_driver.release(10, 10);
    EXPECT_FALSE(owner.m_drawStates.back() & ODS_SELECTED);
    EXPECT_EQ(parent.m_log.back(), "cmd 3/0");
    // A release outside takes the press back without a click.
    m_driver.press(10, 10);
    m_driver.move(200, 200);
    // The button holds the capture and so still sees the pointer outside its 60 by 30 pixels. It
    // shows itself released there, yet the press is not over until the button comes up.
    EXPECT_FALSE(owner.m_drawStates.back() & ODS_SELECTED);
    m_driver.release(200, 200);
    EXPECT_EQ(parent.m_log.size(), 1u);
    owner.EnableWindow(FALSE);
    owner.Invalidate();
    m_driver.runUntilIdle();
    EXPECT_TRUE(owner.m_drawStates.back() & ODS_DISABLED);

    struct Case {
        DWORD style;
        int afterClick;
    };
    // An automatic check box changes its own mark on a click. A plain one only reports the click
    // and keeps what SetCheck gave it, so its second click leaves it checked.
    for (const Case c : { Case { BS_AUTOCHECKBOX, BST_CHECKED }, Case { BS_CHECKBOX, BST_UNCHECKED } }) {
        CButton box;
        ASSERT_TRUE(box.Create(u"Box", WS_VISIBLE | c.style, CRect(0, 100, 100, 120), &parent, 4));
        box.SendMessage(BM_CLICK);
        EXPECT_EQ(box.GetCheck(), c.afterClick) << c.style;
        box.SetCheck(BST_CHECKED);
        EXPECT_EQ(box.GetCheck(), BST_CHECKED);
        box.SendMessage(BM_CLICK);
        EXPECT_EQ(box.GetCheck(), c.style == BS_AUTOCHECKBOX ? BST_UNCHECKED : BST_CHECKED);
        box.DestroyWindow();
    }
}

TEST_F(WindowsFixture, FromHandleTemporariesAreFreedAtIdle)
{
    // Without SS_NOTIFY a static control would not report the tap at the end of this test.
    HWND raw = CreateWindowExW(0, u"STATIC", u"t", WS_CHILD | SS_NOTIFY | WS_VISIBLE, 0, 200, 50, 20,
        parent.m_hWnd, HMENU::fromId(9), nullptr, nullptr);
    // Frees what the setup may have left, so that the count of 1 below belongs to this handle
    // alone.
    platform::mfc::freeTemporaryObjects();
    CWnd* temp = CWnd::FromHandle(raw);
    EXPECT_EQ(CWnd::FromHandle(raw), temp);
    EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
    // A window with an object of its own returns that object and adds nothing to the temporary
    // ones.
    EXPECT_EQ(CWnd::FromHandle(parent.m_hWnd), &parent);
    EXPECT_EQ(platform::mfc::temporaryObjectCount(), 1u);
    TestApp app;
    app.OnIdle(0);
    // The pointer in temp is dead from here on, which is why a result of FromHandle must not be
    // kept across messages.
    EXPECT_EQ(platform::mfc::temporaryObjectCount(), 0u);

    m_driver.tap(5, 205);
    EXPECT_EQ(parent.m_log.back(), "cmd 9/0"); // STN_CLICKED
}

// Opens the sample dialog for command 5, under the wait cursor.
class Opener : public CWnd {
public:
    std::vector<INT_PTR> m_results;

protected:
    BOOL OnCommand(WPARAM w, LPARAM l) override
    {
        if (LOWORD(w) != 5)
            return CWnd::OnCommand(w, l);
        BeginWaitCursor();
        SampleDialog dialog(this);
        // Blocks inside the command handler. The wait cursor is therefore still counted while the
        // dialog is open, and the tap that sent the command returns only after the dialog has
        // ended.
        m_results.push_back(dialog.DoModal());
        EndWaitCursor();
        return TRUE;
    }
};

TEST_F(MfcTest, DriverAnswersModalDialogs)
{
    platform::mfc::registerDialog(kDialogId, sampleTemplate());
    Opener opener;
    ASSERT_TRUE(
        opener.CreateEx(0, nullptr, u"Opener", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr));
    CButton open;
    ASSERT_TRUE(open.Create(u"Open", WS_VISIBLE, CRect(0, 0, 60, 30), &opener, 5));
    // The script must be in place before the tap, because the tap does not come back until the
    // dialog is closed.
    m_driver.onModal(kDialogId, { [&] {
        EXPECT_EQ(testsupport::UiDriver::waitCursorCount(), 1);
        EXPECT_NE(testsupport::UiDriver::modal(), nullptr);
        EXPECT_TRUE(m_driver.tapControl(IDOK));
    } });
    EXPECT_TRUE(m_driver.tapControl(5));
    EXPECT_EQ(opener.m_results, std::vector<INT_PTR> { IDOK });
    EXPECT_EQ(testsupport::UiDriver::waitCursorCount(), 0);

    // Matches by class this time. SampleDialog declares no runtime class of its own, so it counts
    // as a CDialog.
    m_driver.onModal(RUNTIME_CLASS(CDialog), { [&] { m_driver.endModal(42); } });
    // Only posted, so nothing happens until the driver pumps messages in the next line.
    opener.PostMessage(WM_COMMAND, 5, 0);
    EXPECT_TRUE(m_driver.runUntilModalEnds());
    EXPECT_EQ(opener.m_results.back(), 42);
    opener.DestroyWindow();
}

TEST_F(MfcTest, DrawingClassesAndBitmapResources)
{
    testsupport::BmpWriter bmp(3, 2, 24);
    bmp.setPixel(0, 0, 0x0000FF);
    platform::mfc::registerBitmap(143, bmp.bytes());
    CBitmap flag;
    ASSERT_TRUE(flag.LoadBitmap(143));
    BITMAP info {};
    ASSERT_GT(flag.GetObject(sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    CBitmap missing;
    EXPECT_FALSE(missing.LoadBitmap(144));

    CClientDC screen(nullptr);
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(&screen));
    CBitmap canvas;
    // Made to match the screen and not dc: a new memory DC holds a one-bit bitmap, and a canvas
    // made to match that would be monochrome.
    ASSERT_TRUE(canvas.CreateCompatibleBitmap(&screen, 20, 20));
    // Kept to be selected again at the end. The canvas is destroyed before dc, and a bitmap must
    // not be selected into a DC when it is deleted.
    CBitmap* old = dc.SelectObject(&canvas);
    dc.SetBkColor(RGB(1, 2, 3));
    dc.FillSolidRect(0, 0, 20, 20, RGB(255, 255, 255));
    // Filling with white must leave the background colour that was set before.
    EXPECT_EQ(dc.GetBkColor(), RGB(1, 2, 3));
    // The first colour draws the left and top edges, the second the right and bottom ones. Right
    // and bottom are exclusive, so the last row and column are 9 and the pixel at 10,10 stays
    // white.
    dc.Draw3dRect(CRect(2, 2, 10, 10), RGB(255, 0, 0), RGB(0, 0, 255));
    struct Probe {
        int x, y;
        COLORREF colour;
    };
    // The screen's 5-6-5 pixels.
    const auto on565
        = [](COLORREF c) { return RGB(GetRValue(c) & 0xF8, GetGValue(c) & 0xFC, GetBValue(c) & 0xF8); };
    // The low bits are lost in such a pixel, so white is expected as 248,252,248 and pure red as
    // 248,0,0.
    for (const Probe p : { Probe { 2, 2, RGB(255, 0, 0) }, Probe { 8, 2, RGB(255, 0, 0) },
             Probe { 2, 8, RGB(255, 0, 0) }, Probe { 9, 9, RGB(0, 0, 255) }, Probe { 9, 2, RGB(0, 0, 255) },
             Probe { 5, 5, RGB(255, 255, 255) }, Probe { 10, 10, RGB(255, 255, 255) } })
        EXPECT_EQ(dc.GetPixel(p.x, p.y), on565(p.colour)) << p.x << "," << p.y;
    dc.SelectObject(old);
}

TEST(MfcTime, SpansFormat)
{
    // One day, 2 hours, 3 minutes and 4 seconds. Days print without padding and the other parts
    // with two digits; the total of 1563 minutes drops the 4 seconds.
    const CTimeSpan span(1, 2, 3, 4);
    EXPECT_EQ(span.Format(u"%D:%H:%M:%S %%"), u"1:02:03:04 %");
    EXPECT_EQ(span.GetTotalMinutes(), 24 * 60 + 2 * 60 + 3);
    // Two hours after 23:00 on 28 February of a leap year is 01:00 on the 29th, so the sum must
    // carry into the day by the calendar.
    const CTime a(2024, 2, 28, 23, 0, 0);
    const CTime b = a + CTimeSpan(0, 2, 0, 0);
    EXPECT_EQ(b.GetMonth(), 2);
    EXPECT_EQ(b.GetDay(), 29);
    EXPECT_EQ(b.GetHour(), 1);
    EXPECT_EQ((b - a).GetTotalMinutes(), 120);
}

} // namespace

// A window whose WM_CREATE refuses it is destroyed at once; the object hears
// of its end once, as a frame or a view that deletes itself must.
class RefusingWnd : public CWnd {
public:
    int m_ends = 0;

protected:
    int OnCreate(LPCREATESTRUCT) override { return -1; }
    // Only counts, where a class that owns itself would delete itself. A second call would then
    // delete the object twice.
    void PostNcDestroy() override { ++m_ends; }
};

TEST_F(MfcTest, AWindowRefusedInItsCreationEndsItsObjectOnce)
{
    RefusingWnd refused;
    EXPECT_FALSE(refused.CreateEx(0, nullptr, u"Refused", WS_POPUP, 0, 0, 240, 320, nullptr, nullptr));
    EXPECT_EQ(refused.m_ends, 1);
    // The object has let go of its handle, so nothing is left for its destructor to destroy.
    EXPECT_EQ(refused.m_hWnd, nullptr);
}
