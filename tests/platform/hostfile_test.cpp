// Files that are not files: every reader of the platform meets a FIFO, a
// folder, a link loop or an endless device in a file's place, and each must
// answer at once, as for a missing file, with one debug line naming it.
#include "platform/files/hostfile.h"

#include "platform/files/files.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiimage.h"
#include "platform/ui/gditext.h"
#include "testsupport/platform/debugcapture.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace {

enum class Kind { Fifo, Folder, LinkLoop, EndlessDevice };

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Fifo:
        return "FIFO";
    case Kind::Folder:
        return "folder";
    case Kind::LinkLoop:
        return "link loop";
    case Kind::EndlessDevice:
        return "link to /dev/zero";
    }
    return "?";
}

// Puts something that is no file at a host path.
bool makeNonFile(const std::string& host, Kind kind)
{
    switch (kind) {
    case Kind::Fifo:
        return ::mkfifo(host.c_str(), 0644) == 0;
    case Kind::Folder:
        return ::mkdir(host.c_str(), 0755) == 0;
    case Kind::LinkLoop:
        return ::symlink(host.c_str(), host.c_str()) == 0;
    case Kind::EndlessDevice:
        return ::symlink("/dev/zero", host.c_str()) == 0;
    }
    return false;
}

// Runs `call` and tells whether it returned within a few seconds. A call that
// waits on a FIFO is let go by opening the FIFO for writing; one that reads
// without end is left to run in the background (the test has failed then).
bool returnsAtOnce(const std::string& host, Kind kind, std::function<void()> call)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread worker([done, call] {
        call();
        done->set_value();
    });
    if (finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        worker.join();
        return true;
    }
    if (kind == Kind::Fifo) {
        const int fd = ::open(host.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        worker.join();
    } else {
        worker.detach();
    }
    return false;
}

class HostFileTest : public ::testing::Test {
protected:
    testsupport::TempDeviceRoot root;
};

// Each reader in turn, each kind of non-file: the call answers as for a
// missing file, and a debug line names the file.
TEST_F(HostFileTest, WhatIsNoRegularFileReadsAsMissingWithALine)
{
    struct Reader {
        const char* name;
        const char16_t* devicePath;
        std::function<bool()> readsAsMissing;
    };
    const Reader readers[] = {
        { "registry", u"\\registry.reg",
            [] {
                platform::registry::reload();
                HKEY key {};
                return RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel", 0, KEY_READ, &key)
                    == ERROR_FILE_NOT_FOUND;
            } },
        { "C runtime stream", u"\\Windows\\Kelpo.ini",
            [] { return _wfopen(u"\\Windows\\Kelpo.ini", u"rt") == nullptr; } },
        { "file handle", u"\\Windows\\route.dat",
            [] {
                return CreateFileW(u"\\Windows\\route.dat", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr)
                    == INVALID_HANDLE_VALUE;
            } },
        { "language table", u"\\Program\\langENG.lng",
            [] { return LoadLibraryW(u"\\Program\\langENG.dll") == nullptr; } },
        { "font", u"\\Program\\quorvel_gross.ttf",
            [] { return AddFontResourceW(u"\\Program\\quorvel_gross.ttf") == 0; } },
        { "bitmap", u"\\Program\\TKSplash.bmp",
            [] { return SHLoadDIBitmap(u"\\Program\\TKSplash.bmp") == nullptr; } },
    };
    ASSERT_TRUE(root.makeDir(u"\\Windows"));
    ASSERT_TRUE(root.makeDir(u"\\Program"));
    for (const Reader& reader : readers) {
        for (Kind kind : { Kind::Fifo, Kind::Folder, Kind::LinkLoop, Kind::EndlessDevice }) {
            SCOPED_TRACE(std::string(reader.name) + " over a " + kindName(kind));
            const std::string host = root.hostPath(reader.devicePath);
            ASSERT_FALSE(host.empty());
            ASSERT_TRUE(makeNonFile(host, kind));
            testsupport::DebugCapture capture;
            bool missing = false;
            EXPECT_TRUE(returnsAtOnce(host, kind, [&] { missing = reader.readsAsMissing(); }));
            EXPECT_TRUE(missing);
            // A link that leaves the device root (to /dev/zero) is refused
            // as such, before anything is opened; the others get their line.
            const bool outsideRoot = kind == Kind::EndlessDevice;
            if (!outsideRoot) {
                const std::string base = host.substr(host.rfind('/') + 1);
                EXPECT_TRUE(capture.contains(platform::fromUtf8(base))) << platform::toUtf8(capture.text());
                EXPECT_TRUE(capture.contains(u"no regular file")) << platform::toUtf8(capture.text());
            }
            if (kind == Kind::Folder)
                ::rmdir(host.c_str());
            else
                ::unlink(host.c_str());
            // A path is told about once until it reads well again.
            ASSERT_TRUE(root.writeFile(reader.devicePath, "x"));
            std::string bytes;
            EXPECT_EQ(platform::readHostFile(host, 10, bytes), platform::HostRead::Ok);
            ::unlink(host.c_str());
        }
    }
    platform::registry::reload();
}

