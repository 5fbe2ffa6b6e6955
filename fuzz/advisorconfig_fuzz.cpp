// The guidance configuration. The input is split at NUL bytes into the six
// files of the folder "\fuzz\" in this order: General.properties, SOA.csv,
// SpokenDistances.csv, RouteNumbers.csv, SOD.csv, DecisionTables.csv (a file
// the input does not reach is missing). The configuration is loaded, reloaded
// with another language and guidance kind, every decision table is asked for
// a decision and every sentence is expanded and stripped for the display.
#include "fuzz/fuzzroot.h"

#include "guidance/advicetext.h"
#include "guidance/advisorconfig.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr const char16_t* kFiles[]
    = { u"\\fuzz\\General.properties", u"\\fuzz\\SOA.csv", u"\\fuzz\\SpokenDistances.csv",
          u"\\fuzz\\RouteNumbers.csv", u"\\fuzz\\SOD.csv", u"\\fuzz\\DecisionTables.csv" };

// True when the tables hold a decision table or a sentence.
bool readAll(const AdvisorTables& tables)
{
    for (const DecisionTable& table : tables.decisionTables()) {
        PendingJunction junction { table.module(), {} };
        for (const std::u16string& condition : FindDecisionRules(tables.decisionTables(), table.module()))
            junction.conditionValues[condition] = u"Left";
        static_cast<void>(DecisionTable::evaluate(tables.decisionTables(), junction));
        for (const auto& [key, result] : table.rows())
            static_cast<void>(table.lookup(key));
    }
    for (const auto& [key, text] : tables.sentences()) {
        std::u16string spoken = text;
        SpokenAdviceText(tables.sentences(), spoken);
        std::u16string shown = text;
        DisplayAdviceText(shown);
    }
    return !tables.decisionTables().empty() || !tables.sentences().empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (const char16_t* file : kFiles) {
        const std::string host = fuzz::hostPath(file);
        if (rest.data() == nullptr) {
            std::remove(host.c_str());
            continue;
        }
        const std::size_t end = rest.find('\0');
        const std::string_view part = rest.substr(0, end);
        fuzz::putDeviceFile(file, part);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }

    AdvisorConfig& config = AdvisorConfig::instance();
    SpeechOptions options;
    if (readAll(*config.load(u"\\fuzz", options)))
        fuzz::reachedOpen();
    options.languageCode = 1;
    options.guidanceKind = 16;
    readAll(*config.load(u"\\fuzz", options));
    AdvisorConfig::resetForTests();
    return 0;
}
