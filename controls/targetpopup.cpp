/*
 * Fills two kinds of list popup, one from route file names and one from a target storage, and asks
 * for the name under which a target joins the favourites. The constructors turn names or targets
 * into entries of the base popup, whose selection the delete and rename handlers then work on.
 * Route files are changed through the host's route manager, and the entries follow only after it
 * reports success. The target list instead changes its storage, then throws its entries away and
 * reads them all again, so an entry pointer is stale after that. The name dialog writes into the
 * very target it was given, and its caller undoes that on failure.
 */
#include "controls/targetpopup.h"

#include "controls/controlshost.h"
#include "controls/langstring.h"
#include "controls/msgboxmin.h"
#include "controls/notsaved.h"
#include "navlib/inavlibcore.h"
#include "navlib/iroutemanager.h"
#include "navlib/istoredtarget.h"
#include "navlib/itargetstorage.h"
#include "platform/text/wprintf.h"

IMPLEMENT_DYNAMIC(CTargetPopup, CEditPopup)
IMPLEMENT_DYNAMIC(CTargetCoordPopup, CEditPopup)
IMPLEMENT_DYNAMIC(CRouteNameDialog, CInputDialog)

namespace {

constexpr const char16_t* kTargetLayoutFile = u"targetpopuplt.ini";
constexpr const char16_t* kRouteExtension = u".rte";
// The value of Win32's MB_YESNO. confirmDelete() compares the outcome with IDYES, so closing the
// box in some other way counts as no.
constexpr UINT kYesNo = 4;
// The coordinate line of a target is cut to this many characters.
constexpr std::size_t kCoordinateCapacity = 47;

// The yes/no question of string 205 with the name in it; true for yes.
bool confirmDelete(CWnd* parent, const std::u16string& name)
{
    const std::u16string format = loadLanguageString(CTargetPopup::kDeleteQuestionString);
    // A table text is checked against its one argument: a mismatch is shown
    // as it stands.
    CMsgBoxMin box(parent, platform::formatCheckedW(format.c_str(), name), std::u16string(), kYesNo);
    return box.DoModal() == IDYES;
}

bool haveDocument()
{
    IControlsHost* host = controlsHost();
    return host && !host->navCore().isEmpty();
}

} // namespace

// ---------------------------------------------------------------------------
// CTargetPopup

CTargetPopup::CTargetPopup(
    const std::vector<std::u16string>& fileNames, IGeneralSettings* general, CWnd* parent)
    : CEditPopup(1, general, parent, kPopupTemplateId)
{
    setLayoutFile(kTargetLayoutFile);
    setRenameDelete(true);
    for (const std::u16string& fileName : fileNames) {
        std::u16string name = fileName;
        // Cuts a dot and three characters, whatever they are: "Home.rte" has its dot at index 4
        // and becomes "Home". A bare ".rte" is not longer than four characters and stays whole, so
        // no entry ends up nameless through the cut.
        if (name.size() > 4 && name[name.size() - 4] == u'.')
            name.resize(name.size() - 4);
        auto* e = new ListEntry(name, name);
        // Delete and rename hand this to the route manager, so it must stay the full file name
        // while the other texts are only shown.
        e->text3 = fileName;
        addEntry(e);
    }
    sortEntries();
}

CTargetPopup::~CTargetPopup() = default;

std::u16string CTargetPopup::routeFolder()
{
    IControlsHost* host = controlsHost();
    std::u16string folder = host ? host->configFolder() : std::u16string();
    // A folder "\Cfg" and a folder "\Cfg\" both give "\Cfg\Routes". Without a host, or with an
    // empty folder, the result is the relative "Routes".
    if (!folder.empty() && folder.back() != u'\\')
        folder += u'\\';
    return folder + u"Routes";
}

BOOL CTargetPopup::OnInitDialog()
{
    CEditPopup::OnInitDialog();
    okButton().SetFocus();
    // FALSE tells the dialog manager that the focus has been set here; TRUE would move it to the
    // first control.
    return FALSE;
}

void CTargetPopup::onDelete()
{
    ListEntry* selected = entry(selection());
    if (!selected || !confirmDelete(this, selected->text))
        return;
    IControlsHost* host = controlsHost();
    const zeb::IntfPtr<IRouteManager> routes = host ? host->routeManager() : zeb::IntfPtr<IRouteManager>();
    // The file goes first and the entry after it, so a route that could not be deleted stays in
    // the list.
    if (!routes || !routes->deleteRoute(routeFolder().c_str(), selected->text3.c_str()))
        return;
    removeEntry(selection());
    if (entryCount() > 0)
        refreshRows();
    else
        OnCancel();
}

