// The edit popup: the list laid out for the input panel or the keypad, the
// two-stage OK with both match modes, the focus at the start and after Up
// and Down from the edit, input dropped during a search, the centre row,
// the field's notifications, a scripted walk through a list of towns,
// screenshots, and layout files with damaged boxes.
#include "controls/editpopup.h"
#include "controls/resolution.h"
#include "platform/mfc/winctl.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::ControlsFixture;
using testsupport::ControlsScreenSize;
using testsupport::UiDriver;

// Drives the edit popup through its modal loop with scripted taps, keys and typed characters, and
// checks list, selection, focus and result. A test picks the input method in the host's settings,
// builds a popup on them, adds entries and hands its steps to run(), which plays them while
// DoModal is blocking. Checks inside the steps therefore see the open popup, and checks after
// run() see the result it ended with. The last two suites repeat this in both screen sizes, for
// screenshots and for damaged layout files.
constexpr UINT kTapKey2 = CT9Keypad::kFirstKeyId + 1;
constexpr UINT kTapKey3 = CT9Keypad::kFirstKeyId + 2;
// Key ids run on from kFirstKeyId in digit order, so digit n has kFirstKeyId + n - 1: for 7 that
// is an offset of 6. Zero stands outside this rule and has its own id, kZeroKeyId.
constexpr UINT kTapKey7 = CT9Keypad::kFirstKeyId + 6;
// In the scripted walk this key ends the popup with IDCANCEL.
constexpr UINT kBackButtonKey = 195;
constexpr UINT kUpArrow = 38;
constexpr UINT kDownArrow = 40;

// Gives each entry the same string for both of its texts, so the centre row shows just what the
// result holds. The order of the towns matters, since the tests select and check entries by index.
void addTowns(CEditPopup& popup, std::initializer_list<const char16_t*> towns)
{
    for (const char16_t* town : towns)
        popup.addEntry(new ListEntry(town, town));
}

// Collects the entries passed to selectionChanged() in the order they arrive, so a test can count
// how often a search reports a change.
class SelectionLog : public SignalReceiver {
public:
    void onSelection(ListEntry* entry) { selected.push_back(entry); }
    std::vector<ListEntry*> selected;
};

class EditPopupTest : public ::testing::Test {
protected:
    explicit EditPopupTest(ControlsScreenSize size = ControlsScreenSize::Portrait)
        : m_fixture(size)
        , m_driver(m_fixture.ui())
    {
    }

    // A fatal failure in SetUp() makes gtest skip the test body, so no test runs on a fixture that
    // failed to start.
    void SetUp() override { ASSERT_TRUE(m_fixture.ok()) << m_fixture.error(); }

    // Writes the flag into the host's one settings object and returns a pointer to that object,
    // not a copy. Each popup needs its own call, as the value from the last call stays in force.
    IGeneralSettings* general(bool sipPanel)
    {
        m_fixture.host().general.sipPanel = sipPanel;
        return &m_fixture.host().general;
    }

    // Runs the popup with the steps; a popup the steps leave open ends
    // with -99.
    INT_PTR run(CEditPopup& popup, std::function<void()> steps)
    {
        // The steps have to be registered before DoModal(), which returns only when the popup has
        // ended. The two subclasses below declare no runtime class of their own, so they report
        // that of CEditPopup and are matched here as well.
        m_driver.onModal(RUNTIME_CLASS(CEditPopup), { [&popup, steps = std::move(steps)] {
            steps();
            // Steps that end in a closing OK or Back have already set the result, and this check
            // keeps it from being replaced. If the popup is still open, -99 ends it, so a test
            // that expected IDOK fails on the value and does not hang.
            if (UiDriver::modal() == &popup && popup.ContinueModal())
                popup.EndDialog(-99);
        } });
        return popup.DoModal();
    }

    void tapKeys(std::initializer_list<UINT> keys)
    {
        for (UINT key : keys) {
            // The step of 100 is short enough for repeated taps on one key to count as a series:
            // two taps on kTapKey2 give B, not two separate letters.
            m_driver.advance(100);
            // A failed ASSERT returns from this helper only; the steps that called it carry on
            // with their next line.
            ASSERT_TRUE(m_driver.tapControl(static_cast<int>(key)));
        }
    }