TEST_F(HostFileTest, WholeReadsStopAtTheirBound)
{
    const std::string host = root.path() + "/data.bin";
    ASSERT_TRUE(root.writeFile(u"\\data.bin", std::string(100, 'x')));
    std::string bytes;
    testsupport::DebugCapture capture;
    EXPECT_EQ(platform::readHostFile(host, 100, bytes), platform::HostRead::Ok);
    EXPECT_EQ(bytes.size(), 100u);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(platform::readHostFile(host, 99, bytes), platform::HostRead::TooLarge);
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(capture.contains(u"data.bin is larger than"));

    // The same failure is told once, and again after the file read well.
    capture.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(platform::readHostFile(host, 99, bytes), platform::HostRead::TooLarge);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(platform::readHostFilePrefix(host, 10, bytes), platform::HostRead::Ok);
    EXPECT_EQ(bytes, std::string(10, 'x'));
    EXPECT_EQ(platform::readHostFile(host, 99, bytes), platform::HostRead::TooLarge);
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(platform::readHostFile(root.path() + "/none", 10, bytes), platform::HostRead::Missing);
    EXPECT_EQ(capture.lines().size(), 1u);
}

// A whole read takes the room the file has, not a fixed chunk more; a file
// larger than it says (the kernel's files say 0 bytes) is still read whole.
TEST_F(HostFileTest, WholeReadsTakeTheRoomTheFileHas)
{
    ASSERT_TRUE(root.writeFile(u"\\small.ini", "[A]\r\nk=1\r\n"));
    std::string bytes;
    EXPECT_EQ(platform::readHostFile(root.path() + "/small.ini", 1024 * 1024, bytes), platform::HostRead::Ok);
    EXPECT_EQ(bytes, "[A]\r\nk=1\r\n");
    EXPECT_LT(bytes.capacity(), 64u);

    std::string status;
    ASSERT_EQ(platform::readHostFile("/proc/self/status", 1024 * 1024, status), platform::HostRead::Ok);
    EXPECT_EQ(status.rfind("Name:", 0), 0u) << status;
    EXPECT_NE(status.find("\nPid:"), std::string::npos);
    EXPECT_EQ(status.back(), '\n');
}

// Language tables and bitmaps are read whole at once; one many times the
// size any device has is refused before it holds up the start.
TEST_F(HostFileTest, OversizedStringTablesAndBitmapsAreRefusedWithALine)
{
    std::string table = "1\tText\n";
    table.resize(platform::modules::kMaxLanguageTableBytes + 1, '\n');
    ASSERT_TRUE(root.writeFile(u"\\Program\\langENG.lng", table));
    std::string bitmap = "BM";
    bitmap.resize(platform::ui::kMaxBitmapFileBytes + 1, '\0');
    ASSERT_TRUE(root.writeFile(u"\\Program\\TKSplash.bmp", bitmap));

    testsupport::DebugCapture capture;
    EXPECT_EQ(LoadLibraryW(u"\\Program\\langENG.dll"), nullptr);
    EXPECT_TRUE(capture.contains(u"langENG.lng is larger than")) << platform::toUtf8(capture.text());
    EXPECT_EQ(SHLoadDIBitmap(u"\\Program\\TKSplash.bmp"), nullptr);
    EXPECT_TRUE(capture.contains(u"TKSplash.bmp is larger than")) << platform::toUtf8(capture.text());

    table.resize(platform::modules::kMaxLanguageTableBytes);
    ASSERT_TRUE(root.writeFile(u"\\Program\\langENG.lng", table));
    HMODULE module = LoadLibraryW(u"\\Program\\langENG.dll");
    ASSERT_NE(module, nullptr);
    WCHAR text[16] = {};
    EXPECT_EQ(LoadStringW(module, 1, text, 16), 4);
    FreeLibrary(module);
}

} // namespace
