// The layout checker's reader: layout files (ini text whose names end in
// "lt.ini") read as the profile functions read them, and checked against the
// design space of their folder's "resolutionlt.ini".
//
// Sections and keys compare without regard to case and the first of a name
// wins; lines are "[section]", "key=value" (names and values trimmed of
// spaces) and ";" comments; CR LF and LF both end a line. Values of "x",
// "y", "cx" and "cy" must be decimal integers; -1000 stands for a missing
// value, as the button reader takes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace layoutcheck {

struct IniKey {
    std::string name; // as written
    std::string value;
};

struct IniSection {
    std::string name; // as written
    std::vector<IniKey> keys; // the first of each name only
    // The value of a key, or null when the section lacks it.
    const std::string* find(std::string_view key) const;
};

// The sections of an ini text, the first of each name only, in file order.
std::vector<IniSection> parseIni(std::string_view text);

struct DesignSize {
    int width = 240;
    int height = 320;
};

struct Finding {
    bool error = false; // false: a warning
    std::string section; // empty for the file as a whole
    std::string message;
};

// The design size of a "resolutionlt.ini" text: section "resolution", keys
// "x" and "y" (240 and 320 when missing). A value that is not a positive
// number is an error.
DesignSize readDesignSize(std::string_view text, std::vector<Finding>& findings);

// One section of a layout file as listed: the values as written ("-" for a
// missing one or -1000).
struct SectionLine {
    std::string section;
    std::string values[8]; // x, y, cx, cy, above, below, left, right
};

// Checks one layout file: errors for a value of x, y, cx or cy that is not a
// number, a negative size and a rectangle outside the design space; a
// warning for a neighbour key that names no section of this file nor of
// `defaultSections` (the sections of "DefaultLt.ini").
void checkLayoutFile(std::string_view text, const DesignSize& design,
    const std::vector<IniSection>& defaultSections, std::vector<SectionLine>& lines,
    std::vector<Finding>& findings);

} // namespace layoutcheck
