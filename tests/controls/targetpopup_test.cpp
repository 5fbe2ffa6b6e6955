// The route list (names from the files, delete and rename through the route
// manager, refused renames), the recent targets and favourites (texts,
// order, delete, store, rename with its refusals and cancel), the name
// dialog's results, the checked delete question, and screenshots.
#include "controls/msgboxmin.h"
#include "controls/targetpopup.h"
#include "navlib/routemanagerimpl.h"
#include "navlib/storedtarget.h"
#include "navlib/targetstorageimpl.h"
#include "platform/mfc/winctl.h"
#include "platform/text/codepage.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::ControlsFixture;
using testsupport::ControlsScreenSize;
using testsupport::UiDriver;

// Drives the route and target popups through their modal loops and checks the result in the
// entries, in the storages and in files on the host disk. The fixture's host supplies the core,
// the settings, the route manager and the favourites, and the popups work on the same storage
// objects that the test holds. A step opening a nested box or dialog needs its answer registered
// beforehand, since the tap returns after the nested dialog has run. The popup tests therefore
// queue answers first, then pass their taps to run(), which blocks until the popup ends. Parsing,
// text building and the shipped tables are checked without a modal loop.
constexpr const char16_t* kConfig = u"\\My Flash Disk\\";
constexpr const char16_t* kRoutes = u"\\My Flash Disk\\Routes\\";
constexpr const char16_t* kFavouritesFile = u"\\My Flash Disk\\favorites.txt";
constexpr const char16_t* kRecentFile = u"\\My Flash Disk\\recent.txt";
// Id of the message box button that agrees, not a Win32 code: there 2 would be IDCANCEL. It also
// closes the boxes that just show a message.
constexpr int kYes = 2;

// Filled by position in braces. All five are strings, so swapping two of them, such as info and
// city, still compiles and quietly builds another target.
struct Fields {
    std::u16string name, info, city, street, number;
};

class TargetPopupTest : public ::testing::Test {
protected:
    // The host gets its paths and services here, before a popup is created. The storages are given
    // their file names but are not loaded, so each test starts with the entries it adds itself.
    explicit TargetPopupTest(ControlsScreenSize size = ControlsScreenSize::Portrait)
        : m_fixture(size)
        , m_driver(m_fixture.ui())
        , m_routes(&m_fixture.host().fakeCore())
        , m_favourites(&m_fixture.host().fakeCore(), kFavouritesFile)
        , m_recent(&m_fixture.host().fakeCore(), kRecentFile)
    {
        m_fixture.host().config = kConfig;
        m_fixture.host().routes = zeb::IntfPtr<IRouteManager>(&m_routes);
        m_fixture.host().favouriteStorage = favourites();
    }

    // The check sits here because a fatal assertion needs a void function to return from, which a
    // constructor is not. When it fails, the test body is skipped.
    void SetUp() override { ASSERT_TRUE(m_fixture.ok()) << m_fixture.error(); }

    // Wraps the member itself, so the popup, the host and the test all see one list, and a delete
    // made in the popup shows in m_favourites at once.
    zeb::IntfPtr<ITargetStorage> favourites() { return zeb::IntfPtr<ITargetStorage>(&m_favourites); }
    zeb::IntfPtr<ITargetStorage> recent() { return zeb::IntfPtr<ITargetStorage>(&m_recent); }
    IGeneralSettings* general() { return &m_fixture.host().general; }

    // The fields are set through the concrete class before the target is passed on as an
    // interface. The country code is the same for all targets built here, so two of them differ
    // just in the fields given.
    zeb::IntfPtr<IStoredTarget> stored(const Fields& f)
    {
        auto* s = new StoredTarget(&m_fixture.host().fakeCore());
        s->m_CountryCode = 49;
        s->m_Name = f.name;
        s->m_Info = f.info;
        s->m_CityName = f.city;
        s->m_StreetName = f.street;
        s->m_HouseNumberText = f.number;
        return zeb::IntfPtr<IStoredTarget>(zeb::adopt<zeb::RefCntPtr<StoredTarget, STModel>>(s));
    }

