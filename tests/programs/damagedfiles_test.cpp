// The navigation program started on copies of the demo device whose files
// are damaged in ways a user or a desktop editor may leave them: a registry
// saved as UTF-16 or full of random bytes, a FIFO in place of the registry
// or of a font, an ini file padded up to the readers' bound or saved with a
// byte-order mark. Every start
// ends as the clean one does, nothing the files held is lost, and stderr
// names the file that was wrong. So do the runs that end badly: killed
// while it runs, on a full card, and beside another program that writes the
// registry meanwhile.
#include "foundation/backlighttakeover.h"
#include "foundation/profile.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "testsupport/platform/tempdeviceroot.h"
#include "testsupport/platform/toolrun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "trekkoroot.h"

namespace {

constexpr const char* kProgramFolder = "/Programme/Quorvel/Pathvane4";

// The program headless until its start is done, with its debug lines on
// stderr; a start that hangs is ended after a minute (status 137).
testsupport::ToolRun runBriefly(const TrekkoRoot& root)
{
    const std::string scratch = root.path() + "/scratch";
    std::filesystem::create_directories(scratch);
    return testsupport::runTool("env",
        { "TREKKO_DEBUG=1", "timeout", "-s", "KILL", "60", TREKKO_EXECUTABLE, "--root", root.path(),
            "--backend", "headless", "--quit-when-started" },
        scratch);
}

std::string utf16WithMark(const std::string& utf8)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : platform::fromUtf8(utf8)) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

TEST(TrekkoDamagedFiles, ARegistryThatCannotBeReadIsNeitherLostNorAHold)
{
    const TrekkoRoot probe;
    ASSERT_EQ(probe.error(), "");
    const std::string shipped = readHostFile(probe.path() + "/registry.reg");
    const std::string zones = registrySection(
        probe.path() + "/registry.reg", "HKEY_LOCAL_MACHINE\\Time Zones\\Central Europe Standard Time");
    ASSERT_NE(zones, "");
    std::mt19937 random(163);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() & 0xFF);

    struct Case {
        const char* what;
        std::string bytes; // empty: a FIFO
        bool setAside; // the file is kept as registry.reg.unread
    };
    const Case cases[] = {
        { "UTF-16 with a byte-order mark", utf16WithMark(shipped), false },
        { "4 KB of random bytes", noise, true },
        { "a FIFO", "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrekkoRoot root;
        ASSERT_EQ(root.error(), "");
        const std::string file = root.path() + "/registry.reg";
        std::filesystem::remove(file);
        if (c.bytes.empty())
            ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
        else
            std::ofstream(file, std::ios::binary) << c.bytes;

        const testsupport::ToolRun run = runBriefly(root);
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.setAside) {
            EXPECT_NE(run.err.find("registry.reg could not be read whole"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("kept as registry.reg.unread"), std::string::npos) << run.err;
            struct stat kept { };
            ASSERT_EQ(::lstat((file + ".unread").c_str(), &kept), 0);
            if (!c.bytes.empty()) {
                EXPECT_EQ(readHostFile(file + ".unread"), c.bytes);
            }
        } else {
            // Every value stays: the time zones among them.
            EXPECT_EQ(
                registrySection(file, "HKEY_LOCAL_MACHINE\\Time Zones\\Central Europe Standard Time"), zones);
            EXPECT_FALSE(std::filesystem::exists(file + ".unread"));
        }
        // The program's own key is written as always.
        EXPECT_NE(readHostFile(file).find("[" + std::string(kBacklightKey) + "]\n"), std::string::npos);
    }
}

// A FIFO in place of a font the program adds at its start: the font is left
// out with a line, and the program starts and ends as usual, putting the
// backlight values back.
TEST(TrekkoDamagedFiles, AFontThatIsNoFileDoesNotHoldUpTheStart)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string seeded = root.backlight();
    const std::string font = root.path() + kProgramFolder + "/quorvel_gross.ttf";
    ASSERT_TRUE(std::filesystem::exists(font));
    std::filesystem::remove(font);
    ASSERT_EQ(::mkfifo(font.c_str(), 0644), 0);

    const testsupport::ToolRun run = runBriefly(root);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("quorvel_gross.ttf is no regular file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("symbol fonts quorvel_gross.ttf: not loaded"), std::string::npos) << run.err;
    EXPECT_EQ(root.backlight(), seeded);
}

