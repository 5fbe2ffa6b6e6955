// The settings pages that work the device, in the program started on the
// demo device: the volume and backlight tried live and put back by cancel,
// the skin list, the touch calibration handed to the hardware layer, the
// time zone moving the device clock, and the developer's replay.
#include "devicepages.h"

#include "app/batterymonitorwnd.h"
#include "app/trekkodoc.h"
#include "controls/sharedcontrols.h"
#include "controls/skin.h"
#include "controls/volume.h"
#include "foundation/backlight.h"
#include "platform/device/device.h"
#include "platform/device/sound.h"
#include "platform/kernel/clock.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "testsupport/platform/registryseed.h"
#include "views/prefpanels/devicepanels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

// Each test starts the program through its own PreferencesViews, opens one settings page with
// openPage and presses controls by name. Checks then compare the page's captions and edit copy,
// the state of the fake device (backlight, wave volume, clock, replay) and the settings on disk. A
// list, message box or calibration screen runs inside the press that opens it, so its answer is
// queued on the fixture before that press. Trials reach the device while a list is still open, and
// save or cancel decides what remains.
TEST(DevicePanels, CalibrationHandsTheStoredTextToTheDevice)
{
    struct Case {
        const char* name;
        // Picks the run in which the registry value is deleted and the calibration screen is left
        // without a result.
        bool removeValue;
    };
    for (const Case c : { Case { "demo value", false }, Case { "no value", true } }) {
        SCOPED_TRACE(c.name);
        PreferencesViews views;
        CPreferencesView* view = nullptr;
        ASSERT_TRUE(views.ok()) << views.error();
        auto* page = openPage<CalibrationPanel>(views, view);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(PreferencesViews::caption(page->calibrationButton()), u"Calibrate screen");
        // The value is deleted when the page is already open but before its button is pressed, so
        // the page has to cope with a value that vanishes in between.
        if (c.removeValue) {
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\TOUCH", 0, 0, &key), 0);
            ASSERT_EQ(RegDeleteValueW(key, u"CalibrationData"), 0);
            RegCloseKey(key);
        }
        // The sections of the pages (the document writes its own general
        // section on every save).
        const auto pageSections = [&views] {
            // The result runs from [Display] to the end of the file. If that section is missing
            // the whole text is returned, and the later comparison then covers the general section
            // too.
            const std::string text = views.prefsOnDisk();
            const std::size_t at = text.find("[Display]");
            return at == std::string::npos ? text : text.substr(at);
        };
        // Pending writes go to disk before the snapshot. Left pending, they could land with the
        // later save and look like something this page wrote.
        ASSERT_TRUE(PrefStore::instance().flushAll());
        const std::string prefsBefore = pageSections();
        // The calibration count is compared with this starting value, since the second case may
        // begin above zero, while the control records are cleared instead.
        const int calibrations = platform::device::touchCalibrateCount();
        platform::device::clearIoControlRecords();
        // Five taps on the screen store a new text; without a value it is
        // left with Escape, which stores none.
        std::u16string calibration;
        // Both calls prepare the driver before the press, because the calibration screen runs
        // during it. The completing call also returns the new text, which the stored block is
        // compared with below.
        if (c.removeValue)
            views.driver().cancelCalibrationScreen();
        else
            calibration = views.driver().completeCalibrationScreen();
        ASSERT_TRUE(pressCalibration(views));
        EXPECT_EQ(platform::device::touchCalibrateCount(), calibrations + 1);

        // The codes keep the order of the calls, so the comparison below also proves that BEGIN
        // comes before END. The END record is copied out for a look at its data.
        std::vector<DWORD> codes;
        std::optional<platform::device::IoControlRecord> stored;
        for (const auto& record : platform::device::ioControlRecords()) {
            codes.push_back(record.code);
            if (record.code == IOCTL_DEVICE_CALIBRATION_END)
                stored = record;
        }
        // A cancelled screen leaves BEGIN alone: END carries the new text, and without one it is
        // not sent.
        if (c.removeValue) {
            EXPECT_EQ(codes, std::vector<DWORD> { IOCTL_DEVICE_CALIBRATION_BEGIN });
        } else {
            EXPECT_EQ(
                codes, (std::vector<DWORD> { IOCTL_DEVICE_CALIBRATION_BEGIN, IOCTL_DEVICE_CALIBRATION_END }));
            ASSERT_TRUE(stored);
            // The new text: the header is in the block but the length
            // counts the text alone.
            EXPECT_EQ(calibration.substr(0, 10), u"2082,2035 ");
            // The size passed in counts one byte for each character of the text. The four header
            // bytes come on top of it, so a reader of the block must not take this as its full
            // length.
            EXPECT_EQ(stored->inSize, calibration.size());
            ASSERT_GE(stored->input.size(), 8u);
            // Four header bytes are followed by the text as single bytes: "2082,2035 " begins with
            // '2', '0', '8', '2', which fill places 4 to 7 of the block.
            EXPECT_EQ(std::vector<BYTE>(stored->input.begin(), stored->input.begin() + 8),
                (std::vector<BYTE> { 0x55, 0xAA, 0x55, 0xAA, '2', '0', '8', '2' }));
        }

        // Save comes on, yet saving writes nothing for the page.
        EXPECT_TRUE(view->modified());
        EXPECT_TRUE(PreferencesViews::enabled(*view, u"save"));
        ASSERT_TRUE(views.press(u"save"));
        // The calibration lives with the device, so the page's sections must read the same before
        // and after the save, although the view counted as modified.
        EXPECT_EQ(pageSections(), prefsBefore);
        views.close();
    }
}

