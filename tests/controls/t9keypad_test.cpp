// The T9 keypad inside an edit popup, on the virtual clock: multi-tap
// through a key's letter group, the commit after a pause, digit mode, the
// clearing after a search that found nothing, backspace, the German and
// English groups of the demo device, groups that are empty or longer than
// a byte can count, the captions, the letter field and the key layout.
#include "controls/editpopup.h"
#include "controls/t9keypad.h"
#include "foundation/profile.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::ControlsFixture;
using testsupport::ControlsScreenSize;
using testsupport::UiDriver;

// Taps the keys of the keypad in a CEditPopup and checks the text, the letter field and the keys'
// captions and places. A test builds a popup on the fixture's host settings and passes its steps
// to run(), which carries them out while DoModal is running. Inside the steps press() moves the
// virtual clock and then taps, so the multi-tap timing is exact and needs no real waiting. Tests
// that want other letter groups write them to the host's t9 array before they build the popup.
constexpr UINT kKey1 = CT9Keypad::kFirstKeyId;
// The ids of the digit keys follow each other, so key n has the id kKey1 + n - 1, while its group
// is t9[n - 1].
constexpr UINT kKey2 = kKey1 + 1;
constexpr UINT kKey3 = kKey1 + 2;
constexpr UINT kKey7 = kKey1 + 6;
constexpr UINT kMode = CT9Keypad::kModeKeyId;
constexpr UINT kZero = CT9Keypad::kZeroKeyId;
constexpr UINT kBack = CT9Keypad::kBackspaceId;

