// The section "Trekko" of "prefs.ini": the settings that belong to no screen.
// The home and the last target are target lines (thirteen "|"-separated
// fields, "-" for an empty one) and the visible area is four "%f|" fields;
// the section keeps and writes these texts without looking into them, the
// document turns them into targets and back. The document owns the one
// long-lived instance, loads it at start and saves it at close.
#pragma once

#include "app/prefs/prefssection.h"
#include "controls/controlshost.h"

#include <cstdint>
#include <string>

class GeneralSection : public PrefsSection, public IGeneralSettings {
public:
    // The load default of both target lines: thirteen empty fields, no target.
    static constexpr std::u16string_view kNoTarget = u"-|-|-|-|-|-|-|-|-|-|-|-|-|";
    // The visible area's value when none was stored.
    static constexpr std::u16string_view kNoArea = u"-|-|-|-|";

    GeneralSection();
    GeneralSection(const GeneralSection&) = default;

    using PrefsSection::assign;
    void load() override;
    void save() override;
    // The name and the twelve values; the path stays.
    virtual GeneralSection& assign(const GeneralSection& other);
    // Every key, in the order of save.
    virtual bool update(const GeneralSection& other);

    // What the edit popups and the map screen read and write.
    bool usesSipPanel() const override { return useSipPanel; }
    int mapActionState() const override { return lastMapAction; }
    // Stores the action and writes "mapactionstate" through the section.
    void setMapActionState(int state) override;

    std::u16string homeTarget; // "hometarget"
    std::u16string lastTarget; // "lasttarget"
    // "skinpath": the folder with one subfolder per skin. The constructor's
    // value has a blank before the 4 that the load default lacks, so every
    // loaded section carries the latter.
    std::u16string skinPath;
    std::u16string lastVisibleArea; // "LastVisibleArea"
    std::u16string
        favoritesPath; // "favoritespath": folder of "favorites.txt", empty for the configuration folder
    std::u16string helpFile; // "HelpFile": kept in the file only
    bool useSipPanel = true; // "usesippanel": the edit popup uses the system input panel
    bool logSpeechResult = false; // "logspeechresult": kept in the file only
    bool dvpMode = false; // "dvpmode": the preferences offer the developer page
    std::int32_t lastMapAction = 0; // "mapactionstate": the map context popup's last action, 0 for none
    bool noticeForUpdate = true; // "NoticeForUpdate": the main menu shows the old-map notice now and then
    bool disableObexIr = true; // "DisableObexIr": kept in the file only
};