TEST(DevicePanels, BacklightLevelsAreTriedLiveAndSetForThePowerSource)
{
    // One row for each power source. The levels are read back from the backlight itself, first
    // while an entry is highlighted and then after the list has closed.
    struct Case {
        const char* name;
        BYTE acLine;
        int result; // how the list ends
        DWORD whileHighlighted;
        // Level after the list has closed but before the view is saved.
        DWORD afterList;
        const char* nightOnDisk; // after the view's save
    };
    // The stored levels: day 8, night 1. The list runs 8 … 1, so two Ups
    // from the night level's entry highlight 3.
    for (const Case c : {
             // On battery a cancelled list returns to the day level 8. With unknown power nothing
             // is put back, so the tried 3 stays even though the list was cancelled and the disk
             // keeps "1".
             Case { "battery, cancelled: back to the day level", AC_LINE_OFFLINE, IDCANCEL, 3, 8, "1" },
             Case { "mains, chosen: the night level stays", AC_LINE_ONLINE, IDOK, 3, 3, "3" },
             Case { "unknown power: the backlight left alone", AC_LINE_UNKNOWN, IDCANCEL, 3, 3, "1" },
         }) {
        SCOPED_TRACE(c.name);
        // The power source is set before the views are built, so the page finds it in place from
        // the start.
        platform::device::setPowerStatus(c.acLine, 80);
        PreferencesViews views;
        CPreferencesView* view = nullptr;
        ASSERT_TRUE(views.ok()) << views.error();
        auto* page = openPage<BrightnessPanel>(views, view);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(PreferencesViews::caption(page->skinButton()), u"Default");
        EXPECT_EQ(PreferencesViews::caption(page->dayButton()), u"8");
        EXPECT_EQ(PreferencesViews::caption(page->nightButton()), u"1");
        EXPECT_FALSE(page->darkenButton().IsWindowVisible());
        // Level 5 is neither the stored day level 8 nor the night level 1, so a reading of 1 in
        // the open list can only come from the list itself.
        ASSERT_TRUE(setBacklightLevel(5));

        // 99 is no level of the list and is left standing if a step below does not run, which
        // makes the checks fail instead of passing by chance.
        DWORD openedAt = 99;
        DWORD highlighted = 99;
        bool switchWhileOpen = true;
        int selection = -1;
        // The steps run one after the other while the list is open, and the effect of a key is
        // read in the step after it. Entry i holds level 8 - i, so two Ups go from entry 7 (level
        // 1) to entry 5 (level 3).
        views.driver().onModal(RUNTIME_CLASS(CSimplePopup),
            { [&] {
                 openedAt = backlightNow();
                 // The battery switch has to be off while levels are tried and on again once the
                 // list is closed, which is checked after the press.
                 switchWhileOpen = batterySwitchOn();
                 selection = dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal())->selection();
                 views.driver().key(38);
             },
                [&] { views.driver().key(38); },
                [&] {
                    highlighted = backlightNow();
                    // Choosing goes through the popup's own onOk, as a real OK would, while
                    // cancelling ends the modal loop directly with the row's result.
                    if (c.result == IDOK)
                        dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal())->onOk();
                    else
                        views.driver().endModal(c.result);
                } });
        ASSERT_TRUE(views.press(u"brightnessnight"));
        EXPECT_EQ(selection, 7); // "1", the last of 8 … 1
        EXPECT_EQ(openedAt, 1u); // the stored night level at once
        EXPECT_FALSE(switchWhileOpen);
        EXPECT_EQ(highlighted, c.whileHighlighted);
        EXPECT_EQ(backlightNow(), c.afterList);
        EXPECT_TRUE(batterySwitchOn());
        // This holds for the cancelled rows as well: opening the list is enough to mark the view,
        // even when no level was chosen.
        EXPECT_TRUE(view->modified());

        // The save applies the stored levels again when it wrote one.
        ASSERT_TRUE(setBacklightLevel(5));
        ASSERT_TRUE(views.press(u"save"));
        EXPECT_EQ(views.prefOnDisk("Display", "brightnessnight"), c.nightOnDisk);
        // The backlight was set to 5 just before the save. The chosen row wrote night level 3 and
        // applies it on mains, giving 3, while the cancelled rows wrote no level and leave the 5
        // alone.
        EXPECT_EQ(backlightNow(), c.result == IDOK ? c.afterList : 5u);
        views.close();
    }
}

