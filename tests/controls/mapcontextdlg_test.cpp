// The map context dialog: the address of a place, the first use without an
// action, the list of actions while navigating and not, choosing one and
// keeping it between runs, and screenshots per orientation.
#include "controls/mapcontextdlg.h"
#include "controls/simplepopup.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/navlib/fakerouting.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::ControlsFixture;
using testsupport::ControlsScreenSize;
using testsupport::UiDriver;

// A place in Berlin with every part of an address.
void fillAddress(FakeTarget& t)
{
    // The cases of the address test take single parts away from this full address, so changing a
    // value here changes their expected texts.
    t.name = u"Home";
    t.cityId = 7;
    t.cityText = u"Berlin";
    t.cityName = u"Tiergarten";
    t.level1Name = u"Mitte";
    t.streetId = 3;
    t.streetName = u"Chausseestra\u00dfe";
    t.houseNumberText = u"12";
    // The key is the street id set above: the postal code is looked up by street, and a target
    // without street shows none. Both numbers have to change together.
    t.postalCodesById[3] = u"10115";
}

// Shared by the plain and the screenshot tests. The dialog gets its place through setPosition,
// while the navigation state and the stored action come from the fake host.
class MapContextTest : public ::testing::Test {
protected:
    explicit MapContextTest(ControlsScreenSize size = ControlsScreenSize::Portrait)
        : m_fixture(size)
        , m_driver(m_fixture.ui())
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_fixture.ok()) << m_fixture.error();
        // The dialog is built without any routing argument and finds it through the host's core.
        // m_routing.navigating decides whether action 3 is in the list.
        m_fixture.host().fakeCore().routing = zeb::IntfPtr<IRouting>(static_cast<IRouting*>(&m_routing));
        fillAddress(m_target);
    }

    zeb::IntfPtr<ITarget> target() { return zeb::IntfPtr<ITarget>(static_cast<ITarget*>(&m_target)); }

    // Queues the steps before DoModal, which blocks until the dialog ends. A dialog left open is
    // ended with -99, so it cannot pass for OK or cancel. Each call queues one script for one
    // opening, so a test can run the same dialog twice.
    INT_PTR run(CMapContextDlg& dialog, std::function<void()> steps)
    {
        m_driver.onModal(RUNTIME_CLASS(CMapContextDlg), { [&dialog, steps = std::move(steps)] {
            steps();
            if (UiDriver::modal() == &dialog && dialog.ContinueModal())
                dialog.EndDialog(-99);
        } });
        return dialog.DoModal();
    }

    // Taps the action button and runs `inList` in the list it opens.
    void openActions(std::function<void(CSimplePopup&)> inList)
    {
        // Queued before the tap, because the tap opens the list. The list is closed again when
        // openActions returns, by a key in `inList` or by the -99 here, so the caller can go on
        // with the dialog itself.
        m_driver.onModal(RUNTIME_CLASS(CSimplePopup), { [inList = std::move(inList)] {
            // The dialog creates the list itself, so the test can reach it only as the current
            // modal window. The cast relies on onModal being registered for this class.
            auto* list = static_cast<CSimplePopup*>(UiDriver::modal());
            inList(*list);
            if (UiDriver::modal() == list && list->ContinueModal())
                list->EndDialog(-99);
        } });
        ASSERT_TRUE(m_driver.tapControl(static_cast<int>(CMapContextDlg::kActionId)));
    }

    // Keeps the order of the list, since the tests compare the order of the actions as well as
    // which ones are there.
    static std::vector<int> idsOf(const CSimplePopup& list)
    {
        std::vector<int> ids;
        for (int i = 0; i < list.entryCount(); ++i)
            ids.push_back(list.entry(i)->id);
        return ids;
    }

    ControlsFixture m_fixture;
    UiDriver m_driver;
    FakeRouting m_routing;
    FakeTarget m_target;
};

