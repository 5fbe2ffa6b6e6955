// The scripted start of the navigation program on the demo device, with stub
// views, on both screens: the splash while the document starts, the plain
// start screen without a splash picture, the frame on the main menu, and the
// close.
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/winuser.h"
#include "testsupport/app/shellfixture.h"
#include "testsupport/platform/bmpwriter.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testsupport::ShellFixture;
using testsupport::ShellScreen;
using testsupport::UiDriver;

// Keeps the upper 5, 6 and 5 bits of blue, green and red, the order in a COLORREF from the high
// byte down. Both sides of a comparison must be masked: a full 255 in red becomes 248.
constexpr COLORREF kScreenBits = 0xF8FCF8;

// True for a medium blue with next to no red or green: RGB(0, 0, 160) passes, RGB(0, 0, 255) does
// not.
bool isFailureBlue(COLORREF c)
{
    return GetRValue(c) < 16 && GetGValue(c) < 16 && GetBValue(c) >= 150 && GetBValue(c) <= 170;
}

// Reads one number from the backlight key. A missing key or value gives 0xFFFFFFFF, which none of
// the expected figures equals, so an absent entry fails the check instead of passing as 0.
DWORD backlightValue(const char16_t* name)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    DWORD value = 0xFFFFFFFF;
    DWORD size = sizeof(value);
    DWORD type = 0;
    // A failed query can leave the buffer undefined, for instance when the stored data is longer
    // than the four bytes offered, so the marker is set again.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS)
        value = 0xFFFFFFFF;
    RegCloseKey(key);
    return value;
}

class ShellStartWalk : public ::testing::TestWithParam<ShellScreen> { };

