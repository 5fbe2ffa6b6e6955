// The shell's side of the controls' seam: what the popups and controls ask
// of the program, answered from the active document and the main frame.
// The application registers its one instance while it runs. Without a
// document (the program starting or closing) every accessor gives its empty
// value; without a frame the key table is the defaults and there is no
// cancel signal.
#pragma once

#include "controls/controlshost.h"

class ControlsHost final : public IControlsHost {
public:
    HINSTANCE languageLibrary() const override;
    std::u16string layoutFolder() const override;
    std::u16string configFolder() const override;
    bool isLandscape() const override;
    std::map<std::u16string, int> hardwareKeys() const override;
    CancelSignal* frameCancelSignal() override;
    NavCore navCore() const override;
    IGeneralSettings* generalSettings() override;
    std::array<std::u16string, 9> t9Groups() const override;
    int volume() const override;
    // Hands a copy of the volume section back, so only a changed "volume"
    // is written.
    void setVolume(int percent) override;
    bool darken() const override;
    TimeZoneRecord timeZone() const override;
    bool isMuted() const override;
    void mute() override;
    void unmute() override;
    // The document's naming popup; false without a document.
    bool askTargetName(IStoredTarget& target) override;
    zeb::IntfPtr<ITargetStorage> favourites() const override;
    zeb::IntfPtr<IRouteManager> routeManager() const override;
};