// NavLib.ini padded with comments close to the 1 MiB bound: the program's
// own write would take it past, so it is not made, and the next start still
// reads every setting.
TEST(TrekkoDamagedFiles, AnIniFileIsNeverWrittenPastTheReadersBound)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string ini = root.path() + kProgramFolder + "/NavLib.ini";
    std::string padded = readHostFile(ini);
    ASSERT_NE(padded, "");
    while (padded.size() < 1048500)
        padded += "; padding padding padding padding padding padding padding padding padding\r\n";
    padded.resize(1048498);
    padded += "\r\n";
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << padded;

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const testsupport::ToolRun run = runBriefly(root);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_LE(std::filesystem::file_size(ini), 1048576u);
        EXPECT_EQ(run.err.find("larger than 1048576 bytes and is not read"), std::string::npos) << run.err;
    }
}

// The program started in the background, headless, its stderr in a file.
class Background {
public:
    Background(const TrekkoRoot& root, const char* program, int quitAfterMs)
        : m_err(root.path() + "/scratch/background.err")
    {
        std::filesystem::create_directories(root.path() + "/scratch");
        const std::string quit = std::to_string(quitAfterMs);
        std::vector<std::string> words
            = { program, "--root", root.path(), "--backend", "headless", "--quit-after", quit };
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, program, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }
    bool running()
    {
        if (m_ended)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_ended = true;
            m_status = status;
        }
        return !m_ended;
    }
    void kill()
    {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, &m_status, 0);
        m_ended = true;
    }
    // The exit status once it ended by itself.
    int wait()
    {
        if (!m_ended) {
            waitpid(m_pid, &m_status, 0);
            m_ended = true;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    std::string err() const { return readHostFile(m_err); }

private:
    std::string m_err;
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
};

// Waits until the running program switched the backlight time-outs off (the
// file shows it), or it ended; polls the file, bounded by its count.
bool waitForTakeover(const TrekkoRoot& root, Background& program)
{
    for (int poll = 0; poll < 6000 && program.running(); ++poll) {
        if (root.backlight().find("\"ACTimeout\"=dword:00000000") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

constexpr const char* kTakenOverRecord = "HKEY_CURRENT_USER\\ControlPanel\\Backlight\\TakenOver";

// Killed while it runs, the program leaves the backlight time-outs switched
// off and, with them, what they were: the next start of either program gives
// the user's values back before anything else.
TEST(TrekkoDamagedFiles, AKilledRunLeavesTheBacklightToTheNextStart)
{
    for (const char* next : { TREKKO_EXECUTABLE, SETTING_EXECUTABLE }) {
        SCOPED_TRACE(next);
        TrekkoRoot root;
        ASSERT_EQ(root.error(), "");
        const std::string seeded = root.backlight();
        ASSERT_NE(seeded.find("\"ACTimeout\"=dword:0000012c"), std::string::npos) << seeded;
        {
            Background running(root, TREKKO_EXECUTABLE, 600000);
            ASSERT_TRUE(running.started());
            ASSERT_TRUE(waitForTakeover(root, running)) << running.err();
            running.kill();
        }
        EXPECT_NE(registrySection(root.path() + "/registry.reg", kTakenOverRecord), "");
        // What saves killed before their end leave beside their files.
        const std::string prefsLeftover = root.path() + "/My Flash Disk/.prefs.ini.Q4x9Zk";
        std::ofstream(root.path() + "/.registry.reg.Q4x9Zk", std::ios::binary) << "half";
        std::ofstream(prefsLeftover, std::ios::binary) << "half";

        const testsupport::ToolRun run = testsupport::runTool(
            next, { "--root", root.path(), "--backend", "headless", "--quit-after", "2000" }, root.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(root.backlight(), seeded);
        EXPECT_EQ(readHostFile(root.path() + "/registry.reg").find(kTakenOverRecord), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(root.path() + "/.registry.reg.Q4x9Zk"));
        if (std::string(next) == TREKKO_EXECUTABLE) {
            EXPECT_FALSE(std::filesystem::exists(prefsLeftover));
        }
    }
}

// A start that cannot have the backlight's hold in time (the running program
// is slow to close; this test's process is that start) takes the running
// program's record over, with the user's values from it, and the running
// program's close then leaves the time-outs off and the record to it. The
// settings program started after that close, while this start still runs,
// leaves them too: they go back at this start's own end.
TEST(TrekkoDamagedFiles, ALaterStartKeepsTheBacklightARunningProgramHeld)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string seeded = root.backlight();
    Background running(root, TREKKO_EXECUTABLE, 12000);
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(waitForTakeover(root, running)) << running.err();

    platform::registry::reload();
    BacklightHold hold = holdBacklight();
    EXPECT_TRUE(hold.mutex);
    EXPECT_NE(hold.number, 0u);
    ASSERT_TRUE(running.running()) << "the program ended before the wait for its hold did";
    const std::u16string owner = newBacklightOwner();
    BacklightValues found;
    ASSERT_TRUE(takeOverBacklightValues(owner, hold, found));
    EXPECT_TRUE(found.present[6]);
    EXPECT_EQ(found.value[6], 300u); // "ACTimeout" as seeded, not as switched off

    EXPECT_EQ(running.wait(), 0) << running.err();
    EXPECT_NE(root.backlight().find("\"ACTimeout\"=dword:00000000"), std::string::npos) << root.backlight();
    EXPECT_NE(registrySection(root.path() + "/registry.reg", kTakenOverRecord), "");

    const testsupport::ToolRun settings = testsupport::runTool(SETTING_EXECUTABLE,
        { "--root", root.path(), "--backend", "headless", "--quit-when-started" }, root.path());
    EXPECT_EQ(settings.status, 0) << settings.err;
    EXPECT_NE(root.backlight().find("\"ACTimeout\"=dword:00000000"), std::string::npos) << root.backlight();
    EXPECT_NE(registrySection(root.path() + "/registry.reg", kTakenOverRecord), "");

    platform::registry::reload();
    EXPECT_TRUE(giveBackBacklightValues(owner, found));
    releaseBacklightHold(hold);
    EXPECT_EQ(root.backlight(), seeded);
    EXPECT_EQ(registrySection(root.path() + "/registry.reg", kTakenOverRecord), "");
}

// A run on a full card after the registry file was damaged by an editor:
// the file is kept as it was (and a copy beside it), and says so; the next
// ordinary start still finds every value.
TEST(TrekkoDamagedFiles, AFullCardLeavesTheRegistryAsItWas)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string file = root.path() + "/registry.reg";
    const std::string zones
        = registrySection(file, "HKEY_LOCAL_MACHINE\\Time Zones\\Central Europe Standard Time");
    ASSERT_NE(zones, "");
    std::ofstream(file, std::ios::binary | std::ios::app) << "\"Broken\"=dword:12\n";
    const std::string damaged = readHostFile(file);

    // No file may grow past 2 KB: the new registry cannot be written, and
    // the program takes the limit as a full card rather than ending on it.
    const testsupport::ToolRun full = testsupport::runToolWithShellArgs("bash",
        "-c "
            + testsupport::shellQuoted("ulimit -f 2; exec "
                + testsupport::shellWords({ TREKKO_EXECUTABLE, "--root", root.path(), "--backend", "headless",
                    "--quit-after", "3000" })),
        root.path());
    EXPECT_NE(full.err.find("registry.reg is not written: There is not enough space on the disk"),
        std::string::npos)
        << full.err;
    EXPECT_EQ(full.err.find("written anew"), std::string::npos) << full.err;
    EXPECT_EQ(readHostFile(file), damaged);
    EXPECT_EQ(readHostFile(file + ".unread"), damaged);

    const testsupport::ToolRun run = runBriefly(root);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(registrySection(file, "HKEY_LOCAL_MACHINE\\Time Zones\\Central Europe Standard Time"), zones);
    EXPECT_FALSE(std::filesystem::exists(file + ".unread-2"));
}

// Another program changes the power time-outs while the navigation program
// runs (as the setting program's Apply does): the navigation program's own
// writes at its end keep that change.
TEST(TrekkoDamagedFiles, AChangeAnotherProgramMadeMeanwhileStays)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string seeded = root.backlight();
    const char16_t* timeouts = u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts";
    Background running(root, TREKKO_EXECUTABLE, 20000);
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(waitForTakeover(root, running)) << running.err();

    // This test's process is the other program: it shares the device root.
    platform::registry::reload();
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, timeouts, 0, 0, &key), ERROR_SUCCESS);
    const DWORD seconds = 600;
    ASSERT_EQ(RegSetValueExW(key, u"BattSuspend", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seconds), 4),
        ERROR_SUCCESS);
    RegCloseKey(key);
    // Written while the navigation program still holds the backlight.
    ASSERT_NE(root.backlight().find("\"ACTimeout\"=dword:00000000"), std::string::npos);
    ASSERT_TRUE(running.running());

    EXPECT_EQ(running.wait(), 0) << running.err();
    const std::string power = registrySection(root.path() + "/registry.reg",
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts");
    EXPECT_NE(power.find("\"BattSuspend\"=dword:00000258"), std::string::npos) << power;
    EXPECT_EQ(root.backlight(), seeded);
}

