// advisorcfg [--root DIR] PATH [--column N] [--kind N] [--dump]
//            [--decide MODULE NAME=VALUE ...] [--spoken TEXT]
// Loads a guidance configuration as the advice generator does (language
// column and guidance kind as given, 0 by default; both flags clear) and
// prints what it holds, in UTF-8, one tab-separated line per item.
//
// PATH is a host folder or container (".sfs" in any case) whose folder
// becomes the device root; with --root DIR it is a device path inside DIR,
// and "\" or an empty PATH gives "\CONFIGFILES\ADVISOR.SFS".
//
// --dump: "general KEY VALUE", "sentence KEY VALUE", "distance KEY VALUE",
//   each table in key order; then per decision table, in file order,
//   "table MODULE COND1,COND2,..." and its rows "row MODULE KEY RESULT".
// --decide: "decision RESULT" for a junction of that module whose conditions
//   have the values given (a condition not named has the empty value); exit
//   status 1 when no table has that module name.
// --spoken: "spoken TEXT" with the markers expanded and "display TEXT".
//
// A configuration whose general parameters or decision tables cannot be read
// gives one line on stderr and exit status 2.
#include "guidance/advicetext.h"
#include "guidance/advisorconfig.h"
#include "platform/files/deviceroot.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "platform/text/wtext.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: advisorcfg [--root DIR] PATH [--column N] [--kind N] [--dump]\n"
                      "                  [--decide MODULE NAME=VALUE ...] [--spoken TEXT]\n";

int usage(const char* fault) { return tools::usageError("advisorcfg", kUsage, "%s", fault); }

int usage(int argc, char** argv, int i)
{
    return usage(tools::argumentFault(argc, argv, i,
        { { "--root", 1 }, { "--column", 1 }, { "--kind", 1 }, { "--decide", 1 }, { "--spoken", 1 } })
                     .c_str());
}

bool parseCount(const char* text, long& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 1000)
        return false;
    out = v;
    return true;
}

std::string utf8(const std::u16string& text) { return platform::toUtf8(text); }

void printMap(const char* kind, const AdvisorTextMap& map)
{
    for (const auto& [key, value] : map)
        std::printf("%s\t%s\t%s\n", kind, utf8(key).c_str(), utf8(value).c_str());
}

