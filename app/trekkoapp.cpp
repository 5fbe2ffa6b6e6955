#include "app/trekkoapp.h"

#include "app/batterymonitorwnd.h"
#include "app/mainframe.h"
#include "app/prefs/displaysections.h"
#include "app/prefs/generalsection.h"
#include "app/programtexts.h"
#include "app/shellservices.h"
#include "app/splashwnd.h"
#include "app/trekkodoc.h"
#include "app/viewregistry.h"
#include "controls/msgboxmin.h"
#include "controls/notsaved.h"
#include "controls/resolution.h"
#include "controls/sharedcontrols.h"
#include "controls/skin.h"
#include "controls/skinbutton.h"
#include "foundation/debugtrace.h"
#include "foundation/prefstore.h"
#include "platform/files/find.h"
#include "platform/files/program.h"
#include "platform/files/wstdio.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"
#include "platform/kernel/waits.h"
#include "platform/modules/modules.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"
#include "platform/ui/handover.h"
#include "platform/ui/winuser.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string_view>

IMPLEMENT_DYNAMIC(CTrekkoApp, CWinApp)

namespace {

constexpr DWORD kEndWaitMs = 6000;
constexpr int kFindTries = 3;
constexpr DWORD kFindPauseMs = 1000;
// The screen density the start-up pictures are drawn for.
constexpr int kSplashDesignDpi = 96;

bool fileExists(const std::u16string& path)
{
    WIN32_FIND_DATAW data {};
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

void closeAndClear(HANDLE& handle)
{
    if (handle)
        CloseHandle(handle);
    handle = HANDLE();
}

// Whether the language library loads and holds at least one text: without
// one every screen and message of the program would be blank.
bool languageHasTexts(const std::u16string& library)
{
    const HMODULE module = LoadLibraryW(library.c_str());
    if (!module)
        return false;
    bool found = false;
    for (UINT id = 0; id <= 0xFFFF && !found; ++id) {
        WCHAR text[2] {};
        found = LoadStringW(module, id, text, 2) > 0;
    }
    FreeLibrary(module);
    return found;
}

// How many of the program's texts the language library lacks or holds
// empty; those places of the screens would stay blank.
std::size_t missingTexts(const std::u16string& library)
{
    const HMODULE module = LoadLibraryW(library.c_str());
    if (!module)
        return std::size(kProgramTextNumbers);
    std::size_t missing = 0;
    for (const std::uint16_t id : kProgramTextNumbers) {
        WCHAR text[2] {};
        missing += LoadStringW(module, id, text, 2) <= 0;
    }
    FreeLibrary(module);
    return missing;
}

// The program's own box in the chosen skin's look (the default skin's when
// that cannot be read), in built-in English: no screen of the program can
// stand without its texts.
void showNoTextsNotice(const std::u16string& table)
{
    theResolution().load((getLayoutFolder() + u"resolutionlt.ini").c_str());
    const std::u16string prefs = getConfigFolder() + u"prefs.ini";
    GeneralSection general;
    general.attach(prefs);
    general.load();
    DisplaySection display;
    display.attach(prefs);
    display.load();
    CSkin skin;
    static_cast<void>(skin.load(general.skinPath.c_str(), display.lastSkin.c_str()));
    CSkin* const popupSkin = CPopupDialog::skin();
    CSkin* const buttonSkin = CSkinButtonWnd::skin();
    CPopupDialog::setSkin(&skin);
    CSkinButtonWnd::setSkin(&skin);
    const std::u16string file = table.substr(table.find_last_of(u'\\') + 1);
    CMsgBoxMin notice(nullptr,
        u"The program's texts cannot be read: the string table " + file
            + u" is missing or damaged. The program ends.",
        u"", 0);
    static_cast<void>(notice.DoModal());
    CPopupDialog::setSkin(popupSkin);
    CSkinButtonWnd::setSkin(buttonSkin);
}

} // namespace

CTrekkoApp::CTrekkoApp(TrekkoWiring wiring)
    : m_hStartupMutex()
    , m_hEndMutex()
    , m_wiring(std::move(wiring))
    , m_hLifeMutex()
{
}

CTrekkoApp::~CTrekkoApp()
{
    if (controlsHost() == &m_controlsHost)
        setControlsHost(nullptr);
    m_splash.reset();
    closeAndClear(m_hStartupMutex);
    closeAndClear(m_hEndMutex);
    closeAndClear(m_hLifeMutex);
}

CTrekkoApp* trekkoApp() { return dynamic_cast<CTrekkoApp*>(AfxGetApp()); }

std::u16string trekkoMutexName(std::u16string_view suffix)
{
    WCHAR module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::u16string name(module, length < MAX_PATH ? length : MAX_PATH - 1);
    for (char16_t& c : name)
        if (c == u'\\')
            c = u'/';
    name += suffix;
    return name;
}

BOOL CTrekkoApp::InitApplication()
{
    registerTrekkoResources();
    BeginWaitCursor();
    const std::u16string startupName = trekkoMutexName(u"_STARTUP");
    const std::u16string endName = trekkoMutexName(u"_ENDUP");
    const std::u16string lifeName = trekkoMutexName(u"");

    // Another instance that is still starting: end without a word.
    m_hStartupMutex = CreateMutexW(nullptr, FALSE, startupName.c_str());
    if (m_hStartupMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        closeAndClear(m_hStartupMutex);
        EndWaitCursor();
        return FALSE;
    }

    // Another instance that is closing: give it up to six seconds.
    bool endTimedOut = false;
    m_hEndMutex = CreateMutexW(nullptr, FALSE, endName.c_str());
    if (m_hEndMutex && GetLastError() == ERROR_ALREADY_EXISTS)
        endTimedOut = WaitForSingleObject(m_hEndMutex, kEndWaitMs) == WAIT_TIMEOUT;
    closeAndClear(m_hEndMutex);

    m_hLifeMutex = CreateMutexW(nullptr, FALSE, lifeName.c_str());
    if (m_hLifeMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        const std::u16string title = windowTitle();
        HANDLE thread = GetCurrentThread();
        const int priority = GetThreadPriority(thread);
        bool found = false;
        for (int attempt = 0; attempt < kFindTries && !found; ++attempt) {
            if (HWND running = FindWindowW(nullptr, title.c_str())) {
                if (!handOverCommandLine(*this, running))
                    m_exitStatus = 1;
                SetForegroundWindow(running);
                found = true;
            } else {
                SetThreadPriority(thread, THREAD_PRIORITY_IDLE);
                Sleep(kFindPauseMs);
                SetThreadPriority(thread, priority);
            }
        }
        // The running instance carries out the command line.
        if (found && !endTimedOut) {
            EndWaitCursor();
            return FALSE;
        }
    }

    const BOOL result = CWinApp::InitApplication();
    EndWaitCursor();
    return result;
}

BOOL CTrekkoApp::InitInstance()
{
    SetRegistryKey(u"Pathvane4");
    ::isLandscape();
    // The popups and controls reach the document and the frame through it,
    // and their layout files through it from the first popup on.
    setControlsHost(&m_controlsHost);

    // Without its texts the program ends before it takes anything over:
    // one line on stderr, and a notice on the screen that an OK answers.
    const std::u16string library = trekkoLanguageLibrary();
    if (!languageHasTexts(library)) {
        const std::u16string table = library.substr(0, library.find_last_of(u'.')) + u".lng";
        std::fprintf(stderr, "trekko: the string table %s is missing or holds none of the program's texts\n",
            platform::toUtf8(table).c_str());
        showNoTextsNotice(table);
        m_exitStatus = 2;
        return FALSE;
    }
    if (const std::size_t missing = missingTexts(library); missing > 0) {
        const std::u16string table = library.substr(0, library.find_last_of(u'.')) + u".lng";
        std::fprintf(stderr, "trekko: the string table %s lacks %zu of the program's %zu texts\n",
            platform::toUtf8(table).c_str(), missing, std::size(kProgramTextNumbers));
    }

    const std::u16string program = getProgramFolder();
    std::u16string splashPath = program + u"TKSplash.bmp";
    if (landscapeFlag() && fileExists(program + u"TKSplashLandscape.bmp"))
        splashPath = program + u"TKSplashLandscape.bmp";

    // The platform has no task bar; on the device this hides it for good.
    SetWindowPos(
        FindWindowW(u"HHTaskBar", nullptr), HWND(), 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_HIDEWINDOW);

    // The pictures are drawn for the screens of 96 pixels an inch; a denser
    // screen (480 x 640) shows them stretched over the whole screen, as it
    // scales the layouts and fonts.
    const HDC screen = GetDC(nullptr);
    const bool dense = screen && GetDeviceCaps(screen, LOGPIXELSX) > kSplashDesignDpi;
    if (screen)
        ReleaseDC(nullptr, screen);
    m_splash = std::make_unique<CSplashWnd>(splashPath, dense, RGB(0, 0, 0));
    if (!m_splash->hasBitmap())
        std::fprintf(stderr,
            "trekko: the start picture %s is missing or cannot be read; the start screen shows without it\n",
            platform::toUtf8(splashPath).c_str());

    // The first view makes the shared "win" as the shell's battery window.
    setBatteryWindowFactory(&CBatteryMonitorWnd::create);
    if (m_wiring.registerViews)
        m_wiring.registerViews();
    const CRuntimeClass* mainMenu = viewClassFor(ViewRole::MainMenu);
    if (!mainMenu)
        DebugTrace(u"CTrekkoApp::InitInstance: no view class for the main menu\n");
    AddDocTemplate(new CSingleDocTemplate(
        kIdrMainFrame, RUNTIME_CLASS(CTrekkoDoc), RUNTIME_CLASS(CMainFrame), mainMenu));

    // The shell command FileNew: the document (the start-up sequence), the
    // frame and the main menu.
    CCommandLineInfo commandLine;
    if (!ProcessShellCommand(commandLine)) {
        m_splash.reset();
        return FALSE;
    }

    // Other processes reach this one's window while it listens.
    if (!platform::ui::startPeerListener())
        DebugTrace(u"CTrekkoApp::InitInstance: cannot listen for other instances (error %u)\n",
            static_cast<unsigned>(GetLastError()));
    closeAndClear(m_hStartupMutex);
    // Removing the storage card restarts the device.
    m_storageWatcher.start();

    // The own command line takes the road of a second instance's.
    sendCommandLine(*this, m_pMainWnd ? m_pMainWnd->m_hWnd : HWND());

    if (m_pMainWnd) {
        m_pMainWnd->SetWindowText(windowTitle());
        m_pMainWnd->ShowWindow(SW_SHOW);
        m_pMainWnd->UpdateWindow();
    }
    m_splash.reset();
    return TRUE;
}

int CTrekkoApp::ExitInstance()
{
    if (m_hEndMutex) {
        ReleaseMutex(m_hEndMutex);
        closeAndClear(m_hEndMutex);
    }
    platform::ui::stopPeerListener();
    m_storageWatcher.stop();
    // The preferences are written while the file layer is certain to stand.
    if (!PrefStore::instance().flushAll()) {
        DebugTrace(u"CTrekkoApp::ExitInstance: the preferences could not all be written\n");
        tellNotSaved(NotSaved::Preferences);
    }
    _flushall();
    // The shared controls go before the framework's own end.
    destroySharedControls();
    setBatteryWindowFactory(nullptr);
    if (controlsHost() == &m_controlsHost)
        setControlsHost(nullptr);
    const int status = CWinApp::ExitInstance();
    return m_exitStatus != 0 ? m_exitStatus : status;
}

BOOL CTrekkoApp::OnIdle(LONG count)
{
    const BOOL more = CWinApp::OnIdle(count);
    // A command line that arrived during a route calculation (or while
    // another was carried out); a program that is closing takes none.
    if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd);
        frame && frame->commandPending() && !frame->closePending())
        frame->runPendingCommand();
    // The frame goes with the close; nothing of it is touched afterwards.
    if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd); frame && frame->closePending())
        frame->closeIfPending();
    return more;
}

