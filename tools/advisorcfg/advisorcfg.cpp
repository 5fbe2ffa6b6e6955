// advisorcfg [--root DIR] PATH [--column N] [--kind N] [--dump]
//            [--decide MODULE NAME=VALUE ...] [--spoken TEXT]
//            [--turn "X Y, ..." "X Y, ..." [--opposite]] [--junction FILE]
//            [--approach KIND MANOEUVRE STREETTYPE LENGTH
//             [--next KIND MANOEUVRE STREETTYPE DISTANCE] [--request]]
// advisorcfg --decode BYTES [--codes FILE]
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
// --turn A B: the turn from shape A (driven into the junction) into shape B,
//   under the configuration's angle limits: "turn CLASS ANGLE WORD" ("-" for
//   an angle that was not measured); --opposite measures as across a junction
//   complex, where a hard turn between opposite roads is a U-turn.
// --junction FILE: a route and its map described in FILE (the format of
//   testsupport/guidance/junctionscene.h), each item analysed in route order:
//   "item INDEX LINK MANOEUVRE ANGLE WORD", then "condition NAME VALUE" for
//   each row of that manoeuvre's condition table, in table order (an unset
//   value left empty), and for an item with a next item
//   "field NAME VALUE" for each advice field and the place name. Exit status
//   1 when FILE cannot be read as a description.
//
// --approach: the sentences of an advice of that kind (advice text), manoeuvre
//   name and street type, LENGTH metres after the previous advice, as the
//   vehicle approaches its junction: one builder is asked at LENGTH,
//   LENGTH - 10, ... down to the last positive distance, then 0, each time
//   with a fresh copy of the advice (item index 1, no manoeuvre code) and the
//   following advice of --next (item index 2, its manoeuvre DISTANCE metres
//   after this junction). Per sentence made: "DISTANCE PERCENT CODE FOLLOWING
//   SENTENCE SPOKEN". --request makes the first call a driver's request.
//   Exit status 1 when no sentence was made.
//
// A configuration whose general parameters or decision tables cannot be read
// gives one line on stderr and exit status 2.
//
// --decode: decodes the advice records of the host file BYTES into a new
//   list, with the kind codes of the "encode.properties" FILE (whose folder
//   becomes the device root; without it no codes are loaded), and prints per
//   record "record INDEX KIND ITEMINDEX MANOEUVRENAME MANOEUVRECODE FROM TO
//   ROUTENUMBERAHEAD CROSSINGROUTENUMBER NEXTDIRECTION STREETTYPE FLAGS LINK
//   NEXTLINK" and "encoded INDEX HEX", the record encoded again in lower-case
//   hex. Exit status 1 when no record was decoded.
#include "guidance/advicelist.h"
#include "guidance/advicerecords.h"
#include "guidance/advicetext.h"
#include "guidance/advisor.h"
#include "guidance/advisorconfig.h"
#include "guidance/junctionanalyzer.h"
#include "guidance/sentencebuilder.h"
#include "platform/files/deviceroot.h"
#include "platform/kernel/diagnostics.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "platform/text/wtext.h"
#include "positionrecords/positionrecords.h"
#include "testsupport/guidance/junctionscene.h"
#include "testsupport/routecalc/routefixture.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: advisorcfg [--root DIR] PATH [--column N] [--kind N] [--dump]\n"
                      "                  [--decide MODULE NAME=VALUE ...] [--spoken TEXT]\n"
                      "                  [--turn \"X Y, ...\" \"X Y, ...\" [--opposite]]\n"
                      "                  [--junction FILE [--advise [--mode 3|5] [--every STEP]]]\n"
                      "                  [--approach KIND MANOEUVRE STREETTYPE LENGTH\n"
                      "                   [--next KIND MANOEUVRE STREETTYPE DISTANCE] [--request]]\n"
                      "       advisorcfg --decode BYTES [--codes FILE]\n";

int usage(const char* fault) { return tools::usageError("advisorcfg", kUsage, "%s", fault); }

