// mkdevice as a command: determinism, idempotence, the write rules of seeds,
// --reset, refusals and failures.
#include "tests/tools/mkdevice_support.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/platform/sourcedir.h"
#include "tools/mkdevice/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using mkdevicetest::readFile;
using mkdevicetest::ScratchData;
using mkdevicetest::ScratchFolder;
using mkdevicetest::snapshot;
using mkdevicetest::writeFile;

// status starts at -1, which no test here expects, so a result that was never filled in cannot
// pass for success (0), a refused or failed build (1) or a usage error (2).
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool through testsupport::runMkdevice, which fills both texts by reference. Arguments
// go in as given, so a test can pass a broken command line that build() could not form.
ToolRun mkdevice(const std::vector<std::string>& args)
{
    ToolRun run;
    run.status = testsupport::runMkdevice(args, run.out, run.err);
    return run;
}

// Without the shared data: its imported data sets are skipped (one test below builds one).
ToolRun build(const std::string& root, const std::string& data, std::vector<std::string> more = {})
{
    // `more` goes last, so a second --shared in it comes after the default one. The OpenStreetMap
    // test depends on the later value winning.
    std::vector<std::string> args = { root, "--data", data, "--shared", data + "/no-shared-data" };
    args.insert(args.end(), more.begin(), more.end());
    return mkdevice(args);
}

// mtimes of the file system may be coarse: wait so that a rewrite would show.
void letTheClockMove() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

