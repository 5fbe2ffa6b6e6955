/*
 * Runs preference pages made of on/off rows, driven by a table: each page class at the end passes
 * its rows to the TogglePanel constructor, which builds one button and one label per row. A row,
 * its button and its label share one index in three parallel vectors. A press reaches onCommand,
 * which flips the row's flag in the working copy m_edit and has refresh write the captions anew;
 * the document's section is left to the inherited save. loadTexts has to hand over the language
 * library before refresh can fetch strings from it.
 */
#include "views/prefpanels/togglepanels.h"

#include "app/shellservices.h"
#include "views/preferencesview.h"
#include "views/resource.h"

namespace {

// The on/off captions are read into ten characters.
constexpr int kToggleCaptionChars = 10;
constexpr UINT kToggleWrapFormat = DT_WORDBREAK | DT_EXPANDTABS;

} // namespace

template <class Section>
TogglePanel<Section>::TogglePanel(const std::u16string& layoutFileName, CPreferencesView* view,
    Section* section, UINT titleString, std::vector<Row> rows, LabelWrap wrap)
    : SectionPanel<Section>(layoutFileName, view, section)
    , m_titleString(titleString)
    , m_rows(std::move(rows))
{
    // landscapeFlag is read once, so an InLandscape page keeps the choice made at construction
    // whatever the flag becomes later.
    const bool wraps = wrap == LabelWrap::Always || (wrap == LabelWrap::InLandscape && landscapeFlag());
    // Walks m_rows, since the parameter has been moved from. Filling both vectors in each pass
    // keeps their indexes equal to the row's.
    for (const Row& row : m_rows) {
        m_buttons.push_back(std::make_unique<CPopupButton>(row.key));
        m_labels.push_back(std::make_unique<CLayoutLabel>(row.labelKey));
        if (wraps)
            m_labels.back()->setFormat(kToggleWrapFormat);
    }
}

template <class Section> void TogglePanel<Section>::createControls()
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        this->createButton(*m_buttons[i], m_rows[i].id);
        // The base lists get raw pointers while the unique_ptrs keep ownership. Each call appends,
        // so a second one with the lists still filled would enter every control twice.
        this->m_pageControls.push_back(m_buttons[i].get());
        this->m_pageLabels.push_back(m_labels[i].get());
    }
}

template <class Section> void TogglePanel<Section>::onCommand(UINT id)
{
    // An id that no row has is ignored. On the map page id 1203 finds the second row: if showPOIs
    // was true it becomes false, and refresh then reads IDS_PREF_OFF for its button.
    for (const Row& row : m_rows) {
        if (row.id != id)
            continue;
        this->m_edit.*row.flag = !(this->m_edit.*row.flag);
        if (this->m_view)
            this->m_view->setModified(true);
        refresh();
        return;
    }
}

template <class Section> void TogglePanel<Section>::loadTexts(HMODULE module)
{
    // Stored first, because loadText reads from this library.
    this->m_module = module;
    this->m_title = this->loadText(m_titleString);
}

template <class Section> void TogglePanel<Section>::refresh()
{
    this->m_title = this->loadText(m_titleString);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        this->setLabelText(*m_labels[i], this->loadText(row.labelString));
        const bool on = this->m_edit.*row.flag;
        // A fixed text wins over the string numbers: hours24 true gives "24h", false "12h". Null
        // means a caption from the language library, cut to nine characters because loadText
        // returns at most its capacity less one.
        const char16_t* fixed = on ? row.onText : row.offText;
        const std::u16string caption = fixed
            ? std::u16string(fixed)
            : this->loadText(on ? row.onString : row.offString, kToggleCaptionChars);
        // Without a window there is nothing to caption, but the title and the label texts are
        // still set.
        if (m_buttons[i]->m_hWnd)
            m_buttons[i]->SetWindowText(caption.c_str());
    }
}

template <class Section> CPopupButton* TogglePanel<Section>::button(const std::u16string& key) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (key == m_rows[i].key)
            return m_buttons[i].get();
    return nullptr;
}

