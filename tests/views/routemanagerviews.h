// The route manager screen in the program started on the demo device: a
// fixture that opens it from the main menu's stand-in, seeds points into the
// document's route manager and reads what the screen shows.
#pragma once

#include "app/shellservices.h"
#include "controls/inputdialog.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/views/viewfixture.h"
#include "views/routemanagerview.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Starts the program on the route manager screen and names it `view`.
#define OPEN_ROUTE_MANAGER(views, view)                                                                      \
    ASSERT_TRUE((views).ok()) << (views).error();                                                            \
    CRouteManagerView* view = (views).open();                                                                \
    ASSERT_NE(view, nullptr)

namespace {

// A point of the demo town's kind: a city with its postal code, and what
// `fill` adds.
inline zeb::IntfPtr<ITarget> townPoint(const std::function<void(FakeTarget&)>& fill)
{
    auto* target = new FakeTarget;
    target->hasCountryPart = true;
    target->countryCode = 17;
    target->cityId = 1;
    target->cityName = u"Mühlenau";
    target->cityCode = u"74101";
    fill(*target);
    return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(target));
}

// A point on a street of the town, with a house number.
inline zeb::IntfPtr<ITarget> streetPoint(const std::u16string& street, const std::u16string& number)
{
    return townPoint([&](FakeTarget& t) {
        t.streetId = 10;
        t.streetName = street;
        t.houseNumberText = number;
    });
}

class RouteManagerViews : public testsupport::ViewFixture {
public:
    explicit RouteManagerViews(testsupport::ShellScreen screen = testsupport::ShellScreen::Portrait)
        : ViewFixture(screen)
    {
    }

    // Starts the program and shows the route manager screen; null on failure.
    CRouteManagerView* open()
    {
        if (!ok() || !start())
            return nullptr;
        driver().runUntilIdle();
        if (!frame() || !frame()->switchToRouteManagerView(true))
            return nullptr;
        driver().runUntilIdle();
        return activeView<CRouteManagerView>();
    }

    zeb::IntfPtr<IRouteManager> route() { return doc()->getRouteManager(); }

    // Three points on three streets with house numbers 1 to 3, each with a
    // calculated leg.
    void seedThree()
    {
        route()->appendTarget(streetPoint(u"Hauptstraße", u"1"));
        route()->appendTarget(streetPoint(u"Bahnhofstraße", u"2"));
        route()->appendTarget(streetPoint(u"Mühlenstraße", u"3"));
        // Changing the list drops the legs: they are set afterwards.
        setLeg(0, 1200, 300);
        setLeg(1, 2500, 420);
        setLeg(2, 800, 3700);
    }
    void setLeg(int index, std::int32_t metres, std::int32_t seconds)
    {
        if (auto* point = dynamic_cast<FakeTarget*>(route()->getTarget(index).get())) {
            point->routeDistance = metres;
            point->routeTime = seconds;
        }
    }

    // The screen taken away and shown again, as the frame does.
    void reactivate(CRouteManagerView& view)
    {
        view.activate(false);
        view.activate(true);
        driver().runUntilIdle();
    }

    // Steps the selection to `index` (the points before it then count as
    // reached).
    static void select(CRouteManagerView& view, int index) { view.step(index - view.selected()); }

    // Taps the middle of a summary or of a registered button.
    bool tap(CRouteManagerView& view, const std::u16string& key)
    {
        const CLinkedButton* button = view.summary(key);
        if (!button)
            return tapButton(key);
        const RECT r = testsupport::UiDriver::windowRect(button->m_hWnd);
        driver().tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        driver().runUntilIdle();
        return true;
    }

    bool enabled(CRouteManagerView& view, const std::u16string& key)
    {
        const CLinkedButton* button = view.findButton(key);
        if (!button)
            button = view.summary(key);
        return button && button->m_hWnd && ::IsWindowEnabled(button->m_hWnd);
    }

    // The keys of the eleven buttons that are enabled, in the control
    // list's order.
    std::u16string enabledButtons(CRouteManagerView& view)
    {
        std::u16string keys;
        for (const char16_t* key : { u"newtarget", u"showmap", u"loadroute", u"saveroute", u"calcroute",
                 u"startnavi", u"deletetarget", u"scrollup", u"scrolldown", u"moveup", u"movedown" })
            if (enabled(view, key))
                keys += (keys.empty() ? u"" : u" ") + std::u16string(key);
        return keys;
    }

    // The route files folder of the device.
    static std::u16string routesFolder() { return getConfigFolder() + u"Routes"; }
    bool writeRouteFile(const std::u16string& name, const std::string& bytes)
    {
        return root().root().writeFile(routesFolder() + u"\\" + name, bytes);
    }
    bool routeFileExists(const std::u16string& name)
    {
        return root().root().readFile(routesFolder() + u"\\" + name).has_value();
    }

    // The next message box of the program ends with `answer`; its text goes
    // to shownTexts.
    void answerBox(int answer)
    {
        driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [this, answer] {
            if (auto* box = dynamic_cast<CMsgBoxMin*>(testsupport::UiDriver::modal()))
                shownTexts.push_back(box->message());
            driver().endModal(answer);
        } });
    }
    std::vector<std::u16string> shownTexts;

    // The next input dialog gets `text` typed and ends with OK.
    void answerInput(const std::u16string& text)
    {
        driver().onModal(RUNTIME_CLASS(CInputDialog), { [this, text] {
            driver().type(text);
            driver().tapControl(static_cast<int>(CInputDialog::kDialogOkId));
        } });
    }
};

} // namespace
