/*
 * Builds up the state the program's screens share, holds it while they run and writes it back at
 * the end. The constructor loads the preference sections first and then pushes them to the device
 * and, through applySettings, to the core. OnNewDocument has the core make the route manager,
 * lists and targets, and OnCloseDocument saves and restores before the destructor releases what is
 * left. m_navLib may be empty, so steps that use the core test it first. A command line becomes a
 * stored target, and resolving it may call back into chooseMultiResult before the result becomes
 * the current target.
 */
#include "app/trekkodoc.h"

#include "app/shellservices.h"
#include "app/trekkoapp.h"
#include "controls/langstring.h"
#include "controls/msgboxmin.h"
#include "controls/notsaved.h"
#include "controls/popupdialog.h"
#include "controls/resolution.h"
#include "controls/simplepopup.h"
#include "controls/skin.h"
#include "controls/skinbutton.h"
#include "controls/targetpopup.h"
#include "controls/unittexts.h"
#include "controls/viewskin.h"
#include "controls/volume.h"
#include "foundation/backlighttakeover.h"
#include "foundation/debugtrace.h"
#include "foundation/languagecode.h"
#include "foundation/prefstore.h"
#include "foundation/profile.h"
#include "navlib/igpsmanager.h"
#include "navlib/ilogfacility.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/iroutemanager.h"
#include "navlib/irouting.h"
#include "navlib/istoredtarget.h"
#include "navlib/itarget.h"
#include "navlib/itargetstorage.h"
#include "navlib/itmcmanager.h"
#include "platform/device/sound.h"
#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/files/fileapi.h"
#include "platform/files/find.h"
#include "platform/kernel/sync.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/text/wprintf.h"
#include "platform/ui/gditext.h"
#include "platform/ui/winuser.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

IMPLEMENT_DYNCREATE(CTrekkoDoc, CDocument)

