// The power supply folders: the input is their files, NUL between two files,
// six files a supply (type, online, present, capacity, status, scope). Parses
// them directly, then writes them as folders and reads them through the
// power status call, which must agree.
#include "fuzz/fuzzroot.h"

#include "platform/device/device.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back() += static_cast<char>(data[i]);
    static const char16_t* const kFiles[]
        = { u"type", u"online", u"present", u"capacity", u"status", u"scope" };
    std::vector<platform::device::PowerSupplyFiles> supplies;
    for (std::size_t s = 0; s * 6 < fields.size() && s < 4; ++s) {
        std::string f[6];
        for (std::size_t k = 0; k < 6 && s * 6 + k < fields.size(); ++k) {
            f[k] = fields[s * 6 + k].substr(0, platform::device::kPowerSupplyFileMax);
            const std::u16string path
                = u"\\power\\supply" + std::u16string(1, char16_t(u'0' + s)) + u"\\" + kFiles[k];
            fuzz::putDeviceFile(path, f[k]);
        }
        // An empty type is no supply, as a folder without one is not.
        if (!f[0].empty())
            supplies.push_back({ f[0], f[1], f[2], f[3], f[4], f[5] });
    }
    const platform::device::PowerReading parsed = platform::device::powerFromSupplies(supplies);
    if (parsed.batteryPercent > 100 && parsed.batteryPercent != BATTERY_PERCENTAGE_UNKNOWN)
        std::abort();
    if (parsed.acLineStatus > AC_LINE_ONLINE && parsed.acLineStatus != AC_LINE_UNKNOWN)
        std::abort();
    platform::device::setPowerSupplyFolder(fuzz::hostPath(u"\\power"));
    SYSTEM_POWER_STATUS_EX status {};
    if (!GetSystemPowerStatusEx(&status, FALSE) || status.ACLineStatus != parsed.acLineStatus
        || status.BatteryLifePercent != parsed.batteryPercent)
        std::abort();
    if (!supplies.empty())
        fuzz::reachedOpen();
    // The next input starts without these supplies.
    for (std::size_t s = 0; s < 4; ++s)
        for (const char16_t* file : kFiles)
            fuzz::putDeviceFile(
                u"\\power\\supply" + std::u16string(1, char16_t(u'0' + s)) + u"\\" + file, "");
    return 0;
}
