// What the frame needs of a screen: the views lie above the shell, so the
// shell declares the operations it calls and the view base implements them.
// The frame reaches them from its active CView by dynamic_cast.
#pragma once

class IShellView {
public:
    // Shown (true) or hidden (false) by the frame.
    virtual void activate(bool active) = 0;
    // The thirteen hardware-key operations.
    virtual void onKeyUp() = 0;
    virtual void onKeyDown() = 0;
    virtual void onKeyRight() = 0;
    virtual void onKeyLeft() = 0;
    virtual void onKeyReturn() = 0;
    virtual void onKeyBack() = 0;
    virtual void onKeyZoomIn() = 0;
    virtual void onKeyZoomOut() = 0;
    virtual void onKeySettings() = 0;
    virtual void onKeyDestination() = 0;
    virtual void onKeyLouder() = 0;
    virtual void onKeyQuieter() = 0;
    virtual void onKeyInfo() = 0;
    // Moves the controls every screen shares into this view.
    virtual void reparentSharedControls() = 0;

protected:
    ~IShellView() = default;
};
