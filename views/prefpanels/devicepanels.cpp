/*
 * Implements the settings pages for volume, backlight and skin, touch calibration, time zone and
 * GPS replay. A page builds its buttons in createControls, updates texts in refresh and turns a
 * button's command id into an action in onCommand. Pages with a section change only their copy
 * m_edit; the save methods here hand that copy to the section and then adjust the backlight or the
 * clock. Volume, backlight and skin already change on the device while the driver tries them, so
 * the cancel methods first reload m_edit and then apply its values again. Calibration and replay
 * act at once and use no section.
 */
#include "views/prefpanels/devicepanels.h"

#include "app/batterymonitorwnd.h"
#include "app/trekkodoc.h"
#include "controls/sharedcontrols.h"
#include "controls/volume.h"
#include "foundation/backlight.h"
#include "foundation/filefinder.h"
#include "foundation/touchcalibration.h"
#include "navlib/igpsmanager.h"
#include "navlib/inavlibcore.h"
#include "platform/device/device.h"
#include "platform/device/sound.h"
#include "platform/kernel/clock.h"
#include "views/preferencesview.h"
#include "views/resource.h"

#include <algorithm>
#include <cmath>

namespace {

// The ids are unique only within a page: five pages use 1200 for a button of their own. A command
// must therefore reach only the page whose button sent it.
constexpr UINT kVolumeButtonId = 1200;
constexpr UINT kDarkenButtonId = 1200;
constexpr UINT kSkinButtonId = 1201;
constexpr UINT kDayLevelButtonId = 1202;
constexpr UINT kNightLevelButtonId = 1203;
constexpr UINT kCalibrationButtonId = 1200;
constexpr UINT kDaylightButtonId = 1200;
constexpr UINT kZoneButtonId = 1201;
constexpr UINT kStartSimButtonId = 1200;
constexpr UINT kStopSimButtonId = 1201;
constexpr UINT kSimPositionButtonId = 1202;
constexpr UINT kSimSpeedButtonId = 1203;

// The yes/no captions are read into ten characters.
constexpr int kDeviceCaptionChars = 10;
constexpr UINT kDarkenWarningFormat = 0x50;
constexpr std::int32_t kBrightestLevel = 8;
constexpr std::int32_t kDimmestLevel = 1;
// A FILETIME counts in steps of 100 nanoseconds, which makes ten million to the second.
constexpr std::int64_t kFileTimeUnitsPerSecond = 10'000'000;

// The application's wait cursor for one scope.
class PanelWaitCursor {
public:
    // Without an application object both ends do nothing, so the begin and end calls stay paired.
    PanelWaitCursor()
        : m_app(AfxGetApp())
    {
        if (m_app)
            m_app->BeginWaitCursor();
    }
    ~PanelWaitCursor()
    {
        if (m_app)
            m_app->EndWaitCursor();
    }
    // A copy would end the wait cursor a second time for a single begin.
    PanelWaitCursor(const PanelWaitCursor&) = delete;
    PanelWaitCursor& operator=(const PanelWaitCursor&) = delete;

private:
    CWinApp* m_app;
};

// The zone list: the highlighted row shows the whole display name.
class TimeZoneListPopup : public CSimplePopup {
public:
    explicit TimeZoneListPopup(CWnd* parent)
        : CSimplePopup(parent, kPopupTemplateId)
    {
        setTwoLineCentre(true);
    }
};

// Widening char by char is exact here because std::to_string yields only ASCII digits and a minus
// sign.
std::u16string decimalText(long long value)
{
    const std::string narrow = std::to_string(value);
    return std::u16string(narrow.begin(), narrow.end());
}

// Changes a to z only and leaves other characters alone, so the result does not depend on the
// locale: "gps1.txt" becomes "GPS1.TXT".
std::u16string upperAscii(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// CVolumePopup

IMPLEMENT_DYNAMIC(CVolumePopup, CSimplePopup)

CVolumePopup::CVolumePopup(CWnd* parent, UINT templateId)
    : CSimplePopup(parent, templateId)
{
}

// The device's volume keys act as up and down in the list. chooseVolume fills it from 100 %
// downwards, so up is the louder direction.
void CVolumePopup::onKeyLouder() { onKeyUp(); }
void CVolumePopup::onKeyQuieter() { onKeyDown(); }

// ---------------------------------------------------------------------------
// VolumePanel

VolumePanel::VolumePanel(CPreferencesView* view, VolumeSection* section)
    : SectionPanel(kLayoutFileName, view, section)
{
}

// Makes both the button caption and the list entries, for example "70 %". chooseVolume finds the
// current entry by this text, so the two must keep the same form.
std::u16string VolumePanel::volumeText(std::int32_t volume) { return decimalText(volume) + u" %"; }

void VolumePanel::createControls()
{
    createButton(m_volume, kVolumeButtonId);
    m_pageControls = { &m_volume };
    m_pageLabels = { &m_volumeLabel };
}

void VolumePanel::onCommand(UINT id)
{
    if (id == kVolumeButtonId)
        chooseVolume();
}

void VolumePanel::loadTexts(HMODULE module)
{
    m_module = module;
    m_title = loadText(IDS_PAGE_VOLUME);
}

void VolumePanel::refresh()
{
    m_title = loadText(IDS_PAGE_VOLUME);
    setLabelText(m_volumeLabel, loadText(IDS_LABEL_VOLUME));
    if (m_volume.m_hWnd)
        m_volume.SetWindowText(volumeText(m_edit.volume).c_str());
}

// The reload has to come first: it brings back the volume from before the edits, which then
// replaces whatever level the trials left on the device.
void VolumePanel::cancel()
{
    load();
    waveOutSetVolume(HWAVEOUT(), volumeWord(m_edit.volume));
}

// Serves both volume keys, since onQuieter forwards here. It calculates no step itself: it reloads
// m_edit, marks the settings as changed and shows the volume that was loaded.
void VolumePanel::onLouder()
{
    load();
    if (m_view)
        m_view->setModified(true);
    refresh();
}

void VolumePanel::onQuieter() { onLouder(); }

// Lets the driver pick a volume and hear it while moving through the list. m_edit.volume stays
// untouched until OK, which is why it can serve as the value to return to after a cancel.
void VolumePanel::chooseVolume()
{
    CVolumePopup popup(m_view, kPopupTemplateId);
    popup.selectionChanged().connect(this, &VolumePanel::previewVolume);
    // Gives eleven entries, from 100 down to 0 in steps of ten. The entry's id carries the number,
    // so the text is never parsed back.
    for (std::int32_t volume = 100; volume >= 0; volume -= 10) {
        auto* entry = new ListEntry(volumeText(volume));
        entry->id = volume;
        popup.addEntry(entry);
    }
    // A volume between the steps, such as 75, gives "75 %" and matches no entry.
    popup.selectByText(volumeText(m_edit.volume));
    // Set after the initial selection and before the dialog runs, so the first move is compared
    // with the current volume even if selecting has already called previewVolume.
    m_lastLevel = m_edit.volume;
    if (popup.DoModal() != IDOK) {
        // Undoes the trials.
        waveOutSetVolume(HWAVEOUT(), volumeWord(m_edit.volume));
    } else {
        if (const ListEntry* chosen = popup.getResult())
            m_edit.volume = chosen->id;
        if (m_view)
            m_view->setModified(true);
        refresh();
    }
    popup.selectionChanged().disconnect(this);
}

// Applies the highlighted volume at once and has the navigation core speak in the direction of the
// move. With m_lastLevel at 50, moving to 60 calls speakLouder and going on to 40 calls
// speakQuieter; an equal level stays silent. Without a document or core the volume is still set.
void VolumePanel::previewVolume(ListEntry* entry)
{
    if (!entry)
        return;
    waveOutSetVolume(HWAVEOUT(), volumeWord(entry->id));
    CTrekkoDoc* doc = document();
    INavLibCore* core = doc ? doc->navLib().get() : nullptr;
    if (core && entry->id > m_lastLevel)
        core->speakLouder();
    else if (core && entry->id < m_lastLevel)
        core->speakQuieter();
    // Each move is measured from the entry before it, not from the volume the list was opened
    // with.
    m_lastLevel = entry->id;
}

// ---------------------------------------------------------------------------
// BrightnessPanel

BrightnessPanel::BrightnessPanel(CPreferencesView* view, DisplaySection* section)
    : SectionPanel(kLayoutFileName, view, section)
{
    m_skinLabel.assignText(u"Skin:");
    m_darkenWarningLabel.setFormat(kDarkenWarningFormat);
    m_savedDarken = m_edit.darken;
}

void BrightnessPanel::createControls()
{
    // The skin name is passed in at creation and later replaced by chooseSkin; refresh does not
    // write this caption.
    createButton(m_skinButton, kSkinButtonId, m_edit.lastSkin);
    createButton(m_darkenButton, kDarkenButtonId);
    // The button exists but stays hidden, and it is also left out of m_pageControls below.
    if (m_darkenButton.m_hWnd)
        m_darkenButton.ShowWindow(SW_HIDE);
    createButton(m_brightnessDay, kDayLevelButtonId);
    createButton(m_brightnessNight, kNightLevelButtonId);
    m_pageControls = { &m_skinButton, &m_brightnessDay, &m_brightnessNight };
    m_pageLabels = { &m_skinLabel, &m_nightLabel, &m_dayLabel };
}

// The three choosers report no result, so the settings count as changed even when a list was
// cancelled. Ids of no button on this page return before that.
void BrightnessPanel::onCommand(UINT id)
{
    switch (id) {
    case kSkinButtonId:
        chooseSkin();
        break;
    case kDayLevelButtonId:
        chooseLevel(false);
        break;
    case kNightLevelButtonId:
        chooseLevel(true);
        break;
    case kDarkenButtonId:
        m_edit.darken = !m_edit.darken;
        refresh();
        break;
    default:
        return;
    }
    if (m_view)
        m_view->setModified(true);
}

void BrightnessPanel::loadTexts(HMODULE module)
{
    m_module = module;
    m_title = loadText(IDS_PAGE_BRIGHTNESS);
}

void BrightnessPanel::refresh()
{
    m_title = loadText(IDS_PAGE_BRIGHTNESS);
    if (m_darkenButton.m_hWnd)
        m_darkenButton.SetWindowText(
            loadText(m_edit.darken ? IDS_PREF_YES : IDS_PREF_NO, kDeviceCaptionChars).c_str());
    // Removes the first star from the text, wherever it stands; a text without one is used as it
    // is.
    std::u16string darkenText = loadText(IDS_LABEL_DARKEN);
    if (const std::size_t star = darkenText.find(u'*'); star != std::u16string::npos)
        darkenText.erase(star, 1);
    setLabelText(m_darkenLabel, darkenText);
    setLabelText(m_darkenWarningLabel, {});
    setLabelText(m_dayLabel, loadText(IDS_LABEL_BRIGHTNESS_DAY));
    setLabelText(m_nightLabel, loadText(IDS_LABEL_BRIGHTNESS_NIGHT));
    if (m_brightnessDay.m_hWnd)
        m_brightnessDay.SetWindowText(decimalText(m_edit.brightnessDay).c_str());
    if (m_brightnessNight.m_hWnd)
        m_brightnessNight.SetWindowText(decimalText(m_edit.brightnessNight).c_str());
}

// The inner scope ends the wait cursor before the backlight is touched. When update returns false,
// the backlight is left alone.
void BrightnessPanel::save()
{
    if (!m_section)
        return;
    bool wrote = false;
    {
        PanelWaitCursor wait;
        wrote = m_section->update(m_edit);
    }
    if (wrote)
        applyBacklight();
}

// load must run before the skin change, because the name passed to changeSkin is the reloaded one
// and not the last one tried.
void BrightnessPanel::cancel()
{
    load();
    // Also when it did not change: the trials may have loaded another.
    if (CTrekkoDoc* doc = document())
        doc->changeSkin(m_edit.lastSkin);
    m_edit.darken = m_savedDarken;
    applyBacklight();
}

// The chosen skin is loaded straight away, before any save, so cancel has to load the former one
// again. Each early return leaves m_edit.lastSkin as it was.
void BrightnessPanel::chooseSkin()
{
    CTrekkoDoc* doc = document();
    if (!doc)
        return;
    std::vector<std::u16string> skins;
    doc->listSkins(skins);
    CSimplePopup popup(m_view, kPopupTemplateId);
    for (const std::u16string& name : skins)
        popup.addEntry(new ListEntry(name));
    popup.sortEntries();
    popup.selectByText(m_edit.lastSkin);
    if (popup.DoModal() != IDOK)
        return;
    const ListEntry* chosen = popup.getResult();
    if (!chosen)
        return;
    const std::u16string name = chosen->text;
    // A skin that does not load keeps the working one, on screen and as the
    // value: saving its name would start the next run without a skin.
    if (!doc->changeSkin(name))
        return;
    if (m_skinButton.m_hWnd)
        m_skinButton.SetWindowText(name.c_str());
    m_edit.lastSkin = name;
}

void BrightnessPanel::previewLevel(ListEntry* entry)
{
    if (entry)
        setBacklightLevel(entry->id);
}

// Serves both level buttons. While the list is open the highlighted level is shown on the real
// backlight; afterwards the level that fits the power state is applied, whichever of the two was
// edited.
void BrightnessPanel::chooseLevel(bool night)
{
    // A reference into m_edit, so the selection, the first preview and the write on OK all use the
    // same one of the two fields.
    std::int32_t& level = night ? m_edit.brightnessNight : m_edit.brightnessDay;
    // The battery window must not set the backlight while a level is tried.
    setBatteryBacklightSwitch(false);
    {
        CSimplePopup popup(m_view, kPopupTemplateId);
        for (std::int32_t value = kBrightestLevel; value >= kDimmestLevel; --value) {
            auto* entry = new ListEntry(decimalText(value));
            entry->id = value;
            popup.addEntry(entry);
        }
        // Selected before the signal is connected, so this step does not reach previewLevel. The
        // starting level is set explicitly below instead.
        popup.selectById(level);
        popup.selectionChanged().connect(this, &BrightnessPanel::previewLevel);
        // The level being edited may not be the one in force, for example the external power level
        // while on battery. Showing it first gives the driver the right starting point.
        setBacklightLevel(level);
        if (popup.DoModal() == IDOK) {
            if (const ListEntry* chosen = popup.getResult())
                level = chosen->id;
            refresh();
        }
        // Runs after OK and after cancel alike, and also turns the battery window's switching back
        // on. A return added between the switch-off above and this call would leave it off.
        applyBacklight();
        popup.selectionChanged().disconnect(this);
    }
}

// Picks the level by power source: brightnessDay on battery, brightnessNight on external power. In
// any other state the backlight keeps its present level. It reads m_edit, so values not yet saved
// count too.
void BrightnessPanel::applyBacklight()
{
    SYSTEM_POWER_STATUS_EX status {};
    // AC_LINE_OFFLINE is zero, so a status that was merely cleared would read as running on
    // battery. Unknown is therefore set beforehand and again after a failed call.
    status.ACLineStatus = AC_LINE_UNKNOWN;
    if (!GetSystemPowerStatusEx(&status, FALSE))
        status.ACLineStatus = AC_LINE_UNKNOWN;
    if (status.ACLineStatus == AC_LINE_OFFLINE)
        setBacklightLevel(m_edit.brightnessDay);
    else if (status.ACLineStatus == AC_LINE_ONLINE)
        setBacklightLevel(m_edit.brightnessNight);
    setBatteryBacklightSwitch(true);
}

// batteryWindow returns a reference, so the existence of the shared controls is checked first. A
// battery window of another class is left alone.
void BrightnessPanel::setBatteryBacklightSwitch(bool on)
{
    if (!SharedControls::exist())
        return;
    if (auto* battery = dynamic_cast<CBatteryMonitorWnd*>(&SharedControls::batteryWindow()))
        battery->setBacklightSwitch(on);
}

// ---------------------------------------------------------------------------
// CalibrationPanel

CalibrationPanel::CalibrationPanel(CPreferencesView* view)
    : PreferencePanel(kLayoutFileName, view)
{
}

void CalibrationPanel::createControls()
{
    createButton(m_setCalibration, kCalibrationButtonId);
    m_pageControls = { &m_setCalibration };
}

void CalibrationPanel::onCommand(UINT id)
{
    if (id == kCalibrationButtonId)
        calibrate();
    // The save button comes on although the page has nothing to save.
    if (m_view)
        m_view->setModified(true);
}

void CalibrationPanel::loadTexts(HMODULE module)
{
    m_module = module;
    m_title = loadText(IDS_PAGE_CALIBRATION);
}

void CalibrationPanel::refresh()
{
    m_title = loadText(IDS_PAGE_CALIBRATION);
    if (m_setCalibration.m_hWnd)
        m_setCalibration.SetWindowText(loadText(IDS_SET_CALIBRATION).c_str());
}

void CalibrationPanel::calibrate()
{
    TouchCalibrationHooks hooks;
    // UpdateWindow paints the invalidated view immediately instead of waiting for the next paint
    // message. The hook does nothing while the view has no window.
    hooks.redraw = [this] {
        if (m_view && m_view->m_hWnd) {
            m_view->Invalidate(TRUE);
            m_view->UpdateWindow();
        }
    };
    // Nothing is shown here when the stored calibration cannot be read.
    (void)runTouchCalibrationSequence(hooks);
}

// ---------------------------------------------------------------------------
// TimeZonePanel

TimeZonePanel::TimeZonePanel(CPreferencesView* view, TimeZoneSection* section)
    : SectionPanel(kLayoutFileName, view, section)
{
}

// Returns what stands between the first "(" and the next ")": "(GMT+01:00) Berlin" gives
// "GMT+01:00". If either bracket is missing, the whole name is returned.
std::u16string TimeZonePanel::shortName(const std::u16string& displayName)
{
    const std::size_t open = displayName.find(u'(');
    if (open == std::u16string::npos)
        return displayName;
    const std::size_t close = displayName.find(u')', open + 1);
    if (close == std::u16string::npos)
        return displayName;
    return displayName.substr(open + 1, close - open - 1);
}

// With no zone stored, the button shows the first registry zone whose bias is zero. That zone goes
// into m_entry only, as the row to preselect later; m_edit stays unset, so showing the page does
// not choose a zone.
void TimeZonePanel::createControls()
{
    std::u16string caption;
    if (m_edit.isSet()) {
        caption = shortName(m_edit.record().DisplayName);
    } else {
        // The first zone of UTC; the registry's end stops the search.
        for (DWORD index = 0;; ++index) {
            TimeZoneEntry zone;
            if (zone.readFromRegistry(index) != 0)
                break;
            if (zone.getBias() == 0) {
                m_entry = zone;
                caption = shortName(zone.getDisplayName());
                break;
            }
        }
    }
    createButton(m_zone, kZoneButtonId, caption);
    createButton(m_daylight, kDaylightButtonId);
    m_pageControls = { &m_zone, &m_daylight };
    m_pageLabels = { &m_zoneLabel, &m_daylightLabel };
}

void TimeZonePanel::onCommand(UINT id)
{
    if (id == kDaylightButtonId) {
        // The flag is changed in a copy, and the whole record is then put back through setRecord.
        TimeZoneRecord record = m_edit.record();
        record.UseDaylight = !record.UseDaylight;
        m_edit.setRecord(record);
        refresh();
    } else if (id == kZoneButtonId) {
        chooseZone();
    } else {
        return;
    }
    // Also when the list was cancelled.
    if (m_view)
        m_view->setModified(true);
}

void TimeZonePanel::loadTexts(HMODULE module)
{
    m_module = module;
    m_title = loadText(IDS_PAGE_TIMEZONE);
}

void TimeZonePanel::refresh()
{
    m_title = loadText(IDS_PAGE_TIMEZONE);
    if (m_daylight.m_hWnd)
        m_daylight.SetWindowText(
            loadText(m_edit.record().UseDaylight ? IDS_PREF_YES : IDS_PREF_NO, kDeviceCaptionChars).c_str());
    setLabelText(m_zoneLabel, loadText(IDS_LABEL_ZONE));
    setLabelText(m_daylightLabel, loadText(IDS_LABEL_DAYLIGHT));
}

// Offers the registry's zones under their short names. The row to highlight comes from m_edit if a
// zone is set, otherwise from the m_entry that createControls found.
void TimeZonePanel::chooseZone()
{
    if (m_edit.isSet())
        m_entry.assignFromPrefs(m_edit.record());
    // The registry is read on first use only; later calls reuse the sorted list. The sort mode is
    // a static setting, so it is set right before sorting, and the stable sort keeps equal zones
    // in registry order.
    if (m_zones.empty()) {
        for (DWORD index = 0;; ++index) {
            TimeZoneEntry zone;
            if (zone.readFromRegistry(index) != 0)
                break;
            m_zones.push_back(zone);
        }
        TimeZoneEntry::setSortMode(0);
        std::stable_sort(m_zones.begin(), m_zones.end());
    }
    TimeZoneListPopup popup(m_view);
    // Stays -1 when no zone equals m_entry; if several do, the last one is highlighted.
    int position = -1;
    for (std::size_t i = 0; i < m_zones.size(); ++i) {
        const TimeZoneEntry& zone = m_zones[i];
        auto* entry = new ListEntry(shortName(zone.getDisplayName()), zone.getDisplayName());
        // The zone's place in the list, counted from 1.
        entry->tag = static_cast<int>(i) + 1;
        popup.addEntry(entry);
        if (zone == m_entry)
            position = static_cast<int>(i);
    }
    popup.setSelection(position);
    if (popup.DoModal() != IDOK)
        return;
    const ListEntry* chosen = popup.getResult();
    if (!chosen)
        return;
    // refresh does not write this caption, so the new short name is set here.
    if (m_zone.m_hWnd)
        m_zone.SetWindowText(chosen->text.c_str());
    // The tag leads back to the zone because short names can repeat. Tag 1 means m_zones[0]; a tag
    // of 0 or beyond the list changes nothing.
    if (chosen->tag >= 1 && static_cast<std::size_t>(chosen->tag) <= m_zones.size())
        m_edit.setRecord(m_zones[static_cast<std::size_t>(chosen->tag) - 1].toPrefs());
}

void TimeZonePanel::save()
{
    if (!m_section)
        return;
    // update overwrites the section, and shiftClock needs the old zone as well as the new one, so
    // the old state is copied first.
    const TimeZoneSection before(*m_section);
    PanelWaitCursor wait;
    if (m_section->update(m_edit))
        shiftClock(before, *m_section);
}

// Keeps the moment the same while the zone changes: local time plus the old bias gives UTC, and
// minus the new bias gives the new local time. From a bias of -3600 seconds to 0, 12:00 becomes
// 11:00. If no old zone was set, the clock's reading is taken as UTC.
void TimeZonePanel::shiftClock(const TimeZoneSection& oldZone, const TimeZoneSection& newZone)
{
    SYSTEMTIME now {};
    GetLocalTime(&now);
    now.wMilliseconds = 0;
    FILETIME fileTime {};
    if (!SystemTimeToFileTime(&now, &fileTime))
        return;
    // The two 32-bit halves are joined into one number so that whole seconds can be added and
    // subtracted across their border.
    std::int64_t t = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime);
    std::int32_t seconds = 0;
    if (oldZone.isSet())
        t += static_cast<std::int64_t>(oldZone.getBiasSeconds(seconds)) * kFileTimeUnitsPerSecond;
    t -= static_cast<std::int64_t>(newZone.getBiasSeconds(seconds)) * kFileTimeUnitsPerSecond;
    // A time before the FILETIME epoch cannot be represented, so the clock is left as it is.
    if (t < 0)
        return;
    fileTime.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) & 0xFFFFFFFFu);
    fileTime.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
    SYSTEMTIME shifted {};
    if (!FileTimeToSystemTime(&fileTime, &shifted))
        return;
    shifted.wMilliseconds = 0;
    SetLocalTime(&shifted);
}

