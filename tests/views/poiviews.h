// The point-of-interest views' tests: the address views' town with its
// points of interest and category groups.
//
//   Central Station (300, kind 20), Cafe Luna (301, kind 11, "62705"),
//   Blue Note (302, kind 12)
//   Food {10, 11, 12}: Restaurant {10, 12}, Cafe {11, 12}
//   Fuel {20}: no subcategories
//   Night {12, 40}: Bar {12}, Club {12, 40}
// Kind 12 lies in two groups and two subcategories of each: the last of
// each wins (Night, Club).
#pragma once

#include "adressviews.h"

#include "controls/mapcontextdlg.h"
#include "navlib/navrecords.h"
#include "views/poimainview.h"
#include "views/poinationalview.h"
#include "views/poinearestview.h"
#include "views/poiotherview.h"

#include <initializer_list>

namespace {

constexpr std::uint32_t kStation = 300;
constexpr std::uint32_t kCafeLuna = 301;
constexpr std::uint32_t kBlueNote = 302;

PoiCategoryKey poiKey(std::u16string name, std::initializer_list<std::uint32_t> classes)
{
    PoiCategoryKey key(std::move(name), -1, -1);
    key.classes = classes;
    return key;
}

std::vector<PoiCategory> townCategories()
{
    PoiCategory food { poiKey(u"Food", { 10, 11, 12 }),
        { poiKey(u"Restaurant", { 10, 12 }), poiKey(u"Cafe", { 11, 12 }) } };
    PoiCategory fuel { poiKey(u"Fuel", { 20 }), {} };
    PoiCategory night { poiKey(u"Night", { 12, 40 }),
        { poiKey(u"Bar", { 12 }), poiKey(u"Club", { 12, 40 }) } };
    return { food, fuel, night };
}

// Gives a target the town's points of interest.
void knowPois(FakeTarget& target)
{
    target.namesById.insert(
        { { kStation, u"Central Station" }, { kCafeLuna, u"Cafe Luna" }, { kBlueNote, u"Blue Note" } });
    target.postalCodesById.insert({ kCafeLuna, u"62705" });
    target.objectKindsById = { { kStation, 20 }, { kCafeLuna, 11 }, { kBlueNote, 12 } };
}

GpsPositionInfo gpsInfo(std::int32_t status, float x = 0, float y = 0)
{
    GpsPositionInfo info;
    info.status = status;
    info.x = x;
    info.y = y;
    return info;
}

class PoiViews : public AddressViews {
public:
    explicit PoiViews(testsupport::ShellScreen screen = testsupport::ShellScreen::Portrait)
        : AddressViews(screen)
    {
        search.categories = townCategories();
        search.pois.entries = { townRecord(u"Central Station", kStation), townRecord(u"Cafe Luna", kCafeLuna),
            townRecord(u"Blue Note", kBlueNote) };
    }

    // The town with its points of interest, on the main menu.
    bool startPois()
    {
        if (!startTown(false))
            return false;
        knowPois(*current());
        knowPois(*last());
        return true;
    }

    // Shows a screen as the frame does for its role; the active view as T.
    template <class T> T* show(ViewRole role)
    {
        CMainFrame* f = frame();
        if (!f)
            return nullptr;
        switch (role) {
        case ViewRole::PoiMain:
            f->switchToPOIMainView(true);
            break;
        case ViewRole::PoiNational:
            f->switchToPOINationalView(true);
            break;
        case ViewRole::PoiNearest:
            f->switchToPOINearestView(true);
            break;
        case ViewRole::PoiOther:
            f->switchToPOIOtherView(true);
            break;
        default:
            f->switchToMainMenu();
            break;
        }
        driver().runUntilIdle();
        return activeView<T>();
    }

    // The buttons of the screen on show.
    CLinkedButton* button(const char16_t* key)
    {
        CBaseView* v = activeView<CBaseView>();
        return v ? v->findButton(key) : nullptr;
    }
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
    bool tap(const char16_t* key)
    {
        if (!tapButton(key))
            return false;
        driver().runUntilIdle();
        return true;
    }
    // The next POI list: the first `typed` results, the one of that id
    // chosen (none: Cancel after the search).
    void answerPoi(std::u16string typed, int id = -1)
    {
        driver().onModal(RUNTIME_CLASS(CListPopup), { [this, typed, id] {
            driver().type(typed);
            driver().tapControl(CSimplePopup::kOkId);
            driver().runUntilIdle();
            auto* popup = dynamic_cast<CSimplePopup*>(testsupport::UiDriver::modal());
            if (id < 0 || !popup) {
                driver().endModal(IDCANCEL);
                return;
            }
            popup->selectById(id);
            driver().tapControl(CSimplePopup::kOkId);
        } });
    }
};

} // namespace

// Starts the town with its points of interest, or ends the test.
#define START_POIS(views) ASSERT_TRUE((views).startPois()) << (views).error()