int usage(int argc, char** argv, int i)
{
    return usage(tools::argumentFault(argc, argv, i,
        { { "--root", 1 }, { "--column", 1 }, { "--kind", 1 }, { "--decide", 1 }, { "--spoken", 1 },
            { "--decode", 1 }, { "--codes", 1 }, { "--turn", 2 }, { "--junction", 1 }, { "--approach", 4 },
            { "--next", 4 }, { "--mode", 1 }, { "--every", 1 } })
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

bool parseMetres(const char* text, long& out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 0 || v > 10000000)
        return false;
    out = v;
    return true;
}

// An advice of --approach or --next: kind, manoeuvre, street type, metres.
struct ApproachAdvice {
    const char* kind = nullptr;
    const char* manoeuvre = nullptr;
    const char* streetType = nullptr;
    long metres = 0;
};

AdviceEntry approachEntry(const ApproachAdvice& a, std::int32_t itemIndex)
{
    AdviceEntry e;
    e.setAdviceText(platform::fromUtf8(a.kind));
    copyAdviceText(e.textBlock.manoeuvreName, platform::fromUtf8(a.manoeuvre));
    copyAdviceText(e.textBlock.streetType, platform::fromUtf8(a.streetType));
    e.textBlock.itemIndex = itemIndex;
    return e;
}

// The approach form: one line per sentence made; false when none was.
bool approach(const AdvisorTablesPtr& tables, const SpeechOptions& options, const ApproachAdvice& advice,
    const ApproachAdvice* next, bool request)
{
    SentenceBuilder builder;
    builder.setConfig(tables);
    builder.setOptions(options);
    AdviceEntry r = approachEntry(advice, 1);
    r.textBlock.lengthSinceAdvice = std::uint32_t(advice.metres);
    AdviceEntry n;
    if (next) {
        n = approachEntry(*next, 2);
        n.distanceToManoeuvre = std::uint32_t(next->metres);
    }
    bool any = false;
    for (long distance = advice.metres;; distance = distance > 10 ? distance - 10 : 0) {
        AdviceEntryList list;
        AdviceEntry copy = r;
        copy.distanceToManoeuvre = std::uint32_t(distance);
        list.append(copy);
        if (next)
            list.append(n);
        const bool asked = request && distance == advice.metres;
        AdviceEntry out;
        if (builder.build(list, asked) == 1 && list.get(0, out) && !out.adviceText.empty()) {
            std::u16string said = out.adviceText;
            SpokenAdviceText(tables->sentences(), said);
            std::printf("%ld\t%d\t%d\t%d\t%s\t%s\n", distance, int(out.progressPercent),
                int(out.manoeuvreCode), int(out.followingManoeuvre), utf8(out.adviceText).c_str(),
                utf8(said).c_str());
            any = true;
        }
        if (distance == 0)
            break;
    }
    return any;
}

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

// The decode form: BYTES decoded, each record printed and encoded again.
int decode(const char* bytesPath, const char* codesPath)
{
    AdviceEntryList list;
    if (codesPath) {
        std::u16string devicePath;
        std::string hostPath;
        if (!tools::useFileFolderAsRoot(codesPath, devicePath, &hostPath)) {
            std::fprintf(stderr, "advisorcfg: %s: the name cannot be used on the device\n", codesPath);
            return 2;
        }
        if (const char* problem = tools::fileProblem(hostPath, false)) {
            std::fprintf(stderr, "advisorcfg: %s: %s\n", codesPath, problem);
            return 2;
        }
        if (!list.loadEncodeProperties(devicePath)) {
            std::fprintf(stderr, "advisorcfg: %s: cannot be opened\n", codesPath);
            return 2;
        }
    }
    if (const char* problem = tools::fileProblem(bytesPath, false)) {
        std::fprintf(stderr, "advisorcfg: %s: %s\n", bytesPath, problem);
        return 2;
    }
    std::FILE* file = std::fopen(bytesPath, "rb");
    if (!file) {
        std::fprintf(stderr, "advisorcfg: %s: %s\n", bytesPath, std::strerror(errno));
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "advisorcfg: %s: cannot be read\n", bytesPath);
        return 2;
    }
    list.decodeAppend(bytes.data(), bytes.size());
    std::uint8_t encoded[kMaxEncodedAdviceBytes];
    for (std::size_t i = 0; i < list.size(); ++i) {
        AdviceEntry e;
        list.get(std::int32_t(i), e);
        const AdviceTextBlock& b = e.textBlock;
        auto text = [](std::u16string_view t) { return platform::toUtf8(std::u16string(t)); };
        std::printf("record\t%zu\t%s\t%d\t%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%u\t%d\t%d\n", i,
            text(e.adviceText).c_str(), int(b.itemIndex), text(adviceTextOf(b.manoeuvreName)).c_str(),
            int(e.manoeuvreCode), text(adviceTextOf(e.fromStreet)).c_str(),
            text(adviceTextOf(e.toStreet)).c_str(), text(adviceTextOf(b.routeNumberAhead)).c_str(),
            text(adviceTextOf(b.crossingRouteNumber)).c_str(), text(adviceTextOf(b.nextDirection)).c_str(),
            text(adviceTextOf(b.streetType)).c_str(), unsigned(b.flags), int(e.link), int(e.nextLink));
        const std::size_t size = list.encodeAt(std::int32_t(i), encoded);
        std::printf("encoded\t%zu\t", i);
        for (std::size_t k = 0; k < size; ++k)
            std::printf("%02x", unsigned(encoded[k]));
        std::printf("\n");
    }
    if (list.size() == 0) {
        std::fprintf(stderr, "advisorcfg: %s: no whole advice record\n", bytesPath);
        return 1;
    }
    return 0;
}