// ---------------------------------------------------------------------------
// DeveloperPanel

DeveloperPanel::DeveloperPanel(CPreferencesView* view)
    : PreferencePanel(kLayoutFileName, view)
{
    m_title = u"developer";
}

void DeveloperPanel::createControls()
{
    createButton(m_startSim, kStartSimButtonId);
    createButton(m_stopSim, kStopSimButtonId);
    createButton(m_simSpeed, kSimSpeedButtonId);
    createButton(m_simPosition, kSimPositionButtonId);
    m_pageControls = { &m_startSim, &m_stopSim, &m_simSpeed, &m_simPosition };
}

// refresh follows each known command because starting or stopping a replay changes which buttons
// may be used.
void DeveloperPanel::onCommand(UINT id)
{
    switch (id) {
    case kStartSimButtonId:
        startSimulation();
        break;
    case kStopSimButtonId:
        stopSimulation();
        break;
    case kSimSpeedButtonId:
        chooseSimSpeed();
        break;
    case kSimPositionButtonId:
        // The position has no action.
        break;
    default:
        return;
    }
    refresh();
}

void DeveloperPanel::loadTexts(HMODULE module)
{
    m_module = module;
    m_title = u"developer";
}

// Fills out and returns true only if there is a document, a navigation library and a manager.
// Callers must check the result before using the pointer.
bool DeveloperPanel::gpsManager(zeb::IntfPtr<IGPSManager>& out) const
{
    CTrekkoDoc* doc = document();
    if (!doc || !doc->navLib())
        return false;
    doc->navLib()->getGPSManager(out, true);
    return static_cast<bool>(out);
}

