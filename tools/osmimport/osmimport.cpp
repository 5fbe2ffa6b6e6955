// osmimport IN OUT.txt [--bbox MINLON,MINLAT,MAXLON,MAXLAT] [--name NAME] [--country NAME=CODE]
//                      [--state NAME=CODE] [--codepage N] [--report FILE]
// osmimport --count IN
// Exit status: 0 written, 1 the input was read and refused, 2 a usage error or
// any other error (an input that cannot be opened, an output that cannot be
// written). Every error is one line on stderr; a usage error names the fault
// before the usage.
#include "tools/osmimport/osmimport.h"
#include "platform/files/atomicfile.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/usage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

// Shared by help(), which prints it to stdout, and usage(), which hands it to the error printer,
// so both show the same synopsis. The longer explanation of the options is only in help().
const char kUsage[]
    = "usage: osmimport IN OUT.txt [--bbox MINLON,MINLAT,MAXLON,MAXLAT] [--name NAME]\n"
      "                 [--country NAME=CODE] [--state NAME=CODE] [--codepage N] [--report FILE]\n"
      "       osmimport --count IN\n";

// The country numbers the dataset tables are asked for; 0 is reserved.
constexpr int kLastCountry = 61;

// The fault goes in as an argument of "%s" and not as the format itself, because it can quote the
// command line: a percent sign typed by the user is then printed as it is. Callers return the
// result as the exit status.
int usage(const std::string& fault) { return tools::usageError("osmimport", kUsage, "%s", fault.c_str()); }

int help()
{
    std::fputs(kUsage, stdout);
    std::fputs("  turns an OpenStreetMap extract (.osm, .osm.gz, .osm.bz2, .osm.pbf) into a map\n"
               "  description for mapgen: --bbox keeps what lies in the box (degrees), --name\n"
               "  names the map, --country and --state give the areas' names and numbers\n"
               "  (country 1 to 61, state 1 to 255), --codepage the names' code page (1250,\n"
               "  1252, 1253, 1254, 1256), --report writes the report to FILE instead of\n"
               "  stderr; --count prints the input's counts.\n"
               "Exit status: 0 done, 1 input refused, 2 usage or other error.\n",
        stdout);
    return 0;
}

// Why a NAME=CODE value is refused, or empty when it is taken.
std::string areaFault(const char* text, int last, std::string& name, std::string& code)
{
    // The split is at the first equals sign, so "A=B=1" gives the code "B=1", which is refused as
    // not a number. An empty name or an empty code is refused here.
    const char* eq = std::strchr(text, '=');
    if (!eq || eq == text || eq[1] == '\0')
        return std::string(text) + " is not NAME=CODE";
    // Both outputs are assigned before the code is checked, so after a refusal they hold the
    // refused text. The callers stop on a fault and never use them.
    name.assign(text, eq);
    code.assign(eq + 1);
    if (code.find_first_not_of("0123456789") != std::string::npos)
        return code + " is not a number";
    // The order matters: isAreaCode limits the code to 1 to 255 before std::stoi sees it, so a
    // long run of digits cannot make std::stoi throw. "X=62" passes isAreaCode, then is refused
    // for a country (last is 61) but taken for a state (last is 255).
    if (!osmimport::isAreaCode(code) || std::stoi(code) > last)
        return code + " is not a number from 1 to " + std::to_string(last);
    return {};
}

// Why the input cannot be opened at all, or null when it can be read.
const char* inputProblem(const std::string& path)
{
    // The error_code overload reports failure without throwing. A missing file may set ec as well,
    // so its type is tested before ec to give the more exact message.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return "no such file";
    if (std::filesystem::is_directory(status))
        return "is a folder";
    if (ec || !std::filesystem::is_regular_file(status))
        return ec ? "cannot be reached" : "not a regular file";
    // A regular file may still be closed to this user, and opening it is the test. The handle is
    // dropped at once; the import opens the path again itself.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return "cannot be read";
    std::fclose(file);
    return nullptr;
}

