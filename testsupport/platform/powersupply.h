// Fake power supplies for the device's power status: folders laid out as
// Linux's power-supply class (platform/device/device.h), one folder per
// supply with one short file per value.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Writes FOLDER/NAME/FILE with each file's text (and a newline, as the class
// writes them); the folders are made when missing.
void writePowerSupply(const std::string& folder, const std::string& name,
    const std::vector<std::pair<std::string, std::string>>& files);

// A mains supply "AC" (online or not) and a battery "BAT0" with a capacity
// and a status ("Charging", "Discharging", "Full", ...), in a fresh folder.
void writeMainsAndBattery(const std::string& folder, bool online, int capacity, const std::string& status);

} // namespace testsupport
