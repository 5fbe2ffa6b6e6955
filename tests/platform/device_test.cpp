/*
 * Drives the device calls as a program would, through KernelIoControl, TouchCalibrate,
 * GetSystemPowerStatusEx, SystemParametersInfoW and message queues, and checks what they report,
 * record and store. The platform::device functions work from the other side: they set what those
 * calls find or read back what was recorded. Backlight level and calibration data live below the
 * device root, so those tests use a TempDeviceRoot and name the root again, or reload the
 * registry, to see what a new process would load. Power status, OEM name and mounted volumes
 * outlast a test, so they are reset at its end.
 */
#include "platform/device/device.h"
#include "tests/platform/devicefixture.h"

#include "platform/files/atomicfile.h"
#include "platform/files/deviceroot.h"
#include "platform/files/program.h"
#include "platform/kernel/lasterror.h"
#include "platform/kernel/waits.h"
#include "platform/registry/registry.h"
#include "testsupport/platform/powersupply.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace {

using platform::device::ioControlRecords;

TEST(Device, HardwareCallsAreRecordedAndNeverActedOn)
{
    testsupport::TempDeviceRoot root; // the level set below is stored there
    // Records pile up across calls, so they are cleared here for the indexes checked below to
    // count from the reboot call.
    platform::device::clearIoControlRecords();
    EXPECT_TRUE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));

    // Backlight: the level is the input size; size 9 asks for the level.
    EXPECT_TRUE(KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 5, nullptr, 0, nullptr));
    // The level comes back through the bytes-returned pointer, as the output buffer is null.
    // 0xDEAD cannot pass for a level if the call leaves it unwritten.
    DWORD level = 0xDEAD;
    EXPECT_TRUE(KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 9, nullptr, 0, &level));
    EXPECT_EQ(level, 5u);
    EXPECT_FALSE(KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 10, nullptr, 0, nullptr));

    // Calibration: only the n bytes counted are taken, not the whole buffer.
    std::vector<BYTE> work(0x40000, 0x11);
    // Starting at 77 makes the check for 0 mean that the call wrote the count, not that it left
    // the variable alone.
    DWORD returned = 77;
    EXPECT_TRUE(KernelIoControl(IOCTL_DEVICE_CALIBRATION_BEGIN, nullptr, 0, work.data(), 0x40000, &returned));
    EXPECT_EQ(returned, 0u);
    const BYTE block[] = { 0x55, 0xAA, 0x55, 0xAA, '1', '2' };
    EXPECT_TRUE(
        KernelIoControl(IOCTL_DEVICE_CALIBRATION_END, const_cast<BYTE*>(block), 2, nullptr, 0, &returned));
    platform::device::setTouchCalibrationResult(u"1,1"); // no screen
    EXPECT_TRUE(TouchCalibrate());
    platform::device::setTouchCalibrationResult(std::nullopt);

    SetLastError(0);
    EXPECT_FALSE(KernelIoControl(0x12345678, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    // Seven calls went through KernelIoControl: the reboot, backlight sizes 5, 9 and 10,
    // calibration begin and end, and the unknown code. Refused calls are recorded too, while
    // TouchCalibrate adds no record and has its own counter.
    auto records = ioControlRecords();
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0].code, IOCTL_HAL_REBOOT);
    EXPECT_EQ(records[1].inSize, 5u);
    // The size 5 is kept, but the input pointer was null, so there were no bytes to copy.
    EXPECT_TRUE(records[1].input.empty());
    EXPECT_FALSE(records[1].hadBytesReturned);
    EXPECT_TRUE(records[2].hadBytesReturned);
    EXPECT_EQ(records[4].outSize, 0x40000u);
    EXPECT_EQ(records[5].input, (std::vector<BYTE> { 0x55, 0xAA }));
    EXPECT_EQ(records[6].code, 0x12345678u);
    // The counter is not reset here, so an exact value would depend on which tests ran before.
    EXPECT_GE(platform::device::touchCalibrateCount(), 1);
}

