// The navigation program's application object. It lets one instance run:
// three named mutexes, built from the program file's path with every "\"
// turned into "/", guard the start ("_STARTUP", held until the document
// stands and the command line is processed), the end ("_ENDUP", owned from
// the document's close until ExitInstance) and the life of the process (the
// bare path). A second start hands its command line to the running
// instance's window by WM_COPYDATA and ends; one that finds the other still
// starting ends at once. While InitInstance runs, the splash covers the
// screen and the document builds the navigation core; the frame then opens
// on the main menu.
//
// The program hands the object its wiring: the registration of the view
// classes (views lie above the shell) and the creator of the navigation core.
// Tests pass their own. User-interface thread only.
#pragma once

#include "app/controlshost.h"
#include "app/storagecardwatcher.h"
#include "foundation/refcntptr.h"
#include "platform/mfc/afxwin.h"

#include <cstdint>
#include <functional>
#include <memory>

class INavLibCore;
class CSplashWnd;

struct TrekkoWiring {
    using NavCore = zeb::RefCntPtr<INavLibCore, zeb::MTModel>;
    // Registers a class for every view role (viewregistry.h).
    std::function<void()> registerViews;
    // Makes the navigation core with a block cache of that many kilobytes;
    // may give an empty pointer.
    std::function<NavCore(std::int32_t cacheKB)> createCore;
};

class CTrekkoApp : public CWinApp {
    DECLARE_DYNAMIC(CTrekkoApp)
public:
    explicit CTrekkoApp(TrekkoWiring wiring);
    // Closes what the process end would close on the device: the life
    // mutex, and the start-up mutex when a refused start still holds it.
    ~CTrekkoApp() override;

    // The single-instance check; FALSE ends the new process.
    BOOL InitApplication() override;
    // The splash, the document, the frame and the main menu; FALSE when the
    // document cannot be made, and FALSE before any of them (one line on
    // stderr, a notice in built-in English answered by its OK, exit status
    // 2) when the language table is missing or holds no text.
    BOOL InitInstance() override;
    int ExitInstance() override;
    // Besides the framework's idle work: a close the frame had to put off
    // while a popup or a route calculation ran is carried out here, in the
    // program's own loop, once neither runs any more.
    BOOL OnIdle(LONG count) override;

    const TrekkoWiring& wiring() const { return m_wiring; }
    // The splash while InitInstance runs, else null.
    CSplashWnd* splash() const { return m_splash.get(); }

    HANDLE m_hStartupMutex; // "_STARTUP", null when not held
    HANDLE m_hEndMutex; // "_ENDUP", null when not held

private:
    TrekkoWiring m_wiring;
    // What the controls reach of the document and the frame.
    ControlsHost m_controlsHost;
    StorageCardWatcher m_storageWatcher;
    HANDLE m_hLifeMutex;
    // The process's exit status when it ends without running: 1 when the
    // command line could not be handed to the running instance, 2 when the
    // language table is missing or holds no text.
    int m_exitStatus = 0;
    std::unique_ptr<CSplashWnd> m_splash;
};

// The running application object, or null when there is none of this class.
CTrekkoApp* trekkoApp();

// The mutex name: the program file's path, "\" turned into "/", and the suffix.
std::u16string trekkoMutexName(std::u16string_view suffix);

// Creates "_ENDUP" owned by the calling thread; the document calls it when
// it closes.
void createEndMutex(CTrekkoApp& app);
// Sends the application's command line to the window by WM_COPYDATA: dwData
// 0, the UTF-16 text with its terminating zero. Nothing for an empty line or
// a null window. Returns what the window answered (0 when it was not sent).
LRESULT sendCommandLine(CTrekkoApp& app, HWND window);
// Hands the command line to the running instance's window, as a second start
// does. False, with one line on stderr, when the line is too long to cross
// to another process (platform::ui::kMaxPeerCopyData) or the running
// instance did not answer within the peer time-out.
bool handOverCommandLine(CTrekkoApp& app, HWND running);
