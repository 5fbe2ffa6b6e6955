/*
 * Checks how files packed in containers become readable through ordinary device paths. A test
 * writes a container below a temporary device root and opens it through a SfsMountTable, which
 * holds one client's claims on mount folders; its entries can then be opened as files of that
 * folder. The module's mount count tells whether containers were really mounted or unmounted,
 * while a table's folders show just that client's view. Claims of several tables on one folder add
 * up, and the folder goes with the last of them. Other tests take away the module or some of its
 * entry points.
 */
#include "mapdata/storage/sfslibrary.h"

#include "mapdata/storage/sfsfile.h"
#include "mapdata/storage/sfsstreamfile.h"
#include "platform/kernel/handlelist.h"
#include "platform/modules/cesfs.h"
#include "platform/modules/modules.h"
#include "platform/text/codepage.h"
#include "testsupport/mapdata/sfstestmount.h"
#include "testsupport/platform/messageboxcapture.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace pm = platform::modules;
using Folders = std::set<std::u16string>;

// Members are destroyed in reverse order, so the mount is undone while the device root with the
// container files still exists.
class Sfs : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
    testsupport::SfsTestMount sfs; // binds the module and undoes it all at the end

    // An ASSERT leaves the test body at once, so a test that made the module missing may not reach
    // its own line that brings it back. Clearing the mark here keeps it from reaching the next
    // test.
    ~Sfs() override { pm::setMissing(u"ceSfs.dll", false); }

    // Packs the name and content pairs into one container file at the device path, replacing a
    // file already there. ASSERT_TRUE needs a function returning void, and a failure ends only
    // this helper: the calling test runs on.
    void container(
        std::u16string_view path, std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        testsupport::SfsWriter w;
        for (const auto& [name, bytes] : entries)
            w.add(name, bytes);
        std::string data;
        ASSERT_TRUE(w.build(data));
        ASSERT_TRUE(root.writeFile(path, data));
    }

    // Reads from the current position, not from the start: the buffer gets the full file size and
    // is then cut to the count read. After a seek to 4 in a file of 10 bytes the result would have
    // 6.
    static std::string readAll(SfsFile& f)
    {
        std::string bytes(f.size(), '\0');
        bytes.resize(f.read(bytes.data(), static_cast<DWORD>(bytes.size())));
        return bytes;
    }

    // The module without some of its entry points.
    static void registerWithout(std::u16string_view left)
    {
        // The argument is searched for each entry point's name, so one string can leave out
        // several names parted by spaces. SFS_Mount is not a part of SFS_UnMount, so leaving out
        // one keeps the other.
        const pm::EntryPoint all[] = {
            { u"SFS_CreateFile", pm::entryPoint(SFS_CreateFile) },
            { u"SFS_ReadFile", pm::entryPoint(SFS_ReadFile) },
            { u"SFS_WriteFile", pm::entryPoint(SFS_WriteFile) },
            { u"SFS_SetFilePointer", pm::entryPoint(SFS_SetFilePointer) },
            { u"SFS_CloseHandle", pm::entryPoint(SFS_CloseHandle) },
            { u"SFS_Mount", pm::entryPoint(SFS_Mount) },
            { u"SFS_UnMount", pm::entryPoint(SFS_UnMount) },
            { u"SFS_GetLastError", pm::entryPoint(SFS_GetLastError) },
        };
        std::vector<pm::EntryPoint> kept;
        for (const auto& e : all)
            if (left.find(e.name) == std::u16string_view::npos)
                kept.push_back(e);
        pm::registerBuiltin(u"ceSfs.dll", kept);
    }
};

