// Linked buttons: their neighbour keys and the arrow keys' search along
// them, the popup and character buttons' forwarding of typed characters and
// the colour schemes.
#include "controls/linkedbutton.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/platform/uidriver.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::UiDriver;

// An empty string is the one sign for "no neighbour", whether the direction was not set, is kNone
// or lies out of range.
TEST(LinkedButton, NeighbourKeys)
{
    CLinkedButton button(u"ok");
    button.setNeighbour(u"back", CLinkedButton::kAbove);
    button.setNeighbour(u"next", CLinkedButton::kRight);
    // An empty key leaves the neighbour; "none" and directions out of range
    // read as no neighbour.
    button.setNeighbour(u"", CLinkedButton::kAbove);
    button.setNeighbour(u"other", CLinkedButton::kNone);
    // Still "back": the later call with an empty key did not clear it.
    EXPECT_EQ(button.getNeighbour(CLinkedButton::kAbove), u"back");
    EXPECT_EQ(button.getNeighbour(CLinkedButton::kRight), u"next");
    EXPECT_EQ(button.getNeighbour(CLinkedButton::kBelow), u"");
    EXPECT_EQ(button.getNeighbour(CLinkedButton::kNone), u"");
    EXPECT_EQ(button.getNeighbour(-1), u"");
    EXPECT_EQ(button.getNeighbour(5), u"");
}

TEST(LinkedButton, LayoutReplacesOnlyTheKeysItNames)
{
    testsupport::ControlsFixture fixture;
    ASSERT_TRUE(fixture.ok()) << fixture.error();
    const std::u16string file = u"\\Layout\\linkedlt.ini";
    // The section gives a position and a single neighbour, below, so the other three have to
    // survive loading.
    ASSERT_TRUE(fixture.root().writeFile(file, "[ok]\r\nx=10\r\ny=20\r\ncx=50\r\ncy=30\r\nbelow=city\r\n"));

    CLinkedButton ok(u"ok");
    // The third entry is the one below, so loading turns "street" into "city" and leaves the rest.
    ok.setNeighbours({ u"back", u"next", u"street", u"map" });
    ok.loadLayout(file.c_str());
    EXPECT_EQ(ok.getNeighbours(), (CLinkedButton::Neighbours { u"back", u"next", u"city", u"map" }));

    // No section: the keys set in code stay.
    CLinkedButton other(u"other");
    other.setNeighbour(u"ok", CLinkedButton::kLeft);
    other.loadLayout(file.c_str());
    EXPECT_EQ(other.getNeighbour(CLinkedButton::kLeft), u"ok");
}

// A column of buttons "b0" … "b<n-1>", each linked to the next below and
// the previous above.
struct ButtonColumn {
    // Button i stands at y = i * 20 and is 18 high, so even the 14 buttons of the longest case end
    // at 278 and fit into the parent's 320.
    explicit ButtonColumn(int count)
    {
        parent.CreateEx(0, nullptr, u"Page", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, HWND(), HMENU());
        for (int i = 0; i < count; ++i) {
            auto button = std::make_unique<CLinkedButton>(key(i));
            button->Create(u"", WS_VISIBLE | WS_TABSTOP, RECT { 0, i * 20, 100, i * 20 + 18 }, &parent,
                static_cast<UINT>(100 + i));
            // The first button gets no neighbour above and the last none below, which is where a
            // search along the column runs out.
            if (i > 0)
                button->setNeighbour(key(i - 1), CLinkedButton::kAbove);
            if (i + 1 < count)
                button->setNeighbour(key(i + 1), CLinkedButton::kBelow);
            // The registry holds plain pointers and the vector owns the buttons. Moving the
            // unique_ptr does not move the button, so the pointer taken here stays valid.
            registry[key(i)] = button.get();
            buttons.push_back(std::move(button));
        }
    }
    ~ButtonColumn()
    {
        // The buttons are destroyed before the window that is their parent.
        buttons.clear();
        parent.DestroyWindow();
    }
    // A letter follows the "b": key(0) is "bA" and key(13) is "bN", so each key stays two
    // characters long for the longest column.
    static std::u16string key(int i) { return u"b" + std::u16string(1, char16_t(u'A' + i)); }
    // The search follows keys and leaves it to the callback to turn a key into a button; null
    // tells it that the key is unknown.
    CLinkedButton* find(const CLinkedButton* from, int direction)
    {
        return findLinkedNeighbour(from, direction, [this](const std::u16string& k) -> CLinkedButton* {
            const auto it = registry.find(k);
            return it == registry.end() ? nullptr : it->second;
        });
    }

