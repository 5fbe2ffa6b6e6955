// The document's services: the recent and home targets, the skins and map
// data sets, the settings handed to the core again, and a command line
// resolved into the current target, with the list of candidates when it
// names several places.
#include "controls/langstring.h"
#include "controls/msgboxmin.h"
#include "controls/simplepopup.h"
#include "navlib/iroutemanager.h"
#include "navlib/itargetstorage.h"
#include "platform/text/wprintf.h"
#include "shelltesting.h"
#include "testsupport/app/shellfixture.h"
#include "testsupport/navlib/faketarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "helpers/scriptedstoredtarget.h"

namespace {

using testsupport::ShellFixture;
using testsupport::UiDriver;

// The fake is adopted, so the returned pointer holds the reference and callers free nothing.
// Country 0 leaves the target without a country part, which the recent list refuses to store.
zeb::IntfPtr<ITarget> makePlace(
    const std::u16string& name, const std::u16string& city, std::int32_t country = 49)
{
    auto* target = new FakeTarget;
    target->name = name;
    if (country != 0) {
        target->hasCountryPart = true;
        target->countryCode = country;
    }
    target->cityId = 1;
    target->cityName = city;
    return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(target));
}

// A target list that answers addTarget from a script and records the rest.
class ScriptedStorage final : public ITargetStorage {
public:
    // Used up from the front, one for each addTarget.
    std::deque<std::int32_t> answers;
    std::vector<std::u16string> names; // the entries' names
    bool removeTargetAnswer = true;
    int adds = 0, saves = 0, removals = 0;

    std::int32_t addStoredTarget(const zeb::IntfPtr<IStoredTarget>&, bool) override { return 0; }
    // Only the answer is given: names is not extended, so a test sees just the entries it put in.
    // With the script used up, the answer is 1, taken. The document must never force an entry in,
    // hence the check on force.
    std::int32_t addTarget(const zeb::IntfPtr<ITarget>&, bool force) override
    {
        EXPECT_FALSE(force);
        ++adds;
        if (answers.empty())
            return 1;
        const std::int32_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Compares names and not pointers, because getEntries makes new entry objects on every call.
    // Only a removal that took place is counted.
    bool removeStoredTarget(const zeb::IntfPtr<IStoredTarget>& target) override
    {
        for (auto it = names.begin(); it != names.end(); ++it)
            if (*it == target->m_Name) {
                names.erase(it);
                ++removals;
                return true;
            }
        return false;
    }
    bool removeTarget(const zeb::IntfPtr<ITarget>&) override
    {
        // Counts the removal but leaves names as it is, so the list can go on claiming that the
        // same place is still there.
        removals += removeTargetAnswer ? 1 : 0;
        return removeTargetAnswer;
    }
    void getEntries(std::vector<zeb::IntfPtr<IStoredTarget>>& out) override;
    bool save() override
    {
        ++saves;
        return true;
    }
    void load() override { }
    void clear() override { names.clear(); }
    void setCapacity(std::uint32_t) override { }
};

// Replaces whatever the caller had in the vector; each entry is made anew and owned by the pointer
// placed there.
void ScriptedStorage::getEntries(std::vector<zeb::IntfPtr<IStoredTarget>>& out)
{
    out.clear();
    for (const std::u16string& name : names) {
        auto* entry = new ScriptedStoredTarget;
        entry->m_Name = name;
        out.emplace_back(zeb::adopt<zeb::RefCntPtr<ScriptedStoredTarget, STModel>>(entry));
    }
}

// Widens character by character, which is right for the plain ASCII prefixes and digits used here.
std::u16string numbered(const char* prefix, int n)
{
    std::u16string text;
    for (const char* c = prefix; *c; ++c)
        text += static_cast<char16_t>(*c);
    for (const char c : std::to_string(n))
        text += static_cast<char16_t>(c);
    return text;
}

// In the list's own order, oldest first, which the tests on front and back rely on.
std::vector<std::u16string> recentNames(CTrekkoDoc& doc)
{
    std::vector<zeb::IntfPtr<IStoredTarget>> entries;
    doc.recentTargets()->getEntries(entries);
    std::vector<std::u16string> names;
    for (const auto& entry : entries)
        names.push_back(entry->m_Name);
    return names;
}

// Area names left out stay empty, and the candidate list then shows no line for them.
AddressRecord candidate(std::u16string name, std::u16string postal, std::u16string area1 = u"",
    std::u16string area3 = u"", std::u16string area8 = u"")
{
    AddressRecord record;
    record.name = std::move(name);
    record.postalCode = std::move(postal);
    record.areaName1 = std::move(area1);
    record.areaName3 = std::move(area3);
    record.areaName8 = std::move(area8);
    return record;
}

// Replaces the text of one string of the device's English table.
void setEnglishString(ShellFixture& shell, int id, const std::string& text)
{
    const std::u16string path = shell.programFolder() + u"langENG.lng";
    std::string table = shell.root().root().readFile(path).value_or("");
    const std::string key = std::to_string(id) + "\t";
    // A line is the number, a tab and the text. The line break before the number is searched for
    // too, so that 258 is not found inside 1258.
    const std::size_t at = table.find("\n" + key);
    ASSERT_NE(at, std::string::npos) << id;
    // Without a following line break, end is npos and replace stops at the end of the text, so the
    // last line can be replaced as well.
    const std::size_t end = table.find('\n', at + 1);
    table.replace(at + 1, end - at - 1, key + text);
    ASSERT_TRUE(shell.root().root().writeFile(path, table));
}

// The tests call start themselves, after any preparation of their own. The shell is a member and
// so outlives the locals of a test, which is why targets lent to the document must be given back
// or used up before the test ends.
class DocServicesTest : public ::testing::Test {
protected:
    void start()
    {
        ASSERT_TRUE(shell.ok()) << shell.error();
        ASSERT_TRUE(shell.start());
        // Lets the work queued at the start finish and then throws its log entries away, so that a
        // later takeLog shows only what the test caused.
        shell.driver().runUntilIdle();
        doc = shell.doc();
        ASSERT_NE(doc, nullptr);
        takeLog();
    }

