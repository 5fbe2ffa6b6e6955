// The document's start-up sequence and shutdown, the settings it hands the
// navigation core, and the frame's close messages, on the demo device with
// the fake core.
#include "controls/msgboxmin.h"
#include "controls/sharedcontrols.h"
#include "controls/unittexts.h"
#include "controls/volume.h"
#include "foundation/profile.h"
#include "platform/device/sound.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/waits.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "tests/app/peerwindow.h"
#include "testsupport/app/shellfixture.h"
#include "testsupport/navlib/faketarget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

namespace {

using testsupport::ShellFixture;

// Tests seed this file before the start, because the sections are read then, and look at it again
// after the close.
constexpr const char16_t* kPrefsIni = u"\\My Flash Disk\\prefs.ini";

// The word holds both channels, left in the low half and right in the high half, so it is compared
// with volumeWord() and not with a percentage.
DWORD deviceVolume()
{
    DWORD volume = 0;
    waveOutGetVolume(HWAVEOUT(), &volume);
    return volume;
}

// Empty when the key or the value is absent, which keeps a missing value apart from a stored 0.
// The close treats those two differently, so the tests need the distinction.
std::optional<DWORD> backlight(const char16_t* name)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    const LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::optional<DWORD>(value) : std::nullopt;
}

// Creates the key if need be; an empty value deletes the entry, which sets up a device that never
// had it.
void setBacklight(const char16_t* name, std::optional<DWORD> value)
{
    HKEY key;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &key, &disposition),
        ERROR_SUCCESS);
    if (value)
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value), sizeof(DWORD));
    else
        RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// A file that can't be read comes back as empty text, so a search for an expected line fails in
// the ordinary way.
std::string prefsOnDisk(ShellFixture& shell) { return shell.root().root().readFile(kPrefsIni).value_or(""); }

// The list of core calls is compared whole, so an extra, missing or swapped call fails as well.
// The rest checks what the start left in the fakes, the registry and the document.
TEST(DocumentStart, CoreCallsRegistryVolumeAndFontsInTheirOrder)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    // The window must exist before the start, or it would miss the font change that is counted
    // below.
    HWND watcher = makePeerWindow(u"font watcher");
    // An auto-reset event, not signalled at first. Made before the start, it keeps the signal
    // until the wait below takes it.
    HANDLE backlightEvent = CreateEventW(nullptr, FALSE, FALSE, u"BackLightChangeEvent");
    ASSERT_TRUE(shell.start());

    const std::vector<std::string> expected = {
        "getMapRegionFlag", // the speed profiles' US flag, before the section loads
        "loadPoiDataSets",
        "getGPSManager(1)",
        "getMapRegionFlag", // the settings handed over
        "getRouting(1)",
        "getTMCManager(1)",
        "setVoiceKind(0)",
        "setVoiceFlag(0)",
        "getProgramFolder", // the fonts
        "RouteManagerFactory", // the new document
        "TargetStorageFactory(\\My Flash Disk\\recent.txt)",
        "TargetStorageFactory(\\My Flash Disk\\favorites.txt)",
        "StoredTargetFactory",
        "TargetFactory",
        "TargetFactory",
        "StoredTargetFactory",
    };
    EXPECT_EQ(shell.core()->calls, expected);

    CTrekkoDoc* doc = shell.doc();
    ASSERT_NE(doc, nullptr);
    // The demo device's receiver 2 reads as kind 0.
    EXPECT_EQ(shell.gps.mode, 0);
    EXPECT_EQ(shell.gps.port, 1);
    EXPECT_EQ(shell.gps.baudRate, 4800);
    EXPECT_EQ(shell.tmc.onRouteMode, 0);
    EXPECT_EQ(std::count(shell.tmc.calls.begin(), shell.tmc.calls.end(), "stationRequest"), 1);
    EXPECT_EQ(deviceVolume(), volumeWord(50));
    EXPECT_EQ(peerRecord().fontChanges, 1);
    // The backlight may not dim or switch off, and its driver was told.
    EXPECT_EQ(backlight(u"BatteryTimeoutUnchecked"), 1u);
    EXPECT_EQ(backlight(u"ACTimeoutUnchecked"), 1u);
    EXPECT_EQ(backlight(u"BatteryTimeout"), 0u);
    EXPECT_EQ(backlight(u"ACTimeout"), 0u);
    // A wait of 0 only asks for the state: the event has to be set by the time the start has
    // returned.
    EXPECT_EQ(WaitForSingleObject(backlightEvent, 0), WAIT_OBJECT_0);
    // The document keeps the values it found before it switches them off: the registry now says 0
    // for ACTimeout while the document still holds 300 to give back.
    EXPECT_TRUE(doc->display().brightness.readAtStart);
    EXPECT_EQ(doc->display().acTimeout.value, 300);
    EXPECT_EQ(doc->prefsPath(), kPrefsIni);
    EXPECT_NE(doc->skin(), nullptr);
    EXPECT_FALSE(doc->getRouteManager().isEmpty());
    EXPECT_FALSE(doc->getCurrentTarget().isEmpty());
    EXPECT_EQ(doc->m_optionsContext, 0);
    EXPECT_EQ(doc->m_targetPurpose, 0);
    EXPECT_EQ(doc->m_mapPurpose, 0);

    EXPECT_EQ(shell.close(), 0);
    EXPECT_EQ(peerRecord().fontChanges, 2); // removed again
    CloseHandle(backlightEvent);
    DestroyWindow(watcher);
}

