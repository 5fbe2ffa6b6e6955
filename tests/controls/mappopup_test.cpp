// The map popup: its list for each state of the navigation, the target's
// description, the day and night buttons with and without darkening (the
// backlight values and their event read back), sound off and on, the
// buttons' check states, and a screenshot per orientation.
#include "controls/mappopup.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/waits.h"
#include "platform/registry/registry.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/navlib/fakemapcontrol.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/platform/registryseed.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::ControlsFixture;
using testsupport::ControlsScreenSize;
using testsupport::UiDriver;

// Key and event are named here as the popup uses them; the tests seed and read back the values
// under this key and wait on this event.
constexpr const char16_t* kBacklightKey = u"ControlPanel\\Backlight";
constexpr const char16_t* kBacklightEvent = u"BackLightChangeEvent";

// Collects the ids in list order, so a comparison covers the order of the entries too.
std::vector<int> entryIds(const CSimplePopup& popup)
{
    std::vector<int> ids;
    for (int i = 0; i < popup.entryCount(); ++i)
        ids.push_back(popup.entry(i)->id);
    return ids;
}

// A backlight value as the registry holds it; -1 when it is missing.
long backlightValue(const char16_t* name)
{
    // A key that cannot be opened counts as a missing value.
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kBacklightKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    DWORD type = 0;
    DWORD value = 0;
    // Goes in as the room available in `value`; a longer registry value makes the query fail
    // instead of writing past it.
    DWORD size = sizeof value;
    const LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A value of another type also counts as missing, since its bytes would not be a brightness.
    return status == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long>(value) : -1;
}

// The map control and the host hold the state the popup shows and changes: the style variant for
// day and night, and the muted flag for the sound. Tests set them before they build a popup and
// read them back after it has closed.
class MapPopupTest : public ::testing::Test {
protected:
    explicit MapPopupTest(ControlsScreenSize size = ControlsScreenSize::Portrait)
        : m_fixture(size)
        , m_driver(m_fixture.ui())
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_fixture.ok()) << m_fixture.error();
        // The popup takes no map control of its own and reaches it through the host's core, so the
        // fake must be there before a popup is used.
        m_fixture.host().fakeCore().mapControl = zeb::IntfPtr<IMapControl>(static_cast<IMapControl*>(&m_map));
        m_target.name = u"Home";
        m_target.cityId = 7;
        // In this target the city text carries the postal code, which gives the line "10115
        // Berlin" in the descriptions.
        m_target.cityText = u"10115";
        m_target.cityName = u"Berlin";
        m_target.streetId = 3;
        m_target.streetName = u"Chausseestra\u00dfe";
        m_target.houseNumberText = u"12";
    }

    zeb::IntfPtr<ITarget> target() { return zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&m_target)); }

    // The steps are queued before DoModal, which blocks until the popup ends. The day, night and
    // sound buttons and OK close the popup themselves; for steps that leave it open, -99 ends it.
    INT_PTR run(CMapPopup& popup, std::function<void()> steps)
    {
        m_driver.onModal(RUNTIME_CLASS(CMapPopup), { [&popup, steps = std::move(steps)] {
            steps();
            if (UiDriver::modal() == &popup && popup.ContinueModal())
                popup.EndDialog(-99);
        } });
        return popup.DoModal();
    }

    ControlsFixture m_fixture;
    UiDriver m_driver;
    FakeMapControl m_map;
    FakeTarget m_target;
};

TEST_F(MapPopupTest, ListFollowsTheStateOfTheNavigation)
{
    struct Case {
        const char* what;
        bool navigating;
        bool withTarget;
        bool hasRoute;
        bool roadBlock;
        std::vector<int> ids;
    };
    // Entry 9 needs a target, and a road block puts 6 and 7 in the place of 5, but only while
    // navigating: the second case has a road block and shows neither. Without a route the list
    // shrinks to 1 and 3, whatever the other values say.
    const Case cases[] = {
        { "route, not navigating", false, true, true, false, { 1, 9, 2, 11, 3 } },
        { "route, not navigating, no target", false, false, true, true, { 1, 2, 11, 3 } },
        { "navigating, road block", true, true, true, true, { 4, 9, 8, 6, 7, 2, 10, 3 } },
        { "navigating, no road block", true, true, true, false, { 4, 9, 8, 5, 2, 10, 3 } },
        { "navigating, no target", true, false, true, false, { 4, 8, 5, 2, 10, 3 } },
        { "no route", true, true, false, true, { 1, 3 } },
        { "no route, nothing else", false, false, false, false, { 1, 3 } },
    };
    // One popup serves all cases, so fillList also has to replace the old entries and not add to
    // them.
    CMapPopup popup(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty holder stands for no target.
        popup.fillList(
            c.navigating, c.withTarget ? target() : zeb::IntfPtr<ITarget>(), c.hasRoute, c.roadBlock);
        EXPECT_EQ(entryIds(popup), c.ids);
    }
    // Gives the ids 1, 9, 2, 11, 3. The checks below go by index, so entry(1) is id 9 and entry(3)
    // is id 11.
    popup.fillList(false, target(), true, false);
    EXPECT_EQ(popup.entry(0)->text, u"Leave the map");
    EXPECT_EQ(popup.entry(0)->text2, u"Go back to the previous screen.");
    EXPECT_EQ(popup.entry(1)->text, u"Next destination");
    // The second text is an introduction followed by the description of the target, whose parts
    // are separated by line breaks.
    EXPECT_EQ(popup.entry(1)->text2,
        u"Guide to the next destination:\r\nHome\r\n10115 Berlin\r\nChausseestra\u00dfe 12");
    EXPECT_EQ(popup.entry(3)->text, u"Drive simulation");
}