// The user switches developer mode with initool while the navigation program
// runs (as docs/running.md says), and keeps a section of notes in the same
// file: the program's close writes its own changes onto the file as it
// stands then, so neither is undone.
TEST(TrekkoDamagedFiles, PreferencesAnotherProgramSetMeanwhileStay)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    ASSERT_NE(root.prefs().find("dvpmode=0\r\n"), std::string::npos);
    Background running(root, TREKKO_EXECUTABLE, 12000);
    ASSERT_TRUE(running.started());
    // The preferences are loaded before the backlight is taken over.
    ASSERT_TRUE(waitForTakeover(root, running)) << running.err();

    // This test's process is the other program, writing as initool does.
    const char16_t* prefs = u"\\My Flash Disk\\prefs.ini";
    ASSERT_EQ(ProfileWriteString(u"Trekko", u"dvpmode", u"1", prefs), 1);
    ASSERT_EQ(ProfileWriteString(u"MyNotes", u"note", u"keep me", prefs), 1);
    ASSERT_TRUE(running.running());

    EXPECT_EQ(running.wait(), 0) << running.err();
    const std::string after = root.prefs();
    // Written as initool wrote it, or spaced as the program writes a section it changed.
    EXPECT_TRUE(std::regex_search(after, std::regex("\r\ndvpmode ?= ?1\r\n"))) << after;
    EXPECT_NE(after.find("[MyNotes]\r\nnote=keep me\r\n"), std::string::npos) << after;
}

