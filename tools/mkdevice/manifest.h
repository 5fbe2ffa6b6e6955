// The manifest of the demo device (data/device/manifest.txt): one statement
// per line, "#" comments. docs/device.md describes the statements.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mkdevice {

struct Statement {
    enum class Kind { Folder, Program, Mkdir, Copy, Tree, Seed, Registry, Dataset, Step };
    Kind kind = Kind::Mkdir;
    int line = 0;
    std::string name; // folder variable, program name, data set name or step name
    std::string source; // below the data folder ("osm" data sets: the shared-data folder), '/' separators
    std::u16string destination; // device path, variables expanded, "\" separators
    std::string datasetKind; // "mapgen" or "osm"
    bool sfs = true; // data set form: container (default) or plain files
    // The import options of an "osm" data set, as written; "" when not given.
    std::string bbox; // MINLON,MINLAT,MAXLON,MAXLAT
    std::string country; // NAME=CODE
    std::string state; // NAME=CODE
    std::vector<std::string> args; // step arguments
};

struct Manifest {
    std::string fileName; // as it stands in messages
    std::vector<Statement> statements;
    std::map<std::string, std::u16string> variables;
    std::map<std::string, std::u16string> programs;
};

// Reads and checks a manifest: every source must exist inside dataDir, every
// destination must stay inside the device root, variables must be defined
// before use, and no two statements may write the same device path. On
// failure `error` is "FILE:LINE: message" and the result false.
[[nodiscard]] bool readManifest(
    const std::string& manifestPath, const std::string& dataDir, Manifest& manifest, std::string& error);

// The same from text, for tests; manifestName stands in messages.
[[nodiscard]] bool parseManifest(const std::string& text, const std::string& manifestName,
    const std::string& dataDir, Manifest& manifest, std::string& error);

// A device path in its plain form: "\" separators, one leading "\", no "."
// components, ".." resolved; false when it climbs above the root or is not
// absolute.
[[nodiscard]] bool normaliseDevicePath(const std::u16string& path, std::u16string& normal);

// Splits an import's --country or --state value "NAME=CODE" (a name, and a
// code from 1 to 255); false for anything else.
[[nodiscard]] bool splitAreaOption(const std::string& text, std::string& name, std::string& code);

// The form two device paths are compared in: without regard to case.
std::u16string devicePathKey(const std::u16string& devicePath);

// The files below a host folder, relative to it with '/' separators, sorted.
// Symbolic links are not followed and not listed.
std::vector<std::string> listFilesBelow(const std::string& hostFolder);

} // namespace mkdevice