// A chosen skin reaches the document before any save, and the page's edit copy follows it. Cancel
// must then undo the document's skin by loading the one still stored on disk.
TEST(DevicePanels, ChosenSkinIsTakenAtOnceAndCancelLoadsTheStoredOne)
{
    PreferencesViews views;
    CPreferencesView* view = nullptr;
    ASSERT_TRUE(views.ok()) << views.error();
    auto* page = openPage<BrightnessPanel>(views, view);
    ASSERT_NE(page, nullptr);
    CTrekkoDoc* doc = views.doc();
    ASSERT_EQ(doc->skin()->name(), u"Default");

    PrefsListSeen seen;
    views.readNextList(seen);
    ASSERT_TRUE(views.press(u"skin"));
    // The list is sorted by name and opens on the skin in use: "Default" stands after "Contrast",
    // hence selection 1.
    EXPECT_EQ(seen.texts, (std::vector<std::u16string> { u"Contrast", u"Default" }));
    EXPECT_EQ(seen.selection, 1);

    views.answerChoice(u"Contrast");
    ASSERT_TRUE(views.press(u"skin"));
    EXPECT_EQ(doc->skin()->name(), u"Contrast");
    EXPECT_EQ(PreferencesViews::caption(page->skinButton()), u"Contrast");
    // The edit copy is what a save would write, so it has to change together with the button's
    // caption and the document's skin.
    EXPECT_EQ(page->edit().lastSkin, u"Contrast");

    ASSERT_TRUE(views.press(u"cancel"));
    EXPECT_EQ(doc->skin()->name(), u"Default");
    // The disk said "Default" throughout, which is what cancel relies on to find its way back.
    EXPECT_EQ(views.prefOnDisk("Display", "lastskin"), "Default");
    views.close();
}

