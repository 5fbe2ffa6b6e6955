/*
 * Fills the popup's list from the search interface, one page at a time. filter empties the list,
 * has startSearch begin the search for the current kind and loads the first page; moveSelection
 * loads another when the selection nears the end. Both go through loadPage, which asks nextEntry
 * for one result after another. The running search keeps its position in m_search, so nextEntry
 * has to see the same kind and street-name setting that startSearch saw.
 */
#include "controls/listpopup.h"

#include "controls/langstring.h"
#include "controls/unittexts.h"
#include "navlib/iadresssearch.h"
#include "navlib/itarget.h"
#include "platform/text/wprintf.h"

IMPLEMENT_DYNAMIC(CListPopup, CEditPopup)

namespace {

// Between the names of a result in the centre row: one per line.
constexpr const char16_t* kNameSeparator = u",\r\n";
constexpr int kDistanceFormatCapacity = 128;

// The wait cursor for the lifetime of a search or a page load.
class WaitCursorScope {
public:
    // Scopes nest: filter holds one while loadPage opens another, so each Begin needs its own End,
    // which the destructor gives on every return path.
    explicit WaitCursorScope(CCmdTarget& owner)
        : m_owner(owner)
    {
        m_owner.BeginWaitCursor();
    }
    ~WaitCursorScope() { m_owner.EndWaitCursor(); }
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;

private:
    CCmdTarget& m_owner;
};

// The postal code on its own line (a street name without one leaves it
// out) and the place's further area names.
void appendPlace(std::u16string& out, const AddressRecord& r, bool alwaysCode)
{
    // Code "123" with area names "A" and "B" appends ",\r\n123 A,\r\nB"; with "B" alone it is
    // ",\r\n123 B". Without a code and with alwaysCode false, the area name follows the street
    // name on the same line.
    if (alwaysCode || !r.postalCode.empty()) {
        out += kNameSeparator;
        out += r.postalCode;
    }
    if (!r.areaName1.empty()) {
        out += u" " + r.areaName1;
        if (!r.areaName2.empty())
            out += kNameSeparator + r.areaName2;
    } else if (!r.areaName2.empty()) {
        out += u" " + r.areaName2;
    }
}

ListEntry* cityEntry(const AddressRecord& r)
{
    auto* e = new ListEntry(r.name + u" (" + r.postalCode + u")");
    e->text2 = r.name;
    // An area with the same name as the city would show that name twice.
    if (!r.areaName1.empty() && r.areaName1 != r.name)
        e->text2 += kNameSeparator + r.areaName1;
    if (!r.areaName3.empty())
        e->text2 += kNameSeparator + r.areaName3;
    if (!r.areaName8.empty())
        e->text2 += kNameSeparator + r.areaName8;
    e->text3 = r.postalCode;
    e->id = static_cast<int>(r.id);
    return e;
}

ListEntry* placeEntry(const AddressRecord& r, bool alwaysCode)
{
    auto* e = new ListEntry(r.name);
    e->text2 = r.name;
    appendPlace(e->text2, r, alwaysCode);
    e->id = static_cast<int>(r.elementId);
    return e;
}

} // namespace

CListPopup::CListPopup(const zeb::IntfPtr<IAdressSearch>& search, const zeb::IntfPtr<ITarget>& target,
    IGeneralSettings* general, CWnd* parent)
    : CEditPopup(1, general, parent, kPopupTemplateId)
    , m_search(search)
    , m_target(target)
    , m_distanceFormat(loadLanguageString(kDistanceFormatString, kDistanceFormatCapacity))
{
}

CListPopup::~CListPopup() = default;

BOOL CListPopup::OnInitDialog()
{
    CEditPopup::OnInitDialog();
    if (CPopupEdit* field = edit())
        field->SetFocus();
    // The range test relies on the three point-of-interest kinds having consecutive values.
    if (m_searchKind >= kPoisInCity && m_searchKind <= kPoisNear) {
        setTypedText(edit() ? edit()->GetWindowText() : std::u16string());
        filter();
    }
    // FALSE tells the dialog manager that the focus was set here; with TRUE it would set the focus
    // itself and undo that choice.
    return FALSE;
}

