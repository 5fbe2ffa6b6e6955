// Views for the shell's tests: one runtime class per view role, each a plain
// CView that implements the shell's view operations by recording them. Every
// call lands in one program-wide log as "<role>:<operation>", for example
// "MainMenu:activate(1)", "Map:onKeyBack", "Target:initialUpdate" or
// "Address:update(2)" (a document hint); each
// view paints its role's name on a grey page. Back goes on to the frame's
// switchBack, as the view base's does.
#pragma once

#include "app/shellview.h"
#include "app/viewregistry.h"
#include "platform/mfc/afxwin.h"

#include <string>
#include <vector>

namespace testsupport {

class StubShellView : public CView, public IShellView {
    DECLARE_DYNAMIC(StubShellView)
public:
    void activate(bool active) override;
    void onKeyUp() override;
    void onKeyDown() override;
    void onKeyRight() override;
    void onKeyLeft() override;
    void onKeyReturn() override;
    void onKeyBack() override;
    void onKeyZoomIn() override;
    void onKeyZoomOut() override;
    void onKeySettings() override;
    void onKeyDestination() override;
    void onKeyLouder() override;
    void onKeyQuieter() override;
    void onKeyInfo() override;
    void reparentSharedControls() override;

    virtual ViewRole role() const = 0;

    void OnInitialUpdate() override;

protected:
    // A document hint other than 0 is recorded as "update(<hint>)".
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    void OnDraw(CDC* dc) override;

private:
    void record(const char* operation);
};

// The log of every stub view's calls, oldest first.
std::vector<std::string>& stubViewLog();
// Registers the stub class of every role (the test wiring's view registration).
void registerStubViews();
// The stub class of a role.
const CRuntimeClass* stubViewClass(ViewRole role);

} // namespace testsupport