// A skin that cannot be loaded must leave no trace in any of the places that name one: the
// document, the caption, the edit copy and the settings file.
TEST(DevicePanels, SkinThatFailsToLoadKeepsTheWorkingOne)
{
    PreferencesViews views;
    CPreferencesView* view = nullptr;
    ASSERT_TRUE(views.ok()) << views.error();
    auto* page = openPage<BrightnessPanel>(views, view);
    ASSERT_NE(page, nullptr);
    CTrekkoDoc* doc = views.doc();
    // A stray folder among the skins, without its ini file.
    ASSERT_TRUE(views.root().root().writeFile(doc->general().skinPath + u"\\Broken\\notes.txt", "x"));

    // One press opens the list and then the message box, so both answers have to be queued before
    // it.
    views.answerChoice(u"Broken");
    views.answerMsgBox(IDOK);
    ASSERT_TRUE(views.press(u"skin"));
    EXPECT_EQ(views.lastBoxText, u"The skin could not be loaded.");
    EXPECT_EQ(doc->skin()->name(), u"Default");
    EXPECT_EQ(PreferencesViews::caption(page->skinButton()), u"Default");
    EXPECT_EQ(page->edit().lastSkin, u"Default");

    // Something else changed, so the save writes; the skin stays.
    views.answerChoiceById(4);
    // The new day level gives the save something to write. Had the edit copy taken over "Broken",
    // the name would now reach the disk along with the 4.
    ASSERT_TRUE(views.press(u"brightnessday"));
    ASSERT_TRUE(views.press(u"save"));
    EXPECT_EQ(views.prefOnDisk("Display", "brightnessday"), "4");
    EXPECT_EQ(views.prefOnDisk("Display", "lastskin"), "Default");
    views.close();
}

// Moving through the list sets the wave volume at once and has the core speak louder or quieter by
// the direction of the step. Cancel restores the level from before the list, and OK keeps the last
// one tried.
TEST(DevicePanels, VolumeListPlaysEachHighlightAndCancelRestores)
{
    PreferencesViews views;
    CPreferencesView* view = nullptr;
    ASSERT_TRUE(views.ok()) << views.error();
    auto* page = openPage<VolumePanel>(views, view);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(PreferencesViews::caption(page->volumeButton()), u"50 %");
    FakeNavLibCore* core = views.core();
    // The output starts at the stored 50 %, so the level read after cancel can be told from the 60
    // % that was tried.
    waveOutSetVolume(HWAVEOUT(), volumeWord(50));

    int selection = -1;
    DWORD at60 = 0;
    int louderAt60 = -1;
    int quieterAt60 = -1;
    DWORD afterLouderKey = 0;
    // Entry i stands for 100 - 10 * i percent, so 50 % is entry 5 and Up leads to 60 %. The steps
    // go 50, 60, 50, 60 and end in a cancel, and each effect is read one step after its key.
    views.driver().onModal(RUNTIME_CLASS(CVolumePopup),
        { [&] {
             selection = dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal())->selection();
             views.driver().key(38); // 60 %
         },
            [&] {
                at60 = waveOutNow();
                // The counts are copied here because later steps raise them: at this point one
                // louder call and no quieter one must have been made.
                louderAt60 = core->speakLouderCalls;
                quieterAt60 = core->speakQuieterCalls;
                views.driver().key(40); // back to 50 %
            },
            [&] {
                // The Louder key moves the open list like Up.
                views.pressKey(u"Louder");
            },
            [&] {
                afterLouderKey = waveOutNow();
                views.driver().endModal(IDCANCEL);
            } });
    ASSERT_TRUE(views.press(u"volume"));
    EXPECT_EQ(selection, 5);
    EXPECT_EQ(at60, volumeWord(60));
    EXPECT_EQ(louderAt60, 1);
    EXPECT_EQ(quieterAt60, 0);
    // The three steps make two louder calls and one quieter. These totals are read after the
    // cancel, so putting 50 % back adds no spoken trial.
    EXPECT_EQ(core->speakQuieterCalls, 1);
    EXPECT_EQ(core->speakLouderCalls, 2);
    EXPECT_EQ(afterLouderKey, volumeWord(60));
    EXPECT_EQ(waveOutNow(), volumeWord(50));
    // The trials touched only the device. The edit copy still holds 50, so a save at this point
    // would not store the tried level.
    EXPECT_EQ(page->edit().volume, 50);

    // OK keeps the last trial and stores it on save.
    views.driver().onModal(RUNTIME_CLASS(CVolumePopup),
        { [&] { views.driver().key(38); },
            [&] { dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal())->onOk(); } });
    // The list opens at 50 % again, one Up tries 60 %, and OK takes it into the caption while the
    // output stays there.
    ASSERT_TRUE(views.press(u"volume"));
    EXPECT_EQ(PreferencesViews::caption(page->volumeButton()), u"60 %");
    EXPECT_EQ(waveOutNow(), volumeWord(60));
    ASSERT_TRUE(views.press(u"save"));
    EXPECT_EQ(views.prefOnDisk("volume", "volume"), "60");
    views.close();
}

