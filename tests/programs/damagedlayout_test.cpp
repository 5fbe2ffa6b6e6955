// The navigation program started on a demo device whose layout files are
// damaged: the message box's file and the design size, each empty, negative,
// a few pixels, far larger than the screen or at the integer's end, missing,
// cut short, random bytes or another encoding. On every start the start
// notice shows both its buttons whole on the screen and apart, and a tap on
// each answers it: Continue brings up the main menu, Quit ends the program.
// A layout or configuration file of 10 MB does not delay the start.
#include "app/mainframe.h"
#include "app/trekkomain.h"
#include "controls/linkedbutton.h"
#include "controls/msgboxmin.h"
#include "foundation/profile.h"
#include "platform/files/program.h"
#include "platform/text/codepage.h"
#include "programs/trekko/trekkowiring.h"
#include "testsupport/device/demodevice.h"
#include "testsupport/platform/uidriver.h"
#include "views/mainmenuview.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "trekkoroot.h"

namespace {

using testsupport::UiDriver;

struct DamagedFile {
    const char* name; // in the layout folder
    const char* what;
    // The file's new content from the one shipped; nullopt: the file is
    // removed.
    std::function<std::optional<std::string>(const std::string& shipped)> content;
};

std::string sizeSection(const std::string& cx, const std::string& cy)
{
    return "[size]\r\nx=0\r\ny=0\r\ncx=" + cx + "\r\ncy=" + cy + "\r\n";
}

std::string designSize(const std::string& x, const std::string& y)
{
    return "[resolution]\r\nx=" + x + "\r\ny=" + y + "\r\n";
}

std::string randomBytes(std::size_t count)
{
    std::mt19937 random(148);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The host path of a layout file of the device root: the file of that name
// in the layout folder of that name, wherever the device keeps it.
std::string layoutFile(const std::string& root, const std::string& folder, const std::string& name)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::filesystem::path& p = entry.path();
        if (p.filename() == name && p.parent_path().filename() == folder)
            return p.string();
    }
    return "";
}

// Every value of the file replaced by `value`.
std::string everyValue(const std::string& shipped, const std::string& value)
{
    std::string out;
    std::size_t at = 0;
    while (at < shipped.size()) {
        std::size_t end = shipped.find('\n', at);
        end = end == std::string::npos ? shipped.size() : end + 1;
        std::string line = shipped.substr(at, end - at);
        const std::size_t equals = line.find('=');
        const std::size_t digit = line.find_first_of("-0123456789", equals);
        if (equals != std::string::npos && digit == equals + 1)
            line = line.substr(0, equals + 1) + value + "\r\n";
        out += line;
        at = end;
    }
    return out;
}

