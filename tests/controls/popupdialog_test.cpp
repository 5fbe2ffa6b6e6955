// The popup base: its hot keys and the focus moves along the buttons'
// links, the caret of an edit, the volume keys, the background, the frame's
// cancel signal, the duplicate-key box and the modal run.
#include "controls/linkedbutton.h"
#include "controls/popupdialog.h"
#include "controls/resolution.h"
#include "controls/skin.h"
#include "controls/volume.h"
#include "platform/device/sound.h"
#include "platform/mfc/winctl.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::ControlsFixture;
using testsupport::UiDriver;

// Column buttons get ids upward from here, clear of IDOK (1), IDCANCEL (2), the edit's 900 and the
// extra buttons' 999, so a popup's result tells which button ended it.
constexpr int kFirstButtonId = 1000;

// A colour as the screen's five and six bits per channel keep it.
COLORREF popupOnScreen(COLORREF c)
{
    // Masking drops the low three bits of red and blue and the low two of green: 0x4F in all three
    // channels becomes 0x48, 0x4C, 0x48. The result can then be compared exactly with a pixel read
    // back from the screen.
    return RGB(GetRValue(c) & 0xF8, GetGValue(c) & 0xFC, GetBValue(c) & 0xF8);
}

// A popup with a column of buttons "b0" … linked above and below, placed by
// section "size" of its layout file, or over the whole screen.
class ColumnPopup : public CPopupDialog {
public:
    ColumnPopup(CWnd* owner, std::u16string layout, int buttons)
        : CPopupDialog(owner)
        , m_count(buttons)
    {
        setLayoutPath(std::move(layout));
    }

    // Index 0 gives "bA" and index 15 "bP". The same string is the button's key, its label and the
    // name its neighbours link to.
    static std::u16string key(int i) { return u"b" + std::u16string(1, char16_t(u'A' + i)); }
    // The buttons are made in OnInitDialog, so this may be called from the steps of a running
    // popup but not before the first run.
    CLinkedButton& button(int i) { return *m_buttons[static_cast<std::size_t>(i)]; }
    CEdit& edit() { return m_edit; }

    using CPopupDialog::setFullScreen;
    // Counts the signal before passing it to the base, which ends the popup, so a test can tell
    // whether the signal arrived at all and not just how the popup ended.
    void frameCancel() override
    {
        ++frameCancels;
        CPopupDialog::frameCancel();
    }
    int frameCancels = 0;
    bool withEdit = false;
    // Keys of further buttons outside the column, read by OnInitDialog and so to be filled before
    // the run. Repeating a column key here provokes the duplicate-key box.
    std::vector<std::u16string> extraKeys;

protected:
    BOOL OnInitDialog() override
    {
        CPopupDialog::OnInitDialog();
        for (int i = 0; i < m_count; ++i) {
            auto button = std::make_unique<CPopupButton>(key(i));
            // Buttons are 18 pixels high at a pitch of 20: button 2 spans 50 to 68 and button 3
            // starts at 70.
            button->Create(key(i).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                RECT { 10, 10 + i * 20, 110, 28 + i * 20 }, this, static_cast<UINT>(kFirstButtonId + i));
            // Links go by key and not by pointer, so button 0 can name "bB" as its lower neighbour
            // before that button exists. The first has none above and the last none below, which
            // is where the arrow keys stop.
            if (i > 0)
                button->setNeighbour(key(i - 1), CLinkedButton::kAbove);
            if (i + 1 < m_count)
                button->setNeighbour(key(i + 1), CLinkedButton::kBelow);
            // Has to come before the move below, which leaves this pointer null. The base gets a
            // plain pointer; m_buttons keeps the ownership.
            registerButton(button.get());
            m_buttons.push_back(std::move(button));
        }
        for (const std::u16string& extra : extraKeys) {
            auto button = std::make_unique<CPopupButton>(extra);
            // Created hidden, without links and with an id outside the column's range. Being
            // appended after the column, these buttons leave the indices of button(i) unchanged.
            button->Create(extra.c_str(), WS_CHILD | WS_TABSTOP, RECT { 120, 10, 200, 28 }, this, 999);
            registerButton(button.get());
            m_buttons.push_back(std::move(button));
        }
        if (withEdit) {
            m_edit.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT { 10, 150, 200, 170 }, this, 900);
            m_edit.SetWindowText(u"abc");
        }
        // A popup with no buttons is allowed, and front() on an empty vector would be undefined.
        if (!m_buttons.empty())
            m_buttons.front()->SetFocus();
        // FALSE tells the dialog manager that the focus has been set here; with TRUE it would
        // choose the first control itself.
        return FALSE;
    }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        const int id = LOWORD(wParam);
        // With three buttons the ids 1000 to 1002 end the popup with the id as its result. The
        // notification code in the high word is not looked at; every other id goes to the base.
        if (id >= kFirstButtonId && id < kFirstButtonId + m_count) {
            EndDialog(id);
            return TRUE;
        }
        return CPopupDialog::OnCommand(wParam, lParam);
    }