// Runs three starts with a damaged picture, then one with the intact picture. The splash is
// examined inside onCreateCore, while the start is still under way, because it no longer exists
// once start() has returned.
TEST_P(ShellStartWalk, SplashDocumentFrameAndClose)
{
    const int width = GetParam() == ShellScreen::Landscape ? 320 : 240;
    const int height = GetParam() == ShellScreen::Landscape ? 240 : 320;

    // Without a picture it can read (missing, only the file header, cut in
    // half): the frame colour alone, no file name shown to the driver, and
    // one line on stderr naming the file.
    struct Damage {
        const char* what;
        std::size_t keep; // bytes kept of the picture; 0: the file is removed
    };
    // 54 bytes are the 14-byte file header and the 40-byte info header of a bitmap. The last case
    // keeps 240 * 320 * 3 / 2 = 115200 bytes, half of what the pixels take at three bytes each,
    // and is the same for both orientations.
    for (const Damage damage : { Damage { "missing", 0 }, Damage { "only the header", 54 },
             Damage { "cut in half", std::size_t(width) * height * 3 / 2 } }) {
        SCOPED_TRACE(damage.what);
        ShellFixture shell(GetParam());
        ASSERT_TRUE(shell.ok()) << shell.error();
        const std::u16string picture = shell.programFolder()
            + (GetParam() == ShellScreen::Landscape ? u"TKSplashLandscape.bmp" : u"TKSplash.bmp");
        // With no picture at all, the path reported is the plain TKSplash.bmp, on the landscape
        // screen too. A damaged picture is reported under its own name.
        const std::u16string used = damage.keep == 0 ? shell.programFolder() + u"TKSplash.bmp" : picture;
        if (damage.keep == 0) {
            std::filesystem::remove(shell.root().root().hostPath(picture));
            // On the portrait screen both names are the same file; the second remove then finds
            // nothing and just returns false.
            std::filesystem::remove(shell.root().root().hostPath(used));
        } else {
            const std::string bytes = shell.root().root().readFile(picture).value_or("");
            // Makes sure the cut shortens the file: substr with a larger count would write the
            // picture back whole, and an unreadable file arrives here as an empty string.
            ASSERT_GT(bytes.size(), damage.keep);
            ASSERT_TRUE(shell.root().root().writeFile(picture, bytes.substr(0, damage.keep)));
        }
        // A failed ASSERT inside the lambda leaves only the lambda, and a callback that never ran
        // would report nothing. The flag, checked after the start, shows that it was called.
        bool checked = false;
        shell.onCreateCore = [&] {
            checked = true;
            CSplashWnd* splash = shell.app().splash();
            ASSERT_NE(splash, nullptr);
            EXPECT_FALSE(splash->hasBitmap());
            EXPECT_EQ(splash->path(), used);
            // Black all over: no text in the top left corner either.
            for (const POINT p : { POINT { width - 2, height - 2 }, POINT { width / 2, height / 2 } })
                EXPECT_EQ(UiDriver::pixel(p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
            // Text is thin and could slip between single sample points, so all 100 x 14 pixels of
            // the corner are searched until one is not black.
            bool lit = false;
            for (int y = 0; y < 14 && !lit; ++y)
                for (int x = 0; x < 100 && !lit; ++x)
                    lit = UiDriver::pixel(x, y) != RGB(0, 0, 0);
            EXPECT_FALSE(lit);
            EXPECT_FALSE(shell.screenshot("splash-failed").empty());
        };
        testing::internal::CaptureStderr();
        const bool started = shell.start();
        // The capture ends before the ASSERT below: returning early with it still active would
        // break the next CaptureStderr.
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started);
        EXPECT_TRUE(checked);
        EXPECT_NE(err.find("trekko: the start picture " + platform::toUtf8(used)
                      + " is missing or cannot be read; the start screen shows without it\n"),
            std::string::npos)
            << err;
        EXPECT_EQ(shell.close(), 0);
    }

    ShellFixture shell(GetParam());
    ASSERT_TRUE(shell.ok()) << shell.error();
    bool checked = false;
    shell.onCreateCore = [&] {
        checked = true;
        CSplashWnd* splash = shell.app().splash();
        ASSERT_NE(splash, nullptr);
        EXPECT_TRUE(splash->hasBitmap());
        EXPECT_TRUE(IsWindowVisible(splash->m_hWnd));
        // Apart from being visible, the window has no style bits, hence no caption or border.
        EXPECT_EQ(splash->GetStyle() & ~WS_VISIBLE, 0u);
        EXPECT_EQ(splash->GetExStyle(), 0x80000000u);
        EXPECT_EQ(UiDriver::waitCursorCount(), 1);
        const RECT r = UiDriver::windowRect(splash->m_hWnd);
        EXPECT_EQ(r.right - r.left, width);
        EXPECT_EQ(r.bottom - r.top, height);
        EXPECT_EQ(splash->pictureWidth(), width);
        EXPECT_EQ(splash->pictureHeight(), height);
        EXPECT_FALSE(isFailureBlue(UiDriver::pixel(width / 2, 2)));
        EXPECT_FALSE(shell.screenshot("splash").empty());
    };
    ASSERT_TRUE(shell.start());
    EXPECT_TRUE(checked);
    EXPECT_EQ(shell.askedCacheKB, 4096);

    // The splash and its wait cursor belong to the start alone; both are gone before the frame is
    // examined.
    EXPECT_EQ(shell.app().splash(), nullptr);
    EXPECT_EQ(UiDriver::waitCursorCount(), 0);
    CMainFrame* frame = shell.frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(IsWindowVisible(frame->m_hWnd));
    EXPECT_EQ(frame->GetWindowText(), u"Zelmar-Navigator");
    ASSERT_NE(frame->GetActiveView(), nullptr);
    EXPECT_TRUE(frame->GetActiveView()->IsKindOf(testsupport::stubViewClass(ViewRole::MainMenu)));
    EXPECT_EQ(frame->bringToFront(), 1);
    const RECT r = UiDriver::windowRect(frame->m_hWnd);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, width);
    EXPECT_EQ(r.bottom, height);
    shell.driver().runUntilIdle();
    EXPECT_FALSE(shell.screenshot("frame-start").empty());

    // While the program runs the backlight stays on.
    EXPECT_EQ(backlightValue(u"BatteryTimeout"), 0u);
    // These two differ from the seeded values. After the close they must be back at 60 for
    // BatteryTimeout and 0 for ACTimeoutUnchecked.
    EXPECT_EQ(backlightValue(u"ACTimeoutUnchecked"), 1u);

    // Set before the close, which writes the visible area to prefs.ini. The text is looked for
    // there unchanged, and the box holds the same four numbers.
    shell.mapControl.viewRectText = u"8.500000|49.500000|8.520000|49.520000|";
    shell.mapControl.viewRect = GeoBox { 8.5f, 49.5f, 8.52f, 49.52f };
    EXPECT_EQ(shell.close(), 0);
    EXPECT_EQ(shell.frame(), nullptr);
    // The registry as the demo device seeded it.
    EXPECT_EQ(backlightValue(u"OnOff"), 1u);
    EXPECT_EQ(backlightValue(u"Brightness"), 64u);
    EXPECT_EQ(backlightValue(u"ACBrightness"), 64u);
    EXPECT_EQ(backlightValue(u"BatteryTimeout"), 60u);
    EXPECT_EQ(backlightValue(u"ACTimeout"), 300u);
    EXPECT_EQ(backlightValue(u"BatteryTimeoutUnchecked"), 0u);
    EXPECT_EQ(backlightValue(u"ACTimeoutUnchecked"), 0u);
    const std::string prefs = shell.root().root().readFile(u"\\My Flash Disk\\prefs.ini").value_or("");
    EXPECT_NE(prefs.find("LastVisibleArea = 8.500000|49.500000|8.520000|49.520000|"), std::string::npos)
        << prefs;
}