std::string utf16(const std::string& text)
{
    std::string out = "\xFF\xFE";
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

// What the start showed: the notice's buttons on the screen, whether a tap
// on the chosen one answered it, and whether the main menu stood after it.
struct StartSeen {
    int status = -1;
    int notices = 0;
    std::vector<std::string> faults; // of the notice's buttons
    bool answered = false;
    bool menu = false;
};

std::string rectText(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ","
        + std::to_string(r.bottom) + ")";
}

// The notice's buttons as a driver meets them: each visible, whole on the
// screen, the window a tap at its middle reaches, and apart from the other.
std::vector<std::string> noticeFaults(CMsgBoxMin& box, int width, int height)
{
    std::vector<std::string> faults;
    RECT rects[2] {};
    const char* names[2] = { "Quit", "Continue" };
    CLinkedButton* buttons[2] = { &box.firstButton(), &box.secondButton() };
    for (int i = 0; i < 2; ++i) {
        const HWND hwnd = buttons[i]->GetSafeHwnd();
        if (!hwnd || !UiDriver::visible(hwnd)) {
            faults.push_back(std::string(names[i]) + " is not shown");
            continue;
        }
        const RECT r = UiDriver::windowRect(hwnd);
        rects[i] = r;
        if (r.right <= r.left || r.bottom <= r.top || r.left < 0 || r.top < 0 || r.right > width
            || r.bottom > height)
            faults.push_back(std::string(names[i]) + " " + rectText(r) + " is not whole on the screen");
        else if (WindowFromPoint(POINT { (r.left + r.right) / 2, (r.top + r.bottom) / 2 }) != hwnd)
            faults.push_back(std::string(names[i]) + " " + rectText(r) + " is covered");
    }
    const RECT& a = rects[0];
    const RECT& b = rects[1];
    if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
        faults.push_back("the buttons overlap: " + rectText(a) + " " + rectText(b));
    return faults;
}

// The real program on the device root, in this process on virtual time; the
// notice is answered by a tap on its first (Quit) or second (Continue) button.
StartSeen startProgram(const TrekkoRoot& root, int width, int height, bool carryOn)
{
    StartSeen seen;
    const std::u16string program = testsupport::DemoDevice::instance().programPath("trekko");
    const std::u16string previousProgram = platform::programPath();
    testsupport::UiFixture ui(width, height);
    UiDriver driver(ui);
    driver.onModal(RUNTIME_CLASS(CMsgBoxMin), { [&] {
        ++seen.notices;
        auto* box = dynamic_cast<CMsgBoxMin*>(UiDriver::modal());
        if (!box)
            return;
        seen.faults = noticeFaults(*box, width, height);
        CLinkedButton& button = carryOn ? box->secondButton() : box->firstButton();
        if (button.GetSafeHwnd()) {
            const RECT r = UiDriver::windowRect(button.m_hWnd);
            driver.tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        }
        seen.answered = !box->ContinueModal();
        if (!seen.answered)
            driver.endModal(carryOn ? IDYES : IDNO);
    } });
    platform::ui::IdleHook steps = platform::ui::setIdleHook(nullptr);
    int idle = 0;
    platform::ui::setIdleHook([&] {
        if (steps())
            return true;
        auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
        if (!seen.menu && frame && !UiDriver::modal()
            && dynamic_cast<CMainMenuView*>(frame->GetActiveView())) {
            seen.menu = true;
            frame->PostMessage(WM_TREKKO_QUIT);
            return true;
        }
        ui.clock().advance(100);
        return ++idle < 600;
    });
    std::vector<std::string> args = { "trekko", "--root", root.path(), "--program", platform::toUtf8(program),
        "--backend", "headless", "--screen", std::to_string(width) + "x" + std::to_string(height) };
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    seen.status = trekkoMain(int(args.size()), argv.data(), realTrekkoWiring());
    platform::ui::setIdleHook(nullptr);
    platform::setProgramPath(previousProgram);
    return seen;
}

TEST(TrekkoMain, DamagedLayoutFilesLeaveTheStartNoticeAnswerable)
{
    const std::string largest = "2147483647";
    const auto is = [](std::string text) {
        return [text](const std::string&) { return std::optional<std::string>(text); };
    };
    const DamagedFile files[] = {
        { "msgboxminlt.ini", "missing", [](const std::string&) { return std::optional<std::string>(); } },
        { "msgboxminlt.ini", "empty", is("") },
        { "msgboxminlt.ini", "random bytes", is(randomBytes(4096)) },
        { "msgboxminlt.ini", "no sections", is("x=10\r\ny=90\r\ncx=220\r\ncy=140\r\n") },
        { "msgboxminlt.ini", "UTF-16",
            [](const std::string& shipped) { return std::optional(utf16(shipped)); } },
        { "msgboxminlt.ini", "cut before the second button",
            [](const std::string& shipped) {
                return std::optional(shipped.substr(0, shipped.find("[second_button]")));
            } },
        { "msgboxminlt.ini", "every value at the integer's end",
            [&](const std::string& shipped) { return std::optional(everyValue(shipped, largest)); } },
        { "msgboxminlt.ini", "only a 1 x 1 size", is("[size]\r\ncx=1\r\ncy=1\r\n") },
        { "msgboxminlt.ini", "only a 2 x 2 size", is("[size]\r\ncx=2\r\ncy=2\r\n") },
        { "msgboxminlt.ini", "only a 20 x 20 size", is("[size]\r\ncx=20\r\ncy=20\r\n") },
        { "msgboxminlt.ini", "empty size", is(sizeSection("0", "0")) },
        { "msgboxminlt.ini", "negative size", is(sizeSection("-220", "-140")) },
        { "msgboxminlt.ini", "one pixel", is(sizeSection("1", "1")) },
        { "msgboxminlt.ini", "8000 x 8000", is(sizeSection("8000", "8000")) },
        { "msgboxminlt.ini", "largest size", is(sizeSection(largest, largest)) },
        { "resolutionlt.ini", "missing", [](const std::string&) { return std::optional<std::string>(); } },
        { "resolutionlt.ini", "design 0 x 0", is(designSize("0", "0")) },
        { "resolutionlt.ini", "design negative", is(designSize("-240", "-320")) },
        { "resolutionlt.ini", "design 1 x 1", is(designSize("1", "1")) },
        { "resolutionlt.ini", "design 8000 x 8000", is(designSize("8000", "8000")) },
        { "resolutionlt.ini", "design x at the integer's end", is(designSize(largest, "320")) },
    };
    struct Screen {
        int width, height;
        const char* folder;
    };
    for (const Screen screen : { Screen { 240, 320, "Layout" }, Screen { 320, 240, "LayoutLandscape" } }) {
        for (const DamagedFile& file : files) {
            for (const bool carryOn : { true, false }) {
                SCOPED_TRACE(std::string(screen.folder) + "/" + file.name + ": " + file.what
                    + (carryOn ? ", Continue" : ", Quit"));
                TrekkoRoot root;
                ASSERT_EQ(root.error(), "");
                const std::string host = layoutFile(root.path(), screen.folder, file.name);
                ASSERT_NE(host, "");
                const std::optional<std::string> content = file.content(readHostFile(host));
                if (!content)
                    std::filesystem::remove(host);
                else
                    std::ofstream(host, std::ios::binary | std::ios::trunc) << *content;

                const StartSeen seen = startProgram(root, screen.width, screen.height, carryOn);
                EXPECT_EQ(seen.status, 0);
                EXPECT_EQ(seen.notices, 1);
                for (const std::string& fault : seen.faults)
                    ADD_FAILURE() << fault;
                EXPECT_TRUE(seen.answered) << "the tap did not answer the notice";
                // Continue brings up the main menu; Quit ends the program first.
                EXPECT_EQ(seen.menu, carryOn);
            }
        }
    }
}

// Watches one host file for reads while it lives: the kernel reports every
// read of its bytes (a stat or an open is no read).
class ReadWatch {
public:
    explicit ReadWatch(const std::string& host)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, host.c_str(), IN_ACCESS | IN_OPEN);
    }
    ~ReadWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    bool ok() const { return m_watch >= 0; }
    // The events so far: opens and reads (consecutive reads may come as one).
    void collect(int& opens, int& reads)
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                opens += (event->mask & IN_OPEN) != 0;
                reads += (event->mask & IN_ACCESS) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    int m_watch = -1;
};