private:
    int m_count;
    // Each button lives on the heap, so the pointers given to registerButton stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<CLinkedButton>> m_buttons;
    CEdit m_edit;
};

class PopupDialogTest : public ::testing::Test {
protected:
    PopupDialogTest()
        : m_driver(m_fixture.ui())
    {
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests need not check
        // the fixture again.
        ASSERT_TRUE(m_fixture.ok()) << m_fixture.error();
        ASSERT_TRUE(m_fixture.root().writeFile(
            u"\\Layout\\columnlt.ini", "[size]\r\nx=20\r\ny=40\r\ncx=200\r\ncy=240\r\n"));
    }

    static std::u16string layout() { return u"\\Layout\\columnlt.ini"; }

    // Runs the popup with the steps; a popup the steps leave open ends
    // with -99.
    INT_PTR run(CPopupDialog& popup, std::function<void()> steps)
    {
        // The script must be in place before DoModal, which does not return until the popup ends.
        // The second step keeps a test whose steps never close the popup from hanging, and it
        // leaves alone a popup that has already ended.
        m_driver.onModal(kPopupTemplateId, { std::move(steps), [&popup] {
                                                if (UiDriver::modal() == &popup && popup.ContinueModal())
                                                    popup.EndDialog(-99);
                                            } });
        return popup.DoModal();
    }

    // Gives the window of button i for comparison with the current focus; it does not ask whether
    // the button has it.
    HWND focusOf(ColumnPopup& popup, int i) { return popup.button(i).m_hWnd; }

    // Declared before m_driver, whose constructor argument comes from it; members are initialised
    // in this order.
    ControlsFixture m_fixture;
    UiDriver m_driver;
};

// Were the release to move the focus as well, the first Down would land on button 2 instead of 1.
TEST_F(PopupDialogTest, ArrowKeysMoveTheFocusAlongTheLinksOnKeyDownOnly)
{
    ColumnPopup popup(nullptr, layout(), 3);
    const INT_PTR result = run(popup, [&] {
        EXPECT_EQ(UiDriver::focus(), focusOf(popup, 0));
        m_driver.key(40); // down and up: one step
        EXPECT_EQ(UiDriver::focus(), focusOf(popup, 1));
        m_driver.key(40);
        m_driver.key(40); // no neighbour below the last
        EXPECT_EQ(UiDriver::focus(), focusOf(popup, 2));
        m_driver.key(38);
        EXPECT_EQ(UiDriver::focus(), focusOf(popup, 1));
        // Return clicks the focused button 1, and OnCommand ends the popup with 1000 + 1.
        m_driver.key(13);
    });
    EXPECT_EQ(result, kFirstButtonId + 1);
}

