// Device control of the handheld: hardware-layer calls, power status, system
// parameters and storage-card notifications. Hardware calls are recorded, and
// the device state they report is set by the program's options or by tests;
// the power status is the host's own power supply (Linux's power-supply
// class), unless a test sets it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/wintypes.h"

// ---- Hardware layer ----

inline constexpr DWORD IOCTL_HAL_REBOOT = 0x0101003C;
// The device's own codes: backlight level, and before/after touch calibration.
inline constexpr DWORD IOCTL_DEVICE_BACKLIGHT = 0x01013E9C;
inline constexpr DWORD IOCTL_DEVICE_CALIBRATION_BEGIN = 0x01012018;
inline constexpr DWORD IOCTL_DEVICE_CALIBRATION_END = 0x01012014;

// Known codes are recorded and succeed without acting: a reboot does not
// happen. The backlight code sets the level (0 to 8) given as the input size,
// or with the input size 9 reports the level in *lpBytesReturned. Unknown
// codes are recorded and fail with ERROR_NOT_SUPPORTED.
//
// The backlight is one for every program of a device root, as on the
// handheld: its level lives in "devicestate.ini" at the root, [Device]
// "Backlight" (8 when the file, the key or a level 0 to 8 is missing). The
// file is read at the first call and again after the root was set, and
// replaced (atomically) when a call changes the level. A devicestate.ini that
// is a symbolic link the device paths refuse (platform::refusedLink) is
// neither read nor written. A level the file could not take holds for the
// process only, and its call fails (ERROR_ACCESS_DENIED for a refused link).
BOOL KernelIoControl(DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize, LPVOID lpOutBuf,
    DWORD nOutBufSize, LPDWORD lpBytesReturned);

// The system's touch calibration screen (platform/ui/calibrationscreen.h):
// five crosshairs over the whole screen, one at a time, each taken by a tap;
// on the fifth the calibration is stored as the REG_SZ "CalibrationData"
// under HKEY_LOCAL_MACHINE "HARDWARE\DEVICEMAP\TOUCH" and the result is TRUE.
// Escape (or the Back key) and 30 s of the platform clock without a tap
// cancel it: the stored calibration stays, and the result is FALSE. Blocks
// the calling thread, which runs its messages meanwhile. A result set with
// platform::device::setTouchCalibrationResult is stored at once instead,
// without a screen.
BOOL TouchCalibrate();

// ---- Power ----

inline constexpr BYTE AC_LINE_OFFLINE = 0;
inline constexpr BYTE AC_LINE_ONLINE = 1;
inline constexpr BYTE AC_LINE_BACKUP_POWER = 2;
inline constexpr BYTE AC_LINE_UNKNOWN = 0xFF;
inline constexpr BYTE BATTERY_FLAG_HIGH = 0x01;
inline constexpr BYTE BATTERY_FLAG_LOW = 0x02;
inline constexpr BYTE BATTERY_FLAG_CRITICAL = 0x04;
inline constexpr BYTE BATTERY_FLAG_CHARGING = 0x08;
inline constexpr BYTE BATTERY_FLAG_NO_BATTERY = 0x80;
inline constexpr BYTE BATTERY_FLAG_UNKNOWN = 0xFF;
inline constexpr BYTE BATTERY_PERCENTAGE_UNKNOWN = 0xFF;
inline constexpr DWORD BATTERY_LIFE_UNKNOWN = 0xFFFFFFFF;

struct SYSTEM_POWER_STATUS_EX {
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE Reserved1;
    DWORD BatteryLifeTime;
    DWORD BatteryFullLifeTime;
    BYTE Reserved2;
    BYTE BackupBatteryFlag;
    BYTE BackupBatteryLifePercent;
    BYTE Reserved3;
    DWORD BackupBatteryLifeTime;
    DWORD BackupBatteryFullLifeTime;
};
using PSYSTEM_POWER_STATUS_EX = SYSTEM_POWER_STATUS_EX*;

BOOL GetSystemPowerStatusEx(PSYSTEM_POWER_STATUS_EX pstatus, BOOL fUpdate);

// ---- System parameters ----

inline constexpr UINT SPI_GETWORKAREA = 48;
inline constexpr UINT SPI_GETOEMINFO = 258;

// SPI_GETOEMINFO copies the device model text with its null into pvParam,
// whose size in bytes is uiParam (ERROR_INSUFFICIENT_BUFFER when too small).
// SPI_GETWORKAREA copies the work area into the RECT at pvParam.
BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);

// ---- Storage-card notifications ----

struct MSGQUEUEOPTIONS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMaxMessages; // 0: no limit
    DWORD cbMaxMessage;
    BOOL bReadAccess;
};
using LPMSGQUEUEOPTIONS = MSGQUEUEOPTIONS*;

inline constexpr DWORD MSGQUEUE_NOPRECOMMIT = 0x00000001;
inline constexpr DWORD MSGQUEUE_ALLOW_BROKEN = 0x00000002;
inline constexpr DWORD MSGQUEUE_MSGALERT = 0x00000001;

// The notification record: class, reserved word, attached flag, the byte
// count of the name (with its null) and the volume name ("\Storage Card").
struct DEVDETAIL {
    GUID guidDevClass;
    DWORD dwReserved;
    BOOL fAttached;
    int cbName;
    WCHAR szName[1];
};
using PDEVDETAIL = DEVDETAIL*;
inline constexpr std::size_t kDevDetailHeaderSize = 28; // the bytes before szName