    // Added out of order (Home, Office, Gym) so that a list showing Gym, Home, Office proves its
    // sorting. A failed assertion leaves this helper but not the calling test, which then goes on
    // with fewer favourites.
    void addFavourites()
    {
        for (const Fields& f : { Fields { u"Home", u"Mum's", u"Bamberg", u"Lange Str", u"1" },
                 Fields { u"Office", u"Floor 3", u"Erlangen", u"Werner Str", u"7" },
                 Fields { u"Gym", u"", u"Fürth", u"Park Str", u"" } })
            ASSERT_EQ(m_favourites.addStoredTarget(stored(f), false), 1);
    }

    // Maps the device path to the real file on the host. kRoutes ends with a backslash, so the
    // file name can be appended directly.
    std::string hostRoute(const std::u16string& fileName) const
    {
        return m_fixture.root().hostPath(std::u16string(kRoutes) + fileName);
    }
    void writeRoute(const std::u16string& fileName)
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before a popup or the route manager looks for it.
        std::ofstream(hostRoute(fileName), std::ios::binary) << "route";
    }
    bool routeExists(const std::u16string& fileName) const
    {
        return std::filesystem::exists(hostRoute(fileName));
    }

    // The popup's loop runs the steps, then ends it if they did not.
    INT_PTR run(CPopupDialog& popup, const CRuntimeClass* runtimeClass, std::function<void()> steps)
    {
        // Registered before DoModal, which blocks. A failed assertion inside the steps leaves just
        // their lambda, so the check after them still ends the popup and the test cannot hang. The
        // code -99 differs from IDOK and IDCANCEL, so a popup that had to be closed from here is
        // not mistaken for one that ended itself.
        m_driver.onModal(runtimeClass, { [&popup, steps = std::move(steps)] {
            steps();
            if (UiDriver::modal() == &popup && popup.ContinueModal())
                popup.EndDialog(-99);
        } });
        return popup.DoModal();
    }

    // The next message box: its text is kept, then the button with that id
    // is tapped.
    void answerBox(std::u16string& text, int buttonId)
    {
        // Call this before the tap that opens the box. The text is written through a reference, so
        // the caller's string must still exist then, and it is read before the tap that may close
        // the box.
        m_driver.onModal(RUNTIME_CLASS(CMsgBoxMin), { [this, &text, buttonId] {
            text = static_cast<CMsgBoxMin*>(UiDriver::modal())->message();
            m_driver.tapControl(buttonId);
        } });
    }

    // The next name or input dialog: the field emptied, the text typed, and
    // OK (or Cancel).
    void answerInput(const std::u16string& typed, bool ok = true, std::u16string* title = nullptr)
    {
        // The typed text is copied into the step because the dialog opens after this call has
        // returned. The title is written through the pointer, so its string must outlive the
        // dialog.
        m_driver.onModal(RUNTIME_CLASS(CInputDialog), { [this, typed, ok, title] {
            auto* dialog = static_cast<CInputDialog*>(UiDriver::modal());
            if (title)
                *title = dialog->title();
            // Without this, a name the field opened with would mix with the typed one, and the
            // empty name in the refused renames could not be entered at all.
            dialog->edit()->SetWindowText(u"");
            m_driver.type(typed);
            m_driver.tapControl(ok ? CInputDialog::kDialogOkId : CInputDialog::kDialogCancelId);
        } });
    }

    std::vector<std::u16string> texts(const CSimplePopup& popup) const
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < popup.entryCount(); ++i)
            out.push_back(popup.entry(i)->text);
        return out;
    }

    // The stored favourites as a fresh storage reads them from the file.
    std::vector<zeb::IntfPtr<IStoredTarget>> savedFavourites()
    {
        // A second storage on the same file shows what was written to disk, while m_favourites
        // would also show changes that exist just in memory. The entries are used after this local
        // storage is gone.
        TargetStorageImpl reread(&m_fixture.host().fakeCore(), kFavouritesFile);
        reread.load();
        std::vector<zeb::IntfPtr<IStoredTarget>> out;
        reread.getEntries(out);
        return out;
    }

    // Gives the first match, or null. The pointer belongs to the list, so the list must be kept in
    // a variable for as long as the result is used.
    static const IStoredTarget* findByName(
        const std::vector<zeb::IntfPtr<IStoredTarget>>& list, const std::u16string& name)
    {
        for (const auto& t : list)
            if (t->m_Name == name)
                return t.get();
        return nullptr;
    }

    // The fixture must stay the first member: the driver, the route manager and both storages are
    // built from it in declaration order and destroyed before it.
    ControlsFixture m_fixture;
    UiDriver m_driver;
    RouteManagerImpl m_routes;
    TargetStorageImpl m_favourites;
    TargetStorageImpl m_recent;
};