TEST_F(MapPopupTest, TargetDescriptionTakesTheFirstPartItHas)
{
    struct Case {
        const char* what;
        std::function<void(FakeTarget&)> set;
        std::u16string expected;
    };
    // A crossing gets a line of its own below the street. A target without a name starts with the
    // city and leaves no empty line. Without a street the house number is left out too, although
    // it is still set in the last case.
    const Case cases[] = {
        { "crossing instead of a house number",
            [](FakeTarget& t) {
                t.houseNumberText.clear();
                t.crossingId = 4;
                t.crossingName = u"Invalidenstra\u00dfe";
            },
            u"Home\r\n10115 Berlin\r\nChausseestra\u00dfe\r\nInvalidenstra\u00dfe" },
        { "a named object without street",
            [](FakeTarget& t) {
                t.name.clear();
                t.streetId = FakeTarget::kNone;
                t.objectId = 5;
                t.objectName = u"Zoo";
            },
            u"10115 Berlin\r\nZoo" },
        { "city only", [](FakeTarget& t) { t.streetId = FakeTarget::kNone; }, u"Home\r\n10115 Berlin" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the fixture's address with no crossing and no object, so these come from the
        // case alone.
        FakeTarget t;
        t.name = m_target.name;
        t.cityId = m_target.cityId;
        t.cityText = m_target.cityText;
        t.cityName = m_target.cityName;
        t.streetId = m_target.streetId;
        t.streetName = m_target.streetName;
        t.houseNumberText = m_target.houseNumberText;
        c.set(t);
        EXPECT_EQ(CMapPopup::describeTarget(t), c.expected);
    }
}

TEST_F(MapPopupTest, NightWithDarkeningSetsTheBacklightAndSignalsItOnce)
{
    // 64 differs from the 1 expected afterwards, so the check proves that the popup wrote both
    // values.
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, kBacklightKey, u"Brightness", 64));
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, kBacklightKey, u"ACBrightness", 64));
    // An event with automatic reset, not signalled at first. It is created before the popup runs,
    // so that the popup's signal under the same name reaches this handle and is kept until the
    // wait below.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, kBacklightEvent);
    ASSERT_TRUE(event);
    m_fixture.host().darkenValue = true;

    CMapPopup popup(nullptr);
    popup.fillList(false, target(), true, false);
    const INT_PTR result = run(popup, [&] {
        EXPECT_EQ(entryIds(popup), (std::vector<int> { 1, 9, 2, 11, 3 }));
        // The map starts with style variant 0, which the popup shows as day.
        EXPECT_EQ(popup.dayButton().GetCheck(), 1);
        EXPECT_EQ(popup.nightButton().GetCheck(), 0);
        // The tap also closes the popup, so these steps need no key to end it.
        ASSERT_TRUE(m_driver.tapControl(static_cast<int>(CMapPopup::kNightId)));
    });
    // Switching to night is not a choice from the list: the popup reports a cancel and has no
    // result.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(popup.getResult(), nullptr);
    EXPECT_EQ(m_map.styleVariant, 1);
    // The check states are kept in the button objects and can still be read after the window has
    // closed.
    EXPECT_EQ(popup.nightButton().GetCheck(), 1);
    EXPECT_EQ(popup.dayButton().GetCheck(), 0);
    EXPECT_EQ(backlightValue(u"Brightness"), 1);
    EXPECT_EQ(backlightValue(u"ACBrightness"), 1);
    // A timeout of 0 asks without waiting. This successful wait resets the event, so the next one
    // must time out.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // A wait cursor shown during the switch must have been taken back by now.
    EXPECT_EQ(UiDriver::waitCursorCount(), 0);
    CloseHandle(event);
}

