// A walk through a command line from a second start, on both screens: a map
// view with guidance running and a popup open; the peer program, started on
// the same device root, finds the frame by its title and hands it a line;
// the list of candidates offers three places and the second is chosen; the
// address screen shows it with the main menu behind it. A line that cannot be
// resolved then shows its message and changes nothing.
#include "app/mainframe.h"
#include "controls/msgboxmin.h"
#include "controls/simplepopup.h"
#include "platform/text/codepage.h"
#include "platform/ui/backend.h"
#include "testsupport/app/shellfixture.h"
#include "testsupport/app/stubviews.h"
#include "testsupport/navlib/faketarget.h"
#include "testsupport/platform/childprocess.h"
#include "testsupport/platform/waituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "helpers/scriptedstoredtarget.h"
#include "shelltesting.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ShellFixture;
using testsupport::ShellScreen;
using testsupport::StubShellView;
using testsupport::UiDriver;

constexpr int kPeerMs = 60000;

AddressRecord place(std::u16string postal, std::u16string area1, std::u16string area8)
{
    AddressRecord record;
    record.name = u"Lindenau";
    record.postalCode = std::move(postal);
    record.areaName1 = std::move(area1);
    record.areaName8 = std::move(area8);
    return record;
}

ViewRole shownRole(CMainFrame& frame)
{
    auto* view = dynamic_cast<StubShellView*>(frame.GetActiveView());
    return view ? view->role() : ViewRole::MainMenu;
}

