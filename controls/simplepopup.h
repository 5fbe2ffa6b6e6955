// The program's full-screen choice list and its entries.
//
// ListEntry is one entry of every popup list: texts and numbers the caller
// fills and later reads back from the chosen entry. Entries are made with
// new by the caller and belong to the popup once added; entries of derived
// kinds are deleted through the base, so the destructor is virtual.
//
// CSimplePopup shows a title, a highlighted centre row holding the selected
// entry, neighbour rows above and below it, and a column with OK between an
// up and a down button; back cancels. A tap on a neighbour row moves the
// selection by that row's distance; OK, Return or a tap on the centre row
// chooses. The layout comes from "SimplePopupLt.ini" (sections "listbox",
// "listboxitem", "listboxcenteritem", "listboxbutton", "okbutton", "title",
// "back", and "delete" and "rename" for the popups that have them); the rows
// are as high as "listboxitem", and a layout without that height gets no
// neighbour rows at all. At most ten rows are made on each side: the command
// ids of the rows stop there.
//
// Usual use: construct, add entries, optionally sort and select, DoModal;
// on IDOK read getResult() before the popup is destroyed (it may be null
// when the list was empty). User-interface thread only.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "controls/popupdialog.h"
#include "foundation/signals.h"

#include <memory>
#include <string>
#include <vector>

class ListEntry {
public:
    ListEntry() = default;
    explicit ListEntry(std::u16string text);
    ListEntry(std::u16string text, std::u16string text2);

    // Case-insensitive order of text: the units lower-cased one by one and
    // compared as UTF-16 code units (so "Z..." comes before "ä...").
    virtual bool less(const ListEntry& other) const;
    // Texts of equal length with equal units.
    virtual bool equals(const ListEntry& other) const;
    virtual ~ListEntry() = default;

    ListEntry(const ListEntry&) = default;
    ListEntry& operator=(const ListEntry&) = default;

    // Shown in a row; compared by sorting, duplicate removal and selectByText.
    std::u16string text;
    // Shown in the centre row instead of text by popups with two-line centres.
    std::u16string text2;
    // For the caller's use.
    std::u16string text3;
    int id = 0;
    int value = 0;
    int tag = 0;
};

class CSimplePopup : public CPopupDialog {
    DECLARE_DYNAMIC(CSimplePopup)
public:
    using SelectionSignal = EventSource<ListEntry*, STModel>;

    // Command ids.
    static constexpr UINT kBackId = 1701;
    static constexpr UINT kOkId = 1703;
    static constexpr UINT kUpId = 1704;
    static constexpr UINT kDownId = 1705;
    static constexpr UINT kDeleteId = 1706;
    static constexpr UINT kRenameId = 1707;
    static constexpr UINT kCentreRowId = 1708;
    // The rows above: 1710 nearest to 1719 tenth; below: 1722 to 1731.
    static constexpr UINT kFirstRowAboveId = 1710;
    static constexpr UINT kFirstRowBelowId = 1722;
    static constexpr int kMaxRowsPerSide = 10;

    explicit CSimplePopup(CWnd* parent, UINT templateId = kPopupTemplateId);
    ~CSimplePopup() override;

    // The layout folder's file of that name replaces "SimplePopupLt.ini".
    void setLayoutFile(const std::u16string& name);
    // Replaces the title from the language library; before DoModal.
    void setTitle(std::u16string title) { m_title = std::move(title); }
    const std::u16string& title() const { return m_title; }
    // Appends; the popup owns the entry from then on. A null entry is
    // ignored.
    void addEntry(ListEntry* entry);
    // False for an index outside the list; else deletes the entry and keeps
    // the selection inside the list (-1 once it is empty).
    bool removeEntry(int index);
    // Orders the entries by ListEntry::less.
    void sortEntries();
    // Keeps the first of each run of adjacent entries with equal text; does
    // not sort.
    void removeDuplicates();
    // The first entry with that text, or the id, becomes the selection;
    // unchanged when there is none.
    void selectByText(const std::u16string& text);
    void selectById(int id);
    // Taken when it is an index of the list, else ignored.
    void setSelection(int index);
    // The entry chosen with OK or the centre row, or null; it belongs to the
    // popup.
    ListEntry* getResult() const { return m_result; }

    int selection() const { return m_selection; }
    int entryCount() const { return static_cast<int>(m_entries.size()); }
    // The entry at that index, or null.
    ListEntry* entry(int index) const;
    // Emitted after each move of the selection with the new entry.
    SelectionSignal& selectionChanged() { return *m_selectionChanged; }

