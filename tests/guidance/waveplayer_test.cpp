// The sound player: the wave names of a sentence, the names it may open, and
// what it plays from its container (headless recorder).
#include "guidance/advicetext.h"
#include "testsupport/platform/debugcapture.h"
#include "waveplayerfixture.h"

#include "foundation/heap.h"
#include "testsupport/platform/waituntil.h"

namespace {

using Names = std::vector<std::u16string>;

TEST(WaveNames, OfSentences)
{
    const struct {
        std::u16string sentence;
        Names names;
    } cases[] = {
        { u"[A][B]", { u"A.wav", u"B.wav" } },
        { u"  [A]  [B]  ", { u"A.wav", u"B.wav" } },
        { u"[Beep] [Attention] [DestinationInPedestrianZone]",
            { u"Beep.wav", u"Attention.wav", u"DestinationInPedestrianZone.wav" } },
        { u"[Turn Left]", { u"Turn Left.wav" } },
        // Two "]" in a row end the sentence.
        { u"[A]][B]", { u"A.wav" } },
        // The piece behind the last "]" loses its blank and its first character.
        { u"[A] B", { u"A.wav", u".wav" } },
        // A piece of blanks between two "]" gives no name; cutting goes on.
        { u"[A]  ][B]", { u"A.wav", u"B.wav" } },
        { u"", {} },
        { u"    ", {} },
        { u"]", {} },
        { u"[", { u".wav" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sentenceWaveNames(c.sentence), c.names) << utf8(c.sentence);
}

TEST(WaveNames, OnlyPlainNamesMayBeOpened)
{
    for (const char16_t* name : { u"A.wav", u"Turn Left.wav", u".wav", u"a.b.wav" })
        EXPECT_TRUE(isPlainWaveName(name)) << utf8(name);
    const std::u16string withControl = std::u16string(u"A") + char16_t(0x01) + u".wav";
    for (const std::u16string& name : { std::u16string(), std::u16string(u"..\\..\\secret.wav"),
             std::u16string(u"/../x.wav"), std::u16string(u"..wav"), std::u16string(u"a\\b.wav"),
             std::u16string(u"a/b.wav"), std::u16string(u"C:x.wav"), withControl })
        EXPECT_FALSE(isPlainWaveName(name)) << utf8(name);
}

class WavePlayerTest : public WavePlayerFixture { };

TEST_F(WavePlayerTest, PlaysTheQueueInOrderAcrossSentences)
{
    ASSERT_TRUE(writeContainer(
        "english", { { "A.wav", wave(1600) }, { "B.wav", wave(800) }, { "C.wav", wave(400) } }));
    start();
    EXPECT_STREQ(speaker->getStatusText(), "OK");
    EXPECT_EQ(speaker->say(u"[A] [B]"), 1);
    EXPECT_EQ(speaker->say(u"[C] [A]"), 1);
    // stop plays everything queued before it returns.
    EXPECT_EQ(speaker->stop(), 1);
    EXPECT_EQ(playedFrames(), (std::vector<std::uint32_t> { 1600, 800, 400, 1600 }));
    const auto records = platform::device::soundRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].durationMs, 100u);
    EXPECT_STREQ(speaker->getStatusText(), "Not OK");
    EXPECT_EQ(speaker->say(u"[A]"), 0);
    EXPECT_EQ(speaker->clear(), 0);
    EXPECT_EQ(speaker->stop(), 0);
}

TEST_F(WavePlayerTest, NotStartedAnswersZero)
{
    speaker = createWavePlayer();
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->say(u"[A]"), 0);
    EXPECT_STREQ(speaker->getStatusText(), "Not OK");
    for (int (ISpeaker::*op)() :
        { &ISpeaker::reserved3, &ISpeaker::clear, &ISpeaker::reserved7, &ISpeaker::stop, &ISpeaker::reserved9,
            &ISpeaker::reserved10, &ISpeaker::reserved11, &ISpeaker::reserved12 })
        EXPECT_EQ((speaker.get()->*op)(), 0);
    // No container, or no folder: init fails and say still answers 0.
    EXPECT_EQ(speaker->init(u"\\sound", u"english"), 0);
    EXPECT_EQ(speaker->init(u"", u"english"), 0);
    EXPECT_EQ(speaker->say(u"[A]"), 0);
    EXPECT_TRUE(platform::device::soundRecords().empty());
}

TEST_F(WavePlayerTest, SkipsWhatCannotBePlayedAndGoesOn)
{
    std::string big = wave(110000); // 220,000 bytes: more than the buffer
    ASSERT_GT(big.size(), WavePlayer::kBufferBytes);
    ASSERT_TRUE(writeContainer("english",
        { { "A.wav", wave(1600) }, { "Big.wav", big }, { "Junk.wav", "RIFF....not a wave at all" },
            { "Empty.wav", "" } }));
    testsupport::DebugCapture trace;
    start();
    EXPECT_EQ(speaker->say(u"[Missing] [Gone]"), 1);
    EXPECT_EQ(speaker->say(u"[Big] [Junk] [Empty] [A]"), 1);
    speaker->stop();
    EXPECT_EQ(playedFrames(), (std::vector<std::uint32_t> { 1600 }));
    EXPECT_EQ(seen(),
        (Outcomes { { "Missing.wav", WaveOutcome::Missing }, { "Gone.wav", WaveOutcome::Missing },
            { "Big.wav", WaveOutcome::TooLarge }, { "Junk.wav", WaveOutcome::NotWave },
            { "Empty.wav", WaveOutcome::NotWave }, { "A.wav", WaveOutcome::Played } }));
    EXPECT_TRUE(trace.contains(u"Big.wav"));
}

