// The fixture of the main and destination menu tests: the built views on
// the fake core, with a fake address search, target lists the test fills
// and targets whose country and state names follow their ids.
#pragma once

#include "app/mainframe.h"
#include "app/viewregistry.h"
#include "navlib/istoredtarget.h"
#include "navlib/itarget.h"
#include "navlib/itargetstorage.h"
#include "testsupport/navlib/fakeadresssearch.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/views/viewfixture.h"
#include "views/mainmenuview.h"
#include "views/targetview.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// A target list held in memory; getEntries hands out the entries themselves.
class ListStorage final : public ITargetStorage {
public:
    std::vector<zeb::IntfPtr<IStoredTarget>> entries;

    std::int32_t addStoredTarget(const zeb::IntfPtr<IStoredTarget>& target, bool) override
    {
        entries.push_back(target);
        return 1;
    }
    std::int32_t addTarget(const zeb::IntfPtr<ITarget>&, bool) override { return 0; }
    bool removeStoredTarget(const zeb::IntfPtr<IStoredTarget>& target) override
    {
        const auto found = std::find_if(
            entries.begin(), entries.end(), [&](const auto& entry) { return entry.get() == target.get(); });
        if (found == entries.end())
            return false;
        entries.erase(found);
        return true;
    }
    bool removeTarget(const zeb::IntfPtr<ITarget>&) override { return false; }
    void getEntries(std::vector<zeb::IntfPtr<IStoredTarget>>& out) override { out = entries; }
    bool save() override { return true; }
    void load() override { }
    void clear() override { entries.clear(); }
    void setCapacity(std::uint32_t) override { }
};

// A stored target that resolves to a city (when it names one) and a point
// of interest (when it names one), or fails with `status`.
class PlaceStoredTarget final : public IStoredTarget {
public:
    std::int32_t status = kResolved;
    int resolved = 0;

    PlaceStoredTarget(std::u16string name, std::u16string city, std::u16string poi = {})
    {
        m_Name = std::move(name);
        m_CityName = std::move(city);
        m_ObjectName = std::move(poi);
    }
    bool fromTarget(ITarget&) override { return false; }
    std::int32_t toTarget(const zeb::IntfPtr<ITarget>& target, bool, bool) override
    {
        ++resolved;
        if (!target)
            return kResolveNothing;
        target->reset();
        if (status == kResolved || status == kResolvedToCity) {
            if (!m_CityName.empty())
                target->setCity(100, m_CityName.c_str());
            if (!m_ObjectName.empty())
                target->setObject(200);
        }
        target->setName(m_Name.c_str());
        return status;
    }
    bool parseLine(const char16_t*) override { return true; }
    std::u16string formatLine() override { return m_Name; }
    void reset() override { }
    bool isSame(const IStoredTarget& other) override { return &other == this; }
};

class MenuViews : public testsupport::ViewFixture {
public:
    explicit MenuViews(testsupport::ShellScreen screen = testsupport::ShellScreen::Portrait)
        : ViewFixture(screen)
    {
        makeTarget = [this] {
            auto* target = new FakeTarget;
            target->countryNamesById = countryNames;
            target->federalStateNamesById = stateNames;
            return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(target));
        };
        makeTargetStorage = [this](const char16_t* path) {
            const std::u16string file = path ? path : u"";
            ListStorage& list = file.find(u"recent") != std::u16string::npos ? recent : favourites;
            return zeb::IntfPtr<ITargetStorage>(&list);
        };
    }
    ~MenuViews()
    {
        if (frame())
            close();
    }

    // Starts the program; then the core has the address search and, when
    // `openMap`, the data sets with the first one open.
    bool startWith(bool openMap = true)
    {
        if (!start())
            return false;
        driver().runUntilIdle();
        FakeNavLibCore* fake = core();
        if (!fake)
            return false;
        fake->adressSearch = zeb::IntfPtr<IAdressSearch>(&search);
        fake->dataSetNames = dataSets;
        if (openMap && !dataSets.empty())
            fake->selectDataSet(dataSets.front().c_str());
        if (CMainMenuView* view = menu())
            view->onControlsEnabled();
        return true;
    }

    CMainMenuView* menu() { return activeView<CMainMenuView>(); }
    CTargetView* targetView() { return activeView<CTargetView>(); }

    // String `id` of the program's language library.
    std::u16string text(UINT id)
    {
        WCHAR buffer[256] {};
        const int length = doc() ? LoadStringW(doc()->languageLibrary(), id, buffer, 256) : 0;
        return std::u16string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    }

    // Whether the frame shows the screen of that role.
    bool showing(ViewRole role)
    {
        CMainFrame* f = frame();
        CView* view = f ? f->GetActiveView() : nullptr;
        return view && view->GetRuntimeClass() == viewClassFor(role);
    }

    std::map<std::int32_t, std::u16string> countryNames { { 40, u"\u00d6sterreich" }, { 276, u"Deutschland" },
        { 49, u"United States" }, { 10, u"Canada" }, { 77, u"Guam" } };
    std::map<std::uint16_t, std::u16string> stateNames { { 6, u"California" }, { 32, u"Nevada" },
        { 3, u"Yukon" }, { 1, u"Guam" } };
    std::vector<std::u16string> dataSets { u"\\Storage Card\\demo-town", u"\\Storage Card\\maps\\unit-town" };
    FakeAdressSearch search;
    ListStorage recent;
    ListStorage favourites;
};

} // namespace
