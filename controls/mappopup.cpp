/*
 * Offers a list of map actions chosen by the navigation state, beside two pairs of switches for
 * colours and sound. The constructor loads the texts by entry id, and fillList picks an id table
 * and turns it into list entries before the popup is run. OnInitDialog then creates the switches
 * and checks them from the map control and the host. A click on a switch goes through OnCmdMsg to
 * onDayOrNight or onMute, which apply the setting at once and end the popup as cancelled, so that
 * the caller carries out no list entry.
 */
#include "controls/mappopup.h"

#include "controls/langstring.h"
#include "controls/skin.h"
#include "navlib/imapcontrol.h"
#include "navlib/inavlibcore.h"
#include "navlib/itarget.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "platform/registry/registry.h"

#include <array>
#include <initializer_list>
#include <vector>

IMPLEMENT_DYNAMIC(CMapPopup, CSimplePopup)

namespace {

constexpr int kEntryTextCapacity = 512;
// Sizes the string table and bounds the constructor's loop; a new entry needs both this count and
// a pair of strings.
constexpr int kEntryCount = 11;
// The string numbers of each entry's name and description, by id 1 to 11
// (string 180 is skipped).
constexpr std::array<std::pair<UINT, UINT>, kEntryCount> kEntryStrings { { { 160, 161 }, { 162, 163 },
    { 164, 165 }, { 166, 167 }, { 168, 169 }, { 170, 171 }, { 172, 173 }, { 174, 175 }, { 176, 177 },
    { 178, 179 }, { 181, 182 } } };

// The one entry that needs a target: fillList leaves it out without one.
constexpr int kNextDestination = 9;

// The backlight levels the display gets with the day and night colours.
constexpr DWORD kDayBrightness = 64;
constexpr DWORD kNightBrightness = 1;

constexpr UINT kMapButtonFormat = DT_CENTER | DT_VCENTER;

// Writes both backlight levels and tells the backlight driver; nothing
// happens when the key cannot be opened.
void setBacklight(DWORD level)
{
    HKEY key;
    DWORD disposition = 0;
    // Opens the key, or creates it if it does not exist yet.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
            &key, &disposition)
        != ERROR_SUCCESS)
        return;
    const DWORD value = level;
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    RegSetValueExW(key, u"Brightness", 0, REG_DWORD, bytes, sizeof value);
    RegSetValueExW(key, u"ACBrightness", 0, REG_DWORD, bytes, sizeof value);
    RegCloseKey(key);
    // If the named event exists already, this opens it and ignores the initial state, so SetEvent
    // is still needed to signal it. The signal comes after both values are written, so that
    // whoever wakes reads the new levels.
    if (HANDLE event = CreateEventW(nullptr, FALSE, TRUE, u"BackLightChangeEvent")) {
        SetEvent(event);
        CloseHandle(event);
    }
}

} // namespace

CMapPopup::CMapPopup(CWnd* parent)
    : CSimplePopup(parent, kPopupTemplateId)
{
    setLayoutFile(u"mappopuplt.ini");
    setTwoLineCentre(true);
    // Ids start at 1 and the table at 0: id 9 takes index 8, strings 176 and 177, and id 11 takes
    // index 10, strings 181 and 182.
    for (int id = 1; id <= kEntryCount; ++id) {
        const auto& [name, description] = kEntryStrings[static_cast<std::size_t>(id - 1)];
        m_entryTexts[id] = { loadLanguageString(name, kEntryTextCapacity),
            loadLanguageString(description, kEntryTextCapacity) };
    }
}

const std::pair<std::u16string, std::u16string>& CMapPopup::entryTexts(int id) const
{
    // Static, so that the reference returned for an unknown id stays valid after the call.
    static const std::pair<std::u16string, std::u16string> none;
    const auto it = m_entryTexts.find(id);
    return it == m_entryTexts.end() ? none : it->second;
}

std::u16string CMapPopup::describeTarget(ITarget& target)
{
    std::u16string text;
    if (target.hasName())
        text += target.getName() + u"\r\n";
    if (target.hasCity())
        text += target.getCityCode(0) + u" " + target.getCityName();
    // Each of these parts brings its line break in front, so the text does not end with an empty
    // line. Name N, city code D, city C, street S and number 5 give "N\r\nD C\r\nS 5". A crossing
    // gets a line of its own instead of following the street name.
    if (target.hasStreet()) {
        text += u"\r\n" + target.getStreetName();
        if (target.hasHouseNumber())
            text += u" " + target.getHouseNumberText();
        else if (target.hasCrossing())
            text += u"\r\n" + target.getCrossingName();
    } else if (target.hasObject()) {
        text += u"\r\n" + target.getObjectName();
    } else if (target.hasPosition()) {
        text += u"\r\n" + target.getCoordinateText();
    }
    return text;
}