TEST_F(TargetPopupTest, RouteNamesComeFromTheFileNamesSorted)
{
    // One case for each naming rule: "Zoo.RTE" loses its ending whatever the case, "ab.c.rte"
    // loses just the last part, "a.b" has no such ending and stays whole, and ".rte" stays because
    // nothing would be left. The order ignores case, as a plain code order would put Home and Zoo
    // before a.b.
    CTargetPopup popup(
        { u"Home.rte", u"a.b", u"x.rte", u".rte", u"Zoo.RTE", u"ab.c.rte" }, general(), nullptr);
    EXPECT_EQ(
        texts(popup), (std::vector<std::u16string> { u".rte", u"a.b", u"ab.c", u"Home", u"x", u"Zoo" }));
    // Index 3 follows from the sorted order .rte, a.b, ab.c, Home. The third text keeps the full
    // file name after the ending has gone from the shown one.
    const ListEntry* home = popup.entry(3);
    EXPECT_EQ(home->text2, u"Home");
    EXPECT_EQ(home->text3, u"Home.rte");
    EXPECT_EQ(popup.entry(1)->text3, u"a.b");
}

// The route manager's walk: delete "Home" with Yes, rename "a.b" to "Work".
TEST_F(TargetPopupTest, DeleteAndRenameRouteFiles)
{
    writeRoute(u"Home.rte");
    writeRoute(u"a.b.rte");
    std::vector<std::u16string> files;
    ASSERT_TRUE(m_routes.listRoutes(kRoutes, files));
    CTargetPopup popup(files, general(), nullptr);
    ASSERT_EQ(texts(popup), (std::vector<std::u16string> { u"a.b", u"Home" }));
    // Index 1 is Home, as a.b sorts before it. Deleting it leaves a.b at index 0, and the rename
    // tapped next applies to that entry without a new selection.
    popup.setSelection(1);
    std::u16string question;
    std::u16string title;
    // Both answers are queued before the popup runs. They are told apart by dialog class, the box
    // for the delete and the input dialog for the rename.
    answerBox(question, kYes);
    answerInput(u"Work", true, &title);
    const INT_PTR result = run(popup, RUNTIME_CLASS(CTargetPopup), [&] {
        EXPECT_EQ(UiDriver::focus(), popup.okButton().m_hWnd);
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kDeleteId));
        EXPECT_EQ(question, u"Delete \"Home\"?");
        EXPECT_FALSE(routeExists(u"Home.rte"));
        EXPECT_EQ(texts(popup), std::vector<std::u16string> { u"a.b" });
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kRenameId));
        EXPECT_EQ(title, u"Name of the route");
        EXPECT_TRUE(routeExists(u"Work.rte"));
        EXPECT_FALSE(routeExists(u"a.b.rte"));
        // Fatal, because entry(0) is dereferenced right below.
        ASSERT_EQ(popup.entryCount(), 1);
        EXPECT_EQ(popup.entry(0)->text, u"Work");
        EXPECT_EQ(popup.entry(0)->text2, u"Work");
        // The typed name has no ending, so the rename must add it: "Work" becomes the file
        // Work.rte and the shown text stays Work.
        EXPECT_EQ(popup.entry(0)->text3, u"Work.rte");
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_NE(popup.getResult(), nullptr);
    // The result is read after the loop has ended and must carry the renamed file, not the name
    // the popup was built with.
    EXPECT_EQ(popup.getResult()->text3, u"Work.rte");
}

TEST_F(TargetPopupTest, ARefusedRouteRenameOrDeleteChangesNothing)
{
    writeRoute(u"a.rte");
    writeRoute(u"b.rte");
    // Onto an existing file, out of the folder, and no name at all.
    for (const std::u16string typed : { u"b", u"..\\b2", u"" }) {
        // Copying character by character to a narrow string works because the three names are
        // plain ASCII.
        SCOPED_TRACE(std::string(typed.begin(), typed.end()));
        // A new popup for each name, since run() closes the one before. The first entry, a.rte, is
        // the one being renamed.
        CTargetPopup popup({ u"a.rte", u"b.rte" }, general(), nullptr);
        answerInput(typed);
        run(popup, RUNTIME_CLASS(CTargetPopup),
            [&] { ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kRenameId)); });
        EXPECT_EQ(texts(popup), (std::vector<std::u16string> { u"a", u"b" }));
        EXPECT_EQ(popup.entry(0)->text3, u"a.rte");
        EXPECT_TRUE(routeExists(u"a.rte"));
        EXPECT_TRUE(routeExists(u"b.rte"));
    }
    // A file gone meanwhile: the delete fails and the entry stays.
    CTargetPopup popup({ u"gone.rte" }, general(), nullptr);
    std::u16string question;
    answerBox(question, kYes);
    // Noted inside the steps, because after run() the popup is closed either way. With one entry
    // in the list, a wrongly removed entry would have ended the popup with IDCANCEL and left this
    // false.
    bool open = false;
    run(popup, RUNTIME_CLASS(CTargetPopup), [&] {
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kDeleteId));
        open = UiDriver::modal() == &popup && popup.ContinueModal();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(popup.entryCount(), 1);
}