    // A control's rectangle in the popup's client coordinates.
    static RECT clientRect(const CWnd& popup, const CWnd& control)
    {
        RECT r = UiDriver::windowRect(control.m_hWnd);
        // A RECT holds left, top, right and bottom in a row, so its two corners can each be
        // converted in place as a POINT.
        ScreenToClient(popup.m_hWnd, reinterpret_cast<POINT*>(&r.left));
        ScreenToClient(popup.m_hWnd, reinterpret_cast<POINT*>(&r.right));
        return r;
    }

    static std::u16string textOf(const CEditPopup& popup) { return UiDriver::text(popup.edit()->m_hWnd); }
    static std::u16string resultText(const CEditPopup& popup)
    {
        // An absent result turns into a text no entry uses, so a comparison fails with a readable
        // message where reading through the null pointer would crash.
        return popup.getResult() ? popup.getResult()->text : u"(none)";
    }

    ControlsFixture m_fixture;
    UiDriver m_driver;
};

// With the input panel the list takes "listbox" and the keypad is hidden;
// without it the keypad shows in "sipsize" with spaced groups and the list
// shrinks to "listboxt9".
TEST_F(EditPopupTest, TheInputMethodChoosesListAndKeypad)
{
    for (bool sipPanel : { true, false }) {
        SCOPED_TRACE(sipPanel ? "input panel" : "keypad");
        CEditPopup popup(0, general(sipPanel), nullptr);
        addTowns(popup, { u"Bamberg", u"Hof" });
        run(popup, [&] {
            const RECT expected = sipPanel ? popup.listboxLabel().rect() : popup.listboxT9Label().rect();
            // Makes sure the label has a box at all, since the edges compared next would mean
            // little against an empty one.
            EXPECT_NE(expected.bottom, 0);
            // The up button sits at the top of the list and the down button at its bottom, so
            // these two edges together show which of the two boxes the list was given.
            EXPECT_EQ(clientRect(popup, popup.upButton()).top, expected.top);
            EXPECT_EQ(clientRect(popup, popup.downButton()).bottom, expected.bottom);
            EXPECT_EQ(UiDriver::visible(popup.keypad().key(kTapKey2).m_hWnd), !sipPanel);
            EXPECT_EQ(popup.keypad().visible(), !sipPanel);
            EXPECT_EQ(popup.keypad().letterSpacing(), sipPanel ? 0 : 1);
            EXPECT_EQ(popup.keypad().area().top, popup.sipSizeLabel().rect().top);
            // The edit sits above the centre row, framed by nothing else.
            const RECT edit = UiDriver::windowRect(popup.edit()->m_hWnd);
            // The first of the rows below the edit is the centre row, which shows the selected
            // entry.
            const RECT centre = UiDriver::windowRect(popup.rowsBelow().front()->m_hWnd);
            EXPECT_LT(edit.bottom, centre.top);
            EXPECT_GE(edit.bottom - edit.top, 16 - 2);
        });
    }
}