void DeveloperPanel::refresh()
{
    m_title = u"developer";
    const struct {
        CLinkedButton* button;
        const char16_t* caption;
    } captions[] = { { &m_startSim, u"Simulation starten" }, { &m_stopSim, u"Simulation stoppen" },
        { &m_simSpeed, u"Simulationsgeschwindigkeit" }, { &m_simPosition, u"Simulationsposition" } };
    for (const auto& c : captions)
        if (c.button->m_hWnd)
            c.button->SetWindowText(c.caption);
    // No manager counts as not replaying: start is then enabled and the other three buttons are
    // disabled.
    zeb::IntfPtr<IGPSManager> gps;
    const bool replaying = gpsManager(gps) && gps->isReplaying();
    if (m_startSim.m_hWnd)
        m_startSim.EnableWindow(!replaying);
    // The casts give the list one element type, whatever the buttons' own classes are.
    for (CLinkedButton* button : { static_cast<CLinkedButton*>(&m_stopSim),
             static_cast<CLinkedButton*>(&m_simSpeed), static_cast<CLinkedButton*>(&m_simPosition) })
        if (button->m_hWnd)
            button->EnableWindow(replaying);
}

// Accepts names that start with GPS and end in TXT, or that end in GPS, in either case of letters.
// "gps1.txt" and "track.gps" pass, while "a.gps" fails for having fewer than seven characters.
// That minimum also keeps the substr offsets valid.
bool DeveloperPanel::isSimulationFile(const std::u16string& name)
{
    if (name.size() < 7)
        return false;
    const std::u16string upper = upperAscii(name);
    const std::u16string_view text(upper);
    const bool gpsLog = text.substr(0, 3) == u"GPS" && text.substr(text.size() - 3) == u"TXT";
    return gpsLog || text.substr(text.size() - 3) == u"GPS";
}

