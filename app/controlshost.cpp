/*
 * Passes the controls' requests on to the shell's folder functions, the main frame or the
 * document. Frame and document are looked up again in each call that needs them and kept in no
 * member, so an empty answer given early does not affect later calls. The cancel signal and the
 * general settings come back as plain pointers that the caller does not own and must not use once
 * the frame or document has gone.
 */
#include "app/controlshost.h"

#include "app/mainframe.h"
#include "app/shellservices.h"
#include "app/trekkodoc.h"
#include "navlib/inavlibcore.h"

namespace {

// Null when there is no main window yet or it is not a CMainFrame, so callers test the result.
CMainFrame* shellFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

} // namespace

HINSTANCE ControlsHost::languageLibrary() const
{
    const CTrekkoDoc* doc = trekkoDoc();
    return doc ? doc->languageLibrary() : HINSTANCE();
}

std::u16string ControlsHost::layoutFolder() const { return getLayoutFolder(); }

std::u16string ControlsHost::configFolder() const { return getConfigFolder(); }

bool ControlsHost::isLandscape() const { return landscapeFlag(); }

std::map<std::u16string, int> ControlsHost::hardwareKeys() const
{
    const CMainFrame* frame = shellFrame();
    // Copied by value because, without a frame, the table belongs to a temporary section that is
    // gone after this statement.
    const HardwareKeysSection::KeyMap keys = frame ? frame->hardwareKeys().keys : HardwareKeysSection().keys;
    return { keys.begin(), keys.end() };
}

IControlsHost::CancelSignal* ControlsHost::frameCancelSignal()
{
    CMainFrame* frame = shellFrame();
    return frame ? &frame->cancelSignal() : nullptr;
}

IControlsHost::NavCore ControlsHost::navCore() const
{
    const CTrekkoDoc* doc = trekkoDoc();
    return doc ? doc->navLib() : NavCore();
}

IGeneralSettings* ControlsHost::generalSettings()
{
    CTrekkoDoc* doc = trekkoDoc();
    return doc ? &doc->general() : nullptr;
}

std::array<std::u16string, 9> ControlsHost::t9Groups() const
{
    CTrekkoDoc* doc = trekkoDoc();
    return doc ? doc->t9Values().groups : std::array<std::u16string, 9>();
}

int ControlsHost::volume() const
{
    CTrekkoDoc* doc = trekkoDoc();
    // An answer of 0 can mean a volume of zero or no document; the caller cannot tell them apart.
    return doc ? doc->volume().volume : 0;
}

void ControlsHost::setVolume(int percent)
{
    CTrekkoDoc* doc = trekkoDoc();
    if (!doc)
        return;
    VolumeSection changed(doc->volume());
    changed.volume = percent;
    doc->volume().update(changed);
}

bool ControlsHost::darken() const
{
    CTrekkoDoc* doc = trekkoDoc();
    return doc && doc->display().darken;
}

TimeZoneRecord ControlsHost::timeZone() const
{
    // The GPS indicator asks on the position thread.
    CTrekkoDoc* doc = liveTrekkoDoc();
    // The record is returned by value, so the calling thread works on its own copy.
    return doc ? doc->timeZone().record() : TimeZoneRecord();
}

bool ControlsHost::isMuted() const
{
    const CTrekkoDoc* doc = trekkoDoc();
    return doc && doc->isMuted();
}

void ControlsHost::mute()
{
    // Without a document the request is dropped and not kept for later, and isMuted goes on
    // answering false.
    if (CTrekkoDoc* doc = trekkoDoc())
        doc->mute();
}

void ControlsHost::unmute()
{
    if (CTrekkoDoc* doc = trekkoDoc())
        doc->unmute();
}

bool ControlsHost::askTargetName(IStoredTarget& target)
{
    // The target is passed by address, so it must outlive this call. Without a document it is left
    // untouched.
    CTrekkoDoc* doc = trekkoDoc();
    // The popup works on the caller's object; the holder does not own it.
    return doc && doc->askTargetName(zeb::IntfPtr<IStoredTarget>(&target));
}

zeb::IntfPtr<ITargetStorage> ControlsHost::favourites() const
{
    const CTrekkoDoc* doc = trekkoDoc();
    // Callers must test for the empty pointer before using the storage.
    return doc ? doc->favourites() : zeb::IntfPtr<ITargetStorage>();
}

zeb::IntfPtr<IRouteManager> ControlsHost::routeManager() const
{
    const CTrekkoDoc* doc = trekkoDoc();
    return doc ? doc->getRouteManager() : zeb::IntfPtr<IRouteManager>();
}