// A string table cut in half, or with 4 KB of zeros over its middle, still
// holds texts: the program runs with it, and one line on stderr names the
// table and how many of the program's texts it lacks.
TEST(TrekkoDamagedFiles, AStringTableThatLacksTextsIsNamedOnce)
{
    struct Case {
        const char* what;
        std::function<std::string(std::string)> damage;
    };
    const Case cases[] = {
        { "cut in half", [](std::string table) { return table.substr(0, table.size() / 2); } },
        { "4 KB of zeros in it",
            [](std::string table) {
                table.replace(table.size() / 4, 4096, 4096, '\0');
                return table;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrekkoRoot root;
        ASSERT_EQ(root.error(), "");
        const std::string table = root.path() + kProgramFolder + "/langENG.lng";
        const std::string shipped = readHostFile(table);
        ASSERT_GT(shipped.size(), 4096u);
        std::ofstream(table, std::ios::binary | std::ios::trunc) << c.damage(shipped);

        const testsupport::ToolRun run = runBriefly(root);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::regex line(R"(trekko: the string table \\Programme\\Quorvel\\Pathvane4\\langENG\.lng )"
                              R"(lacks ([0-9]+) of the program's ([0-9]+) texts\n)");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(run.err, found, line)) << run.err;
        EXPECT_GT(std::stoi(found[1]), 0);
        EXPECT_LT(std::stoi(found[1]), std::stoi(found[2]));
        EXPECT_EQ(
            std::distance(std::sregex_iterator(run.err.begin(), run.err.end(), line), std::sregex_iterator()),
            1);
    }
}

// Settings that cannot be written (a read-only file, as a read-only or full
// card leaves them) are told once, in a box that names them, and the file
// stays as it was.
TEST(TrekkoDamagedFiles, SettingsThatCannotBeSavedAreToldOnce)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string prefs = root.prefs();
    ASSERT_NE(prefs, "");
    const std::string file = root.prefsFile();
    ASSERT_TRUE(std::filesystem::exists(file));
    std::filesystem::permissions(file,
        std::filesystem::perms::owner_read | std::filesystem::perms::group_read
            | std::filesystem::perms::others_read);

    const testsupport::ToolRun run = runBriefly(root);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string told = "The settings could not be saved on the storage card.\n";
    const std::size_t at = run.err.find(told);
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(told, at + 1), std::string::npos) << run.err;
    EXPECT_EQ(root.prefs(), prefs);
}

