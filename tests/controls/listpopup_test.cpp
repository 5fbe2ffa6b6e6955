// The search list: which search each kind starts, the entry texts of every
// kind, paging by ten as the selection nears the end, a search that finds
// nothing, the searches at once of the POI kinds, the checked distance
// format, and screenshots.
#include "controls/listpopup.h"
#include "controls/skinbutton.h"
#include "controls/unittexts.h"
#include "platform/mfc/winctl.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/controls/screencheck.h"
#include "testsupport/navlib/fakeadresssearch.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace {

using testsupport::ControlsFixture;
using testsupport::ControlsScreenSize;
using testsupport::UiDriver;

// The virtual key code of the down arrow (VK_DOWN); the paging test walks the list with it.
constexpr UINT kListDownKey = 40;
// Set as the target's city area and expected back as the searched id of the street, city POI and
// house number searches. Searches that are not tied to the city area are expected to pass 0.
constexpr std::uint32_t kCityArea = 31;

// The element id goes into both id fields, so an entry's id comes out the same whichever of the
// two is read. Fields that are not parameters, such as the third and eighth area names and the
// distance, are set by the caller where a test needs them.
AddressRecord record(std::u16string name, std::u16string postalCode, std::u16string area1 = u"",
    std::u16string area2 = u"", std::uint32_t elementId = 0)
{
    AddressRecord r;
    r.name = std::move(name);
    r.postalCode = std::move(postalCode);
    r.areaName1 = std::move(area1);
    r.areaName2 = std::move(area2);
    r.id = elementId;
    r.elementId = elementId;
    return r;
}

std::vector<AddressRecord> twelveCities()
{
    std::vector<AddressRecord> cities;
    for (int i = 0; i < 12; ++i) {
        // Names run from Baaburg (id 100) to Balburg (id 111). The postal digit wraps after ten,
        // so city 10 has 96001 like city 0, and city 11 has 96011 like city 1; the ids stay unique
        // and tell them apart.
        AddressRecord r = record(u"Ba" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"burg",
            u"960" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"1", u"Oberfranken", u"",
            100 + static_cast<std::uint32_t>(i));
        r.areaName3 = u"Bayern";
        r.areaName8 = u"Landkreis Nord";
        cities.push_back(r);
    }
    return cities;
}

// The fakes are members and the popups are locals of the tests, so the fakes outlive them.
// m_fixture has to be declared before m_driver, because the driver is built from the fixture's
// ui().
class ListPopupTest : public ::testing::Test {
protected:
    explicit ListPopupTest(ControlsScreenSize size = ControlsScreenSize::Portrait)
        : m_fixture(size)
        , m_driver(m_fixture.ui())
    {
        // Gives every kind the ids it searches with: country and state for cities, the city area
        // for streets, POIs and house numbers. A test that needs another country changes it before
        // it builds its popup.
        m_target.hasCountryPart = true;
        m_target.countryCode = 49;
        m_target.federalStateId = 9;
        m_target.cityAreaId = kCityArea;
        m_target.streetGroupName = u"Hauptstraße";
    }

    // The check sits here and not in the constructor because a fatal gtest assertion cannot be
    // used in a constructor; failing here skips the test body.
    void SetUp() override { ASSERT_TRUE(m_fixture.ok()) << m_fixture.error(); }

    // Wraps the address of the member fake. A test that assigns a new FakeAdressSearch to m_search
    // changes that same object, so a popup that already holds the pointer sees the reset state.
    zeb::IntfPtr<IAdressSearch> search() { return zeb::IntfPtr<IAdressSearch>(&m_search); }
    zeb::IntfPtr<ITarget> target() { return zeb::IntfPtr<ITarget>(&m_target); }
    IGeneralSettings* general() { return &m_fixture.host().general; }