// Creates the splash directly, without starting the program, to see what surrounds a 40 x 30
// picture on the 240 x 320 screen.
TEST(SplashWindow, ASmallPictureLiesAtTheTopLeftOverTheFrameColour)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    testsupport::BmpWriter bmp(40, 30, 24);
    // The writer takes red in the high byte, unlike a COLORREF, so this is the RGB(255, 0, 0)
    // expected below.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            bmp.setPixel(x, y, 0xFF0000);
    const std::u16string path = shell.programFolder() + u"small.bmp";
    ASSERT_TRUE(bmp.writeFile(path));
    {
        // The inner scope destroys the splash before the wait cursor is counted again: 1 while it
        // lives, 0 afterwards.
        CSplashWnd splash(path, false, RGB(0, 255, 0));
        EXPECT_EQ(UiDriver::waitCursorCount(), 1);
        EXPECT_EQ(splash.pictureWidth(), 40);
        EXPECT_EQ(splash.pictureHeight(), 30);
        // Lets the window paint before its pixels are read.
        shell.driver().runUntilIdle();
        // The screen keeps 5, 6 and 5 bits of the three colours.
        EXPECT_EQ(UiDriver::pixel(20, 15) & kScreenBits, RGB(255, 0, 0) & kScreenBits);
        // The middle of the screen lies outside the picture and shows the colour passed to the
        // constructor.
        EXPECT_EQ(UiDriver::pixel(120, 160) & kScreenBits, RGB(0, 255, 0) & kScreenBits);
        // The default pen's outline around the frame colour.
        EXPECT_EQ(UiDriver::pixel(239, 319), RGB(0, 0, 0));
        EXPECT_EQ(UiDriver::pixel(120, 319), RGB(0, 0, 0));
    }
    EXPECT_EQ(UiDriver::waitCursorCount(), 0);
}

// The 240 x 320 picture on the screen of twice the density: stretched over
// all of it, nothing of the frame's black left beside or below it.
TEST(SplashWindow, TheStartPictureFillsTheDenseScreen)
{
    ShellFixture shell(ShellScreen::Large);
    ASSERT_TRUE(shell.ok()) << shell.error();
    bool checked = false;
    shell.onCreateCore = [&] {
        checked = true;
        CSplashWnd* splash = shell.app().splash();
        ASSERT_NE(splash, nullptr);
        ASSERT_TRUE(splash->hasBitmap());
        EXPECT_EQ(splash->pictureWidth(), 240);
        const RECT r = UiDriver::windowRect(splash->m_hWnd);
        EXPECT_EQ(r.right - r.left, 480);
        EXPECT_EQ(r.bottom - r.top, 640);
        shell.driver().runUntilIdle();
        // Each screen pixel shows the picture's pixel at half its place.
        HDC screen = GetDC(nullptr);
        HDC picture = CreateCompatibleDC(screen);
        // Loads the same file again, unstretched, into a memory context as the reference for the
        // screen's pixels.
        HBITMAP bits = SHLoadDIBitmap(splash->path().c_str());
        ASSERT_NE(bits, HBITMAP());
        const HGDIOBJ old = SelectObject(picture, bits);
        // The points lie near the right and bottom edges as well as inside: screen pixel 478,638
        // must match picture pixel 239,319, the last one.
        for (const POINT p :
            { POINT { 100, 100 }, POINT { 470, 200 }, POINT { 200, 630 }, POINT { 478, 638 } })
            EXPECT_EQ(
                UiDriver::pixel(p.x, p.y) & kScreenBits, GetPixel(picture, p.x / 2, p.y / 2) & kScreenBits)
                << p.x << "," << p.y;
        // A bitmap cannot be deleted while it is selected into a device context, so the old object
        // goes back first.
        SelectObject(picture, old);
        DeleteObject(bits);
        DeleteDC(picture);
        ReleaseDC(nullptr, screen);
        EXPECT_FALSE(shell.screenshot("splash").empty());
    };
    ASSERT_TRUE(shell.start());
    EXPECT_TRUE(checked);
    EXPECT_EQ(shell.close(), 0);
}

// Runs the walk once per screen. The names must be unique within the suite, and anything but
// Landscape is called "Portrait", so a third screen needs a name of its own here.
INSTANTIATE_TEST_SUITE_P(Screens, ShellStartWalk,
    ::testing::Values(ShellScreen::Portrait, ShellScreen::Landscape),
    [](const ::testing::TestParamInfo<ShellScreen>& info) {
        return info.param == ShellScreen::Landscape ? "Landscape" : "Portrait";
    });

} // namespace