// prefs.ini and registry.reg moved out of the device root and linked there:
// the program says once which file it refuses and why, never writes the
// file the link leads to, keeps the link, and tells the settings it could
// not save.
TEST(TrekkoDamagedFiles, SettingsLinkedFromOutsideTheRootAreRefusedAndTold)
{
    struct Case {
        const char* what;
        const char* file; // below the device root
        const char* named; // as the program names it
        bool savedPreferences; // the program saves to it at its close
    };
    const Case cases[] = {
        { "prefs.ini", "/My Flash Disk/prefs.ini", "\\My Flash Disk\\prefs.ini", true },
        { "registry.reg", "/registry.reg", "\\registry.reg", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrekkoRoot root;
        ASSERT_EQ(root.error(), "");
        const std::string link = root.path() + c.file;
        const testsupport::TempHostDir outsideDir;
        ASSERT_NE(outsideDir.path(), "");
        const std::string& outside = outsideDir.path();
        const std::string real = outside + "/real";
        std::filesystem::rename(link, real);
        const std::string before = readHostFile(real);
        ASSERT_NE(before, "");
        std::filesystem::create_symlink(real, link);

        const testsupport::ToolRun run = runBriefly(root);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string line = std::string(c.named)
            + " is neither read nor written: it is a symbolic link that leads outside the device root\n";
        const std::size_t at = run.err.find(line);
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << run.err;
        const std::string told = "The settings could not be saved on the storage card.\n";
        EXPECT_EQ(run.err.find(told) != std::string::npos, c.savedPreferences) << run.err;
        EXPECT_EQ(readHostFile(real), before);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
}

// devicestate.ini, where the platform keeps the backlight level, linked to a
// file outside the root, to no file outside it, or round in a circle: the
// navigation program and the setting program each say once that they refuse
// it, neither reads nor writes through it, nothing is made outside the root,
// and the link stays.
TEST(TrekkoDamagedFiles, ADeviceStateLinkedOutsideOrNowhereIsRefusedAndTold)
{
    const testsupport::TempHostDir outsideDir;
    ASSERT_NE(outsideDir.path(), "");
    const std::string& outside = outsideDir.path();
    const std::string kept = "[Device]\r\nBacklight=5\r\n";
    struct Case {
        const char* what;
        std::string target; // empty: the link itself
        bool exists;
        const char* why;
    };
    const Case cases[] = {
        { "outside the root", outside + "/devicestate.ini", true, "leads outside the device root" },
        { "to no file outside the root", outside + "/made.ini", false, "leads to no file" },
        { "round in a circle", "", false, "leads to no file" },
    };
    for (const char* program : { TREKKO_EXECUTABLE, SETTING_EXECUTABLE }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + ", " + c.what);
            TrekkoRoot root;
            ASSERT_EQ(root.error(), "");
            const std::string link = root.path() + "/devicestate.ini";
            const std::string target = c.target.empty() ? link : c.target;
            if (c.exists)
                std::ofstream(target, std::ios::binary | std::ios::trunc) << kept;
            ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

            const testsupport::ToolRun run = testsupport::runTool(program,
                { "--root", root.path(), "--backend", "headless", "--quit-after", "3000" }, root.path());
            EXPECT_EQ(run.status, 0) << run.err;
            const std::string line = std::string("\\devicestate.ini is neither read nor written: it is a "
                                                 "symbolic link that ")
                + c.why + "\n";
            const std::size_t at = run.err.find(line);
            EXPECT_NE(at, std::string::npos) << run.err;
            if (at != std::string::npos) {
                EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << run.err;
            }
            EXPECT_TRUE(std::filesystem::is_symlink(link));
            if (c.exists) {
                EXPECT_EQ(readHostFile(target), kept);
            } else if (!c.target.empty()) {
                EXPECT_FALSE(std::filesystem::exists(target));
            }
        }
    }
}

