// The text input dialog: OK keeps the typed text (empty, or cut to 255
// characters), Cancel empties it; the initial text; the keypad in digit
// mode; the list hidden also after the popup was deactivated and activated
// again; Up and Down from the field; and a screenshot.
#include "controls/inputdialog.h"
#include "platform/mfc/winctl.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using testsupport::ControlsFixture;
using testsupport::ControlsScreenSize;
using testsupport::UiDriver;

// Virtual key codes of the arrow keys; the 39 sent further down is the right arrow.
constexpr UINT kDialogUpKey = 38;
constexpr UINT kDialogDownKey = 40;

class InputDialogTest : public ::testing::Test {
protected:
    // The size has a default so that plain TEST_F tests run in portrait, while the screenshot test
    // passes its parameter.
    explicit InputDialogTest(ControlsScreenSize size = ControlsScreenSize::Portrait)
        : m_fixture(size)
        , m_driver(m_fixture.ui())
    {
    }

    void SetUp() override { ASSERT_TRUE(m_fixture.ok()) << m_fixture.error(); }

    // Returns a pointer into the fixture's host, which outlives the dialogs. The settings object
    // is shared, so a later call changes the flag for every dialog that reads it.
    IGeneralSettings* general(bool sipPanel)
    {
        m_fixture.host().general.sipPanel = sipPanel;
        return &m_fixture.host().general;
    }

    // The steps are registered first because DoModal blocks until the dialog ends. Steps that
    // leave the dialog open, or stop early at a failed ASSERT, would hang the test, so the dialog
    // is then ended with -99, a result that matches neither IDOK nor IDCANCEL.
    INT_PTR run(CInputDialog& dialog, std::function<void()> steps)
    {
        m_driver.onModal(RUNTIME_CLASS(CInputDialog), { [&dialog, steps = std::move(steps)] {
            steps();
            // Skipped once the steps have closed the dialog themselves; otherwise -99 would
            // replace the result under test.
            if (UiDriver::modal() == &dialog && dialog.ContinueModal())
                dialog.EndDialog(-99);
        } });
        return dialog.DoModal();
    }

    // Every control of the hidden list is hidden.
    static void expectListHidden(CInputDialog& dialog)
    {
        // The okButton() here belongs to the list; the dialog's own buttons are dialogOkButton()
        // and dialogCancelButton(), which stay visible.
        for (CWnd* button : { static_cast<CWnd*>(&dialog.okButton()), static_cast<CWnd*>(&dialog.upButton()),
                 static_cast<CWnd*>(&dialog.downButton()), static_cast<CWnd*>(&dialog.backButton()) })
            EXPECT_FALSE(UiDriver::visible(button->m_hWnd));
        for (const auto& row : dialog.rowsAbove())
            EXPECT_FALSE(UiDriver::visible(row->m_hWnd));
        for (const auto& row : dialog.rowsBelow())
            EXPECT_FALSE(UiDriver::visible(row->m_hWnd));
    }

    // Declared before the driver, which is built from the fixture's ui().
    ControlsFixture m_fixture;
    UiDriver m_driver;
};