TEST_F(PopupDialogTest, AnotherCodeForUpTakesOverAndItsReleaseDoesNothing)
{
    m_fixture.host().keys[u"Up"] = 200;
    ColumnPopup popup(nullptr, layout(), 3);
    run(popup, [&] {
        // Starts at the bottom, because at button 0 an Up that does nothing would prove nothing.
        popup.button(2).SetFocus();
        m_driver.key(38); // the arrow's fixed id names no key
        EXPECT_EQ(UiDriver::focus(), focusOf(popup, 2));
        m_driver.keyDown(200);
        EXPECT_EQ(UiDriver::focus(), focusOf(popup, 1));
        m_driver.keyUp(200); // told of the release, which does nothing
        EXPECT_EQ(UiDriver::focus(), focusOf(popup, 1));
    });
}

TEST_F(PopupDialogTest, FocusPassesHiddenButtonsButNotALongChain)
{
    // Sixteen buttons are needed so that button 3, where the first move ends, has exactly twelve
    // below it.
    ColumnPopup popup(nullptr, layout(), 16);
    run(popup, [&] {
        popup.button(1).ShowWindow(SW_HIDE);
        popup.button(2).EnableWindow(FALSE);
        popup.button(0).SetFocus(); // a disabled button hands the focus on
        m_driver.key(40);
        EXPECT_EQ(UiDriver::focus(), focusOf(popup, 3));
        // Seen from button 3, button 4 is the first below, 14 the eleventh and 15 the twelfth.
        // Showing 15 and then 14 pins the limit from both sides.
        for (int i = 4; i < 16; ++i)
            popup.button(i).ShowWindow(SW_HIDE);
        m_driver.key(40); // twelve hidden below: the focus stays
        EXPECT_EQ(UiDriver::focus(), focusOf(popup, 3));
        popup.button(15).ShowWindow(SW_SHOW);
        m_driver.key(40); // the twelfth is one too far
        EXPECT_EQ(UiDriver::focus(), focusOf(popup, 3));
        popup.button(14).ShowWindow(SW_SHOW);
        m_driver.key(40); // the eleventh is reached
        EXPECT_EQ(UiDriver::focus(), focusOf(popup, 14));
    });
}

TEST_F(PopupDialogTest, LeftAndRightMoveAnEditsCaretAndStopAtItsEnds)
{
    ColumnPopup popup(nullptr, layout(), 2);
    popup.withEdit = true;
    run(popup, [&] {
        popup.edit().SetFocus();
        // GetSel packs the start of the selection in the low word and its end in the high word.
        // With nothing selected both are the caret position.
        const auto caret = [&] { return LOWORD(popup.edit().GetSel()); };
        popup.edit().SetSel(0, 0);
        m_driver.key(37);
        EXPECT_EQ(caret(), 0);
        EXPECT_EQ(UiDriver::focus(), popup.edit().m_hWnd);
        m_driver.key(39);
        EXPECT_EQ(caret(), 1);
        // The text is "abc", so 3 is the position behind the last character.
        popup.edit().SetSel(3, 3);
        m_driver.key(39);
        EXPECT_EQ(caret(), 3);
        EXPECT_EQ(UiDriver::focus(), popup.edit().m_hWnd);
        m_driver.key(37);
        EXPECT_EQ(caret(), 2);
    });
}

