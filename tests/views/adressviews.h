// The address view's tests: the program on the demo device with the built
// views, a scripted address search and a small town whose names the
// document's targets know.
//
//   Springfield (city 5, area 77, code "62701")
//   Main St: a street group of two streets, 100 ("62702") and 101
//   Mill Rd: a street group of one street, 102
//   Oak Ave and Elm St: crossing streets 200 and 201
#pragma once

#include "app/mainframe.h"
#include "controls/listpopup.h"
#include "controls/simplepopup.h"
#include "navlib/istoredtarget.h"
#include "navlib/itargetstorage.h"
#include "navlib/searchrecords.h"
#include "testsupport/navlib/fakeadresssearch.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/views/viewfixture.h"
#include "views/adressview.h"
#include "views/resource.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kCity = 5;
constexpr std::uint32_t kCityArea = 77;
constexpr std::uint32_t kMainSt1 = 100;
constexpr std::uint32_t kMainSt2 = 101;
constexpr std::uint32_t kMillRd = 102;
constexpr std::uint32_t kOakAve = 200;
constexpr std::uint32_t kElmSt = 201;

// Gives a target the town's names.
void knowTown(FakeTarget& target)
{
    target.namesById = { { kCity, u"Springfield" }, { kMainSt1, u"Main St" }, { kMainSt2, u"Main St" },
        { kMillRd, u"Mill Rd" }, { kOakAve, u"Oak Ave" }, { kElmSt, u"Elm St" } };
    target.postalCodesById = { { kCity, u"62701" }, { kMainSt1, u"62702" } };
    target.streetGroupsByName = { { u"Main St", { kMainSt1, kMainSt2 } }, { u"Mill Rd", { kMillRd } } };
    target.cityAreaId = kCityArea;
}

AddressRecord townRecord(std::u16string name, std::uint32_t id, std::u16string postal = {})
{
    AddressRecord r;
    r.name = std::move(name);
    r.id = id;
    r.elementId = id;
    r.areaId = kCityArea;
    r.postalCode = std::move(postal);
    r.areaName1 = u"Springfield";
    return r;
}

// The town's city and streets as the search lists them.
void listTown(FakeAdressSearch& search)
{
    search.cities.entries = { townRecord(u"Springfield", kCity, u"62701") };
    search.streetGroups.entries = { townRecord(u"Main St", kMainSt1), townRecord(u"Mill Rd", kMillRd) };
    search.streetElements.entries
        = { townRecord(u"Main St", kMainSt1, u"62702"), townRecord(u"Mill Rd", kMillRd) };
}

// The next list popup searches for `typed` and chooses its first result,
// or, with `choose` off, is left with Cancel after the search. `during`
// runs once the results show.
void answerAddressList(testsupport::UiDriver& driver, std::u16string typed, bool choose = true,
    std::function<void()> during = {})
{
    driver.onModal(RUNTIME_CLASS(CListPopup), { [&driver, typed, choose, during] {
        driver.type(typed);
        driver.tapControl(CSimplePopup::kOkId);
        driver.runUntilIdle();
        if (during)
            during();
        if (choose)
            driver.tapControl(CSimplePopup::kOkId);
        else
            driver.endModal(IDCANCEL);
    } });
}

// The next edit popup hands its entries to `look`, then chooses the entry
// of that text (none: Cancel).
void answerAddressEdit(
    testsupport::UiDriver& driver, std::u16string text, std::function<void(CSimplePopup&)> look = {})
{
    driver.onModal(RUNTIME_CLASS(CEditPopup), { [&driver, text, look] {
        auto* popup = dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal());
        if (!popup)
            return;
        if (look)
            look(*popup);
        if (text.empty()) {
            driver.endModal(IDCANCEL);
            return;
        }
        // The first OK only looks for the typed text; the second chooses.
        popup->onOk();
        popup->selectByText(text);
        popup->onOk();
    } });
}

class AddressViews : public testsupport::ViewFixture {
public:
    explicit AddressViews(testsupport::ShellScreen screen = testsupport::ShellScreen::Portrait)
        : ViewFixture(screen)
    {
        listTown(search);
    }

    // Starts the program, hands the core the search and the map kind, and
    // gives both targets the town.
    bool startTown(bool usMap)
    {
        if (!ok() || !start())
            return false;
        driver().runUntilIdle();
        core()->adressSearch = zeb::IntfPtr<IAdressSearch>(&search);
        core()->mapRegionFlag = usMap ? 1 : 0;
        if (!current() || !last())
            return false;
        knowTown(*current());
        knowTown(*last());
        return true;
    }

    // Shows the address view as the destination menu does.
    CAdressView* showAddress()
    {
        frame()->switchToAdressView(true);
        driver().runUntilIdle();
        return view();
    }

    CAdressView* view() { return activeView<CAdressView>(); }
    // Whether the frame shows the screen of that role.
    bool shown(ViewRole role)
    {
        CMainFrame* f = frame();
        CView* active = f ? f->GetActiveView() : nullptr;
        return active && active == f->viewFor(viewClassFor(role));
    }
    // A target of the core's kind knowing the town, for the route.
    zeb::IntfPtr<ITarget> point(std::function<void(FakeTarget&)> fill)
    {
        auto* t = new FakeTarget;
        knowTown(*t);
        fill(*t);
        return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(t));
    }
    std::size_t recentCount()
    {
        std::vector<zeb::IntfPtr<IStoredTarget>> entries;
        if (doc() && doc()->recentTargets())
            doc()->recentTargets()->getEntries(entries);
        return entries.size();
    }
    FakeTarget* current()
    {
        return doc() ? dynamic_cast<FakeTarget*>(doc()->getCurrentTarget().get()) : nullptr;
    }
    FakeTarget* last() { return doc() ? dynamic_cast<FakeTarget*>(doc()->lastTarget().get()) : nullptr; }

    CLinkedButton* button(const char16_t* key) { return view() ? view()->findButton(key) : nullptr; }
    std::u16string caption(const char16_t* key)
    {
        CLinkedButton* b = button(key);
        if (!b || !b->m_hWnd)
            return u"<none>";
        WCHAR text[256] {};
        ::GetWindowTextW(b->m_hWnd, text, 256);
        return text;
    }
    bool enabled(const char16_t* key)
    {
        CLinkedButton* b = button(key);
        return b && b->m_hWnd && b->IsWindowEnabled();
    }
    // A string of the language table, as the view reads it.
    std::u16string string(UINT id)
    {
        WCHAR text[256] {};
        const int n = doc() ? LoadStringW(doc()->languageLibrary(), id, text, 256) : 0;
        return std::u16string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    }

    void answerList(std::u16string typed, bool choose = true, std::function<void()> during = {})
    {
        answerAddressList(driver(), std::move(typed), choose, std::move(during));
    }
    void answerEdit(std::u16string text, std::function<void(CSimplePopup&)> look = {})
    {
        answerAddressEdit(driver(), std::move(text), std::move(look));
    }

    // The texts of a popup's entries in list order.
    static std::vector<std::u16string> texts(CSimplePopup& popup)
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < popup.entryCount(); ++i)
            out.push_back(popup.entry(i)->text);
        return out;
    }

    FakeAdressSearch search;
};

} // namespace

// Starts the town and shows the address view, or ends the test.
#define START_TOWN(views, us)                                                                                \
    ASSERT_TRUE((views).startTown(us)) << (views).error();                                                   \
    ASSERT_NE((views).showAddress(), nullptr)