void createEndMutex(CTrekkoApp& app)
{
    if (app.m_hEndMutex)
        return;
    app.m_hEndMutex = CreateMutexW(nullptr, TRUE, trekkoMutexName(u"_ENDUP").c_str());
}

LRESULT sendCommandLine(CTrekkoApp& app, HWND window)
{
    if (!app.m_lpCmdLine || !*app.m_lpCmdLine || !window)
        return 0;
    const std::u16string_view text(app.m_lpCmdLine);
    COPYDATASTRUCT record {};
    record.dwData = 0;
    record.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    record.lpData = const_cast<char16_t*>(app.m_lpCmdLine);
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
}

bool handOverCommandLine(CTrekkoApp& app, HWND running)
{
    if (!app.m_lpCmdLine || !*app.m_lpCmdLine || !running)
        return true;
    const std::size_t length = std::u16string_view(app.m_lpCmdLine).size();
    constexpr std::size_t kLongest = platform::ui::kMaxPeerCopyData / sizeof(char16_t) - 1;
    if (length > kLongest) {
        std::fprintf(stderr,
            "trekko: the command line is too long to hand to the running program (%zu characters, at most "
            "%zu)\n",
            length, kLongest);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    if (sendCommandLine(app, running) != 0 || GetLastError() != ERROR_TIMEOUT)
        return true;
    std::fprintf(
        stderr, "trekko: the running program did not answer in time; the command line was not handed over\n");
    return false;
}
