/*
 * Owns one program-wide set of controls that is built whole on first access and destroyed whole.
 * The accessors go through sharedSet, which registers the reset hook once and makes the set; exist
 * and destroySharedControls use sharedStorage directly, so asking or destroying creates no
 * control. After a destruction the references handed out earlier are dead, and the next access
 * builds new objects.
 */
#include "controls/sharedcontrols.h"

#include "platform/device/device.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/ui/winuser.h"

namespace {

struct SharedControlSet {
    std::unique_ptr<CLinkedButton> back;
    std::unique_ptr<CLinkedButton> mainMenu;
    std::unique_ptr<CColorButton> battery;
    std::unique_ptr<CGpsIndicatorButton> gps;
};

// Never torn down by static destruction: destroySharedControls() ends them.
SharedControlSet& sharedStorage()
{
    static platform::NeverDestroyed<SharedControlSet> set;
    return set.get();
}

BatteryWindowFactory g_batteryFactory = nullptr;

void resetSharedControls()
{
    destroySharedControls();
    g_batteryFactory = nullptr;
}

SharedControlSet& sharedSet()
{
    static const bool hooked = (platform::ui::addResetHook(&resetSharedControls), true);
    static_cast<void>(hooked);
    SharedControlSet& shared = sharedStorage();
    // back stands for the whole set, since the four are made together and destroyed together.
    if (!shared.back) {
        shared.back = std::make_unique<CLinkedButton>(u"back");
        shared.mainMenu = std::make_unique<CLinkedButton>(u"mainmenu");
        shared.battery = g_batteryFactory ? g_batteryFactory() : nullptr;
        // Covers both no factory and a factory that returned null, so batteryWindow has an object
        // to return.
        if (!shared.battery)
            shared.battery = std::make_unique<CColorButton>(u"win");
        shared.gps = std::make_unique<CGpsIndicatorButton>(u"gps");
    }
    return shared;
}

template <class T> void destroyControl(std::unique_ptr<T>& control)
{
    // The window may already be gone, for instance with the view that was its parent.
    if (control && control->GetSafeHwnd() && IsWindow(control->GetSafeHwnd()))
        control->DestroyWindow();
    control.reset();
}

} // namespace

CLinkedButton& SharedControls::back() { return *sharedSet().back; }
CLinkedButton& SharedControls::mainMenu() { return *sharedSet().mainMenu; }
CColorButton& SharedControls::batteryWindow() { return *sharedSet().battery; }
CGpsIndicatorButton& SharedControls::gps() { return *sharedSet().gps; }
bool SharedControls::exist() { return sharedStorage().back != nullptr; }

// Read only when the set is made; a factory set later waits until the set is destroyed and used
// again.
void setBatteryWindowFactory(BatteryWindowFactory factory) { g_batteryFactory = factory; }

void destroySharedControls()
{
    SharedControlSet& shared = sharedStorage();
    destroyControl(shared.gps);
    destroyControl(shared.battery);
    destroyControl(shared.mainMenu);
    destroyControl(shared.back);
}

BOOL halReboot() { return KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr); }