    // Queues the steps first, because DoModal comes back only when the popup has ended. If the
    // steps leave it open it is ended with -99, which is neither IDOK nor IDCANCEL, so a test can
    // tell its own closing from this one. A failed ASSERT inside the steps returns from their
    // lambda alone, and the popup is still closed here.
    INT_PTR run(CListPopup& popup, std::function<void()> steps)
    {
        m_driver.onModal(RUNTIME_CLASS(CListPopup), { [&popup, steps = std::move(steps)] {
            steps();
            if (UiDriver::modal() == &popup && popup.ContinueModal())
                popup.EndDialog(-99);
        } });
        return popup.DoModal();
    }

    // Types the text and presses OK: the search.
    void search(const std::u16string& text)
    {
        m_driver.type(text);
        // A failure here leaves this helper, not the calling test, whose next checks still run.
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
    }

    ControlsFixture m_fixture;
    UiDriver m_driver;
    FakeAdressSearch m_search;
    FakeTarget m_target;
};

TEST_F(ListPopupTest, KindOneSearchesPostalCodesOnlyForADigitWithACountry)
{
    struct Case {
        std::u16string text;
        std::int32_t country;
        int postalSearches;
    };
    // A postal code search needs a digit anywhere in the text and a country: "B9" with 49 counts
    // one, "96" with country 0 counts none. The empty text is still searched once as a name.
    const Case cases[] = {
        { u"96", 49, 1 },
        { u"B9", 49, 1 },
        { u"96", 0, 0 },
        { u"Ba", 49, 0 },
        { u"", 49, 0 },
    };
    for (const Case& c : cases) {
        // Copying char16_t units into a narrow string is fine for these texts, since they are all
        // ASCII.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " country " + std::to_string(c.country));
        // Starts the counters and the recorded texts from nothing, so the exact counts below
        // belong to this case.
        m_search = FakeAdressSearch();
        m_search.cities.entries = { record(u"Bamberg", u"96047", u"", u"", 7) };
        m_target.countryCode = c.country;
        // No kind is set, so this also checks that a new popup searches cities.
        CListPopup popup(search(), target(), general(), nullptr);
        run(popup, [&] { search(c.text); });
        EXPECT_EQ(m_search.postalCodeSearches, c.postalSearches);
        ASSERT_EQ(m_search.searchedNames.size(), 1u);
        EXPECT_EQ(m_search.searchedNames[0], c.text);
        EXPECT_EQ(m_search.country, static_cast<std::uint32_t>(c.country));
        // The state comes from the target as the fixture's constructor filled it.
        EXPECT_EQ(m_search.federalState, 9);
    }
}

