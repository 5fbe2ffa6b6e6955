// The places of the pages that work the device itself: volume, backlight,
// touch calibration, time zone and the developer's page. Each has its
// layout file name and its title but no controls yet (and so no layout file
// is shipped for it), so the view's header and footer buttons link to each
// other across it.
#pragma once

#include "views/prefpanels/preferencepanel.h"

#include <string>

class EmptyPanel : public PreferencePanel {
public:
    // Titled by a string of the language library, or by a fixed text.
    EmptyPanel(const std::u16string& layoutFileName, CPreferencesView* view, UINT titleString,
        const char16_t* fixedTitle = nullptr);

    void createControls() override { }
    void onCommand(UINT) override { }
    void save() override { }
    void cancel() override { }
    void load() override { }
    void loadTexts(HMODULE module) override;
    std::u16string firstControlKey() override { return u"save"; }
    std::u16string lastControlKey() override { return u"select"; }
    void refresh() override { }

private:
    UINT m_titleString;
    const char16_t* m_fixedTitle;
};

class VolumePanel : public EmptyPanel {
public:
    static constexpr const char16_t* kLayoutFileName = u"volumepanelt.ini";
    explicit VolumePanel(CPreferencesView* view);
};

class BrightnessPanel : public EmptyPanel {
public:
    static constexpr const char16_t* kLayoutFileName = u"brightnesspanelt.ini";
    explicit BrightnessPanel(CPreferencesView* view);
};

class CalibrationPanel : public EmptyPanel {
public:
    static constexpr const char16_t* kLayoutFileName = u"calibrationpanelt.ini";
    explicit CalibrationPanel(CPreferencesView* view);
};

class TimeZonePanel : public EmptyPanel {
public:
    static constexpr const char16_t* kLayoutFileName = u"timezonepanelt.ini";
    explicit TimeZonePanel(CPreferencesView* view);
};

class DeveloperPanel : public EmptyPanel {
public:
    static constexpr const char16_t* kLayoutFileName = u"developerpanelt.ini";
    explicit DeveloperPanel(CPreferencesView* view);
};
