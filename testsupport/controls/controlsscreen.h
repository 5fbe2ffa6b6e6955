// The screen side of the controls tests: a clean window system with the
// screen size asked for and virtual time, captured message boxes and debug
// output, the program's three symbol fonts added from the program folder,
// theResolution() loaded from the orientation's layout folder and a skin
// loaded, which is also the buttons' skin. The device root
// (ControlsFixture's copy of the demo device) must be in place before it
// opens.
//
// Everything it adds goes again at its end: the skin's fonts and bitmaps,
// the added fonts, the window system's state and theResolution().
#pragma once

#include "controls/skin.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/uifixture.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The screens the controls are tested on.
enum class ControlsScreenSize {
    Portrait, // 240 x 320, the design space
    Landscape, // 320 x 240
    Large, // 480 x 640
};

class ControlsScreen {
public:
    explicit ControlsScreen(ControlsScreenSize size);
    ~ControlsScreen();
    ControlsScreen(const ControlsScreen&) = delete;
    ControlsScreen& operator=(const ControlsScreen&) = delete;

    // Adds the fonts of the program folder, loads theResolution() from its
    // layout folder ("Layout" or, in landscape, "LayoutLandscape") and the
    // skin "Default" from its "Skins" folder, and makes that skin the one the
    // buttons copy from. False with error() on failure.
    bool open(const std::u16string& programFolder);

    ControlsScreenSize size() const { return m_size; }
    bool landscape() const { return m_size == ControlsScreenSize::Landscape; }
    int width() const;
    int height() const;
    // "portrait", "landscape" or "480x640".
    const char* sizeName() const;

    UiFixture& ui() { return *m_ui; }
    MessageBoxCapture& messageBoxes() { return *m_boxes; }
    DebugCapture& debug() { return *m_debug; }
    CSkin& skin() { return *m_skin; }

    // The program folder and the folders below it, as device paths.
    const std::u16string& programFolder() const { return m_program; }
    std::u16string layoutFolder() const;
    std::u16string skinFolder() const;

    // The symbol font files, as device paths below the program folder.
    static const std::vector<std::u16string>& symbolFontFiles();

    const std::string& error() const { return m_error; }

private:
    ControlsScreenSize m_size;
    std::unique_ptr<UiFixture> m_ui;
    std::unique_ptr<MessageBoxCapture> m_boxes;
    std::unique_ptr<DebugCapture> m_debug;
    std::unique_ptr<CSkin> m_skin;
    std::u16string m_program;
    std::vector<std::u16string> m_addedFonts;
    std::string m_error;
};

} // namespace testsupport