// A host file's bytes; nullopt when it cannot be opened.
std::optional<std::string> readHost(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file must differ from an empty one: the link test compares with nullopt to show
    // that a refused store made no file.
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed query is reported but does not stop the test. If the call wrote nothing, the result is
// 0xDEAD, which fails a comparison with any level.
DWORD reportedBacklight()
{
    DWORD level = 0xDEAD;
    EXPECT_TRUE(KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 9, nullptr, 0, &level));
    return level;
}

TEST(Device, BacklightLevelIsTheDeviceRootsAndSurvivesTheProcess)
{
    testsupport::TempDeviceRoot root;
    // A new root has no devicestate.ini, and without one the level is 8, the highest.
    EXPECT_EQ(reportedBacklight(), 8u);
    EXPECT_FALSE(root.readFile(u"\\devicestate.ini")); // reading writes nothing
    ASSERT_TRUE(KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 3, nullptr, 0, nullptr));
    EXPECT_EQ(root.readFile(u"\\devicestate.ini"), "[Device]\r\nBacklight=3\r\n");

    // Another root has its own level; back on the first, as a new process
    // finds it, the stored one counts.
    {
        testsupport::TempDeviceRoot other;
        EXPECT_EQ(reportedBacklight(), 8u);
    }
    // The level last reported was the other root's 8, so 3 shows that naming the first root again
    // brings its own level back.
    platform::setDeviceRoot(root.path());
    EXPECT_EQ(reportedBacklight(), 3u);

    // An equal level leaves the file alone.
    ASSERT_TRUE(root.writeFile(u"\\devicestate.ini", "[device]\nbacklight = 3\n"));
    platform::setDeviceRoot(root.path());
    ASSERT_TRUE(KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 3, nullptr, 0, nullptr));
    // The lower-case names, spaces and bare newlines differ from what a store writes, so finding
    // them unchanged shows that setting 3 over 3 wrote nothing.
    EXPECT_EQ(root.readFile(u"\\devicestate.ini"), "[device]\nbacklight = 3\n");
}

