// What to do with a place of the map: the popup the map view opens when the
// driver holds a finger on the map. It shows the place's address and one
// action button captioned with the current action; the button offers the
// list of actions in a simple popup, OK confirms and Cancel closes.
//
// Actions: 1 store the place as a favourite, 2 add it to the route, 3 make
// it the next destination (offered only while navigating), 4 make it the
// only destination, 5 search points of interest near it; 0 is none chosen
// yet, which keeps OK disabled until one is picked.
//
// The map view makes the popup once and keeps it: the current action is
// read from the general settings ("mapactionstate") at construction, kept
// between runs, and written back only by getAction after OK. Each hold on
// the map calls setPosition and runs the popup again. Layout file
// "mapcontextdlglt.ini" ("size", "adressstatic", "actionstatic", "action",
// "ok", "cancel"). User-interface thread only.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "controls/popupdialog.h"
#include "foundation/intfptr.h"

#include <map>
#include <string>

class ITarget;

class CMapContextDlg : public CPopupDialog {
    DECLARE_DYNAMIC(CMapContextDlg)
public:
    static constexpr UINT kActionId = 1;
    static constexpr UINT kOkId = 2;
    static constexpr UINT kCancelId = 3;

    explicit CMapContextDlg(CWnd* parent);

    // Keeps the place and shows its address; an empty holder leaves the
    // address as it is.
    void setPosition(zeb::IntfPtr<ITarget> target);
    // Stores the current action in the general settings and returns it.
    int getAction();

    // The address lines of a place, separated by "\r\n".
    static std::u16string addressText(ITarget& target);

    int currentAction() const { return m_action; }
    const std::u16string& actionName(int action) const;
    const zeb::IntfPtr<ITarget>& target() const { return m_target; }
    const CLayoutLabel& addressLabel() const { return m_addressLabel; }
    const CLayoutLabel& actionLabel() const { return m_actionLabel; }
    CPopupButton& actionButton() { return m_actionButton; }
    CLinkedButton& okButton() { return m_okButton; }
    CLinkedButton& cancelButton() { return m_cancelButton; }

    void paintContent(CDC* dc) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCmdMsg(UINT id, int code) override;
    void OnPaint() override;

private:
    // Offers the actions and takes the one chosen.
    void onAction();

    CLayoutLabel m_addressLabel { u"adressstatic" };
    CLayoutLabel m_actionLabel { u"actionstatic" };
    CPopupButton m_actionButton { u"action" };
    CLinkedButton m_okButton { u"ok" };
    CLinkedButton m_cancelButton { u"cancel" };
    zeb::IntfPtr<ITarget> m_target;
    int m_action = 0;
    std::map<int, std::u16string> m_actionNames;
};