// The demo town's map container emptied (a card that filled up while it was
// copied): the program starts without the map and says which map it could
// not read.
TEST(TrekkoDamagedFiles, AMapThatCannotBeReadIsNamed)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string container = root.path() + "/Storage Card/demo-town/maps/maps.sfs";
    ASSERT_TRUE(std::filesystem::exists(container));
    std::filesystem::resize_file(container, 0);

    const testsupport::ToolRun run = runBriefly(root);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("trekko: the map \\Storage Card\\demo-town could not be read; Destination, Show "
                           "map and Route stay unavailable\n"),
        std::string::npos)
        << run.err;
}

// prefs.ini and NavLib.ini saved by a desktop editor with a UTF-8 byte-order
// mark before their first section: the program reads that section as it
// stands, so the user's settings stay and no second section with defaults
// is added.
TEST(TrekkoDamagedFiles, IniFilesWithAByteOrderMarkKeepTheirFirstSection)
{
    TrekkoRoot root;
    ASSERT_EQ(root.error(), "");
    const std::string mark = "\xEF\xBB\xBF";
    const std::string prefsFile = root.path() + "/My Flash Disk/prefs.ini";
    std::string prefs = readHostFile(prefsFile);
    ASSERT_EQ(prefs.rfind("[Trekko]\r\n", 0), 0u);
    ASSERT_NE(prefs.find("\r\nusesippanel=0\r\n"), std::string::npos);
    std::ofstream(prefsFile, std::ios::binary | std::ios::trunc) << mark << prefs;
    // NavLib.ini beginning with its [Properties], English chosen.
    const std::string navLibFile = root.path() + kProgramFolder + "/NavLib.ini";
    std::string navLib = readHostFile(navLibFile);
    const std::size_t properties = navLib.find("[Properties]\r\nLanguage=1\r\n");
    ASSERT_NE(properties, std::string::npos);
    std::ofstream(navLibFile, std::ios::binary | std::ios::trunc) << mark << navLib.substr(properties);

    const testsupport::ToolRun run = runBriefly(root);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    prefs = readHostFile(prefsFile);
    EXPECT_EQ(count(prefs, "[Trekko]"), 1u) << prefs;
    // Left as it stood, or spaced where the close changed its section.
    EXPECT_TRUE(std::regex_search(prefs, std::regex("\r\nusesippanel ?= ?0\r\n"))) << prefs;
    EXPECT_EQ(prefs.find("usesippanel = 1"), std::string::npos) << prefs;
    navLib = readHostFile(navLibFile);
    EXPECT_EQ(count(navLib, "[Properties]"), 1u) << navLib;
    EXPECT_NE(navLib.find("\r\nLanguage=1\r\n"), std::string::npos) << navLib;
}

} // namespace