namespace {

// The one document while it lives, for readers on other threads.
std::atomic<CTrekkoDoc*> g_liveDocument { nullptr };

constexpr std::int32_t kCacheSizeKB = 4096;
constexpr UINT kSkinNotLoadedString = 114;
constexpr UINT kCommandFailedString = 115;
// These two are formats rather than finished texts: chooseMultiResult fills the city or street
// name into the one it picks.
constexpr UINT kSeveralCitiesString = 258;
constexpr UINT kSeveralStreetsString = 259;
// The candidate list's title: the table text with the name, cut there.
constexpr std::size_t kTitleChars = 255;

// The list of places a command line names: the selected row shows all of a
// place's texts, one per line.
class MultiResultPopup final : public CSimplePopup {
public:
    MultiResultPopup()
        : CSimplePopup(nullptr, kPopupTemplateId)
    {
        setLayoutFile(u"MultiResultPopup.ini");
        setTwoLineCentre(true);
    }
};
// Once the list is full, addRecentTarget removes its first entry to make room for the new one.
constexpr std::uint32_t kRecentCapacity = 30;
// The constructor adds these and the destructor removes them, both by walking this one array with
// m_fontFolder in front, so a font listed here is covered at both ends.
constexpr std::array<LPCWSTR, 3> kFontFiles
    = { u"quorvel_gross.ttf", u"quorvel_klein.ttf", u"quorvel_mini.ttf" };

// True when the file search finds an entry of that path. The path must come without a trailing
// backslash, which FindFirstFileW does not accept, so the caller strips it first.
bool folderExists(const std::u16string& path)
{
    WIN32_FIND_DATAW data {};
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

// The backlight fields by the index of their value in kBacklightValueNames.
template <class Section, class F> void forEachBacklightField(Section& display, F visit)
{
    // The visitor uses the position, 0 to 6, to reach into the present and value arrays of
    // BacklightValues. A field inserted in the middle would shift every later one onto another
    // value, so the order here and in kBacklightValueNames must change together.
    std::size_t index = 0;
    visit(index++, display.onOff); // "OnOff"
    visit(index++, display.brightness); // "Brightness"
    visit(index++, display.acBrightness); // "ACBrightness"
    visit(index++, display.batteryTimeoutUnchecked); // "BatteryTimeoutUnchecked"
    visit(index++, display.acTimeoutUnchecked); // "ACTimeoutUnchecked"
    visit(index++, display.batteryTimeout); // "BatteryTimeout"
    visit(index++, display.acTimeout); // "ACTimeout"
}

// Only the visibility changes, since the flags keep size and position. When no such window exists,
// FindWindowW gives null and SetWindowPos merely fails, so no check is needed.
void hideInputPanel()
{
    SetWindowPos(
        FindWindowW(u"SipWndClass", nullptr), HWND(), 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_HIDEWINDOW);
}

} // namespace

CTrekkoDoc* liveTrekkoDoc() { return g_liveDocument.load(); }

// Reads NavLib.ini anew on each call, with language 2 when the key is missing. The constructor
// reads the same key with the same default, so its warning and the library it loads refer to one
// language.
std::u16string trekkoLanguageLibrary()
{
    const std::u16string navLibIni = getProgramFolder() + u"NavLib.ini";
    const LanguageCode code
        = languageCodeFor(ProfileReadInt(u"Properties", u"Language", navLibIni.c_str(), 2));
    return getProgramFolder() + u"lang" + std::u16string(code.library);
}

// Null comes out when there is no main window, when that window is not a frame, or when the active
// document is of another class: each cast turns the mismatch into null.
CTrekkoDoc* trekkoDoc()
{
    CWnd* main = AfxGetMainWnd();
    auto* frame = dynamic_cast<CFrameWnd*>(main);
    return frame ? dynamic_cast<CTrekkoDoc*>(frame->GetActiveDocument()) : nullptr;
}

CTrekkoDoc::CTrekkoDoc()
    : m_languageLibrary()
{
    // Published before anything else, so other threads can find the document while the rest of the
    // constructor is still running.
    g_liveDocument.store(this);
    theResolution().load((getLayoutFolder() + u"resolutionlt.ini").c_str());
    hideInputPanel();

    m_prefsPath = getConfigFolder() + u"prefs.ini";
    // What saves of the preferences that were killed before their end left
    // beside the file.
    std::string prefsHost;
    // NotFound is accepted as well as Ok: prefs.ini itself may not exist although an interrupted
    // save left its temporary file in the folder.
    const platform::PathStatus prefsStatus = platform::mapDevicePath(m_prefsPath, prefsHost);
    if (prefsStatus == platform::PathStatus::Ok || prefsStatus == platform::PathStatus::NotFound)
        static_cast<void>(platform::removeLeftoverTemporaries(prefsHost));
    const std::u16string programFolder = getProgramFolder();
    const std::u16string navLibIni = programFolder + u"NavLib.ini";

    const std::int32_t language = ProfileReadInt(u"Properties", u"Language", navLibIni.c_str(), 2);
    const LanguageCode code = languageCodeFor(language);
    // An unlisted language number only brings a warning; the start goes on with the library that
    // languageCodeFor gives for it.
    if (!code.listed)
        AfxMessageBox(u"Warning - loading default language dll!", MB_OK);
    const std::u16string libraryPath = trekkoLanguageLibrary();
    m_languageLibrary = LoadLibraryW(libraryPath.c_str());
    if (!m_languageLibrary) {
        const std::u16string text = platform::formatW(u"Could not load ressource DLL.\nDLL: %s\nError: %d",
            libraryPath.c_str(), static_cast<int>(GetLastError()));
        AfxMessageBox(text.c_str(), MB_OK);
    }

    // The section name is put together from the language's word and "T9Values", so it has to be
    // set before the file is attached and read.
    m_t9Values.assign(T9ValuesSection(std::u16string(code.t9Word) + u"T9Values"));
    m_t9Values.attach(programFolder + u"T9Values.ini");
    m_t9Values.load();

    bindExtModule(m_extModule);
    initExtModule(m_extModule, m_extBlock);

    // The creator comes from the application's wiring. Without an application or a creator
    // m_navLib stays empty, and the later steps that need the core are passed over.
    if (CTrekkoApp* app = trekkoApp(); app && app->wiring().createCore)
        m_navLib = app->wiring().createCore(kCacheSizeKB);
    if (!m_navLib)
        DebugTrace(u"CTrekkoDoc: no navigation core; the steps that need it are left out\n");

    for (PrefsSection* section : std::initializer_list<PrefsSection*> {
             &m_general, &m_display, &m_mapview, &m_routeInfo, &m_driverLog, &m_routing, &m_format }) {
        section->attach(m_prefsPath);
        section->load();
    }
    // Set after the section has loaded, so the number from NavLib.ini replaces whatever the
    // preferences held. applySettings uses it for the unit flags.
    m_format.language = language;
    m_gps.attach(m_prefsPath);
    m_gps.load();
    m_autoMode.attach(m_prefsPath);
    m_autoMode.load();
    // The speed profile is left to the second loop so that this flag is in place before the
    // section loads. Without a core the flag is false; applySettings sets it again from the core's
    // current map region.
    m_speedProfile.usFlag = m_navLib && m_navLib->getMapRegionFlag() == 1;
    for (PrefsSection* section : std::initializer_list<PrefsSection*> {
             &m_speedProfile, &m_volume, &m_birdview, &m_radioMute, &m_preference, &m_timeZone }) {
        section->attach(m_prefsPath);
        section->load();
    }

    // Comes after the display section has loaded, because the values found on the device are
    // written over that section's fields.
    takeOverBacklight();
    waveOutSetVolume(HWAVEOUT(), volumeWord(m_volume.volume));

    if (m_navLib) {
        m_navLib->loadPoiDataSets(nullptr);
        zeb::IntfPtr<IGPSManager> gps;
        m_navLib->getGPSManager(gps, true);
        if (gps)
            gps->setMode(m_gps.receiver, m_gps.comPort, m_gps.baudRate & 0xFFFF);
    }
    // Reads the speed profile, preference, radio mute, format and driver log sections, so it has
    // to stay below the loops that load them.
    applySettings();

    // A data set on the card whose map did not open leaves the main menu's
    // map buttons unavailable: say which one.
    if (m_navLib && !m_navLib->isDataSetOpen()) {
        std::vector<std::u16string> names;
        m_navLib->getDataSetNames(names);
        if (!names.empty()) {
            std::u16string chosen;
            // The name serves only the message below. When NavLib.ini records no last directory,
            // the first data set found is named instead.
            ProfileReadString(chosen, u"Properties", u"Last used database directory", navLibIni.c_str(),
                names.front().c_str());
            std::fprintf(stderr,
                "trekko: the map %s could not be read; Destination, Show map and Route stay unavailable\n",
                platform::toUtf8(chosen).c_str());
        }
    }

    if (m_navLib) {
        // Kept for the destructor, which removes the fonts from this same folder and takes an
        // empty string to mean that none were added.
        m_fontFolder = m_navLib->getProgramFolder();
        std::u16string missing;
        for (LPCWSTR font : kFontFiles)
            if (!AddFontResourceW((m_fontFolder + font).c_str()))
                missing += (missing.empty() ? u"" : u", ") + std::u16string(font);
        // Without them every symbol button shows a plain letter: say so.
        if (!missing.empty())
            std::fprintf(stderr,
                "trekko: symbol fonts %s: not loaded from %s (device root %s); buttons show "
                "letters for their symbols\n",
                platform::toUtf8(missing).c_str(), platform::toUtf8(m_fontFolder).c_str(),
                platform::deviceRoot().c_str());
        // Windows expects a program that changes the font table to tell all top-level windows, so
        // that they can pick up the new fonts; the destructor does the same after the removal.
        SendMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    }

    // Still without a loaded skin: OnNewDocument loads it and only then hands its address to the
    // buttons, popups and views.
    m_skin = std::make_unique<CSkin>();
    m_optionsContext = 0;
    m_targetPurpose = 0;
    m_mapPurpose = 0;
}

CTrekkoDoc::~CTrekkoDoc()
{
    // The pointer is cleared only if it still names this document, so one stored later by another
    // document stays. The exchange writes the value it found into its first argument on a
    // mismatch, hence the local copy.
    CTrekkoDoc* self = this;
    g_liveDocument.compare_exchange_strong(self, nullptr);
    // A document that was not closed leaves its values taken over (the next
    // start gives them back), but not its hold.
    releaseBacklightHold(m_backlightHold);
    // The program-wide skin pointers must not outlive the skin.
    if (CSkinButtonWnd::skin() == m_skin.get())
        CSkinButtonWnd::setSkin(nullptr);
    if (CPopupDialog::skin() == m_skin.get())
        CPopupDialog::setSkin(nullptr);
    if (viewSkin() == m_skin.get())
        setViewSkin(nullptr);
    m_skin.reset();
    // An empty folder means the constructor had no core and added no fonts, so there is nothing to
    // remove or announce.
    if (!m_fontFolder.empty()) {
        for (LPCWSTR font : kFontFiles)
            RemoveFontResourceW((m_fontFolder + font).c_str());
        SendMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    }
    if (m_languageLibrary)
        FreeLibrary(m_languageLibrary);
    m_languageLibrary = HINSTANCE();
    exitExtModule(m_extModule, m_extBlock);
    // The targets, lists and route manager made by the core are let go before the document's own
    // reference to the core, which goes last. The trip log is disconnected in between, while the
    // core can still be asked for it.
    m_commandTarget = {};
    m_lastStoredTarget = {};
    m_homeTarget = {};
    m_recentTargets = {};
    m_favourites = {};
    m_lastTarget = {};
    m_currentTarget = {};
    m_routeManager = {};
    // The log may ask from the position thread until the core shuts down.
    if (m_tripLogConfirmConnected && m_navLib) {
        zeb::IntfPtr<ILogFacility> log;
        m_navLib->getLogFacility(log, false);
        if (log)
            log->confirmStart.disconnect(this);
    }
    m_navLib = NavCore();
}

void CTrekkoDoc::takeOverBacklight()
{
    // Values a start that was killed left switched off go back first, so
    // that what is read below is the user's own.
    m_backlightHold = holdBacklight();
    m_backlightOwner = newBacklightOwner();
    // What was found is kept in the record too; the time-outs are switched
    // off only with it.
    BacklightValues found;
    takeOverBacklightValues(m_backlightOwner, m_backlightHold, found);
    forEachBacklightField(m_display, [&](std::size_t index, auto& field) {
        // A value that was not found leaves its field as loaded and readAtStart untouched.
        // restoreBacklight passes that mark on as "present", which tells the found values from the
        // rest.
        if (found.present[index]) {
            field.value = static_cast<std::remove_reference_t<decltype(field.value)>>(found.value[index]);
            field.readAtStart = true;
        }
    });
}

void CTrekkoDoc::restoreBacklight()
{
    // Back as they were read at start, whatever was changed meanwhile,
    // unless a later run took them over.
    BacklightValues found;
    forEachBacklightField(m_display, [&](std::size_t index, const auto& field) {
        found.present[index] = field.readAtStart;
        found.value[index] = static_cast<DWORD>(field.value);
    });
    giveBackBacklightValues(m_backlightOwner, found);
    releaseBacklightHold(m_backlightHold);
}

// Cuts the nine characters of "prefs.ini" off the path and keeps what stands before them, so file
// names can be appended directly. It relies on m_prefsPath ending in that name, as the constructor
// sets it; a shorter path would make the subtraction wrap.
std::u16string CTrekkoDoc::configFolder() const
{
    constexpr std::u16string_view file = u"prefs.ini";
    return m_prefsPath.substr(0, m_prefsPath.size() - file.size());
}

// Runs at the start and again from reapplySettings, so its steps must bear repeating: the log's
// question is connected once and a running log is not started again. Without a core only the unit
// flags are set.
void CTrekkoDoc::applySettings()
{
    if (m_navLib) {
        m_speedProfile.usFlag = m_navLib->getMapRegionFlag() == 1;

        zeb::IntfPtr<IRouting> routing;
        m_navLib->getRouting(routing, true);
        if (routing) {
            SpeedProfileRecord profile;
            m_speedProfile.getActiveProfile(profile);
            routing->setSpeedProfile(profile);

            // Route types 4 to 6 have rows of their own; the others follow
            // the speed profile where it has one.
            const std::int32_t routeType = routing->getRouteType();
            // Picks the preference row. Route type 5, for example, gives row 6 whatever the speed
            // profile says; route type 0 with active profile 3 gives row 3, and with active
            // profile 1 or 7 it stays at row 1.
            std::int32_t preference = 1;
            if (routeType >= 4 && routeType <= 6)
                preference = routeType + 1;
            else if (const std::int32_t active = m_speedProfile.activeProfile;
                     active == 0 || active == 2 || active == 3 || active == 4)
                preference = active;
            // The factors go to the core only when another row was chosen or the core has none
            // yet, so a repeated call with the same row leaves the ones in use alone.
            const bool changed = m_preference.activePreference != preference;
            m_preference.activePreference = preference;
            if (changed || !routing->hasRouteFactors()) {
                RouteFactorRecord factors;
                m_preference.getActivePreference(factors);
                routing->setRouteFactors(factors);
            }
        }

        zeb::IntfPtr<ITMCManager> tmc;
        m_navLib->getTMCManager(tmc, true);
        if (tmc) {
            tmc->setOnRouteMode(0);
            tmc->stationRequest(0, true, -1);
        }

        // Route type 6 selects the walking voices: 4 for metres and 5 otherwise, against 0 and 1
        // for the other types. If the core gave no routing object, the non-walking pair is used.
        const bool walking = routing && routing->getRouteType() == 6;
        m_navLib->setVoiceKind(walking ? (m_format.meters ? 4 : 5) : (m_format.meters ? 0 : 1));
        m_navLib->setVoiceFlag(m_radioMute.radioMute ? 1 : 0);
    }

    setUnitFlags(!m_format.meters, m_format.language == 21);

    if (m_navLib && m_driverLog.autostart) {
        // The log begins at the first fix, after asking for a confirmation,
        // which the document gives for this start. It needs a file to write
        // its rows and, when it stops, the spreadsheet to.
        zeb::IntfPtr<ILogFacility> log;
        m_navLib->getLogFacility(log, true);
        if (log && !log->isLogging()) {
            if (!m_tripLogConfirmConnected) {
                log->confirmStart.connect(this, &CTrekkoDoc::confirmTripLogStart);
                m_tripLogConfirmConnected = true;
            }
            // Set before startLog, because the log's question is answered from this flag and may
            // arrive from the position thread. It is atomic for that reason.
            m_tripLogAutostarted = true;
            log->startLog(tripLogPath().c_str(), u"", u"", u"", 1, true);
        }
    }
}

// When the document did not start the log itself, the answer is left exactly as the caller set it.
void CTrekkoDoc::confirmTripLogStart(std::uint8_t& answer)
{
    if (m_tripLogAutostarted)
        answer = 1;
}

std::u16string CTrekkoDoc::tripLogPath() const { return configFolder() + kTripLogFile; }

// Only the base class or a missing core makes this fail. A skin that does not load, or a list or
// target the core does not make, is passed over and the document still opens.
BOOL CTrekkoDoc::OnNewDocument()
{
    if (!CDocument::OnNewDocument())
        return FALSE;
    if (!m_navLib) {
        DebugTrace(u"CTrekkoDoc::OnNewDocument: no navigation core\n");
        return FALSE;
    }

    if (!m_skin->load(m_general.skinPath.c_str(), m_display.lastSkin.c_str()))
        DebugTrace(u"CTrekkoDoc::OnNewDocument: skin '%s' not loaded from '%s'; built-in defaults\n",
            m_display.lastSkin.c_str(), m_general.skinPath.c_str());
    CSkinButtonWnd::setSkin(m_skin.get());
    CPopupDialog::setSkin(m_skin.get());
    setViewSkin(m_skin.get());

    m_navLib->RouteManagerFactory(m_routeManager);

    const std::u16string config = configFolder();
    m_navLib->TargetStorageFactory(m_recentTargets, (config + u"recent.txt").c_str());
    if (m_recentTargets) {
        m_recentTargets->load();
        m_recentTargets->setCapacity(kRecentCapacity);
    }

    // A stored folder such as "X\Fav\" becomes "X\Fav" for the search and gives
    // "X\Fav\favorites.txt". If it is empty, a lone backslash or not found, the file in the
    // configuration folder is used.
    std::u16string favouritesFolder = m_general.favoritesPath;
    if (!favouritesFolder.empty() && favouritesFolder.back() == u'\\')
        favouritesFolder.pop_back();
    const std::u16string favouritesFile = !favouritesFolder.empty() && folderExists(favouritesFolder)
        ? favouritesFolder + u"\\favorites.txt"
        : config + u"favorites.txt";
    m_navLib->TargetStorageFactory(m_favourites, favouritesFile.c_str());
    if (m_favourites)
        m_favourites->load();

    m_navLib->StoredTargetFactory(m_homeTarget);
    if (m_homeTarget)
        m_homeTarget->parseLine(m_general.homeTarget.c_str());

    m_navLib->TargetFactory(m_lastTarget);
    m_navLib->TargetFactory(m_currentTarget);

    m_navLib->StoredTargetFactory(m_lastStoredTarget);
    if (m_lastStoredTarget && m_lastStoredTarget->parseLine(m_general.lastTarget.c_str()) && m_lastTarget) {
        const zeb::IntfPtr<ITarget> target(m_lastTarget);
        m_lastStoredTarget->toTarget(target, true, true);
    }
    return TRUE;
}

// The order matters: settings are gathered from the live target and map, then saved, then the log
// is ended, and the device gets its volume and backlight back while the sections holding the old
// values still exist.
void CTrekkoDoc::OnCloseDocument()
{
    if (CTrekkoApp* app = trekkoApp())
        createEndMutex(*app);

    // If the last target cannot be turned into its stored form, the line already in the
    // preferences is kept.
    if (m_lastTarget && m_lastStoredTarget && m_lastStoredTarget->fromTarget(*m_lastTarget))
        m_general.lastTarget = m_lastStoredTarget->formatLine();
    if (m_navLib) {
        zeb::IntfPtr<IMapControl> map;
        m_navLib->getMapControl(map, false);
        // A map that was never shown has no area: the stored one stays as
        // it was read.
        const GeoBox area = map ? map->getViewRect() : GeoBox {};
        // Both comparisons are strict, so a box of no width or no height is not stored either. An
        // area with x1 = x2 = 0 leaves the old text in place.
        if (area.x2 > area.x1 && area.y2 > area.y1)
            m_general.lastVisibleArea = map->getViewRectText();
    }
    // The settings screens save their own sections when they change them.
    m_general.save();
    m_preference.save();
    // Written now, while the user can still be told that they were not.
    if (!PrefStore::instance().flushAll())
        tellNotSaved(NotSaved::Preferences);

    // A trip the document started ends with the program: its end row is
    // written and the spreadsheet made.
    if (m_navLib && m_tripLogAutostarted) {
        // Only a log the document started itself is ended here, and only if it is still running;
        // the driver may have stopped it in the meantime.
        zeb::IntfPtr<ILogFacility> log;
        m_navLib->getLogFacility(log, false);
        if (log && log->isLogging() && !log->stopLog(u"", u"", u""))
            tellNotSaved(NotSaved::TripLog);
    }

    exitExtModule(m_extModule, m_extBlock);
    waveOutSetVolume(HWAVEOUT(), volumeWord(m_volume.savedSystemVolume));
    restoreBacklight();

    // Has to stay last: in MFC the base call deletes a document that deletes itself, so no member
    // may be used after it.
    CDocument::OnCloseDocument();
}

// Only the device is set to zero. m_volume keeps the program's volume, which is where unmute takes
// it from.
void CTrekkoDoc::mute()
{
    waveOutSetVolume(HWAVEOUT(), 0);
    m_muted = true;
}

void CTrekkoDoc::unmute()
{
    waveOutSetVolume(HWAVEOUT(), volumeWord(m_volume.volume));
    m_muted = false;
}

// The new target is taken over in any case, but the preferences are written only when its line
// differs from the stored one. A null pointer empties the home target and leaves the stored line
// as it is.
void CTrekkoDoc::setHomeTarget(zeb::IntfPtr<IStoredTarget> storedTarget)
{
    m_homeTarget = std::move(storedTarget);
    if (!m_homeTarget)
        return;
    const std::u16string line = m_homeTarget->formatLine();
    if (line == m_general.homeTarget)
        return;
    m_general.homeTarget = line;
    m_general.save();
}

// Offers the target again and again, and each refusal names what stands in the way. If an entry
// has the same name, round one returns 2 and removes it, and round two returns 1 and saves. A
// failed save is reported to the user, yet the result is still true because the list holds the
// target.
bool CTrekkoDoc::addRecentTarget(const zeb::IntfPtr<ITarget>& target)
{
    if (!m_recentTargets || !target)
        return false;
    std::vector<zeb::IntfPtr<IStoredTarget>> entries;
    m_recentTargets->getEntries(entries);
    // Each round that does not add removes an entry, so the list runs out;
    // a removal that finds nothing ends the loop at once.
    const std::size_t rounds = entries.size() + 2;
    for (std::size_t round = 0; round < rounds; ++round) {
        switch (m_recentTargets->addTarget(zeb::IntfPtr<ITarget>(target), false)) {
        case 1:
            if (!m_recentTargets->save())
                tellNotSaved(NotSaved::Targets);
            return true;
        case 2: {
            // An entry of the same name: the first one goes.
            const std::u16string name = target->getName();
            // Read again, since an earlier round may have removed entries from the list after the
            // first reading.
            m_recentTargets->getEntries(entries);
            const auto same = std::find_if(entries.begin(), entries.end(),
                [&](const zeb::IntfPtr<IStoredTarget>& entry) { return entry && entry->m_Name == name; });
            if (same == entries.end() || !m_recentTargets->removeStoredTarget(*same)) {
                DebugTrace(
                    u"CTrekkoDoc::addRecentTarget: the entry named '%s' cannot be removed\n", name.c_str());
                return false;
            }
            break;
        }
        case 3:
            // An entry at the same place.
            if (!m_recentTargets->removeTarget(target)) {
                DebugTrace(u"CTrekkoDoc::addRecentTarget: the entry at the same place cannot be removed\n");
                return false;
            }
            break;
        case 4:
            // The list is full: the oldest goes.
            m_recentTargets->getEntries(entries);
            if (entries.empty() || !m_recentTargets->removeStoredTarget(entries.front()))
                return false;
            break;
        default:
            // 0: the target cannot be stored (no country); 5: refused.
            return false;
        }
    }
    return false;
}

bool CTrekkoDoc::askTargetName(const zeb::IntfPtr<IStoredTarget>& target)
{
    if (!target)
        return false;
    CRouteNameDialog dialog(target, 0, &m_general, nullptr);
    return dialog.DoModal() == IDOK;
}

// Turns the live target into a new stored one and leaves the rest to the naming popup, whose OK or
// cancel becomes the result.
bool CTrekkoDoc::storeTarget(const zeb::IntfPtr<ITarget>& target)
{
    if (!m_navLib || !target)
        return false;
    zeb::IntfPtr<IStoredTarget> stored;
    m_navLib->StoredTargetFactory(stored);
    if (!stored)
        return false;
    stored->fromTarget(*target);
    return askTargetName(stored);
}

// The targets and the route are cleared before the new data set is tried, so they are gone even
// when the name is null or the selection fails. The views hear of it, with hint 2, only on
// success.
bool CTrekkoDoc::selectMap(const char16_t* name)
{
    if (m_currentTarget)
        m_currentTarget->reset();
    if (m_lastTarget)
        m_lastTarget->reset();
    if (m_routeManager)
        m_routeManager->clear();
    if (!m_navLib || !name || !m_navLib->selectDataSet(name))
        return false;
    UpdateAllViews(nullptr, 2);
    return true;
}

// The skin is loaded into the existing object, so the pointers given to buttons, popups and views
// in OnNewDocument stay valid and the views need only hint 1 to follow.
bool CTrekkoDoc::changeSkin(const std::u16string& name)
{
    if (!m_skin->load(m_general.skinPath.c_str(), name.c_str())) {
        CMsgBoxMin box(nullptr, kSkinNotLoadedString, 0);
        box.DoModal();
        return false;
    }
    UpdateAllViews(nullptr, 1);
    return true;
}

// Plain files are passed over, and a folder that cannot be searched leaves the list as it came.
// The trailing backslash is dropped so that "X\Skins\" is searched as "X\Skins\*.*", without a
// doubled separator.
void CTrekkoDoc::listSkins(std::vector<std::u16string>& list) const
{
    std::u16string folder = m_general.skinPath;
    if (!folder.empty() && folder.back() == u'\\')
        folder.pop_back();
    WIN32_FIND_DATAW data {};
    HANDLE find = FindFirstFileW((folder + u"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            list.emplace_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

void CTrekkoDoc::reapplySettings()
{
    CWinApp* app = AfxGetApp();
    if (app)
        app->BeginWaitCursor();
    UpdateAllViews(nullptr, 3);
    applySettings();
    if (app)
        app->EndWaitCursor();
}

// The command target is a member rather than a local because chooseMultiResult reads its city or
// street name while toTarget is still running. Without a core it stays empty and the call ends in
// the message box.
bool CTrekkoDoc::processCommand(const std::u16string& text)
{
    bool resolved = false;
    if (m_navLib)
        m_navLib->StoredTargetFactory(m_commandTarget);
    if (m_commandTarget && m_commandTarget->parseLine(text.c_str())) {
        // Connected before toTarget, which raises the question while it resolves, and disconnected
        // before the target is released.
        m_commandTarget->m_CandidateSignal.connect(this, &CTrekkoDoc::chooseMultiResult);
        zeb::IntfPtr<ITarget> target;
        m_navLib->TargetFactory(target);
        if (target) {
            CWinApp* app = AfxGetApp();
            if (app) {
                app->BeginWaitCursor();
                m_commandWaitCursor = true;
            }
            const std::int32_t status = m_commandTarget->toTarget(target, false, false);
            if (status == kResolved || status == kResolvedToCity) {
                setCurrentTarget(std::move(target));
                resolved = true;
            }
            // The flag is already false if the candidate list ended the wait cursor, so each begin
            // is matched by exactly one end.
            if (app && m_commandWaitCursor)
                app->EndWaitCursor();
            m_commandWaitCursor = false;
        }
        m_commandTarget->m_CandidateSignal.disconnect(this);
    }
    m_commandTarget = {};
    if (resolved)
        return true;
    CMsgBoxMin box(nullptr, kCommandFailedString, 0);
    box.DoModal();
    return false;
}

// Runs inside processCommand's call to toTarget and answers through chosenIndex. The answer is set
// to -1 first, so cancelling the list, or closing it without a result, leaves -1 as "none chosen".
void CTrekkoDoc::chooseMultiResult(CandidateRequest& request)
{
    if (!request.chosenIndex)
        return;
    *request.chosenIndex = -1;

    MultiResultPopup popup;

    const bool cities = request.kind == 1;
    const std::u16string format = loadLanguageString(cities ? kSeveralCitiesString : kSeveralStreetsString);
    std::u16string name;
    if (m_commandTarget)
        name = cities ? m_commandTarget->m_CityName : m_commandTarget->m_StreetName;
    WCHAR title[kTitleChars + 1] {};
    platform::formatChecked(title, kTitleChars + 1, format.c_str(), name.c_str());
    popup.setTitle(title);

    if (request.candidates) {
        // Ids count up from 0 in the order of the candidates, which makes the id of the chosen row
        // the index to return. Running out of memory ends the list early, and the rows already
        // added keep their right ids.
        int id = 0;
        for (const AddressRecord& candidate : *request.candidates) {
            auto* entry = new (std::nothrow) ListEntry;
            if (!entry)
                break;
            entry->id = id++;
            entry->text = candidate.name + u" (" + candidate.postalCode + u")";
            entry->text2 = entry->text;
            // An area equal to the place's own name is left out. Name "Altdorf", code "12345",
            // areaName1 "Altdorf" and areaName3 "Kreis" give "Altdorf (12345)," and "Kreis" on a
            // second line.
            if (!candidate.areaName1.empty() && candidate.areaName1 != candidate.name)
                entry->text2 += u",\r\n" + candidate.areaName1;
            if (!candidate.areaName3.empty())
                entry->text2 += u",\r\n" + candidate.areaName3;
            if (!candidate.areaName8.empty())
                entry->text2 += u",\r\n" + candidate.areaName8;
            popup.addEntry(entry);
        }
    }
    popup.setSelection(0);
    // The wait cursor ends before the list opens, so the driver chooses with the normal one;
    // clearing the flag keeps processCommand from ending it a second time.
    if (m_commandWaitCursor) {
        if (CWinApp* app = AfxGetApp())
            app->EndWaitCursor();
        m_commandWaitCursor = false;
    }
    if (popup.DoModal() == IDOK)
        if (const ListEntry* chosen = popup.getResult())
            *request.chosenIndex = chosen->id;
}
