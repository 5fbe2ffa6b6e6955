// The message box and the old-map notice on the demo device's layouts, skin
// and English strings: what each button set answers, where the message goes
// and how the box grows for a long one, the keys and taps a driver uses, and
// a screenshot of each in both orientations.
#include "controls/layoutfile.h"
#include "controls/msgboxmin.h"
#include "controls/oldmapdlg.h"
#include "controls/skin.h"
#include "platform/files/fileapi.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gditext.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/controls/screencheck.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ControlsScreenSize;
using testsupport::UiDriver;

// What a script reports when its box was still open after its last step.
constexpr int kStillOpen = 99;
constexpr UINT kMsgBackKey = 195;

const std::u16string kShortMessage = u"The route has been saved.";
const std::u16string kLongMessage
    = u"The destination lies outside the map data on the storage card. The route is calculated to the "
      u"nearest point the map knows, and the guidance ends there. Continue to that point, or stop and "
      u"choose another destination from the list of recent places.";

// The window the popups belong to: the whole screen in a plain colour.
class OwnerWindow : public CWnd {
protected:
    BOOL OnEraseBkgnd(CDC* dc) override
    {
        RECT r {};
        GetClientRect(&r);
        dc->FillSolidRect(&r, RGB(72, 96, 120));
        return TRUE;
    }
};

class PopupScreen {
public:
    explicit PopupScreen(ControlsScreenSize size = ControlsScreenSize::Portrait)
        : fixture(size)
    {
        if (!fixture.ok())
            return;
        registerPopupTemplate();
        CPopupDialog::setSkin(&fixture.skin());
        owner.CreateEx(0, nullptr, u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, fixture.screen().width(),
            fixture.screen().height(), HWND(), HMENU());
        driver.runUntilIdle();
    }
    ~PopupScreen()
    {
        if (owner.GetSafeHwnd())
            owner.DestroyWindow();
        CPopupDialog::setSkin(nullptr);
    }

    // Runs the popup with these steps once its loop goes idle; a box still
    // open after them is ended with kStillOpen.
    int run(CPopupDialog& box, std::vector<std::function<void()>> steps)
    {
        // One step, so that no part of the script is left for a loop that
        // a step runs itself.
        driver.onModal(RUNTIME_CLASS(CPopupDialog), { [&box, steps = std::move(steps)] {
            for (const std::function<void()>& step : steps)
                step();
            if (UiDriver::modal() == &box && box.ContinueModal())
                box.EndDialog(kStillOpen);
        } });
        const int result = static_cast<int>(box.DoModal());
        driver.runUntilIdle();
        return result;
    }

    std::u16string layoutFile(const char16_t* name) { return fixture.host().layout + u"\\" + name; }

    testsupport::ControlsFixture fixture;
    UiDriver driver { fixture.ui() };
    OwnerWindow owner;
};

// Equal on a 16-bit screen: within the 5-6-5 rounding of each channel.
bool near(COLORREF a, COLORREF b)
{
    for (int shift : { 0, 8, 16 }) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -8 || d > 8)
            return false;
    }
    return true;
}