TEST_F(PopupDialogTest, VolumeKeysStepStayInRangeAndSpeak)
{
    struct Case {
        int volume;
        UINT key; // 117 louder, 118 quieter
        int expected;
        // A step cut short by the limit is still spoken, as from 95 to 100; a press that changes
        // nothing is silent.
        int louderSpoken, quieterSpoken;
    };
    const Case cases[] = {
        { 50, 117, 60, 1, 0 },
        { 100, 117, 100, 0, 0 }, // at the end: nothing said, nothing stored
        { 0, 118, 0, 0, 0 },
        { 95, 117, 100, 1, 0 }, // off the tens: clamped, not 105
        { 5, 118, 0, 0, 1 },
    };
    auto& core = m_fixture.host().fakeCore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        m_fixture.host().volumeValue = c.volume;
        m_fixture.host().setVolumeCalls.clear();
        core.speakLouderCalls = core.speakQuieterCalls = 0;
        // A marker that no expected volume produces: finding it again after the run shows that the
        // device volume was not touched.
        waveOutSetVolume(nullptr, 0x12341234);
        ColumnPopup popup(nullptr, layout(), 1);
        // The key does not close the popup, so run() ends it with -99, a result that is of no
        // interest here.
        run(popup, [&] { m_driver.key(c.key); });
        EXPECT_EQ(m_fixture.host().volumeValue, c.expected);
        EXPECT_EQ(m_fixture.host().setVolumeCalls.size(), c.expected == c.volume ? 0u : 1u);
        EXPECT_EQ(core.speakLouderCalls, c.louderSpoken);
        EXPECT_EQ(core.speakQuieterCalls, c.quieterSpoken);
        DWORD word = 0;
        waveOutGetVolume(nullptr, &word);
        EXPECT_EQ(word, c.expected == c.volume ? 0x12341234u : volumeWord(c.expected));
    }
    DWORD word = 0;
    waveOutGetVolume(nullptr, &word);
    EXPECT_EQ(word, 0u); // the last case: 0 in both channels

    // Six presses from 50: five steps to 100, said five times, full volume.
    m_fixture.host().volumeValue = 50;
    core.speakLouderCalls = 0;
    ColumnPopup popup(nullptr, layout(), 1);
    run(popup, [&] {
        // The presses go 60, 70, 80, 90, 100, and the sixth finds the volume already at its end.
        for (int i = 0; i < 6; ++i)
            m_driver.key(117);
    });
    EXPECT_EQ(m_fixture.host().volumeValue, 100);
    EXPECT_EQ(core.speakLouderCalls, 5);
    waveOutGetVolume(nullptr, &word);
    // The low word is the left channel and the high word the right, both at 0xFFFF.
    EXPECT_EQ(word, 0xFFFFFFFFu);
}

TEST_F(PopupDialogTest, SizedPopupIsFramedAndFullScreenStretchesTheSkinBitmap)
{
    const CSkin& skin = m_fixture.skin();
    {
        // No buttons, so nothing but the background is painted where the pixels are read.
        ColumnPopup popup(nullptr, layout(), 0);
        run(popup, [&] {
            const RECT r = UiDriver::windowRect(popup.m_hWnd);
            // Layout numbers are scaled to the screen, so the expected place is 20 times the
            // horizontal factor and not a plain 20.
            EXPECT_EQ(r.left, theResolution().scaleValue(20, theResolution().factorX()));
            EXPECT_EQ(r.right - r.left, theResolution().scaleValue(200, theResolution().factorX()));
            EXPECT_TRUE(popup.isFramed());
            // The frame lies 2 pixels inside the client area.
            POINT origin { 0, 0 };
            // Pixels are read in screen coordinates, while the frame is placed relative to the
            // client area.
            ClientToScreen(popup.m_hWnd, &origin);
            const RECT client = UiDriver::clientRect(popup.m_hWnd);
            const COLORREF surface = popupOnScreen(skin.popupWinSurface);
            const COLORREF border = popupOnScreen(skin.popupWinBorder);
            EXPECT_EQ(UiDriver::pixel(origin.x + 1, origin.y + 1), surface);
            EXPECT_EQ(UiDriver::pixel(origin.x + 2, origin.y + 2), border);
            // The right and bottom edges are exclusive: the last pixel is at right - 1, so two
            // pixels further in is right - 3.
            EXPECT_EQ(UiDriver::pixel(origin.x + client.right - 3, origin.y + client.bottom - 3), border);
            // Surface colour again right behind the border, so the line is one pixel thick.
            EXPECT_EQ(UiDriver::pixel(origin.x + 3, origin.y + 3), surface);
            EXPECT_EQ(UiDriver::pixel(origin.x + client.right - 2, origin.y + 40), surface);
        });
    }
    {
        ColumnPopup popup(nullptr, layout(), 0);
        // Overrides the "size" section: the same layout file that put the popup at x=20 above now
        // gives a left edge of 0.
        popup.setFullScreen(true);
        run(popup, [&] {
            const RECT r = UiDriver::windowRect(popup.m_hWnd);
            EXPECT_EQ(r.left, 0);
            EXPECT_EQ(r.right, m_fixture.screen().width());
            EXPECT_EQ(r.bottom, m_fixture.screen().height());
            EXPECT_FALSE(popup.isFramed());
            // The skin's "other" bitmap fills the screen: no pixel keeps
            // the plain surface colour in the corners.
            EXPECT_NE(UiDriver::pixel(2, 2), popupOnScreen(skin.popupWinBorder));
            EXPECT_NE(UiDriver::pixel(r.right - 3, r.bottom - 3), popupOnScreen(skin.popupWinSurface));
        });
    }
}

