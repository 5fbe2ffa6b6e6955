// osmimport IN OUT.txt [--bbox MINLON,MINLAT,MAXLON,MAXLAT] [--name NAME] [--country NAME=CODE]
//                      [--state NAME=CODE] [--codepage N] [--report FILE]
// osmimport --count IN
#include "tools/osmimport/osmimport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int usage()
{
    std::fputs("usage: osmimport IN OUT.txt [--bbox MINLON,MINLAT,MAXLON,MAXLAT] [--name NAME]\n"
               "                 [--country NAME=CODE] [--state NAME=CODE] [--codepage N] [--report FILE]\n"
               "       osmimport --count IN\n",
        stderr);
    return 2;
}

bool splitPair(const char* text, std::string& name, std::string& code)
{
    const char* eq = std::strchr(text, '=');
    if (!eq || eq == text || eq[1] == '\0') {
        return false;
    }
    name.assign(text, eq);
    code.assign(eq + 1);
    return true;
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--count") == 0) {
        const osmimport::CountResult counted = osmimport::countFile(argv[2]);
        if (!counted.ok) {
            std::fprintf(stderr, "%s: %s\n", argv[2], counted.error.c_str());
            return 1;
        }
        std::fputs(osmimport::formatCounts(counted.counts).c_str(), stdout);
        return 0;
    }
    std::string in, out, reportPath;
    osmimport::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--bbox" && hasValue) {
            if (!osmimport::parseBox(argv[++i], options.box)) {
                std::fprintf(stderr, "osmimport: bad box \"%s\"\n", argv[i]);
                return 2;
            }
            options.hasBox = true;
        } else if (arg == "--name" && hasValue) {
            options.name = argv[++i];
            if (!osmimport::isPlainName(options.name)) {
                std::fprintf(stderr, "osmimport: the name must be a plain file name\n");
                return 2;
            }
        } else if (arg == "--country" && hasValue) {
            if (!splitPair(argv[++i], options.countryName, options.countryCode)
                || !osmimport::isAreaCode(options.countryCode)) {
                return usage();
            }
        } else if (arg == "--state" && hasValue) {
            if (!splitPair(argv[++i], options.stateName, options.stateCode)
                || !osmimport::isAreaCode(options.stateCode)) {
                return usage();
            }
        } else if (arg == "--codepage" && hasValue) {
            char* end = nullptr;
            const unsigned long cp = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || (cp != 1250 && cp != 1252 && cp != 1253 && cp != 1254 && cp != 1256)) {
                std::fprintf(stderr, "osmimport: code page must be 1250, 1252, 1253, 1254 or 1256\n");
                return 2;
            }
            options.codePage = static_cast<unsigned>(cp);
        } else if (arg == "--report" && hasValue) {
            reportPath = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (in.empty()) {
            in = arg;
        } else if (out.empty()) {
            out = arg;
        } else {
            return usage();
        }
    }
    if (in.empty() || out.empty()) {
        return usage();
    }
    const osmimport::ImportResult result = osmimport::importFile(in, options);
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), result.error.c_str());
        return 1;
    }
    if (!writeFile(out, result.description)) {
        std::fprintf(stderr, "%s: cannot write\n", out.c_str());
        return 1;
    }
    if (reportPath.empty()) {
        std::fputs(result.reportText().c_str(), stderr);
    } else if (!writeFile(reportPath, result.reportText())) {
        std::fprintf(stderr, "%s: cannot write\n", reportPath.c_str());
        return 1;
    }
    return 0;
}
