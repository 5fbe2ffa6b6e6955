// The home address and product information pages. The home page shows the
// stored home address and starts the choice of a new one through the
// destination screens, which come back here; the view's save then makes it
// the document's home target. The product page shows a fixed text with the
// program's build date and time.
#pragma once

#include "controls/layoutlabel.h"
#include "controls/linkedbutton.h"
#include "foundation/intfptr.h"
#include "navlib/istoredtarget.h"
#include "views/prefpanels/preferencepanel.h"

#include <string>

class HomePanel : public PreferencePanel {
public:
    static constexpr const char16_t* kLayoutFileName = u"homepanelt.ini";

    explicit HomePanel(CPreferencesView* view);
    ~HomePanel() override;

    void createControls() override;
    void onCommand(UINT id) override;
    // Hands a chosen home to the document (which writes "hometarget") and
    // ends the home choice.
    void save() override;
    void cancel() override;
    // Back from the home choice: the chosen target; otherwise the document's
    // home target read anew.
    void load() override;
    void loadTexts(HMODULE module) override;
    std::u16string firstControlKey() override { return u"sethome"; }
    std::u16string lastControlKey() override { return u"sethome"; }
    void refresh() override;
    // "sethome" only with an open map.
    virtual void updateEnabled();

    // Starts the choice of a new home at the destination menu.
    void setHome();

    // The home text: the name (or the "no name" line), city code and city,
    // then the point's name, or else the street with its house number and
    // the crossing.
    static std::u16string homeText(const IStoredTarget* home, const std::u16string& noName);

    const zeb::IntfPtr<IStoredTarget>& home() const { return m_home; }
    const CLayoutLabel& homeLabel() const { return m_homeLabel; }
    CLinkedButton& setHomeButton() { return m_setHome; }

private:
    CLayoutLabel m_homeLabel { u"homestatic" };
    CLinkedButton m_setHome { u"sethome" };
    zeb::IntfPtr<IStoredTarget> m_home;
};

class ProductInfoPanel : public PreferencePanel {
public:
    static constexpr const char16_t* kLayoutFileName = u"productinfopanelt.ini";

    explicit ProductInfoPanel(CPreferencesView* view);

    void createControls() override;
    void onCommand(UINT) override { }
    void save() override { }
    void cancel() override { }
    void load() override { }
    void loadTexts(HMODULE module) override;
    // No buttons: the view's header and footer link to each other.
    std::u16string firstControlKey() override { return u"save"; }
    std::u16string lastControlKey() override { return u"select"; }
    void refresh() override;

    // The program's build date ("Mmm dd yyyy") and time ("hh:mm:ss").
    static std::u16string buildDate();
    static std::u16string buildTime();

    const CLayoutLabel& productLabel() const { return m_productLabel; }

private:
    CLayoutLabel m_productLabel { u"productinfostatic" };
};