// Written whole through a temporary file renamed over the old one, or not at
// all: a failed write (a full card, a file size limit) leaves the old file.
bool writeFile(const std::string& path, const std::string& text)
{
    return platform::replaceFileAtomically(path, text);
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before both modes, so it is in force before any output is written.
    tools::takeFileSizeLimitAsFullCard();
    // Searched for ahead of all other parsing, so it wins wherever it stands, even in the place of
    // an option's value.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return help();
    }
    // Recognised only as the first argument. Where the loop below expects an option or a path, it
    // is an unknown option.
    if (argc >= 2 && std::strcmp(argv[1], "--count") == 0) {
        if (argc != 3)
            return usage(argc == 2 ? "--count: needs a value" : "--count: takes no other argument");
        if (const char* problem = inputProblem(argv[2])) {
            std::fprintf(stderr, "osmimport: %s: %s\n", argv[2], problem);
            return 2;
        }
        const osmimport::CountResult counted = osmimport::countFile(argv[2]);
        if (!counted.ok) {
            std::fprintf(stderr, "osmimport: %s: %s\n", argv[2], counted.error.c_str());
            return 1;
        }
        std::fputs(osmimport::formatCounts(counted.counts).c_str(), stdout);
        return 0;
    }
    std::string in, out, reportPath;
    osmimport::Options options;
    std::set<std::string> seen;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const bool known = arg == "--bbox" || arg == "--name" || arg == "--country" || arg == "--state"
            || arg == "--codepage" || arg == "--report";
        // Checked before any branch steps to argv[++i], so those steps stay within the arguments.
        // The value is taken whatever it looks like, so "--bbox -5,50,-4,51" works despite its
        // leading minus.
        if (known && !hasValue)
            return usage(arg + ": needs a value");
        if (known && !seen.insert(arg).second)
            return usage(arg + ": given twice");
        if (arg == "--bbox") {
            if (!osmimport::parseBox(argv[++i], options.box))
                return usage(arg + ": " + argv[i] + " is not MINLON,MINLAT,MAXLON,MAXLAT in degrees");
            options.hasBox = true;
        } else if (arg == "--name") {
            options.name = argv[++i];
            if (!osmimport::isPlainName(options.name))
                return usage(arg + ": " + options.name + " is not a plain name (letters, digits, - and _)");
        } else if (arg == "--country") {
            const std::string fault
                = areaFault(argv[++i], kLastCountry, options.countryName, options.countryCode);
            if (!fault.empty())
                return usage(arg + ": " + fault);
        } else if (arg == "--state") {
            const std::string fault = areaFault(argv[++i], 255, options.stateName, options.stateCode);
            if (!fault.empty())
                return usage(arg + ": " + fault);
        } else if (arg == "--codepage") {
            char* end = nullptr;
            const unsigned long cp = std::strtoul(argv[++i], &end, 10);
            // strtoul skips leading blanks and accepts a sign, so the first character must be a
            // digit; the test of *end refuses trailing text such as "1252x".
            if (*argv[i] < '0' || *argv[i] > '9' || *end != '\0'
                || (cp != 1250 && cp != 1252 && cp != 1253 && cp != 1254 && cp != 1256))
                return usage(arg + ": " + argv[i] + " is not 1250, 1252, 1253, 1254 or 1256");
            options.codePage = static_cast<unsigned>(cp);
        } else if (arg == "--report") {
            reportPath = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to count as an option and is taken as a path.
            return usage("unknown option " + arg);
        } else if (arg.empty()) {
            // An empty string in in or out means "not given yet", so an empty argument cannot be
            // stored as a path.
            return usage("unexpected empty argument");
        } else if (in.empty()) {
            in = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            return usage("unexpected argument " + arg);
        }
    }
    if (in.empty() || out.empty())
        return usage(in.empty() ? "missing IN" : "missing OUT.txt");
    if (const char* problem = inputProblem(in)) {
        std::fprintf(stderr, "osmimport: %s: %s\n", in.c_str(), problem);
        return 2;
    }
    const osmimport::ImportResult result = osmimport::importFile(in, options);
    if (!result.ok) {
        std::fprintf(stderr, "osmimport: %s: %s\n", in.c_str(), result.error.c_str());
        return 1;
    }
    // The map is written before the report, so if the report then fails, the exit status is 2
    // although the new map is already in place.
    if (!writeFile(out, result.description)) {
        std::fprintf(stderr, "osmimport: %s: cannot be written\n", out.c_str());
        return 2;
    }
    if (reportPath.empty()) {
        std::fputs(result.reportText().c_str(), stderr);
    } else if (!writeFile(reportPath, result.reportText())) {
        std::fprintf(stderr, "osmimport: %s: cannot be written\n", reportPath.c_str());
        return 2;
    }
    return 0;
}
