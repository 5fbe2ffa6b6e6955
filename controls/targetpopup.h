// The popups that manage what is stored: the route files, the recent targets
// and the favourites, and the name dialog that adds a target to the
// favourites.
//
// CTargetPopup lists the route files of the configuration folder's "Routes"
// by name (the file name without ".rte"), sorted, with delete and rename
// buttons; on IDOK the chosen entry's text3 is the route's file name. A
// failed delete or rename of a file changes nothing and shows nothing.
//
// CTargetCoordPopup lists a target storage: mode 1 the recent targets,
// newest first, with delete and store (the rename button shows the store
// glyph and hands an unnamed copy of the target to the host's
// askTargetName); mode 2 the favourites, sorted, with delete and rename.
// Each entry is a TargetEntry; on IDOK the chosen entry's storedTarget is
// the target. A favourite whose rename is cancelled or refused goes back
// under its old name and second name.
//
// CRouteNameDialog asks for a name and adds the target under it to the
// host's favourites: IDOK when added (the favourites are saved), IDCANCEL
// otherwise, after a message for a refused name or place.
//
// Deleting the last entry of either list ends it as Cancel does. All run
// modally on the user-interface thread.
#pragma once

#include "controls/editpopup.h"
#include "controls/inputdialog.h"
#include "foundation/intfptr.h"

#include <string>
#include <vector>

class IStoredTarget;
class ITargetStorage;

class CTargetPopup : public CEditPopup {
    DECLARE_DYNAMIC(CTargetPopup)
public:
    // The delete question, a format with one text (the name), and the
    // rename dialog's title.
    static constexpr UINT kDeleteQuestionString = 205;
    static constexpr UINT kRenameTitleString = 206;

    // The route files' names, as the route manager lists them.
    CTargetPopup(const std::vector<std::u16string>& fileNames, IGeneralSettings* general, CWnd* parent);
    ~CTargetPopup() override;

    void onDelete() override;
    void onRename() override;

    // The folder of the route files: the configuration folder's "Routes".
    static std::u16string routeFolder();

protected:
    BOOL OnInitDialog() override;
};

// An entry of the target list: the texts and its stored target.
class TargetEntry : public ListEntry {
public:
    zeb::IntfPtr<IStoredTarget> storedTarget;
};

class CTargetCoordPopup : public CEditPopup {
    DECLARE_DYNAMIC(CTargetCoordPopup)
public:
    static constexpr int kRecentTargets = 1;
    static constexpr int kFavourites = 2;
    // The store glyph of the rename button in mode 1.
    static constexpr const char16_t* kStoreCaption = u"S";

    CTargetCoordPopup(
        const zeb::IntfPtr<ITargetStorage>& storage, int mode, IGeneralSettings* general, CWnd* parent);
    ~CTargetCoordPopup() override;

    int mode() const { return m_mode; }
    void onDelete() override;
    void onRename() override;

    // The list texts of a stored target: the one-line name, and the lines
    // of the centre row.
    static std::u16string firstText(const IStoredTarget& target);
    static std::u16string secondText(const IStoredTarget& target);

protected:
    BOOL OnInitDialog() override;
    // The centre row names the selected target as the rows beside it do:
    // its lines of detail would not fit the row, which shows whole lines
    // only, and the place alone does not tell one target from another.
    void refreshCentre() override;

private:
    // Fetches the storage's targets and makes the entries.
    void fill();
    TargetEntry* selectedEntry() const;

    std::vector<zeb::IntfPtr<IStoredTarget>> m_targets;
    zeb::IntfPtr<ITargetStorage> m_storage;
    int m_mode;
};

class CRouteNameDialog : public CInputDialog {
    DECLARE_DYNAMIC(CRouteNameDialog)
public:
    static constexpr UINT kTitleString = 122;
    // The messages for the favourites' refusals 2 to 5: the name is taken,
    // the place is stored already, the target cannot be stored, the list
    // could not be written.
    static constexpr UINT kRefusalStrings[] = { 184, 185, 186, 187 };
    // The longest name given to the target.
    static constexpr std::size_t kMaxName = 254;

    CRouteNameDialog(
        const zeb::IntfPtr<IStoredTarget>& target, int matchMode, IGeneralSettings* general, CWnd* parent);
    ~CRouteNameDialog() override;

protected:
    void OnOK() override;

private:
    zeb::IntfPtr<IStoredTarget> m_target;
};