// Follows one container from mount to unmount and, in between, the file calls with their results
// at the edges: a repeated close succeeds, while writing and truncating are refused.
TEST_F(Sfs, OpenMountsAtTheContainersFolderAndFilesReadThroughIt)
{
    container(u"\\Storage Card\\maps\\maps.SFS", { { "a.fsr", "0123456789" }, { "db/x.nam", "names" } });
    SfsMountTable table;
    EXPECT_FALSE(SfsLibrary::isAvailable(table, u"")); // binds, nothing mounted yet
    EXPECT_FALSE(SfsLibrary::open(table, nullptr));
    ASSERT_TRUE(SfsLibrary::open(table, u"\\Storage Card\\maps\\maps.SFS"));
    EXPECT_EQ(table.folders(), Folders { u"\\Storage Card\\maps" });
    EXPECT_TRUE(SfsLibrary::isAvailable(table, u""));
    EXPECT_TRUE(SfsLibrary::isAvailable(table, u"\\Storage Card\\maps\\maps.SFS"));
    EXPECT_TRUE(SfsLibrary::isAvailable(table, u"/storage card/maps/MAPS.SFS")); // as the module compares
    // The same path again: refused without asking the module.
    EXPECT_FALSE(SfsLibrary::open(table, u"\\Storage Card\\maps\\maps.SFS"));
    EXPECT_EQ(platform::cesfs::mountCount(), 1u);

    SfsFile f;
    ASSERT_TRUE(f.open(u"\\Storage Card\\maps\\a.fsr", 0, 1, 2, 2));
    EXPECT_TRUE(f.isOpen());
    // The file holds its own offsets as digits, so the bytes read show the position: after the
    // seek to 4, two bytes must be "45" even though size() was called in between.
    EXPECT_EQ(f.seek(4, 0), 4u);
    EXPECT_EQ(f.size(), 10u); // keeps the position
    char two[2];
    EXPECT_EQ(f.read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "45");
    // Origin 2 counts from the end, 10 - 1 = 9, and origin 1 from the current position, 9 - 3 = 6.
    EXPECT_EQ(f.seek(-1, 2), 9u);
    EXPECT_EQ(f.seek(-3, 1), 6u);
    EXPECT_EQ(f.seek(0, 7), 0u); // any other origin: from the start
    EXPECT_EQ(readAll(f), "0123456789");
    EXPECT_EQ(f.write("x", 1), 0u);
    EXPECT_FALSE(f.truncate(0));
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.isOpen());
    EXPECT_TRUE(f.close());

    // Case is ignored in both the mount folder and the entry's name, and the entry added as
    // db/x.nam is found with a backslash. The closed object can be opened again.
    ASSERT_TRUE(f.open(u"\\STORAGE CARD\\MAPS\\DB\\X.NAM", 0, 1, 2, 2));
    EXPECT_EQ(readAll(f), "names");
    // The first two calls differ from the accepted arguments 0, 1, 2, 2 only in the first one, the
    // third only in the last, so the refusal comes from that argument.
    EXPECT_FALSE(f.open(u"\\Storage Card\\maps\\a.fsr", 1, 1, 2, 2)); // write access
    EXPECT_FALSE(f.open(u"\\Storage Card\\maps\\a.fsr", 3, 1, 2, 2)); // no such index
    EXPECT_FALSE(f.open(u"\\Storage Card\\maps\\a.fsr", 0, 1, 2, 3));

    SfsHandle h;
    ASSERT_TRUE(h.open(u"\\Storage Card\\maps\\a.fsr", 0, 1, 2, 2));
    char buffer[20];
    // Asking for 20 bytes of a 10 byte file is no failure: the count tells how many came. After
    // the close the count is 0.
    EXPECT_EQ(h.read(buffer, 20), 10u);
    EXPECT_EQ(h.size(), 10u);
    EXPECT_TRUE(h.close());
    EXPECT_EQ(h.read(buffer, 20), 0u);
    EXPECT_TRUE(h.close());

    EXPECT_TRUE(SfsLibrary::unmountUnused(table));
    EXPECT_EQ(table.folders(), Folders {});
    EXPECT_FALSE(SfsLibrary::isAvailable(table, u""));
    EXPECT_EQ(platform::cesfs::mountCount(), 0u);
}