    // Declared first so that it exists before any window is created and is destroyed after all of
    // them.
    testsupport::UiFixture ui;
    CWnd parent;
    std::vector<std::unique_ptr<CLinkedButton>> buttons;
    std::map<std::u16string, CLinkedButton*> registry;
};

TEST(LinkedButton, FocusSearchPassesHiddenAndDisabledButtons)
{
    struct Case {
        const char* name;
        int count;
        std::vector<int> hidden;
        std::vector<int> disabled;
        int from;
        int direction;
        int expected; // index, or -1 for no move
    };
    // With ten hidden, indexes 1 to 10 are passed and index 11 is the eleventh button examined.
    // With twelve hidden, the next visible one is index 13, the thirteenth along, so the search
    // gives up before it.
    const std::vector<Case> cases = {
        { "next below", 3, {}, {}, 0, CLinkedButton::kBelow, 1 },
        { "past two hidden", 4, { 1, 2 }, {}, 0, CLinkedButton::kBelow, 3 },
        { "past a disabled one upwards", 3, {}, { 1 }, 2, CLinkedButton::kAbove, 0 },
        { "no neighbour at the end", 3, {}, {}, 2, CLinkedButton::kBelow, -1 },
        { "only hidden ones follow", 3, { 1, 2 }, {}, 0, CLinkedButton::kBelow, -1 },
        // Eleven buttons are examined at most: ten hidden and the eleventh
        // is reached, eleven hidden and the twelfth is not.
        { "ten hidden", 12, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, {}, 0, CLinkedButton::kBelow, 11 },
        { "twelve hidden", 14, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, {}, 0, CLinkedButton::kBelow, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new column for each case, so hidden and disabled buttons do not carry over.
        ButtonColumn column(c.count);
        for (int i : c.hidden)
            column.buttons[static_cast<std::size_t>(i)]->ShowWindow(SW_HIDE);
        for (int i : c.disabled)
            column.buttons[static_cast<std::size_t>(i)]->EnableWindow(FALSE);
        CLinkedButton* found
            = column.find(column.buttons[static_cast<std::size_t>(c.from)].get(), c.direction);
        EXPECT_EQ(
            found, c.expected < 0 ? nullptr : column.buttons[static_cast<std::size_t>(c.expected)].get());
    }
}

TEST(LinkedButton, UnknownKeyStopsTheSearch)
{
    ButtonColumn column(2);
    // To the right there is a key that the registry does not hold, to the left no key at all; both
    // searches must end with null.
    column.buttons[0]->setNeighbour(u"nowhere", CLinkedButton::kRight);
    EXPECT_EQ(column.find(column.buttons[0].get(), CLinkedButton::kRight), nullptr);
    EXPECT_EQ(column.find(column.buttons[0].get(), CLinkedButton::kLeft), nullptr);
}

// Records the characters its children post to it.
class CharSink : public CWnd {
public:
    struct Char {
        WPARAM ch;
        LPARAM lParam;
    };
    std::vector<Char> chars;

protected:
    // Notes the character and still passes the message on, so the window otherwise behaves like a
    // plain CWnd.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CHAR)
            chars.push_back({ wParam, lParam });
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST(LinkedButton, PopupAndCharButtonsHandTypedCharactersToTheParent)
{
    testsupport::UiFixture ui;
    UiDriver driver(ui);
    CharSink sink;
    sink.CreateEx(0, nullptr, u"Sink", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, HWND(), HMENU());
    CPopupButton popupButton(u"entry");
    CCharButton charButton(u"A");
    popupButton.Create(u"Berlin", WS_VISIBLE | WS_TABSTOP, RECT { 0, 0, 100, 20 }, &sink, 1);
    charButton.Create(u"A", WS_VISIBLE | WS_TABSTOP, RECT { 0, 30, 100, 50 }, &sink, 2);

    popupButton.SetFocus();
    driver.type(u"k");
    charButton.SetFocus();
    driver.type(u"m");
    // The characters are posted to the parent, not sent, so they arrive only when the message loop
    // runs.
    driver.runUntilIdle();
    // Exactly two: a button that handed its character on twice would fail here, and the indexing
    // below needs both entries.
    ASSERT_EQ(sink.chars.size(), 2u);
    EXPECT_EQ(sink.chars[0].ch, WPARAM(u'k'));
    // In WM_CHAR the low word of lParam is the repeat count, so 1 stands for a single key press
    // with no other bits set.
    EXPECT_EQ(sink.chars[0].lParam, 1);
    EXPECT_EQ(sink.chars[1].ch, WPARAM(u'm'));
    EXPECT_EQ(sink.chars[1].lParam, 1);

    // The popup button is dynamically creatable under its class name.
    const CRuntimeClass* rc = RUNTIME_CLASS(CPopupButton);
    EXPECT_STREQ(rc->m_lpszClassName, "CPopupButton");
    // CreateObject makes the object on the heap, and the caller has to delete it.
    std::unique_ptr<CObject> made(rc->CreateObject());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CLinkedButton)));
    // Created this way the button gets no key, so its key is empty.
    EXPECT_EQ(static_cast<CPopupButton*>(made.get())->key(), u"");

    // The children go before their parent, and all three windows before their objects leave the
    // scope.
    charButton.DestroyWindow();
    popupButton.DestroyWindow();
    sink.DestroyWindow();
}