TEST_F(WavePlayerTest, AllMissingThenTheThreadWaitsForMore)
{
    ASSERT_TRUE(writeContainer("english", { { "A.wav", wave(1600) } }));
    start();
    EXPECT_EQ(speaker->say(u"[X] [Y]"), 1);
    // Until both names are taken nothing else is queued; then the thread waits again.
    testsupport::waitUntil([&] { return seen().size() >= 2; });
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_TRUE(platform::device::soundRecords().empty());
    EXPECT_EQ(speaker->say(u"[A]"), 1);
    speaker->stop();
    EXPECT_EQ(playedFrames(), (std::vector<std::uint32_t> { 1600 }));
}

TEST_F(WavePlayerTest, ALanguageSwitchServesOnlyTheNewContainer)
{
    // Both containers lie in one folder and hold the same names.
    ASSERT_TRUE(writeContainer("german", { { "A.wav", wave(1000) }, { "B.wav", wave(1100) } }));
    ASSERT_TRUE(writeContainer("english", { { "A.wav", wave(2000) }, { "B.wav", wave(2100) } }));
    start("german");
    speaker->say(u"[A]");
    ASSERT_EQ(speaker->init(u"\\sound\\", u"english"), 1); // stops the German thread first
    speaker->say(u"[A] [B]");
    ASSERT_EQ(speaker->init(u"\\sound", u"german"), 1);
    speaker->say(u"[B]");
    speaker->stop();
    EXPECT_EQ(playedFrames(), (std::vector<std::uint32_t> { 1000, 2000, 2100, 1100 }));
    EXPECT_EQ(player()->mounts.folders().size(), 1u);

    // A language without a container leaves the player stopped.
    EXPECT_EQ(speaker->init(u"\\sound", u"french"), 0);
    EXPECT_EQ(speaker->say(u"[A]"), 0);
    EXPECT_TRUE(player()->mounts.folders().empty());
}

TEST_F(WavePlayerTest, NoBufferLeavesThePlayerStopped)
{
    ASSERT_TRUE(writeContainer("english", { { "A.wav", wave(1600) } }));
    speaker = createWavePlayer();
    ASSERT_TRUE(speaker);
    failNextHeapMallocs(1);
    EXPECT_EQ(speaker->init(u"\\sound", u"english"), 0);
    failNextHeapMallocs(0);
    EXPECT_EQ(player()->state, nullptr);
    EXPECT_EQ(speaker->say(u"[A]"), 0);
    EXPECT_STREQ(speaker->getStatusText(), "Not OK");
    // The next init has its buffer.
    EXPECT_EQ(speaker->init(u"\\sound", u"english"), 1);
    EXPECT_EQ(speaker->say(u"[A]"), 1);
    speaker->stop();
    EXPECT_EQ(playedFrames(), (std::vector<std::uint32_t> { 1600 }));
}

TEST_F(WavePlayerTest, NamesThatClimbOutAreNeverOpened)
{
    ASSERT_TRUE(writeContainer("english", { { "Follow.wav", wave(1600) } }));
    // Traps beside and above the container, as plain files and in a container of the root.
    const std::string trap = wave(777);
    ASSERT_TRUE(root.writeFile(u"\\secret.wav", trap));
    ASSERT_TRUE(root.writeFile(u"\\x.wav", trap));
    ASSERT_TRUE(root.writeFile(u"\\sound\\x.wav", trap));
    testsupport::SfsWriter rootContainer;
    rootContainer.add("secret.wav", trap);
    rootContainer.add("x.wav", trap);
    ASSERT_TRUE(rootContainer.write(host(u"\\traps.sfs")));
    SfsMountTable other;
    ASSERT_TRUE(SfsLibrary::open(other, u"\\traps.sfs"));

    // A route number of the map reaches the player through the spoken text.
    std::u16string spoken = u"[Follow] #1/../x# [Follow]";
    SpokenAdviceText(AdvisorTextMap {}, spoken);
    ASSERT_NE(spoken.find(u"/../x"), std::u16string::npos) << utf8(spoken);

    testsupport::DebugCapture trace;
    start();
    speaker->say(u"[..\\..\\secret]");
    speaker->say(u"[/../x]");
    speaker->say(spoken);
    speaker->stop();
    SfsLibrary::close(other);

    EXPECT_EQ(playedFrames(), (std::vector<std::uint32_t> { 1600, 1600 }));
    int rejected = 0;
    for (const auto& [name, outcome] : seen()) {
        if (name.find("..") != std::string::npos || name.find('/') != std::string::npos) {
            EXPECT_EQ(outcome, WaveOutcome::Rejected) << name;
            ++rejected;
        }
    }
    EXPECT_EQ(rejected, 3);
    EXPECT_TRUE(trace.contains(u"refused"));
}

} // namespace