TEST_F(TargetPopupTest, DeletingTheLastEntryEndsWithCancel)
{
    writeRoute(u"Home.rte");
    CTargetPopup routes({ u"Home.rte" }, general(), nullptr);
    std::u16string question;
    answerBox(question, kYes);
    // IDCANCEL instead of -99 proves that the popup closed itself once its list was empty.
    EXPECT_EQ(run(routes, RUNTIME_CLASS(CTargetPopup),
                  [&] { ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kDeleteId)); }),
        IDCANCEL);
    EXPECT_FALSE(routeExists(u"Home.rte"));

    // A favourite named with the trailing star is asked for without it.
    ASSERT_EQ(m_favourites.addStoredTarget(stored({ u"Home*", u"", u"Bamberg", u"", u"" }), false), 1);
    CTargetCoordPopup targets(favourites(), CTargetCoordPopup::kFavourites, general(), nullptr);
    answerBox(question, kYes);
    EXPECT_EQ(run(targets, RUNTIME_CLASS(CTargetCoordPopup),
                  [&] { ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kDeleteId)); }),
        IDCANCEL);
    EXPECT_EQ(question, u"Delete \"Home\"?");
    std::vector<zeb::IntfPtr<IStoredTarget>> left;
    // Asks the storage, not the popup: the favourite must be gone from the shared list too, even
    // though the question showed its name without the star.
    m_favourites.getEntries(left);
    EXPECT_TRUE(left.empty());
}

