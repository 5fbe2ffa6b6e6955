/*
 * Runs the popup for a held place in stages: construction loads the action names and the saved
 * action, setPosition supplies the address, and OnInitDialog builds the buttons and labels anew
 * for a run. A click arrives in OnCmdMsg, and the action button opens a nested list whose result
 * replaces m_action. That member is shared by all stages: it sets the button's caption and whether
 * OK can be pressed. A pick stays in m_action even if the popup is then cancelled, but reaches the
 * settings only when getAction is called.
 */
#include "controls/mapcontextdlg.h"

#include "controls/langstring.h"
#include "controls/simplepopup.h"
#include "controls/skin.h"
#include "navlib/inavlibcore.h"
#include "navlib/irouting.h"
#include "navlib/itarget.h"

#include <initializer_list>
#include <utility>

IMPLEMENT_DYNAMIC(CMapContextDlg, CPopupDialog)

namespace {

// Caption of the action button while m_action is 0.
constexpr UINT kNoActionString = 16;
constexpr UINT kOkString = 143;
constexpr UINT kCancelString = 144;
constexpr UINT kActionCaptionString = 145;
// The actions' names for the ids 1 to 5 (string 138 is not used).
constexpr UINT kActionStrings[] = { 142, 137, 139, 141, 140 };
// The order the actions are offered in; 3 only while navigating.
constexpr int kOfferedActions[] = { 4, 3, 2, 5, 1 };
constexpr int kNextDestinationAction = 3;

// No prefix, tabs expanded, wrapped.
constexpr UINT kAddressFormat = DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK;
constexpr UINT kContextButtonFormat = DT_CENTER | DT_VCENTER;

} // namespace

CMapContextDlg::CMapContextDlg(CWnd* parent)
    : CPopupDialog(parent, kPopupTemplateId)
{
    setLayoutPath(layoutFile(u"mapcontextdlglt.ini"));
    // Ids follow the array's positions: string 142 names action 1, 137 action 2 and 140 action 5.
    // Reordering kActionStrings would put wrong names on the ids kept in the settings.
    int id = 1;
    for (const UINT string : kActionStrings)
        m_actionNames[id++] = loadLanguageString(string);
    // Without a host or settings m_action stays 0, so the first run starts with OK disabled.
    if (IControlsHost* host = controlsHost())
        if (IGeneralSettings* general = host->generalSettings())
            m_action = general->mapActionState();
    m_addressLabel.setFormat(kAddressFormat);
}

const std::u16string& CMapContextDlg::actionName(int action) const
{
    // Static, because the function returns a reference that must outlive the call for an unknown
    // id.
    static const std::u16string none;
    const auto it = m_actionNames.find(action);
    return it == m_actionNames.end() ? none : it->second;
}

std::u16string CMapContextDlg::addressText(ITarget& target)
{
    std::u16string text;
    if (target.hasName())
        text += target.getName() + u"\r\n";
    // Just one of street, object and coordinates is shown, in that order of preference, and a
    // house number wins over a crossing. Street S with number 5 gives "S 5", with crossing T
    // "S/T".
    if (target.hasStreet()) {
        text += target.getStreetName();
        if (target.hasHouseNumber())
            text += u" " + target.getHouseNumberText();
        else if (target.hasCrossing())
            text += u"/" + target.getCrossingName();
        text += u"\r\n";
    } else if (target.hasObject()) {
        text += target.getObjectName() + u"\r\n";
    } else if (target.hasPosition()) {
        text += target.getCoordinateText() + u"\r\n";
    }
    // The postal code leaves its line open, so the area name or, without one, the city continues
    // it.
    const std::u16string postalCode = target.getPostalCode();
    if (!postalCode.empty())
        text += postalCode + u" ";
    const std::u16string area = target.getLevel1Name();
    // With area A, postal code 123, city code D and city C the text ends "123 A\r\nD C"; without
    // the area it ends "123 C\r\n", with no city code.
    if (!area.empty()) {
        text += area + u"\r\n";
        if (target.hasCity())
            text += target.getCityCode(0) + u" " + target.getCityName();
    } else if (target.hasCity()) {
        text += target.getCityName() + u"\r\n";
    }
    return text;
}