// {169E1941-04CE-4690-97AC-776187EB67CC}: file systems mounted on a volume.
inline constexpr GUID FATFS_MOUNT_GUID
    = { 0x169E1941, 0x04CE, 0x4690, { 0x97, 0xAC, 0x77, 0x61, 0x87, 0xEB, 0x67, 0xCC } };

// Only unnamed queues opened for reading are supported: the platform itself
// is the only writer.
HANDLE CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions);
// Reads one message; dwTimeout 0 polls, INFINITE waits. Fails with
// ERROR_TIMEOUT when none came, ERROR_INSUFFICIENT_BUFFER when the message
// does not fit (the message is dropped then).
BOOL ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead,
    DWORD dwTimeout, DWORD* pdwFlags);
BOOL CloseMsgQueue(HANDLE hMsgQ);
// Sends mount and unmount messages of the class to the queue, until the
// returned handle is closed. With fAll the volumes attached already are
// reported at once as mounted.
HANDLE RequestDeviceNotifications(const GUID* devclass, HANDLE hMsgQ, BOOL fAll);

namespace platform::device {

struct IoControlRecord {
    DWORD code;
    DWORD inSize;
    DWORD outSize;
    std::vector<BYTE> input; // the input bytes when an input buffer was given
    bool hadBytesReturned;
};

// The calls made so far (oldest first), and forgetting them.
std::vector<IoControlRecord> ioControlRecords();
void clearIoControlRecords();
// Number of TouchCalibrate calls so far.
int touchCalibrateCount();
// What the calibration screen stores: when set, each TouchCalibrate writes the
// text as the REG_SZ "CalibrationData" under HKEY_LOCAL_MACHINE
// "HARDWARE\DEVICEMAP\TOUCH" (the key made when missing) and returns at
// once; unset (the default), TouchCalibrate shows its screen.
void setTouchCalibrationResult(std::optional<std::u16string> text);
// For the calibration screen: counts a TouchCalibrate call and gives the
// result a test set, if any.
std::optional<std::u16string> beginTouchCalibration();
// Writes the calibration text where the device keeps it (above); false when
// the key cannot be made or the value not written.
bool storeTouchCalibration(std::u16string_view text);

// The file of the device's own state at the root, and the backlight level
// its bytes hold: the first "Backlight" of section [Device] (names without
// regard to case, CR LF or LF lines, a UTF-8 byte-order mark before them
// skipped), 8 unless it is a whole number 0 to 8.
inline constexpr const char* kDeviceStateFileName = "devicestate.ini";
DWORD backlightFromDeviceState(std::string_view bytes);

// The power status GetSystemPowerStatusEx reports (AC_LINE_*; percent 0 to
// 100, or 255 when unknown), fixed from now on instead of the power supply
// read below, until setPowerSupplyFolder is called.
void setPowerStatus(BYTE acLineStatus, BYTE batteryLifePercent);

// The power supply the device reports as its own: a folder laid out as
// Linux's power-supply class, one folder per supply, each with its "type"
// ("Mains", "USB", ... or "Battery"). An outside supply tells by "online"
// (1 or 0) whether it feeds the device; a battery gives "capacity" (0 to
// 100) and "status" ("Charging", "Discharging", "Not charging", "Full",
// "Unknown"), and is left out when its "present" is 0 or its "scope" is
// "Device" (the battery of a mouse, say). The folder is read at every
// GetSystemPowerStatusEx; by default it is "/sys/class/power_supply", or
// the one TREKKO_POWER_SUPPLY or the option --power-supply names
// (platform/files/program.h). Setting it forgets a status set with
// setPowerStatus.
inline constexpr const char* kDefaultPowerSupplyFolder = "/sys/class/power_supply";
void setPowerSupplyFolder(std::string hostPath);
std::string powerSupplyFolder();

// The files of one supply folder as read (each at most kPowerSupplyFileMax
// bytes; a missing file is empty).
inline constexpr std::size_t kPowerSupplyFileMax = 64;
struct PowerSupplyFiles {
    std::string type;
    std::string online;
    std::string present;
    std::string capacity;
    std::string status;
    std::string scope;
};
struct PowerReading {
    BYTE acLineStatus = AC_LINE_UNKNOWN;
    BYTE batteryPercent = BATTERY_PERCENTAGE_UNKNOWN;
    bool charging = false;
    bool noBattery = false;
};
// What the device reports for these supplies (in folder-name order): on
// mains when an outside supply is online, on battery when those listed are
// all offline; with none listed, the battery's status tells. The first
// battery gives the percentage (100 when its status is "Full"); with no
// battery the device is on mains with no battery. Values that are not what
// the class writes count as unknown.
PowerReading powerFromSupplies(const std::vector<PowerSupplyFiles>& supplies);

// The device model text of SPI_GETOEMINFO (default "Trekko device"), and the
// work area of SPI_GETWORKAREA (default 0, 0, 240, 320).
void setOemInfo(std::u16string_view text);
void setWorkArea(const RECT& area);

// Test injectors: a volume ("\Storage Card") is mounted or unmounted; every
// queue that asked for the file-system class receives a DEVDETAIL.
void injectVolumeMount(std::u16string_view volumeName);
void injectVolumeUnmount(std::u16string_view volumeName);

} // namespace platform::device