// A stored volume that matches no entry must survive the opening of the list: the first entry is
// selected, but its 100 % is neither played nor set.
TEST(DevicePanels, VolumeOffTheListOpensAtTheTopWithoutATrial)
{
    PreferencesViews views;
    // The setting is written before the page is opened, so the page starts with 55, a value
    // between two entries.
    ASSERT_TRUE(views.setPref("volume", "volume", "55"));
    CPreferencesView* view = nullptr;
    ASSERT_TRUE(views.ok()) << views.error();
    auto* page = openPage<VolumePanel>(views, view);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(PreferencesViews::caption(page->volumeButton()), u"55 %");
    FakeNavLibCore* core = views.core();
    // Calls made before the list opens are not part of this test, so the checks work on the
    // difference from these counts.
    const int louder = core->speakLouderCalls;
    const int quieter = core->speakQuieterCalls;

    int selection = -1;
    int spokenAtOpen = -1;
    views.driver().onModal(RUNTIME_CLASS(CVolumePopup),
        { [&] {
             selection = dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal())->selection();
             // Both directions are added together, so a trial of either kind on opening would make
             // this more than 0.
             spokenAtOpen = core->speakLouderCalls + core->speakQuieterCalls - louder - quieter;
             views.driver().key(40); // 90 %: louder than 55
         },
            [&] { views.driver().endModal(IDCANCEL); } });
    ASSERT_TRUE(views.press(u"volume"));
    EXPECT_EQ(selection, 0);
    EXPECT_EQ(spokenAtOpen, 0);
    // Down goes from entry 0 to entry 1, which is 90 %. The direction is judged by volume and not
    // by the key: 90 is above 55, so the core speaks louder.
    EXPECT_EQ(core->speakLouderCalls, louder + 1);
    EXPECT_EQ(core->speakQuieterCalls, quieter);
    // Cancel returns to the exact stored 55 % and not to the nearest entry of the list.
    EXPECT_EQ(waveOutNow(), volumeWord(55));

    // The view's Louder key steps the stored volume; the page follows.
    ::SetFocus(page->volumeButton().m_hWnd);
    ASSERT_TRUE(views.pressKey(u"Louder"));
    // Waiting for idle lets the messages of the key be handled before the caption is read.
    views.driver().runUntilIdle();
    // Outside the list the key adds 10 to the stored value without rounding to an entry: 55
    // becomes 65.
    EXPECT_EQ(PreferencesViews::caption(page->volumeButton()), u"65 %");
    EXPECT_TRUE(view->modified());
    views.close();
}