// With no separator to cut at, the whole container name becomes the folder, so its files are
// reached as if the container itself were a directory.
TEST_F(Sfs, AContainerPathWithoutSeparatorIsItsOwnMountFolder)
{
    container(u"\\top.sfs", { { "x.txt", "x" } });
    SfsMountTable table;
    ASSERT_TRUE(SfsLibrary::open(table, u"top.sfs"));
    EXPECT_EQ(table.folders(), Folders { u"top.sfs" });
    SfsFile f;
    ASSERT_TRUE(f.open(u"top.sfs\\x.txt", 0, 1, 2, 2));
    EXPECT_EQ(readAll(f), "x");
    EXPECT_TRUE(SfsLibrary::unmountUnused(table));
    EXPECT_FALSE(SfsLibrary::isMounted(table, u"top.sfs"));
}

// Two tables hold different containers of one folder. Giving up one claim must leave both
// containers mounted, since unmounting works on the folder as a whole. Both orders of release are
// run, and the second pass relies on the first having ended with nothing mounted.
TEST_F(Sfs, TwoClientsOnOneFolderEachReleaseOnlyTheirOwnClaim)
{
    container(u"\\f\\a.sfs", { { "a.txt", "a" } });
    container(u"\\f\\b.sfs", { { "b.txt", "b" } });
    for (bool firstGoesFirst : { true, false }) {
        SCOPED_TRACE(firstGoesFirst ? "first releases first" : "second releases first");
        SfsMountTable first, second, third;
        ASSERT_TRUE(SfsLibrary::open(first, u"\\f\\a.sfs"));
        ASSERT_TRUE(SfsLibrary::open(second, u"\\f\\b.sfs"));
        // An empty path asks whether this table has a mount of its own; a container path asks
        // about the container, whoever mounted it.
        EXPECT_FALSE(SfsLibrary::isAvailable(third, u"")); // others' mounts do not count
        EXPECT_TRUE(SfsLibrary::isAvailable(third, u"\\f\\b.sfs"));
        EXPECT_FALSE(SfsLibrary::unmountFolder(third, u"\\f")); // no claim of its own
        EXPECT_EQ(platform::cesfs::mountCount(), 2u);

        SfsMountTable& early = firstGoesFirst ? first : second;
        SfsMountTable& late = firstGoesFirst ? second : first;
        EXPECT_TRUE(SfsLibrary::unmountUnused(early));
        EXPECT_EQ(early.folders(), Folders {});
        EXPECT_FALSE(SfsLibrary::isAvailable(early, u""));
        // The folder is still there for the other client, with both containers.
        EXPECT_EQ(platform::cesfs::mountCount(), 2u);
        // When the first client left early, a.sfs is the container of the client that has gone,
        // and it must still be mounted for the one that stays.
        EXPECT_TRUE(SfsLibrary::isMounted(late, u"\\f\\a.sfs"));
        EXPECT_TRUE(SfsLibrary::isAvailable(late, u""));
        SfsFile f;
        // Reads from the remaining client's own container: b.txt if the first client left, a.txt
        // if the second did.
        ASSERT_TRUE(f.open(firstGoesFirst ? u"\\f\\b.txt" : u"\\f\\a.txt", 0, 1, 2, 2));
        EXPECT_EQ(readAll(f), firstGoesFirst ? "b" : "a");
        EXPECT_TRUE(f.close());

        // The last claim unmounts.
        EXPECT_TRUE(SfsLibrary::unmountUnused(late));
        EXPECT_EQ(platform::cesfs::mountCount(), 0u);
        EXPECT_FALSE(SfsLibrary::isMounted(late, u"\\f\\a.sfs"));
        EXPECT_FALSE(SfsLibrary::isMounted(late, u"\\f\\b.sfs"));
    }
}