void CMapPopup::fillList(bool navigating, zeb::IntfPtr<ITarget> target, bool hasRoute, bool roadBlock)
{
    // Lets the same popup be filled again for each run without piling up entries.
    clearEntries();
    static const std::vector<int> kWithoutRoute { 1, 3 };
    static const std::vector<int> kBrowsing { 1, 9, 2, 11, 3 };
    static const std::vector<int> kBlocked { 4, 9, 8, 6, 7, 2, 10, 3 };
    static const std::vector<int> kNavigating { 4, 9, 8, 5, 2, 10, 3 };
    // The tests go from the outside in: without a route the other two flags are ignored, and a
    // road block counts only while navigating. With a route, navigating, no block and no target,
    // the list becomes 4, 8, 5, 2, 10, 3.
    const std::vector<int>& ids = !hasRoute ? kWithoutRoute
        : !navigating                       ? kBrowsing
        : roadBlock                         ? kBlocked
                                            : kNavigating;
    for (const int id : ids) {
        const auto& [name, description] = entryTexts(id);
        if (id == kNextDestination) {
            if (!target)
                continue;
            // The target is turned into text here, so the entry does not depend on the target
            // afterwards.
            auto* e = new ListEntry(name, description + u"\r\n" + describeTarget(*target));
            e->id = id;
            addEntry(e);
            continue;
        }
        auto* e = new ListEntry(name, description);
        e->id = id;
        addEntry(e);
    }
    target = {};
}

BOOL CMapPopup::OnInitDialog()
{
    CSkin* s = skin();
    const std::u16string& layout = layoutPath();
    struct Switch {
        CLinkedButton& button;
        const char16_t* caption;
        UINT id;
    };
    // The captions are single letters because the buttons are given the skin's symbol font below.
    for (const Switch& b : { Switch { m_dayButton, u"D", kDayId }, Switch { m_nightButton, u"C", kNightId },
             Switch { m_muteButton, u"I", kMuteId }, Switch { m_unmuteButton, u"J", kUnmuteId } }) {
        // A check box style makes the skinned button a check button.
        b.button.Create(b.caption, WS_VISIBLE | WS_TABSTOP | BS_CHECKBOX, RECT { 0, 0, 40, 20 }, this, b.id);
        b.button.applySkin(FALSE);
        if (s) {
            b.button.setFont(s->symbolsNormalFont());
            b.button.setAlpha(s->btnAlphaNormal, FALSE);
        }
        b.button.setDrawFlags(true, FALSE);
        b.button.setTextIndent(0);
        b.button.setTextFormat(kMapButtonFormat);
        b.button.loadLayout(layout.c_str());
    }

    // Without a map control the day button is the one checked. Any style variant other than 0
    // counts as night.
    bool night = false;
    if (const IControlsHost::NavCore& core = navCore()) {
        zeb::IntfPtr<IMapControl> map;
        core->getMapControl(map, true);
        night = map && map->getStyleVariant() != 0;
    }
    const IControlsHost* host = controlsHost();
    const bool muted = host && host->isMuted();
    // Each pair is set from one value and its opposite, so exactly one button of it is checked.
    m_nightButton.SetCheck(night, FALSE);
    m_dayButton.SetCheck(!night, FALSE);
    m_muteButton.SetCheck(muted, FALSE);
    m_unmuteButton.SetCheck(!muted, FALSE);

    const BOOL result = CSimplePopup::OnInitDialog();
    // Set after the base's initialisation so that this caption is the one that remains. Without a
    // host it is the one for portrait.
    backButton().SetWindowText(host && host->isLandscape() ? u"Y" : u"K");
    return result;
}

BOOL CMapPopup::OnCmdMsg(UINT id, int code)
{
    if (code == BN_CLICKED) {
        switch (id) {
        case kDayId:
            onDayOrNight(false);
            return TRUE;
        case kNightId:
            onDayOrNight(true);
            return TRUE;
        case kMuteId:
            onMute(true);
            return TRUE;
        case kUnmuteId:
            onMute(false);
            return TRUE;
        default:
            break;
        }
    }
    // Clicks on other buttons, and other notification codes, are left to the simple popup.
    return CSimplePopup::OnCmdMsg(id, code);
}

void CMapPopup::onDayOrNight(bool night)
{
    BeginWaitCursor();
    m_nightButton.SetCheck(night);
    m_dayButton.SetCheck(!night);
    IControlsHost* host = controlsHost();
    // The backlight follows only if the host asks for darkening; the map's style is switched
    // either way.
    if (host && host->darken())
        setBacklight(night ? kNightBrightness : kDayBrightness);
    if (const IControlsHost::NavCore& core = navCore()) {
        zeb::IntfPtr<IMapControl> map;
        core->getMapControl(map, true);
        if (map)
            map->setStyleVariant(night ? 1 : 0);
    }
    // The wait cursor is taken back before the popup closes.
    EndWaitCursor();
    OnCancel();
}

void CMapPopup::onMute(bool mute)
{
    m_muteButton.SetCheck(mute);
    m_unmuteButton.SetCheck(!mute);
    // Without a host nothing is switched, but the popup still closes.
    if (IControlsHost* host = controlsHost()) {
        if (mute)
            host->mute();
        else
            host->unmute();
    }
    OnCancel();
}

void CMapPopup::paintContent(CDC* dc)
{
    // The base paints first, so that the switches take the finished content as their background.
    CSimplePopup::paintContent(dc);
    for (CLinkedButton* b : { &m_dayButton, &m_nightButton, &m_muteButton, &m_unmuteButton }) {
        if (!b->GetSafeHwnd())
            continue;
        b->setBackground(dc);
        b->Invalidate(FALSE);
    }
}