    // The core's next stored target is `stored` (not owned).
    void nextStoredTarget(ScriptedStoredTarget& stored)
    {
        // Captures a reference and hands out the same object on every call, so `stored` must live
        // for as long as the core may be asked.
        shell.core()->makeStoredTarget = [&stored] { return zeb::IntfPtr<IStoredTarget>(&stored); };
    }

    // Closes the next message box, which must show `stringId`.
    void expectBox(UINT stringId, int* shown)
    {
        // To be called before the action that raises the box: the box is modal and the action does
        // not return until it is closed. The count in `shown` lets the test notice a box that
        // never came.
        shell.driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [this, stringId, shown] {
            auto* box = dynamic_cast<CMsgBoxMin*>(UiDriver::modal());
            ASSERT_NE(box, nullptr);
            // Compared with the text from the loaded language table, so the check holds whatever
            // the wording.
            EXPECT_EQ(box->message(), loadLanguageString(stringId));
            ++*shown;
            shell.driver().endModal(IDOK);
        } });
    }

    ShellFixture shell;
    CTrekkoDoc* doc = nullptr;
};

TEST_F(DocServicesTest, RecentTargetsMakeRoomAsTheListAsks)
{
    start();
    ASSERT_TRUE(doc->recentTargets());
    // Thirty entries are the most the list holds, and all of them still fit.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(doc->addRecentTarget(makePlace(numbered("Place ", i), numbered("Town ", i))));
    std::vector<std::u16string> names = recentNames(*doc);
    ASSERT_EQ(names.size(), 30u);

    // A 31st: the oldest goes.
    EXPECT_TRUE(doc->addRecentTarget(makePlace(u"Place 30", u"Town 30")));
    names = recentNames(*doc);
    ASSERT_EQ(names.size(), 30u);
    // Place 0 was the oldest and has gone.
    EXPECT_EQ(names.front(), u"Place 1");
    EXPECT_EQ(names.back(), u"Place 30");

    // A name already in the list, at another place: the old entry goes, the
    // new one is last.
    EXPECT_TRUE(doc->addRecentTarget(makePlace(u"Place 5", u"Elsewhere")));
    names = recentNames(*doc);
    EXPECT_EQ(names.size(), 30u);
    EXPECT_EQ(std::count(names.begin(), names.end(), u"Place 5"), 1);
    EXPECT_EQ(names.back(), u"Place 5");

    // Saved: the file holds the list as it stands.
    const std::string file = shell.root().root().readFile(u"\\My Flash Disk\\recent.txt").value_or("");
    EXPECT_NE(file.find("Elsewhere"), std::string::npos);

    // No country: the list cannot store it, and nothing changes.
    EXPECT_FALSE(doc->addRecentTarget(makePlace(u"Nowhere", u"Nowhere", 0)));
    EXPECT_EQ(recentNames(*doc), names);
}

