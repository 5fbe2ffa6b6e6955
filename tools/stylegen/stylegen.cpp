// stylegen DESCRIPTION OUTDIR [--icons DIR]: writes the day and night style
// library files of a style description (docs/styles.md) into OUTDIR, and with
// --icons each icon of each variant as a BMP file into DIR. Prints one line
// per file written ("PATH<TAB>SIZE") and a summary line. stylegen --signs
// LIST DIR draws one traffic sign BMP per name instead. Exit 0 on success, 1
// when the description is refused, 2 on a usage or any other error.
#include "platform/files/atomicfile.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"
#include "tools/stylegen/styleset.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char kTool[] = "stylegen";
const char kUsage[] = "usage: stylegen DESCRIPTION OUTDIR [--icons DIR]\n"
                      "       stylegen --signs LIST DIR\n";
const char kHelp[] = "Writes the style set of a style description (docs/styles.md): NAME-day.rvs and\n"
                     "NAME-night.rvs (style library files, version 6) in OUTDIR, which is made\n"
                     "when missing.\n"
                     "  --icons DIR  also every icon of both variants as a 24-bit BMP file,\n"
                     "               DIR/ID-NAME-day.bmp and DIR/ID-NAME-night.bmp\n"
                     "  --signs LIST DIR  instead, one traffic sign icon per name in LIST (UTF-8,\n"
                     "               one name a line) as a 24-bit BMP file DIR/NAME\n"
                     "Prints one line per file written (path and size, tab-separated) and a\n"
                     "summary of the records per collection and variant.\n"
                     "Exit status: 0 written; 1 the description is refused (the first fault as\n"
                     "FILE:LINE: message, and how many more) or a LIST line is no file name; 2\n"
                     "usage error, a description or LIST that cannot be read or a file that cannot\n"
                     "be written.\n";

// Written whole through a temporary file renamed over the old one, or not at
// all: a failed write (a full card, a file size limit) leaves the old file.
bool writeFile(const std::filesystem::path& path, const void* data, std::size_t size)
{
    // The bytes go through as one view with an explicit size, so zero bytes inside the data do not
    // cut it short.
    if (!platform::replaceFileAtomically(
            path.string(), std::string_view(static_cast<const char*>(data), size))) {
        std::fprintf(stderr, "%s: %s: cannot be written\n", kTool, path.string().c_str());
        return false;
    }
    // Printed only after the replacement succeeded, so standard output lists just the files that
    // are in place.
    std::printf("%s\t%zu\n", path.string().c_str(), size);
    return true;
}

bool makeFolder(const std::filesystem::path& dir)
{
    // The error_code overload reports failure through ec instead of throwing, so it ends as a
    // message and an exit status.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // create_directories makes missing parents too and does not treat an existing folder as an
    // error; the second test settles that the path really is a folder.
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        std::fprintf(stderr, "%s: %s: the folder cannot be made\n", kTool, dir.string().c_str());
        return false;
    }
    return true;
}

