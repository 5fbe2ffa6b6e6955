// The navigation program's one document. Its constructor is the program's
// start-up sequence: the preference sections, the layout scaling, the ini
// paths, the language library and keypad letters, the outside module, the
// navigation core (block cache of 4096 KB) fed with the settings, the
// backlight and volume of the device taken over, and the program's fonts.
// OnNewDocument loads the skin and the target lists; OnCloseDocument writes
// back what must survive and gives the device its backlight and volume back;
// the destructor releases the rest.
//
// Without a navigation core (the creator gave none) the constructor skips
// the steps that need it and OnNewDocument fails, so the program ends as for
// any document that cannot be made.
//
// The screens share their working state through it: the route manager, the
// current, last, home and recent targets, the favourites, the mute state and
// four request words. User-interface thread only.
#pragma once

#include "app/extmodule.h"
#include "app/prefs/devicesections.h"
#include "app/prefs/displaysections.h"
#include "app/prefs/generalsection.h"
#include "app/prefs/profilesections.h"
#include "app/prefs/routingsections.h"
#include "foundation/backlighttakeover.h"
#include "foundation/intfptr.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "platform/mfc/afxwin.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CandidateRequest;
class CSkin;
class INavLibCore;
class IRouteManager;
class ITarget;
class ITargetStorage;
class IStoredTarget;

class CTrekkoDoc : public CDocument {
    DECLARE_DYNCREATE(CTrekkoDoc)
public:
    using NavCore = zeb::RefCntPtr<INavLibCore, zeb::MTModel>;

    // The start-up sequence; failures are handled step by step and it goes on.
    CTrekkoDoc();
    ~CTrekkoDoc() override;

    BOOL OnNewDocument() override;
    void OnCloseDocument() override;

    // Hands the routing, voice, unit and trip-log settings to the core.
    void applySettings();

    // Clones of the route manager and the current target (empty when none).
    zeb::IntfPtr<IRouteManager> getRouteManager() const { return m_routeManager; }
    zeb::IntfPtr<ITarget> getCurrentTarget() const { return m_currentTarget; }
    // Takes the target over.
    void setCurrentTarget(zeb::IntfPtr<ITarget> target) { m_currentTarget = std::move(target); }
    // Silences the wave-out device, or gives it the program's volume again.
    void mute();
    void unmute();
    bool isMuted() const { return m_muted; }

    // Takes the stored target as the home target; its line is written to
    // "hometarget" (and the general section saved) only when it changed.
    void setHomeTarget(zeb::IntfPtr<IStoredTarget> storedTarget);
    // Puts the target last into the recent targets, making room as the list
    // asks (an entry of the same name or place, the oldest one) and saving
    // the list. False when the list refuses it, or when the entry in the way
    // cannot be removed; nothing is saved then.
    bool addRecentTarget(const zeb::IntfPtr<ITarget>& target);
    // Asks the driver for a name for the target and adds it to the
    // favourites; true when the naming popup ended with OK.
    bool storeTarget(const zeb::IntfPtr<ITarget>& target);
    // The naming popup for a stored target; true on OK.
    bool askTargetName(const zeb::IntfPtr<IStoredTarget>& target);
    // Clears the current and last target and the route manager, then
    // activates the map data set; true (and the views told) when it did.
    bool selectMap(const char16_t* name);
    // Loads the skin of that name from the skin folder; on failure a message
    // box, the previous skin kept and the views not told.
    bool changeSkin(const std::u16string& name);
    // Appends the name of every folder in the skin folder.
    void listSkins(std::vector<std::u16string>& list) const;
    // Tells the views (hint 3), then hands the settings to the core again.
    void reapplySettings();
    // Resolves one target line into the current target, asking the driver
    // in a list when it names several places; a message box when it cannot.
    bool processCommand(const std::u16string& text);
    // Answers the command target's question: the list of candidates.
    void chooseMultiResult(CandidateRequest& request);
    // Answers the trip log's question before a deferred start: yes for the
    // start the document made itself ("autostart"). On the position thread.
    void confirmTripLogStart(std::uint8_t& answer);
    // The trip log the document starts by itself: the configuration folder
    // followed by kTripLogFile (its rows in that file followed by ".tmp").
    std::u16string tripLogPath() const;
    static constexpr const char16_t* kTripLogFile = u"triplog.xls";

    ConnectionList& connectionList() { return m_connections; }