bool CListPopup::startSearch(const std::u16string& text)
{
    // Country and federal state are handed over before every search, so a target changed since the
    // last one takes effect.
    m_search->setCountry(static_cast<std::uint32_t>(m_target->getCountryCode()));
    m_search->setFederalState(m_target->getFederalStateId());
    switch (m_searchKind) {
    case kCities:
        // One digit anywhere is enough: "Halle 06" goes to the postal code search. While the
        // country code is 0, the same text is searched as a name.
        if (!text.empty() && m_target->getCountryCode() != 0
            && text.find_first_of(u"0123456789") != std::u16string::npos)
            return m_search->findCitiesByPostalCode(text.c_str());
        return m_search->findCities(text.c_str());
    case kStreets:
        if (m_streetNames) {
            std::u16string name = text;
            return m_search->findStreetGroups(name, m_target->getCityAreaId());
        }
        return m_search->findStreetsInCity(text.c_str(), m_target->getCityAreaId());
    case kPoisInCity:
        return m_search->findPoisInCity(text.c_str(), m_target->getCityAreaId(), m_categoryKey);
    case kPoisInCountry:
        return m_search->findPoisInCountry(text.c_str(), m_categoryKey);
    case kPoisNear:
        return m_search->findPoisNear(text.c_str(), m_centreX, m_centreY, m_radius, m_categoryKey);
    case kHouseNumbers:
        return m_search->findHouseNumber(
            m_target->getStreetGroupName().c_str(), m_target->getCityAreaId(), text.c_str());
    default:
        return false;
    }
}

void CListPopup::filter()
{
    WaitCursorScope wait(*this);
    clearEntries();
    refreshRows();
    // Set to false before the search, so the failing path has nothing to undo. The && chain below
    // keeps the order: no search without both interfaces, no page without a started search.
    setListValid(false);
    // Only a search that found something gives OK an entry to choose; an
    // empty result keeps the driver typing.
    if (m_search && m_target && startSearch(typedText()) && loadPage(pageSize())) {
        setListValid(true);
        okButton().SetFocus();
    } else if (CPopupEdit* field = edit()) {
        field->SetFocus();
    }
    refreshRows();
}

// Each call moves the search on by one result and allocates a new entry, which loadPage passes to
// addEntry. An unknown kind gives null, just like the end of the results.
ListEntry* CListPopup::nextEntry()
{
    switch (m_searchKind) {
    case kCities: {
        AddressRecord r;
        return m_search->nextCity(r) ? cityEntry(r) : nullptr;
    }
    case kStreets: {
        AddressRecord r;
        if (m_streetNames)
            return m_search->nextStreetGroup(r) ? placeEntry(r, false) : nullptr;
        return m_search->nextStreetElement(r) ? placeEntry(r, true) : nullptr;
    }
    case kPoisInCity:
    case kPoisInCountry: {
        AddressRecord r;
        return m_search->nextPoi(r) ? placeEntry(r, true) : nullptr;
    }
    case kPoisNear: {
        AddressRecord r;
        if (!m_search->nextPoi(r))
            return nullptr;
        auto* e = new ListEntry(r.name);
        e->text2 = r.name + kNameSeparator + r.postalCode;
        // Unlike appendPlace, this shows one area name at most, the second standing in when the
        // first is empty; the distance then gets a line of its own.
        if (!r.areaName1.empty())
            e->text2 += u" " + r.areaName1;
        else if (!r.areaName2.empty())
            e->text2 += u" " + r.areaName2;
        std::u16string distance;
        formatDistanceShort(distance, static_cast<std::int32_t>(r.distance));
        // The format comes from the language table: checked, so that a
        // text whose conversions do not fit is shown as it stands.
        e->text2 += kNameSeparator + platform::formatCheckedW(m_distanceFormat.c_str(), distance);
        e->id = static_cast<int>(r.elementId);
        return e;
    }
    case kHouseNumbers: {
        SearchEntry s;
        if (!m_search->nextHouseNumberEntry(s))
            return nullptr;
        // With text "12a" and name "X" the list shows "12a (X)", while text3 keeps the bare "12a"
        // for the owner to read.
        auto* e = new ListEntry(s.text + u" (" + s.name + u")");
        e->text2 = e->text;
        e->text3 = s.text;
        e->id = static_cast<int>(s.moleculeId);
        return e;
    }
    default:
        return nullptr;
    }
}

bool CListPopup::loadPage(int count)
{
    if (!m_search)
        return false;
    WaitCursorScope wait(*this);
    int added = 0;
    while (added < count) {
        ListEntry* e = nextEntry();
        if (!e)
            break;
        addEntry(e);
        ++added;
    }
    // A page cut short by the end of the results still counts as loaded; filter takes false as
    // nothing found.
    return added > 0;
}

void CListPopup::moveSelection(int delta)
{
    CEditPopup::moveSelection(delta);
    // The centre row and the rows below it.
    const int reach = static_cast<int>(rowsBelow().size());
    // With 3 rows below the centre and 10 entries (0 to 9), loading starts at selection 7, where
    // only entries 8 and 9 are left for those rows. A list shorter than the rows, such as the
    // empty one after a failed search, asks for no further page.
    if (reach == 0 || entryCount() < reach || selection() < entryCount() - reach)
        return;
    if (loadPage(pageSize()))
        refreshRows();
}
