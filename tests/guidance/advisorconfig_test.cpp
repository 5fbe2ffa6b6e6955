// Opening, loading and reloading the configuration, from plain files and
// from a container.
#include "guidancefixture.h"

#include "testsupport/platform/sfswriter.h"

#include <filesystem>

namespace {

using testsupport::AdvisorConfigWriter;

// The tests write a small configuration through host(), load it by its device path and look up
// known texts in the returned snapshot. They share the one AdvisorConfig instance, so what a load
// leaves behind lasts until close() or resetForTests().
class AdvisorConfigTest : public GuidanceFixture {
protected:
    static std::string value(const AdvisorTextMap& map, const char16_t* key)
    {
        const auto it = map.find(key);
        return it == map.end() ? "<none>" : utf8(it->second);
    }

    // An empty answer means that no T_Street row decides for "Left", which is also what a snapshot
    // without decision tables gives.
    static std::string decide(const AdvisorTables& tables)
    {
        return utf8(DecisionTable::evaluate(
            tables.decisionTables(), { u"T_Street", { { u"Relative_Direction_Of_TS", u"Left" } } }));
    }

    // Tests go on using this reference after resetForTests(), so the reset has to clear the
    // instance in place and not replace it.
    AdvisorConfig& config = AdvisorConfig::instance();
};

TEST_F(AdvisorConfigTest, OpenSetsFolderAndContainer)
{
    struct Case {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* container;
    };
    // An empty path or a lone backslash means the default folder and container. A path ending in
    // the container's file name is split after its last backslash; one without it is a folder and
    // leaves the container name empty. Letters come back in upper case, and a closing slash of
    // either kind is enough: "\my\config/" gets no extra backslash.
    const Case cases[] = {
        { u"\\", u"\\CONFIGFILES\\", u"\\CONFIGFILES\\ADVISOR.SFS" },
        { u"", u"\\CONFIGFILES\\", u"\\CONFIGFILES\\ADVISOR.SFS" },
        { u"\\storage card\\nav\\advisor.sfs", u"\\STORAGE CARD\\NAV\\",
            u"\\STORAGE CARD\\NAV\\ADVISOR.SFS" },
        { u"\\my\\config", u"\\MY\\CONFIG\\", u"" },
        { u"\\my\\config/", u"\\MY\\CONFIG/", u"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.path));
        config.open(c.path);
        EXPECT_EQ(config.folder(), c.folder);
        EXPECT_EQ(config.container(), c.container);
        config.close();
        EXPECT_EQ(config.container(), u"");
    }
}

TEST_F(AdvisorConfigTest, LoadsFromAContainerOrFromPlainFiles)
{
    // The same configuration in a container (spelled in another case than
    // the path asks for) and as plain files gives the same tables.
    AdvisorConfigWriter w = smallConfig();
    // "x0x" stands in this table and "Hello" clashes with the sentences of smallConfig(), so one
    // key shows that route numbers are merged in and the other which source wins.
    w.routeNumbers
        = AdvisorConfigWriter::Table { { "x0x", { "[x00] [x]" } }, { "Hello", { "from route numbers" } } };
    // A second table with two conditions gives the comparison of the decision tables below more
    // than one entry, so their order counts too.
    w.decisionTables->push_back(
        { "Roundabouts", { "More_Than_4Exits", "StreetType" }, { { "True", "Main", "r1" } } });
    ASSERT_TRUE(w.writeContainer(host(u"\\Storage Card\\Nav\\advisor.SFS")));
    ASSERT_TRUE(w.writeFolder(host(u"\\my\\config")));

    const AdvisorTablesPtr packed = config.load(u"\\storage card\\nav\\advisor.sfs", {});
    ASSERT_TRUE(config.loaded());
    // Clears the loaded state, so that the second result comes from the plain files and owes
    // nothing to the container.
    AdvisorConfig::resetForTests();
    const AdvisorTablesPtr plain = config.load(u"\\my\\config", {});
    ASSERT_TRUE(config.loaded());
    EXPECT_EQ(config.container(), u"");

    // Both snapshots are checked against fixed texts first, because comparing them with each other
    // would also succeed if both were empty.
    for (const AdvisorTables* t : { packed.get(), plain.get() }) {
        EXPECT_EQ(value(t->general(), u"MaxDist"), "500");
        EXPECT_EQ(value(t->sentences(), u"Hello"), "Hallo"); // SOA.csv wins over RouteNumbers.csv
        EXPECT_EQ(value(t->sentences(), u"x0x"), "[x00] [x]");
        EXPECT_EQ(value(t->distances(), u"D1"), "100");
        EXPECT_EQ(decide(*t), "left");
    }
    EXPECT_EQ(packed->general(), plain->general());
    EXPECT_EQ(packed->sentences(), plain->sentences());
    EXPECT_EQ(packed->distances(), plain->distances());
    // The sizes must agree before the loop, which uses the size of one set to index both.
    ASSERT_EQ(packed->decisionTables().size(), plain->decisionTables().size());
    for (std::size_t i = 0; i < packed->decisionTables().size(); ++i) {
        EXPECT_EQ(packed->decisionTables()[i].module(), plain->decisionTables()[i].module());
        EXPECT_EQ(packed->decisionTables()[i].conditions(), plain->decisionTables()[i].conditions());
        EXPECT_EQ(packed->decisionTables()[i].rows(), plain->decisionTables()[i].rows());
    }
}

// A closed configuration is read again by the next load, also from another
// place, instead of answering the empty tables of the close.
TEST_F(AdvisorConfigTest, ALoadAfterCloseReadsTheConfigurationAgain)
{
    ASSERT_TRUE(smallConfig().writeFolder(host(u"\\first")));
    ASSERT_TRUE(smallConfig().writeFolder(host(u"\\second")));
    // Both loads in this test pass default options, so it is not a change of options that calls
    // for the second read.
    ASSERT_EQ(value(config.load(u"\\first", {})->sentences(), u"Hello"), "Hallo");
    config.close();
    EXPECT_FALSE(config.loaded());
    const AdvisorTablesPtr again = config.load(u"\\second", {});
    EXPECT_TRUE(config.loaded());
    EXPECT_EQ(value(again->sentences(), u"Hello"), "Hallo");
    EXPECT_EQ(value(again->general(), u"MaxDist"), "500");
}

// The suffix given to smallConfig() marks which writing of the files a value came from: none for
// the first, "-new" for the second, "-3" for the third. An old suffix after a load therefore means
// that the table was kept.
TEST_F(AdvisorConfigTest, ALanguageChangeRereadsOnlySentencesAndDistances)
{
    ASSERT_TRUE(smallConfig().writeFolder(host(u"\\cfg")));
    SpeechOptions options;
    const AdvisorTablesPtr first = config.load(u"\\cfg", options);
    ASSERT_TRUE(config.loaded());

    // New files on disk; the same options give the same snapshot.
    ASSERT_TRUE(smallConfig("-new").writeFolder(host(u"\\cfg")));
    // Comparing the pointers shows that the very same snapshot is handed out and not an equal
    // copy.
    EXPECT_EQ(config.load(u"\\cfg", options).get(), first.get());

    // Language code 1 selects the next text column, so "Hallo" becomes "Hello". The new code and
    // kind are what lastColumn() and lastKind() report below.
    options.languageCode = 1;
    options.guidanceKind = 1;
    const AdvisorTablesPtr second = config.load(u"\\cfg", options);
    EXPECT_EQ(value(second->sentences(), u"Hello"), "Hello-new");
    EXPECT_EQ(value(second->distances(), u"D1"), "200-new");
    // These two tables are shared between the snapshots. The files already say "left-new", yet the
    // decision stays "left" because that table was not read.
    EXPECT_EQ(second->generalPtr().get(), first->generalPtr().get());
    EXPECT_EQ(second->decisionTablesPtr().get(), first->decisionTablesPtr().get());
    EXPECT_EQ(decide(*second), "left");
    EXPECT_EQ(config.lastColumn(), 1);
    EXPECT_EQ(config.lastKind(), 1);

    // A change of the foot flag reads everything again.
    options.footFlag = true;
    const AdvisorTablesPtr third = config.load(u"\\cfg", options);
    // The files have not changed since the second load; "-new" shows up here because the general
    // and decision tables are now read as well.
    EXPECT_EQ(value(third->general(), u"MaxDist"), "500-new");
    EXPECT_EQ(decide(*third), "left-new");
    EXPECT_TRUE(config.lastFoot());

    // With the foot flag clear, a change of the beep flag does too; with it
    // set, it does not.
    ASSERT_TRUE(smallConfig("-3").writeFolder(host(u"\\cfg")));
    options.beepFlag = true;
    EXPECT_EQ(config.load(u"\\cfg", options).get(), third.get());
    // The foot flag goes back to clear together with the beep flag, and this load takes the third
    // writing: MaxDist is "500-3".
    options.footFlag = false;
    options.beepFlag = false;
    EXPECT_EQ(value(config.load(u"\\cfg", options)->general(), u"MaxDist"), "500-3");

    // Snapshots held by callers never change.
    EXPECT_EQ(value(first->general(), u"MaxDist"), "500");
    EXPECT_EQ(value(first->sentences(), u"Hello"), "Hallo");
    EXPECT_EQ(value(second->sentences(), u"Hello"), "Hello-new");
}

TEST_F(AdvisorConfigTest, AMissingDistanceFileKeepsTheDistancesOnALanguageChange)
{
    ASSERT_TRUE(smallConfig().writeFolder(host(u"\\cfg")));
    SpeechOptions options;
    ASSERT_EQ(value(config.load(u"\\cfg", options)->distances(), u"D1"), "100");
    // remove() answers false when there was nothing to delete, so this also proves that the
    // distances had a file of their own.
    ASSERT_TRUE(std::filesystem::remove(host(u"\\cfg\\SOD.csv")));
    options.languageCode = 1;
    const AdvisorTablesPtr tables = config.load(u"\\cfg", options);
    // The load for the new language finds no distance file and keeps the 100 read earlier, while
    // the sentences still move on to "Hello".
    EXPECT_EQ(value(tables->distances(), u"D1"), "100");
    EXPECT_EQ(value(tables->sentences(), u"Hello"), "Hello");
}

TEST_F(AdvisorConfigTest, ALoadWithoutTheContainerTriesAgainNextTime)
{
    SpeechOptions options;
    // The empty path stands for \CONFIGFILES\ADVISOR.SFS, which does not exist yet. The load still
    // returns a snapshot that can be read, with empty tables, so success has to be asked from
    // loaded().
    const AdvisorTablesPtr none = config.load(u"", options);
    EXPECT_FALSE(config.loaded());
    EXPECT_TRUE(none->general().empty());
    EXPECT_FALSE(none->hasDecisionTables());
    EXPECT_EQ(decide(*none), "");

    // The card appears; the same options now load it.
    ASSERT_TRUE(smallConfig().writeContainer(host(u"\\CONFIGFILES\\ADVISOR.SFS")));
    const AdvisorTablesPtr found = config.load(u"", options);
    EXPECT_TRUE(config.loaded());
    EXPECT_EQ(value(found->general(), u"MaxDist"), "500");
    EXPECT_EQ(value(found->sentences(), u"Hello"), "Hallo");
    EXPECT_EQ(decide(*found), "left");

    // Half a configuration (no decision tables) is not loaded either.
    AdvisorConfig::resetForTests();
    AdvisorConfigWriter half = smallConfig();
    // Without this table the writer leaves the decision tables out; the general texts and
    // sentences alone do not make loaded() true.
    half.decisionTables.reset();
    ASSERT_TRUE(half.writeFolder(host(u"\\half")));
    static_cast<void>(config.load(u"\\half", options));
    EXPECT_FALSE(config.loaded());
}

// Two clients mount the same container, each through its own mount table. Closing one must not
// take the container from the other, whichever mounted first.
TEST_F(AdvisorConfigTest, AnotherClientsUnmountLeavesTheContainerReadable)
{
    ASSERT_TRUE(smallConfig().writeContainer(host(u"\\CONFIGFILES\\ADVISOR.SFS")));
    for (const bool otherFirst : { true, false }) {
        SCOPED_TRACE(otherFirst ? "the other client mounts first" : "the configuration mounts first");
        // Drops what the previous round loaded, so the configuration mounts the container anew at
        // its place in the order under test.
        AdvisorConfig::resetForTests();
        SfsMountTable other;
        SpeechOptions options;
        if (otherFirst) {
            ASSERT_TRUE(SfsLibrary::open(other, u"\\CONFIGFILES\\ADVISOR.SFS"));
        }
        ASSERT_EQ(value(config.load(u"\\", options)->sentences(), u"Hello"), "Hallo");
        if (!otherFirst) {
            ASSERT_TRUE(SfsLibrary::open(other, u"\\CONFIGFILES\\ADVISOR.SFS"));
        }
        SfsLibrary::close(other);
        // The language change forces a read from the container after the other client has closed
        // it. With unchanged options the kept snapshot would be returned and the container would
        // not be touched.
        options.languageCode = 1;
        EXPECT_EQ(value(config.load(u"\\", options)->sentences(), u"Hello"), "Hello");
    }
}

} // namespace