// stylegen --signs LIST DIR: one sign BMP per name in LIST, named as the name.
int signsMode(const char* list, const char* dir)
{
    std::error_code ec;
    std::ifstream in(list, std::ios::binary);
    // Opening a folder as a stream can succeed on some platforms and fail only on reading, so
    // folders are ruled out by name.
    if (std::filesystem::is_directory(list, ec) || !in) {
        std::fprintf(stderr, "%s: %s: cannot be read\n", kTool, list);
        return 2;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "%s: %s: cannot be read\n", kTool, list);
        return 2;
    }
    // All names are collected and checked before the folder is made, so a bad line ends the run
    // with nothing written.
    std::vector<std::string> names;
    std::size_t lineNumber = 0;
    // The bound includes text.size(), which gives one more pass after a final newline. For "A\n"
    // (size 2) the first pass takes "A" and moves at to 2; the second finds no newline, yields an
    // empty name that is skipped, and moves at to 3.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(at, end - at);
        at = end + 1;
        // Counted before blank lines are skipped, so the number in a message matches the line in
        // LIST.
        ++lineNumber;
        // The file is read in binary, so a CRLF line still carries its carriage return here.
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        if (name.empty())
            continue;
        // A name is the file's whole name: no folder, no parent.
        if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos
            || name.find('\0') != std::string::npos) {
            std::fprintf(stderr, "%s: %s:%zu: not a file name\n", kTool, list, lineNumber);
            return 1;
        }
        // A repeated name is kept: its file is written twice and it counts twice in the summary.
        names.push_back(std::move(name));
    }
    if (!makeFolder(dir))
        return 2;
    for (const std::string& name : names) {
        stylegen::IconImage icon;
        // A failure here stops the run, but signs already written stay in the folder.
        if (!stylegen::drawSign(name, icon)) {
            std::fprintf(stderr, "%s: %s: the sign cannot be drawn\n", kTool, name.c_str());
            return 2;
        }
        const std::vector<std::uint8_t> bytes = stylegen::iconBmp(icon);
        if (!writeFile(std::filesystem::path(dir) / name, bytes.data(), bytes.size()))
            return 2;
    }
    std::printf("signs %zu\n", names.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    // Looked for ahead of all other parsing, so --help wins wherever it stands, even beside
    // arguments that would be refused.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
    const char* description = nullptr;
    const char* outDir = nullptr;
    const char* iconDir = nullptr;
    // Recognised only as the first argument; further on, the loop below refuses it like any
    // unknown option. The count of 4 is the program name, --signs, LIST and DIR.
    if (argc > 1 && std::strcmp(argv[1], "--signs") == 0) {
        if (argc != 4 || argv[2][0] == '\0' || argv[3][0] == '\0')
            return tools::usageError(kTool, kUsage, "--signs needs LIST and DIR alone");
        return signsMode(argv[2], argv[3]);
    }
    // The first plain argument becomes the description and the second the output folder, with
    // --icons allowed before, between or after them. A third plain argument is refused.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A repeated --icons, or one with a missing or empty value, fails this test and, since it
        // starts with a dash, ends in the usage error below.
        if (arg == "--icons" && i + 1 < argc && !iconDir && argv[i + 1][0] != '\0') {
            iconDir = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && (!description || !outDir)) {
            (description ? outDir : description) = argv[i];
        } else {
            // The fault text is passed through "%s" because it may quote an argument containing a
            // percent sign.
            return tools::usageError(
                kTool, kUsage, "%s", tools::argumentFault(argc, argv, i, { { "--icons", 1 } }).c_str());
        }
    }
    if (!description || !outDir)
        return tools::usageError(kTool, kUsage, "needs DESCRIPTION and OUTDIR");

    std::error_code ec;
    if (std::filesystem::is_directory(description, ec)) {
        std::fprintf(stderr, "%s: %s: is a folder\n", kTool, description);
        return 2;
    }
    std::ifstream in(description, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: %s: cannot be read\n", kTool, description);
        return 2;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "%s: %s: cannot be read\n", kTool, description);
        return 2;
    }

    // The whole set, icons included, is built in memory before any folder is made, so a refused
    // description leaves the output folder as it was.
    stylegen::StyleSet set;
    std::vector<std::string> errors;
    if (!stylegen::buildStyleSet(text, description, set, errors)) {
        // Only the first fault is shown in full; with three faults the line ends in "(and 2
        // more)".
        const std::string first = errors.empty() ? std::string(description) + ": refused" : errors.front();
        if (errors.size() > 1)
            std::fprintf(stderr, "%s: %s (and %zu more)\n", kTool, first.c_str(), errors.size() - 1);
        else
            std::fprintf(stderr, "%s: %s\n", kTool, first.c_str());
        return 1;
    }

    const std::filesystem::path out(outDir);
    // The chain stops at the first failure, and the folder has to come first because the files go
    // into it.
    if (!makeFolder(out) || !writeFile(out / set.dayFile, set.dayBytes.data(), set.dayBytes.size())
        || !writeFile(out / set.nightFile, set.nightBytes.data(), set.nightBytes.size()))
        return 2;
    if (iconDir) {
        const std::filesystem::path dir(iconDir);
        if (!makeFolder(dir))
            return 2;
        // Each icon appears twice in the list, day before night. An icon with id 7 and name "park"
        // gives 7-park-day.bmp and 7-park-night.bmp.
        for (const stylegen::IconImage& icon : set.icons) {
            const std::vector<std::uint8_t> bytes = stylegen::iconBmp(icon);
            const std::string name
                = std::to_string(icon.id) + "-" + icon.name + (icon.variant ? "-night" : "-day") + ".bmp";
            if (!writeFile(dir / name, bytes.data(), bytes.size()))
                return 2;
        }
    }
    // One count serves both variants, since both files are built from the same records and differ
    // only in colours and drawn icons.
    const std::string counts = stylegen::recordSummary(set.description);
    std::printf("%s: day %s; night %s\n", set.description.name.c_str(), counts.c_str(), counts.c_str());
    return 0;
}