TEST(DocRecentTargets, AnswersOfTheListEndTheLoop)
{
    // What the document does with each answer of the list: 1 ends with success, 2 removes the
    // entry of the same name, 3 removes by comparison, 4 removes the oldest, and after a removal
    // it tries again. Any other answer ends with failure. For { 2, 1 } with Inn and Mill that
    // makes two adds and one removal; with Inn alone nothing can be removed, so it stops after the
    // first add.
    struct Case {
        const char* name;
        std::deque<std::int32_t> answers;
        std::vector<std::u16string> entries;
        bool removeTargetAnswer;
        bool added;
        int adds;
        int removals;
    };
    // The target added is named "Mill".
    const Case cases[] = {
        { "added", { 1 }, {}, true, true, 1, 0 },
        { "same name: the named entry goes", { 2, 1 }, { u"Inn", u"Mill" }, true, true, 2, 1 },
        { "same name, but no entry of that name", { 2 }, { u"Inn" }, true, false, 1, 0 },
        { "same place: removed by comparison", { 3, 1 }, { u"Inn" }, true, true, 2, 1 },
        { "same place, but the comparison removes nothing", { 3 }, { u"Inn" }, false, false, 1, 0 },
        { "full: the oldest goes", { 4, 1 }, { u"Inn", u"Pond" }, true, true, 2, 1 },
        { "refused", { 5 }, { u"Inn" }, true, false, 1, 0 },
        { "cannot be stored", { 0 }, { u"Inn" }, true, false, 1, 0 },
        { "an answer the list does not give", { 9 }, {}, true, false, 1, 0 },
        // The list keeps answering 3 and the comparison keeps removing: at
        // most the entries and two more rounds.
        { "a list that never takes it", { 3, 3, 3, 3, 3, 3 }, { u"Inn" }, true, false, 3, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture shell;
        ASSERT_TRUE(shell.ok()) << shell.error();
        ScriptedStorage recent;
        ScriptedStorage favourites;
        // Set before start, when the document creates its lists. The path ending in recent.txt
        // gets the scripted list under test and any other path gets the second one, so that its
        // calls are not counted here.
        shell.makeTargetStorage = [&](const char16_t* path) {
            const std::u16string file(path);
            return zeb::IntfPtr<ITargetStorage>(
                file.ends_with(u"recent.txt") ? static_cast<ITargetStorage*>(&recent) : &favourites);
        };
        ASSERT_TRUE(shell.start());
        // Filled in only after the start, so nothing done while the program comes up can use an
        // answer or an entry.
        recent.answers = c.answers;
        recent.names = c.entries;
        recent.removeTargetAnswer = c.removeTargetAnswer;
        // In the last case one entry plus two rounds allows three tries. The script holds six
        // answers, so it is the limit that ends the loop and not the default answer 1 of an empty
        // script.
        EXPECT_EQ(shell.doc()->addRecentTarget(makePlace(u"Mill", u"Town")), c.added);
        EXPECT_EQ(recent.adds, c.adds);
        EXPECT_EQ(recent.removals, c.removals);
        // The list is saved once when the target went in and not at all otherwise, even if entries
        // were removed on the way.
        EXPECT_EQ(recent.saves, c.added ? 1 : 0);
        // Closed while both lists still exist: they are declared after the shell, which does not
        // own them, and are destroyed before it.
        shell.close();
    }
}

TEST_F(DocServicesTest, HomeTargetIsWrittenOnlyWhenItsLineChanges)
{
    start();
    const std::u16string prefs = u"\\My Flash Disk\\prefs.ini";
    const std::u16string stored = doc->general().homeTarget;
    // Clears pending writes first; one left over would overwrite the marker below and look like a
    // write by setHomeTarget.
    ASSERT_TRUE(PrefStore::instance().flushAll());
    // The file is replaced behind the store's back, so the marker survives exactly when nothing is
    // written.
    ASSERT_TRUE(shell.root().root().writeFile(prefs, "marker\n"));

    ScriptedStoredTarget same;
    // Gives the target the line that is already in the settings, which makes it unchanged as far
    // as the file goes.
    same.parsed = stored;
    doc->setHomeTarget(zeb::IntfPtr<IStoredTarget>(&same));
    ASSERT_TRUE(PrefStore::instance().flushAll());
    EXPECT_EQ(shell.root().root().readFile(prefs).value_or(""), "marker\n");
    // The target object is exchanged even when its line is the same and nothing is written.
    EXPECT_EQ(doc->homeTarget().get(), &same);

    ScriptedStoredTarget other;
    other.parsed = u"Home|-|49|0|-|Lindenau|-|Mill Lane|3|-|-|-|-|8.5|49.5|-";
    doc->setHomeTarget(zeb::IntfPtr<IStoredTarget>(&other));
    EXPECT_EQ(doc->general().homeTarget, other.parsed);
    ASSERT_TRUE(PrefStore::instance().flushAll());
    EXPECT_NE(shell.root().root().readFile(prefs).value_or("").find("Lindenau"), std::string::npos);
    // Both targets are locals the document does not own, so it has to let go of the last one
    // before they are destroyed.
    doc->setHomeTarget({});
}

TEST_F(DocServicesTest, SkinsAreListedAndChanged)
{
    start();
    // A skin is a folder holding an ini file of its own name; the text file and the bitmap lying
    // beside the folders must not be listed.
    for (const char16_t* file : { u"\\Temp\\Skins\\Night\\Night.ini", u"\\Temp\\Skins\\Alpine\\Alpine.ini",
             u"\\Temp\\Skins\\readme.txt", u"\\Temp\\Skins\\logo.bmp" })
        ASSERT_TRUE(shell.root().root().writeFile(file, "[Fonts]\n"));
    const std::u16string shipped = doc->general().skinPath;
    doc->general().skinPath = u"\\Temp\\Skins";
    std::vector<std::u16string> skins { u"kept" };
    doc->listSkins(skins);
    // listSkins adds to the vector without clearing it. Alpine comes before Night although Night
    // was written first.
    EXPECT_EQ(skins, (std::vector<std::u16string> { u"kept", u"Alpine", u"Night" }));

    // The shipped skins: one loads and the views are told.
    doc->general().skinPath = shipped;
    skins.clear();
    doc->listSkins(skins);
    ASSERT_FALSE(skins.empty());
    EXPECT_TRUE(doc->changeSkin(skins.front()));
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "MainMenu:update(1)" }));

    // A missing one: the message, the skin kept, the views untold.
    const std::u16string before = doc->skin()->name();
    // The box is announced before changeSkin is called, since the call returns only once the box
    // is closed.
    int boxes = 0;
    expectBox(114, &boxes);
    EXPECT_FALSE(doc->changeSkin(u"NoSuchSkin"));
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(doc->skin()->name(), before);
    EXPECT_EQ(takeLog(), std::vector<std::string>());
}

