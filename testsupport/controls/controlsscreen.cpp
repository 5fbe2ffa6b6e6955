/*
 * Sets up and takes down the screen that control tests draw on. The constructor creates the window
 * system, the captures and an empty skin; open() then adds fonts, loads the resolution and skin,
 * and publishes the skin to the buttons and popups. The destructor undoes this in reverse
 * dependency order, also after an open() that stopped halfway.
 */
#include "testsupport/controls/controlsscreen.h"

#include "controls/popupdialog.h"
#include "controls/resolution.h"
#include "controls/skinbutton.h"
#include "platform/text/codepage.h"
#include "platform/ui/gditext.h"

namespace testsupport {

namespace {

struct ScreenDimensions {
    int width;
    int height;
    const char* name;
};

ScreenDimensions dimensionsOf(ControlsScreenSize size)
{
    switch (size) {
    case ControlsScreenSize::Landscape:
        return { 320, 240, "landscape" };
    case ControlsScreenSize::Large:
        return { 480, 640, "480x640" };
    case ControlsScreenSize::Portrait:
        // Portrait shares the final return, which also covers a value outside the enum.
        break;
    }
    return { 240, 320, "portrait" };
}

} // namespace

ControlsScreen::ControlsScreen(ControlsScreenSize size)
    : m_size(size)
    , m_ui(std::make_unique<UiFixture>(dimensionsOf(size).width, dimensionsOf(size).height))
    , m_boxes(std::make_unique<MessageBoxCapture>())
    , m_debug(std::make_unique<DebugCapture>())
    , m_skin(std::make_unique<CSkin>())
{
}

ControlsScreen::~ControlsScreen()
{
    // The buttons and popups hold plain pointers to the skin, so these are cleared before it is
    // destroyed, but only if another screen's skin has not replaced it.
    if (CSkinButtonWnd::skin() == m_skin.get())
        CSkinButtonWnd::setSkin(nullptr);
    if (CPopupDialog::skin() == m_skin.get())
        CPopupDialog::setSkin(nullptr);
    m_skin.reset();
    for (const std::u16string& font : m_addedFonts)
        RemoveFontResourceW(font.c_str());
    m_debug.reset();
    m_boxes.reset();
    m_ui.reset();
}

int ControlsScreen::width() const { return dimensionsOf(m_size).width; }
int ControlsScreen::height() const { return dimensionsOf(m_size).height; }
const char* ControlsScreen::sizeName() const { return dimensionsOf(m_size).name; }

std::u16string ControlsScreen::layoutFolder() const
{
    // Ends in a backslash, unlike skinFolder(), so open() appends the file name directly. Large
    // uses "Layout" as well.
    return m_program + (landscape() ? u"\\LayoutLandscape\\" : u"\\Layout\\");
}

std::u16string ControlsScreen::skinFolder() const { return m_program + u"\\Skins"; }

const std::vector<std::u16string>& ControlsScreen::symbolFontFiles()
{
    static const std::vector<std::u16string> files
        = { u"quorvel_gross.ttf", u"quorvel_klein.ttf", u"quorvel_mini.ttf" };
    return files;
}

bool ControlsScreen::open(const std::u16string& programFolder)
{
    // Set first, since layoutFolder() and skinFolder() build on it.
    m_program = programFolder;
    for (const std::u16string& file : symbolFontFiles()) {
        const std::u16string path = m_program + u"\\" + file;
        if (!AddFontResourceW(path.c_str())) {
            m_error = "cannot add the font " + platform::toUtf8(path);
            return false;
        }
        // Only fonts that were really added are listed, so the destructor removes exactly those.
        m_addedFonts.push_back(path);
    }
    theResolution().load((layoutFolder() + u"resolutionlt.ini").c_str());
    if (!m_skin->load(skinFolder().c_str(), u"Default")) {
        m_error = "cannot load the skin Default from " + platform::toUtf8(skinFolder());
        return false;
    }
    CSkinButtonWnd::setSkin(m_skin.get());
    CPopupDialog::setSkin(m_skin.get());
    registerPopupTemplate();
    return true;
}

} // namespace testsupport