std::string readDeviceFile(const testsupport::TempDeviceRoot& root, const std::u16string& devicePath)
{
    std::ifstream in(root.hostPath(devicePath), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

HWND buttonOf(const CWnd& box, int id) { return ::GetDlgItem(box.GetSafeHwnd(), id); }

RECT clientPlace(HWND child)
{
    RECT r = UiDriver::windowRect(child);
    POINT topLeft { r.left, r.top };
    ::ScreenToClient(::GetParent(child), &topLeft);
    return RECT { topLeft.x, topLeft.y, topLeft.x + (r.right - r.left), topLeft.y + (r.bottom - r.top) };
}

TEST(MsgBoxMin, ButtonSetsAndAnswers)
{
    PopupScreen screen;
    ASSERT_TRUE(screen.fixture.ok()) << screen.fixture.error();
    struct Row {
        UINT flags;
        const char16_t* first; // null: no first button
        const char16_t* second;
        int firstAnswer; // kStillOpen: the command is ignored
        int secondAnswer;
    };
    const Row rows[] = {
        { 0, nullptr, u"OK", kStillOpen, IDOK },
        { 1, u"Cancel", u"OK", IDCANCEL, IDOK },
        { 4, u"No", u"Yes", IDNO, IDYES },
        { 8, u"Quit", u"Continue", IDNO, IDYES },
        // The first row that applies wins.
        { 4 | 8, u"No", u"Yes", IDNO, IDYES },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << row.flags);
        std::u16string first = u"-";
        std::u16string second;
        CMsgBoxMin tapFirst(&screen.owner, kShortMessage, u"Title", row.flags);
        const int firstAnswer = screen.run(tapFirst, { [&] {
            HWND button = buttonOf(tapFirst, 1);
            first = button ? UiDriver::text(button) : u"-";
            second = UiDriver::text(buttonOf(tapFirst, 2));
            // As the dialog manager sends it for Enter when there is no
            // button 1.
            if (button)
                screen.driver.tapControl(1);
            else
                tapFirst.SendMessage(WM_COMMAND, MAKELONG(1, BN_CLICKED), 0);
        } });
        EXPECT_EQ(first, row.first ? row.first : u"-");
        EXPECT_EQ(second, row.second);
        EXPECT_EQ(firstAnswer, row.firstAnswer);

        CMsgBoxMin tapSecond(&screen.owner, kShortMessage, u"Title", row.flags);
        EXPECT_EQ(screen.run(tapSecond, { [&] { screen.driver.tapControl(2); } }), row.secondAnswer);
    }
}

TEST(MsgBoxMin, MessageFromTheLanguageLibrary)
{
    PopupScreen screen;
    ASSERT_TRUE(screen.fixture.ok()) << screen.fixture.error();
    CMsgBoxMin box(&screen.owner, 292, 0);
    EXPECT_EQ(box.message().substr(0, 13), u"The map data ");
    EXPECT_EQ(box.caption(), u"");
    CMsgBoxMin missing(&screen.owner, 65000, 0);
    EXPECT_EQ(missing.message(), u"");
}

// A short message sits in the vertical middle of the area; a long one makes
// the box and both buttons move down by exactly what the area lacks.
TEST(MsgBoxMin, MessageAreaCentresOrGrows)
{
    PopupScreen screen;
    ASSERT_TRUE(screen.fixture.ok()) << screen.fixture.error();
    const std::u16string layout = screen.layoutFile(u"msgboxminlt.ini");
    const RECT area = readLayoutRect(layout.c_str(), u"message_area");
    const RECT size = readLayoutRect(layout.c_str(), u"size");
    ASSERT_GT(area.bottom - area.top, 0);

    // The height of a text in the message font at the area's width.
    auto measure = [&](const std::u16string& text) {
        HDC dc = ::CreateCompatibleDC(HDC());
        const HGDIOBJ old = ::SelectObject(dc, screen.fixture.skin().normalFont());
        RECT r = area;
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        return r.bottom - r.top;
    };

    RECT shortArea {};
    RECT shortBox {};
    RECT shortFirst {};
    RECT shortSecond {};
    int textPixels = 0;
    int strayPixels = 0;
    int otherPixels = 0;
    CMsgBoxMin shortBoxDlg(&screen.owner, kShortMessage, u"", 4);
    screen.run(shortBoxDlg, { [&] {
        shortArea = shortBoxDlg.messageArea();
        shortBox = UiDriver::windowRect(shortBoxDlg.GetSafeHwnd());
        shortFirst = clientPlace(buttonOf(shortBoxDlg, 1));
        shortSecond = clientPlace(buttonOf(shortBoxDlg, 2));
        // The text is painted in the buttons' text colour, inside the area.
        const COLORREF text = screen.fixture.skin().btnColours[CSkin::kBtnTextNormal];
        for (int y = shortBox.top + area.top; y < shortBox.top + area.bottom; ++y)
            for (int x = shortBox.left + area.left; x < shortBox.left + area.right; ++x) {
                const bool inText = y >= shortBox.top + shortArea.top && y < shortBox.top + shortArea.bottom;
                (near(UiDriver::pixel(x, y), text) ? (inText ? textPixels : strayPixels) : otherPixels) += 1;
            }
    } });
    EXPECT_GT(textPixels, 50);
    EXPECT_EQ(strayPixels, 0);
    EXPECT_GT(otherPixels, 0);
    const int shortHeight = measure(kShortMessage);
    ASSERT_LT(shortHeight, area.bottom - area.top);
    const int middle = (area.top + area.bottom) / 2;
    EXPECT_EQ(shortArea.top, middle - shortHeight / 2);
    // The whole measured height, also an odd one: the last line keeps its
    // descenders.
    EXPECT_EQ(shortArea.bottom - shortArea.top, shortHeight);
    EXPECT_EQ(shortArea.left, area.left);
    EXPECT_EQ(shortBox.top, size.top);
    EXPECT_EQ(shortBox.bottom, size.bottom);

    RECT longArea {};
    RECT longBox {};
    RECT longFirst {};
    RECT longSecond {};
    CMsgBoxMin longBoxDlg(&screen.owner, kLongMessage, u"", 4);
    screen.run(longBoxDlg, { [&] {
        longArea = longBoxDlg.messageArea();
        longBox = UiDriver::windowRect(longBoxDlg.GetSafeHwnd());
        longFirst = clientPlace(buttonOf(longBoxDlg, 1));
        longSecond = clientPlace(buttonOf(longBoxDlg, 2));
    } });
    const int missing = measure(kLongMessage) - (area.bottom - area.top);
    ASSERT_GT(missing, 0);
    EXPECT_EQ(longArea.top, area.top);
    EXPECT_EQ(longArea.bottom - longArea.top, area.bottom - area.top + missing);
    EXPECT_EQ(longBox.top, size.top);
    EXPECT_EQ(longBox.bottom, size.bottom + missing);
    for (auto [before, after] :
        { std::pair { shortFirst, longFirst }, std::pair { shortSecond, longSecond } }) {
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top + missing);
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    }
}