// Each row runs a whole start with its own fixture, since the language is chosen only once per
// start. Without the key the German letters are used; an unknown number such as 7 gets the
// standard letters and one warning.
TEST(DocumentStart, LanguageLibraryKeypadLettersAndUnits)
{
    // boxStarts holds the beginning of each message box expected, in order; an empty list means
    // that no box may appear.
    struct Case {
        const char* name;
        const char16_t* language; // null: no key
        const char16_t* keypad;
        bool libraryLoads;
        std::vector<std::u16string> boxStarts;
        bool us;
    };
    const Case cases[] = {
        { "no key", nullptr, u"GermanT9Values", true, {}, false },
        { "English", u"1", u"EnglishT9Values", true, {}, false },
        { "not in the table", u"7", u"StandardT9Values", true, { u"Warning - loading default language dll!" },
            false },
        { "US English", u"21", u"USEnglishT9Values", true, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture shell;
        ASSERT_TRUE(shell.ok()) << shell.error();
        const std::u16string navLib = shell.programFolder() + u"NavLib.ini";
        if (c.language) {
            ASSERT_TRUE(ProfileWriteString(u"Properties", u"Language", c.language, navLib.c_str()));
        } else {
            // Takes the whole line out, newline included: with the key at 10 and the newline at
            // 21, 12 characters go. On a last line without a newline the count wraps round to a
            // huge number, and erase stops at the end of the text.
            std::string text = shell.root().root().readFile(navLib).value_or("");
            const std::size_t at = text.find("Language=");
            ASSERT_NE(at, std::string::npos);
            text.erase(at, text.find('\n', at) + 1 - at);
            ASSERT_TRUE(shell.root().root().writeFile(navLib, text));
        }
        // The demo device ships no US table; one text is enough to start.
        ASSERT_TRUE(shell.root().root().writeFile(shell.programFolder() + u"langUSE.lng", "3\tText\n"));
        ASSERT_TRUE(shell.start());
        CTrekkoDoc* doc = shell.doc();
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->t9Values().name(), c.keypad);
        EXPECT_EQ(doc->t9Values().filePath(), shell.programFolder() + u"T9Values.ini");
        EXPECT_EQ(static_cast<bool>(doc->languageLibrary()), c.libraryLoads);
        EXPECT_EQ(isUs(), c.us);
        const auto boxes = shell.boxes().calls();
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(boxes.size(), c.boxStarts.size());
        for (std::size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(boxes[i].text.substr(0, c.boxStarts[i].size()), c.boxStarts[i]);
        shell.close();
    }
}

// A language whose table is missing (or holds no text) would leave every
// screen blank: the start ends before the document takes anything over,
// with a notice in built-in English whose OK answers it, and status 2.
TEST(DocumentStart, WithoutItsStringTableTheStartEndsWithANotice)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    const std::u16string navLib = shell.programFolder() + u"NavLib.ini";
    ASSERT_TRUE(ProfileWriteString(u"Properties", u"Language", u"21", navLib.c_str()));
    // Noted before the start, so that the comparison afterwards shows the backlight was not
    // touched.
    const std::optional<DWORD> timeout = backlight(u"BatteryTimeout");
    std::u16string message;
    std::u16string label;
    bool firstButton = true;
    // Queued before the start, because start() does not return while the notice is open. The step
    // copies what it sees into the variables outside, as the box is gone by the time they are
    // checked.
    shell.driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] {
        auto* box = dynamic_cast<CMsgBoxMin*>(testsupport::UiDriver::modal());
        ASSERT_NE(box, nullptr);
        message = box->message();
        // Begins as true and becomes false only if the step runs and finds no first button, so a
        // notice that never appeared fails the test too.
        firstButton = box->firstButton().GetSafeHwnd() != HWND();
        const HWND ok = box->secondButton().GetSafeHwnd();
        ASSERT_TRUE(ok);
        label = testsupport::UiDriver::text(ok);
        const RECT r = testsupport::UiDriver::windowRect(ok);
        // Taps the middle of the button: edges at 100 and 180 give 140.
        shell.driver().tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    } });
    EXPECT_FALSE(shell.start());
    EXPECT_NE(message.find(u"langUSE.lng"), std::u16string::npos) << platform::toUtf8(message);
    EXPECT_EQ(label, u"OK");
    EXPECT_FALSE(firstButton);
    EXPECT_EQ(testsupport::UiDriver::modal(), nullptr);
    EXPECT_EQ(shell.doc(), nullptr);
    EXPECT_EQ(shell.core(), nullptr);
    EXPECT_EQ(backlight(u"BatteryTimeout"), timeout);
    // There is no frame to close, so the exit status is asked for directly.
    EXPECT_EQ(shell.app().ExitInstance(), 2);
}

