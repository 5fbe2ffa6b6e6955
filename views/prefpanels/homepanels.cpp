/*
 * Runs the page that shows and replaces the stored home address, and a read-only page of product
 * text. The choice of a new home leaves the page: setHome marks the document with a target purpose
 * and switches to the destination screens, and load, on the way back, sees that mark and copies
 * the current target into the page's own stored target. save then gives the document a copy, while
 * cancel just drops the page's target; both reset the mark to 0. The pending choice thus lives in
 * m_home and in the document's m_targetPurpose, which have to change together.
 */
#include "views/prefpanels/homepanels.h"

#include "app/mainframe.h"
#include "app/trekkodoc.h"
#include "navlib/inavlibcore.h"
#include "navlib/itarget.h"
#include "views/preferencesview.h"
#include "views/resource.h"

namespace {

constexpr UINT kSetHomeId = 1200;
// Wrapped, tabs expanded, "&" shown as it is.
constexpr UINT kHomeTextFormat = DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;
// The target purpose while the driver chooses a new home.
constexpr std::int32_t kHomePurpose = 2;

// The step through unsigned char prevents sign extension where char is signed: the byte 0xE4
// becomes 0x00E4 and not 0xFFE4. A null pointer gives an empty string.
std::u16string productAscii(const char* text)
{
    std::u16string out;
    for (; text && *text; ++text)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// HomePanel

HomePanel::HomePanel(CPreferencesView* view)
    : PreferencePanel(kLayoutFileName, view)
{
}

HomePanel::~HomePanel() { m_home = {}; }

void HomePanel::createControls()
{
    createButton(m_setHome, kSetHomeId);
    m_pageControls = { &m_setHome };
    m_pageLabels = { &m_homeLabel };
    m_homeLabel.setFormat(kHomeTextFormat);
    // Has to follow createButton, since updateEnabled skips a button that has no window yet.
    updateEnabled();
}

void HomePanel::updateEnabled()
{
    CTrekkoDoc* doc = document();
    const bool mapOpen = doc && doc->navLib() && doc->navLib()->isDataSetOpen();
    if (m_setHome.m_hWnd)
        m_setHome.EnableWindow(mapOpen);
}

void HomePanel::onCommand(UINT id)
{
    if (id == kSetHomeId)
        setHome();
    if (m_view)
        m_view->setModified(true);
}

void HomePanel::setHome()
{
    CTrekkoDoc* doc = document();
    if (!doc)
        return;
    // Set before the view switch: load tells the return from the destination screens from a plain
    // opening of the page by this value alone.
    doc->m_targetPurpose = kHomePurpose;
    if (m_home) {
        // The destination screens start from the present home.
        CWinApp* app = AfxGetApp();
        if (app)
            app->BeginWaitCursor();
        const zeb::IntfPtr<ITarget> current = doc->getCurrentTarget();
        if (current)
            m_home->toTarget(current, true, false);
        if (app)
            app->EndWaitCursor();
    }
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
        frame->switchToTargetView(true);
}

void HomePanel::load()
{
    CTrekkoDoc* doc = document();
    if (!doc)
        return;
    // While the mark is set, the document's own home is not read, as that would overwrite the
    // choice just made. Without a current target the page keeps the home it had.
    if (doc->m_targetPurpose == kHomePurpose) {
        if (!m_home)
            return;
        if (const zeb::IntfPtr<ITarget> current = doc->getCurrentTarget())
            m_home->fromTarget(*current);
        return;
    }
    // The page works on an object of its own, filled through the text line of the document's home,
    // so changes made here do not reach the document before save. When the document has no home,
    // m_home is still set but stays as the factory made it.
    m_home = {};
    if (doc->navLib())
        doc->navLib()->StoredTargetFactory(m_home);
    if (m_home && doc->homeTarget())
        m_home->parseLine(doc->homeTarget()->formatLine().c_str());
}

void HomePanel::save()
{
    CTrekkoDoc* doc = document();
    if (!doc)
        return;
    if (m_home) {
        zeb::IntfPtr<IStoredTarget> copy;
        if (doc->navLib())
            doc->navLib()->StoredTargetFactory(copy);
        // The document receives a separate object, made by the same text round trip as in load. If
        // the line cannot be parsed, its home target stays as it was. In either case m_home is
        // released afterwards and has to be filled again by load.
        if (copy && copy->parseLine(m_home->formatLine().c_str()))
            doc->setHomeTarget(copy);
        m_home = {};
    }
    doc->m_targetPurpose = 0;
}

void HomePanel::cancel()
{
    m_home = {};
    if (CTrekkoDoc* doc = document())
        doc->m_targetPurpose = 0;
}

void HomePanel::loadTexts(HMODULE module)
{
    // The module has to be stored first, because loadText returns an empty string without one.
    m_module = module;
    m_title = loadText(IDS_PAGE_HOME);
}

// For the name "Home", code "10115", city "Berlin", street "Ring" and number "5" the result is
// "Home", "10115 Berlin" and "Ring 5" on three lines. An object name replaces both street and
// crossing, and a house number appears only together with a street. A null home gives just the
// no-name line.
std::u16string HomePanel::homeText(const IStoredTarget* home, const std::u16string& noName)
{
    std::u16string text = noName + u"\r\n";
    if (!home)
        return text;
    if (!home->m_Name.empty())
        text = home->m_Name + u"\r\n";
    if (!home->m_CityCode.empty())
        text += home->m_CityCode + u" ";
    text += home->m_CityName;
    if (home->m_ObjectName.empty()) {
        if (!home->m_StreetName.empty()) {
            text += u"\r\n" + home->m_StreetName;
            if (!home->m_HouseNumberText.empty())
                text += u" " + home->m_HouseNumberText;
        }
        if (!home->m_CrossingName.empty())
            text += u"\r\n" + home->m_CrossingName;
    } else {
        text += u"\r\n" + home->m_ObjectName;
    }
    return text;
}

void HomePanel::refresh()
{
    setLabelText(m_homeLabel, homeText(m_home.get(), loadText(IDS_HOME_NONE)));
    if (m_setHome.m_hWnd)
        m_setHome.SetWindowText(loadText(IDS_SET_HOME).c_str());
}

// ---------------------------------------------------------------------------
// ProductInfoPanel

ProductInfoPanel::ProductInfoPanel(CPreferencesView* view)
    : PreferencePanel(kLayoutFileName, view)
{
    m_productLabel.setFormat(kHomeTextFormat);
}

void ProductInfoPanel::createControls() { m_pageLabels = { &m_productLabel }; }

void ProductInfoPanel::loadTexts(HMODULE module)
{
    m_module = module;
    m_title = loadText(IDS_PAGE_PRODUCTINFO);
}

// The date and time macros expand when this source is compiled, so a partial build that leaves it
// alone keeps the earlier values.
std::u16string ProductInfoPanel::buildDate() { return productAscii(__DATE__); }
std::u16string ProductInfoPanel::buildTime() { return productAscii(__TIME__); }

void ProductInfoPanel::refresh()
{
    m_title = loadText(IDS_PAGE_PRODUCTINFO);
    const std::u16string text = loadText(IDS_PRODUCT_NAME) + u"\n\n" + loadText(IDS_PRODUCT_VERSION) + u" "
        + loadText(IDS_PRODUCT_VERSION_NUMBER) + u"\n" + loadText(IDS_PRODUCT_DATE) + u" " + buildDate()
        + u"\n" + loadText(IDS_PRODUCT_TIME) + u" " + buildTime() + u"\n\n" + loadText(IDS_PRODUCT_CLOSING);
    setLabelText(m_productLabel, text);
}