// devicestate.ini as a symbolic link holds to the settings files' rule: read
// and written where it leads inside the root; one that leads outside, or to
// no file, is told of in one line, reads as level 8, is never written, and a
// level set is reported as not stored. So is a level a full card refuses,
// and the next call with it tries again.
TEST(Device, BacklightLevelFollowsTheLinkRuleAndTellsAFailedStore)
{
    const testsupport::TempHostDir outsideDir;
    ASSERT_NE(outsideDir.path(), "");
    const std::string& outside = outsideDir.path();
    const std::string leadsOutside = "it is a symbolic link that leads outside the device root";
    const std::string leadsNowhere = "it is a symbolic link that leads to no file";
    struct Case {
        const char* what;
        std::string target; // "": the link itself (a loop); "@…": below the root
        bool exists; // the target holds level 5
        std::string why; // empty: followed
    };
    // The third target lies outside the root as well, but its folder is never made, so the missing
    // file decides the reason given. The last link points at itself and cannot be resolved to a
    // file either.
    const Case cases[] = {
        { "inside the root", "@/keep/state.ini", true, "" },
        { "outside the root", outside + "/state.ini", true, leadsOutside },
        { "to no file outside the root", outside + "/none/state.ini", false, leadsNowhere },
        { "round in a circle", "", false, leadsNowhere },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDeviceRoot root;
        const std::string link = root.path() + "/devicestate.ini";
        std::string target = c.target.empty() ? link : c.target;
        if (target[0] == '@')
            target = root.path() + target.substr(1);
        // The target is filled before the first query on this root, so level 5 is found without
        // naming the root again, as the test above has to do after its write.
        if (c.exists) {
            std::filesystem::create_directories(std::filesystem::path(target).parent_path());
            std::ofstream(target, std::ios::binary) << "[Device]\r\nBacklight=5\r\n";
        }
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

        ::testing::internal::CaptureStderr();
        // The capture spans the query and both stores, so the check for a single line covers all
        // three calls. The error is fetched before the second store can change it.
        const DWORD level = reportedBacklight();
        SetLastError(0);
        const BOOL stored = KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 3, nullptr, 0, nullptr);
        const DWORD error = GetLastError();
        const BOOL storedAgain = KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 3, nullptr, 0, nullptr);
        const std::string told = ::testing::internal::GetCapturedStderr();

        // Storing by renaming a new file over the old name would turn the link into a plain file,
        // so the link itself has to survive even when its target is written.
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        if (c.why.empty()) {
            EXPECT_EQ(level, 5u);
            EXPECT_TRUE(stored);
            EXPECT_EQ(told, "");
            EXPECT_EQ(readHost(target), "[Device]\r\nBacklight=3\r\n");
            continue;
        }
        EXPECT_EQ(level, 8u);
        EXPECT_FALSE(stored);
        EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(storedAgain);
        EXPECT_EQ(reportedBacklight(), 3u); // the level holds for this process
        // One line (a loop also has a debug line, which tests show).
        const std::string line = "\\devicestate.ini is neither read nor written: " + c.why + "\n";
        const std::size_t at = told.find(line);
        // The next search starts behind the line found here, so a missing line has to end the test
        // first.
        ASSERT_NE(at, std::string::npos) << told;
        EXPECT_EQ(told.find("neither read nor written", at + line.size()), std::string::npos) << told;
        // In the loop case the target is the link itself, so there is no other file to check. The
        // existing outside file must still say 5, and the missing one must still be missing.
        if (!c.target.empty()) { // never written, nor made
            EXPECT_EQ(readHost(target),
                c.exists ? std::optional<std::string>("[Device]\r\nBacklight=5\r\n") : std::nullopt);
        }
    }

    // A full card: the level is not stored, and the same level set again is.
    testsupport::TempDeviceRoot root;
    ASSERT_EQ(reportedBacklight(), 8u);
    // Just the next store fails. By the second call 2 may already be the level in force, yet it
    // must be written: an equal level may be skipped only when it has been stored.
    platform::failNextReplaces();
    EXPECT_FALSE(KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 2, nullptr, 0, nullptr));
    EXPECT_FALSE(root.readFile(u"\\devicestate.ini"));
    EXPECT_TRUE(KernelIoControl(IOCTL_DEVICE_BACKLIGHT, nullptr, 2, nullptr, 0, nullptr));
    EXPECT_EQ(root.readFile(u"\\devicestate.ini"), "[Device]\r\nBacklight=2\r\n");
}

TEST(Device, DeviceStateFileReadsAsLevelEightUnlessItHoldsZeroToEight)
{
    struct Case {
        const char* bytes;
        DWORD level;
    };
    // Section and key names match in any letter case and with blanks around them, a leading UTF-8
    // byte order mark is skipped, and the first of two Backlight lines wins. Bad values fall back
    // to 8 and are not moved to the nearest bound: -1 gives 8, not 0. A key under another section
    // does not count.
    for (const Case& c : std::initializer_list<Case> { { "[Device]\r\nBacklight=0\r\n", 0 },
             { " [ DEVICE ] \nBACKLIGHT\t=\t5", 5 }, { "[Device]\r\nBacklight=12\r\n", 8 },
             { "[Device]\r\nBacklight=bright\r\n", 8 }, { "[Device]\r\nBacklight=-1\r\n", 8 },
             { "[Other]\r\nBacklight=2\r\n[Device]\r\n", 8 }, { "[Device]\r\nBacklight=", 8 },
             { "[Device", 8 }, { "", 8 }, { "[Device]\r\nBacklight=4\r\nBacklight=6\r\n", 4 },
             { "\xEF\xBB\xBF[Device]\r\nBacklight=3\r\n", 3 } }) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(platform::device::backlightFromDeviceState(c.bytes), c.level);
    }
    // The same rule seen through the device call: the root is named again after the write so that
    // the 12 in the file is what gets judged.
    testsupport::TempDeviceRoot root;
    ASSERT_TRUE(root.writeFile(u"\\devicestate.ini", "[Device]\r\nBacklight=12\r\n"));
    platform::setDeviceRoot(root.path());
    EXPECT_EQ(reportedBacklight(), 8u);
}

