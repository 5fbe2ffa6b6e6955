// The on-screen twelve-key phone keypad of the edit popups, used when the
// device's own input panel is switched off, and the small field above it
// that shows the letter group of the key being pressed.
//
// Letters are typed by multi-tap: each of the keys 1 to 9 carries a letter
// group; pressing the same key again within 800 ms (GetTickCount) steps to
// the next letter of its group, which replaces the one just typed, and the
// owner's pause timer (commit) accepts it. The mode key switches between
// letters and digits; backspace sends the code 8.
//
// The keypad is not a window: its key windows and the letter field are
// children of the owner, which maps its WM_COMMAND of the keys (kFirstKeyId
// to kBackspaceId) to onKey and gets every typed character as WM_CHAR
// (lParam 0) to put into its edit control. A key whose letter group is empty
// types nothing in letter mode.
//
// The owner creates the keypad in its own initialisation and destroys the
// windows with its own; user-interface thread only.
#pragma once

#include "controls/linkedbutton.h"
#include "controls/skinbutton.h"

#include <array>
#include <string>

class CSkin;

// A disabled skinned field showing a letter group with one letter marked by
// a box in the focused surface colour.
class CT9LetterField : public CSkinButtonWnd {
public:
    CT9LetterField();

    // Sets the window text, only when it differs from the one shown.
    void setGroup(const std::u16string& text);
    // Marks the letter at that index (-1: none) and repaints; true for an
    // index of 0 or more.
    bool setMark(int index);
    int markIndex() const { return m_markIndex; }

    void drawText(CDC* dc, const std::u16string& caption, RECT& rect, bool pressed, bool disabled) override;

protected:
    // The base's, then the field is disabled so it takes no taps.
    void PreSubclassWindow() override;

private:
    int m_markIndex = -1;
};

class CT9Keypad {
public:
    using LetterTables = std::array<std::u16string, 9>;

    // Command ids: keys 1 to 9 are kFirstKeyId to kFirstKeyId + 8.
    static constexpr UINT kFirstKeyId = 1000;
    static constexpr UINT kModeKeyId = 1009;
    static constexpr UINT kZeroKeyId = 1010;
    static constexpr UINT kBackspaceId = 1011;
    static constexpr UINT kLetterFieldId = 1012;
    static constexpr int kKeyCount = 12;
    // Same-key presses closer than this step through the group.
    static constexpr DWORD kStepWindowMs = 800;

    explicit CT9Keypad(CSkin* skin);
    virtual ~CT9Keypad();
    CT9Keypad(const CT9Keypad&) = delete;
    CT9Keypad& operator=(const CT9Keypad&) = delete;

    // The standard groups: " ", "ABC2", "DEF3", … "WXYZ9".
    static LetterTables defaultLetterTables();
    void setLetterTables(const LetterTables& tables) { m_letterTables = tables; }
    const LetterTables& letterTables() const { return m_letterTables; }

    // Creates the key windows and the letter field as hidden children of
    // `owner`, the keys inside `area`, the field above it; in landscape a
    // fourth column holds backspace, the mode key and key 0.
    void create(CWnd* owner, const RECT& area);
    void setEdit(CEdit* edit) { m_edit = edit; }
    // Shows or hides every key; key 0 only shows in digit mode.
    void show(bool visible);
    // What the owner's last search found for `text` (found 0 or 1); the next
    // key starts from there.
    void setSearchState(const std::u16string& text, int found);
    void onKey(UINT id);
    // Accepts the letter typed last, so the next press adds a new one.
    void commit();
    void toggleMode();
    // Hands the owner's off-screen background to the field and the keys.
    void paintContent(CDC* dc);

    // Blanks put after every letter of a group; the edit popup uses 1.
    void setLetterSpacing(int spacing) { m_letterSpacing = spacing; }
    int letterSpacing() const { return m_letterSpacing; }
    bool digitMode() const { return m_digitMode; }
    bool visible() const { return m_visible; }
    int searchState() const { return m_searchState; }

    // Read-outs for owners and tests.
    const RECT& area() const { return m_area; }
    int keyHeight() const { return m_keyHeight; }
    int keyWidth() const { return m_keyWidth; }
    int wideKeyWidth() const { return m_wideKeyWidth; }
    CLinkedButton& key(UINT id) { return m_keys[id - kFirstKeyId]; }
    CT9LetterField& letterField() { return m_letterField; }

    // The key metrics the keypad takes from an area of that size.
    struct Metrics {
        int keyHeight, keyWidth, wideKeyWidth, rowGap, columnGap4, columnGap;
    };
    static Metrics metricsFor(int width, int height);

protected:
    // The next character of the current key, and whether it replaces the
    // one typed before.
    WCHAR nextChar();
    void emitChar();

private:
    void letterKey(UINT id);
    // The key captions of the current mode.
    void setCaptions();
    // A caption wider than its key in the skin's bold font (four letters on
    // a narrow keypad) takes the small bold one, so it shows whole.
    void setKeyCaption(CLinkedButton& button, const std::u16string& caption);
    bool created() const { return m_owner && m_keys[0].m_hWnd; }

    std::array<CLinkedButton, kKeyCount> m_keys;
    CT9LetterField m_letterField;
    RECT m_area {};
    int m_keyHeight = 0;
    int m_keyWidth = 0;
    int m_wideKeyWidth = 0;
    int m_rowGap = 0;
    int m_columnGap4 = 0;
    int m_columnGap = 0;
    CWnd* m_owner = nullptr;
    CEdit* m_edit = nullptr;
    std::u16string m_text;
    std::u16string m_searchedText;
    int m_searchState = -1;
    CSkin* m_skin;
    // Stepped and compared as int, so no group length can wrap it.
    int m_letterIndex = 0;
    bool m_digitMode = false;
    WCHAR m_pendingChar = 0;
    UINT m_lastKey = 0;
    UINT m_currentKey = 0;
    bool m_replace = false;
    DWORD m_selection = 0;
    WCHAR m_digit = 0;
    std::u16string m_group;
    DWORD m_lastPressTime = 0;
    LetterTables m_letterTables;
    int m_letterSpacing = 0;
    bool m_visible = false;
};
