// What the map menu's tests share: a route of destinations with set leg
// lengths, and answers for the map menu that read the entries it offers.
#pragma once

#include "testmapview.h"

#include "app/trekkodoc.h"
#include "controls/mappopup.h"
#include "navlib/iroutemanager.h"

#include <functional>
#include <initializer_list>
#include <vector>

namespace {

// Destinations whose legs have these lengths (metres; -1 for no leg), the
// first `reached` of them reached.
[[maybe_unused]] std::vector<zeb::IntfPtr<ITarget>> setRoute(
    MapViews& views, std::initializer_list<std::int32_t> legs, int reached = 0)
{
    zeb::IntfPtr<IRouteManager> list = views.doc()->getRouteManager();
    list->clear();
    std::vector<zeb::IntfPtr<ITarget>> targets;
    for (std::size_t i = 0; i < legs.size(); ++i) {
        targets.push_back(views.makeTarget());
        targets.back()->setPosition(0.01f * static_cast<float>(i + 1), 0.01f);
        list->appendTarget(targets.back());
    }
    // Appending forgets the legs.
    std::size_t i = 0;
    for (const std::int32_t metres : legs) {
        auto* fake = dynamic_cast<FakeTarget*>(targets[i].get());
        if (fake) {
            fake->routeDistance = metres;
            fake->routeTime = metres < 0 ? -1 : metres / 10;
            fake->reached = static_cast<int>(i) < reached;
        }
        ++i;
    }
    return targets;
}

// The next map menu: its entry ids are kept in `ids`, then it ends with the
// entry `choose` (0: Cancel). `during` runs while it is shown.
[[maybe_unused]] void answerMapMenu(
    MapViews& views, std::vector<int>& ids, int choose, std::function<void()> during = {})
{
    views.driver().onModal(RUNTIME_CLASS(CMapPopup), { [&views, &ids, choose, during] {
        auto* popup = dynamic_cast<CMapPopup*>(testsupport::UiDriver::modal());
        if (!popup)
            return;
        ids.clear();
        for (int i = 0; i < popup->entryCount(); ++i)
            ids.push_back(popup->entry(i)->id);
        if (during)
            during();
        if (choose == 0) {
            views.driver().endModal(IDCANCEL);
            return;
        }
        popup->selectById(choose);
        popup->onOk();
    } });
}

} // namespace