// Changes the inputs of applySettings() row by row on one running document and reads the results
// from the fakes. The later steps build on the state the last row leaves, so their order matters.
TEST(DocumentStart, SettingsHandedToTheCore)
{
    struct Case {
        std::int32_t routeType;
        std::int32_t activeProfile;
        bool meters;
        std::int32_t preference;
        std::int32_t voiceKind;
    };
    // In these rows route types 1 to 3 take the preference from the profile, with profiles 5 and
    // 16 giving 1, while types 4, 5 and 6 give 5, 6 and 7 whatever the profile. The voice kind is
    // 0 for metres and 1 for miles, except with type 6, where it is 4 and 5.
    const Case cases[] = {
        { 1, 0, true, 0, 0 },
        { 1, 1, true, 1, 0 },
        { 2, 2, false, 2, 1 },
        { 3, 3, true, 3, 0 },
        { 1, 4, true, 4, 0 },
        { 2, 5, true, 1, 0 },
        { 3, 16, false, 1, 1 },
        { 4, 2, true, 5, 0 },
        { 5, 0, false, 6, 1 },
        { 6, 3, true, 7, 4 },
        { 6, 3, false, 7, 5 },
    };
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    ASSERT_TRUE(shell.start());
    CTrekkoDoc* doc = shell.doc();
    ASSERT_NE(doc, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "route type " << c.routeType << ", profile " << c.activeProfile
                                        << (c.meters ? ", metres" : ", miles"));
        shell.routing.routeType = c.routeType;
        doc->speedProfile().activeProfile = c.activeProfile;
        doc->format().meters = c.meters;
        // No row expects -1, so each one counts as a change of preference and the route factors
        // are handed over. Without this, two rows in a row with the same preference would skip
        // that call.
        doc->preference().activePreference = -1;
        shell.routing.calls.clear();
        doc->applySettings();
        EXPECT_EQ(doc->preference().activePreference, c.preference);
        const std::vector<std::string> calls = { "setSpeedProfile", "setRouteFactors" };
        EXPECT_EQ(shell.routing.calls, calls);
        EXPECT_EQ(shell.core()->voiceKind, c.voiceKind);
        EXPECT_EQ(isImperial(), !c.meters);
    }

    // The same preference again: the factors only when the routing has none.
    shell.routing.calls.clear();
    // The last row left preference 7 in place and its inputs are unchanged, so there is nothing
    // new to hand over.
    doc->applySettings();
    EXPECT_EQ(std::count(shell.routing.calls.begin(), shell.routing.calls.end(), "setRouteFactors"), 0);
    // Now the routing reports that it has no factors, which is reason enough to send them although
    // the preference is the same.
    shell.routing.routeFactors = false;
    doc->applySettings();
    EXPECT_EQ(std::count(shell.routing.calls.begin(), shell.routing.calls.end(), "setRouteFactors"), 1);

    doc->radioMute().radioMute = true;
    doc->applySettings();
    EXPECT_EQ(shell.core()->voiceFlag, 1);

    // The trip log's autostart: started once (at the first fix, into the
    // configuration folder), never while it runs; the document says yes to
    // that start and ends the trip when it closes.
    EXPECT_TRUE(shell.log.comments.empty());
    // The same question is answered 0 here and 1 after the document's own start: the yes belongs
    // to that start and is not a general answer.
    EXPECT_EQ(shell.log.askConfirmStart(), 0);
    doc->driverLog().autostart = true;
    doc->applySettings();
    ASSERT_EQ(shell.log.comments.size(), 1u);
    EXPECT_EQ(shell.log.file, u"\\My Flash Disk\\triplog.xls");
    EXPECT_EQ(shell.log.startMode, 1);
    EXPECT_TRUE(shell.log.addPoints);
    EXPECT_EQ(shell.log.askConfirmStart(), 1);
    // The comments grow by one entry at the start of the log and by one at its end, so an
    // unchanged count of 1 means no second start.
    doc->applySettings();
    EXPECT_EQ(shell.log.comments.size(), 1u);
    shell.close();
    EXPECT_EQ(shell.log.comments.size(), 2u);
    EXPECT_FALSE(shell.log.logging);
}

