// The pages that work the device itself: the speech volume, the skin and
// the backlight levels, the touch calibration, the time zone of the device
// clock and the developer's replay of recorded drives.
//
// The volume and brightness pages try their values out live while their
// lists are open and put the device back into the stored state on cancel.
// The time-zone page moves the device clock when its save changed the
// stored zone. The calibration and developer pages act at once and keep no
// settings of their own.
//
// User-interface thread only.
#pragma once

#include "app/prefs/devicesections.h"
#include "app/prefs/displaysections.h"
#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "controls/simplepopup.h"
#include "foundation/intfptr.h"
#include "foundation/signals.h"
#include "foundation/timezone.h"
#include "views/prefpanels/preferencepanel.h"

#include <cstdint>
#include <string>
#include <vector>

class IGPSManager;

// The volume list: the Louder and Quieter keys move through it as Up and
// Down do.
class CVolumePopup : public CSimplePopup {
    DECLARE_DYNAMIC(CVolumePopup)
public:
    explicit CVolumePopup(CWnd* parent, UINT templateId = kPopupTemplateId);

    void onKeyLouder() override;
    void onKeyQuieter() override;
};

class VolumePanel : public SectionPanel<VolumeSection> {
public:
    static constexpr const char16_t* kLayoutFileName = u"volumepanelt.ini";

    VolumePanel(CPreferencesView* view, VolumeSection* section);

    void createControls() override;
    void onCommand(UINT id) override;
    void loadTexts(HMODULE module) override;
    std::u16string firstControlKey() override { return u"volume"; }
    std::u16string lastControlKey() override { return u"volume"; }
    void refresh() override;
    // Puts the stored volume back on the speaker.
    void cancel() override;
    // The view stepped the stored volume: the page takes it.
    void onLouder() override;
    void onQuieter() override;

    // The volumes 100 % down to 0 % in tens; the highlighted one is played
    // with a spoken sample while the list is open. Cancelling the list puts
    // the stored volume back.
    void chooseVolume();
    // Plays one highlighted volume: louder or quieter than the one before
    // speaks the matching sample.
    void previewVolume(ListEntry* entry);

    ConnectionList& connectionList() { return m_connections; }
    CPopupButton& volumeButton() { return m_volume; }
    // "55 %" for 55.
    static std::u16string volumeText(std::int32_t volume);

private:
    ConnectionList m_connections;
    std::int32_t m_lastLevel = 0;
    CPopupButton m_volume { u"volume" };
    CLayoutLabel m_volumeLabel { u"volumestatic" };
};

class BrightnessPanel : public SectionPanel<DisplaySection> {
public:
    static constexpr const char16_t* kLayoutFileName = u"brightnesspanelt.ini";

    BrightnessPanel(CPreferencesView* view, DisplaySection* section);

    // The darken switch is made and hidden at once and kept out of both
    // lists: the page never shows it.
    void createControls() override;
    void onCommand(UINT id) override;
    void loadTexts(HMODULE module) override;
    std::u16string firstControlKey() override { return u"skin"; }
    std::u16string lastControlKey() override { return u"brightnessnight"; }
    void refresh() override;
    // Writes the keys that differ; a change sets the backlight for the
    // present power source.
    void save() override;
    // Loads the stored skin again and sets the stored backlight.
    void cancel() override;

    // The skins of the skin folder, sorted; the chosen one is loaded at
    // once. One that fails to load leaves the caption and the value as they
    // were.
    void chooseSkin();
    // The levels 8 down to 1 of the day level (false) or the night level
    // (true); the highlighted one is shown on the backlight while the list
    // is open, and the battery window leaves the backlight alone meanwhile.
    void chooseLevel(bool night);
    // The day level on battery, the night level on mains, nothing for
    // another power status; the battery window takes the backlight back.
    void applyBacklight();
    void previewLevel(ListEntry* entry);

    ConnectionList& connectionList() { return m_connections; }
    CPopupButton& skinButton() { return m_skinButton; }
    CPopupButton& darkenButton() { return m_darkenButton; }
    CPopupButton& dayButton() { return m_brightnessDay; }
    CPopupButton& nightButton() { return m_brightnessNight; }

private:
    void setBatteryBacklightSwitch(bool on);

    ConnectionList m_connections;
    CLayoutLabel m_skinLabel { u"skinstatic" };
    CPopupButton m_skinButton { u"skin" };
    CLayoutLabel m_darkenLabel { u"darkenstatic" };
    CPopupButton m_darkenButton { u"darken" };
    CLayoutLabel m_darkenWarningLabel { u"darkenwarningstatic" };
    CLayoutLabel m_dayLabel { u"brightnessdaystatic" };
    CPopupButton m_brightnessDay { u"brightnessday" };
    CLayoutLabel m_nightLabel { u"brightnessnightstatic" };
    CPopupButton m_brightnessNight { u"brightnessnight" };
    bool m_savedDarken = false;
};