TEST_F(PopupDialogTest, FrameCancelEndsThePopupAndEnablesTheOwner)
{
    CWnd owner;
    owner.CreateEx(0, nullptr, u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, HWND(), HMENU());
    // The owner is declared first and so outlives the popup that points to it.
    ColumnPopup popup(&owner, layout(), 2);
    const INT_PTR result = run(popup, [&] {
        // A modal run disables its owner, so the check after the run shows that it was enabled
        // again and not merely left alone.
        EXPECT_FALSE(UiDriver::enabled(owner.m_hWnd));
        m_fixture.host().cancel.fire();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(UiDriver::enabled(owner.m_hWnd));
    // Disconnected: a later emission reaches no popup.
    m_fixture.host().cancel.fire();
    owner.DestroyWindow();
}

TEST_F(PopupDialogTest, OnlyARunningPopupListensToTheFrame)
{
    ColumnPopup popup(nullptr, layout(), 2);
    // Ended by its own EndDialog, not through OnOK or OnCancel.
    EXPECT_EQ(run(popup, [&] { m_driver.key(13); }), kFirstButtonId);
    m_fixture.host().cancel.fire();
    // Counted in the override, because a popup that is no longer running has no result that could
    // show a stray signal.
    EXPECT_EQ(popup.frameCancels, 0);
    // Run again, it listens again.
    EXPECT_EQ(run(popup, [&] { m_fixture.host().cancel.fire(); }), IDCANCEL);
    EXPECT_EQ(popup.frameCancels, 1);
}

TEST_F(PopupDialogTest, BackCancelsAndADuplicateKeyKeepsTheFirstButton)
{
    ColumnPopup popup(nullptr, layout(), 2);
    popup.extraKeys = { ColumnPopup::key(0) };
    const INT_PTR result = run(popup, [&] {
        // The extra button is registered last under the key "bA", yet the lookup still returns the
        // column's button.
        EXPECT_EQ(popup.findButton(ColumnPopup::key(0)), &popup.button(0));
        m_driver.key(195);
    });
    EXPECT_EQ(result, IDCANCEL);
    const auto boxes = m_fixture.screen().messageBoxes().calls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Duplicate Button \"bA\"");
    EXPECT_EQ(boxes[0].caption, u"Error");
    // Just the icon bits are compared; the other flags of the box are left open.
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(PopupDialogTest, MissingTemplateGivesMinusOne)
{
    // Calls DoModal directly instead of run(), since without a template no modal loop starts that
    // could carry out any steps.
    CPopupDialog popup(nullptr, 4711);
    EXPECT_EQ(popup.DoModal(), -1);
    EXPECT_EQ(UiDriver::modal(), nullptr);
}

} // namespace