TEST_F(DocServicesTest, MapSelectionAndSettingsTellTheViews)
{
    start();
    FakeNavLibCore& core = *shell.core();
    // The data sets the core knows; "Missing" is not among them, so choosing it fails.
    core.dataSetNames = { u"Demo", u"Other" };
    ASSERT_TRUE(doc->getRouteManager());
    // A stop on the route and a current target, so that the checks below can see both being
    // dropped.
    doc->getRouteManager()->appendTarget(makePlace(u"Stop", u"Town"));
    doc->setCurrentTarget(makePlace(u"Goal", u"Town"));

    // A failed choice still empties the route and the current target. Only the message to the
    // views depends on success, so callers cannot count on the old route after a false.
    EXPECT_FALSE(doc->selectMap(u"Missing"));
    EXPECT_EQ(doc->getRouteManager()->getCount(), 0);
    EXPECT_EQ(doc->getCurrentTarget()->getName(), u"");
    EXPECT_EQ(takeLog(), std::vector<std::string>());

    EXPECT_TRUE(doc->selectMap(u"Other"));
    EXPECT_EQ(core.activeDataSet, u"Other");
    // The number tells the views what has changed: 1 came with a new skin, 2 comes with a new map
    // and 3 with settings applied again.
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "MainMenu:update(2)" }));

    // Emptied so that any call found afterwards comes from reapplySettings.
    core.calls.clear();
    doc->reapplySettings();
    EXPECT_EQ(takeLog(), (std::vector<std::string> { "MainMenu:update(3)" }));
    EXPECT_FALSE(core.calls.empty());
    // Back at zero, so each wait cursor shown on the way has been taken down again.
    EXPECT_EQ(UiDriver::waitCursorCount(), 0);
}