TEST(Device, TouchCalibrationStoresTheResultATestSet)
{
    testsupport::TempDeviceRoot root;
    // The registry is held in memory, so it is loaded again for the new root; otherwise a key from
    // an earlier root could hide the missing key expected below.
    platform::registry::reload();
    // Failures come back as text in parentheses, so a failed comparison tells a missing key from a
    // missing value.
    const auto calibrationData = []() -> std::u16string {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\TOUCH", 0, 0, &key) != ERROR_SUCCESS)
            return u"(no key)";
        WCHAR text[64] = {};
        // The size offered leaves out the last element: 128 - 2 = 126 bytes. As the array starts
        // zeroed, the text is terminated even if the stored value fills that space without a zero.
        DWORD bytes = sizeof text - sizeof(WCHAR);
        const LONG status = RegQueryValueExW(
            key, u"CalibrationData", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::u16string(text) : u"(no value)";
    };
    // Other tests may have calibrated already, so the check below is for one more than this count.
    const int before = platform::device::touchCalibrateCount();
    EXPECT_EQ(calibrationData(), u"(no key)");

    platform::device::setTouchCalibrationResult(u"1,2 3,4 5,6 7,8 9,10");
    EXPECT_TRUE(TouchCalibrate());
    platform::device::setTouchCalibrationResult(std::nullopt);
    EXPECT_EQ(platform::device::touchCalibrateCount(), before + 1);
    // Written to the registry file: a fresh load finds it.
    platform::registry::reload();
    EXPECT_EQ(calibrationData(), u"1,2 3,4 5,6 7,8 9,10");
    // Reading through the API does not show where the data lies, so the file's own text is
    // searched too. A missing file counts as empty text and fails the check.
    EXPECT_NE(root.readFile(u"\\registry.reg").value_or("").find("CalibrationData"), std::string::npos);
    platform::registry::reload();
}

TEST(Device, PowerStatusReportsWhatWasSet)
{
    struct Case {
        BYTE ac, percent, flag;
    } cases[] = {
        { AC_LINE_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN, BATTERY_FLAG_UNKNOWN },
        { AC_LINE_OFFLINE, 50, 0 },
        { AC_LINE_OFFLINE, 5, BATTERY_FLAG_CRITICAL },
        { AC_LINE_ONLINE, 80, BATTERY_FLAG_HIGH | BATTERY_FLAG_CHARGING },
        { AC_LINE_ONLINE, 100, BATTERY_FLAG_HIGH },
    };
    for (const Case& c : cases) {
        // Only line state and percentage are passed in; the flag is worked out from both. Offline,
        // 5 gives critical and 50 no flag; online, 80 gives high plus charging, while at 100
        // charging is dropped.
        platform::device::setPowerStatus(c.ac, c.percent);
        SYSTEM_POWER_STATUS_EX st;
        // The 0xCC fill makes a field the call leaves unset show up as 204 instead of passing by
        // chance as zero.
        std::memset(&st, 0xCC, sizeof st);
        ASSERT_TRUE(GetSystemPowerStatusEx(&st, FALSE));
        EXPECT_EQ(st.ACLineStatus, c.ac);
        EXPECT_EQ(st.BatteryLifePercent, c.percent);
        EXPECT_EQ(st.BatteryFlag, c.flag) << int(c.percent);
        EXPECT_EQ(st.BackupBatteryLifePercent, BATTERY_PERCENTAGE_UNKNOWN);
    }
    // The status set here outlasts the test, so it goes to unknown for those that follow.
    platform::device::setPowerStatus(AC_LINE_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN);
    EXPECT_FALSE(GetSystemPowerStatusEx(nullptr, TRUE));
}

TEST(Device, PowerStatusIsThePowerSupplyFoldersUnlessSet)
{
    testsupport::TempDeviceRoot root;
    const std::string folder = root.path() + "/power";
    using Files = std::vector<std::pair<std::string, std::string>>;
    const Files mains1 = { { "type", "Mains" }, { "online", "1" } };
    const Files mains0 = { { "type", "Mains" }, { "online", "0" } };
    // Capacity and status are passed as raw text so that cases can also write values that cannot
    // be understood.
    const auto battery = [](std::string capacity, std::string status) {
        return Files { { "type", "Battery" }, { "capacity", std::move(capacity) },
            { "status", std::move(status) } };
    };
    // An outside supply decides the line state if there is one: AC offline plus USB online gives
    // online. Otherwise the battery's status decides, and with no battery of the device's own the
    // line is online. Percentage and flag are judged apart from that, so a capacity of 101 makes
    // both unknown but leaves the line offline. The flag follows the percentage, here 5 critical,
    // 20 low, 40 and 50 none, 80 high, and a charging status adds its own bit.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Files>> supplies;
        BYTE ac, percent, flag;
    } cases[] = {
        { "no supplies: mains, no battery", {}, AC_LINE_ONLINE, BATTERY_PERCENTAGE_UNKNOWN,
            BATTERY_FLAG_NO_BATTERY },
        { "50 % on battery", { { "AC", mains0 }, { "BAT0", battery("50", "Discharging") } }, AC_LINE_OFFLINE,
            50, 0 },
        { "20 % on battery", { { "AC", mains0 }, { "BAT0", battery("20", "Discharging") } }, AC_LINE_OFFLINE,
            20, BATTERY_FLAG_LOW },
        { "charging on mains", { { "AC", mains1 }, { "BAT0", battery("60", "Charging") } }, AC_LINE_ONLINE,
            60, BATTERY_FLAG_CHARGING },
        { "full on mains", { { "AC", mains1 }, { "BAT0", battery("100", "Full") } }, AC_LINE_ONLINE, 100,
            BATTERY_FLAG_HIGH },
        { "full says 100 whatever the capacity", { { "BAT0", battery("97", "Full") } }, AC_LINE_ONLINE, 100,
            BATTERY_FLAG_HIGH },
        { "no outside supply: the status tells", { { "BAT0", battery("5", "Discharging") } }, AC_LINE_OFFLINE,
            5, BATTERY_FLAG_CRITICAL },
        { "one online outside supply is enough",
            { { "AC", mains0 }, { "BAT0", battery("80", "Not charging") },
                { "ucsi", { { "type", "USB" }, { "online", "1" } } } },
            AC_LINE_ONLINE, 80, BATTERY_FLAG_HIGH },
        { "garbage is unknown", { { "BAT0", battery("5O", "Exploding") } }, AC_LINE_UNKNOWN,
            BATTERY_PERCENTAGE_UNKNOWN, BATTERY_FLAG_UNKNOWN },
        { "junk everywhere is unknown",
            { { "AC", { { "type", "Mains" }, { "online", "7" } } }, { "BAT0", battery("abc", "\x01\xfe~") } },
            AC_LINE_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN, BATTERY_FLAG_UNKNOWN },
        { "over 100 is unknown", { { "AC", mains0 }, { "BAT0", battery("101", "Discharging") } },
            AC_LINE_OFFLINE, BATTERY_PERCENTAGE_UNKNOWN, BATTERY_FLAG_UNKNOWN },
        { "a mouse's battery is not the device's",
            { { "hid-mouse", { { "type", "Battery" }, { "scope", "Device" }, { "capacity", "10" } } } },
            AC_LINE_ONLINE, BATTERY_PERCENTAGE_UNKNOWN, BATTERY_FLAG_NO_BATTERY },
        { "an absent battery", { { "BAT0", { { "type", "Battery" }, { "present", "0" } } } }, AC_LINE_ONLINE,
            BATTERY_PERCENTAGE_UNKNOWN, BATTERY_FLAG_NO_BATTERY },
        { "the first battery counts",
            { { "AC", mains0 }, { "BAT0", battery("40", "Discharging") },
                { "BAT1", battery("90", "Discharging") } },
            AC_LINE_OFFLINE, 40, 0 },
        { "a folder without a type is no supply", { { "BAT0", { { "capacity", "50" } } } }, AC_LINE_ONLINE,
            BATTERY_PERCENTAGE_UNKNOWN, BATTERY_FLAG_NO_BATTERY },
    };
    for (const Case& c : cases) {
        std::error_code error;
        // The folder is emptied for each case, or an AC or BAT0 left from the case before would be
        // read as well.
        std::filesystem::remove_all(folder, error);
        std::filesystem::create_directories(folder, error);
        for (const auto& [name, files] : c.supplies)
            testsupport::writePowerSupply(folder, name, files);
        // Naming the folder also puts it back in charge if an earlier test set a status, which
        // would otherwise win.
        platform::device::setPowerSupplyFolder(folder);
        SYSTEM_POWER_STATUS_EX st;
        std::memset(&st, 0xCC, sizeof st);
        ASSERT_TRUE(GetSystemPowerStatusEx(&st, FALSE));
        EXPECT_EQ(st.ACLineStatus, c.ac) << c.what;
        EXPECT_EQ(st.BatteryLifePercent, c.percent) << c.what;
        EXPECT_EQ(st.BatteryFlag, c.flag) << c.what;
    }

    // A missing folder is a host without supplies; a set status wins until a
    // folder is named again.
    platform::device::setPowerSupplyFolder(folder + "/missing");
    SYSTEM_POWER_STATUS_EX st {};
    ASSERT_TRUE(GetSystemPowerStatusEx(&st, FALSE));
    EXPECT_EQ(st.ACLineStatus, AC_LINE_ONLINE);
    EXPECT_EQ(st.BatteryFlag, BATTERY_FLAG_NO_BATTERY);
    platform::device::setPowerStatus(AC_LINE_OFFLINE, 30);
    ASSERT_TRUE(GetSystemPowerStatusEx(&st, FALSE));
    EXPECT_EQ(st.BatteryLifePercent, 30);

    // The option names the folder; without one the environment does.
    testsupport::writeMainsAndBattery(folder, false, 77, "Discharging");
    // The option is taken out of the arguments: argc falls from 2 to 1, leaving the program name.
    // The string has to be a named, writable object because argv holds plain char pointers.
    std::string option = "--power-supply=" + folder;
    char program[] = "trekko";
    char* argv[] = { program, option.data(), nullptr };
    int argc = 2;
    ASSERT_TRUE(platform::takePlatformOptions(argc, argv));
    EXPECT_EQ(argc, 1);
    ASSERT_TRUE(GetSystemPowerStatusEx(&st, FALSE));
    EXPECT_EQ(st.BatteryLifePercent, 77);
    // A later setenv may invalidate what getenv returned, so the text is copied at once. The
    // pointer is afterwards only tested for null, to tell an unset variable from a set one.
    const char* testValue = std::getenv("TREKKO_POWER_SUPPLY");
    const std::string before = testValue ? testValue : "";
    ::setenv("TREKKO_POWER_SUPPLY", (folder + "/missing").c_str(), 1);
    platform::device::setPowerSupplyFolder("");
    EXPECT_EQ(platform::device::powerSupplyFolder(), folder + "/missing");
    ::unsetenv("TREKKO_POWER_SUPPLY");
    // The folder was not set again after the variable went away, so the environment is looked up
    // when the folder is asked for, with the built-in default as the last resort.
    EXPECT_EQ(platform::device::powerSupplyFolder(), platform::device::kDefaultPowerSupplyFolder);
    if (testValue)
        ::setenv("TREKKO_POWER_SUPPLY", before.c_str(), 1);
    // Later tests then find an unknown status rather than the supplies of the host they run on.
    platform::device::setPowerStatus(AC_LINE_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN);
}