// The device clock is moved on save by the change between the stored and the new offset. The test
// walks through a new zone, daylight saving on, daylight saving off, and the same zone chosen
// again, and opens the view afresh after each save.
TEST(DevicePanels, TimeZoneListAndTheDeviceClock)
{
    PreferencesViews views;
    CPreferencesView* view = nullptr;
    ASSERT_TRUE(views.ok()) << views.error();
    auto* page = openPage<TimeZonePanel>(views, view);
    ASSERT_NE(page, nullptr);
    // Nothing stored: the first zone of UTC.
    EXPECT_EQ(PreferencesViews::caption(page->zoneButton()), u"GMT");
    // The bias is in minutes and is what must be added to local time to get UTC, so zones east of
    // Greenwich have negative values.
    EXPECT_EQ(page->entry().getBias(), 0);
    EXPECT_EQ(PreferencesViews::caption(page->daylightButton()), u"No");

    PrefsListSeen seen;
    std::u16string selectedName;
    // The list is read by hand because two entries show the same text "GMT". Only the second text
    // of the selected entry tells which of them is meant.
    views.driver().onModal(RUNTIME_CLASS(CSimplePopup), { [&] {
        auto* popup = dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal());
        seen.opened = true;
        for (int i = 0; i < popup->entryCount(); ++i)
            seen.texts.push_back(popup->entry(i)->text);
        seen.selection = popup->selection();
        if (const ListEntry* selected = popup->entry(popup->selection()))
            selectedName = selected->text2;
        views.driver().endModal(IDCANCEL);
    } });
    ASSERT_TRUE(views.press(u"zone"));
    // The entries run from west to east, and zones with the same offset are each kept instead of
    // being merged.
    EXPECT_EQ(seen.texts,
        (std::vector<std::u16string> { u"GMT-06:00", u"GMT-05:00", u"GMT-03:30", u"GMT-01:00", u"GMT", u"GMT",
            u"GMT+01:00", u"GMT+02:00", u"GMT+03:00", u"GMT+05:30" }));
    EXPECT_EQ(selectedName, page->entry().getDisplayName());
    EXPECT_EQ(seen.texts[static_cast<std::size_t>(seen.selection)], u"GMT");
    // A cancelled list still marks the view.
    EXPECT_TRUE(view->modified());

    // Nothing stored before: the clock moves by minus the new bias alone.
    std::int64_t before = deviceLocalSeconds();
    views.answerChoice(u"GMT+01:00");
    ASSERT_TRUE(views.press(u"zone"));
    EXPECT_EQ(PreferencesViews::caption(page->zoneButton()), u"GMT+01:00");
    ASSERT_TRUE(views.press(u"save"));
    // The clock moves by minus the bias: -(-60) minutes is 3600 seconds forward.
    EXPECT_EQ(deviceLocalSeconds() - before, 3600);
    EXPECT_EQ(views.prefOnDisk("TimeZone", "bias"), "-60");

    // Daylight saving on for a daylight bias of -60: one hour forward.
    view = views.open();
    ASSERT_NE(view, nullptr);
    views.show(*view, PreferencesViews::indexOf<TimeZonePanel>(*view));
    // The old page belonged to the view that was just saved, so its pointer is fetched again from
    // the new view.
    page = view->page<TimeZonePanel>();
    before = deviceLocalSeconds();
    ASSERT_TRUE(views.press(u"daylight"));
    EXPECT_EQ(PreferencesViews::caption(page->daylightButton()), u"Yes");
    ASSERT_TRUE(views.press(u"save"));
    // The zone's own -60 was counted by the earlier save, so only the daylight part is added now:
    // another 3600 seconds, not 7200.
    EXPECT_EQ(deviceLocalSeconds() - before, 3600);
    EXPECT_EQ(views.prefOnDisk("TimeZone", "usedaylight"), "1");

    // The stored zone opens selected; choosing it again (daylight off, as
    // the registry's zone is) moves the clock back, the second time not.
    view = views.open();
    ASSERT_NE(view, nullptr);
    views.show(*view, PreferencesViews::indexOf<TimeZonePanel>(*view));
    page = view->page<TimeZonePanel>();
    // A second press turns daylight saving off again, and the save takes back the hour that it had
    // added.
    ASSERT_TRUE(views.press(u"daylight"));
    before = deviceLocalSeconds();
    ASSERT_TRUE(views.press(u"save"));
    EXPECT_EQ(deviceLocalSeconds() - before, -3600);
    view = views.open();
    ASSERT_NE(view, nullptr);
    views.show(*view, PreferencesViews::indexOf<TimeZonePanel>(*view));
    page = view->page<TimeZonePanel>();
    // The whole section is kept, so that a change to any of its values, and not just the bias,
    // would show after the last save.
    const auto zoneBefore = views.sectionOnDisk("TimeZone");
    PrefsListSeen again;
    views.readNextList(again);
    ASSERT_TRUE(views.press(u"zone"));
    EXPECT_EQ(again.texts.at(static_cast<std::size_t>(again.selection)), u"GMT+01:00");
    views.answerChoice(u"GMT+01:00");
    ASSERT_TRUE(views.press(u"zone"));
    before = deviceLocalSeconds();
    ASSERT_TRUE(views.press(u"save"));
    // Old and new offset are both one hour, so the difference is zero and the clock must stand
    // still.
    EXPECT_EQ(deviceLocalSeconds(), before);
    EXPECT_EQ(views.sectionOnDisk("TimeZone"), zoneBefore);
    views.close();
}