TEST_F(InputDialogTest, OkKeepsTheTypedTextAndCancelEmptiesIt)
{
    struct Case {
        const char* name;
        std::u16string initial;
        std::u16string typed;
        UINT button;
        INT_PTR result;
        std::u16string text;
    };
    // 45 characters more than the dialog keeps.
    const std::u16string long300(300, u'n');
    // Typed text is added behind the initial text: "Route " and "2" give "Route 2". Cancel empties
    // the result even when there was an initial text.
    const Case cases[] = {
        { "typed name", u"", u"Home", CInputDialog::kDialogOkId, IDOK, u"Home" },
        { "empty OK", u"", u"", CInputDialog::kDialogOkId, IDOK, u"" },
        { "initial text kept", u"Route 1", u"", CInputDialog::kDialogOkId, IDOK, u"Route 1" },
        { "initial text extended", u"Route ", u"2", CInputDialog::kDialogOkId, IDOK, u"Route 2" },
        { "cut to 255", u"", long300, CInputDialog::kDialogOkId, IDOK, std::u16string(255, u'n') },
        { "cancel", u"Route 1", u"x", CInputDialog::kDialogCancelId, IDCANCEL, u"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInputDialog dialog(0, general(true), nullptr);
        dialog.setText(c.initial);
        const INT_PTR result = run(dialog, [&] {
            // Typed characters go to the window with the focus, so the field must have it without
            // a tap.
            EXPECT_EQ(UiDriver::focus(), dialog.edit()->m_hWnd);
            m_driver.type(c.typed);
            // A failed ASSERT leaves just this lambda; run() then ends the dialog with -99 and the
            // comparison of the results fails as well.
            ASSERT_TRUE(m_driver.tapControl(static_cast<int>(c.button)));
        });
        EXPECT_EQ(result, c.result);
        // Read after the dialog has closed, so the text must have been kept outside the field's
        // window.
        EXPECT_EQ(dialog.getText(), c.text);
    }
}

TEST_F(InputDialogTest, BackCancelsWithAnEmptyText)
{
    CInputDialog dialog(0, general(false), nullptr);
    dialog.setText(u"Work");
    // This key alone has to close the dialog; if it did not, run() would return -99 instead of
    // IDCANCEL.
    const INT_PTR result = run(dialog, [&] { m_driver.key(195); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.getText(), u"");
}

TEST_F(InputDialogTest, TheLayoutPlacesTitleFieldButtonsAndHidesTheList)
{
    CInputDialog dialog(0, general(false), nullptr);
    dialog.setTitle(u"Name of the route");
    // These steps do not close the dialog, so run() ends it and its result is not looked at.
    run(dialog, [&] {
        EXPECT_FALSE(dialog.isFullScreen());
        EXPECT_EQ(UiDriver::text(dialog.dialogOkButton().m_hWnd), u"OK");
        EXPECT_EQ(UiDriver::text(dialog.dialogCancelButton().m_hWnd), u"Cancel");
        EXPECT_EQ(dialog.findButton(u"ok"), &dialog.dialogOkButton());
        EXPECT_EQ(dialog.findButton(u"cancel"), &dialog.dialogCancelButton());
        RECT field = UiDriver::windowRect(dialog.edit()->m_hWnd);
        // A POINT covers only the first two members of the RECT, so left and top become client
        // coordinates while right and bottom stay in screen coordinates. That is why just left and
        // top are compared.
        ScreenToClient(dialog.m_hWnd, reinterpret_cast<POINT*>(&field));
        EXPECT_EQ(field.left, dialog.editLabel().rect().left);
        EXPECT_EQ(field.top, dialog.editLabel().rect().top);
        EXPECT_TRUE(UiDriver::visible(dialog.keypad().key(CT9Keypad::kFirstKeyId).m_hWnd));
        expectListHidden(dialog);
    });
}

TEST_F(InputDialogTest, StartInDigitsShowsTheKeypadInDigitMode)
{
    CInputDialog dialog(0, general(false), nullptr);
    dialog.setStartInDigits(true);
    const INT_PTR result = run(dialog, [&] {
        EXPECT_TRUE(dialog.keypad().digitMode());
        EXPECT_TRUE(UiDriver::visible(dialog.keypad().key(CT9Keypad::kZeroKeyId).m_hWnd));
        // The key for digit n has the id kFirstKeyId + n - 1 and zero has its own id, so these
        // three keys type 2, 0 and 9.
        for (UINT key : { CT9Keypad::kFirstKeyId + 1, CT9Keypad::kZeroKeyId, CT9Keypad::kFirstKeyId + 8 }) {
            // Lets time pass between the taps so that they do not fall on the same instant.
            m_driver.advance(100);
            ASSERT_TRUE(m_driver.tapControl(static_cast<int>(key)));
        }
        ASSERT_TRUE(m_driver.tapControl(CInputDialog::kDialogOkId));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.getText(), u"209");
}

// Another window takes the activation and the dialog gets it back, once
// as any activation and once by a tap on it.
TEST_F(InputDialogTest, AfterDeactivationAndActivationTheTextStaysAndTheListStaysHidden)
{
    CInputDialog dialog(0, general(false), nullptr);
    dialog.setStartInDigits(true);
    run(dialog, [&] {
        m_driver.advance(100);
        // First key plus 3 is the digit 4, the text that must survive both rounds below.
        ASSERT_TRUE(m_driver.tapControl(CT9Keypad::kFirstKeyId + 3));
        m_driver.advance(1000);
        // Created without an owner, so it can take the activation away from the dialog.
        const HWND other = CreateWindowExW(
            0, u"STATIC", u"other", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(other);
        for (bool byTap : { false, true }) {
            SCOPED_TRACE(byTap ? "tap" : "activation");
            SetActiveWindow(other);
            m_driver.runUntilIdle();
            // Losing the activation hides the keypad, so its return below is a real change and not
            // a leftover.
            EXPECT_FALSE(dialog.keypad().visible());
            EXPECT_FALSE(UiDriver::visible(dialog.keypad().key(CT9Keypad::kFirstKeyId).m_hWnd));
            if (byTap) {
                // Six pixels inside the lower right corner. A tap that landed on a digit key would
                // alter the text, and the check for "4" would show it.
                const RECT r = UiDriver::windowRect(dialog.m_hWnd);
                m_driver.tap(r.right - 6, r.bottom - 6);
            } else {
                SetActiveWindow(dialog.m_hWnd);
                m_driver.runUntilIdle();
            }
            EXPECT_EQ(UiDriver::active(), dialog.m_hWnd);
            EXPECT_TRUE(dialog.keypad().visible());
            EXPECT_TRUE(dialog.keypad().digitMode());
            EXPECT_EQ(UiDriver::text(dialog.edit()->m_hWnd), u"4");
            expectListHidden(dialog);
            RECT field = UiDriver::windowRect(dialog.edit()->m_hWnd);
            ScreenToClient(dialog.m_hWnd, reinterpret_cast<POINT*>(&field));
            // Coming back must not move the field away from the place the layout gave it.
            EXPECT_EQ(field.top, dialog.editLabel().rect().top);
        }
        // Destroyed while the dialog is still open; run() ends the dialog afterwards.
        DestroyWindow(other);
    });
}

TEST_F(InputDialogTest, DownFromTheFieldGoesToOkAndUpStays)
{
    CInputDialog dialog(0, general(true), nullptr);
    run(dialog, [&] {
        // Nothing lies above the field, so Up must leave the focus where it is.
        m_driver.key(kDialogUpKey);
        EXPECT_EQ(UiDriver::focus(), dialog.edit()->m_hWnd);
        m_driver.key(kDialogDownKey);
        EXPECT_EQ(UiDriver::focus(), dialog.dialogOkButton().m_hWnd);
        // From OK the layout's neighbours lead on.
        m_driver.key(39);
        EXPECT_EQ(UiDriver::focus(), dialog.dialogCancelButton().m_hWnd);
        // The arrow keys moved the focus between the controls and left the list's selection at its
        // start.
        EXPECT_EQ(dialog.selection(), 0);
    });
}

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one from InputDialogTest.
class InputDialogScreenshotTest : public InputDialogTest,
                                  public ::testing::WithParamInterface<ControlsScreenSize> {
protected:
    InputDialogScreenshotTest()
        : InputDialogTest(GetParam())
    {
    }
};

TEST_P(InputDialogScreenshotTest, TitleAndTypedName)
{
    CInputDialog dialog(0, general(false), nullptr);
    dialog.setTitle(u"Name of the route");
    run(dialog, [&] {
        m_driver.type(u"Weekend trip");
        m_driver.advance(1000);
        // Passes for any result that is not empty; the picture itself is not compared here.
        EXPECT_FALSE(m_fixture.screenshot("inputdialog").empty());
    });
}

INSTANTIATE_TEST_SUITE_P(Orientations, InputDialogScreenshotTest,
    ::testing::Values(ControlsScreenSize::Portrait, ControlsScreenSize::Landscape));

} // namespace