    const NavCore& navLib() const { return m_navLib; }
    HINSTANCE languageLibrary() const { return m_languageLibrary; }
    CSkin* skin() const { return m_skin.get(); }
    const std::u16string& prefsPath() const { return m_prefsPath; }
    const zeb::IntfPtr<ITargetStorage>& favourites() const { return m_favourites; }
    const zeb::IntfPtr<ITargetStorage>& recentTargets() const { return m_recentTargets; }
    const zeb::IntfPtr<IStoredTarget>& homeTarget() const { return m_homeTarget; }
    const zeb::IntfPtr<ITarget>& lastTarget() const { return m_lastTarget; }
    // The outside module (bound or not) and the block it is handed.
    const ExtModule& extModule() const { return m_extModule; }
    const ExtModule::Block& extBlock() const { return m_extBlock; }

    GeneralSection& general() { return m_general; }
    DisplaySection& display() { return m_display; }
    MapviewSection& mapview() { return m_mapview; }
    RouteInfoSection& routeInfo() { return m_routeInfo; }
    DriverLogSection& driverLog() { return m_driverLog; }
    RoutingSection& routing() { return m_routing; }
    FormatSection& format() { return m_format; }
    GpsSection& gps() { return m_gps; }
    TmcSection& tmc() { return m_tmc; }
    AutoModeSection& autoMode() { return m_autoMode; }
    SpeedProfileSection& speedProfile() { return m_speedProfile; }
    VolumeSection& volume() { return m_volume; }
    BirdviewSection& birdview() { return m_birdview; }
    RadioMuteSection& radioMute() { return m_radioMute; }
    PreferenceSection& preference() { return m_preference; }
    T9ValuesSection& t9Values() { return m_t9Values; }
    TimeZoneSection& timeZone() { return m_timeZone; }

private:
    void takeOverBacklight();
    void restoreBacklight();
    std::u16string configFolder() const;

    ConnectionList m_connections;
    // The document started the trip log by itself ("autostart"): it says
    // yes to the log's start and stops the log when it closes.
    std::atomic<bool> m_tripLogAutostarted { false };
    bool m_tripLogConfirmConnected = false;
    // True while processCommand's wait cursor runs (the candidate list ends
    // it early).
    bool m_commandWaitCursor = false;
    std::unique_ptr<CSkin> m_skin;
    std::u16string m_prefsPath;
    HINSTANCE m_languageLibrary;
    bool m_muted = false;

public:
    // The request words with which one screen tells the next why it opens.
    std::int32_t m_optionsContext = 0;
    std::int32_t m_prevOptionsContext = 0;
    std::int32_t m_targetPurpose = 0;
    std::int32_t m_mapPurpose = 0;

private:
    GeneralSection m_general;
    DisplaySection m_display;
    // Held from the backlight's take-over to its return (foundation/backlighttakeover.h).
    BacklightHold m_backlightHold;
    // Names this run in the record of the values it took over.
    std::u16string m_backlightOwner;
    MapviewSection m_mapview;
    RouteInfoSection m_routeInfo;
    DriverLogSection m_driverLog;
    RoutingSection m_routing;
    FormatSection m_format;
    GpsSection m_gps;
    TmcSection m_tmc;
    AutoModeSection m_autoMode;
    SpeedProfileSection m_speedProfile;
    VolumeSection m_volume;
    BirdviewSection m_birdview;
    RadioMuteSection m_radioMute;
    PreferenceSection m_preference;
    T9ValuesSection m_t9Values;
    TimeZoneSection m_timeZone;

    // Handed to the outside module; the program never reads it.
    ExtModule::Block m_extBlock {};

    NavCore m_navLib;
    zeb::IntfPtr<IRouteManager> m_routeManager;
    zeb::IntfPtr<ITarget> m_currentTarget;
    zeb::IntfPtr<ITarget> m_lastTarget;
    zeb::IntfPtr<ITargetStorage> m_favourites;
    zeb::IntfPtr<ITargetStorage> m_recentTargets;
    zeb::IntfPtr<IStoredTarget> m_homeTarget;
    zeb::IntfPtr<IStoredTarget> m_lastStoredTarget;
    zeb::IntfPtr<IStoredTarget> m_commandTarget;

    ExtModule m_extModule;
    // The folder the fonts were added from, for their removal.
    std::u16string m_fontFolder;
};

// The language library the document loads: the program folder, "lang" and
// the library of NavLib.ini's language (that of German for a number the
// language table lacks). The module loader reads the string table of the
// same path with ".lng" in place of ".dll".
std::u16string trekkoLanguageLibrary();

// The active document, or null.
CTrekkoDoc* trekkoDoc();
// The program's document from any thread, from its construction to its
// destruction: for reading the sections that lock themselves (the time zone)
// where the frame's active view may change under the reader.
CTrekkoDoc* liveTrekkoDoc();
