// The FILE argument of a command-line tool: a host path whose folder serves as
// the device root and whose name becomes the device path "\name".
#pragma once

#include <filesystem>
#include <string>

namespace tools {

enum class HostKind { Regular, Missing, Folder, Other, Unreadable };

// What the host path names, following symbolic links.
HostKind hostKind(const std::string& hostPath);

// Why a tool cannot read the host path as a file ("no such file", "is a
// folder", "not a regular file", ...), or null when it is a regular file, or
// missing and `mayBeMissing`.
const char* fileProblem(const std::string& hostPath, bool mayBeMissing);

// The path a chain of symbolic links ends at (the path itself when it is no
// link); the end may not exist.
std::string followLinks(const std::string& hostPath);

// The characters a device name cannot hold besides control characters, for
// messages.
inline constexpr const char* kRefusedNameChars = "< > : \" | ? * \\";

// True when the name (UTF-8) is one the device can spell: valid UTF-8, no
// control characters, none of kRefusedNameChars, not empty, "." or "..".
bool isDeviceName(const std::string& name);

// Makes the folder of the file the device root and sets `devicePath` to
// "\name". Symbolic links are followed first, so the root is the folder of the
// file the link leads to. `hostPath` receives the host file the device path
// names, its name matched without regard to case as the device does (the path
// as given when no such file exists). False (nothing changed) when the name is
// not a device name.
bool useFileFolderAsRoot(
    const std::string& file, std::u16string& devicePath, std::string* hostPath = nullptr);

// Reads the whole of a regular host file into `bytes`. False when the path
// names no regular file (a folder, say) or it cannot be opened or read.
bool readHostFile(const std::filesystem::path& hostPath, std::string& bytes);

} // namespace tools