// What a driver does with a question box and an information box, by key and
// by tap.
TEST(MsgBoxMin, DriverWalk)
{
    PopupScreen screen;
    ASSERT_TRUE(screen.fixture.ok()) << screen.fixture.error();
    UiDriver& driver = screen.driver;

    // Focus on the second button; Up and Down move along the neighbours;
    // Return clicks the focused one.
    CMsgBoxMin keys(&screen.owner, kShortMessage, u"", 4);
    std::vector<HWND> focus;
    HWND first {};
    HWND second {};
    EXPECT_EQ(screen.run(keys, { [&] {
        first = keys.firstButton().GetSafeHwnd();
        second = keys.secondButton().GetSafeHwnd();
        focus.push_back(UiDriver::focus());
        driver.key(VK_UP);
        focus.push_back(UiDriver::focus());
        driver.key(VK_DOWN);
        focus.push_back(UiDriver::focus());
        driver.key(VK_RETURN);
    } }),
        IDYES);
    ASSERT_EQ(focus.size(), 3u);
    EXPECT_EQ(focus[0], second);
    EXPECT_EQ(focus[1], first);
    EXPECT_EQ(focus[2], second);

    CMsgBoxMin tap(&screen.owner, kShortMessage, u"", 4);
    EXPECT_EQ(screen.run(tap, { [&] { driver.tapControl(1); } }), IDNO);

    // Back is neither yes nor no.
    CMsgBoxMin back(&screen.owner, kShortMessage, u"", 4);
    EXPECT_EQ(screen.run(back, { [&] { driver.key(kMsgBackKey); } }), IDCANCEL);

    // The frame's request to close every popup.
    CMsgBoxMin cancelled(&screen.owner, kShortMessage, u"", 8);
    EXPECT_EQ(screen.run(cancelled, { [&] { screen.fixture.host().cancel.fire(); } }), IDCANCEL);
    EXPECT_TRUE(UiDriver::enabled(screen.owner.GetSafeHwnd()));

    // One button: command 1 leaves it open, a tap answers OK.
    CMsgBoxMin info(&screen.owner, kShortMessage, u"", 0);
    bool openAfterCommand = false;
    EXPECT_EQ(screen.run(info, { [&] {
        info.SendMessage(WM_COMMAND, MAKELONG(1, BN_CLICKED), 0);
        openAfterCommand = UiDriver::modal() == &info && info.ContinueModal();
        driver.tapControl(2);
    } }),
        IDOK);
    EXPECT_TRUE(openAfterCommand);
}