// "X Y, X Y, ..." with at least one point.
bool readShape(const char* text, std::vector<FloatPoint>& shape)
{
    std::string rest = text;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t comma = rest.find(',', start);
        if (comma == std::string::npos)
            comma = rest.size();
        const std::string pair = rest.substr(start, comma - start);
        char* end = nullptr;
        const float x = std::strtof(pair.c_str(), &end);
        const char* afterX = end;
        const float y = std::strtof(afterX, &end);
        if (afterX == pair.c_str() || end == afterX)
            return false;
        while (*end == ' ' || *end == '\t')
            ++end;
        if (*end != '\0' || !std::isfinite(x) || !std::isfinite(y))
            return false;
        shape.push_back({ x, y });
        start = comma + 1;
    }
    return !shape.empty();
}

std::string angleText(float angle) { return std::isnan(angle) ? "-" : std::to_string(std::int32_t(angle)); }

int turn(const AdvisorTables& tables, const std::vector<FloatPoint>& a, const std::vector<FloatPoint>& b,
    bool opposite)
{
    const RouteCursorPtr route = testsupport::RouteFixture::fromPolylines({ a, b }, 50.0);
    if (!route) {
        std::fprintf(stderr, "advisorcfg: --turn: out of memory\n");
        return 2;
    }
    JunctionAnalyzer analyzer;
    analyzer.readParameters(tables.general());
    analyzer.setRoute(RouteCalcResult::ok(0, 0, route, RouteCalcResult::kRouteFound, {}, {}));
    const JunctionItem itemA = junctionItemOf(*route->current());
    // The analysis moves its own cursor onto B.
    analyzer.analyze(itemA);
    RouteCursorPtr onB = route->cloneAtPosition();
    onB->next();
    const JunctionItem itemB = junctionItemOf(*onB->current());
    float angle = NAN;
    std::u16string word;
    const std::int32_t code = analyzer.turnAngle(itemA, itemB, onB, opposite, angle, word);
    std::printf("turn\t%d\t%s\t%s\n", int(code), angleText(angle).c_str(), utf8(word).c_str());
    return 0;
}

// Reads the description FILE; 0, or the exit status of the failure.
int readScene(const char* path, testsupport::JunctionScene& scene)
{
    if (const char* problem = tools::fileProblem(path, false)) {
        std::fprintf(stderr, "advisorcfg: %s: %s\n", path, problem);
        return 2;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "advisorcfg: %s: %s\n", path, std::strerror(errno));
        return 2;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string fault;
    if (!testsupport::readJunctionScene(text.str(), scene, fault)) {
        std::fprintf(stderr, "advisorcfg: %s: %s\n", path, fault.c_str());
        return 1;
    }
    return 0;
}

