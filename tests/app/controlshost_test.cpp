// The shell's answers to the controls: each from the running document and
// frame, empty before the document stands and after it has closed.
#include "app/controlshost.h"
#include "app/mainframe.h"
#include "app/trekkodoc.h"
#include "foundation/prefstore.h"
#include "testsupport/app/shellfixture.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ShellFixture;

struct CancelCounter : SignalReceiver {
    void onCancel() { ++count; }
    int count = 0;
};

// Run twice on the same host, before the program starts and after it has closed, so every getter
// must give its empty answer without a document or frame, and both setters must do nothing.
void expectEmpty(IControlsHost& host)
{
    EXPECT_EQ(host.languageLibrary(), HINSTANCE());
    EXPECT_FALSE(host.navCore());
    EXPECT_EQ(host.generalSettings(), nullptr);
    EXPECT_EQ(host.frameCancelSignal(), nullptr);
    EXPECT_EQ(host.volume(), 0);
    host.setVolume(70); // nothing to hand it to
    EXPECT_FALSE(host.isMuted());
    host.mute();
    // Index 1 is read straight away, so the answer has its groups even with no document; only
    // their texts are blank.
    EXPECT_EQ(host.t9Groups()[1], u"");
    EXPECT_FALSE(host.favourites());
    EXPECT_FALSE(host.routeManager());
    // The key table's defaults stand in for the frame's.
    EXPECT_EQ(host.hardwareKeys().count(u"Up"), 1u);
}

TEST(ShellControlsHost, AnswersFromTheDocumentAndTheFrame)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    // Built by hand rather than taken from controlsHost(), and kept until after close, so the
    // second expectEmpty shows that it holds on to nothing from the run.
    ControlsHost standalone;
    expectEmpty(standalone);

    ASSERT_TRUE(shell.start());
    // The registered host exists only between start and close; the same call gives null at the end
    // of the test.
    IControlsHost* host = controlsHost();
    ASSERT_NE(host, nullptr);
    CTrekkoDoc& doc = *shell.doc();
    EXPECT_EQ(host->languageLibrary(), doc.languageLibrary());
    EXPECT_NE(host->languageLibrary(), HINSTANCE());
    EXPECT_EQ(host->navCore().get(), doc.navLib().get());
    EXPECT_EQ(host->generalSettings(), &doc.general());
    EXPECT_EQ(host->t9Groups(), doc.t9Values().groups);
    EXPECT_EQ(host->darken(), doc.display().darken);
    EXPECT_EQ(host->favourites().get(), doc.favourites().get());
    EXPECT_EQ(host->routeManager().get(), doc.getRouteManager().get());
    // Seven characters: the six of "Layout" and the closing backslash.
    EXPECT_EQ(host->layoutFolder().substr(host->layoutFolder().size() - 7), u"Layout\\");
    EXPECT_FALSE(host->isLandscape());

    std::map<std::u16string, int> keys;
    // Copied into a map first, so that the comparison with the host's answer does not depend on
    // how the frame keeps its keys.
    for (const auto& [name, code] : shell.frame()->hardwareKeys().keys)
        keys[name] = code;
    EXPECT_EQ(host->hardwareKeys(), keys);

    // The cancel signal is the frame's.
    CancelCounter counter;
    ASSERT_EQ(host->frameCancelSignal(), &shell.frame()->cancelSignal());
    host->frameCancelSignal()->connect(&counter, &CancelCounter::onCancel);
    shell.frame()->cancelSignal().fire();
    EXPECT_EQ(counter.count, 1);
    // The counter is a local declared after the shell and goes first, so it leaves the signal
    // while both still stand.
    host->frameCancelSignal()->disconnect(&counter);

    // The mute state is the document's.
    host->mute();
    EXPECT_TRUE(doc.isMuted());
    EXPECT_TRUE(host->isMuted());
    host->unmute();
    EXPECT_FALSE(host->isMuted());

    EXPECT_EQ(shell.close(), 0);
    // The program's end unregisters it; a host left over answers empty.
    EXPECT_EQ(controlsHost(), nullptr);
    expectEmpty(standalone);
}

TEST(ShellControlsHost, VolumeAndMapActionAreWrittenThroughTheirSections)
{
    ShellFixture shell;
    ASSERT_TRUE(shell.ok()) << shell.error();
    ASSERT_TRUE(shell.start());
    IControlsHost& host = *controlsHost();
    CTrekkoDoc& doc = *shell.doc();
    const int before = host.volume();
    EXPECT_EQ(before, doc.volume().volume);
    // Takes a value that differs from the current one, 70 when it is 80 and 80 otherwise, so that
    // an ignored write would show.
    host.setVolume(before == 80 ? 70 : 80);
    const int after = before == 80 ? 70 : 80;
    EXPECT_EQ(doc.volume().volume, after);
    EXPECT_EQ(host.volume(), after);

    host.generalSettings()->setMapActionState(3);
    EXPECT_EQ(doc.general().lastMapAction, 3);
    EXPECT_EQ(host.generalSettings()->mapActionState(), 3);
    // The new values are looked for in the file only after a successful flush.
    ASSERT_TRUE(PrefStore::instance().flushAll());
    const std::string prefs = shell.root().root().readFile(u"\\My Flash Disk\\prefs.ini").value_or("");
    // The line end is part of the search, so "volume = 8" could not pass for "volume = 80".
    EXPECT_NE(prefs.find("volume = " + std::to_string(after) + "\r\n"), std::string::npos);
    EXPECT_NE(prefs.find("mapactionstate = 3\r\n"), std::string::npos);
    EXPECT_EQ(shell.close(), 0);
}

} // namespace
