// A walk through the settings pages that work the device, in both
// orientations on a copy of the demo device in developer mode: a second skin
// chosen, the night level tried through the list with the Down key, the
// volume list moved by the Louder key, the touch calibration handed to the
// hardware layer, a time zone with daylight saving saved (the device clock
// moves, the host's does not), and the demo drive replayed from the
// developer page.
#include "devicepages.h"

#include "app/trekkodoc.h"
#include "controls/skin.h"
#include "controls/volume.h"
#include "views/mainmenuview.h"
#include "views/prefpanels/devicepanels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>

using testsupport::ShellScreen;

namespace {

std::string deviceWalkFileBytes(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// The backlight levels set since the records were cleared (read-backs left
// out).
std::vector<DWORD> backlightLevelsSet()
{
    std::vector<DWORD> levels;
    for (const auto& record : platform::device::ioControlRecords())
        if (record.code == IOCTL_DEVICE_BACKLIGHT && record.inSize != 9)
            levels.push_back(record.inSize);
    return levels;
}

CSimplePopup* openList() { return dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal()); }

} // namespace

TEST(DevicePagesWalk, SkinBacklightVolumeCalibrationTimeZoneAndReplayInBothOrientations)
{
    for (const ShellScreen screen : { ShellScreen::Portrait, ShellScreen::Landscape }) {
        PreferencesViews views(screen);
        SCOPED_TRACE(views.screenName());
        ASSERT_TRUE(views.ok()) << views.error();
        ASSERT_TRUE(views.setPref("Trekko", "dvpmode", "1"));
        ASSERT_TRUE(views.setPref("Display", "brightnessnight", "5"));
        platform::device::setPowerStatus(AC_LINE_ONLINE, 90);
        waveOutSetVolume(HWAVEOUT(), volumeWord(50));
        ASSERT_TRUE(views.start());
        views.driver().runUntilIdle();
        ASSERT_NE(views.activeView<CMainMenuView>(), nullptr);
        CTrekkoDoc* doc = views.doc();
        std::map<std::string, std::string> pictures;
        const auto picture = [&](const std::string& name) {
            const std::string path = views.screenshot(name);
            EXPECT_FALSE(path.empty()) << name;
            pictures[name] = deviceWalkFileBytes(path);
        };

        ASSERT_TRUE(views.pressKey(u"Settings"));
        views.driver().runUntilIdle();
        CPreferencesView* view = views.activeView<CPreferencesView>();
        ASSERT_NE(view, nullptr);

        // Brightness: the second skin, taken by the screen at once.
        views.answerChoice(u"Brightness");
        ASSERT_TRUE(views.press(u"select"));
        auto* brightness = view->page<BrightnessPanel>();
        ASSERT_EQ(view->currentPage(), brightness);
        picture("prefs-brightness");
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&] {
            picture("prefs-skin-list");
            openList()->selectByText(u"Contrast");
            openList()->onOk();
        } });
        ASSERT_TRUE(views.press(u"skin"));
        EXPECT_EQ(doc->skin()->name(), u"Contrast");
        EXPECT_EQ(PreferencesViews::caption(brightness->skinButton()), u"Contrast");

        // The night level: each highlight reaches the backlight.
        platform::device::clearIoControlRecords();
        std::vector<DWORD> shown;
        const auto down = [&] {
            shown.push_back(backlightNow());
            views.driver().key(40);
        };
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { down, down, down, [&] {
                                                                 shown.push_back(backlightNow());
                                                                 openList()->onOk();
                                                             } });
        ASSERT_TRUE(views.press(u"brightnessnight"));
        EXPECT_EQ(shown, (std::vector<DWORD> { 5, 4, 3, 2 }));
        // At once, three highlights, then the chosen level on mains.
        EXPECT_EQ(backlightLevelsSet(), (std::vector<DWORD> { 5, 4, 3, 2, 2 }));
        EXPECT_EQ(PreferencesViews::caption(brightness->nightButton()), u"2");

        // Volume: the Louder key moves the open list.
        views.answerChoice(u"Volume");
        ASSERT_TRUE(views.press(u"select"));
        const int louder = views.core()->speakLouderCalls;
        views.driver().onModal(RUNTIME_CLASS(CVolumePopup),
            { [&] { views.pressKey(u"Louder"); },
                [&] {
                    picture("prefs-volume-list");
                    openList()->onOk();
                } });
        ASSERT_TRUE(views.press(u"volume"));
        EXPECT_EQ(views.core()->speakLouderCalls, louder + 1);
        EXPECT_EQ(views.caption(*view, u"volume"), u"60 %");

        // Calibration: the stored text handed to the device.
        views.answerChoice(u"Calibration");
        ASSERT_TRUE(views.press(u"select"));
        platform::device::clearIoControlRecords();
        const std::u16string calibration = views.driver().completeCalibrationScreen();
        ASSERT_TRUE(pressCalibration(views));
        std::vector<DWORD> stored;
        for (const auto& record : platform::device::ioControlRecords())
            if (record.code == IOCTL_DEVICE_CALIBRATION_END)
                stored.push_back(record.inSize);
        EXPECT_EQ(stored, std::vector<DWORD> { DWORD(calibration.size()) });
        picture("prefs-calibration");

        // Time zone: a zone with daylight saving; the save moves the device
        // clock by minus the new bias (nothing was stored), not the host's.
        views.answerChoice(u"Time zone");
        ASSERT_TRUE(views.press(u"select"));
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup),
            { [&] {
                 openList()->selectByText(u"GMT+01:00");
                 openList()->refreshRows();
                 openList()->refreshCentre();
             },
                [&] {
                    picture("prefs-timezone-list");
                    openList()->onOk();
                } });
        ASSERT_TRUE(views.press(u"zone"));
        ASSERT_TRUE(views.press(u"daylight"));
        const std::int64_t deviceBefore = deviceLocalSeconds();
        const auto hostBefore = std::chrono::system_clock::now();
        ASSERT_TRUE(views.press(u"save"));
        EXPECT_EQ(deviceLocalSeconds() - deviceBefore, 7200);
        EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - hostBefore), std::chrono::minutes(10));
        EXPECT_NE(views.activeView<CMainMenuView>(), nullptr);
        EXPECT_EQ(views.prefOnDisk("Display", "lastskin"), "Contrast");
        EXPECT_EQ(views.prefOnDisk("Display", "brightnessnight"), "2");
        EXPECT_EQ(views.prefOnDisk("volume", "volume"), "60");
        EXPECT_EQ(views.prefOnDisk("TimeZone", "bias"), "-60");
        EXPECT_EQ(views.prefOnDisk("TimeZone", "usedaylight"), "1");

        // The developer page: the demo drive replayed, then stopped.
        ASSERT_TRUE(views.pressKey(u"Settings"));
        views.driver().runUntilIdle();
        ASSERT_EQ(views.activeView<CPreferencesView>(), view);
        views.answerChoice(u"developer");
        ASSERT_TRUE(views.press(u"select"));
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&] {
            openList()->selectByText(u"GPS Log 1-6-2026 12-0.txt");
            openList()->refreshRows();
            openList()->refreshCentre();
            picture("prefs-developer-list");
            openList()->onOk();
        } });
        ASSERT_TRUE(views.press(u"startsim"));
        EXPECT_TRUE(views.gps.replaying);
        EXPECT_EQ(views.gps.replayPath, u"\\Windows\\GPS Log 1-6-2026 12-0.txt");
        EXPECT_FALSE(views.enabled(*view, u"startsim"));
        ASSERT_TRUE(views.press(u"stopsim"));
        EXPECT_FALSE(views.gps.replaying);
        EXPECT_TRUE(views.enabled(*view, u"startsim"));

        EXPECT_EQ(pictures.size(), 6u);
        for (auto a = pictures.begin(); a != pictures.end(); ++a)
            for (auto b = std::next(a); b != pictures.end(); ++b)
                EXPECT_NE(a->second, b->second) << a->first << " looks like " << b->first;
        views.close();
    }
}