int analyseJunctions(const AdvisorTables& tables, const char* path)
{
    testsupport::JunctionScene scene;
    if (const int status = readScene(path, scene))
        return status;
    JunctionAnalyzer analyzer;
    analyzer.readParameters(tables.general());
    analyzer.setMapAccess(EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(scene.map.get())));
    analyzer.setRoute(scene.result());
    for (std::size_t i = 0; i < scene.elements.size(); ++i) {
        const std::u16string name = analyzer.analyze(junctionItemOf(scene.elements[i].element));
        std::printf("item\t%zu\t%d\t%s\t%s\t%s\n", i, int(scene.elements[i].element.link), utf8(name).c_str(),
            angleText(analyzer.turnAngleField()).c_str(), utf8(analyzer.directionWord()).c_str());
        for (const std::u16string& condition : JunctionAnalyzer::conditionNames(name))
            std::printf("condition\t%s\t%s\n", utf8(condition).c_str(),
                utf8(analyzer.conditionValue(condition)).c_str());
        if (!analyzer.hasNext())
            continue;
        // The field values an advice at this item would store, asked at the
        // analysed item right after the analysis.
        const RouteCursorPtr at = analyzer.cursor()->cloneAtPosition();
        at->previous();
        for (const char16_t* field : { u"FromStreet", u"ToStreet", u"SignpostInfo", u"NextDirection",
                 u"Length", u"Duration", u"StreetType", u"exit_number" })
            std::printf(
                "field\t%s\t%s\n", utf8(field).c_str(), utf8(analyzer.AdviceFieldValue(at, field)).c_str());
        char16_t place[kAdviceTextUnits] = {};
        analyzer.placeName(place, kAdviceTextUnits);
        std::printf("field\tplaceName\t%s\n", utf8(place).c_str());
    }
    return 0;
}

std::string oneDecimal(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(value));
    return text;
}

std::string angleList(const std::vector<float>& angles)
{
    std::string text;
    for (std::size_t i = 0; i < angles.size(); ++i)
        text += (i ? "," : "") + oneDecimal(angles[i]);
    return text;
}

const AdviceEntryList& entriesOf(const AdviceListPtr& list)
{
    return static_cast<AdviceList*>(list.get())->entries();
}