TEST(Device, SystemParameters)
{
    platform::device::setOemInfo(u"Model X 1");
    WCHAR oem[64]; // 128 bytes
    // The size is counted in bytes, not characters: nine characters and the terminator make 10 * 2
    // = 20, so the 19 tried below is one byte short.
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof oem, oem, 0));
    EXPECT_EQ(std::u16string(oem), u"Model X 1");
    SetLastError(0);
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETOEMINFO, 19, oem, 0)); // needs 20 bytes
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The name set above would otherwise stay in force for later tests.
    platform::device::setOemInfo(u"Trekko device");

    RECT area {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ(area.right, 240);
    EXPECT_EQ(area.bottom, 320);
    EXPECT_FALSE(SystemParametersInfoW(12345, 0, &area, 0));
}

TEST(Device, StorageCardNotificationsArriveThroughTheQueue)
{
    platform::device::injectVolumeMount(u"\\Built In");
    HANDLE queue = makeQueue();
    ASSERT_TRUE(queue);
    // The last argument asks for volumes that are mounted already, which is why one is mounted
    // before the request is made.
    HANDLE notifications = RequestDeviceNotifications(&FATFS_MOUNT_GUID, queue, TRUE);
    ASSERT_TRUE(notifications);

    Detail d;
    ASSERT_TRUE(readDetail(queue, 0, d)); // attached already: reported at once
    EXPECT_EQ(d.name, u"\\Built In");
    EXPECT_EQ(d.attached, 1u);
    EXPECT_TRUE(d.cls == FATFS_MOUNT_GUID);

    SetLastError(0);
    // The read above took the only message. With a timeout of 0 the call returns at once, and an
    // empty queue is not signalled either.
    EXPECT_FALSE(readDetail(queue, 0, d));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(queue, 0), WAIT_TIMEOUT);

    platform::device::injectVolumeUnmount(u"\\Storage Card");
    // Waiting does not use up the message: two waits in a row succeed and the read after them
    // still finds it.
    EXPECT_EQ(WaitForSingleObject(queue, 0), WAIT_OBJECT_0); // signalled while a message waits
    EXPECT_EQ(WaitForSingleObject(queue, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(readDetail(queue, 0, d));
    EXPECT_EQ(d.name, u"\\Storage Card");
    EXPECT_EQ(d.attached, 0u);

    // A buffer too small for the message fails and drops it.
    platform::device::injectVolumeMount(u"\\Storage Card");
    BYTE small[16];
    DWORD read = 0;
    EXPECT_FALSE(ReadMsgQueue(queue, small, sizeof small, &read, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The failed read used up the message, so even a large enough buffer now finds the queue
    // empty.
    EXPECT_FALSE(readDetail(queue, 0, d));

    // Once the request is closed nothing more arrives.
    EXPECT_TRUE(CloseHandle(notifications));
    // The queue itself is still open, so finding nothing in it shows that closing the request
    // ended delivery.
    platform::device::injectVolumeUnmount(u"\\Storage Card");
    EXPECT_FALSE(readDetail(queue, 0, d));

    EXPECT_TRUE(CloseMsgQueue(queue));
    // After the first close the handle is no longer valid, so a second close fails and a read
    // reports an invalid handle, not a timeout.
    EXPECT_FALSE(CloseMsgQueue(queue));
    EXPECT_FALSE(ReadMsgQueue(queue, small, sizeof small, &read, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The volume mounted at the start would otherwise still be reported to a later request.
    platform::device::injectVolumeUnmount(u"\\Built In");

    // Each refused call has one thing against it: the first asks for a named queue with read
    // access on, the second is unnamed but has read access off.
    MSGQUEUEOPTIONS options { sizeof(MSGQUEUEOPTIONS), 0, 0, 4096, TRUE };
    EXPECT_FALSE(CreateMsgQueue(u"named", &options));
    options.bReadAccess = FALSE;
    EXPECT_FALSE(CreateMsgQueue(nullptr, &options));
}

} // namespace