TEST_F(MapContextTest, AddressLinesOfAPlace)
{
    struct Case {
        const char* what;
        std::function<void(FakeTarget&)> change;
        std::u16string expected;
    };
    // The lines are name, street with house number or crossing, postal code with area, and city.
    // Without an area name the city name moves up beside the postal code and the last line is left
    // empty, so that text ends in a line break. Without city and area the postal code keeps its
    // trailing space. A named object takes the place of the empty name and of the street line.
    const Case cases[] = {
        { "name, street and house number, postal code, area and city", [](FakeTarget&) {},
            u"Home\r\nChausseestra\u00dfe 12\r\n10115 Mitte\r\nBerlin Tiergarten" },
        { "no area name", [](FakeTarget& t) { t.level1Name.clear(); },
            u"Home\r\nChausseestra\u00dfe 12\r\n10115 Tiergarten\r\n" },
        { "a crossing instead of a house number",
            [](FakeTarget& t) {
                t.houseNumberText.clear();
                t.crossingId = 4;
                t.crossingName = u"Invalidenstra\u00dfe";
            },
            u"Home\r\nChausseestra\u00dfe/Invalidenstra\u00dfe\r\n10115 Mitte\r\nBerlin Tiergarten" },
        { "a named object, no postal code",
            [](FakeTarget& t) {
                t.name.clear();
                t.streetId = FakeTarget::kNone;
                t.objectId = 5;
                t.objectName = u"Zoo";
            },
            u"Zoo\r\nMitte\r\nBerlin Tiergarten" },
        { "no city",
            [](FakeTarget& t) {
                t.cityId = FakeTarget::kNone;
                t.level1Name.clear();
            },
            u"Home\r\nChausseestra\u00dfe 12\r\n10115 " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new target for each case, so that parts removed by one case are back for the next.
        FakeTarget t;
        fillAddress(t);
        c.change(t);
        EXPECT_EQ(CMapContextDlg::addressText(t), c.expected);
    }

    CMapContextDlg dialog(nullptr);
    // Fills the label at once; the dialog does not have to be running.
    dialog.setPosition(target());
    EXPECT_EQ(
        dialog.addressLabel().text(), u"Home\r\nChausseestra\u00dfe 12\r\n10115 Mitte\r\nBerlin Tiergarten");
    // An empty holder leaves the address as it is.
    dialog.setPosition(zeb::IntfPtr<ITarget>());
    EXPECT_EQ(
        dialog.addressLabel().text(), u"Home\r\nChausseestra\u00dfe 12\r\n10115 Mitte\r\nBerlin Tiergarten");
}

TEST_F(MapContextTest, FirstUseChoosesAnActionAndStoresIt)
{
    // 0 stands for no action chosen yet. OK is disabled then, the button asks for a choice and has
    // the focus.
    m_fixture.host().general.actionState = 0;
    CMapContextDlg dialog(nullptr);
    dialog.setPosition(target());
    const INT_PTR result = run(dialog, [&] {
        EXPECT_FALSE(UiDriver::enabled(dialog.okButton().m_hWnd));
        EXPECT_EQ(UiDriver::text(dialog.actionButton().m_hWnd), u"<Please choose>");
        EXPECT_EQ(UiDriver::focus(), dialog.actionButton().m_hWnd);
        openActions([&](CSimplePopup& list) {
            // Action 3 is missing because the fake routing is not navigating.
            EXPECT_EQ(idsOf(list), (std::vector<int> { 4, 2, 5, 1 }));
            EXPECT_EQ(list.entry(2)->text, u"Points of interest nearby");
            // Two steps down from the first entry reach index 2, action 5, and Return (13) takes
            // it.
            m_driver.key(40);
            m_driver.key(40);
            m_driver.key(13);
        });
        EXPECT_TRUE(UiDriver::enabled(dialog.okButton().m_hWnd));
        EXPECT_EQ(UiDriver::text(dialog.actionButton().m_hWnd), u"Points of interest nearby");
        // Picking an action changes the dialog but stores nothing yet; the host gets it when the
        // dialog is closed with OK.
        EXPECT_EQ(m_fixture.host().general.setMapActionStateCalls, 0);
        ASSERT_TRUE(m_driver.tapControl(static_cast<int>(CMapContextDlg::kOkId)));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.getAction(), 5);
    EXPECT_EQ(m_fixture.host().general.actionState, 5);
}

TEST_F(MapContextTest, WhileNavigatingTheNextDestinationIsOfferedAndTheDialogRunsAgain)
{
    // Action 3 is offered only while navigating, so both are set for the stored action to be found
    // in the list.
    m_fixture.host().general.actionState = 3;
    m_routing.navigating = true;
    CMapContextDlg dialog(nullptr);
    dialog.setPosition(target());
    EXPECT_EQ(run(dialog,
                  [&] {
                      EXPECT_TRUE(UiDriver::enabled(dialog.okButton().m_hWnd));
                      EXPECT_EQ(
                          UiDriver::text(dialog.actionButton().m_hWnd), u"Make it the next destination");
                      openActions([&](CSimplePopup& list) {
                          EXPECT_EQ(idsOf(list), (std::vector<int> { 4, 3, 2, 5, 1 }));
                          // The list opens on the current action: 3 is at index 1 of these ids.
                          EXPECT_EQ(list.selection(), 1);
                          // One step up (38) goes from action 3 to action 4.
                          m_driver.key(38);
                          m_driver.key(13);
                      });
                      EXPECT_EQ(dialog.currentAction(), 4);
                      // Leaves the dialog as cancelled. The picked action 4 stays in the dialog
                      // object, but the host must still hold 3.
                      m_driver.key(195);
                  }),
        IDCANCEL);
    EXPECT_EQ(m_fixture.host().general.actionState, 3);

    // The next hold on the map: the action picked and cancelled is still
    // the current one; the list backed out of changes nothing.
    m_routing.navigating = false;
    // The same dialog object is used again with a new place, as opposed to a new dialog that would
    // start from the stored action 3.
    m_target.name = u"Work";
    dialog.setPosition(target());
    EXPECT_EQ(run(dialog,
                  [&] {
                      EXPECT_EQ(UiDriver::text(dialog.actionButton().m_hWnd), u"Navigate here");
                      openActions([&](CSimplePopup& list) {
                          EXPECT_EQ(idsOf(list), (std::vector<int> { 4, 2, 5, 1 }));
                          // The same key inside the list closes just the list; the dialog stays
                          // open with action 4.
                          m_driver.key(195);
                      });
                      EXPECT_EQ(dialog.currentAction(), 4);
                      ASSERT_TRUE(m_driver.tapControl(static_cast<int>(CMapContextDlg::kOkId)));
                  }),
        IDOK);
    EXPECT_EQ(dialog.getAction(), 4);
    // The first OK of this test, and so the first time that the stored action changes.
    EXPECT_EQ(m_fixture.host().general.actionState, 4);
    EXPECT_TRUE(m_fixture.screen().messageBoxes().calls().empty());
}

class MapContextScreenshotTest : public MapContextTest,
                                 public ::testing::WithParamInterface<ControlsScreenSize> {
protected:
    // Hands the orientation to the base class, which needs it to build its fixture; gtest has set
    // the parameter by then.
    MapContextScreenshotTest()
        : MapContextTest(GetParam())
    {
    }
};

TEST_P(MapContextScreenshotTest, FullAddressAndFirstUse)
{
    struct Case {
        const char* name;
        int action;
    };
    // One picture with a stored action and one for the first use. The action also decides whether
    // OK must be enabled, which is why the check compares with 0.
    for (const Case c : { Case { "mapcontext", 2 }, Case { "mapcontext-first", 0 } }) {
        SCOPED_TRACE(c.name);
        m_fixture.host().general.actionState = c.action;
        CMapContextDlg dialog(nullptr);
        dialog.setPosition(target());
        // The steps leave the dialog open; run() closes it, so the next case can open its own.
        run(dialog, [&] {
            m_driver.runUntilIdle();
            EXPECT_EQ(UiDriver::enabled(dialog.okButton().m_hWnd), c.action != 0);
            EXPECT_FALSE(m_fixture.screenshot(c.name).empty());
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations, MapContextScreenshotTest,
    ::testing::Values(ControlsScreenSize::Portrait, ControlsScreenSize::Landscape));

} // namespace