// Covers the two other ways to give up claims: naming the folder, and destroying the table. In
// both, the claim of the network table must keep the folder mounted.
TEST_F(Sfs, UnmountFolderTakesTheFolderOutOfTheTableAndATableEndReleasesOnlyItsClaims)
{
    container(u"\\roads\\net.sfs", { { "net.rd", "road" } });
    container(u"\\roads\\map.sfs", { { "map.fsr", "map" } });
    SfsMountTable network;
    ASSERT_TRUE(SfsLibrary::open(network, u"\\roads\\net.sfs"));
    {
        SfsMountTable database;
        ASSERT_TRUE(SfsLibrary::open(database, u"\\roads\\map.sfs"));
        ASSERT_TRUE(SfsLibrary::open(database, u"\\roads\\net.sfs")); // one more claim, no second mount
        EXPECT_EQ(platform::cesfs::mountCount(), 2u);
        EXPECT_FALSE(SfsLibrary::open(database, u"\\roads\\net.sfs")); // its own claim already

        // One call gives up what this table claimed through both containers; the repeated call
        // then finds nothing and fails. The count stays at 2, so even map.sfs, which only this
        // table had opened, remains mounted as long as the folder is claimed elsewhere.
        EXPECT_TRUE(SfsLibrary::unmountFolder(database, u"\\roads"));
        EXPECT_EQ(database.folders(), Folders {});
        EXPECT_FALSE(SfsLibrary::isAvailable(database, u""));
        EXPECT_FALSE(SfsLibrary::unmountFolder(database, u"\\roads"));
        EXPECT_EQ(platform::cesfs::mountCount(), 2u);

        // Claims the folder once more, so that the end of the scope has something to release.
        // map.sfs is still mounted, and the count does not rise.
        ASSERT_TRUE(SfsLibrary::open(database, u"\\roads\\map.sfs"));
    } // the table's end gives up its claims, and the folder stays for the network
    EXPECT_EQ(platform::cesfs::mountCount(), 2u);
    EXPECT_EQ(network.folders(), Folders { u"\\roads" });
    SfsFile f;
    ASSERT_TRUE(f.open(u"\\roads\\net.rd", 0, 1, 2, 2));
    EXPECT_EQ(readAll(f), "road");

    // The folder is matched in other case and with a trailing separator. As this was the last
    // claim, both containers go.
    EXPECT_TRUE(SfsLibrary::unmountFolder(network, u"\\ROADS\\"));
    EXPECT_EQ(network.folders(), Folders {});
    EXPECT_EQ(platform::cesfs::mountCount(), 0u);
    EXPECT_FALSE(SfsLibrary::unmountFolder(network, u"\\nothing"));
    EXPECT_FALSE(SfsLibrary::unmountFolder(network, nullptr));
}