    // Own virtual operations, in slot order.
    // Deletes every entry; selection 0, no result.
    virtual void clearEntries();
    virtual void onOk();
    virtual void onDelete();
    virtual void onRename();
    virtual void onUp();
    virtual void onDown();
    // Nothing when delta is 0 or the new selection would leave the list.
    virtual void moveSelection(int delta);
    virtual void refreshRows();
    virtual void refreshCentre();
    virtual void onCentreRow();
    virtual void onRowAbove10();
    virtual void onRowAbove9();
    virtual void onRowAbove8();
    virtual void onRowAbove7();
    virtual void onRowAbove6();
    virtual void onRowAbove5();
    virtual void onRowAbove4();
    virtual void onRowAbove3();
    virtual void onRowAbove2();
    virtual void onRowAbove1();
    virtual void onRowBelow1();
    virtual void onRowBelow2();
    virtual void onRowBelow3();
    virtual void onRowBelow4();
    virtual void onRowBelow5();
    virtual void onRowBelow6();
    virtual void onRowBelow7();
    virtual void onRowBelow8();
    virtual void onRowBelow9();
    virtual void onRowBelow10();
    // The indent of the rows beside the centre row: 32 pixels of a 96-dpi
    // screen, grown with the screen's density.
    static int rowIndent();
    // Places the button column and makes the rows inside the list rectangle.
    virtual void layoutList(const RECT& list, int buttonRight, int buttonBottom, int okWidth, int okHeight,
        int itemWidth, int itemHeight, int gap, int indent);
    // The centre row's window, owned by the popup.
    virtual CWnd* createCentreRow(const RECT& rect);
    virtual CWnd* createRow(const RECT& rect, UINT id);
    virtual void destroyRows();

    void paintContent(CDC* dc) override;
    void onKeyUp() override;
    void onKeyDown() override;
    void onKeySettings() override;
    void onKeyDestination() override;

    // Read-outs for owners and tests.
    CCharButton& okButton() { return m_okButton; }
    CCharButton& upButton() { return m_upButton; }
    CCharButton& downButton() { return m_downButton; }
    CCharButton& backButton() { return m_backButton; }
    CCharButton& deleteButton() { return m_deleteButton; }
    CCharButton& renameButton() { return m_renameButton; }
    const CLayoutLabel& titleLabel() const { return m_titleLabel; }
    // The rows above, nearest first; the centre row, then the rows below.
    const std::vector<std::unique_ptr<CWnd>>& rowsAbove() const { return m_rowsAbove; }
    const std::vector<std::unique_ptr<CWnd>>& rowsBelow() const { return m_rowsBelow; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCmdMsg(UINT id, int code) override;
    void OnPaint() override;

    void setTwoLineCentre(bool on) { m_twoLineCentre = on; }
    bool twoLineCentre() const { return m_twoLineCentre; }
    void setRenameDelete(bool on) { m_renameDelete = on; }
    bool renameDelete() const { return m_renameDelete; }
    // The caption of a row window (a button, or an edit of a derived popup).
    static void setRowText(CWnd* row, const std::u16string& text, bool enabled);

private:
    void onRow(int delta);
    // The caption a row shows for an entry.
    const std::u16string& centreText(const ListEntry& entry) const;

    std::unique_ptr<SelectionSignal> m_selectionChanged;
    CCharButton m_okButton { u"ok" };
    CCharButton m_upButton { u"up" };
    CCharButton m_downButton { u"down" };
    CCharButton m_deleteButton { u"delete" };
    CCharButton m_renameButton { u"rename" };
    CCharButton m_backButton { u"back" };
    // The list and the size of OK have built-in boxes (those of the
    // portrait layout) for missing or damaged ones, so the list can always
    // be seen and answered; rows without a size are simply not made.
    CLayoutLabel m_listboxLabel { u"listbox", RECT { 2, 36, 238, 316 } };
    CLayoutLabel m_itemLabel { u"listboxitem" };
    CLayoutLabel m_centreItemLabel { u"listboxcenteritem" };
    CLayoutLabel m_listButtonLabel { u"listboxbutton" };
    CLayoutLabel m_okButtonLabel { u"okbutton", RECT { 0, 0, 44, 40 } };
    CLayoutLabel m_titleLabel { u"title" };
    std::u16string m_title;
    std::vector<std::unique_ptr<CWnd>> m_rowsAbove;
    std::vector<std::unique_ptr<CWnd>> m_rowsBelow;
    std::vector<std::unique_ptr<ListEntry>> m_entries;
    int m_selection = 0;
    ListEntry* m_result = nullptr;
    bool m_twoLineCentre = false;
    bool m_renameDelete = false;
    int m_itemWidth = 0;
    int m_itemHeight = 0;
};