// Searches the label keys, not the control keys: "poisstatic" finds a label, "pois" gives null.
template <class Section> CLayoutLabel* TogglePanel<Section>::label(const std::u16string& key) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (key == m_rows[i].labelKey)
            return m_labels[i].get();
    return nullptr;
}

// The member bodies exist only in this source file, so a page for another section type needs its
// own line here or it will not link.
template class TogglePanel<MapviewSection>;
template class TogglePanel<RouteInfoSection>;
template class TogglePanel<RoutingSection>;
template class TogglePanel<FormatSection>;

// The ids need not follow the row order, since onCommand matches them by value, but they must be
// unique within the page and lie in 1200 to 1209, the range the view forwards.
MapPanel::MapPanel(CPreferencesView* view, MapviewSection* section)
    : TogglePanel(kLayoutFileName, view, section, IDS_PAGE_MAP,
        {
            { u"gpstoolbar", 1200, &MapviewSection::showToolbar, u"gpstoolbarstatic", IDS_LABEL_TOOLBAR,
                IDS_PREF_ON, IDS_PREF_OFF },
            { u"pois", 1203, &MapviewSection::showPOIs, u"poisstatic", IDS_LABEL_POIS, IDS_PREF_ON,
                IDS_PREF_OFF },
            { u"streetnames", 1202, &MapviewSection::showStreetNames, u"streetnamesstatic",
                IDS_LABEL_STREETNAMES, IDS_PREF_ON, IDS_PREF_OFF },
        },
        LabelWrap::Never)
{
}

RouteInfoPanel::RouteInfoPanel(CPreferencesView* view, RouteInfoSection* section)
    : TogglePanel(kLayoutFileName, view, section, IDS_PAGE_ROUTEINFO,
        {
            { u"compdistance", 1200, &RouteInfoSection::showCompDistance, u"compdistancestatic",
                IDS_LABEL_COMPDISTANCE, IDS_PREF_ON, IDS_PREF_OFF },
            { u"compduration", 1201, &RouteInfoSection::showCompDuration, u"compdurationstatic",
                IDS_LABEL_COMPDURATION, IDS_PREF_ON, IDS_PREF_OFF },
            { u"competa", 1202, &RouteInfoSection::showCompEta, u"competastatic", IDS_LABEL_COMPETA,
                IDS_PREF_ON, IDS_PREF_OFF },
            { u"nextdistance", 1203, &RouteInfoSection::showNextDistance, u"nextdistancestatic",
                IDS_LABEL_NEXTDISTANCE, IDS_PREF_ON, IDS_PREF_OFF },
            { u"nextduration", 1204, &RouteInfoSection::showNextDuration, u"nextdurationstatic",
                IDS_LABEL_NEXTDURATION, IDS_PREF_ON, IDS_PREF_OFF },
            { u"nexteta", 1205, &RouteInfoSection::showNextEta, u"nextetastatic", IDS_LABEL_NEXTETA,
                IDS_PREF_ON, IDS_PREF_OFF },
        },
        LabelWrap::InLandscape)
{
}

// With a single row, firstControlKey and lastControlKey both return "driveover".
RoutingPanel::RoutingPanel(CPreferencesView* view, RoutingSection* section)
    : TogglePanel(kLayoutFileName, view, section, IDS_PAGE_ROUTING,
        {
            { u"driveover", 1200, &RoutingSection::driveOver, u"driveoverstatic", IDS_LABEL_DRIVEOVER,
                IDS_PREF_YES, IDS_PREF_NO },
        },
        LabelWrap::Always)
{
}

// The string numbers are 0 because both texts are fixed; a row with one text left null would look
// up string 0 for that state.
FormatPanel::FormatPanel(CPreferencesView* view, FormatSection* section)
    : TogglePanel(kLayoutFileName, view, section, IDS_PAGE_FORMAT,
        {
            { u"clock", 1200, &FormatSection::hours24, u"clockstatic", IDS_ROUTE_TIME, 0, 0, u"24h", u"12h" },
            { u"distance", 1201, &FormatSection::meters, u"distancestatic", IDS_LABEL_DISTANCE, 0, 0, u"km",
                u"mls" },
        },
        LabelWrap::Never)
{
}
