// What the controls and popups need of the program above them: the
// document's sections, language library and navigation core, and the main
// frame's key table and cancel signal. The shell implements IControlsHost and
// registers it once at start-up; the controls reach it through
// controlsHost(). Without a registered host every popup works with empty
// values (no core, no language library, no cancel signal).
//
// User-interface thread, except timeZone(), which the shell answers under
// its own lock.
#pragma once

#include "foundation/intfptr.h"
#include "foundation/refcntptr.h"
#include "foundation/signals.h"
#include "foundation/timezone.h"
#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

#include <array>
#include <map>
#include <string>

class INavLibCore;
class ITargetStorage;
class IRouteManager;
class IStoredTarget;

// The general preferences the edit popups and the map screen read.
class IGeneralSettings {
public:
    virtual bool usesSipPanel() const = 0;
    virtual int mapActionState() const = 0;
    virtual void setMapActionState(int state) = 0;

protected:
    ~IGeneralSettings() = default;
};

class IControlsHost {
public:
    using CancelSignal = EventSource<void, zeb::MTModel>;
    using NavCore = zeb::RefCntPtr<INavLibCore, zeb::MTModel>;

    // The document's language library, or null.
    virtual HINSTANCE languageLibrary() const = 0;
    virtual std::u16string layoutFolder() const = 0;
    virtual std::u16string configFolder() const = 0;
    virtual bool isLandscape() const = 0;
    // The frame's hardware key table: key name to key code.
    virtual std::map<std::u16string, int> hardwareKeys() const = 0;
    // Emitted when every popup is to close; null without a main frame.
    virtual CancelSignal* frameCancelSignal() = 0;
    // The active document's core; empty without a document.
    virtual NavCore navCore() const = 0;
    virtual IGeneralSettings* generalSettings() = 0;
    // The nine letter groups of the T9 keys.
    virtual std::array<std::u16string, 9> t9Groups() const = 0;
    // The program's volume in percent; setVolume stores it (a changed value
    // only).
    virtual int volume() const = 0;
    virtual void setVolume(int percent) = 0;
    virtual bool darken() const = 0;
    virtual TimeZoneRecord timeZone() const = 0;
    virtual bool isMuted() const = 0;
    virtual void mute() = 0;
    virtual void unmute() = 0;
    // Asks the driver to name a stored target; true when named.
    virtual bool askTargetName(IStoredTarget& target) = 0;
    virtual zeb::IntfPtr<ITargetStorage> favourites() const = 0;
    virtual zeb::IntfPtr<IRouteManager> routeManager() const = 0;

protected:
    ~IControlsHost() = default;
};

// Registers the program's host (null removes it). The window system's reset
// for tests removes it too.
void setControlsHost(IControlsHost* host);
IControlsHost* controlsHost();