// If claims were counted by exact spelling, the release of one client would unmount a folder that
// the other still uses under a different spelling. The first block tries two containers of one
// folder, the rest one container opened twice.
TEST_F(Sfs, ContainersAndFoldersCompareWithoutCaseAndWithEitherSeparator)
{
    container(u"\\Maps\\a.sfs", { { "a.txt", "a" } });
    container(u"\\Maps\\b.sfs", { { "b.txt", "b" } });
    {
        // Two containers of one folder, mounted by two clients under two spellings.
        SfsMountTable one, two;
        ASSERT_TRUE(SfsLibrary::open(one, u"\\Maps\\a.sfs"));
        ASSERT_TRUE(SfsLibrary::open(two, u"\\MAPS\\b.sfs"));
        EXPECT_TRUE(SfsLibrary::unmountUnused(one));
        EXPECT_TRUE(SfsLibrary::isAvailable(two, u"/maps/B.SFS"));
        SfsFile f;
        ASSERT_TRUE(f.open(u"\\MAPS\\b.txt", 0, 1, 2, 2));
        EXPECT_EQ(readAll(f), "b");
        EXPECT_TRUE(f.close());
        EXPECT_TRUE(SfsLibrary::unmountUnused(two));
        EXPECT_EQ(platform::cesfs::mountCount(), 0u);
        EXPECT_FALSE(SfsLibrary::isMounted(two, u"\\MAPS\\b.sfs"));
        // Leaves this claim open on purpose: the end of the scope must release it, and as the last
        // claim it must also unmount, which the count of 0 after the block shows.
        ASSERT_TRUE(SfsLibrary::open(two, u"\\MAPS\\b.sfs")); // mounts again
        EXPECT_EQ(platform::cesfs::mountCount(), 1u);
    }
    EXPECT_EQ(platform::cesfs::mountCount(), 0u);

    // One container under two spellings: both clients hold it.
    SfsMountTable one, two;
    ASSERT_TRUE(SfsLibrary::open(one, u"\\Maps\\a.sfs"));
    ASSERT_TRUE(SfsLibrary::open(two, u"/maps//A.SFS"));
    // The path is cut at its last separator, so of the doubled one in /maps//A.SFS the first stays
    // on the folder. The table keeps the spelling it was given, though it compares equal to \Maps.
    EXPECT_EQ(two.folders(), Folders { u"/maps/" });
    EXPECT_EQ(platform::cesfs::mountCount(), 1u);
    EXPECT_TRUE(SfsLibrary::unmountUnused(two));
    EXPECT_EQ(platform::cesfs::mountCount(), 1u);
    EXPECT_TRUE(SfsLibrary::isMounted(one, u"\\maps\\a.sfs"));
    EXPECT_TRUE(SfsLibrary::unmountUnused(one));
    EXPECT_EQ(platform::cesfs::mountCount(), 0u);
}

// A refused mount must leave no claim behind. Otherwise the second open would be turned down as a
// repeat of a path the table already has, and the repaired container could not be used.
TEST_F(Sfs, AContainerTheModuleRefusedIsTriedAgainOnceRepaired)
{
    ASSERT_TRUE(root.writeFile(u"\\m\\maps.sfs", "not a container"));
    SfsMountTable table;
    EXPECT_FALSE(SfsLibrary::open(table, u"\\m\\maps.sfs"));
    EXPECT_FALSE(SfsLibrary::isAvailable(table, u"\\m\\maps.sfs"));
    EXPECT_EQ(table.folders(), Folders {});

    container(u"\\m\\maps.sfs", { { "a.fsr", "ok" } });
    EXPECT_TRUE(SfsLibrary::open(table, u"\\m\\maps.sfs"));
    EXPECT_TRUE(SfsLibrary::isAvailable(table, u"\\m\\maps.sfs"));
}

// Every call must fail quietly here, with no message box. The failure is not remembered either:
// once the module is complete again, the same table can mount.
TEST_F(Sfs, AMissingModuleOrEntryPointLeavesTheClientsOnPlainFilesWithoutABox)
{
    testsupport::MessageBoxCapture boxes;
    container(u"\\m\\maps.sfs", { { "a.fsr", "ok" } });
    // A file of the module's name on the device is never loaded.
    ASSERT_TRUE(root.writeFile(u"\\ceSfs.dll",
        "\x7f"
        "ELF"));
    ASSERT_TRUE(root.writeFile(u"\\Windows\\ceSfs.dll",
        "\x7f"
        "ELF"));
    pm::setMissing(u"ceSfs.dll", true);
    SfsMountTable table;
    EXPECT_FALSE(SfsLibrary::instance());
    EXPECT_FALSE(SfsLibrary::open(table, u"\\m\\maps.sfs"));
    EXPECT_FALSE(SfsLibrary::isAvailable(table, u""));
    EXPECT_EQ(SfsLibrary::entryPoints(), nullptr);
    SfsFile f;
    EXPECT_FALSE(f.open(u"\\m\\a.fsr", 0, 1, 2, 2));
    pm::setMissing(u"ceSfs.dll", false);

    // A single absent entry point makes the whole library unavailable, even one that mounting does
    // not seem to need. SfsStreamFile is less strict and binds function by function.
    registerWithout(u"SFS_GetLastError");
    EXPECT_FALSE(SfsLibrary::instance());
    EXPECT_FALSE(SfsLibrary::open(table, u"\\m\\maps.sfs"));
    EXPECT_TRUE(boxes.calls().empty());

    platform::cesfs::registerModule(); // the next call tries again
    EXPECT_TRUE(SfsLibrary::open(table, u"\\m\\maps.sfs"));
}