TEST_F(TargetPopupTest, TargetTexts)
{
    // Each fill sets fields on a fresh target, so whatever it leaves out keeps its default and
    // tests how missing parts are skipped.
    struct Case {
        const char* name;
        std::function<void(IStoredTarget&)> fill;
        std::u16string first, second;
    };
    // The first text is the name if there is one, otherwise the town followed by street and number
    // or by the POI. The second puts the parts on lines of their own, and an empty part leaves no
    // blank line.
    const Case cases[] = {
        { "recent address without a name",
            [](IStoredTarget& t) {
                t.m_CityName = u"Berlin";
                t.m_StreetName = u"Main Street";
                t.m_HouseNumberText = u"5";
            },
            u"Berlin, Main Street 5", u"Berlin\r\nMain Street 5" },
        { "named, with city name and position",
            [](IStoredTarget& t) {
                t.m_Name = u"Home";
                t.m_CityCode = u"10115";
                t.m_CityName = u"Berlin";
                t.m_StreetName = u"Main Street";
                // Longitude comes first and both get four decimals, so 13.4 and 52.52 read
                // "13.4000 / 52.5200".
                t.m_Longitude = 13.4f;
                t.m_Latitude = 52.52f;
            },
            u"Home", u"Home\r\n10115 Berlin\r\nMain Street\r\n13.4000 / 52.5200" },
        { "longitude 0: no coordinate line",
            [](IStoredTarget& t) {
                t.m_CityName = u"Accra";
                t.m_Latitude = 5.6f;
            },
            u"Accra", u"Accra" },
        { "POI with place names and a crossing",
            [](IStoredTarget& t) {
                // The object's and the street's postal codes take the place of the city code:
                // 96049 and 96050 are shown and 96047 is not. The crossing appears in the second
                // text alone.
                t.m_CityCode = u"96047";
                t.m_CityName = u"Bamberg";
                t.m_ObjectPostalCode = u"96049";
                t.m_StreetPostalCode = u"96050";
                t.m_CrossingName = u"Lange Str";
                t.m_ObjectName = u"Dom";
            },
            u"Bamberg, Dom", u"96049 96050 Bamberg\r\nLange Str\r\nDom" },
        // As an address reads: the POI after the town and a blank.
        { "POI without a street",
            [](IStoredTarget& t) {
                t.m_CityName = u"Mühlenau";
                t.m_ObjectName = u"Tankstelle";
            },
            u"Mühlenau, Tankstelle", u"Mühlenau\r\nTankstelle" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built without a core, as both texts are made from the target's fields alone.
        StoredTarget t(nullptr);
        c.fill(t);
        EXPECT_EQ(CTargetCoordPopup::firstText(t), c.first);
        EXPECT_EQ(CTargetCoordPopup::secondText(t), c.second);
    }
}

// Recent targets newest first as stored, favourites sorted; in mode 1 the
// rename button stores: the host names an unnamed copy and the recent list
// keeps its entry as it was.
TEST_F(TargetPopupTest, RecentTargetsAreStoredThroughTheHostAsACopy)
{
    // The name doubles as the city, which makes the three targets different places. Added as Zoo,
    // Bahnhof, Markt, they must be listed in reverse.
    for (const char16_t* name : { u"Zoo", u"Bahnhof", u"Markt" })
        ASSERT_EQ(m_recent.addStoredTarget(stored({ name, u"", name, u"", u"" }), false), 1);
    addFavourites();
    CTargetCoordPopup favouriteList(favourites(), CTargetCoordPopup::kFavourites, general(), nullptr);
    EXPECT_EQ(texts(favouriteList), (std::vector<std::u16string> { u"Gym", u"Home", u"Office" }));

    CTargetCoordPopup popup(recent(), CTargetCoordPopup::kRecentTargets, general(), nullptr);
    EXPECT_EQ(texts(popup), (std::vector<std::u16string> { u"Markt", u"Bahnhof", u"Zoo" }));
    // Index 1 is Bahnhof, in the middle, so a mix-up with the newest or the oldest entry would
    // show.
    popup.setSelection(1);
    bool storedCopyNamed = false;
    m_fixture.host().askTargetNameHook = [&](IStoredTarget& target) {
        // As the name dialog does with an accepted name.
        target.m_Name = u"Station";
        storedCopyNamed = true;
        return true;
    };
    run(popup, RUNTIME_CLASS(CTargetCoordPopup), [&] {
        EXPECT_EQ(UiDriver::text(popup.renameButton().m_hWnd), u"S");
        EXPECT_EQ(UiDriver::focus(), popup.okButton().m_hWnd);
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kRenameId));
        EXPECT_EQ(UiDriver::focus(), popup.okButton().m_hWnd);
    });
    EXPECT_TRUE(storedCopyNamed);
    EXPECT_EQ(m_fixture.host().askTargetNameCalls, 1);
    // The selected entry is called Bahnhof, yet the host was handed an empty name: the copy's name
    // is cleared before the host is asked.
    EXPECT_EQ(m_fixture.host().askedTargetName, u"");
    EXPECT_EQ(texts(popup), (std::vector<std::u16string> { u"Markt", u"Bahnhof", u"Zoo" }));
    std::vector<zeb::IntfPtr<IStoredTarget>> entries;
    m_recent.getEntries(entries);
    ASSERT_EQ(entries.size(), 3u);
    // The hook set "Station" on the target it was given. Finding Bahnhof here shows that this was
    // not the object in the recent list.
    EXPECT_EQ(entries[1]->m_Name, u"Bahnhof");
}

