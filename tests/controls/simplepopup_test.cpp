// The list entries and the simple popup: ordering, duplicates, removal and
// selection of the list; the rows around the selection, the moves by taps
// and keys, the keys handed to the window behind, a layout without rows,
// the limit of ten rows a side, the shortened column beside rename and
// delete, and a screenshot per orientation.
#include "controls/simplepopup.h"
#include "platform/mfc/winctl.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/controls/testpage.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::ControlsFixture;
using testsupport::ControlsScreenSize;
using testsupport::UiDriver;

// An entry of a derived kind that counts its destructions, as the target
// popups' entries release their stored targets.
class CountingEntry : public ListEntry {
public:
    // The counter is kept by reference, so it must outlive the entry and the popup that owns the
    // entry.
    CountingEntry(std::u16string text, int& destroyed)
        : ListEntry(std::move(text))
        , m_destroyed(destroyed)
    {
    }
    // The popup deletes through ListEntry pointers, so the count rises only if the base destructor
    // is virtual.
    ~CountingEntry() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

std::vector<std::u16string> textsOf(const CSimplePopup& popup)
{
    // Copies the texts in list order, which lets a test compare the whole list at once.
    std::vector<std::u16string> texts;
    for (int i = 0; i < popup.entryCount(); ++i)
        texts.push_back(popup.entry(i)->text);
    return texts;
}

void addTexts(CSimplePopup& popup, std::initializer_list<const char16_t*> texts)
{
    // Ids start at 1 in each call, so the entry at index 0 has id 1, and a second call on the same
    // popup repeats ids. The popup takes over each entry made here and deletes it.
    int id = 1;
    for (const char16_t* text : texts) {
        auto* e = new ListEntry(text);
        e->id = id++;
        popup.addEntry(e);
    }
}

TEST(ListEntryTest, SortingComparesLowerCasedUnits)
{
    CSimplePopup popup(nullptr);
    addTexts(popup, { u"b", u"\u00e4pfel", u"A", u"Zoo", u"a", u"ab" });
    popup.sortEntries();
    const std::vector<std::u16string> texts = textsOf(popup);
    ASSERT_EQ(texts.size(), 6u);
    // A and a are equal to the order; b follows both, and Z (0x7A) comes
    // before the lower-case umlaut (0xE4).
    EXPECT_TRUE((texts[0] == u"A" && texts[1] == u"a") || (texts[0] == u"a" && texts[1] == u"A"));
    EXPECT_EQ(texts[2], u"ab");
    EXPECT_EQ(texts[3], u"b");
    EXPECT_EQ(texts[4], u"Zoo");
    EXPECT_EQ(texts[5], u"\u00e4pfel");
    // Neither of a and A is less than the other, so a sort may leave them in either order.
    // equals() is stricter and tells them apart by case.
    EXPECT_FALSE(ListEntry(u"a").less(ListEntry(u"A")));
    EXPECT_FALSE(ListEntry(u"A").less(ListEntry(u"a")));
    EXPECT_TRUE(ListEntry(u"A").equals(ListEntry(u"A")));
    EXPECT_FALSE(ListEntry(u"A").equals(ListEntry(u"a")));
}

TEST(SimplePopupListTest, RemoveDuplicatesKeepsTheFirstOfEachRunAndDeletesTheOthers)
{
    // Declared outside the block because the entries still count into it while the popup is being
    // destroyed.
    int destroyed = 0;
    {
        CSimplePopup popup(nullptr);
        for (const char16_t* text : { u"a", u"a", u"b", u"a" })
            popup.addEntry(new CountingEntry(text, destroyed));
        ListEntry* first = popup.entry(0);
        popup.removeDuplicates();
        // Only neighbours are compared: of a, a, b, a the second goes and the last stays, because
        // b stands between. A caller who wants every duplicate gone has to sort first.
        EXPECT_EQ(textsOf(popup), (std::vector<std::u16string> { u"a", u"b", u"a" }));
        EXPECT_EQ(popup.entry(0), first);
        EXPECT_EQ(destroyed, 1);
        // Deletes b, the second destruction. The remaining a, a and the added c make it 5 when the
        // list is cleared, and d makes it 6 at the end of the block.
        EXPECT_TRUE(popup.removeEntry(1));
        EXPECT_EQ(destroyed, 2);
        popup.addEntry(new CountingEntry(u"c", destroyed));
        popup.clearEntries();
        EXPECT_EQ(destroyed, 5);
        EXPECT_EQ(popup.entryCount(), 0);
        popup.addEntry(new CountingEntry(u"d", destroyed));
    }
    // The popup deletes what it still holds through the base.
    EXPECT_EQ(destroyed, 6);
}

TEST(SimplePopupListTest, RemoveEntryKeepsTheSelectionInsideTheList)
{
    // The selection is an index and does not follow its entry. With three entries and selection 1,
    // removing entry 0 leaves 1, which now means the former entry 2. It steps back only when it
    // would fall off the end, and becomes -1 when the list is empty.
    struct Case {
        const char* what;
        int count;
        int selection;
        int index;
        bool removed;
        int selectionAfter;
    };
    const Case cases[] = {
        { "the selected last entry", 3, 2, 2, true, 1 },
        { "an entry before the selection", 3, 1, 0, true, 1 },
        { "the only entry", 1, 0, 0, true, -1 },
        { "an index past the end", 3, 1, 3, false, 1 },
        { "a negative index", 3, 1, -1, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int destroyed = 0;
        CSimplePopup popup(nullptr);
        // Builds e0, e1 and so on from a single digit, which works for up to ten entries.
        for (int i = 0; i < c.count; ++i)
            popup.addEntry(new CountingEntry(u"e" + std::u16string(1, char16_t(u'0' + i)), destroyed));
        popup.setSelection(c.selection);
        EXPECT_EQ(popup.removeEntry(c.index), c.removed);
        EXPECT_EQ(popup.entryCount(), c.removed ? c.count - 1 : c.count);
        // A refused index must delete nothing, and an accepted one exactly one entry.
        EXPECT_EQ(destroyed, c.removed ? 1 : 0);
        EXPECT_EQ(popup.selection(), c.selectionAfter);
    }
}

TEST(SimplePopupListTest, SelectionSettersTakeOnlyWhatIsInTheList)
{
    CSimplePopup popup(nullptr);
    addTexts(popup, { u"a", u"b", u"c" });
    struct Case {
        const char* what;
        std::function<void()> select;
        int expected;
    };
    // The cases share one popup and depend on their order: each setter that finds nothing must
    // leave the selection made by the case before it. Text is matched with its case, so B does not
    // find b, and id 1 belongs to index 0.
    const Case cases[] = {
        { "index", [&] { popup.setSelection(2); }, 2 },
        { "negative index", [&] { popup.setSelection(-1); }, 2 },
        { "index past the end", [&] { popup.setSelection(3); }, 2 },
        { "text", [&] { popup.selectByText(u"b"); }, 1 },
        { "text of no entry", [&] { popup.selectByText(u"B"); }, 1 },
        { "id", [&] { popup.selectById(1); }, 0 },
        { "id of no entry", [&] { popup.selectById(9); }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.select();
        EXPECT_EQ(popup.selection(), c.expected);
    }
}

// The window behind a popup: records the hot keys handed to it.
class OwnerPage : public testsupport::ControlsTestPage {
public:
    using ControlsTestPage::ControlsTestPage;
    std::vector<std::pair<UINT, UINT>> hotKeys;

protected:
    // The second argument is left out; the id and the key code are what the tests compare.
    void OnHotKey(UINT id, UINT, UINT vk) override { hotKeys.emplace_back(id, vk); }
};

class SelectionRecorder : public SignalReceiver {
public:
    // The pointers are borrowed from the popup's list, so they may be compared only while the
    // popup still holds those entries.
    void onSelection(ListEntry* entry) { selected.push_back(entry); }
    std::vector<ListEntry*> selected;
};

class SimplePopupTest : public ::testing::Test {
protected:
    // The size has a default so that the plain tests run in portrait, while the screenshot test
    // passes its own parameter.
    explicit SimplePopupTest(ControlsScreenSize size = ControlsScreenSize::Portrait)
        : m_fixture(size)
        , m_driver(m_fixture.ui())
    {
    }

    void SetUp() override { ASSERT_TRUE(m_fixture.ok()) << m_fixture.error(); }

    // Runs the popup with the steps; a popup the steps leave open ends
    // with -99.
    INT_PTR run(CSimplePopup& popup, std::function<void()> steps)
    {
        // One step: the loops the step runs do not end the popup early.
        m_driver.onModal(RUNTIME_CLASS(CSimplePopup), { [&popup, steps = std::move(steps)] {
            steps();
            // A step may already have ended the popup by choosing or cancelling. The check keeps
            // that result from being overwritten by -99, and keeps the call away from any other
            // modal window that is on top.
            if (UiDriver::modal() == &popup && popup.ContinueModal())
                popup.EndDialog(-99);
        } });
        return popup.DoModal();
    }

    static void addCountries(CSimplePopup& popup)
    {
        // The names are already in alphabetical order and no test sorts them, so indexes can be
        // counted off: Austria is 0, Croatia 2, Czechia 3, Denmark 4, France 5.
        addTexts(popup,
            { u"Austria", u"Belgium", u"Croatia", u"Czechia", u"Denmark", u"France", u"Germany", u"Hungary",
                u"Italy", u"Liechtenstein", u"Luxembourg", u"Netherlands", u"Poland", u"Slovenia",
                u"Switzerland" });
    }

    // Reads the caption from the window itself, so the tests see what is shown and not what the
    // list holds.
    static std::u16string rowText(const std::unique_ptr<CWnd>& row) { return UiDriver::text(row->m_hWnd); }
    static bool rowEnabled(const std::unique_ptr<CWnd>& row) { return UiDriver::enabled(row->m_hWnd); }

    // The driver is built from the fixture, so the fixture has to stay the first member.
    ControlsFixture m_fixture;
    UiDriver m_driver;
};

TEST_F(SimplePopupTest, FiveEntriesFillTheRowsAroundTheSecond)
{
    CSimplePopup popup(nullptr);
    addTexts(popup, { u"e0", u"e1", u"e2", u"e3", u"e4" });
    // Both row lists count away from the centre. With selection 1, above[k] shows entry 0 - k and
    // below[k] shows entry 1 + k, with below[0] as the centre; rows whose entry would lie outside
    // 0 to 4 are empty and disabled.
    popup.setSelection(1);
    const INT_PTR result = run(popup, [&] {
        const auto& above = popup.rowsAbove();
        const auto& below = popup.rowsBelow();
        // A failed ASSERT leaves only this lambda. run() then ends the popup with -99, so the test
        // fails instead of hanging in the modal loop.
        ASSERT_GE(above.size(), 2u);
        ASSERT_GE(below.size(), 5u);
        EXPECT_EQ(rowText(above[0]), u"e0");
        EXPECT_TRUE(rowEnabled(above[0]));
        EXPECT_EQ(rowText(above[1]), u"");
        EXPECT_FALSE(rowEnabled(above[1]));
        EXPECT_EQ(rowText(below[0]), u"e1"); // the centre
        for (int j = 1; j <= 3; ++j) {
            // The caption is worked out from the row: j = 1 gives e2 and j = 3 gives e4, the last
            // entry.
            EXPECT_EQ(
                rowText(below[static_cast<std::size_t>(j)]), u"e" + std::u16string(1, char16_t(u'1' + j)));
            EXPECT_TRUE(rowEnabled(below[static_cast<std::size_t>(j)]));
        }
        // The fourth row below would hold a sixth entry: empty, and a tap
        // on it does nothing.
        EXPECT_EQ(rowText(below[4]), u"");
        EXPECT_FALSE(rowEnabled(below[4]));
        // The tap is aimed at the middle of the disabled row by screen position, so it lands
        // wherever a user's finger would.
        const RECT r = UiDriver::windowRect(below[4]->m_hWnd);
        m_driver.tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        EXPECT_EQ(popup.selection(), 1);
        EXPECT_TRUE(popup.ContinueModal());
        // Down twice empties rows below; OK keeps the focus, so Return
        // chooses the selection.
        EXPECT_EQ(UiDriver::focus(), popup.okButton().m_hWnd);
        m_driver.key(40);
        m_driver.key(40);
        EXPECT_EQ(popup.selection(), 3);
        // With selection 3, below[1] is e4, and below[2] would need an entry 5, so it has become
        // disabled.
        EXPECT_FALSE(rowEnabled(below[2]));
        EXPECT_EQ(UiDriver::focus(), popup.okButton().m_hWnd);
        m_driver.key(13);
    });
    EXPECT_EQ(result, IDOK);
    // The result is read after DoModal has returned but while the popup exists, since the entry
    // belongs to it.
    ASSERT_NE(popup.getResult(), nullptr);
    EXPECT_EQ(popup.getResult()->text, u"e3");
}

TEST_F(SimplePopupTest, ScriptedWalkMovesByKeysAndRowsAndChoosesWithReturn)
{
    CSimplePopup popup(nullptr);
    addCountries(popup);
    popup.setSelection(2);
    SelectionRecorder recorder;
    popup.selectionChanged().connect(&recorder, &SelectionRecorder::onSelection);
    const INT_PTR result = run(popup, [&] {
        // Three steps down lead from index 2 to 5, with one signal for each step. The rows are
        // filled again around France: Denmark at 4 is nearest above and Germany at 6 nearest
        // below.
        for (int i = 0; i < 3; ++i)
            m_driver.key(40);
        EXPECT_EQ(popup.selection(), 5);
        EXPECT_EQ(rowText(popup.rowsBelow()[0]), u"France");
        EXPECT_EQ(rowText(popup.rowsAbove()[0]), u"Denmark");
        EXPECT_EQ(rowText(popup.rowsBelow()[1]), u"Germany");
        ASSERT_EQ(recorder.selected.size(), 3u);
        EXPECT_EQ(recorder.selected.back(), popup.entry(5));

        // The third row above: back by three, the focus on OK, still open.
        popup.backButton().SetFocus();
        // Row ids above the centre are consecutive from the nearest upwards, so the first id plus
        // 2 is three entries back: 5 - 3 = 2, Croatia. The focus was put on back beforehand, so
        // finding it on OK afterwards shows that the tap moved it.
        ASSERT_TRUE(m_driver.tapControl(static_cast<int>(CSimplePopup::kFirstRowAboveId + 2)));
        EXPECT_EQ(popup.selection(), 2);
        EXPECT_EQ(UiDriver::focus(), popup.okButton().m_hWnd);
        EXPECT_TRUE(popup.ContinueModal());
        EXPECT_EQ(recorder.selected.back(), popup.entry(2));
        m_driver.key(13);
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_NE(popup.getResult(), nullptr);
    EXPECT_EQ(popup.getResult()->text, u"Croatia");
}

TEST_F(SimplePopupTest, SettingsKeyGoesToTheWindowBehindAndBackCancels)
{
    OwnerPage page(m_fixture.screen());
    ASSERT_TRUE(page.create());
    {
        CSimplePopup popup(&page);
        addCountries(popup);
        // The settings key ends the popup as a cancel, so the caller sees no result although the
        // key itself is passed on.
        EXPECT_EQ(run(popup, [&] { m_driver.key(197); }), IDCANCEL);
        EXPECT_EQ(popup.getResult(), nullptr);
    }
    // The hot key is checked only after the message loop has run idle, when anything queued for
    // the page has been delivered.
    m_driver.runUntilIdle();
    ASSERT_EQ(page.hotKeys.size(), 1u);
    // The key code arrives both as the id and as the virtual key.
    EXPECT_EQ(page.hotKeys[0].first, 197u);
    EXPECT_EQ(page.hotKeys[0].second, 197u);

    CSimplePopup popup(&page);
    addCountries(popup);
    EXPECT_EQ(run(popup, [&] { m_driver.key(195); }), IDCANCEL);
    EXPECT_EQ(popup.getResult(), nullptr);
    m_driver.runUntilIdle();
    // Still the one hot key from the first popup: the back key cancels without being handed on.
    EXPECT_EQ(page.hotKeys.size(), 1u);
}

TEST_F(SimplePopupTest, UpMovesTheSelectionOnlyFromOk)
{
    CSimplePopup popup(nullptr);
    addCountries(popup);
    SelectionRecorder recorder;
    // Exactly one signal is expected at the end. Up at the top changes nothing, Down moves 0 to 1,
    // and the two keys pressed while back has the focus leave the selection alone.
    popup.selectionChanged().connect(&recorder, &SelectionRecorder::onSelection);
    run(popup, [&] {
        m_driver.key(38); // at the top: nothing
        EXPECT_EQ(popup.selection(), 0);
        m_driver.key(40);
        popup.backButton().SetFocus();
        m_driver.key(38); // from back: a focus move, and back has no neighbour
        EXPECT_EQ(popup.selection(), 1);
        EXPECT_EQ(UiDriver::focus(), popup.backButton().m_hWnd);
        // Down is bound to the focus just as Up is: from back it does not move the selection.
        m_driver.key(40);
        EXPECT_EQ(popup.selection(), 1);
    });
    EXPECT_EQ(recorder.selected.size(), 1u);
}

TEST_F(SimplePopupTest, LayoutWithoutRowHeightOpensWithoutRowsAndOkChooses)
{
    // The list and OK are placed, the rows have no height.
    ASSERT_TRUE(m_fixture.root().writeFile(m_fixture.host().layout + u"norowslt.ini",
        "[listbox]\r\nx=2\r\ny=36\r\ncx=236\r\ncy=280\r\n[okbutton]\r\ncx=44\r\ncy=40\r\n"));
    CSimplePopup popup(nullptr);
    popup.setLayoutFile(u"norowslt.ini");
    addCountries(popup);
    popup.setSelection(3);
    const INT_PTR result = run(popup, [&] {
        EXPECT_TRUE(popup.rowsAbove().empty());
        // The centre is always made, even when no other row is; it is the only place where the
        // moves can be seen. Down takes it from Czechia at 3 to Denmark at 4.
        ASSERT_EQ(popup.rowsBelow().size(), 1u);
        EXPECT_EQ(rowText(popup.rowsBelow()[0]), u"Czechia");
        m_driver.key(40);
        EXPECT_EQ(rowText(popup.rowsBelow()[0]), u"Denmark");
        ASSERT_TRUE(m_driver.tapControl(static_cast<int>(CSimplePopup::kOkId)));
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_NE(popup.getResult(), nullptr);
    EXPECT_EQ(popup.getResult()->text, u"Denmark");

    // No layout file at all: the popup still opens, and Back closes it.
    CSimplePopup bare(nullptr);
    bare.setLayoutFile(u"missinglt.ini");
    addCountries(bare);
    EXPECT_EQ(run(bare,
                  [&] {
                      EXPECT_TRUE(bare.rowsAbove().empty());
                      // Only the centre row remains, as in the layout without row heights.
                      EXPECT_EQ(bare.rowsBelow().size(), 1u);
                      m_driver.key(195);
                  }),
        IDCANCEL);
}

TEST_F(SimplePopupTest, EmptyListEndsWithOkAndNoResult)
{
    CSimplePopup popup(nullptr);
    const INT_PTR result = run(popup, [&] {
        // The centre row exists even for an empty list but is disabled. Return still ends the
        // popup with IDOK, so a caller must test getResult() for null and not rely on IDOK alone.
        EXPECT_FALSE(rowEnabled(popup.rowsBelow()[0]));
        m_driver.key(40);
        m_driver.key(13);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(popup.getResult(), nullptr);

    // Emptied by removing its entry (selection -1), then refilled: the
    // centre shows nothing until the selection moves onto the list.
    CSimplePopup refilled(nullptr);
    addTexts(refilled, { u"gone" });
    // Removing the only entry sets the selection to -1, and adding entries does not raise it
    // again. Counting from -1, below[1] is entry 0, so a stands under an empty centre until Down
    // moves the selection to 0.
    ASSERT_TRUE(refilled.removeEntry(0));
    addTexts(refilled, { u"a", u"b" });
    EXPECT_EQ(run(refilled,
                  [&] {
                      EXPECT_EQ(rowText(refilled.rowsBelow()[0]), u"");
                      EXPECT_FALSE(rowEnabled(refilled.rowsBelow()[0]));
                      EXPECT_EQ(rowText(refilled.rowsBelow()[1]), u"a");
                      m_driver.key(40);
                      EXPECT_EQ(rowText(refilled.rowsBelow()[0]), u"a");
                      m_driver.key(13);
                  }),
        IDOK);
    ASSERT_NE(refilled.getResult(), nullptr);
    EXPECT_EQ(refilled.getResult()->text, u"a");
}

TEST_F(SimplePopupTest, AtMostTenRowsOnEachSide)
{
    // Rows 4 design pixels high would leave room for far more than ten.
    ASSERT_TRUE(m_fixture.root().writeFile(m_fixture.host().layout + u"tinyrowslt.ini",
        "[listbox]\r\nx=0\r\ny=0\r\ncx=240\r\ncy=320\r\n[listboxitem]\r\ncx=190\r\ncy=4\r\n"
        "[okbutton]\r\ncx=44\r\ncy=20\r\n"));
    CSimplePopup popup(nullptr);
    popup.setLayoutFile(u"tinyrowslt.ini");
    for (int i = 0; i < 30; ++i)
        popup.addEntry(new ListEntry(u"entry"));
    // With 30 entries and selection 15 there are 15 entries before and 14 after, so it is the
    // limit of ten that ends the rows and not the list. The equal captions do no harm because the
    // checks go by index and id.
    popup.setSelection(15);
    run(popup, [&] {
        ASSERT_EQ(popup.rowsAbove().size(), 10u);
        // The list below is one longer because it also holds the centre.
        ASSERT_EQ(popup.rowsBelow().size(), 11u);
        EXPECT_EQ(popup.rowsAbove().back()->GetDlgCtrlID(), 1719);
        EXPECT_EQ(popup.rowsBelow().back()->GetDlgCtrlID(), 1731);
        // Id 1731 is the tenth row below the centre: 15 + 10 = 25. Id 1719 is the tenth above,
        // which leads back to 15. The row windows keep their ids while the entries shown in them
        // change.
        ASSERT_TRUE(m_driver.tapControl(1731));
        EXPECT_EQ(popup.selection(), 25);
        ASSERT_TRUE(m_driver.tapControl(1719));
        EXPECT_EQ(popup.selection(), 15);
    });
}

// The target popups' form: rename and delete below the column.
class RenameDeletePopup : public CSimplePopup {
public:
    explicit RenameDeletePopup(CWnd* parent)
        : CSimplePopup(parent)
    {
        // Set in the constructor, so the choice is made before DoModal creates and places the
        // controls.
        setRenameDelete(true);
    }
    int renames = 0;
    // The popup calls this when rename is tapped; here it only counts and leaves the popup open.
    void onRename() override { ++renames; }
};

TEST_F(SimplePopupTest, RenameAndDeleteShortenTheColumn)
{
    RenameDeletePopup popup(nullptr);
    addCountries(popup);
    run(popup, [&] {
        const RECT down = UiDriver::windowRect(popup.downButton().m_hWnd);
        const RECT rename = UiDriver::windowRect(popup.renameButton().m_hWnd);
        const RECT del = UiDriver::windowRect(popup.deleteButton().m_hWnd);
        EXPECT_EQ(UiDriver::text(popup.renameButton().m_hWnd), u"T");
        EXPECT_EQ(UiDriver::text(popup.deleteButton().m_hWnd), u"O");
        // The order from top to bottom is down, rename, delete. Edges may touch but not overlap,
        // which is why equality is allowed.
        EXPECT_LE(down.bottom, rename.top);
        EXPECT_LE(rename.bottom, del.top);
        EXPECT_GT(down.bottom, down.top);
        // Up and down take the column's whole width.
        EXPECT_EQ(down.right, UiDriver::windowRect(popup.upButton().m_hWnd).right);
        // In whole pixels, greater than the width less one means at least as wide: beside an OK
        // button of 44, a width of 44 passes and 43 fails.
        EXPECT_GT(down.right - down.left,
            UiDriver::windowRect(popup.okButton().m_hWnd).right
                - UiDriver::windowRect(popup.okButton().m_hWnd).left - 1);
        ASSERT_TRUE(m_driver.tapControl(static_cast<int>(CSimplePopup::kRenameId)));
        EXPECT_EQ(popup.renames, 1);
        EXPECT_TRUE(popup.ContinueModal());
    });
}

// SimplePopupTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SimplePopupScreenshotTest : public SimplePopupTest,
                                  public ::testing::WithParamInterface<ControlsScreenSize> {
protected:
    // GoogleTest sets the parameter before it constructs the test, so GetParam() can be used this
    // early to choose the screen.
    SimplePopupScreenshotTest()
        : SimplePopupTest(GetParam())
    {
    }
};

TEST_P(SimplePopupScreenshotTest, FifteenCountriesWithTheSecondSelected)
{
    CSimplePopup popup(nullptr);
    addCountries(popup);
    // Selection 1 leaves a single entry above the centre, so the shot shows a filled and an empty
    // row on that side.
    popup.setSelection(1);
    run(popup, [&] {
        m_driver.runUntilIdle();
        EXPECT_EQ(UiDriver::text(popup.backButton().m_hWnd), u"A");
        EXPECT_EQ(popup.titleLabel().text(), u"Please choose");
        EXPECT_EQ(rowText(popup.rowsAbove()[0]), u"Austria");
        EXPECT_EQ(rowText(popup.rowsAbove()[1]), u"");
        // The captions of the rows beside the centre stand in from the
        // centre's by 32 pixels of a 96-dpi screen: 64 on the 192-dpi one.
        const int indent = GetParam() == ControlsScreenSize::Large ? 64 : 32;
        // Rows are kept as CWnd pointers; the cast finds the button type that knows its indent,
        // and the null check catches a row of another kind.
        const auto* centre = dynamic_cast<const CSkinButtonWnd*>(popup.rowsBelow()[0].get());
        ASSERT_NE(centre, nullptr);
        for (const CWnd* row : { popup.rowsAbove()[0].get(), popup.rowsBelow()[1].get() }) {
            const auto* button = dynamic_cast<const CSkinButtonWnd*>(row);
            ASSERT_NE(button, nullptr);
            // The difference is compared and not the indent itself, so the centre's own indent may
            // change without breaking the test.
            EXPECT_EQ(button->shownTextIndent() - centre->shownTextIndent(), indent);
        }
        // Taken inside the steps because the popup is closed once run() gets control back.
        EXPECT_FALSE(m_fixture.screenshot("simplepopup").empty());
    });
}

INSTANTIATE_TEST_SUITE_P(Orientations, SimplePopupScreenshotTest,
    ::testing::Values(
        ControlsScreenSize::Portrait, ControlsScreenSize::Landscape, ControlsScreenSize::Large));

} // namespace