TEST(MkdeviceBuild, TwoFreshRootsAreIdenticalAndASecondRunChangesNothing)
{
    ScratchData data;
    ScratchFolder a;
    ScratchFolder b;
    const ToolRun first = build(a.path() + "/root", data.path());
    ASSERT_EQ(first.status, 0) << first.err;
    // Report lines are tab-separated: the action, the device path with backslashes, then further
    // fields. The trailing tab makes sure that the whole path matched, not just the start of a
    // longer one.
    EXPECT_NE(first.out.find("write\t\\My Flash Disk\\prefs.ini\t"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("write\t\\registry.reg\t"), std::string::npos) << first.out;
    ASSERT_EQ(build(b.path() + "/root", data.path()).status, 0);

    auto one = snapshot(a.path() + "/root");
    auto two = snapshot(b.path() + "/root");
    // Equal counts together with the lookup of each path below prove that both roots hold the same
    // set of files. The lookup is an ASSERT because at() would throw for a path that is not there.
    ASSERT_EQ(one.size(), two.size());
    for (const auto& [path, state] : one) {
        ASSERT_TRUE(two.count(path)) << path;
        // Not EXPECT_EQ: a diff of two wave containers would take gigabytes.
        EXPECT_TRUE(state.bytes == two.at(path).bytes) << path << " differs";
    }

    // The wait has to come before the second run: without it a rewritten file could get the same
    // mtime as in the first snapshot, and the comparison below would prove nothing.
    letTheClockMove();
    const ToolRun again = build(a.path() + "/root", data.path());
    ASSERT_EQ(again.status, 0) << again.err;
    // The tabs on both sides pin the number: a count of 10 would print as "\tchanged\t10\t" and
    // not match.
    EXPECT_NE(again.out.find("\tchanged\t0\t"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("write\t"), std::string::npos) << again.out;
    const auto after = snapshot(a.path() + "/root");
    ASSERT_EQ(after.size(), one.size());
    for (const auto& [path, state] : one)
        EXPECT_EQ(after.at(path).mtime, state.mtime) << path << " was rewritten";
}

// Plays the life of a seed file in order: first build, an edit on the device, a grown seed, a
// merging build, a build with nothing to do, and last a --reset. Each step works on the files that
// the one before left behind.
TEST(MkdeviceBuild, SeedsKeepTheDevicesValuesAndGainNewKeys)
{
    ScratchData data;
    ScratchFolder folder;
    const std::string root = folder.path() + "/root";
    ASSERT_EQ(build(root, data.path()).status, 0);
    const std::string prefs = root + "/My Flash Disk/prefs.ini";

    // The driver changed a value; a later issue added a key and a section to the seed.
    std::string edited = readFile(prefs);
    // The position must be checked before it is used: replace() throws when it is given npos. The
    // 9 is the length of "volume=50".
    const std::size_t at = edited.find("volume=50");
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, 9, "volume=80");
    writeFile(prefs, edited);
    // The seed is read completely before writeFile is entered, since arguments are evaluated
    // before the call, so writing back to the same path loses nothing.
    writeFile(data.file("device/prefs.ini"),
        readFile(data.file("device/prefs.ini")) + "[Newsection]\r\nnewkey=7\r\n");
    std::string seed = readFile(data.file("device/prefs.ini"));
    // The 11 covers the nine characters of "[Display]" and its CR LF. The new key lands directly
    // below the header, in a section that the device's copy already has; the section added above
    // covers the other case, one that the copy lacks.
    seed.replace(seed.find("[Display]\r\n"), 11, "[Display]\r\nnightmode=0\r\n");
    writeFile(data.file("device/prefs.ini"), seed);

    const ToolRun run = build(root, data.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // A merge is reported as a write like any other, even though the driver's values survive in
    // the file.
    EXPECT_NE(run.out.find("write\t\\My Flash Disk\\prefs.ini\t"), std::string::npos) << run.out;
    const std::string merged = readFile(prefs);
    EXPECT_NE(merged.find("volume=80"), std::string::npos);
    EXPECT_EQ(merged.find("volume=50"), std::string::npos);
    EXPECT_NE(merged.find("nightmode=0"), std::string::npos);
    EXPECT_NE(merged.find("[Newsection]\r\nnewkey=7\r\n"), std::string::npos);
    EXPECT_LT(merged.find("nightmode=0"), merged.find("[Mapview]")) << "the key joins its own section";

    // Nothing more to add: the next run leaves the file alone.
    EXPECT_NE(build(root, data.path()).out.find("\tchanged\t0\t"), std::string::npos);

    // --reset starts again from the seed.
    const ToolRun reset = build(root, data.path(), { "--reset" });
    ASSERT_EQ(reset.status, 0) << reset.err;
    // The whole file must equal the grown seed, so the driver's volume=80 is dropped here while
    // the new key and section stay.
    EXPECT_EQ(readFile(prefs), readFile(data.file("device/prefs.ini")));
}

// Covers three kinds of file: one copied by name, one that arrives with a tree, and one that no
// manifest statement wrote. The first two follow their sources and the manifest; the third must
// survive each build.
TEST(MkdeviceBuild, OwnedContentIsReplacedAndRemovedButForeignFilesStay)
{
    ScratchData data;
    ScratchFolder folder;
    const std::string root = folder.path() + "/root";
    writeFile(data.file("device/extra.txt"), "one");
    writeFile(data.file("extra/a.txt"), "a");
    writeFile(data.file("extra/sub/b.txt"), "b");
    writeFile(data.file("device/manifest.txt"),
        readFile(data.file("device/manifest.txt")) + "copy device/extra.txt $WINDOWS\\extra.txt\n"
            + "tree extra $DOCS\\tree\n");
    ASSERT_EQ(build(root, data.path()).status, 0);
    EXPECT_EQ(readFile(root + "/My Documents/tree/sub/b.txt"), "b");
    // Written after the first build, straight into a folder that the manifest also writes to, so
    // ownership has to be tracked for each file and not for the folder.
    writeFile(root + "/Windows/mine.txt", "the driver's own file");

    writeFile(data.file("device/extra.txt"), "two");
    ToolRun run = build(root, data.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The last field is the size in bytes. "one" and "two" are both 3 bytes long, so the tool has
    // to notice the change by something other than the size.
    EXPECT_NE(run.out.find("write\t\\Windows\\extra.txt\t3\n"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(root + "/Windows/extra.txt"), "two");

    std::string manifest = readFile(data.file("device/manifest.txt"));
    // Erases from the start of the copy statement up to the start of the tree statement, which
    // takes out exactly one line with its line end. This works because the test appended the two
    // statements next to each other.
    manifest.erase(manifest.find("copy device/extra.txt"),
        manifest.find("tree extra") - manifest.find("copy device/extra.txt"));
    writeFile(data.file("device/manifest.txt"), manifest);
    // The other way to lose a file: the tree statement stays, but its source folder no longer
    // holds b.txt. The next build must remove both device files, and leave a.txt from the same
    // tree.
    std::filesystem::remove(data.file("extra/sub/b.txt"));
    run = build(root, data.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("remove\t\\Windows\\extra.txt\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("remove\t\\My Documents\\tree\\sub\\b.txt\n"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(root + "/My Documents/tree/a.txt"), "a");
    EXPECT_FALSE(std::filesystem::exists(root + "/Windows/extra.txt"));
    EXPECT_EQ(readFile(root + "/Windows/mine.txt"), "the driver's own file");
}

TEST(MkdeviceBuild, RefusesAFolderItDidNotBuild)
{
    ScratchData data;
    ScratchFolder folder;
    writeFile(folder.path() + "/notes.txt", "keep me");
    // Tried without and with --reset, because --reset must not become a way to wipe a folder that
    // the tool did not build. The first element spells out its type so that the list's element
    // type can be deduced; the second converts to it.
    for (const std::vector<std::string>& more : { std::vector<std::string> {}, { "--reset" } }) {
        const ToolRun run = build(folder.path(), data.path(), more);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("not empty"), std::string::npos) << run.err;
        const auto files = snapshot(folder.path());
        // Exactly one file: a refused run may not leave anything of its own behind, as that could
        // make the folder look like a built one next time.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files.at("notes.txt").bytes, "keep me");
    }
}

TEST(MkdeviceBuild, ResetDoesNotFollowALinkOutOfTheRoot)
{
    ScratchData data;
    ScratchFolder folder;
    const std::string root = folder.path() + "/root";
    ASSERT_EQ(build(root, data.path()).status, 0);
    writeFile(folder.path() + "/outside/precious.txt", "outside the root");
    std::error_code ec;
    // One link to a folder and one to a file, since clearing the root could go wrong in two ways:
    // by descending through the first or by acting on the target of the second.
    std::filesystem::create_directory_symlink(folder.path() + "/outside", root + "/Windows/link", ec);
    ASSERT_FALSE(ec);
    std::filesystem::create_symlink(folder.path() + "/outside/precious.txt", root + "/link.txt", ec);
    ASSERT_FALSE(ec);

    const ToolRun run = build(root, data.path(), { "--reset" });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(folder.path() + "/outside/precious.txt"), "outside the root");
    // symlink_status looks at the link itself. A plain exists() on the path follows the link, and
    // would report false for a link that is still there but whose target is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root + "/Windows/link")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root + "/link.txt")));
}

TEST(MkdeviceBuild, AFailingDataSetLeavesThePreviousRootAsItWas)
{
    ScratchData data;
    ScratchFolder folder;
    const std::string root = folder.path() + "/root";
    ASSERT_EQ(build(root, data.path()).status, 0);
    const auto before = snapshot(root);
    letTheClockMove();

    // The file exists and its first line is a proper header, so the manifest check for a missing
    // description does not catch it. The failure comes only when the data set itself is worked on.
    writeFile(data.file("maps/broken.txt"), "dataset \"Broken\"\nnonsense here\n");
    writeFile(data.file("device/manifest.txt"),
        readFile(data.file("device/manifest.txt")) + "dataset broken mapgen maps/broken.txt\n");
    const ToolRun run = build(root, data.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("manifest.txt:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("broken"), std::string::npos) << run.err;
    const auto after = snapshot(root);
    // Bytes alone would not do: a file that was rewritten with the same content would pass. Count,
    // content and mtime together show that the failed run touched none of the earlier files.
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [path, state] : before) {
        ASSERT_TRUE(after.count(path)) << path;
        EXPECT_EQ(after.at(path).bytes, state.bytes) << path;
        EXPECT_EQ(after.at(path).mtime, state.mtime) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/Storage Card/broken"));
}

// A data set whose description names its own style description is rebuilt
// when only that style description changes, and its style files follow.
TEST(MkdeviceBuild, ANamedStyleDescriptionIsPartOfTheDataSetKey)
{
    ScratchData data;
    ScratchFolder folder;
    const std::string root = folder.path() + "/root";
    const std::string styles = readFile(testsupport::sourceDir() + "/data/styles/default.txt");
    writeFile(data.file("maps/own.txt"), styles);
    std::string description = readFile(testsupport::sourceDir() + "/testsupport/maps/display-town.txt");
    // The 22 is the length of `dataset "display-town"`: 7 letters, a space and 14 for the quoted
    // name. The replacement renames the data set and adds the style line, which gives the bare
    // name own.txt for a file that lies beside the description in maps/.
    description.replace(
        description.find("dataset \"display-town\""), 22, "dataset \"styled\"\nstyle \"own.txt\"");
    writeFile(data.file("maps/styled.txt"), description);
    writeFile(data.file("device/manifest.txt"),
        readFile(data.file("device/manifest.txt")) + "dataset styled mapgen maps/styled.txt\n");
    ToolRun run = build(root, data.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("dataset\tstyled\tbuilt"), std::string::npos) << run.out;
    const auto before = snapshot(root);

    // Unchanged: nothing is rebuilt.
    run = build(root, data.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("dataset\tstyled\tunchanged"), std::string::npos) << run.out;

    // Only the background of the named style description changes.
    const std::size_t at = styles.find("background #EAE6DC");
    ASSERT_NE(at, std::string::npos);
    std::string changed = styles;
    // The position was found in `styles`, but it holds for `changed` too, a copy of the same text.
    // Old and new setting are both 18 characters long, so only the colour differs.
    changed.replace(at, 18, "background #E0E0E0");
    writeFile(data.file("maps/own.txt"), changed);
    run = build(root, data.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("dataset\tstyled\tbuilt"), std::string::npos) << run.out;
    const auto after = snapshot(root);
    std::size_t changedStyleFiles = 0;
    // Counts just the style files present in both snapshots with different bytes. A "built" line
    // in the report is not enough: the new colour has to reach the device files.
    for (const auto& [path, state] : after) {
        if (path.find("default-day.rvs") != std::string::npos && before.count(path)
            && before.at(path).bytes != state.bytes)
            ++changedStyleFiles;
    }
    EXPECT_GE(changedStyleFiles, 1u);
}

// An imported data set: made from the extract of the shared data with its
// attribution, unchanged on a second run, and skipped (its files removed)
// without the extract.
TEST(MkdeviceBuild, AnOsmDataSetIsImportedFromTheSharedDataOrSkipped)
{
    ScratchData data;
    ScratchFolder shared;
    ScratchFolder folder;
    std::filesystem::create_directories(shared.path() + "/osm");
    std::filesystem::copy_file(
        testsupport::sourceDir() + "/tests/tools/data/osm/town.osm", shared.path() + "/osm/town.osm");
    writeFile(data.file("device/manifest.txt"),
        "folder CARD \\Storage Card\n"
        "dataset town osm osm/town.osm --country Testland=7 --state Nord=2 plain\n");
    const std::string root = folder.path() + "/root";
    const std::string town = root + "/Storage Card/town";

    // The default --shared folder holds no extract. That is a skip with status 0, not an error, so
    // a device can be built without the shared data.
    ToolRun run = build(root, data.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("dataset\ttown\tskipped\t"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(town));

    run = build(root, data.path(), { "--shared", shared.path() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("dataset\ttown\tbuilt\t"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::exists(town + "/maps/town.lvl"));
    EXPECT_TRUE(std::filesystem::exists(town + "/kwa/town.rd"));
    const std::string attribution = readFile(town + "/ATTRIBUTION.txt");
    EXPECT_EQ(attribution.rfind("\xA9 OpenStreetMap contributors, ODbL 1.0\r\n", 0), 0u) << attribution;
    EXPECT_NE(attribution.find("town.osm"), std::string::npos) << attribution;
    EXPECT_NE(attribution.find("https://opendatacommons.org/licenses/odbl/1-0/"), std::string::npos);
    const auto built = snapshot(root);

    letTheClockMove();
    run = build(root, data.path(), { "--shared", shared.path() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("dataset\ttown\tunchanged\t"), std::string::npos) << run.out;
    // The summary and the mtimes below back up the "unchanged" line: the data set is neither
    // imported again nor written again.
    EXPECT_NE(run.out.find("\tchanged\t0\t"), std::string::npos) << run.out;
    const auto again = snapshot(root);
    ASSERT_EQ(again.size(), built.size());
    for (const auto& [path, state] : built)
        EXPECT_EQ(again.at(path).mtime, state.mtime) << path << " was rewritten";

    // A damaged extract fails the build and leaves the root as it was.
    writeFile(shared.path() + "/osm/town.osm", "<osm><node id=\"1\"");
    run = build(root, data.path(), { "--shared", shared.path() });
    EXPECT_EQ(run.status, 1);
    // The message narrows down from the outside in: manifest and line, then the data set, then the
    // extract, then the reason.
    EXPECT_NE(run.err.find("manifest.txt:2: data set town: osm/town.osm: "), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::exists(town + "/ATTRIBUTION.txt"));

    // An absent extract is treated differently from a damaged one: the damaged file failed the
    // build and kept the old data set, while here the build succeeds and the imported files are
    // removed.
    std::filesystem::remove(shared.path() + "/osm/town.osm");
    run = build(root, data.path(), { "--shared", shared.path() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("dataset\ttown\tskipped\t"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(town + "/ATTRIBUTION.txt"));
}

// Separates the exit codes: 2 for a command line that cannot be understood (no root, two roots, an
// unknown option, an option without its value) and 1 for a well-formed request that cannot be met.
TEST(MkdeviceBuild, CommandLine)
{
    const ToolRun help = mkdevice({ "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: mkdevice ROOT", 0), 0u) << help.out;
    EXPECT_EQ(mkdevice({}).status, 2);
    EXPECT_EQ(mkdevice({ "a", "b" }).status, 2);
    EXPECT_EQ(mkdevice({ "root", "--bogus" }).status, 2);
    EXPECT_EQ(mkdevice({ "root", "--data" }).status, 2);
    // Needs no ROOT argument. The output is compared whole, so it must be just the device path and
    // one line end, fit for use by a script.
    const ToolRun program = mkdevice({ "--print-program", "trekko" });
    EXPECT_EQ(program.status, 0);
    EXPECT_EQ(program.out, "\\Programme\\Quorvel\\Pathvane4\\Trekko.exe\n");
    EXPECT_EQ(mkdevice({ "--print-program", "nothing" }).status, 1);
}

TEST(MkdeviceManifest, ErrorsNameTheirLine)
{
    ScratchData data;
    // Both sources really exist, so the cases that use them fail for the reason they name and not
    // because of a missing file.
    writeFile(data.file("device/a.txt"), "a");
    writeFile(data.file("device/b.txt"), "b");
    const std::string head = "folder WINDOWS \\Windows\nfolder CARD \\Storage Card\n";
    struct Case {
        std::string text;
        int line;
        std::string message;
    };
    const Case cases[] = {
        { "copyy device/a.txt $WINDOWS\\a.txt\n", 3, "unknown statement" },
        { "copy device/none.txt $WINDOWS\\a.txt\n", 3, "does not exist" },
        { "copy ../outside.txt $WINDOWS\\a.txt\n", 3, "leaves the data folder" },
        { "copy /etc/passwd $WINDOWS\\a.txt\n", 3, "leaves the data folder" },
        { "copy device/a.txt $WINDOWS\\..\\..\\a.txt\n", 3, "leaves the device root" },
        { "copy device/a.txt $NOWHERE\\a.txt\n", 3, "unknown variable $NOWHERE" },
        { "# two lines\ncopy device/a.txt $WINDOWS\\a.txt\ncopy device/b.txt \\windows\\A.TXT\n", 5,
            "written by another statement" },
        { "dataset town mapgen maps/none.txt\n", 3, "does not exist" },
        { "dataset town osm /data/town.osm\n", 3, "leaves the shared-data folder" },
        { "dataset town osm osm/../../town.osm\n", 3, "leaves the shared-data folder" },
        { "dataset my.town osm osm/town.osm\n", 3, "its map's name" },
        { "dataset town osm osm/town.osm --bbox 1,2,3\n", 3, "bad --bbox \"1,2,3\"" },
        { "dataset town osm osm/town.osm --country Land\n", 3, "bad --country" },
        { "dataset town osm osm/town.osm --state Land=256\n", 3, "bad --state" },
        { "dataset town osm osm/town.osm --state A=1 --state B=2\n", 3, "--state is given twice" },
        { "dataset town osm osm/town.osm --bbox\n", 3, "--bbox needs a value" },
        { "dataset town osm osm/town.osm --speed 50\n", 3, "unknown data set option \"--speed\"" },
        { "dataset town osm osm/town.osm plain extra\n", 3, "unexpected text" },
        { "tree device/a.txt $WINDOWS\\t\n", 3, "not a folder" },
    };
    for (const Case& c : cases) {
        // A new manifest and error text for each case, so a message left from the case before
        // cannot satisfy the checks.
        mkdevice::Manifest manifest;
        std::string error;
        EXPECT_FALSE(mkdevice::parseManifest(head + c.text, "m.txt", data.path(), manifest, error)) << c.text;
        EXPECT_EQ(error.rfind("m.txt:" + std::to_string(c.line) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }

    // A link inside data/ that leads out of it counts as leaving it.
    std::error_code ec;
    // The path in the statement contains no "..", so a check of its text alone would let it pass.
    // The parser has to resolve the link to see where it ends.
    std::filesystem::create_symlink("/etc/hostname", data.file("device/link.txt"), ec);
    mkdevice::Manifest manifest;
    std::string error;
    EXPECT_FALSE(mkdevice::parseManifest(
        head + "copy device/link.txt $WINDOWS\\l.txt\n", "m.txt", data.path(), manifest, error));
    EXPECT_NE(error.find("leads out of the data folder"), std::string::npos) << error;
}

TEST(MkdeviceManifest, AManifestErrorFromTheCommandChangesNothing)
{
    ScratchData data;
    ScratchFolder folder;
    // The bad statement comes last, after the valid ones. Since not even the root folder may exist
    // afterwards, the whole manifest has to be parsed before the first statement is carried out.
    writeFile(data.file("device/manifest.txt"), readFile(data.file("device/manifest.txt")) + "frobnicate\n");
    const ToolRun run = build(folder.path() + "/root", data.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("manifest.txt:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("unknown statement \"frobnicate\""), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/root"));
}

} // namespace