// A refused rename (a name taken) and a cancelled one put the favourite
// back with its name and second name; an accepted one is saved.
TEST_F(TargetPopupTest, RenamingAFavourite)
{
    addFavourites();
    CTargetCoordPopup popup(favourites(), CTargetCoordPopup::kFavourites, general(), nullptr);
    popup.selectByText(u"Office");
    std::u16string message;
    std::u16string title;
    run(popup, RUNTIME_CLASS(CTargetCoordPopup), [&] {
        // Both answers are queued before the tap, because the refusal box opens while that same
        // tap is still being handled.
        answerInput(u"Home", true, &title);
        answerBox(message, kYes);
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kRenameId));
        EXPECT_EQ(title, u"Name of the favourite");
        EXPECT_EQ(message, u"A favourite of this name exists already.");
        EXPECT_EQ(texts(popup), (std::vector<std::u16string> { u"Gym", u"Home", u"Office" }));
        EXPECT_EQ(popup.entry(popup.selection())->text, u"Office");

        answerInput(u"Elsewhere", false);
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kRenameId));
        EXPECT_EQ(texts(popup), (std::vector<std::u16string> { u"Gym", u"Home", u"Office" }));
    });
    // Written out on purpose, so that the file shows the state in memory after both attempts. A
    // name or second name that was not put back would turn up in the reread list.
    ASSERT_TRUE(m_favourites.save());
    auto saved = savedFavourites();
    const IStoredTarget* office = findByName(saved, u"Office");
    ASSERT_NE(office, nullptr);
    EXPECT_EQ(office->m_Info, u"Floor 3");
    EXPECT_EQ(office->m_StreetName, u"Werner Str");
    ASSERT_NE(findByName(saved, u"Home"), nullptr);
    // The favourite whose name was asked for must keep its own second name as well.
    EXPECT_EQ(findByName(saved, u"Home")->m_Info, u"Mum's");

    CTargetCoordPopup again(favourites(), CTargetCoordPopup::kFavourites, general(), nullptr);
    again.selectByText(u"Office");
    run(again, RUNTIME_CLASS(CTargetCoordPopup), [&] {
        answerInput(u"Work");
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kRenameId));
        EXPECT_EQ(again.entry(again.selection())->text, u"Work");
        EXPECT_EQ(UiDriver::focus(), again.okButton().m_hWnd);
    });
    // Saved by the name dialog.
    saved = savedFavourites();
    EXPECT_EQ(findByName(saved, u"Office"), nullptr);
    ASSERT_NE(findByName(saved, u"Work"), nullptr);
    // An accepted name clears the second name, so "Floor 3" is gone, unlike after the refused and
    // the cancelled rename.
    EXPECT_EQ(findByName(saved, u"Work")->m_Info, u"");
}

