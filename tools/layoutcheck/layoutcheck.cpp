// layoutcheck FOLDER...: checks the layout files of layout folders. For each
// folder it reads "resolutionlt.ini" (the design space; 240 x 320 when the
// folder has none) and every other file whose name ends in "lt.ini", in name
// order, and prints one tab-separated line per section:
//   file, section, x, y, cx, cy, above, below, left, right
// with "-" for a value that is missing (or -1000, which the readers take as
// missing). Findings go to stderr, one line each, "layoutcheck: FOLDER/FILE:
// [SECTION]: what"; errors are a value of x, y, cx or cy that is not a
// number, a negative size and a rectangle outside the design space, and a
// design size that is not positive; a neighbour key that names no section of
// the same file or of "DefaultLt.ini" is a warning.
// Exit 0; 1 when there was an error; 2 on a usage error or a folder or file
// that cannot be read.
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"
#include "tools/layoutcheck/layoutscan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: layoutcheck FOLDER...\n";

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void report(const std::string& file, const std::vector<layoutcheck::Finding>& findings, bool& failed)
{
    for (const layoutcheck::Finding& f : findings) {
        const std::string where = f.section.empty() ? file : file + ": [" + f.section + "]";
        std::fprintf(
            stderr, "layoutcheck: %s%s: %s\n", f.error ? "" : "warning: ", where.c_str(), f.message.c_str());
        failed = failed || f.error;
    }
}

// Checks one folder; 2 when it cannot be read, else 0 (`failed` set on an error).
int checkFolder(const std::string& folderName, bool& failed)
{
    const std::filesystem::path folder(folderName);
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    std::filesystem::path resolution;
    std::filesystem::path defaults;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = lower(it->path().filename().string());
        if (name.size() < 6 || name.compare(name.size() - 6, 6, "lt.ini") != 0 || !it->is_regular_file(ec))
            continue;
        if (name == "resolutionlt.ini")
            resolution = it->path();
        else
            files.push_back(it->path());
        if (name == "defaultlt.ini")
            defaults = it->path();
    }
    if (ec) {
        std::fprintf(stderr, "layoutcheck: %s: cannot open the folder: %s\n", folderName.c_str(),
            ec.message().c_str());
        return 2;
    }
    std::sort(files.begin(), files.end());

    layoutcheck::DesignSize design;
    if (!resolution.empty()) {
        std::string text;
        if (!tools::readHostFile(resolution, text)) {
            std::fprintf(stderr, "layoutcheck: %s: cannot read\n", resolution.string().c_str());
            return 2;
        }
        std::vector<layoutcheck::Finding> findings;
        design = layoutcheck::readDesignSize(text, findings);
        report(resolution.string(), findings, failed);
    }
    std::vector<layoutcheck::IniSection> defaultSections;
    if (!defaults.empty()) {
        std::string text;
        if (tools::readHostFile(defaults, text))
            defaultSections = layoutcheck::parseIni(text);
    }
    for (const std::filesystem::path& file : files) {
        std::string text;
        if (!tools::readHostFile(file, text)) {
            std::fprintf(stderr, "layoutcheck: %s: cannot read\n", file.string().c_str());
            return 2;
        }
        std::vector<layoutcheck::SectionLine> lines;
        std::vector<layoutcheck::Finding> findings;
        layoutcheck::checkLayoutFile(text, design, defaultSections, lines, findings);
        const std::string name = file.filename().string();
        for (const layoutcheck::SectionLine& line : lines) {
            std::printf("%s\t%s", name.c_str(), line.section.c_str());
            for (const std::string& value : line.values)
                std::printf("\t%s", value.c_str());
            std::printf("\n");
        }
        report(file.string(), findings, failed);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs("Lists the sections of each layout folder's *lt.ini files (file, section, x, y,\n"
                       "cx, cy, above, below, left, right) and checks them against the folder's design\n"
                       "space (resolutionlt.ini): values that are not numbers, negative sizes and\n"
                       "rectangles outside the design space are errors; neighbour keys naming no\n"
                       "section of the file or of DefaultLt.ini are warnings.\n"
                       "Exit status: 0 fine, 1 an error found, 2 usage error or folder not readable.\n",
                stdout);
            return 0;
        }
        if (arg[0] == '-' && arg[1] != '\0')
            return tools::usageError("layoutcheck", kUsage, "unknown option %s", arg);
        folders.push_back(arg);
    }
    if (folders.empty())
        return tools::usageError("layoutcheck", kUsage, "missing FOLDER");
    bool failed = false;
    for (const std::string& folder : folders) {
        std::fflush(stdout);
        if (checkFolder(folder, failed) != 0)
            return 2;
    }
    return failed ? 1 : 0;
}