// The folder works with or without its closing backslash. An empty one, or one that doesn't exist
// such as \Nowhere\, falls back to the folder of the preferences.
TEST(DocumentStart, FavouritesFile)
{
    struct Case {
        const char16_t* folder;
        const char* file;
    };
    const Case cases[] = {
        { u"", "\\My Flash Disk\\favorites.txt" },
        { u"\\My Flash Disk\\Routes\\", "\\My Flash Disk\\Routes\\favorites.txt" },
        { u"\\My Flash Disk\\Routes", "\\My Flash Disk\\Routes\\favorites.txt" },
        { u"\\Nowhere\\", "\\My Flash Disk\\favorites.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ShellFixture shell;
        ASSERT_TRUE(shell.ok()) << shell.error();
        ASSERT_TRUE(ProfileWriteString(u"Trekko", u"favoritespath", c.folder, kPrefsIni));
        ASSERT_TRUE(shell.start());
        const auto& calls = shell.core()->calls;
        // Looks for the exact recorded call, so a doubled or missing backslash in the joined path
        // would fail.
        EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("TargetStorageFactory(") + c.file + ")"),
            calls.end());
        shell.close();
    }
}

// The missing skin is reported in the debug output only; the frame still comes up and the program
// ends with status 0.
TEST(DocumentStart, AMissingSkinKeepsTheBuiltInLookAndTheProgramRuns)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    ASSERT_TRUE(ProfileWriteString(u"Display", u"lastskin", u"Missing", kPrefsIni));
    ASSERT_TRUE(shell.start());
    EXPECT_TRUE(shell.debug().contains(u"skin 'Missing' not loaded"));
    EXPECT_NE(shell.frame(), nullptr);
    EXPECT_EQ(shell.close(), 0);
}