void CMapContextDlg::setPosition(zeb::IntfPtr<ITarget> target)
{
    // The move comes before the test, so an empty holder also empties m_target, although the label
    // keeps its old text.
    m_target = std::move(target);
    if (!m_target)
        return;
    m_addressLabel.assignText(addressText(*m_target));
    // Before the first run there is no window to repaint; the label just keeps the text for
    // OnPaint.
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

int CMapContextDlg::getAction()
{
    if (IControlsHost* host = controlsHost())
        if (IGeneralSettings* general = host->generalSettings())
            general->setMapActionState(m_action);
    return m_action;
}

BOOL CMapContextDlg::OnInitDialog()
{
    CSkin* s = skin();
    const std::u16string& layout = layoutPath();

    struct Button {
        CLinkedButton& button;
        std::u16string caption;
        UINT id;
    };
    for (const Button& b : { Button { m_okButton, loadLanguageString(kOkString), kOkId },
             Button { m_cancelButton, loadLanguageString(kCancelString), kCancelId },
             Button { m_actionButton, std::u16string(), kActionId } }) {
        b.button.Create(b.caption.c_str(), WS_VISIBLE | WS_TABSTOP, RECT { 0, 0, 40, 20 }, this, b.id);
        b.button.loadLayout(layout.c_str());
        b.button.applySkin(FALSE);
        if (s)
            b.button.setAlpha(s->btnAlphaNormal, FALSE);
        // The action button keeps its own indent and format; its caption is set further down, from
        // m_action.
        if (&b.button != &m_actionButton) {
            b.button.setTextIndent(0);
            b.button.setTextFormat(kContextButtonFormat);
        }
        // The registry outlives a run: a button of the last run is there.
        if (findButton(b.button.key()) != &b.button)
            registerButton(&b.button);
    }

    for (CLayoutLabel* label : { &m_addressLabel, &m_actionLabel }) {
        label->loadLayout(layout.c_str());
        if (s) {
            label->setTextColor(s->btnColours[CSkin::kBtnTextNormal]);
            label->setFont(s->normalFont());
        }
    }
    m_actionLabel.assignText(loadLanguageString(kActionCaptionString));

    CPopupDialog::OnInitDialog();

    // m_action survives from the last run while the windows are new, so both branches set the
    // caption and the state of OK.
    if (m_action != 0) {
        m_actionButton.SetWindowText(actionName(m_action));
        m_okButton.EnableWindow(TRUE);
    } else {
        m_actionButton.SetWindowText(loadLanguageString(kNoActionString));
        m_okButton.EnableWindow(FALSE);
    }
    m_actionButton.SetFocus();
    // FALSE tells the dialog manager that the focus has already been set here.
    return FALSE;
}

BOOL CMapContextDlg::OnCmdMsg(UINT id, int code)
{
    // The ids differ from the dialog's own IDOK and IDCANCEL.
    if (code == BN_CLICKED) {
        // These clicks must not reach the base as they are: the action button's 1 equals IDOK and
        // the OK button's 2 equals IDCANCEL.
        switch (id) {
        case kActionId:
            onAction();
            return TRUE;
        case kOkId:
            OnOK();
            return TRUE;
        case kCancelId:
            OnCancel();
            return TRUE;
        default:
            break;
        }
    }
    return CPopupDialog::OnCmdMsg(id, code);
}

void CMapContextDlg::onAction()
{
    // Stays false without a navigation core or routing, which leaves the offer 4, 2, 5, 1.
    bool navigating = false;
    if (const IControlsHost::NavCore& core = navCore()) {
        zeb::IntfPtr<IRouting> routing;
        core->getRouting(routing, true);
        navigating = routing && routing->isNavigating();
    }

    CSimplePopup list(this);
    for (const int action : kOfferedActions) {
        if (action == kNextDestinationAction && !navigating)
            continue;
        auto* e = new ListEntry(actionName(action), actionName(action));
        e->id = action;
        list.addEntry(e);
    }
    list.selectById(m_action);
    // Leaving the list without a choice keeps the action, its caption and the state of OK.
    if (list.DoModal() != IDOK)
        return;
    const ListEntry* chosen = list.getResult();
    if (!chosen)
        return;
    // Every offered id is nonzero, so a choice always permits OK. The id is copied into m_action
    // because the list is local to this call.
    m_okButton.EnableWindow(TRUE);
    m_action = chosen->id;
    m_actionButton.SetWindowText(actionName(m_action));
}

void CMapContextDlg::OnPaint()
{
    CPaintDC dc(this);
    m_addressLabel.paint(&dc);
    m_actionLabel.paint(&dc);
}

// Hands the buttons the freshly painted content as their background, then has them redraw without
// erasing. The cast gives the list a single pointer type, since the action button is of a derived
// class.
void CMapContextDlg::paintContent(CDC* dc)
{
    for (CLinkedButton* b : { static_cast<CLinkedButton*>(&m_actionButton), &m_okButton, &m_cancelButton }) {
        if (!b->GetSafeHwnd())
            continue;
        b->setBackground(dc);
        b->Invalidate(FALSE);
    }
}