void dump(const AdvisorTables& tables)
{
    printMap("general", tables.general());
    printMap("sentence", tables.sentences());
    printMap("distance", tables.distances());
    for (const DecisionTable& table : tables.decisionTables()) {
        std::string conditions;
        for (const std::u16string& condition : table.conditions())
            conditions += (conditions.empty() ? "" : ",") + utf8(condition);
        const std::string module = utf8(table.module());
        std::printf("table\t%s\t%s\n", module.c_str(), conditions.c_str());
        for (const auto& [key, result] : table.rows())
            std::printf("row\t%s\t%s\t%s\n", module.c_str(), utf8(key).c_str(), utf8(result).c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* root = nullptr;
    const char* path = nullptr;
    long column = 0;
    long kind = 0;
    bool doDump = false;
    const char* decideModule = nullptr;
    PendingJunction junction;
    const char* spoken = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(
                "Loads a guidance configuration (a folder or container) as the advice generator does and\n"
                "prints its tables (--dump), the decision for a junction (--decide) or a sentence with its\n"
                "route numbers expanded (--spoken); UTF-8, tab-separated.\n"
                "Exit status: 0 printed, 1 no decision table of that module, 2 usage error or a\n"
                "configuration that cannot be read.\n",
                stdout);
            return 0;
        }
        if (arg == "--root" && i + 1 < argc && !root) {
            root = argv[++i];
        } else if (arg == "--column" && i + 1 < argc) {
            if (!parseCount(argv[i + 1], column))
                return usage(argc, argv, i);
            ++i;
        } else if (arg == "--kind" && i + 1 < argc) {
            if (!parseCount(argv[i + 1], kind))
                return usage(argc, argv, i);
            ++i;
        } else if (arg == "--dump" && !doDump) {
            doDump = true;
        } else if (arg == "--decide" && i + 1 < argc && !decideModule) {
            decideModule = argv[++i];
            junction.name = platform::fromUtf8(decideModule);
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                const std::string pair = argv[++i];
                const std::size_t eq = pair.find('=');
                if (eq == std::string::npos || eq == 0)
                    return usage(("--decide: " + pair + " is not NAME=VALUE").c_str());
                junction.conditionValues[platform::fromUtf8(pair.substr(0, eq))]
                    = platform::fromUtf8(pair.substr(eq + 1));
            }
        } else if (arg == "--spoken" && i + 1 < argc && !spoken) {
            spoken = argv[++i];
        } else if (arg.rfind("--", 0) == 0 || path) {
            return usage(argc, argv, i);
        } else {
            path = argv[i];
        }
    }
    if (!path && !root)
        return usage("missing PATH");

    std::u16string devicePath;
    const char* shown = path ? path : "\\";
    if (root) {
        if (tools::hostKind(root) != tools::HostKind::Folder) {
            std::fprintf(stderr, "advisorcfg: %s: %s\n", root,
                tools::hostKind(root) == tools::HostKind::Missing ? "no such folder" : "not a folder");
            return 2;
        }
        platform::setDeviceRoot(root);
        devicePath = platform::fromUtf8(path ? path : "");
    } else {
        std::string hostPath;
        if (!tools::useFileFolderAsRoot(path, devicePath, &hostPath)) {
            std::fprintf(stderr, "advisorcfg: %s: the name cannot be used on the device\n", path);
            return 2;
        }
        const tools::HostKind what = tools::hostKind(hostPath);
        const std::size_t n = hostPath.size();
        const bool container = n >= 4
            && (hostPath.compare(n - 4, 4, ".sfs") == 0 || hostPath.compare(n - 4, 4, ".SFS") == 0
                || hostPath.compare(n - 4, 4, ".Sfs") == 0);
        if (what == tools::HostKind::Missing) {
            std::fprintf(stderr, "advisorcfg: %s: no such file or folder\n", path);
            return 2;
        }
        if (what != tools::HostKind::Folder && !(what == tools::HostKind::Regular && container)) {
            std::fprintf(stderr, "advisorcfg: %s: neither a folder nor a .sfs container\n", path);
            return 2;
        }
    }

    platform::cesfs::registerModule();
    SpeechOptions options;
    options.languageCode = std::uint32_t(column);
    options.guidanceKind = std::uint32_t(kind);
    AdvisorConfig& config = AdvisorConfig::instance();
    const AdvisorTablesPtr tables = config.load(devicePath, options);
    if (!config.loaded() || !tables) {
        std::fprintf(
            stderr, "advisorcfg: %s: cannot read the general parameters or the decision tables\n", shown);
        return 2;
    }

    if (doDump)
        dump(*tables);
    int status = 0;
    if (decideModule) {
        if (!std::any_of(tables->decisionTables().begin(), tables->decisionTables().end(),
                [&](const DecisionTable& t) {
                    return _wcsicmp(t.module().c_str(), junction.name.c_str()) == 0;
                })) {
            std::fprintf(stderr, "advisorcfg: %s: no decision table of that module\n", decideModule);
            status = 1;
        } else {
            std::printf(
                "decision\t%s\n", utf8(DecisionTable::evaluate(tables->decisionTables(), junction)).c_str());
        }
    }
    if (spoken) {
        const std::u16string text = platform::fromUtf8(spoken);
        std::u16string said = text;
        SpokenAdviceText(tables->sentences(), said);
        std::u16string shownText = text;
        DisplayAdviceText(shownText);
        std::printf("spoken\t%s\ndisplay\t%s\n", utf8(said).c_str(), utf8(shownText).c_str());
    }
    return status;
}