// Without the symbol fonts beside the program the buttons show letters: the
// start says so in one line that names the fonts missing and where they were
// looked for; with them it says nothing.
TEST(DocumentStart, MissingSymbolFontsAreToldInOneLine)
{
    for (const bool withFonts : { true, false }) {
        SCOPED_TRACE(withFonts ? "with the fonts" : "without two");
        ShellFixture shell;
        ASSERT_TRUE(shell.ok()) << shell.error();
        // The fonts are removed with std::filesystem, which knows the host's paths and not the
        // device's.
        const std::string folder = shell.root().root().hostPath(shell.programFolder());
        // remove() returns true only for a file that was there, so the case can't pass on a font
        // that was never in the folder.
        if (!withFonts) {
            for (const char* font : { "quorvel_gross.ttf", "quorvel_mini.ttf" })
                ASSERT_TRUE(std::filesystem::remove(std::filesystem::path(folder) / font));
        }
        ::testing::internal::CaptureStderr();
        // Only the start runs under the capture, so output from setting up the fixture or from
        // closing does not count.
        ASSERT_TRUE(shell.start());
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Compared whole: the order of the names, the single line and its newline are all part of
        // what is checked.
        if (withFonts)
            EXPECT_EQ(err, "");
        else
            EXPECT_EQ(err,
                "trekko: symbol fonts quorvel_gross.ttf, quorvel_mini.ttf: not loaded from "
                    + platform::toUtf8(shell.programFolder()) + " (device root " + shell.root().root().path()
                    + "); buttons show letters for their symbols\n");
        EXPECT_EQ(shell.close(), 0);
    }
}

// The start is done in its two halves, because the first must still succeed and only the second
// may fail. What was set up by then, such as the splash window and the wait cursor, has to be gone
// again.
TEST(DocumentStart, WithoutANavigationCoreTheProgramEnds)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    shell.emptyCore = true;
    ASSERT_TRUE(shell.initApplication());
    EXPECT_FALSE(shell.initInstance());
    EXPECT_TRUE(shell.debug().contains(u"no navigation core"));
    EXPECT_EQ(shell.app().splash(), nullptr);
    EXPECT_EQ(shell.frame(), nullptr);
    EXPECT_EQ(testsupport::UiDriver::waitCursorCount(), 0);
    // Uses the shared controls once before the exit, so that the check after ExitInstance() covers
    // their removal as well.
    static_cast<void>(SharedControls::gps());
    shell.app().ExitInstance();
    EXPECT_FALSE(SharedControls::exist());
    // The device is left as it was found.
    EXPECT_EQ(backlight(u"BatteryTimeout"), 60u);
    EXPECT_EQ(backlight(u"ACTimeoutUnchecked"), 0u);
}

// Follows one percentage through start, mute, unmute and close. 150 becomes full volume on both
// channels, 0xFFFFFFFF, and -5 becomes 0.
TEST(DocumentStart, VolumeIsClampedToAPercentage)
{
    struct Case {
        std::int32_t percent;
        DWORD word;
    };
    for (const Case& c : { Case { 150, 0xFFFFFFFFu }, Case { -5, 0u }, Case { 50, volumeWord(50) } }) {
        SCOPED_TRACE(c.percent);
        ShellFixture shell;
        ASSERT_TRUE(shell.ok()) << shell.error();
        ASSERT_TRUE(ProfileWriteInt(u"volume", u"volume", c.percent, kPrefsIni));
        ASSERT_TRUE(shell.start());
        CTrekkoDoc* doc = shell.doc();
        EXPECT_EQ(deviceVolume(), c.word);
        doc->mute();
        EXPECT_TRUE(doc->isMuted());
        EXPECT_EQ(deviceVolume(), 0u);
        doc->unmute();
        EXPECT_FALSE(doc->isMuted());
        EXPECT_EQ(deviceVolume(), c.word);
        // This is the level the close gives back to the device. It gets the same percentage, so
        // the limits are checked on that path too.
        doc->volume().savedSystemVolume = c.percent;
        shell.close();
        EXPECT_EQ(deviceVolume(), c.word);
    }
}