void CTargetPopup::onRename()
{
    ListEntry* selected = entry(selection());
    if (!selected || !haveDocument())
        return;
    CInputDialog dialog(0, generalSettings(), this, kPopupTemplateId);
    dialog.setTitle(loadLanguageString(kRenameTitleString));
    dialog.setText(selected->text);
    if (dialog.DoModal() != IDOK)
        return;
    const std::u16string name = dialog.getText();
    const std::u16string fileName = name + kRouteExtension;
    const zeb::IntfPtr<IRouteManager> routes = controlsHost()->routeManager();
    // The route manager takes plain ".rte" file names only and refuses an
    // existing target file.
    if (!routes || !routes->renameRoute(routeFolder().c_str(), selected->text3.c_str(), fileName.c_str()))
        return;
    // Changed only once the file has its new name. text3 has to follow, or the next delete or
    // rename would ask for a file that is gone.
    selected->text = name;
    selected->text2 = name;
    selected->text3 = fileName;
    refreshRows();
}

// ---------------------------------------------------------------------------
// CTargetCoordPopup

CTargetCoordPopup::CTargetCoordPopup(
    const zeb::IntfPtr<ITargetStorage>& storage, int mode, IGeneralSettings* general, CWnd* parent)
    : CEditPopup(1, general, parent, kPopupTemplateId)
    , m_storage(storage)
    , m_mode(mode)
{
    setLayoutFile(kTargetLayoutFile);
    setRenameDelete(true);
    fill();
}

CTargetCoordPopup::~CTargetCoordPopup() = default;

std::u16string CTargetCoordPopup::firstText(const IStoredTarget& t)
{
    if (!t.m_Name.empty())
        return t.m_Name;
    std::u16string text = t.m_CityName;
    if (!t.m_StreetName.empty()) {
        text += u", " + t.m_StreetName;
        if (!t.m_HouseNumberText.empty())
            text += u" " + t.m_HouseNumberText;
    }
    // The separator is put only behind something: city "Bonn", street "Markt", number "5" and
    // object "Museum" give "Bonn, Markt 5, Museum", while an object alone stands without a comma.
    if (!t.m_ObjectName.empty())
        text += (text.empty() ? u"" : u", ") + t.m_ObjectName;
    return text;
}

std::u16string CTargetCoordPopup::secondText(const IStoredTarget& t)
{
    std::u16string text;
    if (!t.m_Name.empty())
        text = t.m_Name + u"\r\n";
    // The city code is only a stand-by for the postal codes: one filled postal code is enough to
    // leave it out. Each code carries its own blank, so the city name can follow directly.
    if (t.m_ObjectPostalCode.empty() && t.m_StreetPostalCode.empty()) {
        if (!t.m_CityCode.empty())
            text += t.m_CityCode + u" ";
    } else {
        if (!t.m_ObjectPostalCode.empty())
            text += t.m_ObjectPostalCode + u" ";
        if (!t.m_StreetPostalCode.empty())
            text += t.m_StreetPostalCode + u" ";
    }
    text += t.m_CityName;
    if (!t.m_StreetName.empty()) {
        text += u"\r\n" + t.m_StreetName;
        if (!t.m_HouseNumberText.empty())
            text += u" " + t.m_HouseNumberText;
    }
    if (!t.m_CrossingName.empty())
        text += u"\r\n" + t.m_CrossingName;
    if (!t.m_ObjectName.empty())
        text += u"\r\n" + t.m_ObjectName;
    // A zero in either coordinate counts as no position, and the line is left out.
    if (t.m_Longitude != 0 && t.m_Latitude != 0) {
        std::u16string coordinates = platform::formatCheckedW(
            u"%01.4f / %01.4f", static_cast<double>(t.m_Longitude), static_cast<double>(t.m_Latitude));
        if (coordinates.size() > kCoordinateCapacity)
            coordinates.resize(kCoordinateCapacity);
        text += u"\r\n" + coordinates;
    }
    return text;
}

// Adds to whatever entries exist, so a refill needs clearEntries() first. Without a storage the
// list stays empty.
void CTargetCoordPopup::fill()
{
    m_targets.clear();
    if (m_storage)
        m_storage->getEntries(m_targets);
    auto add = [this](const zeb::IntfPtr<IStoredTarget>& target) {
        if (!target)
            return;
        auto* e = new TargetEntry;
        e->storedTarget = target;
        e->text = firstText(*target);
        e->text2 = secondText(*target);
        addEntry(e);
    };
    // Every mode other than kFavourites takes the reversed order, which shows the newest first
    // only because the storage lists the oldest first.
    if (m_mode == kFavourites) {
        for (const auto& target : m_targets)
            add(target);
        sortEntries();
    } else {
        // The newest first.
        for (auto it = m_targets.rbegin(); it != m_targets.rend(); ++it)
            add(*it);
    }
}

void CTargetCoordPopup::refreshCentre()
{
    if (rowsBelow().empty())
        return;
    const ListEntry* selected = entry(selection());
    setRowText(rowsBelow().front().get(), selected ? selected->text : std::u16string(), selected != nullptr);
}