void DeveloperPanel::startSimulation()
{
    CSimplePopup popup(m_view, kPopupTemplateId);
    // The whole device, from its root: the walk stays inside it and ends
    // over folders that lead back up.
    FileFinder finder(u"", u"*.*", true);
    for (bool more = finder.isActive(); more; more = finder.next()) {
        if (finder.m_findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::u16string name(finder.m_findData.cFileName);
        if (isSimulationFile(name))
            popup.addEntry(new ListEntry(name, finder.relativePath()));
    }
    popup.sortEntries();
    popup.selectByText(m_lastFile);
    if (popup.DoModal() != IDOK)
        return;
    PanelWaitCursor wait;
    const ListEntry* chosen = popup.getResult();
    if (!chosen)
        return;
    // The second text holds the folder. If it is empty the path becomes "\gps1.txt"; otherwise
    // folder, backslash and name are joined.
    m_lastFile = chosen->text2.empty() ? u"\\" + chosen->text : chosen->text2 + u"\\" + chosen->text;
    zeb::IntfPtr<IGPSManager> gps;
    if (gpsManager(gps))
        gps->startReplay(m_lastFile.c_str());
    // refresh comes before the focus change: it enables the stop button once a replay runs, and a
    // disabled window cannot take the keyboard focus.
    refresh();
    if (m_stopSim.m_hWnd)
        m_stopSim.SetFocus();
}

void DeveloperPanel::stopSimulation()
{
    zeb::IntfPtr<IGPSManager> gps;
    if (gpsManager(gps))
        gps->stopReplay();
    // Same order as after a start: the start button must be enabled again before it can take the
    // focus.
    refresh();
    if (m_startSim.m_hWnd)
        m_startSim.SetFocus();
}

// The chosen speed goes straight to the manager and is not kept in this page. Without a manager no
// list opens.
void DeveloperPanel::chooseSimSpeed()
{
    zeb::IntfPtr<IGPSManager> gps;
    if (!gpsManager(gps))
        return;
    CSimplePopup popup(m_view, kPopupTemplateId);
    for (int speed = 1; speed <= kMaxSpeed; ++speed) {
        auto* entry = new ListEntry(decimalText(speed));
        entry->id = speed;
        popup.addEntry(entry);
    }
    // The bounds are checked before the cast because converting a NaN or a float too large for the
    // integer type is undefined. The fraction is dropped, so 2.7 selects "2".
    const float current = gps->getReplaySpeed();
    // A speed outside the list leaves it at its first entry.
    if (std::isfinite(current) && current > -1.0e9F && current < 1.0e9F)
        popup.selectByText(decimalText(static_cast<long long>(std::trunc(current))));
    if (popup.DoModal() != IDOK)
        return;
    if (const ListEntry* chosen = popup.getResult())
        gps->setReplaySpeed(static_cast<float>(chosen->id));
}