// Changes settings while the program runs, ends it through its message loop, and then sorts the
// results: device values that go back, values that stay, sections that are written and one that is
// not.
TEST(DocumentClose, WritesBackWhatMustSurviveAndGivesTheDeviceItsSettingsBack)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    // Removed before the start, so the document finds nothing to remember for this value and has
    // nothing to put back.
    setBacklight(u"ACBrightness", std::nullopt);
    // Makes the document's targets fakes, so that the cast of lastTarget() below succeeds and its
    // fields can be set. The new object's first reference is adopted, not counted again.
    shell.makeTarget = [] {
        return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(new FakeTarget));
    };
    ASSERT_TRUE(shell.start());
    CTrekkoDoc* doc = shell.doc();
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->display().acBrightness.readAtStart);

    // What was read at start goes back whatever was written meanwhile; what
    // the key lacked then and someone wrote since stays.
    setBacklight(u"Brightness", 5u);
    setBacklight(u"ACBrightness", 7u);
    doc->volume().savedSystemVolume = 30;
    // Only the general and the preference sections are saved at close.
    doc->general().helpFile = u"\\help.htm";
    doc->preference().activePreference = 3;
    // The counterpart to the two settings above: this change must not reach the file.
    doc->mapview().showToolbar = false;
    shell.mapControl.viewRectText = u"1.000000|2.000000|3.000000|4.000000|";
    shell.mapControl.viewRect = GeoBox { 1, 2, 3, 4 };
    auto* last = dynamic_cast<FakeTarget*>(doc->lastTarget().get());
    ASSERT_NE(last, nullptr);
    last->hasCountryPart = true;
    last->countryCode = 49;
    last->name = u"Marktplatz";

    CWnd* main = shell.app().m_pMainWnd;
    ASSERT_NE(main, nullptr);
    // Posted, not sent: the message waits in the queue until Run() takes it, so the close happens
    // inside the loop as in a real run.
    main->PostMessage(WM_TREKKO_QUIT);
    EXPECT_EQ(shell.app().Run(), 0);

    // "_ENDUP" is held from the document's close until ExitInstance.
    auto endHeldElsewhere = [] {
        bool held = false;
        // A mutex lets the thread that owns it in again, so asking from the test's own thread
        // would succeed even while it is held. Only another thread can see that it is taken.
        std::thread other([&] {
            HANDLE end = CreateMutexW(nullptr, FALSE, trekkoMutexName(u"_ENDUP").c_str());
            // A wait of 0 that times out means someone else holds it. If the wait succeeds, this
            // thread owns the mutex and must release it before it ends, or it would be left
            // abandoned.
            held = WaitForSingleObject(end, 0) == WAIT_TIMEOUT;
            if (!held)
                ReleaseMutex(end);
            CloseHandle(end);
        });
        // The result is written by the other thread and may be read only after the join.
        other.join();
        return held;
    };
    EXPECT_TRUE(shell.app().m_hEndMutex);
    EXPECT_TRUE(endHeldElsewhere());
    shell.app().ExitInstance();
    EXPECT_FALSE(shell.app().m_hEndMutex);
    EXPECT_FALSE(endHeldElsewhere());

    // Brightness is back at 64 although 5 was written meanwhile; ACBrightness was missing at the
    // start and keeps the 7.
    EXPECT_EQ(backlight(u"Brightness"), 64u);
    EXPECT_EQ(backlight(u"ACBrightness"), 7u);
    EXPECT_EQ(backlight(u"BatteryTimeout"), 60u);
    EXPECT_EQ(deviceVolume(), volumeWord(30));
    const std::string prefs = prefsOnDisk(shell);
    EXPECT_NE(prefs.find("LastVisibleArea = 1.000000|2.000000|3.000000|4.000000|"), std::string::npos)
        << prefs;
    EXPECT_NE(prefs.find("HelpFile = \\help.htm"), std::string::npos);
    EXPECT_NE(prefs.find("lasttarget = Marktplatz|"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("active preference = 3"), std::string::npos);
    EXPECT_EQ(prefs.find("ShowToolbar = 0"), std::string::npos);
}