TargetEntry* CTargetCoordPopup::selectedEntry() const
{
    // The cast holds because fill() adds nothing but TargetEntry objects; a plain ListEntry in
    // this list would break it. No selection passes through as null.
    return static_cast<TargetEntry*>(entry(selection()));
}

BOOL CTargetCoordPopup::OnInitDialog()
{
    CEditPopup::OnInitDialog();
    if (m_mode == kRecentTargets && renameButton().GetSafeHwnd())
        renameButton().SetWindowText(kStoreCaption);
    okButton().SetFocus();
    return FALSE;
}

void CTargetCoordPopup::onDelete()
{
    TargetEntry* selected = selectedEntry();
    if (!selected)
        return;
    std::u16string name = selected->text;
    // Only the question loses a trailing star, so "Bonn*" is asked about as "Bonn"; the entry and
    // the stored target keep theirs.
    if (!name.empty() && name.back() == u'*')
        name.pop_back();
    if (confirmDelete(this, name)) {
        if (m_storage)
            m_storage->removeStoredTarget(selected->storedTarget);
        // From here on `selected` must not be used, as the entries are made anew.
        clearEntries();
        fill();
        refreshRows();
    }
    // Reached after a "no" as well, so the focus returns to the OK button in either case.
    if (entryCount() == 0)
        OnCancel();
    else
        okButton().SetFocus();
}

void CTargetCoordPopup::onRename()
{
    TargetEntry* selected = selectedEntry();
    if (!selected || !selected->storedTarget)
        return;
    // Held here: the entries are made anew below.
    const zeb::IntfPtr<IStoredTarget> target = selected->storedTarget;
    if (m_mode == kRecentTargets) {
        // The entry holds a copy of the recent target, so the list keeps
        // its name.
        target->m_Name.clear();
        if (IControlsHost* host = controlsHost())
            host->askTargetName(*target);
    } else {
        // The name dialog empties the second name before it adds; a refused
        // or cancelled rename gets both back.
        const std::u16string name = target->m_Name;
        const std::u16string info = target->m_Info;
        // Taken out before the dialog runs: the dialog adds the same target again, and the old
        // record could get it refused as a place already stored.
        if (m_storage)
            m_storage->removeStoredTarget(target);
        CRouteNameDialog dialog(target, 0, generalSettings(), nullptr);
        if (dialog.DoModal() != IDOK) {
            target->m_Name = name;
            target->m_Info = info;
            if (m_storage)
                m_storage->addStoredTarget(target, false);
        }
    }
    clearEntries();
    fill();
    // Sorting may have moved the entry, so it is looked up by its name, which is the new one after
    // a rename and the old one after a cancel.
    if (m_mode == kFavourites)
        selectByText(target->m_Name);
    refreshRows();
    okButton().SetFocus();
}

// ---------------------------------------------------------------------------
// CRouteNameDialog

CRouteNameDialog::CRouteNameDialog(
    const zeb::IntfPtr<IStoredTarget>& target, int matchMode, IGeneralSettings* general, CWnd* parent)
    : CInputDialog(matchMode, general, parent, kPopupTemplateId)
    , m_target(target)
{
    IControlsHost* host = controlsHost();
    if (host && host->languageLibrary())
        setTitle(loadLanguageString(kTitleString));
}

CRouteNameDialog::~CRouteNameDialog() = default;

void CRouteNameDialog::OnOK()
{
    // Read before the base's OnOK or OnCancel ends the dialog. Without an edit window the name is
    // empty.
    std::u16string name = edit() && edit()->GetSafeHwnd() ? edit()->GetWindowText() : std::u16string();
    if (name.size() > kMaxName)
        name.resize(kMaxName);
    // The name travels inside the target, so it must be set before addStoredTarget(). A refusal
    // leaves it there, which is why onRename() keeps the old texts.
    if (m_target) {
        m_target->m_Name = name;
        m_target->m_Info.clear();
    }
    IControlsHost* host = controlsHost();
    const zeb::IntfPtr<ITargetStorage> favourites
        = haveDocument() ? host->favourites() : zeb::IntfPtr<ITargetStorage>();
    if (!m_target || !favourites) {
        CInputDialog::OnCancel();
        return;
    }
    const std::int32_t result = favourites->addStoredTarget(m_target, false);
    if (result == 1) {
        // A failed save is reported, but the dialog still ends with IDOK because the target is in
        // the list by now.
        if (!favourites->save())
            tellNotSaved(NotSaved::Targets);
        CInputDialog::OnOK();
        return;
    }
    // Result 3, for example, takes index 1 and shows string 185. Results outside 2 to 5 show no
    // message, and every result but 1 ends the dialog as cancelled.
    if (result >= 2 && result <= 5) {
        CMsgBoxMin box(nullptr, kRefusalStrings[result - 2], 0);
        box.DoModal();
    }
    CInputDialog::OnCancel();
}