// Runs the program's loop in real time until the predicate holds.
bool pumpUntil(ShellFixture& shell, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        shell.driver().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The peer's last lines and its exit status, read while the program's loop
// goes on: the peer still brings the frame to the front, which needs it.
std::vector<std::string> finishPeer(ShellFixture& shell, ChildProcess& peer)
{
    auto result = std::async(std::launch::async, [&peer] {
        std::vector<std::string> lines { peer.line(kPeerMs) };
        lines.push_back(peer.line(kPeerMs));
        lines.push_back(std::to_string(peer.wait()));
        return lines;
    });
    EXPECT_TRUE(pumpUntil(
        shell, [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return result.get();
}

void walk(ShellScreen screen)
{
    ShellFixture shell(screen);
    ASSERT_TRUE(shell.ok()) << shell.error();
    shell.makeTarget = [] {
        return zeb::IntfPtr<ITarget>(zeb::adopt<zeb::RefCntPtr<FakeTarget, STModel>>(new FakeTarget));
    };
    ASSERT_TRUE(shell.start());
    // The popup's loop waits for the peer program, a process of its own whose
    // start and window search take real time: on a busy machine far more
    // than the idle guard's two seconds, after which the guard would end
    // the loop as hung. Only a real hang outlasts the hang bound.
    platform::ui::setIdleGraceMs(
        static_cast<std::uint32_t>(std::chrono::milliseconds(testsupport::kHangBound).count()));
    shell.driver().runUntilIdle();
    CMainFrame* frame = shell.frame();
    ASSERT_NE(frame, nullptr);

    const std::vector<AddressRecord> places { place(u"04177", u"Leipzig", u"Saxony"),
        place(u"01945", u"Ruhland", u"Brandenburg"), place(u"98646", u"", u"Thuringia") };
    ScriptedStoredTarget stored;
    stored.resolve = [&](const zeb::IntfPtr<ITarget>& target, ScriptedStoredTarget& self) {
        if (self.parsed.find(u"Lindenau") == std::u16string::npos)
            return kResolveNothing;
        self.m_CityName = u"Lindenau";
        const std::int32_t chosen = self.ask(1, places);
        if (chosen < 0)
            return kResolveAmbiguous;
        target->setName((places[chosen].name + u" " + places[chosen].postalCode).c_str());
        return kResolved;
    };
    shell.core()->makeStoredTarget = [&stored] { return zeb::IntfPtr<IStoredTarget>(&stored); };

    frame->switchToTargetView(true);
    frame->switchToMapView(true);
    shell.routing.navigating = true;
    shell.routing.calls.clear();
    takeLog();

    const auto peerArgs = [&](const std::string& line) {
        return std::vector<std::string> { "--root", shell.root().root().path(), "--program",
            platform::toUtf8(shell.root().programPath()), line };
    };

    // The popup open on the map view; the second start arrives while it runs.
    std::unique_ptr<ChildProcess> peer;
    std::vector<std::u16string> rows;
    std::string shot;
    int popupResult = 0;
    shell.driver().onModal(kPopupTemplateId, { [&] {
        peer = std::make_unique<ChildProcess>(TREKKO_TREKKOPEER, peerArgs("-|-|49|0|-|Lindenau"));
    } });
    shell.driver().onModal(RUNTIME_CLASS(CSimplePopup),
        { [&] {
             auto* list = dynamic_cast<CSimplePopup*>(UiDriver::modal());
             ASSERT_NE(list, nullptr);
             for (int i = 0; i < list->entryCount(); ++i)
                 rows.push_back(list->entry(i)->text);
             shot = shell.screenshot("multiresult");
             shell.driver().key(40);
         },
            [&] { shell.driver().key(13); } });
    PostedWork work;
    work.post([&] {
        CPopupDialog popup(frame->GetActiveView());
        popupResult = popup.DoModal();
    });
    ASSERT_TRUE(pumpUntil(shell, [&] { return popupResult != 0; }));
    ASSERT_TRUE(peer);
    EXPECT_EQ(finishPeer(shell, *peer), (std::vector<std::string> { "not started", "ended", "0" }));

    EXPECT_EQ(popupResult, IDCANCEL);
    EXPECT_FALSE(shot.empty());
    EXPECT_EQ(rows,
        (std::vector<std::u16string> { u"Lindenau (04177)", u"Lindenau (01945)", u"Lindenau (98646)" }));
    EXPECT_FALSE(shell.routing.navigating);
    EXPECT_EQ(shownRole(*frame), ViewRole::Address);
    EXPECT_EQ(shell.doc()->getCurrentTarget()->getName(), u"Lindenau 01945");
    const std::vector<const CRuntimeClass*> mainMenuAlone { testsupport::stubViewClass(ViewRole::MainMenu) };
    EXPECT_EQ(frame->history(), mainMenuAlone);

    // A line that cannot be resolved: its message, and nothing changes.
    std::string failedShot;
    shell.driver().onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] {
        failedShot = shell.screenshot("command-failed");
        shell.driver().endModal(IDOK);
    } });
    peer = std::make_unique<ChildProcess>(TREKKO_TREKKOPEER, peerArgs("-|-|49|0|-|Nowhere"));
    ASSERT_TRUE(pumpUntil(shell, [&] { return !failedShot.empty(); }));
    EXPECT_EQ(finishPeer(shell, *peer), (std::vector<std::string> { "not started", "ended", "0" }));
    shell.driver().runUntilIdle();
    EXPECT_EQ(shownRole(*frame), ViewRole::Address);
    EXPECT_EQ(shell.doc()->getCurrentTarget()->getName(), u"Lindenau 01945");
    EXPECT_EQ(frame->history(), mainMenuAlone);

    // Back leads to the main menu.
    const auto back = frame->hardwareKeys().keys.find(u"Back");
    ASSERT_NE(back, frame->hardwareKeys().keys.end());
    shell.driver().key(back->second);
    shell.driver().runUntilIdle();
    EXPECT_EQ(shownRole(*frame), ViewRole::MainMenu);
    EXPECT_EQ(takeLog().back(), "MainMenu:activate(1)");
    shell.close();
}

TEST(CommandLineWalkThreads, Portrait) { walk(ShellScreen::Portrait); }
TEST(CommandLineWalkThreads, Landscape) { walk(ShellScreen::Landscape); }

} // namespace
