// A page of controls as their owners show them: a top-level window over the
// whole screen that paints the skin's other background bitmap into a memory
// DC, hands each translucent button the part under it with setBackground,
// paints its labels over the background and records the commands its
// children send it.
//
//   ControlsTestPage page(fixture.screen());
//   ASSERT_TRUE(page.create());
//   button.Create(u"Go", WS_VISIBLE | WS_TABSTOP, rect, &page, 10);
//   button.setAlpha(0.2f, FALSE);
//   page.addButton(button);
#pragma once

#include "controls/layoutlabel.h"
#include "controls/skinbutton.h"
#include "platform/mfc/afxwin.h"
#include "testsupport/controls/controlsscreen.h"

#include <vector>

namespace testsupport {

class ControlsTestPage : public CWnd {
public:
    explicit ControlsTestPage(ControlsScreen& screen);
    ~ControlsTestPage() override;

    // The window and its background; false when either cannot be made.
    bool create();
    // Keeps the button for handBackgrounds and hands it its background now.
    void addButton(CSkinButtonWnd& button);
    // Painted over the background on every paint, in the order added.
    void addLabel(CLayoutLabel& label);
    void addLabel(CProgressBarLabel& bar);
    // setBackground for every translucent button, as after a change of the
    // background.
    void handBackgrounds();
    // The memory DC holding the page's background.
    CDC& background() { return m_background; }

    struct Command {
        int id;
        int code;
    };
    const std::vector<Command>& commands() const { return m_commands; }
    int clicks(int id) const;
    void clearCommands() { m_commands.clear(); }

protected:
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    ControlsScreen& m_screen;
    CDC m_background;
    HBITMAP m_bitmap;
    HGDIOBJ m_previousBitmap;
    std::vector<CSkinButtonWnd*> m_buttons;
    // A label, or a progress bar (whose paint is its own, not virtual).
    struct Painted {
        CLayoutLabel* label;
        CProgressBarLabel* bar;
    };
    std::vector<Painted> m_labels;
    std::vector<Command> m_commands;
};

} // namespace testsupport
