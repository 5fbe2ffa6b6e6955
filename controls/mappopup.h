// The map view's menu: a simple popup whose list holds the map view's
// actions for the state of the navigation, with four buttons that act at
// once and close the popup with IDCANCEL: day colours, night colours, sound
// off and sound on. Their check states show the current settings.
//
// Day and night switch the map's style variant (0 day, 1 night); when the
// display is to be darkened they also write the backlight levels to the
// registry (HKEY_CURRENT_USER "ControlPanel\Backlight", "Brightness" and
// "ACBrightness": 64 by day, 1 by night) and signal "BackLightChangeEvent",
// so that the backlight driver reads them again.
//
// The map view fills the list with fillList, runs the popup and, on IDOK,
// carries out the chosen entry's id (getResult()->id):
//   1 leave the map, 2 road sections of the route, 3 preferences, 4 stop
//   guidance, 5 block the road ahead, 6 lift the road block, 7 change the
//   road block, 8 new destination, 9 next destination, 10 route options,
//   11 drive simulation.
// Layout file "mappopuplt.ini": the simple popup's sections and "day",
// "night", "mute" and "unmute". User-interface thread only.
#pragma once

#include "controls/simplepopup.h"
#include "foundation/intfptr.h"

#include <map>
#include <string>
#include <utility>

class ITarget;

class CMapPopup : public CSimplePopup {
    DECLARE_DYNAMIC(CMapPopup)
public:
    static constexpr UINT kDayId = 1734;
    static constexpr UINT kNightId = 1735;
    static constexpr UINT kMuteId = 1736;
    static constexpr UINT kUnmuteId = 1737;

    explicit CMapPopup(CWnd* parent);

    // Empties the list and adds the entries of the state: with no route 1
    // and 3; with a route, not navigating, 1, 9, 2, 11, 3; navigating 4, 9,
    // 8, then 6 and 7 with a road block in force or else 5, then 2, 10, 3.
    // Entry 9 is added only with a target, whose description follows its
    // second text. Each entry's text and text2 are the pair of its id.
    void fillList(bool navigating, zeb::IntfPtr<ITarget> target, bool hasRoute, bool roadBlock);

    // The name and the description of an entry id; empty texts for others.
    const std::pair<std::u16string, std::u16string>& entryTexts(int id) const;
    // The lines that describe a target in the centre row.
    static std::u16string describeTarget(ITarget& target);

    CLinkedButton& dayButton() { return m_dayButton; }
    CLinkedButton& nightButton() { return m_nightButton; }
    CLinkedButton& muteButton() { return m_muteButton; }
    CLinkedButton& unmuteButton() { return m_unmuteButton; }

    void paintContent(CDC* dc) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCmdMsg(UINT id, int code) override;

private:
    void onDayOrNight(bool night);
    void onMute(bool mute);

    CLinkedButton m_dayButton { u"day" };
    CLinkedButton m_nightButton { u"night" };
    CLinkedButton m_muteButton { u"mute" };
    CLinkedButton m_unmuteButton { u"unmute" };
    std::map<int, std::pair<std::u16string, std::u16string>> m_entryTexts;
};
