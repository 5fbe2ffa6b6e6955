// The view base on two small screens in the started program: focus moves
// along the neighbour links, the volume keys, the button registry, the
// activation protocol, the Destination key and the background paint.
#include "testviews.h"

#include "controls/langstring.h"
#include "controls/volume.h"
#include "foundation/prefstore.h"
#include "platform/device/sound.h"
#include "platform/ui/gdi.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

using testsupport::UiDriver;

namespace {

// Starts the program with TestViewA as the first screen.
#define START_VIEWS(views)                                                                                   \
    ASSERT_TRUE((views).ok()) << (views).error();                                                            \
    ASSERT_TRUE((views).start());                                                                            \
    (views).driver().runUntilIdle();                                                                         \
    ASSERT_NE((views).a(), nullptr)

// Turns the focused window into something a table can name: the key of the registered button that
// holds the focus, "(view)" when the view window itself has it, and "(other)" when no registered
// button matches. Shared buttons are found as well as the view's own, since the walk goes over the
// view's whole registry.
std::u16string focusedKey(CBaseView& view)
{
    const HWND focus = UiDriver::focus();
    if (focus == view.m_hWnd)
        return u"(view)";
    for (const auto& [key, button] : view.buttons())
        if (button->m_hWnd == focus)
            return key;
    return u"(other)";
}

// Each case brings the focus and the links into a starting state, presses one direction key and
// compares the key of the button that then has the focus.
TEST(BaseView, FocusMovesAlongTheNeighbourLinks)
{
    struct Case {
        const char* name;
        // Runs after the screen is up and idle, so it changes buttons that are already registered
        // and linked.
        std::function<void(TestViewA&)> setup;
        const char16_t* key;
        const char16_t* focused;
    };
    const Case cases[] = {
        { "the first press only places the focus on gps", [](TestViewA& v) { v.SetFocus(); }, u"Down",
            u"gps" },
        { "from gps down to the first button", [](TestViewA&) { SharedControls::gps().SetFocus(); }, u"Down",
            u"one" },
        { "a hidden neighbour is passed to its own neighbour",
            [](TestViewA& v) {
                // Button 1 is "two", the neighbour below "one". With it hidden, Down follows that
                // button's own link below and lands on "three".
                v.button(1).ShowWindow(SW_HIDE);
                v.button(0).SetFocus();
            },
            u"Down", u"three" },
        { "a focused button that was disabled gives the focus to gps",
            [](TestViewA& v) {
                // The order matters: a disabled window does not take the focus, so the button has
                // to hold it before it is disabled.
                v.button(1).SetFocus();
                v.button(1).EnableWindow(FALSE);
            },
            u"Down", u"gps" },
        { "no neighbour in that direction: the focus stays", [](TestViewA& v) { v.button(2).SetFocus(); },
            u"Down", u"three" },
        { "a loop of hidden buttons ends without moving",
            [](TestViewA& v) {
                v.button(1).ShowWindow(SW_HIDE);
                v.button(2).ShowWindow(SW_HIDE);
                // Closes the loop: below "one" is "two", below that "three", and below that "two"
                // again, with both of the latter hidden. The search meets no visible button, so it
                // has to stop by itself and leave the focus on "one".
                v.button(2).setNeighbour(u"two", CLinkedButton::kBelow);
                v.button(0).SetFocus();
            },
            u"Down", u"one" },
        { "up from the first button to gps", [](TestViewA& v) { v.button(0).SetFocus(); }, u"Up", u"gps" },
        { "right along the shared row", [](TestViewA&) { SharedControls::back().SetFocus(); }, u"Right",
            u"mainmenu" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new program for each case, so hidden or disabled buttons and changed links don't reach
        // the next one.
        TestViews views;
        START_VIEWS(views);
        TestViewA& view = *views.a();
        c.setup(view);
        ASSERT_TRUE(views.pressKey(c.key));
        views.driver().runUntilIdle();
        EXPECT_EQ(focusedKey(view), std::u16string(c.focused));
        EXPECT_EQ(views.close(), 0);
    }
}

// One key press moves the volume by 10 within 0 to 100. At either end nothing is spoken and the
// wave volume is left as it was.
TEST(BaseView, VolumeKeysStepTheVolumeAndSaySo)
{
    struct Case {
        const char* start;
        const char16_t* key;
        int volume;
        // Expected calls of the spoken feedback. Both are 0 where the volume is already at its
        // limit, which is also how the test recognises a press without effect.
        int louder, quieter;
    };
    const Case cases[] = {
        { "50", u"Louder", 60, 1, 0 },
        { "50", u"Quieter", 40, 0, 1 },
        { "100", u"Louder", 100, 0, 0 },
        { "0", u"Quieter", 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + (c.key[0] == u'L' ? " louder" : " quieter"));
        TestViews views;
        // Has to come before the start so that the program comes up with this volume.
        ASSERT_TRUE(views.setPref("volume", "volume", c.start));
        START_VIEWS(views);
        // A marker, written after the start so that nothing the start sets can replace it. A press
        // at the limit must leave exactly this word, which shows that the old volume was not
        // simply written again.
        waveOutSetVolume(HWAVEOUT(), 0x12341234);
        ASSERT_TRUE(views.pressKey(c.key));
        views.driver().runUntilIdle();
        EXPECT_EQ(views.doc()->volume().volume, c.volume);
        EXPECT_EQ(views.core()->speakLouderCalls, c.louder);
        EXPECT_EQ(views.core()->speakQuieterCalls, c.quieter);
        DWORD word = 0;
        waveOutGetVolume(HWAVEOUT(), &word);
        const bool changed = c.louder + c.quieter > 0;
        EXPECT_EQ(word, changed ? volumeWord(c.volume) : 0x12341234u);
        // The default of -1 lies outside the volume range, so a missing entry can't pass for a
        // stored volume, not even for 0.
        EXPECT_EQ(
            PrefStore::instance().readInt(views.doc()->prefsPath(), u"volume", u"volume", -1), c.volume);
        // A fixed number besides the volumeWord comparison, which would agree with itself if the
        // conversion were wrong: 60 percent of 65535 is 39321, held in the low and the high half
        // of the word for the two channels.
        if (changed && c.volume == 60) {
            EXPECT_EQ(word, 39321u | (39321u << 16));
        }
        EXPECT_EQ(views.close(), 0);
    }
}

TEST(BaseView, ADuplicateKeyShowsTheBoxAndKeepsTheFirst)
{
    TestViews views;
    START_VIEWS(views);
    TestViewA& view = *views.a();
    // Carries the key that the shared back button has already registered in this view.
    CLinkedButton second(u"back");
    view.registerButton(&second);
    const auto calls = views.boxes().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"Duplicate Button \"back\"");
    EXPECT_EQ(calls[0].caption, u"Error");
    EXPECT_EQ(calls[0].type, static_cast<UINT>(MB_ICONHAND));
    // The registry still leads to the shared button; the refused one has not replaced it.
    EXPECT_EQ(view.findButton(u"back"), &SharedControls::back());

    // Removing a key never registered only says so.
    CLinkedButton stray(u"stray");
    // Drops earlier debug output, so the message found below must come from this call.
    views.debug().clear();
    view.unregisterButton(&stray);
    EXPECT_TRUE(views.debug().contains(u"Cant unregister Button \"stray\" - not found!"));
    EXPECT_EQ(views.close(), 0);
}

TEST(BaseView, SwitchingAwayAndBackRestoresLinksAndFocus)
{
    TestViews views;
    START_VIEWS(views);
    TestViewA& a = *views.a();
    // The second button, because neither "gps", where a first key press lands, nor the first
    // button could be told from a default focus later on.
    a.button(1).SetFocus();
    ASSERT_TRUE(views.frame()->switchToTargetView(true));
    views.driver().runUntilIdle();
    auto* b = views.activeView<TestViewB>();
    ASSERT_NE(b, nullptr);
    // The shared buttons exist once and move between the views: the active view becomes their
    // parent and sets their links to its own buttons.
    EXPECT_EQ(SharedControls::gps().getNeighbour(CLinkedButton::kBelow), u"b1");
    EXPECT_EQ(SharedControls::gps().GetParent(), b);
    ASSERT_TRUE(views.frame()->switchBack());
    views.driver().runUntilIdle();
    // Compares the address: going back shows the same view object again, not a new one, so the
    // reference taken at the beginning stays usable for the checks below.
    ASSERT_EQ(views.a(), &a);
    EXPECT_EQ(SharedControls::gps().getNeighbour(CLinkedButton::kBelow), u"one");
    EXPECT_EQ(SharedControls::gps().GetParent(), &a);
    EXPECT_EQ(UiDriver::focus(), a.button(1).m_hWnd);
    EXPECT_TRUE(UiDriver::visible(SharedControls::back().m_hWnd));
    EXPECT_EQ(views.close(), 0);
}

// From the second screen both keys lead to the first one and leave the history empty. What tells
// them apart is the running guidance.
TEST(BaseView, SharedButtonsGoBackAndToTheMainMenu)
{
    for (const char16_t* key : { u"back", u"mainmenu" }) {
        SCOPED_TRACE(std::string(key[0] == u'b' ? "back" : "mainmenu"));
        TestViews views;
        START_VIEWS(views);
        ASSERT_TRUE(views.frame()->switchToTargetView(true));
        views.driver().runUntilIdle();
        ASSERT_NE(views.activeView<TestViewB>(), nullptr);
        // Set only after the switch, so that just the tapped button can have ended the guidance.
        views.routing.navigating = true;
        ASSERT_TRUE(views.tapButton(key));
        views.driver().runUntilIdle();
        EXPECT_NE(views.a(), nullptr);
        // Only the main menu stops a running guidance.
        EXPECT_EQ(views.routing.navigating, key[0] == u'b');
        EXPECT_TRUE(views.frame()->history().empty());
        EXPECT_EQ(views.close(), 0);
    }
}

TEST(BaseView, DestinationWhileNavigatingAsksFirst)
{
    for (const int answer : { IDNO, IDYES }) {
        SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
        TestViews views;
        START_VIEWS(views);
        views.routing.navigating = true;
        // Values other than 0, so that the reset after Yes can be seen and the purpose can be
        // shown to survive a No.
        views.doc()->m_optionsContext = 2;
        views.doc()->m_targetPurpose = 3;
        // The answer is given in advance, because the box is modal and opens while the key press
        // is being handled.
        views.answerMsgBox(answer);
        ASSERT_TRUE(views.pressKey(u"Destination"));
        views.driver().runUntilIdle();
        EXPECT_EQ(views.lastBoxText, loadLanguageString(IDS_STOP_GUIDANCE));
        if (answer == IDNO) {
            EXPECT_TRUE(views.routing.navigating);
            EXPECT_NE(views.a(), nullptr);
            EXPECT_EQ(views.doc()->m_targetPurpose, 3);
        } else {
            EXPECT_FALSE(views.routing.navigating);
            EXPECT_NE(views.activeView<TestViewB>(), nullptr);
            EXPECT_EQ(views.doc()->m_optionsContext, 0);
            EXPECT_EQ(views.doc()->m_targetPurpose, 0);
        }
        EXPECT_EQ(views.close(), 0);
    }
}

TEST(BaseView, BackgroundIsTheSkinBitmapStretchedUnderTheControls)
{
    CBitmap bitmap; // outlives the views, which paint with it until they close
    TestViews views;
    START_VIEWS(views);
    TestViewA& view = *views.a();
    // Two pixels: red on the left, blue on the right.
    const COLORREF red = RGB(200, 0, 0), blue = RGB(0, 0, 200);
    CClientDC screen(nullptr);
    // Made compatible with the screen and not with the memory DC below: a new memory DC holds a
    // monochrome bitmap, and a bitmap compatible with that would lose the two colours.
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 2, 1));
    {
        CDC dc;
        dc.CreateCompatibleDC(&screen);
        // The former bitmap is kept and selected again after drawing, since a bitmap can be
        // selected into only one DC at a time and the view has yet to paint with this one.
        const HGDIOBJ old = ::SelectObject(dc.m_hDC, bitmap.m_hObject);
        ::SetPixel(dc.m_hDC, 0, 0, red);
        ::SetPixel(dc.m_hDC, 1, 0, blue);
        ::SelectObject(dc.m_hDC, old);
    }
    ASSERT_EQ(view.setBackgroundBitmap(static_cast<HBITMAP>(bitmap.m_hObject)), 1);
    // RDW_UPDATENOW paints the view and its children before the call returns, so the pixels read
    // below show the new background.
    view.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    views.driver().runUntilIdle();
    const RECT client = UiDriver::windowRect(view.m_hWnd);
    const int width = client.right - client.left;
    // Between the buttons' column and the edges.
    EXPECT_EQ(UiDriver::pixel(client.left + 5, client.bottom - 5), red);
    EXPECT_EQ(UiDriver::pixel(client.right - 5, client.bottom - 5), blue);
    // The quarter points are the middles of the two stretched pixels. With a width of 240, each
    // pixel covers 120 columns, and the samples at 60 and 182 lie far from the border between
    // them.
    EXPECT_EQ(UiDriver::pixel(client.left + width / 4, client.bottom - 3), red);
    EXPECT_EQ(UiDriver::pixel(client.left + 3 * width / 4 + 2, client.bottom - 3), blue);
    // The shared controls were moved to the top and handed the background;
    // the opaque GPS indicator covers it.
    const std::vector<HWND> order = UiDriver::zOrder(view.m_hWnd);
    // Has to stop the test if it fails, because the next line steps four entries into the list.
    ASSERT_GE(order.size(), 4u);
    // A set, because the four shared controls must be on top but their order among themselves
    // doesn't matter.
    const std::set<HWND> top(order.begin(), order.begin() + 4);
    EXPECT_EQ(top,
        (std::set<HWND> { SharedControls::back().m_hWnd, SharedControls::mainMenu().m_hWnd,
            SharedControls::gps().m_hWnd, SharedControls::batteryWindow().m_hWnd }));
    EXPECT_TRUE(SharedControls::back().ready());
    EXPECT_TRUE(view.button(0).ready());
    const RECT gps = UiDriver::windowRect(SharedControls::gps().m_hWnd);
    const COLORREF onGps = UiDriver::pixel(gps.left + 3, gps.top + 3);
    EXPECT_NE(onGps, red);
    EXPECT_NE(onGps, blue);
    EXPECT_EQ(views.close(), 0);
}

} // namespace