TEST(ColorButton, SchemesSetTheirColoursAndAnySchemeMakesItOpaque)
{
    CSkin skin;
    // Each entry gets a colour of its own, so a colour taken from the wrong index would be
    // noticed.
    for (int i = 0; i < CSkin::kButtonColourCount; ++i)
        skin.btnColours[static_cast<std::size_t>(i)] = RGB(10 + i, 20 + i, 30 + i);
    CSkinButtonWnd::setSkin(&skin);
    struct Case {
        int scheme;
        COLORREF surface;
    };
    // A COLORREF holds blue, green, red from the high byte down, so 0x0015DF is a red, 0x0098DF an
    // orange and 0x00A41B a green.
    const Case cases[] = { { 0, 0x0015DF }, { 1, 0x0098DF }, { 2, 0x00A41B } };
    for (const Case& c : cases) {
        CColorButton button(u"win");
        // Made translucent first; otherwise the check that a scheme makes the button opaque would
        // prove nothing.
        button.setAlpha(0.5f, FALSE);
        button.applySkinAndScheme(FALSE);
        button.setScheme(c.scheme == 0 ? 1 : 0); // from another scheme, so that the set is a change
        button.setScheme(c.scheme);
        EXPECT_EQ(button.colour(CSkin::kBtnSurfaceNormal), c.surface) << c.scheme;
        EXPECT_EQ(button.colour(CSkin::kBtnSurfaceFocus), c.surface);
        EXPECT_EQ(button.colour(CSkin::kBtnSurfacePressed), c.surface);
        EXPECT_EQ(button.colour(CSkin::kBtnTextNormal), 0xFFFFFFu);
        EXPECT_EQ(button.colour(CSkin::kBtnTextFocus), 0xFFFFFFu);
        EXPECT_EQ(button.colour(CSkin::kBtnTextPressed), 0x99FFFFu);
        EXPECT_FALSE(button.translucent());
    }

    // Scheme 5: the skin's colours stay, and the button becomes opaque.
    CColorButton button(u"win");
    button.applySkin(FALSE);
    button.setAlpha(0.5f, FALSE);
    // Confirms the starting state, so that the opaque button at the end is the work of setScheme.
    ASSERT_TRUE(button.translucent());
    button.setScheme(5);
    EXPECT_EQ(button.scheme(), 5);
    // Scheme 5 brings no colours of its own, so the values are compared with the skin's entries.
    EXPECT_EQ(button.colour(CSkin::kBtnSurfaceNormal), skin.btnColours[CSkin::kBtnSurfaceNormal]);
    EXPECT_EQ(button.colour(CSkin::kBtnTextNormal), skin.btnColours[CSkin::kBtnTextNormal]);
    EXPECT_FALSE(button.translucent());
    // The skin is a local object whose address was handed to a setting shared by the buttons, so
    // it is cleared before the skin goes out of scope.
    CSkinButtonWnd::setSkin(nullptr);
}

} // namespace