// With no zone of UTC to fall back on, the page shows an empty caption and an entry without a
// name, yet its list still has to open.
TEST(DevicePanels, TimeZoneWithoutAZoneOfUtc)
{
    PreferencesViews views;
    ASSERT_TRUE(views.ok()) << views.error();
    // The two keys are removed before the page is opened, which takes both "GMT" entries away: 10
    // zones become 8.
    for (const char16_t* zone :
        { u"Time Zones\\Coordinated Universal Time", u"Time Zones\\Western Europe Standard Time" })
        ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, zone), 0);
    CPreferencesView* view = nullptr;
    auto* page = openPage<TimeZonePanel>(views, view);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(PreferencesViews::caption(page->zoneButton()), u"");
    EXPECT_TRUE(page->entry().getDisplayName().empty());
    PrefsListSeen seen;
    views.readNextList(seen);
    ASSERT_TRUE(views.press(u"zone"));
    EXPECT_EQ(seen.texts.size(), 8u);
    // No entry matches the empty zone, so the list opens on its first one.
    EXPECT_EQ(seen.selection, 0);
    views.close();
}

// The page finds replay files by name anywhere on the device, and its buttons follow the state of
// the replay: start is enabled while none runs, the others while one does.
TEST(DevicePanels, DeveloperPageFindsSimulationFilesAndReplaysThem)
{
    PreferencesViews views;
    ASSERT_TRUE(views.setPref("Trekko", "dvpmode", "1"));
    // A file to be created, the name the list would show for it, and whether it should appear
    // there.
    struct File {
        const char16_t* path;
        const char16_t* name;
        bool listed;
    };
    // The .txt files count when their name holds "gps" in either case, so "track.txt" is left out.
    // "SimTemp.gps" is listed although "a.gps" is not, and "gpsdata.bin" fails despite its name.
    // The folders reach from the root to two levels down.
    const File files[] = {
        { u"\\My Flash Disk\\logs\\gps log 2.txt", u"gps log 2.txt", true },
        { u"\\Windows\\GPS Log 1-6-2026 12-0.txt", u"GPS Log 1-6-2026 12-0.txt", true },
        { u"\\track.txt", u"track.txt", false },
        { u"\\a.gps", u"a.gps", false },
        { u"\\gps.txt", u"gps.txt", true },
        { u"\\My Flash Disk\\SimTemp.gps", u"SimTemp.gps", true },
        { u"\\My Flash Disk\\gpsdata.bin", u"gpsdata.bin", false },
    };
    // The files all get the same content, so only path and name can decide which are listed.
    for (const File& f : files)
        ASSERT_TRUE(views.root().root().writeFile(f.path, "$GPGGA\r\n"));
    CPreferencesView* view = nullptr;
    ASSERT_TRUE(views.ok()) << views.error();
    auto* page = openPage<DeveloperPanel>(views, view);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(view->page<DeveloperPanel>()->title(), u"developer");
    EXPECT_EQ(PreferencesViews::caption(page->startButton()), u"Simulation starten");
    EXPECT_TRUE(page->startButton().IsWindowEnabled());
    EXPECT_FALSE(page->stopButton().IsWindowEnabled());

    PrefsListSeen seen;
    views.readNextList(seen);
    ASSERT_TRUE(views.press(u"startsim"));
    // The set serves to look up names whatever their place. Other files in the list do no harm,
    // since only the rows of the table are checked.
    const std::set<std::u16string> listed(seen.texts.begin(), seen.texts.end());
    for (const File& f : files) {
        SCOPED_TRACE(platform::toUtf8(f.path));
        EXPECT_EQ(listed.count(f.name), f.listed ? 1u : 0u);
    }
    // The order is checked with the list's own comparison, so it is the one the entries are really
    // sorted by.
    EXPECT_TRUE(std::is_sorted(seen.texts.begin(), seen.texts.end(),
        [](const std::u16string& a, const std::u16string& b) { return ListEntry(a).less(ListEntry(b)); }));

    // A file of the root starts with "\" and its name.
    views.answerChoice(u"gps.txt");
    ASSERT_TRUE(views.press(u"startsim"));
    EXPECT_TRUE(views.gps.replaying);
    EXPECT_EQ(views.gps.replayPath, u"\\gps.txt");
    EXPECT_EQ(page->lastFile(), u"\\gps.txt");
    EXPECT_FALSE(page->startButton().IsWindowEnabled());
    for (CLinkedButton* button :
        { static_cast<CLinkedButton*>(&page->stopButton()), static_cast<CLinkedButton*>(&page->speedButton()),
            static_cast<CLinkedButton*>(&page->positionButton()) })
        EXPECT_TRUE(button->IsWindowEnabled());
    // The start button is disabled once the replay runs, so the focus has to move on to a button
    // that can still be used.
    EXPECT_EQ(::GetFocus(), page->stopButton().m_hWnd);

    // The speed list opens at the truncated speed, or at 1 for one it lacks.
    struct Speed {
        float current;
        int selection;
    };
    // The list starts at 1, so speed s is entry s - 1: 4.7 is cut to 4 and gives entry 3. 31 is
    // not among the 29 entries, and the list falls back to entry 0.
    for (const Speed s : { Speed { 4.7F, 3 }, Speed { 31.0F, 0 } }) {
        views.gps.replaySpeed = s.current;
        PrefsListSeen speeds;
        views.readNextList(speeds);
        ASSERT_TRUE(views.press(u"simspeed"));
        EXPECT_EQ(speeds.texts.size(), 29u);
        EXPECT_EQ(speeds.selection, s.selection);
    }
    views.answerChoice(u"12");
    ASSERT_TRUE(views.press(u"simspeed"));
    EXPECT_EQ(views.gps.replaySpeed, 12.0F);

    ASSERT_TRUE(views.press(u"stopsim"));
    EXPECT_FALSE(views.gps.replaying);
    EXPECT_TRUE(page->startButton().IsWindowEnabled());
    EXPECT_FALSE(page->stopButton().IsWindowEnabled());
    EXPECT_FALSE(page->speedButton().IsWindowEnabled());
    // Stopping disables the button that was pressed, and the focus returns to start, the mirror
    // image of what starting did.
    EXPECT_EQ(::GetFocus(), page->startButton().m_hWnd);
    // The page keeps no settings.
    EXPECT_FALSE(view->modified());
    views.close();
}