// The module stays loaded while at least one stream object lives, so scopes matter in this test: a
// block's end brings the use count to 0, and the next object loads afresh.
TEST_F(Sfs, StreamFileReadsOnlyInModeZeroAndBindsOncePerLifetimeOfItsObjects)
{
    testsupport::MessageBoxCapture boxes;
    container(u"\\rd\\net.sfs", { { "level0.sep", "page-bytes" } });
    SfsMountTable table;
    ASSERT_TRUE(SfsLibrary::open(table, u"\\rd\\net.sfs"));
    {
        SfsStreamFile file;
        EXPECT_EQ(SfsStreamFile::useCount(), 1);
        EXPECT_FALSE(file.open(u"\\rd\\level0.sep", 1));
        EXPECT_FALSE(file.isOpen());
        ASSERT_TRUE(file.open(u"\\rd\\level0.sep", 0));
        // tell() gives -1 even on an open file, so the position has to be taken from the result of
        // seek().
        EXPECT_EQ(file.tell(), -1);
        EXPECT_EQ(file.seek(5, 0), 5);
        char bytes[5];
        EXPECT_TRUE(file.read(bytes, 5));
        EXPECT_EQ(std::string(bytes, 5), "bytes");
        // The file has 10 bytes, so four before the end is 6. A read of 5 from there is a failure,
        // unlike SfsFile, which returns the smaller count.
        EXPECT_EQ(file.seek(-4, 2), 6);
        EXPECT_FALSE(file.readBytes(bytes, 5)); // only four left
        EXPECT_FALSE(file.write("x", 1));
        EXPECT_FALSE(file.writeBytes("x", 1));

        // While an object lives, a new one does not load again.
        pm::setMissing(u"ceSfs.dll", true);
        SfsStreamFile second;
        EXPECT_EQ(SfsStreamFile::useCount(), 2);
        EXPECT_TRUE(second.open(u"\\rd\\level0.sep", 0));
        EXPECT_TRUE(file.close());
        EXPECT_FALSE(file.isOpen());
    }
    EXPECT_EQ(SfsStreamFile::useCount(), 0);
    EXPECT_TRUE(boxes.calls().empty());

    // The last object freed the module: the next one loads again and fails.
    {
        // The load fails in the constructor of the first object. The second is made while the
        // first still lives, so it does not try again and the one box stays the only one.
        SfsStreamFile file;
        EXPECT_FALSE(file.open(u"\\rd\\level0.sep", 0));
        SfsStreamFile another; // no second box
    }
    auto calls = boxes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"Cannot load SFS32.DLL\r\nThe specified module could not be found.\r\n");
    EXPECT_EQ(calls[0].caption, u"Error"); // the system's default
    EXPECT_EQ(calls[0].type, MB_ICONHAND);
    EXPECT_EQ(calls[0].owner, nullptr);
    pm::setMissing(u"ceSfs.dll", false);
    boxes.clear();

    SfsLibrary::resetForTests(); // its load would keep the complete module
    registerWithout(u"SFS_ReadFile SFS_CloseHandle");
    {
        SfsStreamFile file;
        // An absent function does not stop the others: the file opens, and only the read fails.
        // The container mounted at the top is still there after the reset.
        EXPECT_TRUE(file.open(u"\\rd\\level0.sep", 0)); // its create entry is there
        char c;
        EXPECT_FALSE(file.read(&c, 1));
    }
    calls = boxes.calls();
    // One box for each absent function, in the order read, then close, and none for the functions
    // that were found.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text,
        u"Cannot find function SFS_ReadFile in ceSfs.dll!\r\nThe specified procedure could not be "
        u"found.\r\n");
    EXPECT_EQ(calls[1].text,
        u"Cannot find function SFS_CloseHandle in ceSfs.dll!\r\nThe specified procedure could not be "
        u"found.\r\n");
    // Without SFS_CloseHandle the object could not close its file: close it here.
    for (const platform::handles::Entry& e : platform::handles::entries()) {
        // Only handles of this kind are closed; the list may hold others that are not this test's
        // to close.
        if (e.kind == platform::HandleKind::SfsFile) {
            EXPECT_TRUE(CloseHandle(HANDLE::fromId(e.id)));
        }
    }
}