TEST_F(ListPopupTest, EntryTextsOfEveryKind)
{
    const std::u16string sep = u",\r\n";
    std::u16string distance;
    // The expected distance is built with the formatter instead of being written out, so the POI
    // case checks how the entry text is put together and not the number format.
    formatDistanceShort(distance, 1500);
    AddressRecord city = record(u"Bamberg", u"96047", u"Oberfranken", u"", 7);
    city.areaName3 = u"Bayern";
    city.areaName8 = u"Landkreis";
    // Has its place in the second area name alone; the entry is expected to show "96050 Gaustadt"
    // all the same.
    AddressRecord near = record(u"Tankstelle", u"96050", u"", u"Gaustadt", 55);
    near.distance = 1500;
    // A house number entry takes its id from moleculeId, so 99 is expected as the chosen id. The
    // number is its third text, and the street follows in brackets in the first two.
    SearchEntry number;
    number.text = u"5";
    number.name = u"Hauptstraße";
    number.moleculeId = 99;

    // The script fills the fake's result list for the kind; searchedId is the id the popup must
    // pass with its last search.
    struct Case {
        const char* name;
        int kind;
        bool streetNames;
        std::function<void()> script;
        std::u16string text, text2, text3;
        int id;
        std::uint32_t searchedId;
    };
    // Empty parts are mostly dropped together with their separator, and an area equal to the
    // city's name is not repeated: Bad Aibling has just its name as second text. Two remains are
    // expected as they stand: the empty brackets of a city without postal code, and the separator
    // after a POI without any place. A street name without postal code is joined to its area by a
    // space.
    const Case cases[] = {
        { "city", 1, false, [&] { m_search.cities.entries = { city }; }, u"Bamberg (96047)",
            u"Bamberg" + sep + u"Oberfranken" + sep + u"Bayern" + sep + u"Landkreis", u"96047", 7, 0 },
        { "city without postal code, area as its name", 1, false,
            [&] { m_search.cities.entries = { record(u"Bad Aibling", u"", u"Bad Aibling", u"", 8) }; },
            u"Bad Aibling ()", u"Bad Aibling", u"", 8, 0 },
        { "street element", 2, false,
            [&] {
                m_search.streetElements.entries
                    = { record(u"Lange Str", u"96047", u"Bamberg", u"Mitte", 42) };
            },
            u"Lange Str", u"Lange Str" + sep + u"96047 Bamberg" + sep + u"Mitte", u"", 42, kCityArea },
        { "street element, second area only", 2, false,
            [&] { m_search.streetElements.entries = { record(u"Lange Str", u"96047", u"", u"Mitte", 43) }; },
            u"Lange Str", u"Lange Str" + sep + u"96047 Mitte", u"", 43, kCityArea },
        { "street name without postal code", 2, true,
            [&] { m_search.streetGroups.entries = { record(u"Main Street", u"", u"Springfield", u"", 44) }; },
            u"Main Street", u"Main Street Springfield", u"", 44, kCityArea },
        { "POI in the city", 3, false,
            [&] { m_search.pois.entries = { record(u"Dom", u"96049", u"Bamberg", u"", 45) }; }, u"Dom",
            u"Dom" + sep + u"96049 Bamberg", u"", 45, kCityArea },
        { "POI in the map", 4, false, [&] { m_search.pois.entries = { record(u"Dom", u"", u"", u"", 46) }; },
            u"Dom", u"Dom" + sep, u"", 46, 0 },
        { "POI near", 5, false, [&] { m_search.pois.entries = { near }; }, u"Tankstelle",
            u"Tankstelle" + sep + u"96050 Gaustadt" + sep + u"Distance: " + distance, u"", 55, 0 },
        { "house number", 6, false, [&] { m_search.houseNumberEntries.entries = { number }; },
            u"5 (Hauptstraße)", u"5 (Hauptstraße)", u"5", 99, kCityArea },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the script, which writes its entries into m_search; the other way round
        // they would be wiped.
        m_search = FakeAdressSearch();
        c.script();
        CListPopup popup(search(), target(), general(), nullptr);
        popup.setSearchKind(c.kind);
        popup.setStreetNames(c.streetNames);
        const INT_PTR result = run(popup, [&] {
            // None of the entries contains this text, so the fake hands out its entries whatever
            // is searched. The POI kinds have already searched on opening, and the count must
            // still be 1 after this second search.
            search(u"x");
            ASSERT_EQ(popup.entryCount(), 1);
            // The second OK chooses.
            ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
        });
        // Would be -99 from run() if the second OK had searched again instead of choosing.
        ASSERT_EQ(result, IDOK);
        const ListEntry* chosen = popup.getResult();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->text, c.text);
        EXPECT_EQ(chosen->text2, c.text2);
        EXPECT_EQ(chosen->text3, c.text3);
        EXPECT_EQ(chosen->id, c.id);
        ASSERT_FALSE(m_search.searchedIds.empty());
        // The last id is compared because the POI kinds search twice here, once on opening and
        // once on OK.
        EXPECT_EQ(m_search.searchedIds.back(), c.searchedId);
        // House numbers are searched by the target's street name, not by the typed text.
        if (c.kind == 6) {
            EXPECT_EQ(m_search.searchedNames.back(), u"Hauptstraße");
        }
    }
}