// The right and bottom edges are exclusive: rectangles that merely touch, such as 0 to 10 and 10
// to 20, do not overlap.
bool overlaps(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A key press that many milliseconds after the one before.
struct Press {
    // Counted before the tap, so a timer that runs out in this time fires before the key arrives.
    unsigned afterMs;
    UINT key;
};

class T9KeypadTest : public ::testing::Test {
protected:
    // The default size serves the plain tests; the layout tests below pass their parameter through
    // here.
    explicit T9KeypadTest(ControlsScreenSize size = ControlsScreenSize::Portrait)
        : m_fixture(size)
        , m_driver(m_fixture.ui())
    {
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running on a device that did not
        // start.
        ASSERT_TRUE(m_fixture.ok()) << m_fixture.error();
        // The popups are given a pointer to these settings, so this comes before any of them is
        // built.
        m_fixture.host().general.sipPanel = false;
    }

    // Runs an edit popup over two entries with the keypad; a popup the steps
    // leave open ends with -99.
    INT_PTR run(CEditPopup& popup, std::function<void()> steps)
    {
        // The steps are registered before DoModal because that call does not return until the
        // popup has ended. An ASSERT that fails inside the steps leaves just their lambda, so the
        // popup is still closed below and the test cannot hang in the modal loop.
        m_driver.onModal(RUNTIME_CLASS(CEditPopup), { [&popup, steps = std::move(steps)] {
            steps();
            if (UiDriver::modal() == &popup && popup.ContinueModal())
                popup.EndDialog(-99);
        } });
        return popup.DoModal();
    }

    void press(const std::vector<Press>& presses)
    {
        // A failed ASSERT here returns from press() alone; the calling steps go on to their own
        // checks.
        for (const Press& p : presses) {
            m_driver.advance(p.afterMs);
            ASSERT_TRUE(m_driver.tapControl(static_cast<int>(p.key))) << "key " << p.key;
        }
    }

    static std::u16string textOf(const CEditPopup& popup) { return UiDriver::text(popup.edit()->m_hWnd); }

    // Declared before the driver, which is built from its user interface.
    ControlsFixture m_fixture;
    UiDriver m_driver;
};

TEST_F(T9KeypadTest, KeySequencesOnTheClock)
{
    struct Case {
        const char* name;
        int spacing; // -1: the edit popup's own (1)
        std::vector<Press> presses;
        std::u16string text;
    };
    // With spacing 1 the group of key 2 is "A B C 2 ", so a press moves the index by 2 and the
    // fifth press wraps from 6 to 0. Two time limits show in the cases: a letter is committed
    // after 700 ms, but the group's position lives a little longer. A second press after 750 ms
    // therefore adds the next letter (AB), while after 800 ms the group starts over (AA).
    const std::vector<Case> cases = {
        { "three quick presses", -1, { { 0, kKey2 }, { 100, kKey2 }, { 100, kKey2 } }, u"C" },
        { "fourth gives the digit", -1, { { 0, kKey2 }, { 100, kKey2 }, { 100, kKey2 }, { 100, kKey2 } },
            u"2" },
        { "fifth wraps to the first", -1,
            { { 0, kKey2 }, { 100, kKey2 }, { 100, kKey2 }, { 100, kKey2 }, { 100, kKey2 } }, u"A" },
        { "without spacing", 0, { { 0, kKey2 }, { 100, kKey2 } }, u"B" },
        { "spacing skips the blanks", -1, { { 0, kKey2 }, { 600, kKey2 } }, u"B" },
        { "a pause commits, the window still steps", -1, { { 0, kKey2 }, { 750, kKey2 } }, u"AB" },
        { "the window closed starts the group again", -1, { { 0, kKey2 }, { 800, kKey2 } }, u"AA" },
        { "another key adds", -1, { { 0, kKey2 }, { 10, kKey3 } }, u"AD" },
        { "key 1 types the blank", -1, { { 0, kKey2 }, { 10, kKey1 }, { 10, kKey3 } }, u"A D" },
        { "digits", -1, { { 0, kMode }, { 10, kKey2 }, { 10, kKey2 }, { 10, kZero }, { 10, kKey7 } },
            u"2207" },
        { "backspace in letter mode", -1, { { 0, kKey2 }, { 10, kKey3 }, { 10, kBack } }, u"A" },
        { "backspace after a commit", -1, { { 0, kKey2 }, { 10, kKey3 }, { 1000, kBack } }, u"A" },
        { "backspace in digit mode", -1, { { 0, kMode }, { 10, kKey2 }, { 10, kKey3 }, { 10, kBack } },
            u"2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new popup per case, so no letter, mode or running timer carries over from the case
        // before.
        CEditPopup popup(0, &m_fixture.host().general, nullptr);
        popup.addEntry(new ListEntry(u"Aachen"));
        popup.addEntry(new ListEntry(u"Bonn"));
        run(popup, [&] {
            if (c.spacing >= 0)
                popup.keypad().setLetterSpacing(c.spacing);
            press(c.presses);
            EXPECT_EQ(textOf(popup), c.text);
        });
    }
}

TEST_F(T9KeypadTest, ThePauseCommitsAndHidesTheLetterField)
{
    CEditPopup popup(0, &m_fixture.host().general, nullptr);
    run(popup, [&] {
        CT9LetterField& field = popup.keypad().letterField();
        EXPECT_FALSE(UiDriver::visible(field.m_hWnd));
        // The second press moves the letter from A to B without adding one.
        press({ { 0, kKey2 }, { 100, kKey2 } });
        EXPECT_TRUE(UiDriver::visible(field.m_hWnd));
        EXPECT_EQ(UiDriver::text(field.m_hWnd), u"A B C 2 ");
        // Index 0 is A, 1 its blank and 2 the B.
        EXPECT_EQ(field.markIndex(), 2);
        // B is selected so that the next press replaces it.
        int from = 0;
        int to = 0;
        popup.edit()->GetSel(from, to);
        EXPECT_EQ(from, 0);
        EXPECT_EQ(to, 1);
        // The pause counts from the last press, not the first: the field is still there 799 ms
        // after the first press and goes 700 ms after the second.
        m_driver.advance(699);
        EXPECT_TRUE(UiDriver::visible(field.m_hWnd));
        m_driver.advance(1);
        EXPECT_FALSE(UiDriver::visible(field.m_hWnd));
        popup.edit()->GetSel(from, to);
        // The commit drops the selection and puts the caret behind the B, so the next letter is
        // added instead of replacing it.
        EXPECT_EQ(from, 1);
        EXPECT_EQ(to, 1);
    });
}

TEST_F(T9KeypadTest, AfterASearchThatFoundNothingAKeyStartsANewText)
{
    CEditPopup popup(0, &m_fixture.host().general, nullptr);
    popup.addEntry(new ListEntry(u"Aachen"));
    popup.addEntry(new ListEntry(u"Bamberg"));
    popup.addEntry(new ListEntry(u"Hof"));
    run(popup, [&] {
        press({ { 0, kKey7 } }); // P: no entry begins with it
        m_driver.advance(1000);
        // OK runs the search here and leaves the popup open, so typing can go on.
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
        EXPECT_EQ(UiDriver::focus(), popup.edit()->m_hWnd);
        EXPECT_EQ(popup.keypad().searchState(), 0);
        press({ { 10, kKey2 } });
        // The P of the failed search is gone; without the clearing the text would be PA.
        EXPECT_EQ(textOf(popup), u"A");
        // A search that found the text leaves it for the next key.
        m_driver.advance(1000);
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
        // Aachen begins with A, so the state is 1 and the D is added to the text.
        EXPECT_EQ(popup.keypad().searchState(), 1);
        press({ { 10, kKey3 } });
        EXPECT_EQ(textOf(popup), u"AD");
    });
}

TEST_F(T9KeypadTest, BackspaceAfterAFailedSearchKeepsTheText)
{
    CEditPopup popup(0, &m_fixture.host().general, nullptr);
    popup.addEntry(new ListEntry(u"Bamberg"));
    popup.addEntry(new ListEntry(u"Hof"));
    run(popup, [&] {
        // Types PD, with which no entry begins.
        press({ { 0, kKey7 }, { 10, kKey3 } });
        m_driver.advance(1000);
        ASSERT_TRUE(m_driver.tapControl(CSimplePopup::kOkId));
        press({ { 10, kBack } });
        // The clearing waits for a letter: backspace takes off the D alone and leaves the P to be
        // corrected.
        EXPECT_EQ(textOf(popup), u"P");
    });
}

// The demo device's own groups, as the shell hands them over: the blank of
// the file's "*", and the umlauts and sharp s in the 8-bit code page.
TEST_F(T9KeypadTest, TheDevicesGermanAndEnglishGroupsTypeUmlautsAndSharpS)
{
    const std::u16string file = m_fixture.screen().programFolder() + u"\\T9Values.ini";
    // In key order, because the index of a name is also the index of its group in t9.
    static const char16_t* const kNames[9]
        = { u"ONE", u"TWO", u"THREE", u"FOUR", u"FIVE", u"SIX", u"SEVEN", u"EIGHT", u"NINE" };
    // Both sections have to pass the same checks, so the umlaut and the sharp s are expected in
    // the English groups too.
    for (const char16_t* section : { u"GermanT9Values", u"EnglishT9Values" }) {
        SCOPED_TRACE(std::string(section, section + std::char_traits<char16_t>::length(section)).c_str());
        for (std::size_t i = 0; i < 9; ++i) {
            std::u16string value;
            ProfileReadString(value, section, kNames[i], file.c_str(), u"");
            for (char16_t& ch : value)
                if (ch == u'*')
                    ch = u' ';
            m_fixture.host().t9[i] = value;
        }
        CEditPopup popup(0, &m_fixture.host().general, nullptr);
        run(popup, [&] {
            // The blank of key 1 is shown as two underscores. The caption of key 7 stops at the
            // letters PQRS although its group goes on to the sharp s.
            EXPECT_EQ(UiDriver::text(popup.keypad().key(kKey1).m_hWnd), u"__");
            EXPECT_EQ(UiDriver::text(popup.keypad().key(kKey7).m_hWnd), u"PQRS");
            // The umlaut comes fourth in the group of key 2, after A, B and C.
            press({ { 0, kKey2 }, { 100, kKey2 }, { 100, kKey2 }, { 100, kKey2 } });
            EXPECT_EQ(textOf(popup), u"\u00c4");
            // The 1000 ms commit the umlaut before the new key; the fifth press then reaches the
            // sharp s behind P, Q, R and S.
            press({ { 1000, kKey7 }, { 100, kKey7 }, { 100, kKey7 }, { 100, kKey7 }, { 100, kKey7 } });
            EXPECT_EQ(textOf(popup), u"\u00c4\u00df");
            // The first press gives the blank and the second replaces it with the 1, so no blank
            // is left in the text.
            press({ { 1000, kKey1 }, { 100, kKey1 } });
            EXPECT_EQ(textOf(popup), u"\u00c4\u00df1");
        });
    }
}

TEST_F(T9KeypadTest, AKeyWithAnEmptyGroupTypesNothing)
{
    // Index 1 is key 2.
    m_fixture.host().t9[1] = u"";
    CEditPopup popup(0, &m_fixture.host().general, nullptr);
    run(popup, [&] {
        EXPECT_EQ(UiDriver::text(popup.keypad().key(kKey2).m_hWnd), u"");
        // The D is committed by the pause before key 2 is tapped, and both taps have to leave it
        // as it is.
        press({ { 0, kKey3 }, { 1000, kKey2 }, { 100, kKey2 } });
        EXPECT_EQ(textOf(popup), u"D");
        EXPECT_EQ(UiDriver::text(popup.keypad().letterField().m_hWnd), u"");
        // Digits still come.
        press({ { 1000, kMode }, { 10, kKey2 } });
        EXPECT_EQ(textOf(popup), u"D2");
    });
}

// 200 letters are 400 with the popup's spacing: the index passes 127 and
// must neither wrap negative nor leave the group.
TEST_F(T9KeypadTest, ALongGroupStepsToItsEndAndBackToTheStart)
{
    std::u16string group;
    for (int i = 0; i < 200; ++i)
        group += static_cast<char16_t>(0x100 + i);
    // Set before the popup is built, like the groups in the tests above.
    m_fixture.host().t9[1] = group;
    CEditPopup popup(0, &m_fixture.host().general, nullptr);
    run(popup, [&] {
        // At 10 ms apart no press is committed, so the text stays one letter long and changes with
        // the press. Press i stands at index 2 * i: i = 64 gives 128, the first beyond a signed
        // byte, and i = 199 gives 398, beyond an unsigned one.
        for (int i = 0; i < 200; ++i) {
            press({ { 10, kKey2 } });
            ASSERT_EQ(textOf(popup), std::u16string(1, static_cast<char16_t>(0x100 + i))) << "press " << i;
        }
        // The 201st press leaves the end of the group and returns to its first letter.
        press({ { 10, kKey2 } });
        EXPECT_EQ(textOf(popup), std::u16string(1, char16_t(0x100)));
    });
}

TEST_F(T9KeypadTest, CaptionsAndKeyZeroFollowTheMode)
{
    CEditPopup popup(0, &m_fixture.host().general, nullptr);
    run(popup, [&] {
        CT9Keypad& keypad = popup.keypad();
        // In the order of the ids: keys 1 to 9, then mode, 0 and backspace. The mode key names the
        // mode it leads to, 123 among letters and abc among digits.
        const std::vector<std::u16string> letters
            = { u"__", u"ABC", u"DEF", u"GHI", u"JKL", u"MNO", u"PQRS", u"TUV", u"WXYZ", u"123", u"0", u"C" };
        for (UINT id = kKey1; id <= kBack; ++id)
            EXPECT_EQ(UiDriver::text(keypad.key(id).m_hWnd), letters[id - kKey1]) << id;
        // Key 0 has its caption all the time but is hidden while letters are typed.
        EXPECT_FALSE(UiDriver::visible(keypad.key(kZero).m_hWnd));
        EXPECT_TRUE(UiDriver::visible(keypad.key(kKey1).m_hWnd));
        press({ { 0, kMode } });
        EXPECT_TRUE(keypad.digitMode());
        EXPECT_EQ(UiDriver::text(keypad.key(kKey7).m_hWnd), u"7");
        EXPECT_EQ(UiDriver::text(keypad.key(kMode).m_hWnd), u"abc");
        EXPECT_TRUE(UiDriver::visible(keypad.key(kZero).m_hWnd));
        press({ { 10, kMode } });
        EXPECT_EQ(UiDriver::text(keypad.key(kKey7).m_hWnd), u"PQRS");
        EXPECT_FALSE(UiDriver::visible(keypad.key(kZero).m_hWnd));
    });
}

// Adds the parameter to the shared fixture, so run() and press() work here unchanged.
class T9KeypadLayoutTest : public T9KeypadTest, public ::testing::WithParamInterface<ControlsScreenSize> {
protected:
    T9KeypadLayoutTest()
        : T9KeypadTest(GetParam())
    {
    }
};

// The keys of the shipped layouts: at least 20 x 20, wide enough for their
// captions, inside the screen,
// clear of each other and of the list; four rows in portrait, a fourth
// column with backspace, mode and 0 in landscape.
TEST_P(T9KeypadLayoutTest, KeysOfTheShippedLayout)
{
    CEditPopup popup(0, &m_fixture.host().general, nullptr);
    run(popup, [&] {
        CT9Keypad& keypad = popup.keypad();
        // Every caption fits its key: none is shortened with dots.
        m_driver.runUntilIdle();
        // Key 0 is left out because it is still hidden at this point.
        for (UINT id = kKey1; id <= kBack; ++id)
            if (id != kZero) {
                EXPECT_EQ(keypad.key(id).shownText(), UiDriver::text(keypad.key(id).m_hWnd)) << id;
            }
        keypad.toggleMode(); // key 0 shows
        const int width = m_fixture.screen().width();
        const int height = m_fixture.screen().height();
        // The first twelve entries are the keys, at index id - kKey1. The letter field, edit, OK
        // and down button follow as 12 to 15, which is how the numbers in a failure message are
        // read.
        std::vector<RECT> rects;
        for (UINT id = kKey1; id <= kBack; ++id) {
            const RECT r = UiDriver::windowRect(keypad.key(id).m_hWnd);
            EXPECT_TRUE(UiDriver::visible(keypad.key(id).m_hWnd)) << id;
            EXPECT_GE(r.right - r.left, 20) << id;
            EXPECT_GE(r.bottom - r.top, 20) << id;
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height) << id;
            rects.push_back(r);
        }
        // The letter field counts although it is hidden now, since it appears beside the keys as
        // soon as one is pressed.
        rects.push_back(UiDriver::windowRect(keypad.letterField().m_hWnd));
        rects.push_back(UiDriver::windowRect(popup.edit()->m_hWnd));
        rects.push_back(UiDriver::windowRect(popup.okButton().m_hWnd));
        rects.push_back(UiDriver::windowRect(popup.downButton().m_hWnd));
        // Starting b behind a compares a pair once and keeps a rectangle from being held against
        // itself.
        for (std::size_t a = 0; a < rects.size(); ++a)
            for (std::size_t b = a + 1; b < rects.size(); ++b) {
                EXPECT_FALSE(overlaps(rects[a], rects[b])) << a << " and " << b;
            }
        const RECT seven = rects[kKey7 - kKey1];
        const RECT mode = rects[kMode - kKey1];
        const RECT back = rects[kBack - kKey1];
        if (GetParam() == ControlsScreenSize::Landscape) {
            // In landscape backspace stands to the right of key 3 in the same row, with the mode
            // key in its column.
            EXPECT_GT(back.left, rects[kKey3 - kKey1].right);
            EXPECT_EQ(back.top, rects[kKey3 - kKey1].top);
            EXPECT_EQ(mode.left, back.left);
        } else {
            // In portrait the mode key stands below key 7, with backspace in the same row.
            EXPECT_GT(mode.top, seven.bottom);
            EXPECT_EQ(mode.left, seven.left);
            EXPECT_EQ(back.top, mode.top);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Orientations, T9KeypadLayoutTest,
    ::testing::Values(ControlsScreenSize::Portrait, ControlsScreenSize::Landscape));

} // namespace