// A file of 10 MB is refused by its size, not read key by key: the start
// reads none of its bytes and parses one ini file fewer than with the clean
// file, in both orientations. (The start's time, with such a file and
// without, is a benchmark's: bench/startup_bench.cpp.)
TEST(TrekkoMain, AHugeIniFileDoesNotDelayTheStart)
{
    struct Case {
        int width, height;
        const char* folder;
        const char* name;
    };
    const Case cases[] = { { 240, 320, "Layout", "mainmenult.ini" },
        { 320, 240, "LayoutLandscape", "mainmenult.ini" }, { 240, 320, "Pathvane4", "spgps.ini" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
        TrekkoRoot clean;
        ASSERT_EQ(clean.error(), "");
        const std::string cleanHost = layoutFile(clean.path(), c.folder, c.name);
        ASSERT_NE(cleanHost, "");
        int cleanOpens = 0;
        int cleanReads = 0;
        std::uint64_t cleanParses = profileParsesForTests();
        {
            ReadWatch watch(cleanHost);
            ASSERT_TRUE(watch.ok());
            const StartSeen seen = startProgram(clean, c.width, c.height, true);
            watch.collect(cleanOpens, cleanReads);
            EXPECT_TRUE(seen.menu);
        }
        cleanParses = profileParsesForTests() - cleanParses;
        // The watch sees the file the start reads.
        EXPECT_GT(cleanReads, 0);

        TrekkoRoot root;
        ASSERT_EQ(root.error(), "");
        const std::string host = layoutFile(root.path(), c.folder, c.name);
        ASSERT_NE(host, "");
        std::ofstream(host, std::ios::binary | std::ios::trunc) << randomBytes(10 * 1024 * 1024);
        int opens = 0;
        int reads = 0;
        std::uint64_t parses = profileParsesForTests();
        {
            ReadWatch watch(host);
            ASSERT_TRUE(watch.ok());
            const StartSeen seen = startProgram(root, c.width, c.height, true);
            watch.collect(opens, reads);
            EXPECT_EQ(seen.status, 0);
            EXPECT_TRUE(seen.menu);
        }
        parses = profileParsesForTests() - parses;
        EXPECT_EQ(reads, 0) << "the file was opened " << opens << " times";
        EXPECT_EQ(parses + 1, cleanParses);
    }
}

} // namespace