// The flag alone decides the class, which the casts check. The caller owns the returned object,
// hence the unique_ptr.
TEST_F(Sfs, CreateFilePicksTheClassByTheFlag)
{
    container(u"\\rd\\net.sfs", { { "inside.sep", "in" } });
    ASSERT_TRUE(root.writeFile(u"\\rd\\plain.sep", "plain"));
    SfsMountTable table;
    ASSERT_TRUE(SfsLibrary::open(table, u"\\rd\\net.sfs"));

    std::unique_ptr<IFileStream> inside(createFile(u"\\rd\\inside.sep", 0, true));
    ASSERT_NE(dynamic_cast<SfsStreamFile*>(inside.get()), nullptr);
    EXPECT_TRUE(inside->isOpen());
    std::unique_ptr<IFileStream> plain(createFile(u"\\rd\\plain.sep", 0, false));
    ASSERT_NE(dynamic_cast<HandleFile*>(plain.get()), nullptr);
    EXPECT_TRUE(plain->isOpen());
    char bytes[5];
    EXPECT_TRUE(plain->read(bytes, 5));

    // Returned also when not open.
    std::unique_ptr<IFileStream> missing(createFile(u"\\rd\\plain.sep", 0, true));
    // plain.sep exists on the device but not in the container. The packed class does not fall back
    // to the plain file, so the object comes back closed and the caller has to ask isOpen().
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->isOpen());
}

// The folder also holds two decoys, a directory named like a container and a text file. The count
// of 2 shows that neither was mounted, and events.SFS shows that the extension's case does not
// matter. A folder without containers gives false, just like one that does not exist.
TEST_F(Sfs, MountFolderContainersTakesEveryContainerFileOfTheFolder)
{
    container(u"\\tmc\\tmcstatic.sfs", { { "loc.fsr", "l" } });
    container(u"\\tmc\\events.SFS", { { "ev.fsr", "e" } });
    ASSERT_TRUE(root.makeDir(u"\\tmc\\x.sfs"));
    ASSERT_TRUE(root.writeFile(u"\\tmc\\x.sfs\\inner.txt", "not a container"));
    ASSERT_TRUE(root.writeFile(u"\\tmc\\notes.txt", "n"));
    ASSERT_TRUE(root.makeDir(u"\\empty"));

    SfsMountTable table, other;
    EXPECT_TRUE(mountFolderContainers(table, u"\\tmc"));
    EXPECT_TRUE(SfsLibrary::isMounted(table, u"\\tmc\\tmcstatic.sfs"));
    EXPECT_TRUE(SfsLibrary::isMounted(table, u"\\tmc\\events.SFS"));
    EXPECT_EQ(platform::cesfs::mountCount(), 2u);
    EXPECT_EQ(table.folders(), Folders { u"\\tmc" });
    EXPECT_FALSE(mountFolderContainers(other, u"\\empty"));
    EXPECT_FALSE(mountFolderContainers(other, u"\\missing"));
}

} // namespace