// A layout file that cannot place the box so that it shows its whole text
// and both buttons apart gives way to the built-in layout of the screen's
// orientation, held to the screen, with one debug line; the buttons then
// still lead to each other with the arrow keys.
TEST(MsgBoxMin, DamagedLayoutGivesWayToTheBuiltInOne)
{
    struct Case {
        const char* what;
        std::string content; // empty: no file
        bool builtIn;
    };
    // The shipped file with one line of a section replaced.
    const auto changed = [](const std::string& shipped, const std::string& section, const std::string& key,
                             const std::string& value) {
        std::string text = shipped;
        const std::size_t at = text.find("[" + section + "]");
        const std::size_t line = text.find("\n" + key + "=", at);
        const std::size_t end = text.find('\n', line + 1);
        return text.replace(line + 1, end - line - 1, key + "=" + value + "\r");
    };
    for (const ControlsScreenSize size : { ControlsScreenSize::Portrait, ControlsScreenSize::Landscape }) {
        PopupScreen screen(size);
        ASSERT_TRUE(screen.fixture.ok()) << screen.fixture.error();
        testsupport::FakeControlsHost& host = screen.fixture.host();
        const std::u16string shippedLayout = host.layout;
        const std::string shipped
            = readDeviceFile(screen.fixture.root(), screen.layoutFile(u"msgboxminlt.ini"));
        ASSERT_FALSE(shipped.empty());
        const int width = screen.fixture.screen().width();
        const int height = screen.fixture.screen().height();
        const Case cases[] = {
            { "as shipped", shipped, false },
            { "missing", "", true },
            { "only a 1 x 1 size", "[size]\r\ncx=1\r\ncy=1\r\n", true },
            { "buttons overlapping", changed(shipped, "second_button", "x", "20"), true },
            { "a button over the message", changed(shipped, "second_button", "y", "20"), true },
            { "a message area narrower than a word", changed(shipped, "message_area", "cx", "30"), true },
            { "a box leaving the screen", changed(shipped, "size", "x", std::to_string(width - 100)), true },
            { "a box the message makes leave the screen",
                changed(shipped, "size", "y", std::to_string(height - 140)), true },
        };
        int folder = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (size == ControlsScreenSize::Landscape ? ", landscape" : ""));
            // A folder of its own for each file.
            host.layout = c.content == shipped
                ? shippedLayout
                : u"\\Damaged" + platform::toWide(std::to_string(++folder)) + u"\\";
            if (!c.content.empty() && c.content != shipped) {
                ASSERT_TRUE(screen.fixture.root().writeFile(host.layout + u"msgboxminlt.ini", c.content));
            }
            testsupport::DebugCapture debug;
            CMsgBoxMin box(&screen.owner, kLongMessage, u"", 8);
            RECT whole {};
            RECT first {};
            RECT second {};
            RECT area {};
            std::vector<std::string> faults;
            const int answer = screen.run(box, { [&] {
                whole = UiDriver::windowRect(box.GetSafeHwnd());
                first = UiDriver::windowRect(box.firstButton().GetSafeHwnd());
                second = UiDriver::windowRect(box.secondButton().GetSafeHwnd());
                const RECT client = box.messageArea();
                area = RECT { whole.left + client.left, whole.top + client.top, whole.left + client.right,
                    whole.top + client.bottom };
                faults = testsupport::layoutFaults(box.GetSafeHwnd());
                screen.driver.key(VK_LEFT);
                screen.driver.key(VK_RETURN);
            } });
            EXPECT_EQ(answer, IDNO) << "Left and Return do not reach Quit";
            for (const std::string& fault : faults)
                ADD_FAILURE() << fault;
            EXPECT_TRUE(whole.left >= 0 && whole.top >= 0 && whole.right <= width && whole.bottom <= height);
            for (const RECT& r : { first, second, area })
                EXPECT_TRUE(r.left >= whole.left && r.top >= whole.top && r.right <= whole.right
                    && r.bottom <= whole.bottom);
            const auto overlap = [](const RECT& a, const RECT& b) {
                return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
            };
            EXPECT_FALSE(overlap(first, second));
            EXPECT_FALSE(overlap(first, area));
            EXPECT_FALSE(overlap(second, area));
            int lines = 0;
            for (const std::u16string& line : debug.lines())
                lines += line.find(u"built-in layout") != std::u16string::npos ? 1 : 0;
            EXPECT_EQ(lines, c.builtIn ? 1 : 0);
        }
        host.layout = shippedLayout;
    }
}

// Without a language library (or one that lacks the labels) the box still
// has its buttons, labelled in built-in English: a tap answers it, and Back
// ends it with IDCANCEL.
TEST(MsgBoxMin, WithoutLanguageLibraryTheButtonsAreEnglish)
{
    PopupScreen screen;
    ASSERT_TRUE(screen.fixture.ok()) << screen.fixture.error();
    testsupport::FakeControlsHost& host = screen.fixture.host();
    const HINSTANCE library = host.language;
    host.language = nullptr;
    struct Case {
        UINT flags;
        const char16_t* first;
        const char16_t* second;
    };
    for (const Case& c : { Case { 4, u"No", u"Yes" }, Case { 8, u"Quit", u"Continue" },
             Case { 1, u"Cancel", u"OK" }, Case { 0, nullptr, u"OK" } }) {
        SCOPED_TRACE(c.flags);
        CMsgBoxMin box(&screen.owner, 292, c.flags);
        EXPECT_EQ(box.message(), u"");
        std::u16string first;
        std::u16string second;
        const int answer = screen.run(box, { [&] {
            if (HWND button = buttonOf(box, 1))
                first = UiDriver::text(button);
            if (HWND button = buttonOf(box, 2)) {
                second = UiDriver::text(button);
                const RECT r = UiDriver::windowRect(button);
                screen.driver.tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            }
        } });
        EXPECT_EQ(first, c.first ? c.first : u"");
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(answer, (c.flags & 12) ? IDYES : IDOK);
    }
    CMsgBoxMin box(&screen.owner, 292, 4);
    EXPECT_EQ(screen.run(box, { [&] { screen.driver.key(kMsgBackKey); } }), IDCANCEL);
    host.language = library;
}