TEST_F(MapPopupTest, DayWithoutDarkeningLeavesTheBacklightAlone)
{
    // Starts from the dark values, so any brightness the popup wrote for the day would show up as
    // a change.
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, kBacklightKey, u"Brightness", 1));
    ASSERT_TRUE(testsupport::seedRegistryDword(HKEY_CURRENT_USER, kBacklightKey, u"ACBrightness", 1));
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, kBacklightEvent);
    ASSERT_TRUE(event);
    m_fixture.host().darkenValue = false;
    // The map starts at night, so the tap on the day button is a real change of style.
    m_map.styleVariant = 1;

    CMapPopup popup(nullptr);
    // No route and no target, the shortest list; the buttons do not depend on it.
    popup.fillList(false, zeb::IntfPtr<ITarget>(), false, false);
    const INT_PTR result = run(popup, [&] {
        EXPECT_EQ(popup.nightButton().GetCheck(), 1);
        ASSERT_TRUE(m_driver.tapControl(static_cast<int>(CMapPopup::kDayId)));
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(m_map.styleVariant, 0);
    EXPECT_EQ(backlightValue(u"Brightness"), 1);
    EXPECT_EQ(backlightValue(u"ACBrightness"), 1);
    // Unchanged values must not be announced either: the event was never set.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(event);
}

TEST_F(MapPopupTest, SoundButtonsGoThroughTheHostAndClose)
{
    struct Case {
        const char* what;
        bool mutedBefore;
        UINT button;
        int mutes;
        int unmutes;
    };
    // Each case starts in the opposite state and presses the button that leaves it, expecting one
    // call to the host and none of the other sort.
    const Case cases[] = {
        { "sound off", false, CMapPopup::kMuteId, 1, 0 },
        { "sound on", true, CMapPopup::kUnmuteId, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the popup is built, so that its buttons can show the current state.
        m_fixture.host().muted = c.mutedBefore;
        // The host lives through both cases, so the counters have to start again from 0.
        m_fixture.host().muteCalls = m_fixture.host().unmuteCalls = 0;
        CMapPopup popup(nullptr);
        popup.fillList(false, zeb::IntfPtr<ITarget>(), true, false);
        const INT_PTR result = run(popup, [&] {
            // The checked button shows the present state, not the one a tap would bring.
            EXPECT_EQ(popup.muteButton().GetCheck(), c.mutedBefore ? 1 : 0);
            EXPECT_EQ(popup.unmuteButton().GetCheck(), c.mutedBefore ? 0 : 1);
            ASSERT_TRUE(m_driver.tapControl(static_cast<int>(c.button)));
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(m_fixture.host().muteCalls, c.mutes);
        EXPECT_EQ(m_fixture.host().unmuteCalls, c.unmutes);
        // The sound buttons must leave the day or night style alone.
        EXPECT_EQ(m_map.styleVariant, 0);
    }
}

TEST_F(MapPopupTest, OkHandsBackTheChosenEntry)
{
    CMapPopup popup(nullptr);
    // Navigating with a target and a road block gives the list 4, 9, 8, 6, 7, 2, 10, 3.
    popup.fillList(true, target(), true, true);
    const INT_PTR result = run(popup, [&] {
        // The button's text depends on the orientation: K here in portrait, Y in landscape, as the
        // screenshot test checks.
        EXPECT_EQ(UiDriver::text(popup.backButton().m_hWnd), u"K");
        // Two steps down from index 0 reach index 2, which is id 8, and Return (13) takes it as OK
        // does.
        m_driver.key(40);
        m_driver.key(40);
        m_driver.key(13);
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_NE(popup.getResult(), nullptr);
    // The result is read while the popup object is still alive, since getResult hands back a
    // pointer.
    EXPECT_EQ(popup.getResult()->id, 8);
}

class MapPopupScreenshotTest : public MapPopupTest, public ::testing::WithParamInterface<ControlsScreenSize> {
protected:
    // Passes the orientation on to the base class, whose fixture is built with it; gtest sets the
    // parameter before construction.
    MapPopupScreenshotTest()
        : MapPopupTest(GetParam())
    {
    }
};

TEST_P(MapPopupScreenshotTest, NavigatingWithATargetAtNightAndMuted)
{
    // Style and sound are set before the popup is built, so that the picture shows the night and
    // mute buttons as checked.
    m_map.styleVariant = 1;
    m_fixture.host().muted = true;
    CMapPopup popup(nullptr);
    popup.fillList(true, target(), true, true);
    // Selects id 9, the next destination, so that the target's description is in the picture.
    popup.setSelection(1);
    run(popup, [&] {
        // Lets pending work finish before the states are read and the picture is taken.
        m_driver.runUntilIdle();
        EXPECT_EQ(entryIds(popup), (std::vector<int> { 4, 9, 8, 6, 7, 2, 10, 3 }));
        EXPECT_EQ(popup.nightButton().GetCheck(), 1);
        EXPECT_EQ(popup.muteButton().GetCheck(), 1);
        EXPECT_EQ(UiDriver::text(popup.backButton().m_hWnd),
            GetParam() == ControlsScreenSize::Landscape ? u"Y" : u"K");
        EXPECT_FALSE(m_fixture.screenshot("mappopup-navigating").empty());
    });
}

// Runs the test once per orientation, which also covers both texts of the back button.
INSTANTIATE_TEST_SUITE_P(Orientations, MapPopupScreenshotTest,
    ::testing::Values(ControlsScreenSize::Portrait, ControlsScreenSize::Landscape));

} // namespace