TEST_F(DocServicesTest, CommandLineThatCannotBeResolvedChangesNothing)
{
    start();
    // The first case would resolve if it were asked to, so its failure can come only from the
    // parsing. The other two parse and fail by their status. All three must end in the same
    // message and leave the current target alone.
    struct Case {
        const char* name;
        bool parses;
        std::int32_t status;
    };
    const Case cases[] = {
        { "does not parse", false, kResolved },
        { "nothing found", true, kResolveNothing },
        { "still ambiguous", true, kResolveAmbiguous },
    };
    const zeb::IntfPtr<ITarget> current = makePlace(u"Current", u"Town");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so one case cannot hide a target lost in the one before.
        doc->setCurrentTarget(current);
        // Lives for one pass only; nextStoredTarget points the core at the new object each time,
        // before the command runs.
        ScriptedStoredTarget stored;
        stored.parseAnswer = c.parses;
        stored.resolve = [&](const zeb::IntfPtr<ITarget>&, ScriptedStoredTarget&) { return c.status; };
        nextStoredTarget(stored);
        int boxes = 0;
        expectBox(115, &boxes);
        EXPECT_FALSE(doc->processCommand(u"Goal|-|49"));
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(doc->getCurrentTarget()->getName(), u"Current");
        // A failed command must not leave its listener connected to the stored target, which is
        // about to go out of scope.
        EXPECT_TRUE(doc->connectionList().empty());
        EXPECT_EQ(UiDriver::waitCursorCount(), 0);
    }
}

TEST_F(DocServicesTest, CommandLineResolvedToACityBecomesTheCurrentTarget)
{
    start();
    ScriptedStoredTarget stored;
    // -1 would mean that resolve never ran; it measures the cursor from inside the resolving.
    int waitCursor = -1;
    stored.resolve = [&](const zeb::IntfPtr<ITarget>& target, ScriptedStoredTarget& self) {
        waitCursor = UiDriver::waitCursorCount();
        // Names the target it was handed. That the current target later has this name shows that
        // the document passes in a fresh target and makes that very one current.
        target->setName(self.parsed.c_str());
        return kResolvedToCity;
    };
    nextStoredTarget(stored);
    EXPECT_TRUE(doc->processCommand(u"Lindenau"));
    EXPECT_EQ(stored.parsed, u"Lindenau");
    // One wait cursor while resolving, none once the command is done.
    EXPECT_EQ(waitCursor, 1);
    EXPECT_EQ(UiDriver::waitCursorCount(), 0);
    EXPECT_EQ(doc->getCurrentTarget()->getName(), u"Lindenau");
    EXPECT_TRUE(doc->connectionList().empty());
    EXPECT_EQ(stored.ask(1, { candidate(u"A", u"1") }), -1); // nobody listens any more
}