// A later run that could not wait for this one's close took the values over
// and named itself in their record: this close leaves them switched off and
// the record in place, for the later run to give back.
TEST(DocumentClose, ValuesALaterRunTookOverStayWithIt)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    ASSERT_TRUE(shell.start());
    HKEY record;
    // The key can be opened only if the start has made it, so this also checks that a record
    // exists while the program runs.
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight\\TakenOver", 0, KEY_ALL_ACCESS, &record),
        ERROR_SUCCESS);
    const std::u16string later = u"a later run";
    // The size is in bytes and includes the closing null: 11 characters make 12 units, or 24
    // bytes.
    ASSERT_EQ(RegSetValueExW(record, u"Owner", 0, REG_SZ, reinterpret_cast<const BYTE*>(later.c_str()),
                  DWORD((later.size() + 1) * sizeof(char16_t))),
        ERROR_SUCCESS);
    RegCloseKey(record);

    EXPECT_EQ(shell.close(), 0);
    // An ordinary close would have put back 60 here and 0 in the next value.
    EXPECT_EQ(backlight(u"BatteryTimeout"), 0u);
    EXPECT_EQ(backlight(u"ACTimeoutUnchecked"), 1u);
    // The record must still open after the close.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight\\TakenOver", 0, KEY_READ, &record),
        ERROR_SUCCESS);
    RegCloseKey(record);
}

// The map was never shown: its control has no area (the real one gives
// zeros), and the stored area is saved as it was read: no change, so its
// line stays as it stands.
TEST(DocumentClose, AMapNeverShownLeavesTheStoredAreaAsItWas)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    const std::string stored = "LastVisibleArea=8.513570|49.508209|8.520920|49.511799|";
    std::string seeded = prefsOnDisk(shell);
    const std::size_t at = seeded.find("LastVisibleArea=");
    ASSERT_NE(at, std::string::npos) << seeded;
    // Replaces the line up to its carriage return, which stays, so the file keeps its line ends
    // and the search at the end can include them.
    seeded.replace(at, seeded.find('\r', at) - at, stored);
    ASSERT_TRUE(shell.root().root().writeFile(kPrefsIni, seeded));
    ASSERT_TRUE(shell.start());
    shell.mapControl.viewRectText = u"0.000000|0.000000|0.000000|0.000000|";
    shell.mapControl.viewRect = GeoBox {};
    EXPECT_EQ(shell.close(), 0);
    const std::string prefs = prefsOnDisk(shell);
    // A line that is written anew has spaces round the equals sign, as the test of the close above
    // expects. Finding it without them shows that the line was left alone and not written again
    // with equal numbers.
    EXPECT_NE(prefs.find(stored + "\r\n"), std::string::npos) << prefs;
}

// Windows' default answer to WM_CLOSE destroys the window. Here the frame must outlive the
// message, and the program ends only through the fixture's close.
TEST(MainFrame, CloseAndCacheMessagesOnlyCleanTheCache)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    ASSERT_TRUE(shell.start());
    CMainFrame* frame = shell.frame();
    ASSERT_NE(frame, nullptr);
    // A sent message is handled before the call returns, a posted one only once the loop runs. The
    // two calls counted below are one for each.
    frame->SendMessage(WM_CLOSE);
    frame->PostMessage(WM_TREKKO_CLEANCACHE);
    EXPECT_TRUE(shell.driver().runUntilIdle());
    EXPECT_EQ(shell.core()->clearCacheCalls, 2);
    EXPECT_TRUE(IsWindow(frame->m_hWnd));
    EXPECT_NE(shell.doc(), nullptr);
    EXPECT_EQ(frame->hardwareKeys().filePath(), kPrefsIni);
    // at() throws when the key is missing, so a key table that was not read fails here and gets no
    // default entry.
    EXPECT_EQ(frame->hardwareKeys().keys.at(u"Settings"), 197);
    EXPECT_EQ(shell.close(), 0);
}

} // namespace