TEST_F(EditPopupTest, TheFirstOkSelectsTheFirstMatchInEitherMatchMode)
{
    struct Case {
        int matchMode;
        const char16_t* typed;
        std::u16string selected;
    };
    // Mode 0 matches the start of a name, mode 1 any part of it. For "ber", mode 0 passes over
    // Oberhof and stops at Berlin, while mode 1 stops at Oberhof, which comes earlier in the list.
    // The last two rows show that case is ignored, for umlauts too.
    for (const Case& c : { Case { 0, u"ber", u"Berlin" }, Case { 1, u"ber", u"Oberhof" },
             Case { 0, u"BER", u"Berlin" }, Case { 1, u"\u00fcr", u"W\u00dcRZBURG" } }) {
        SCOPED_TRACE(c.matchMode);
        CEditPopup popup(c.matchMode, general(true), nullptr);
        // Aachen comes first and matches none of the typed texts, so a search that left the
        // selection on the first entry would be noticed.
        addTowns(popup, { u"Aachen", u"Oberhof", u"Berlin", u"W\u00dcRZBURG" });
        SelectionLog changes;
        popup.selectionChanged().connect(&changes, &SelectionLog::onSelection);
        const INT_PTR result = run(popup, [&] {
            m_driver.type(c.typed);
            // This flag is what makes the next OK search the list; without a change in the text,
            // OK closes the popup.
            EXPECT_TRUE(popup.textChanged());
            ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
            EXPECT_TRUE(popup.ContinueModal());
            EXPECT_EQ(popup.typedText(), c.typed);
            EXPECT_EQ(popup.entry(popup.selection())->text, c.selected);
            EXPECT_EQ(UiDriver::text(popup.rowsBelow().front()->m_hWnd), c.selected);
            // With the focus on OK after a hit, the same button can be pressed again to confirm.
            EXPECT_EQ(UiDriver::focus(), popup.okButton().m_hWnd);
            // One search must report one change, however many entries it passed on its way to the
            // match.
            EXPECT_EQ(changes.selected.size(), 1u);
            ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(resultText(popup), c.selected);
    }
}

TEST_F(EditPopupTest, NoMatchKeepsTheSelectionAndTheFocusGoesBackToTheEdit)
{
    CEditPopup popup(0, general(true), nullptr);
    addTowns(popup, { u"Bamberg", u"Berlin", u"Hof" });
    // Index 1 differs from the first entry, so the check below can tell a kept selection from one
    // that was reset to the start.
    popup.setSelection(1);
    const INT_PTR result = run(popup, [&] {
        m_driver.type(u"xyz");
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
        EXPECT_TRUE(popup.ContinueModal());
        EXPECT_EQ(popup.selection(), 1);
        EXPECT_EQ(UiDriver::focus(), popup.edit()->m_hWnd);
        // The list may still be chosen from.
        EXPECT_TRUE(popup.listValid());
        // The failed search has used up the change in the text. As nothing was typed since, this
        // OK accepts the kept selection and closes the popup, although "xyz" is still in the edit.
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(resultText(popup), u"Berlin");
}

TEST_F(EditPopupTest, OkWithoutTypingChoosesAtOnce)
{
    CEditPopup popup(0, general(true), nullptr);
    addTowns(popup, { u"Bamberg", u"Berlin" });
    popup.setSelection(1);
    // The text is untouched, so there is no search stage and a single OK returns the entry at
    // index 1.
    const INT_PTR result = run(popup, [&] { ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId)); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(resultText(popup), u"Berlin");
}

TEST_F(EditPopupTest, TheFocusStartsInTheEditOnlyForShortLists)
{
    for (int count : { 0, 1, 2 }) {
        SCOPED_TRACE(count);
        CEditPopup popup(0, general(false), nullptr);
        for (int i = 0; i < count; ++i)
            popup.addEntry(new ListEntry(u"x", u"x"));
        run(popup, [&] {
            // With no entry or one entry the edit has the focus, and from two entries on OK has
            // it. The list counts as valid as soon as it holds one entry.
            EXPECT_EQ(UiDriver::focus(), count < 2 ? popup.edit()->m_hWnd : popup.okButton().m_hWnd);
            EXPECT_EQ(popup.listValid(), count > 0);
        });
    }
}

TEST_F(EditPopupTest, UpAndDownFromTheEditMoveToOkAndTheSelection)
{
    CEditPopup popup(0, general(true), nullptr);
    addTowns(popup, { u"Bamberg", u"Bayreuth", u"Berlin", u"Bernau", u"Hof" });
    popup.setSelection(2);
    run(popup, [&] {
        popup.edit()->SetFocus();
        // The arrows move from the selected entry and do not search for the pending text: a search
        // for "b" would stop at Bamberg, index 0, while Up goes from 2 to 1.
        m_driver.type(u"b");
        m_driver.key(kUpArrow);
        EXPECT_EQ(UiDriver::focus(), popup.okButton().m_hWnd);
        EXPECT_EQ(popup.selection(), 1);
        // Up has moved the focus to OK, so it has to be put back before Down can be tried from the
        // edit.
        popup.edit()->SetFocus();
        m_driver.key(kDownArrow);
        EXPECT_EQ(UiDriver::focus(), popup.okButton().m_hWnd);
        EXPECT_EQ(popup.selection(), 2);
        // From OK the keys move the selection as in the simple popup.
        m_driver.key(kDownArrow);
        EXPECT_EQ(popup.selection(), 3);
    });
}

// A filter that takes long enough for the driver to tap and type: the tap on
// the down button and the character queued meanwhile are dropped.
class SlowFilterPopup : public CEditPopup {
public:
    using CEditPopup::CEditPopup;

    // Queues a tap and a character and then runs the real search. This stands in for input that
    // arrives while a long search keeps the popup from handling messages.
    void filter() override
    {
        const HWND down = downButton().m_hWnd;
        // Posted and not sent, since a sent message would be handled at once, before the search
        // starts, and would not be waiting in the queue as real input does.
        PostMessageW(down, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(2, 2));
        PostMessageW(down, WM_LBUTTONUP, 0, MAKELONG(2, 2));
        PostMessageW(edit()->m_hWnd, WM_CHAR, u'x', 1);
        CEditPopup::filter();
    }
};

TEST_F(EditPopupTest, InputGivenDuringTheSearchIsDropped)
{
    SlowFilterPopup popup(0, general(true), nullptr);
    addTowns(popup, { u"Bamberg", u"Berlin", u"Hof" });
    run(popup, [&] {
        m_driver.type(u"be");
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
        // Gives any message that outlived the search the chance to arrive before the checks.
        m_driver.runUntilIdle();
        // The search for "be" ends on Berlin, index 1. Had the queued tap come through, the
        // selection would be 2, and the queued character would have made the text "bex".
        EXPECT_EQ(popup.selection(), 1);
        EXPECT_EQ(textOf(popup), u"be");
        // The buttons must work again afterwards; dropping input may last only as long as the
        // search does.
        EXPECT_TRUE(UiDriver::enabled(popup.okButton().m_hWnd));
        EXPECT_TRUE(UiDriver::enabled(popup.downButton().m_hWnd));
    });
}

TEST_F(EditPopupTest, TheCentreRowShowsText2AndChooses)
{
    CEditPopup popup(0, general(true), nullptr);
    // The first text is the one the result is compared with, the second is the one shown. The line
    // break in it makes the centre row show two lines.
    popup.addEntry(new ListEntry(u"Hof", u"Hof (Saale)\nBavaria"));
    popup.addEntry(new ListEntry(u"Bonn", u"Bonn"));
    const INT_PTR result = run(popup, [&] {
        const HWND centre = popup.rowsBelow().front()->m_hWnd;
        EXPECT_EQ(UiDriver::text(centre), u"Hof (Saale)\nBavaria");
        const RECT r = UiDriver::windowRect(centre);
        // The tap lands 3 pixels above the lower edge, far from the first line of text, to show
        // that the row reacts near its border too. It selects and closes in one go, with no OK.
        m_driver.tap((r.left + r.right) / 2, r.bottom - 3);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(resultText(popup), u"Hof");
}

// The edit's notifications as its popup sees them.
class NotifiedPopup : public CEditPopup {
public:
    using CEditPopup::CEditPopup;
    // Codes the edit sent through WM_COMMAND, in order of arrival.
    std::vector<WORD> editCodes;
    int changedMessages = 0;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // WM_COMMAND carries the control id in the low word and the notification code in the high
        // word. Code 0, which is BN_CLICKED, is left out of the log.
        if (LOWORD(wParam) == kEditId && HIWORD(wParam) != BN_CLICKED)
            editCodes.push_back(HIWORD(wParam));
        return CEditPopup::OnCommand(wParam, lParam);
    }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        // Counts the message and lets the base class handle it as usual, so watching the popup
        // does not alter how it behaves.
        if (message == kEditChangedMessage)
            ++changedMessages;
        return CEditPopup::OnMessage(message, wParam, lParam, result);
    }
};

TEST_F(EditPopupTest, TheFieldKeepsItsFocusNotificationsAndReportsEachCharacter)
{
    NotifiedPopup popup(0, general(true), nullptr);
    addTowns(popup, { u"Bamberg", u"Hof" });
    run(popup, [&] {
        // The focus enters, leaves and enters the edit again, so that both a gain and a loss would
        // show up in the log if the field passed them on.
        popup.edit()->SetFocus();
        popup.okButton().SetFocus();
        popup.edit()->SetFocus();
        m_driver.type(u"ho");
        // Two typed characters give two messages, one for each.
        EXPECT_EQ(popup.changedMessages, 2);
        EXPECT_TRUE(popup.textChanged());
        for (WORD code : popup.editCodes) {
            EXPECT_NE(code, EN_SETFOCUS);
            EXPECT_NE(code, EN_KILLFOCUS);
        }
    });
}

// The walk a driver takes through a list of towns: the keypad's taps, then
// the input panel's typing, the keys, and Back.
TEST_F(EditPopupTest, ScriptedWalkThroughTowns)
{
    // The type deduced here is the initializer_list that addTowns() takes. Its strings live as
    // long as this variable, so both blocks can fill their popup from it.
    const auto towns = { u"Bamberg", u"Bayreuth", u"Berlin", u"Bernau", u"Hof" };
    {
        CEditPopup popup(0, general(false), nullptr);
        addTowns(popup, towns);
        const INT_PTR result = run(popup, [&] {
            // Two taps on 2 give B, two on 3 give E and three on 7 give R. Moving to another key
            // finishes the letter before it.
            tapKeys({ kTapKey2, kTapKey2, kTapKey3, kTapKey3, kTapKey7, kTapKey7, kTapKey7 });
            EXPECT_EQ(textOf(popup), u"BER");
            ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
            // Bamberg and Bayreuth do not begin with BER, and Berlin stands before Bernau, so
            // Berlin is the first match.
            EXPECT_EQ(popup.entry(popup.selection())->text, u"Berlin");
            EXPECT_TRUE(popup.ContinueModal());
            ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(resultText(popup), u"Berlin");
    }
    {
        CEditPopup popup(0, general(true), nullptr);
        addTowns(popup, towns);
        const INT_PTR result = run(popup, [&] {
            m_driver.type(u"hof");
            ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
            EXPECT_EQ(popup.entry(popup.selection())->text, u"Hof");
            popup.edit()->SetFocus();
            m_driver.key(kUpArrow);
            EXPECT_EQ(UiDriver::focus(), popup.okButton().m_hWnd);
            // The search had stopped at Hof, index 4, and Up from the edit goes one entry back to
            // index 3.
            EXPECT_EQ(popup.entry(popup.selection())->text, u"Bernau");
            // Back discards the choice: an entry is selected at this point, yet the popup returns
            // no result.
            m_driver.key(kBackButtonKey);
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(popup.getResult(), nullptr);
    }
}

// Adds the screen size as a test parameter to the plain fixture, keeping its helpers.
class EditPopupScreenshotTest : public EditPopupTest,
                                public ::testing::WithParamInterface<ControlsScreenSize> {
protected:
    // GetParam() may be used this early because gtest sets the parameter before it constructs the
    // test object, and the function is static.
    EditPopupScreenshotTest()
        : EditPopupTest(GetParam())
    {
    }
};

TEST_P(EditPopupScreenshotTest, KeypadDigitsAndPanel)
{
    const auto towns = { u"Bamberg", u"Bayreuth", u"Berlin", u"Bernau", u"Hof", u"Ingolstadt", u"Jena" };
    {
        CEditPopup popup(0, general(false), nullptr);
        addTowns(popup, towns);
        popup.setSelection(2);
        run(popup, [&] {
            tapKeys({ kTapKey2, kTapKey2 });
            EXPECT_EQ(UiDriver::text(popup.keypad().letterField().m_hWnd), u"A B C 2 ");
            // The mark is an index into the text with its spaces: in "A B C 2 " the A is at 0 and
            // the B at 2, which is the letter two taps arrive at.
            EXPECT_EQ(popup.keypad().letterField().markIndex(), 2);
            EXPECT_FALSE(m_fixture.screenshot("editpopup-keypad").empty());
        });
    }
    {
        CEditPopup popup(0, general(false), nullptr);
        addTowns(popup, towns);
        // Set before the popup runs, so that it opens in digit mode.
        popup.setStartInDigits(true);
        run(popup, [&] {
            EXPECT_TRUE(popup.keypad().digitMode());
            // In digit mode one tap enters the digit itself, so these two give "07" with no series
            // of taps.
            tapKeys({ CT9Keypad::kZeroKeyId, kTapKey7 });
            EXPECT_EQ(textOf(popup), u"07");
            EXPECT_TRUE(UiDriver::visible(popup.keypad().key(CT9Keypad::kZeroKeyId).m_hWnd));
            EXPECT_FALSE(m_fixture.screenshot("editpopup-digits").empty());
        });
    }
    {
        CEditPopup popup(0, general(true), nullptr);
        addTowns(popup, towns);
        popup.setSelection(2);
        run(popup, [&] {
            m_driver.type(u"Ber");
            EXPECT_FALSE(UiDriver::visible(popup.keypad().key(kTapKey2).m_hWnd));
            EXPECT_FALSE(m_fixture.screenshot("editpopup-panel").empty());
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations, EditPopupScreenshotTest,
    ::testing::Values(ControlsScreenSize::Portrait, ControlsScreenSize::Landscape));

class EditPopupDamagedLayoutTest : public EditPopupTest,
                                   public ::testing::WithParamInterface<ControlsScreenSize> {
protected:
    EditPopupDamagedLayoutTest()
        : EditPopupTest(GetParam())
    {
    }
};

// Every box of the layout file damaged at once, as a hostile file may: the
// popup still shows its list, edit and OK on the screen and answers, with
// either input method.
TEST_P(EditPopupDamagedLayoutTest, ShowsAndAnswersWhateverItsBoxes)
{
    const std::u16string file = m_fixture.host().layout + u"EditPopupLt.ini";
    // Read before the loop below overwrites the file, because one of the damaged versions is cut
    // from the shipped text.
    const std::string shipped = m_fixture.root().readFile(file).value_or("");
    ASSERT_FALSE(shipped.empty());
    // Builds a layout text in which all nine sections get the same four values. A null value
    // leaves its key out altogether, which is how the kind without y and cy is made.
    const auto boxes = [](const char* x, const char* y, const char* cx, const char* cy) {
        std::string text;
        for (const char* section : { "title", "back", "listbox", "listboxt9", "listboxitem",
                 "listboxcenteritem", "listboxbutton", "okbutton", "sipsize" }) {
            text += std::string("[") + section + "]\r\n";
            for (const auto& [key, value] : { std::pair { "x", x }, std::pair { "y", y },
                     std::pair { "cx", cx }, std::pair { "cy", cy } })
                if (value)
                    text += std::string(key) + "=" + value + "\r\n";
        }
        return text;
    };
    // The kinds cover empty, negative, unreadable, missing and oversized boxes. 2147483647 is the
    // largest 32-bit int, and if the hexadecimal text is read as a number, x plus cx goes beyond
    // that limit.
    const std::pair<const char*, std::string> kinds[] = {
        { "sizes 0", boxes("10", "10", "0", "0") },
        { "sizes -50", boxes("10", "10", "-50", "-50") },
        { "not numbers", boxes("abc", "abc", "abc", "abc") },
        { "hexadecimal", boxes("0x7fffffff", "0x7fffffff", "0x7fffffff", "0x7fffffff") },
        { "all -1000", boxes("-1000", "-1000", "-1000", "-1000") },
        { "off the screen", boxes("5000", "5000", "50", "50") },
        { "no y and cy", boxes("10", nullptr, "50", nullptr) },
        { "8000 x 8000", boxes("0", "0", "8000", "8000") },
        { "largest", boxes("0", "0", "2147483647", "2147483647") },
        { "cut in the middle", shipped.substr(0, shipped.size() / 2) },
    };
    const int width = theResolution().screenWidth();
    const int height = theResolution().screenHeight();
    // Asks for a visible window with a real area that lies wholly on the screen. The right and
    // bottom of a RECT are exclusive, so they may equal the width and height.
    const auto onScreen = [&](const CWnd& w) {
        const RECT r = UiDriver::windowRect(w.m_hWnd);
        return UiDriver::visible(w.m_hWnd) && r.right > r.left && r.bottom > r.top && r.left >= 0
            && r.top >= 0 && r.right <= width && r.bottom <= height;
    };
    for (const auto& [what, content] : kinds) {
        for (bool sipPanel : { true, false }) {
            SCOPED_TRACE(std::string(what) + (sipPanel ? ", input panel" : ", keypad"));
            // Written before the popup is built, so it finds the damaged boxes whenever it loads
            // its layout.
            ASSERT_TRUE(m_fixture.root().writeFile(file, content));
            CEditPopup popup(0, general(sipPanel), nullptr);
            addTowns(popup, { u"Bamberg", u"Bayreuth", u"Berlin", u"Hof" });
            const INT_PTR result = run(popup, [&] {
                EXPECT_TRUE(onScreen(popup.okButton()));
                // The pointer is tested first, so a popup without an edit fails the check and does
                // not crash the test.
                EXPECT_TRUE(popup.edit() && onScreen(*popup.edit()));
                if (!sipPanel) {
                    EXPECT_TRUE(onScreen(popup.keypad().key(kTapKey2)));
                }
                m_driver.type(u"Ber");
                // The first OK searches for "Ber" and selects Berlin, the second accepts it. Both
                // taps need a button that can still be hit after the layout was damaged.
                EXPECT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
                EXPECT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
            });
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(resultText(popup), u"Berlin");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations, EditPopupDamagedLayoutTest,
    ::testing::Values(ControlsScreenSize::Portrait, ControlsScreenSize::Landscape));

} // namespace