TEST_F(DocServicesTest, SeveralPlacesAreOfferedInAList)
{
    start();
    // Three shapes of address. The first has all areas, and its first area, a repeat of the name,
    // is not shown. The second has no areaName3 and shows Ruhland from areaName1 in its place. The
    // third has no areas at all and keeps to a single line.
    const std::vector<AddressRecord> places {
        candidate(u"Lindenau", u"04177", u"Lindenau", u"Leipzig", u"Saxony"),
        candidate(u"Lindenau", u"01945", u"Ruhland", u"", u"Brandenburg"),
        candidate(u"Lindenau", u"98646"),
    };
    struct Case {
        const char* name;
        std::vector<std::function<void()>> steps;
        std::int32_t chosen;
    };
    std::vector<std::u16string> centreTexts;
    CSimplePopup* shown = nullptr;
    // Runs as the first step while the list is open, in the middle of resolve; the pointer and
    // texts are captured by reference and checked after the command.
    const auto look = [&] {
        shown = dynamic_cast<CSimplePopup*>(UiDriver::modal());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(UiDriver::waitCursorCount(), 0); // the driver can choose
        EXPECT_EQ(shown->selection(), 0);
        // String 258 is the title for candidates of kind 1 and takes the city name.
        EXPECT_EQ(shown->title(), platform::formatW(loadLanguageString(258).c_str(), u"Lindenau"));
        centreTexts.clear();
        for (int i = 0; i < shown->entryCount(); ++i) {
            // An entry's id is its position in the candidates, so the id chosen can go straight
            // back to the resolver as an index.
            EXPECT_EQ(shown->entry(i)->id, i);
            centreTexts.push_back(shown->entry(i)->text + u"|" + shown->entry(i)->text2);
        }
    };
    // The steps run one after the other while the list is open. The selection starts at 0; key 40
    // moves it to 1 and key 13 accepts it, so ask returns 1. Cancelling makes it return -1.
    const Case cases[] = {
        { "cancelled", { look, [&] { shell.driver().endModal(IDCANCEL); } }, -1 },
        { "the second chosen", { look, [&] { shell.driver().key(40); }, [&] { shell.driver().key(13); } },
            1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStoredTarget stored;
        // -2 tells a question never asked from -1, the answer to a cancelled list.
        std::int32_t chosen = -2;
        stored.resolve = [&](const zeb::IntfPtr<ITarget>&, ScriptedStoredTarget& self) {
            self.m_CityName = u"Lindenau";
            self.m_StreetName = u"Mill Lane";
            chosen = self.ask(1, places);
            // A cancelled list leaves the place ambiguous, so the command fails and the box 115
            // follows, which is announced below for that case only.
            return chosen < 0 ? kResolveAmbiguous : kResolved;
        };
        nextStoredTarget(stored);
        // The steps must be in place before processCommand, which comes back only after the list
        // has been closed.
        shell.driver().onModal(RUNTIME_CLASS(CSimplePopup), c.steps);
        int boxes = 0;
        if (c.chosen < 0)
            expectBox(115, &boxes);
        EXPECT_EQ(doc->processCommand(u"-|-|49|0|-|Lindenau"), c.chosen >= 0);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(UiDriver::waitCursorCount(), 0);
        // The list is the same whether it is cancelled or used. Lines of an address end in a comma
        // and a line break, except for the last.
        EXPECT_EQ(centreTexts,
            (std::vector<std::u16string> {
                u"Lindenau (04177)|Lindenau (04177),\r\nLeipzig,\r\nSaxony",
                u"Lindenau (01945)|Lindenau (01945),\r\nRuhland,\r\nBrandenburg",
                u"Lindenau (98646)|Lindenau (98646)",
            }));
    }
}

// The format comes from a file on the device and is treated as data. The title holds 255
// characters at most: "Several places called " takes 22 of them, leaving 233 of the 300 in the
// name. A format whose conversions do not fit the one string passed is shown unformatted.
TEST(DocCandidateTitle, FormatsFromTheTableAreBounded)
{
    struct Case {
        const char* name;
        std::uint32_t kind;
        const char* table; // string 258 or 259 as the table gives it; null keeps it
        std::u16string cityName;
        std::u16string expected; // null: the table's own format with the name
    };
    const std::u16string longName(300, u'x');
    const Case cases[] = {
        { "a city name longer than the title", 1, "Several places called %s", longName,
            (u"Several places called " + longName).substr(0, 255) },
        { "conversions that do not match are shown as they stand", 1, "%d %s %n", u"Lindenau", u"%d %s %n" },
        { "street candidates name the street", 0, "Streets called %s", u"Lindenau",
            u"Streets called Mill Lane" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture shell;
        ASSERT_TRUE(shell.ok()) << shell.error();
        // Changed before the start, so that the program loads the altered table. Kind 1 asks with
        // string 258, kind 0 with 259.
        setEnglishString(shell, c.kind == 1 ? 258 : 259, c.table);
        ASSERT_TRUE(shell.start());
        shell.driver().runUntilIdle();
        ScriptedStoredTarget stored;
        stored.resolve = [&](const zeb::IntfPtr<ITarget>&, ScriptedStoredTarget& self) {
            // Both names are set in every case, so the title shows which of them the kind selects:
            // the street for kind 0, the city for kind 1.
            self.m_CityName = c.cityName;
            self.m_StreetName = u"Mill Lane";
            // Two candidates, so that there is something to choose from; an index of 0 or more
            // counts as resolved.
            return self.ask(c.kind, { candidate(u"A", u"1"), candidate(u"B", u"2") }) >= 0 ? kResolved
                                                                                           : kResolveNothing;
        };
        shell.core()->makeStoredTarget = [&stored] { return zeb::IntfPtr<IStoredTarget>(&stored); };
        std::u16string title;
        // The title is copied while the list is still open, and key 13 then accepts the entry
        // selected from the start, so the command succeeds.
        shell.driver().onModal(RUNTIME_CLASS(CSimplePopup),
            { [&] { title = dynamic_cast<CSimplePopup*>(UiDriver::modal())->title(); },
                [&] { shell.driver().key(13); } });
        EXPECT_TRUE(shell.doc()->processCommand(u"A"));
        EXPECT_EQ(title, c.expected);
        // The stored target is a local declared after the shell, so the program is closed while it
        // still exists.
        shell.close();
    }
}

} // namespace