// The walk of the city search: ten results, the last two once the
// selection comes within the lower rows, nothing after that, and OK chooses.
TEST_F(ListPopupTest, TwelveCitiesPageAsTenThenTwoThenNothing)
{
    m_search.cities.entries = twelveCities();
    CListPopup popup(search(), target(), general(), nullptr);
    int reach = 0;
    const INT_PTR result = run(popup, [&] {
        search(u"Ba");
        EXPECT_EQ(popup.entryCount(), 10);
        // A search with results moves the focus from the edit field to OK, so the arrow keys that
        // follow move the selection.
        EXPECT_EQ(UiDriver::focus(), popup.okButton().m_hWnd);
        // The number of rows depends on the layout, so it is read and not assumed. The next page
        // is due at selection 10 - reach. With 3 rows, the loop steps through selections 1 to 6
        // with ten entries, and the seventh key reaches 7 and brings the count to 12.
        reach = static_cast<int>(popup.rowsBelow().size());
        ASSERT_GT(reach, 1);
        // With ten rows or more the page would be due at selection 0 or before it, and the walk
        // below would have nothing to show.
        ASSERT_LT(reach, 10);
        for (int i = 0; i < 10 - reach - 1; ++i) {
            m_driver.key(kListDownKey);
            ASSERT_EQ(popup.selection(), i + 1);
            EXPECT_EQ(popup.entryCount(), 10);
        }
        m_driver.key(kListDownKey);
        EXPECT_EQ(popup.selection(), 10 - reach);
        EXPECT_EQ(popup.entryCount(), 12);
        // Sends one key more than the way to the last entry needs: from selection 7 it takes four
        // keys to reach 11, and the fifth must neither wrap round nor search for more.
        for (int i = popup.selection(); i < 12; ++i)
            m_driver.key(kListDownKey);
        EXPECT_EQ(popup.selection(), 11);
        EXPECT_EQ(popup.entryCount(), 12);
        EXPECT_EQ(popup.entry(11)->text, u"Balburg (96011)");
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_NE(popup.getResult(), nullptr);
    // City 11 has id 100 + 11, so the choice comes from the second page.
    EXPECT_EQ(popup.getResult()->id, 111);
    EXPECT_EQ(popup.getResult()->text3, u"96011");
}

TEST_F(ListPopupTest, ASearchThatFindsNothingKeepsTheDriverTyping)
{
    m_search.cities.entries.clear();
    CListPopup popup(search(), target(), general(), nullptr);
    bool stillOpen = false;
    run(popup, [&] {
        search(u"Zz");
        EXPECT_EQ(popup.entryCount(), 0);
        // The focus stays in the edit field, so typing can go on at once.
        EXPECT_EQ(UiDriver::focus(), popup.edit()->m_hWnd);
        // With no entry to choose, a second OK must not close the popup.
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
        // Read inside the steps, because run() ends the popup right after them. It starts as
        // false, so steps that stop early fail the test too.
        stillOpen = UiDriver::modal() == &popup && popup.ContinueModal();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(popup.getResult(), nullptr);
}

TEST_F(ListPopupTest, PoiKindsSearchAtOnceWithTheEmptyText)
{
    for (int kind : { 3, 4, 5 }) {
        SCOPED_TRACE(kind);
        m_search = FakeAdressSearch();
        m_search.pois.entries = { record(u"Dom", u"96049", u"Bamberg", u"", 45) };
        CListPopup popup(search(), target(), general(), nullptr);
        popup.setSearchKind(kind);
        run(popup, [&] {
            // The steps type nothing and press nothing; the entry must be there already when they
            // start.
            EXPECT_EQ(popup.entryCount(), 1);
            EXPECT_EQ(UiDriver::focus(), popup.okButton().m_hWnd);
        });
        // Compares the whole list, so a second search on opening would fail as well.
        EXPECT_EQ(m_search.searchedNames, std::vector<std::u16string> { u"" });
    }
    // The other kinds wait for OK.
    CListPopup cities(search(), target(), general(), nullptr);
    // Drops the empty text recorded by the loop's last popup, which would otherwise look like a
    // search by this one.
    m_search = FakeAdressSearch();
    run(cities, [&] { EXPECT_TRUE(m_search.searchedNames.empty()); });
}

// A table text whose conversions do not fit the one text is shown as it
// stands, not read as a number and a pointer.
TEST_F(ListPopupTest, AMismatchedDistanceFormatIsShownLiterally)
{
    const std::u16string program = m_fixture.screen().programFolder();
    {
        // The inner block closes the stream, so the table is completely written before
        // loadLanguage reads it.
        std::ofstream table(m_fixture.root().hostPath(program + u"\\langENG.lng"), std::ios::binary);
        // Text 146 is the distance format the popup uses for POIs near a place.
        table << "146\t%d %s %n\n";
    }
    // The table has to be loaded before the popup is built and asked for its format.
    ASSERT_TRUE(m_fixture.host().loadLanguage(program));
    AddressRecord near = record(u"Tankstelle", u"96050", u"Bamberg", u"", 55);
    near.distance = 700;
    m_search.pois.entries = { near };
    CListPopup popup(search(), target(), general(), nullptr);
    popup.setSearchKind(5);
    EXPECT_EQ(popup.distanceFormat(), u"%d %s %n");
    run(popup, [&] {
        ASSERT_EQ(popup.entryCount(), 1);
        // The 700 does not appear: the format text takes the place of the whole distance line.
        EXPECT_EQ(popup.entry(0)->text2, u"Tankstelle,\r\n96050 Bamberg,\r\n%d %s %n");
    });
}

class ListPopupScreenshotTest : public ListPopupTest,
                                public ::testing::WithParamInterface<ControlsScreenSize> {
protected:
    // GetParam() can be used this early because gtest sets the parameter before it constructs the
    // test object.
    ListPopupScreenshotTest()
        : ListPopupTest(GetParam())
    {
    }
};

TEST_P(ListPopupScreenshotTest, CitiesAndPoisNear)
{
    m_search.cities.entries = twelveCities();
    CListPopup cities(search(), target(), general(), nullptr);
    run(cities, [&] {
        search(u"Ba");
        m_driver.advance(1000);
        // The centre row shows the chosen city's name and its region on
        // lines of their own, neither of them cut.
        ASSERT_FALSE(cities.rowsBelow().empty());
        // The first of the rows below is the centre row, which shows the selection. The cast gives
        // access to the text the row really displays, as opposed to the text of the entry.
        const auto* centre = dynamic_cast<const CSkinButtonWnd*>(cities.rowsBelow().front().get());
        ASSERT_NE(centre, nullptr);
        // 21 characters cover "Baaburg," (8), the line break (2) and "Oberfranken" (11); what
        // follows may depend on the size of the row.
        EXPECT_EQ(centre->shownText().substr(0, 21), u"Baaburg,\r\nOberfranken");
        // Compared with an empty list and not just tested for emptiness, so that a failure prints
        // the faults.
        EXPECT_EQ(testsupport::layoutFaults(cities.m_hWnd), std::vector<std::string>());
        EXPECT_FALSE(m_fixture.screenshot("listpopup-cities").empty());
    });

    const char16_t* names[] = { u"Shell Gaustadt", u"Aral Hallstadt", u"Esso Bischberg", u"Jet Memmelsdorf" };
    for (int i = 0; i < 4; ++i) {
        AddressRecord r = record(names[i], u"9605" + std::u16string(1, static_cast<char16_t>(u'0' + i)),
            u"Bamberg", u"", 200 + static_cast<std::uint32_t>(i));
        // Gives 400, 1300, 2200 and 3100, all within the radius of 5000 set below.
        r.distance = 400 + 900 * static_cast<std::uint32_t>(i);
        m_search.pois.entries.push_back(r);
    }
    CListPopup near(search(), target(), general(), nullptr);
    near.setSearchKind(5);
    // Centre and radius must be set before run(), since this kind searches as soon as the popup
    // opens.
    near.setSearchCentre(10.9f, 49.9f);
    near.setRadius(5000);
    run(near, [&] {
        m_driver.advance(1000);
        EXPECT_EQ(near.entryCount(), 4);
        EXPECT_EQ(testsupport::layoutFaults(near.m_hWnd), std::vector<std::string>());
        EXPECT_FALSE(m_fixture.screenshot("listpopup-near").empty());
    });
}

INSTANTIATE_TEST_SUITE_P(Orientations, ListPopupScreenshotTest,
    ::testing::Values(ControlsScreenSize::Portrait, ControlsScreenSize::Landscape));

} // namespace