TEST_F(TargetPopupTest, NameDialogResults)
{
    addFavourites();
    // With document false the host's core is taken away before the dialog is built. An empty
    // message means that no box may be expected.
    struct Case {
        const char* name;
        Fields target;
        std::u16string typed;
        bool document;
        INT_PTR result;
        std::u16string message;
    };
    // Each refusal has one cause. Gym is taken, but Coburg is a new place. Mum is a free name, but
    // Lange Str 1 in Bamberg is already stored as Home. The case without a document ends with
    // IDCANCEL and no message.
    const Case cases[] = {
        { "new name", { u"", u"x", u"Coburg", u"", u"" }, u"Castle", true, IDOK, u"" },
        { "name taken", { u"", u"x", u"Coburg", u"", u"" }, u"Gym", true, IDCANCEL,
            u"A favourite of this name exists already." },
        { "same place", { u"", u"x", u"Bamberg", u"Lange Str", u"1" }, u"Mum", true, IDCANCEL,
            u"This place is a favourite already, or the target has no city." },
        { "no document", { u"", u"x", u"Hof", u"", u"" }, u"Hof", false, IDCANCEL, u"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The core is not put back afterwards, so a case that needs it must come before this one
        // in the table.
        if (!c.document)
            m_fixture.host().core = {};
        const zeb::IntfPtr<IStoredTarget> target = stored(c.target);
        CRouteNameDialog dialog(target, 0, general(), nullptr);
        std::u16string message;
        if (!c.message.empty())
            answerBox(message, kYes);
        const INT_PTR result = run(dialog, RUNTIME_CLASS(CRouteNameDialog), [&] {
            m_driver.type(c.typed);
            ASSERT_TRUE(m_driver.tapControl(CInputDialog::kDialogOkId));
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(message, c.message);
        // The typed name and the emptied second name stay on the target even when the dialog
        // refuses, so a caller that wants the old values must restore them itself.
        EXPECT_EQ(target->m_Name, c.typed);
        EXPECT_EQ(target->m_Info, u"");
        const auto favourites = savedFavourites();
        const IStoredTarget* saved = findByName(favourites, c.typed);
        // Comparing the city tells a newly saved target from an older one of the same name: after
        // "name taken" the file does hold a Gym, but in Fürth and not in Coburg, so both sides are
        // false.
        EXPECT_EQ(saved && saved->m_CityName == c.target.city, c.result == IDOK);
    }
}

// The delete question's format from the table is checked against its one
// text: a mismatched one is shown as it stands.
TEST_F(TargetPopupTest, AMismatchedDeleteQuestionIsShownLiterally)
{
    const std::u16string program = m_fixture.screen().programFolder();
    // A table line is the id, a tab and the text. Opening the stream empties the file, leaving 205
    // as its one string, and the table must be loaded before the question is built.
    std::ofstream(m_fixture.root().hostPath(program + u"\\langENG.lng"), std::ios::binary)
        << "205\t%d %s %n\n";
    ASSERT_TRUE(m_fixture.host().loadLanguage(program));
    CTargetPopup popup({ u"Home.rte" }, general(), nullptr);
    std::u16string question;
    answerBox(question, 1);
    run(popup, RUNTIME_CLASS(CTargetPopup),
        [&] { ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kDeleteId)); });
    // Three conversions do not fit the one text, so the format comes out unchanged, without the
    // route's name.
    EXPECT_EQ(question, u"%d %s %n");
}

// The shipped tables hold the popups' strings, the two formats with exactly
// one text conversion, and both layout folders the list layout.
TEST_F(TargetPopupTest, ShippedStringsAndLayouts)
{
    const std::u16string program = m_fixture.screen().programFolder();
    for (const char16_t* folder : { u"\\Layout\\", u"\\LayoutLandscape\\" })
        EXPECT_TRUE(
            std::filesystem::exists(m_fixture.root().hostPath(program + folder + u"targetpopuplt.ini")));
    for (const char16_t* table : { u"\\langENG.lng", u"\\langGER.lng" }) {
        std::ifstream in(m_fixture.root().hostPath(program + table));
        ASSERT_TRUE(in);
        std::map<int, std::string> strings;
        for (std::string line; std::getline(in, line);) {
            // Lines without a tab are skipped. In the others the part before the tab must be a
            // number, as std::stoi throws otherwise and the test fails.
            const auto tab = line.find('\t');
            if (tab != std::string::npos)
                strings[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
        }
        // Indexing the map creates an empty string for an id the table lacks, so a missing entry
        // fails just like an empty one.
        for (int id : { 122, 146, 184, 185, 186, 187, 205, 206 })
            EXPECT_FALSE(strings[id].empty()) << id;
        for (int id : { 146, 205 }) {
            const std::string& text = strings[id];
            int conversions = 0;
            for (std::size_t i = 0; i + 1 < text.size(); ++i) {
                if (text[i] != '%')
                    continue;
                // A doubled percent sign is literal text and both characters are passed over. In
                // "100%% %s" the count is 1; without the extra step the second sign would be taken
                // as the start of another conversion.
                if (text[i + 1] == '%') {
                    ++i;
                    continue;
                }
                ++conversions;
                // The s must follow the sign directly, so a width such as "%5s" is refused as
                // well.
                EXPECT_EQ(text[i + 1], 's') << id;
            }
            EXPECT_EQ(conversions, 1) << id;
        }
    }
}

// The screen size must reach the base constructor, as the fixture is created there. GetParam is
// static and already set by then, so it can be read before the parameter base is constructed.
class TargetPopupScreenshotTest : public TargetPopupTest,
                                  public ::testing::WithParamInterface<ControlsScreenSize> {
protected:
    TargetPopupScreenshotTest()
        : TargetPopupTest(GetParam())
    {
    }
};

TEST_P(TargetPopupScreenshotTest, RoutesFavouritesAndNameDialog)
{
    CTargetPopup routes({ u"Home.rte", u"Weekend trip.rte", u"Work.rte" }, general(), nullptr);
    run(routes, RUNTIME_CLASS(CTargetPopup), [&] {
        m_driver.advance(1000);
        // Checks just that a picture was made; its content is not compared with anything.
        EXPECT_FALSE(m_fixture.screenshot("targetpopup-routes").empty());
    });

    addFavourites();
    CTargetCoordPopup targets(favourites(), CTargetCoordPopup::kFavourites, general(), nullptr);
    targets.setSelection(1);
    run(targets, RUNTIME_CLASS(CTargetCoordPopup), [&] {
        m_driver.advance(1000);
        EXPECT_TRUE(UiDriver::visible(targets.renameButton().m_hWnd));
        EXPECT_TRUE(UiDriver::visible(targets.deleteButton().m_hWnd));
        EXPECT_FALSE(m_fixture.screenshot("targetpopup-favourites").empty());
    });

    // Recent targets without a name: the selected one reads as the others
    // do, city, street and number, not its place alone.
    for (const char16_t* street : { u"Südallee", u"Hauptstraße", u"Bahnhofstraße" })
        ASSERT_EQ(m_recent.addStoredTarget(stored({ u"", u"", u"Mühlenau", street, u"12" }), false), 1);
    // With the keypad, not the input panel, beside the list.
    m_fixture.host().general.sipPanel = false;
    CTargetCoordPopup recentList(recent(), CTargetCoordPopup::kRecentTargets, general(), nullptr);
    // Newest first gives Bahnhofstraße, Hauptstraße, Südallee, so index 1 has one neighbour on
    // each side. The rows below begin with the selected entry itself, hence Hauptstraße at their
    // front and Südallee after it.
    recentList.setSelection(1);
    run(recentList, RUNTIME_CLASS(CTargetCoordPopup), [&] {
        m_driver.advance(1000);
        ASSERT_FALSE(recentList.rowsBelow().empty());
        EXPECT_EQ(UiDriver::text(recentList.rowsBelow().front()->m_hWnd), u"Mühlenau, Hauptstraße 12");
        EXPECT_EQ(UiDriver::text(recentList.rowsAbove().front()->m_hWnd), u"Mühlenau, Bahnhofstraße 12");
        // The rows show what tells them apart, the street and the house
        // number: in portrait and at 480x640 whole, the other rows' indent
        // giving way to them; beside the landscape keypad with the town's
        // start and the text's end, the middle shortened.
        std::set<std::u16string> shownTexts;
        for (const CWnd* row : { recentList.rowsAbove().front().get(), recentList.rowsBelow()[0].get(),
                 recentList.rowsBelow()[1].get() }) {
            const auto* button = dynamic_cast<const CSkinButtonWnd*>(row);
            ASSERT_NE(button, nullptr);
            const std::u16string whole = UiDriver::text(row->m_hWnd);
            const std::u16string& shown = button->shownText();
            SCOPED_TRACE(platform::toUtf8(shown));
            EXPECT_EQ(shown.substr(0, 2), u"Mü");
            // The last eight characters hold the number and the end of the street: "traße 12" or
            // "allee 12".
            EXPECT_TRUE(shown.ends_with(whole.substr(whole.size() - 8)));
            if (GetParam() != ControlsScreenSize::Landscape) {
                EXPECT_EQ(shown, whole);
            }
            shownTexts.insert(shown);
        }
        // Hauptstraße and Bahnhofstraße share both the checked start and the checked end, so those
        // checks would pass even if the two rows looked alike. Three different texts in the set
        // rule that out.
        EXPECT_EQ(shownTexts.size(), 3U);
        // The keypad beside the list is narrower than the edit popup's: its
        // captions still show whole, PQRS and WXYZ too.
        CT9Keypad& keypad = recentList.keypad();
        for (UINT id = CT9Keypad::kFirstKeyId;
             id < CT9Keypad::kFirstKeyId + static_cast<UINT>(CT9Keypad::kKeyCount); ++id)
            if (id != CT9Keypad::kZeroKeyId) {
                EXPECT_TRUE(UiDriver::visible(keypad.key(id).m_hWnd)) << id;
                // A shortened caption would differ from the window text, so equality means that
                // the whole caption fits on the key.
                EXPECT_EQ(keypad.key(id).shownText(), UiDriver::text(keypad.key(id).m_hWnd)) << id;
            }
        EXPECT_FALSE(m_fixture.screenshot("targetpopup-recent").empty());
    });

    // OK is not tapped, so run() ends the dialog and the long name is there just for the picture.
    CRouteNameDialog name(stored({ u"", u"", u"Coburg", u"", u"" }), 0, general(), nullptr);
    run(name, RUNTIME_CLASS(CRouteNameDialog), [&] {
        // Longer than the field in landscape: the picture shows its end
        // and the caret.
        m_driver.type(u"Home Suedallee Landscape");
        m_driver.advance(1000);
        EXPECT_FALSE(m_fixture.screenshot("routename").empty());
    });
}

// Runs the screenshot test once for each of the three sizes. The plain tests above use the
// constructor's default, portrait.
INSTANTIATE_TEST_SUITE_P(Orientations, TargetPopupScreenshotTest,
    ::testing::Values(
        ControlsScreenSize::Portrait, ControlsScreenSize::Landscape, ControlsScreenSize::Large));

} // namespace