// --advise: a generator for the route of FILE; one run (mode 3 or 5), or the
// advices of positions every STEP metres along each element (mode 0).
int advise(const AdvisorTables& tables, const std::u16string& location, const char* path,
    SpeechOptions options, double every)
{
    testsupport::JunctionScene scene;
    if (const int status = readScene(path, scene))
        return status;
    const RouteCalcResult result = scene.result();
    if (!result.route()) {
        std::fprintf(stderr, "advisorcfg: --advise: out of memory\n");
        return 2;
    }
    const EngineIntfPtr engine(static_cast<RetrievalEngine::EngineBase*>(scene.map.get()));
    const AdvisorPtr advisor = CreateAdvisor(engine, result, location.c_str(), options);
    if (!advisor) {
        std::fprintf(stderr, "advisorcfg: --advise: out of memory\n");
        return 2;
    }
    if (every <= 0.0) {
        const AdviceListPtr list = advisor->nextAdvice();
        if (!list)
            return 1;
        const AdviceEntryList& entries = entriesOf(list);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            AdviceEntry e;
            entries.get(std::int32_t(i), e);
            const AdviceTextBlock& b = e.textBlock;
            std::printf("advice\t%zu\t%s\t%s\t%d\t%u\t%u\t%s\t%s\t%s\t%s\t%s\t%u\t%s\t%u\t%d\t%d\t%d\n", i,
                utf8(e.adviceText).c_str(), utf8(std::u16string(adviceTextOf(b.manoeuvreName))).c_str(),
                int(e.manoeuvreCode), unsigned(e.distanceToManoeuvre),
                unsigned(Advice::wholeSeconds(e.timeToManoeuvre)),
                utf8(std::u16string(adviceTextOf(e.fromStreet))).c_str(),
                utf8(std::u16string(adviceTextOf(e.toStreet))).c_str(),
                utf8(std::u16string(adviceTextOf(b.signpost))).c_str(),
                utf8(std::u16string(adviceTextOf(b.nextDirection))).c_str(),
                utf8(std::u16string(adviceTextOf(b.routeNumberAhead))).c_str(), unsigned(b.exitNumber),
                utf8(std::u16string(adviceTextOf(b.streetType))).c_str(), unsigned(b.flags), int(b.itemIndex),
                int(e.link), int(e.nextLink));
        }
        return entries.size() == 0 ? 1 : 0;
    }
    for (std::size_t index = 0; index < scene.elements.size(); ++index) {
        const RouteElement& element = scene.elements[index].element;
        const std::vector<FloatPoint>& shape = element.shape;
        std::vector<double> at(1, 0.0); // metres from the first point to each point
        for (std::size_t k = 1; k < shape.size(); ++k)
            at.push_back(
                at.back() + greatCircleDistance(shape[k - 1].x, shape[k - 1].y, shape[k].x, shape[k].y));
        for (double offset = 0.0; shape.empty() ? offset == 0.0 : offset <= at.back(); offset += every) {
            PositionRecord position;
            if (!shape.empty()) {
                std::size_t k = 1;
                while (k + 1 < at.size() && at[k] < offset)
                    ++k;
                if (shape.size() == 1) {
                    position.matchedPoint = shape.front();
                } else {
                    const double span = at[k] - at[k - 1];
                    const double f = span > 0.0 ? std::min(1.0, (offset - at[k - 1]) / span) : 0.0;
                    position.matchedPoint = { float(shape[k - 1].x + f * (shape[k].x - shape[k - 1].x)),
                        float(shape[k - 1].y + f * (shape[k].y - shape[k - 1].y)) };
                }
            }
            const RouteCursorPtr cursor = result.route()->clone();
            for (std::size_t k = 0; cursor && k < index; ++k)
                cursor->next();
            std::printf("position\t%zu\t%.0f\t%d\n", index, offset, int(element.link));
            const AdviceListPtr list = advisor->getAdvices(position, cursor, false);
            if (!list) {
                std::printf("none\n");
                continue;
            }
            const AdviceEntryList& entries = entriesOf(list);
            AdviceEntry e;
            entries.get(0, e);
            std::u16string spokenText = e.adviceText;
            SpokenAdviceText(tables.sentences(), spokenText);
            std::printf("next\t0\t%d\t%d\t%u\t%u\t%d\t%u\t%s\t%s\n", int(e.link), int(e.manoeuvreCode),
                unsigned(e.distanceToManoeuvre), unsigned(Advice::wholeSeconds(e.timeToManoeuvre)),
                int(e.progressPercent), unsigned(e.followingManoeuvre), utf8(e.adviceText).c_str(),
                utf8(spokenText).c_str());
            AdviceEntry second;
            if (entries.get(1, second) && second.isValid())
                std::printf("next\t1\t%d\t%s\n", int(second.link), utf8(second.adviceText).c_str());
            if (e.pictograms) {
                for (const JunctionPictogramPtr& p : e.pictograms->records)
                    std::printf("pictogram\t%u\t%s\t%s\t%s\n", unsigned(p->kind),
                        oneDecimal(p->angle).c_str(), angleList(p->sideAngles).c_str(),
                        angleList(p->otherSideAngles).c_str());
            }
        }
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // The configuration's trace lines are no output of the tool: its own
    // messages say what failed.
    platform::setDebugSink([](std::u16string_view) {});
    const char* root = nullptr;
    const char* path = nullptr;
    long column = 0;
    long kind = 0;
    bool doDump = false;
    const char* decideModule = nullptr;
    PendingJunction junction;
    const char* spoken = nullptr;
    const char* decodeBytes = nullptr;
    const char* codes = nullptr;
    bool configForm = false;
    const char* turnA = nullptr;
    const char* turnB = nullptr;
    bool opposite = false;
    const char* junctionFile = nullptr;
    ApproachAdvice approachAdvice;
    ApproachAdvice nextAdvice;
    bool doApproach = false;
    bool hasNext = false;
    bool request = false;
    bool doAdvise = false;
    long mode = -1;
    long every = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(
                "Loads a guidance configuration (a folder or container) as the advice generator does and\n"
                "prints its tables (--dump), the decision for a junction (--decide) or a sentence with its\n"
                "route numbers expanded (--spoken); UTF-8, tab-separated.\n"
                "--approach prints the sentences of an advice as the vehicle approaches its junction, in\n"
                "steps of 10 m: distance, percentage, manoeuvre code, following flag, sentence, spoken "
                "form.\n"
                "--junction FILE --advise prints the advices that a generator stores for the route of FILE\n"
                "(--mode 3 with static sentences), or with --every STEP the advices, sentences and junction\n"
                "drawings at every STEP metres along the route.\n"
                "--decode decodes the advice records of the file BYTES, with the kind codes of the\n"
                "encode.properties FILE, and prints each record and its bytes encoded again.\n"
                "Exit status: 0 printed, 1 no decision table of that module, no record decoded or no\n"
                "sentence made, 2 usage error or a configuration or file that cannot be read.\n",
                stdout);
            return 0;
        }
        if (arg == "--decode" && i + 1 < argc && !decodeBytes) {
            decodeBytes = argv[++i];
        } else if (arg == "--codes" && i + 1 < argc && !codes) {
            codes = argv[++i];
        } else if (arg == "--root" && i + 1 < argc && !root) {
            configForm = true;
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
        } else if (arg == "--turn" && i + 2 < argc && !turnA) {
            turnA = argv[++i];
            turnB = argv[++i];
        } else if (arg == "--opposite" && !opposite) {
            opposite = true;
        } else if (arg == "--junction" && i + 1 < argc && !junctionFile) {
            junctionFile = argv[++i];
        } else if ((arg == "--approach" || arg == "--next") && i + 4 < argc
            && !(arg == "--approach" ? doApproach : hasNext)) {
            ApproachAdvice& a = arg == "--approach" ? approachAdvice : nextAdvice;
            (arg == "--approach" ? doApproach : hasNext) = true;
            a.kind = argv[i + 1];
            a.manoeuvre = argv[i + 2];
            a.streetType = argv[i + 3];
            if (!parseMetres(argv[i + 4], a.metres))
                return usage((arg + ": " + argv[i + 4] + " is not a distance in metres").c_str());
            i += 4;
        } else if (arg == "--advise" && !doAdvise) {
            doAdvise = true;
        } else if (arg == "--mode" && i + 1 < argc && mode < 0) {
            if (std::strcmp(argv[i + 1], "3") != 0 && std::strcmp(argv[i + 1], "5") != 0)
                return usage("--mode: the mode is 3 or 5");
            mode = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--every" && i + 1 < argc && every == 0) {
            if (!parseMetres(argv[i + 1], every) || every == 0)
                return usage((std::string("--every: ") + argv[i + 1] + " is not a step in metres").c_str());
            ++i;
        } else if (arg == "--request" && !request) {
            request = true;
        } else if (arg == "--spoken" && i + 1 < argc && !spoken) {
            spoken = argv[++i];
        } else if (arg.rfind("--", 0) == 0 || path) {
            return usage(argc, argv, i);
        } else {
            path = argv[i];
        }
        if (arg != "--decode" && arg != "--codes" && arg != "--root")
            configForm = true;
    }
    if (decodeBytes || codes) {
        if (!decodeBytes)
            return usage("--codes needs --decode");
        if (configForm)
            return usage("--decode takes no configuration PATH or its options");
        return decode(decodeBytes, codes);
    }
    if (!path && !root)
        return usage("missing PATH");
    if (opposite && !turnA)
        return usage("--opposite needs --turn");
    std::vector<FloatPoint> shapeA;
    std::vector<FloatPoint> shapeB;
    if (turnA && (!readShape(turnA, shapeA) || !readShape(turnB, shapeB)))
        return usage("--turn: a shape is not \"X Y, X Y, ...\"");
    if (doAdvise && !junctionFile)
        return usage("--advise needs --junction");
    if ((mode >= 0 || every != 0) && !doAdvise)
        return usage("--mode and --every need --advise");
    if (mode >= 0 && every != 0)
        return usage("--every makes its own generator; it takes no --mode");
    if ((hasNext || request) && !doApproach)
        return usage("--next and --request need --approach");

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
    if (turnA) {
        const int result = turn(*tables, shapeA, shapeB, opposite);
        if (result != 0)
            status = result;
    }
    if (junctionFile) {
        SpeechOptions adviseOptions = options;
        adviseOptions.mode = every != 0 ? 0 : std::uint32_t(mode < 0 ? 5 : mode);
        const int result = doAdvise ? advise(*tables, devicePath, junctionFile, adviseOptions, double(every))
                                    : analyseJunctions(*tables, junctionFile);
        if (result != 0)
            status = result;
    }
    if (doApproach && !approach(tables, options, approachAdvice, hasNext ? &nextAdvice : nullptr, request)) {
        std::fprintf(stderr, "advisorcfg: %s: no sentence for that advice\n", approachAdvice.kind);
        status = 1;
    }
    return status;
}
