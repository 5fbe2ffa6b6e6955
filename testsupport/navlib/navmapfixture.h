// A navigation core over a real map for the tests of the navigation core: the
// generated unit-test town (or a small town a test describes) copied into a
// device root of its own and opened in a retrieval engine with the map
// display's style loader, behind a FakeNavLibCore (language 2) whose routing
// is a FakeRouting. GTest-free: a test fixture owns one, calls open() in its
// SetUp and checks the result, and lets it go in its TearDown (or with the
// fixture).
//
//   NavMapFixture map;
//   ASSERT_TRUE(map.open()) << map.error();
//   TargetImpl target(&map.core);
//   target.setCity(map.cityId(u"Mühlhausen"), u"");
//
// Header-only, so that only the test programs that use it link the map
// generator (testsupport_maps, mapgenlib).
#pragma once

#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdisplay/registermapdisplay.h"
#include "platform/modules/cesfs.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/navlib/fakenavlibcore.h"
#include "testsupport/navlib/fakerouting.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "tools/mapgen/generator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class NavMapFixture {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr std::int32_t kLanguage = 2;

    NavMapFixture() = default;
    NavMapFixture(const NavMapFixture&) = delete;
    NavMapFixture& operator=(const NavMapFixture&) = delete;
    ~NavMapFixture() { close(); }

    // Opens the unit-test town. False (and error() says why) on failure.
    bool open()
    {
        const testsupport::GeneratedMapSet& set = testsupport::GeneratedMapSet::unitTown();
        if (!set.ok())
            return fail("unit-test town: " + set.error());
        begin();
        if (!set.copyInto(*m_root, testsupport::GeneratedMapSet::Form::Plain))
            return fail("unit-test town: cannot copy into the device root");
        return openEngine(testsupport::GeneratedMapSet::kLevelList);
    }

    // Opens a town generated from a description (the map generator's text
    // form, dataset NAME); its level list is \described\maps\NAME.lvl.
    bool openDescribed(std::string_view description, const std::string& name)
    {
        begin();
        const std::string out = m_root->hostPath(u"\\described");
        const mapgen::Result result = mapgen::generateFromText(description, name, out, mapgen::Options {});
        if (!result.ok)
            return fail("generating " + name + ": " + result.error);
        return openEngine(u"\\described\\maps\\" + std::u16string(name.begin(), name.end()) + u".lvl");
    }

    // Closes the map, empties the core and restores the map display's hooks.
    void close()
    {
        core.retrievalEngine = {};
        core.routing = {};
        if (engine)
            engine->close();
        engine = nullptr;
        m_handle = {};
        if (m_registered)
            registerMapDisplay(MapDisplayHooks {});
        m_registered = false;
        m_root.reset();
    }

    const std::string& error() const { return m_error; }

    // The host path of a device path in the fixture's device root.
    std::string hostPath(std::u16string_view devicePath) const
    {
        return m_root ? m_root->hostPath(devicePath) : std::string();
    }

    // The element id (which is the city id) of the first city whose name
    // begins with the text; kNone when there is none.
    std::uint32_t cityId(const std::u16string& name)
    {
        CityRecordPtr city = findCity(name);
        return city ? city->elementId() : kNone;
    }
    // The area of that city, where its streets are looked up.
    std::uint32_t cityArea(const std::u16string& name)
    {
        CityRecordPtr city = findCity(name);
        return city ? std::uint32_t(city->areaCookie()) : kNone;
    }
    // The molecule ids under a street name in a city's area (the street
    // group); empty when there are none.
    std::vector<std::uint32_t> streetIds(const std::u16string& city, const std::u16string& street)
    {
        RetrievalEngine::NameGroupHandle group;
        if (engine)
            engine->nameGroupInArea(group, street, cityArea(city));
        return group ? group->elementIds() : std::vector<std::uint32_t>();
    }
    // The first molecule id of a street, kNone when there is none.
    std::uint32_t streetId(const std::u16string& city, const std::u16string& street)
    {
        const std::vector<std::uint32_t> ids = streetIds(city, street);
        return ids.empty() ? kNone : ids.front();
    }

    FakeNavLibCore core;
    // Owned by the core; scripts makeCoordinatePoint.
    FakeRouting* routing = nullptr;
    RetrievalEngine::RetrievalEngineImpl* engine = nullptr;

private:
    void begin()
    {
        close();
        m_error.clear();
        platform::cesfs::registerModule();
        registerMapDisplay();
        m_registered = true;
        m_root = std::make_unique<testsupport::TempDeviceRoot>();
    }

    bool openEngine(const std::u16string& levelList)
    {
        m_handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024);
        if (!m_handle)
            return fail("no engine");
        engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(m_handle.get());
        if (!engine->open(levelList))
            return fail("the engine cannot open the level list");
        core.language = kLanguage;
        core.retrievalEngine = zeb::IntfPtr<RetrievalEngine::IRetrievalEngine>(m_handle);
        auto owned = zeb::adopt<zeb::RefCntPtr<FakeRouting, zeb::MTModel>>(new (std::nothrow) FakeRouting);
        routing = owned.get();
        core.routing = zeb::IntfPtr<IRouting>(owned);
        return true;
    }

    CityRecordPtr findCity(const std::u16string& name)
    {
        RetrievalEngine::CitySearchHandle cities;
        if (engine)
            engine->searchCities(cities, name, 0, 0);
        if (!cities || !cities->isValid())
            return {};
        TableResult result;
        cities->current(result);
        const CityRecordPtr* city = std::get_if<CityRecordPtr>(&result);
        return city ? *city : CityRecordPtr();
    }

    bool fail(std::string why)
    {
        m_error = std::move(why);
        return false;
    }

    std::unique_ptr<testsupport::TempDeviceRoot> m_root;
    RetrievalEngine::RetrievalEngineHandle m_handle;
    bool m_registered = false;
    std::string m_error;
};