// One button that runs the touch calibration and hands the result to the
// device. Nothing to save or cancel, yet a press enables the view's save.
class CalibrationPanel : public PreferencePanel {
public:
    static constexpr const char16_t* kLayoutFileName = u"calibrationpanelt.ini";

    explicit CalibrationPanel(CPreferencesView* view);

    void createControls() override;
    void onCommand(UINT id) override;
    void save() override { }
    void cancel() override { }
    void load() override { }
    void loadTexts(HMODULE module) override;
    std::u16string firstControlKey() override { return u"setCalibration"; }
    std::u16string lastControlKey() override { return u"setCalibration"; }
    void refresh() override;

    // The calibration screen, then the stored calibration to the device;
    // the view is repainted when the screen closes.
    void calibrate();

    CLinkedButton& calibrationButton() { return m_setCalibration; }

private:
    CLinkedButton m_setCalibration { u"setCalibration" };
};

class TimeZonePanel : public SectionPanel<TimeZoneSection> {
public:
    static constexpr const char16_t* kLayoutFileName = u"timezonepanelt.ini";

    TimeZonePanel(CPreferencesView* view, TimeZoneSection* section);

    // Captioned with the stored zone, or with the first registry zone of
    // bias 0 when none is stored.
    void createControls() override;
    void onCommand(UINT id) override;
    void loadTexts(HMODULE module) override;
    std::u16string firstControlKey() override { return u"zone"; }
    std::u16string lastControlKey() override { return u"daylight"; }
    void refresh() override;
    // Writes the keys that differ; a change moves the device clock from the
    // old zone's offset to the new one's.
    void save() override;

    // The registry's zones by offset, the page's zone selected.
    void chooseZone();

    // The text between the first "(" and the next ")", else the whole name.
    static std::u16string shortName(const std::u16string& displayName);
    // Moves the device's local time by the old record's offset (when one
    // was stored) less the new record's.
    static void shiftClock(const TimeZoneSection& oldZone, const TimeZoneSection& newZone);

    CPopupButton& zoneButton() { return m_zone; }
    CPopupButton& daylightButton() { return m_daylight; }
    const TimeZoneEntry& entry() const { return m_entry; }
    const std::vector<TimeZoneEntry>& zones() const { return m_zones; }

private:
    CPopupButton m_zone { u"zone" };
    CLayoutLabel m_zoneLabel { u"zonestatic" };
    CPopupButton m_daylight { u"daylight" };
    CLayoutLabel m_daylightLabel { u"daylightstatic" };
    TimeZoneEntry m_entry;
    std::vector<TimeZoneEntry> m_zones;
};

// Only in developer mode: replays a recorded GPS log or a simulation file
// of the device as if it came from the receiver. Its texts are fixed.
class DeveloperPanel : public PreferencePanel {
public:
    static constexpr const char16_t* kLayoutFileName = u"developerpanelt.ini";
    static constexpr int kMaxSpeed = 29;

    explicit DeveloperPanel(CPreferencesView* view);

    void createControls() override;
    void onCommand(UINT id) override;
    void save() override { }
    void cancel() override { }
    void load() override { }
    void loadTexts(HMODULE module) override;
    std::u16string firstControlKey() override { return u"startsim"; }
    std::u16string lastControlKey() override { return u"simspeed"; }
    // The captions; start is enabled while nothing is replayed, the others
    // while a replay runs.
    void refresh() override;

    // "GPS…TXT" or "…GPS" of at least seven characters, in any case.
    static bool isSimulationFile(const std::u16string& name);
    // The simulation files of the whole device; the chosen one is replayed.
    void startSimulation();
    void stopSimulation();
    // The replay speeds 1 to 29.
    void chooseSimSpeed();

    const std::u16string& lastFile() const { return m_lastFile; }
    CPopupButton& startButton() { return m_startSim; }
    CLinkedButton& stopButton() { return m_stopSim; }
    CPopupButton& speedButton() { return m_simSpeed; }
    CPopupButton& positionButton() { return m_simPosition; }

private:
    bool gpsManager(zeb::IntfPtr<IGPSManager>& out) const;

    CPopupButton m_startSim { u"startsim" };
    CLinkedButton m_stopSim { u"stopsim" };
    CPopupButton m_simSpeed { u"simspeed" };
    CPopupButton m_simPosition { u"simposition" };
    std::u16string m_lastFile;
};
