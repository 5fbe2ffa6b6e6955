// The pages of on/off settings: what the map shows, which figures the route
// information panel shows, driving over intermediate destinations, and the
// clock and distance formats. Each row is a choice button whose caption
// shows the value of one flag of the section and a label naming it; a press
// flips the flag in the working copy.
#pragma once

#include "app/prefs/displaysections.h"
#include "app/prefs/routingsections.h"
#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "views/prefpanels/preferencepanel.h"

#include <memory>
#include <string>
#include <vector>

// One row of a toggle page. The captions are strings of the language
// library unless fixed texts are given.
template <class Section> struct ToggleRow {
    const char16_t* key;
    UINT id;
    bool Section::*flag;
    const char16_t* labelKey;
    UINT labelString;
    UINT onString;
    UINT offString;
    const char16_t* onText = nullptr;
    const char16_t* offText = nullptr;
};

// When a page's labels wrap their texts.
enum class LabelWrap { Never, InLandscape, Always };

template <class Section> class TogglePanel : public SectionPanel<Section> {
public:
    using Row = ToggleRow<Section>;

    TogglePanel(const std::u16string& layoutFileName, CPreferencesView* view, Section* section,
        UINT titleString, std::vector<Row> rows, LabelWrap wrap);

    void createControls() override;
    void onCommand(UINT id) override;
    void loadTexts(HMODULE module) override;
    std::u16string firstControlKey() override { return m_rows.front().key; }
    std::u16string lastControlKey() override { return m_rows.back().key; }
    void refresh() override;

    // The button of that control key and the label of that label key; null
    // for none.
    CPopupButton* button(const std::u16string& key) const;
    CLayoutLabel* label(const std::u16string& key) const;

private:
    UINT m_titleString;
    std::vector<Row> m_rows;
    std::vector<std::unique_ptr<CPopupButton>> m_buttons;
    std::vector<std::unique_ptr<CLayoutLabel>> m_labels;
};

class MapPanel : public TogglePanel<MapviewSection> {
public:
    static constexpr const char16_t* kLayoutFileName = u"mappanelt.ini";
    MapPanel(CPreferencesView* view, MapviewSection* section);
};

class RouteInfoPanel : public TogglePanel<RouteInfoSection> {
public:
    static constexpr const char16_t* kLayoutFileName = u"routeinfopanelt.ini";
    RouteInfoPanel(CPreferencesView* view, RouteInfoSection* section);
};

class RoutingPanel : public TogglePanel<RoutingSection> {
public:
    static constexpr const char16_t* kLayoutFileName = u"routingpanelt.ini";
    RoutingPanel(CPreferencesView* view, RoutingSection* section);
};

class FormatPanel : public TogglePanel<FormatSection> {
public:
    static constexpr const char16_t* kLayoutFileName = u"formatpanelt.ini";
    FormatPanel(CPreferencesView* view, FormatSection* section);
};