TEST(OldMapDlg, AnswersAndTexts)
{
    PopupScreen screen;
    ASSERT_TRUE(screen.fixture.ok()) << screen.fixture.error();
    UiDriver& driver = screen.driver;

    COldMapDlg ok(&screen.owner);
    std::u16string okText;
    std::u16string noText;
    HWND focus {};
    HWND okButton {};
    EXPECT_EQ(screen.run(ok, { [&] {
        okButton = ok.okButton().GetSafeHwnd();
        okText = UiDriver::text(buttonOf(ok, 1));
        noText = UiDriver::text(buttonOf(ok, 2));
        focus = UiDriver::focus();
        driver.tapControl(1);
    } }),
        IDYES);
    EXPECT_EQ(okText, u"OK");
    EXPECT_EQ(noText, u"Do not remind me again");
    EXPECT_EQ(focus, okButton);
    EXPECT_EQ(ok.noticeText().text().substr(0, 13), u"The map data ");
    EXPECT_FALSE(ok.agreementText().text().empty());

    COldMapDlg ret(&screen.owner);
    EXPECT_EQ(screen.run(ret, { [&] { driver.key(VK_RETURN); } }), IDYES);
    COldMapDlg no(&screen.owner);
    EXPECT_EQ(screen.run(no, { [&] { driver.tapControl(2); } }), IDNO);
    COldMapDlg back(&screen.owner);
    EXPECT_EQ(screen.run(back, { [&] { driver.key(kMsgBackKey); } }), IDCANCEL);
}

// The layout files the two popups read are shipped in both layout folders.
TEST(OldMapDlg, LayoutsShippedInBothFolders)
{
    PopupScreen screen;
    ASSERT_TRUE(screen.fixture.ok()) << screen.fixture.error();
    const std::u16string program = screen.fixture.screen().programFolder();
    for (const char16_t* folder : { u"\\Layout\\", u"\\LayoutLandscape\\" })
        for (const char16_t* file : { u"msgboxminlt.ini", u"oldmapdlglt.ini" }) {
            const std::u16string path = program + folder + file;
            EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES)
                << std::string(path.begin(), path.end());
        }
}

class PopupScreenshots : public testing::TestWithParam<ControlsScreenSize> { };

TEST_P(PopupScreenshots, EachPopup)
{
    PopupScreen screen(GetParam());
    ASSERT_TRUE(screen.fixture.ok()) << screen.fixture.error();
    struct Shot {
        const char* name;
        std::u16string message;
        UINT flags;
    };
    const Shot shots[] = {
        { "msgbox-ok", kShortMessage, 0 },
        { "msgbox-yesno", u"Do you want to delete this destination?", 4 },
        { "msgbox-flags8", u"The route leaves the map. Go on?", 8 },
        { "msgbox-long", kLongMessage, 4 },
    };
    for (const Shot& shot : shots) {
        CMsgBoxMin box(&screen.owner, shot.message, u"", shot.flags);
        std::string saved;
        std::vector<std::string> faults;
        screen.run(box, { [&] {
            saved = screen.fixture.screenshot(shot.name);
            faults = testsupport::layoutFaults(box.GetSafeHwnd());
        } });
        EXPECT_FALSE(saved.empty()) << shot.name;
        for (const std::string& fault : faults)
            ADD_FAILURE() << shot.name << ": " << fault;
    }
    COldMapDlg oldMap(&screen.owner);
    std::string saved;
    screen.run(oldMap, { [&] { saved = screen.fixture.screenshot("oldmap"); } });
    EXPECT_FALSE(saved.empty());
}

INSTANTIATE_TEST_SUITE_P(Orientations, PopupScreenshots,
    testing::Values(ControlsScreenSize::Portrait, ControlsScreenSize::Landscape),
    [](const testing::TestParamInfo<ControlsScreenSize>& info) {
        return info.param == ControlsScreenSize::Landscape ? std::string("Landscape")
                                                           : std::string("Portrait");
    });

} // namespace
