// The committed guidance configuration (data/guidance): every file reads
// whole, the angle classes cover the circle, every decision leads to
// sentences, the distances and spoken distances fit together, and every wave
// key the configuration can speak has its phrase in both languages.
#include "foundation/unitformat.h"
#include "guidance/advicetext.h"
#include "guidance/sentencebuilder.h"
#include "guidance/waveplayer.h"
#include "guidancefixture.h"
#include "tools/mkguidance/waves.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Root of everything these tests read: config/ holds the base, one folder per overlay holds the
// rows put in front of it, and speech/ holds the phrase lists. Callers append paths that begin
// with a slash.
const std::string kData = TREKKO_GUIDANCE_DATA;

// Binary mode keeps CR LF exactly as stored, which the line check below depends on. A file that
// cannot be opened gives an empty string instead of an error, so a caller that needs the file has
// to test for that.
std::string readHost(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Written in binary so that the bytes arrive unchanged. An output stream creates no folders, so
// the callers make the target folder first.
void writeHost(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Names relative to a configuration folder. The last one lies in a subfolder, which is why load
// creates ConfigFiles before it copies.
const std::vector<std::string> kConfigFiles = { "General.properties", "SOA.csv", "SpokenDistances.csv",
    "RouteNumbers.csv", "SOD.csv", "DecisionTables.csv", "ConfigFiles/encode.properties" };

// The three configurations: the base, and the overlays whose rows come first.
const std::array<const char*, 3> kVariants = { "", "fse", "foot" };

// Joins the overlay and the base byte by byte, with no separator between them. An overlay
// therefore has to end in a line end, or its last row would run into the first base row;
// EveryFileReadsWhole checks this for the three overlay files. Where an overlay has no file of
// that name, readHost gives nothing and the base stands alone.
std::string merged(const std::string& variant, const std::string& name)
{
    std::string bytes = readHost(kData + "/config/" + name);
    if (!variant.empty())
        bytes = readHost(kData + "/" + variant + "/" + name) + bytes;
    return bytes;
}

// Middle part of the distance keys, as in SOD.T_Street.At.d1. These are the modules of kConditions
// without driverRequest, which the distance test does not look up.
const std::vector<std::string> kManoeuvres = { "T_Street", "Bifurcation", "HighwayCrossings1",
    "HighwayCrossings2", "LeavingHighway", "Look_Like_Bifurcation", "Roundabouts", "UTurn", "Destination",
    "Geometric_Setting_1", "Geometric_Setting_2", "Geometric_Setting_3", "Priority_Manoeuvre" };
const std::vector<std::string> kStreetTypes = { "At", "Ac", "Bt", "Bc", "St", "Sc" };
// The words a decision may carry behind its plus sign. A new shape in the decision tables has to
// be added here too, or EveryDecisionLeadsToSentences rejects it.
const std::vector<std::string> kShapeWords
    = { "highway_bifurcation_left", "highway_bifurcation_right", "straight_ahead_not_right",
          "left_not_straight_ahead", "right_not_straight_ahead", "straight_ahead_not_left", "Left", "Right",
          "slight_left_not_slight_right", "slight_right_not_slight_left", "approaching_destination" };
// Keys that need a phrase whether or not a sentence names them. EveryKeyHasItsPhrase adds them by
// hand and also expects the wave tool to list them.
const std::vector<std::string> kFixedKeys = { "Beep", "Attention", "DestinationInPedestrianZone", "lauter",
    "leiser", "TMCOnRoute", "TrafficJamCollideWithRoute" };

using Values = std::vector<std::string>;
// The conditions each manoeuvre's values are answered for, and the values the
// junction analysis gives them.
const std::map<std::string, std::vector<std::pair<std::string, Values>>> kConditions = {
    { "T_Street", { { "Relative_Direction_Of_TS", { "Left", "Right" } } } },
    { "Bifurcation",
        { { "Relative_Direction_Of_TS", { "Left", "Right" } },
            { "ForkType", { "Simple_Fork", "Multiple_Fork" } } } },
    { "HighwayCrossings1",
        { { "Bifurcation", { "Yes", "No" } }, { "Kind_Of_TS", { "Highway", "ConnectingHighway" } },
            { "Relative_Direction_Of_TS", { "Left", "Right" } } } },
    { "HighwayCrossings2",
        { { "Bifurcation", { "Yes", "No" } }, { "Kind_Of_TS", { "Highway", "ConnectingHighway" } },
            { "General_Direction_Of_TS", { "Left", "StraightAhead", "Right" } },
            { "Relative_Direction_Of_TS", { "Left", "Right" } } } },
    { "LeavingHighway", { { "Relative_Direction_Of_TS", { "Left", "Right" } } } },
    { "Look_Like_Bifurcation",
        { { "SI_Of_TS_Compared_To_Other_Streets", { "Higher", "Lower", "Equal" } },
            { "TS_Has_Bigger_Angle_To_SAD", { "True", "False" } },
            { "Relative_Direction_Of_TS", { "Left", "Right" } } } },
    { "Roundabouts",
        { { "More_Than_4Exits", { "True" } }, { "TS_Is_Part_Of_Roundabout", { "True", "False" } } } },
    { "UTurn",
        { { "TS_Is_DeadEndStreet", { "True", "False" } }, { "DrivingSide_Of_Road", { "Left", "Right" } } } },
    { "Destination",
        { { "Kind_Of_Approaching_Destination",
            { "Last_Item_Of_Route_Result", "IS_Is_Part_Of_DS", "Other_OS_Part_Of_DS", "Approaching",
                "TS_Is_Part_Of_Roundabout" } } } },
    { "Geometric_Setting_1",
        { { "Angle_Of_TS_Is_Within_GS1Range", { "True", "False" } },
            { "SI_Of_TS_Compared_To_Other_Streets", { "Higher", "Lower" } } } },
    { "Geometric_Setting_2",
        { { "Angle_Of_TS_Is_Within_GS2Range", { "True", "False" } },
            { "SI_Of_TS_Compared_To_Other_Streets", { "Higher", "Lower" } } } },
    { "Geometric_Setting_3", { { "Absolute_Direction_Of_TS_Is_StraightAhead", { "True", "False" } } } },
    { "Priority_Manoeuvre",
        { { "StreetType", { "A", "B", "S" } }, { "TS_Is_PriorityStreet", { "True", "False" } },
            { "Absolute_Direction_Of_TS_Is_StraightAhead", { "True", "False" } } } },
    { "driverRequest",
        { { "StreetType", { "A", "B", "S" } }, { "RN_Changes", { "Yes", "No" } },
            { "IsDistanceMoreThanRange", { "Yes", "No" } } } },
};

// Every combination of the values of a condition list.
std::vector<std::map<std::u16string, std::u16string>> combinations(
    const std::vector<std::pair<std::string, Values>>& conditions)
{
    // Starts with one empty map, because each round extends the maps it finds and from none it
    // could build none. An empty condition list thus gives one empty combination.
    std::vector<std::map<std::u16string, std::u16string>> out(1);
    for (const auto& [name, values] : conditions) {
        std::vector<std::map<std::u16string, std::u16string>> next;
        for (const auto& partial : out)
            for (const std::string& v : values) {
                // Each value needs its own copy of the partial map, or the values of one condition
                // would overwrite each other.
                auto m = partial;
                m[platform::fromUtf8(name)] = platform::fromUtf8(v);
                next.push_back(std::move(m));
            }
        // The extended maps become the input of the next condition, so the size multiplies. For
        // Bifurcation it goes 1, 2, 4; for HighwayCrossings2 it goes 1, 2, 4, 12, 24.
        out.swap(next);
    }
    return out;
}

std::u16string u16(const std::string& s) { return platform::fromUtf8(s); }

// The phrase list of a language: key to text.
std::map<std::string, std::string> phrases(const std::string& name)
{
    // Splits at the first tab, so a text may contain further tabs. Lines without a tab are
    // skipped, and a repeated key keeps its last text. The tests ask only whether a key is
    // present, never what its text says.
    std::map<std::string, std::string> out;
    std::istringstream in(readHost(kData + "/speech/" + name));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

// A key spoken from the key itself: digits, or one letter, optionally in the
// closing form.
bool spokenFromKey(std::string key)
{
    // The ending is cut only when something stands in front of it. "12 geschlossen" becomes "12"
    // and passes, "A geschlossen" becomes "A" and passes, while "B27" is neither one letter nor
    // all digits and so needs an entry in the phrase list.
    const std::string closing = " geschlossen";
    if (key.size() > closing.size() && key.compare(key.size() - closing.size(), closing.size(), closing) == 0)
        key.resize(key.size() - closing.size());
    // all_of is true for an empty range, so without this test an empty key would count as digits.
    if (key.empty())
        return false;
    // The cast matters because isalpha is undefined for negative values, which a plain char can
    // hold for bytes from 0x80 up.
    if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0])))
        return true;
    return std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Adds one loader to the shared fixture. It copies a variant to the device root, overlay rows in
// front, and loads it with the language column and guidance kind the test asks for.
class GuidanceContentTest : public GuidanceFixture {
protected:
    // Writes a configuration as a folder of the device root and loads it.
    AdvisorTablesPtr load(const std::string& variant, std::uint32_t column, std::uint32_t kind)
    {
        // One folder per variant (\cfgbase, \cfgfse, \cfgfoot), so variants do not overwrite each
        // other inside one test. Loading the same variant again rewrites the same bytes.
        const std::u16string folder = u"\\cfg" + u16(variant.empty() ? "base" : variant);
        const std::string hostFolder = host(folder);
        std::filesystem::create_directories(hostFolder + "/ConfigFiles");
        for (const std::string& name : kConfigFiles)
            writeHost(hostFolder + "/" + name, merged(variant, name));
        // The configuration is one instance shared by the process. The reset makes this load start
        // afresh instead of from the tables of the previous variant, column or kind.
        AdvisorConfig::resetForTests();
        SpeechOptions options;
        options.languageCode = column;
        options.guidanceKind = kind;
        // The flags follow the variant, so the overlay rows and the option that belongs to them
        // are tested together. The base runs with both off.
        options.beepFlag = variant == "fse";
        options.footFlag = variant == "foot";
        return AdvisorConfig::instance().load(folder, options);
    }
};

// Counts the rows of each file twice, once directly from the bytes and once through the CSV
// stream, and expects the same number. A difference means the reader dropped, split or joined a
// row. The overlays are checked as separate files here, before merged puts them in front of a base
// file.
TEST_F(GuidanceContentTest, EveryFileReadsWhole)
{
    std::vector<std::string> files;
    for (const std::string& name : kConfigFiles)
        files.push_back("config/" + name);
    for (const char* name : { "fse/SOA.csv", "foot/SOA.csv", "foot/SOD.csv" })
        files.push_back(name);
    std::filesystem::create_directories(host(u"\\raw"));
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string bytes = readHost(kData + "/" + file);
        // Also catches a file that could not be opened, since readHost returns nothing for it. The
        // loop below would otherwise pass over it with zero lines.
        ASSERT_FALSE(bytes.empty());
        std::size_t lines = 0;
        std::size_t records = 0;
        std::size_t start = 0;
        while (start < bytes.size()) {
            const std::size_t lf = bytes.find('\n', start);
            ASSERT_NE(lf, std::string::npos) << "last line without CR LF";
            // Has to come before the look at lf - 1. With lf equal to start, that index would fall
            // on the previous line's LF, or wrap around at the start of the file.
            ASSERT_GT(lf, start) << "LF without CR";
            ASSERT_EQ(bytes[lf - 1], '\r') << "line " << lines + 1;
            // The length leaves out the CR: for "ab" followed by CR LF, start is 0, lf is 3 and
            // the line is 2 long. A CR found in the remainder is a stray one.
            const std::string line = bytes.substr(start, lf - 1 - start);
            EXPECT_EQ(line.find('\r'), std::string::npos);
            EXPECT_EQ(line.find('\t'), std::string::npos);
            // Read as unsigned char, because as a signed char each byte from 0x80 up would be
            // negative and fail the lower bound. The test refuses control characters, DEL and the
            // five bytes that Windows-1252 leaves unassigned.
            for (unsigned char c : line)
                EXPECT_TRUE(
                    c >= 0x20 && c != 0x7F && c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D)
                    << "byte " << int(c) << " in line " << lines + 1;
            // Only the first character decides. A row with a space in front of its # counts as a
            // record, and the reader has to agree.
            if (!line.empty() && line[0] != '#' && line[0] != ';')
                ++records;
            ++lines;
            start = lf + 1;
        }
        // Each file is read under the same short name, so its own name plays no part in the
        // reading. The stream goes out of scope at the end of the pass, before the next file is
        // written over this one.
        writeHost(host(u"\\raw\\x"), bytes);
        std::unique_ptr<AdvisorCsvStream> stream = AdvisorConfig::openFile(u"\\raw\\", u"x");
        ASSERT_TRUE(stream);
        std::size_t read = 0;
        // The text "EOF" is the reader's end mark, not a row, so it is not counted.
        while (ReadAdvisorCsvRecord(*stream) != "EOF")
            ++read;
        EXPECT_EQ(read, records);
    }
}

// Adds up, for each whole degree from -180 to 180, how many of the eight turn classes claim it.
// Zero means a gap between two classes and two means an overlap; both fail with the angle in the
// message.
TEST_F(GuidanceContentTest, EveryWholeAngleFallsIntoOneClass)
{
    const AdvisorTablesPtr t = load("", 0, 0);
    ASSERT_TRUE(t);
    // Reports a key that is absent but still returns 0, so the test goes on and names each bad key
    // in one run. Text that is not a number also reads as 0.
    auto limit = [&](const char* key) {
        const auto it = t->general().find(u16(key));
        EXPECT_NE(it, t->general().end()) << key;
        return it == t->general().end() ? 0 : std::atoi(platform::toUtf8(it->second).c_str());
    };
    const char* right[] = { "StraightAhead", "SlightRight", "ToTheRight", "HardRight" };
    const char* left[] = { "HardLeft", "ToTheLeft", "SlightLeft" };
    for (int a = -180; a <= 180; ++a) {
        int classes = 0;
        // Each comparison adds 0 or 1. On the right side the angles are positive and min is the
        // lower bound.
        for (const char* c : right)
            classes += limit((std::string("minAngle") + c).c_str()) <= a
                && a <= limit((std::string("maxAngle") + c).c_str());
        // On the left the angles are negative and min and max go by the size of the turn, so max
        // is the lower bound. With limits of, say, min -10 and max -44, the angle -30 counts
        // because -44 <= -30 <= -10.
        for (const char* c : left)
            classes += limit((std::string("maxAngle") + c).c_str()) <= a
                && a <= limit((std::string("minAngle") + c).c_str());
        // Turning back lies across the jump from 180 to -180, so its two ends are joined with "or"
        // instead of forming one interval. The whole condition is evaluated before the addition
        // and adds at most 1.
        classes += a <= limit("minAngleReturn") || a >= limit("maxAngleReturn");
        EXPECT_EQ(classes, 1) << "angle " << a;
    }
    // A geometric right angle reads 89 or -91: both are plain turns.
    EXPECT_GE(89, limit("minAngleToTheRight"));
    EXPECT_LE(-91, limit("minAngleToTheLeft"));
    // The returned values are ignored: these keys only have to exist, and the expectation inside
    // limit does the checking.
    for (const char* key : { "minAngleGS1", "maxAngleGS1", "minAngleGS2", "maxAngleGS2", "T-Street_Angle",
             "LookLikeBifurcation_AngleRange_From", "LookLikeBifurcation_AngleRange_To",
             "LookLikeBifurcation_AngleInBetween", "SpeedIndexTolerance", "MaxDist", "Country", "IdleTimeA",
             "IdleTimeB", "IdleTimeS" })
        limit(key);
    EXPECT_EQ(platform::toUtf8(t->general().at(u"SignPostInfo")), "yes");
    EXPECT_EQ(platform::toUtf8(t->general().at(u"Crossings")), "2");
    for (const char* country :
        { "Austria", "Belgium", "Canada", "Denmark", "Finland", "France", "Greece", "Vatican", "Ireland",
            "Italy", "Liechtenstein", "Luxembourg", "Monaco", "Netherlands", "Norway", "Poland", "Portugal",
            "SanMarino", "Spain", "Sweden", "Switzerland", "Turkey", "England", "USA", "Germany" }) {
        const std::string c = country;
        // Of the 25 countries only these two are expected to drive on the left. A country added to
        // the list is expected on the right unless it is named here as well.
        const bool leftSide = c == "England" || c == "Ireland";
        EXPECT_EQ(platform::toUtf8(t->general().at(u16(c + ".Drivingside"))), leftSide ? "Left" : "Right");
        EXPECT_FALSE(t->general().at(u16(c + ".RoadA")).empty()) << c;
        EXPECT_FALSE(t->general().at(u16(c + ".RoadB")).empty()) << c;
    }
}

// Puts every combination of the listed values through the decision tables and follows each answer
// to its sentences. An answer is "NoAdvice", a kind such as "Turn", or a kind with a shape behind
// a plus sign. It runs for all three variants in both language columns, as an overlay or a column
// could lack a sentence.
TEST_F(GuidanceContentTest, EveryDecisionLeadsToSentences)
{
    for (const char* variant : kVariants)
        for (std::uint32_t column : { 0U, 1U }) {
            SCOPED_TRACE(std::string(variant) + " column " + std::to_string(column));
            const AdvisorTablesPtr t = load(variant, column, 0);
            ASSERT_TRUE(t && t->hasDecisionTables());
            const AdvisorTextMap& s = t->sentences();
            // Together with the lookup by name below, the equal count shows that the configuration
            // holds no decision table that kConditions leaves untested.
            EXPECT_EQ(t->decisionTables().size(), kConditions.size());
            for (const auto& [module, conditions] : kConditions) {
                std::vector<std::u16string> names;
                for (const auto& c : conditions)
                    names.push_back(u16(c.first));
                // Compares ordered lists, so the conditions in kConditions have to stand in the
                // same order as in the table.
                EXPECT_EQ(FindDecisionRules(t->decisionTables(), u16(module)), names) << module;
                for (const auto& values : combinations(conditions)) {
                    const std::string result = platform::toUtf8(
                        DecisionTable::evaluate(t->decisionTables(), PendingJunction(u16(module), values)));
                    ASSERT_FALSE(result.empty()) << module;
                    // Silence is a valid answer and has no sentences to look for. An empty answer
                    // is not, and has already ended the test.
                    if (result == "NoAdvice")
                        continue;
                    const std::size_t plus = result.find('+');
                    // Without a plus sign, plus is npos and substr returns the whole answer.
                    // "KeepLeft+Left" would give the kind "KeepLeft" and the shape "Left".
                    const std::string kindName = result.substr(0, plus);
                    if (plus != std::string::npos) {
                        EXPECT_NE(std::find(kShapeWords.begin(), kShapeWords.end(), result.substr(plus + 1)),
                            kShapeWords.end())
                            << result;
                    }
                    // Answers of driverRequest are sentence keys as they stand, without a phase
                    // ending, so the phase check below does not apply to them.
                    if (module == "driverRequest") {
                        EXPECT_TRUE(s.count(u16(kindName))) << kindName;
                        continue;
                    }
                    // Each kind needs all five forms, for example Turn.A1 up to Turn.Static,
                    // whichever combination led to it.
                    for (const char* phase : { ".A1", ".A2a", ".A2b", ".A3", ".Static" })
                        EXPECT_TRUE(s.count(u16(kindName + phase))) << kindName << phase;
                }
            }
            for (const char* key : { "DestinationAdvice", "AppendingDestinationAdvice", "ShortCA", "NormalCA",
                     "SOA.IdleTime.NoRN.A1", "SOA.IdleTime.TypeAB.NoChangeOfRN.A1", "DI_stay", "DI_onto",
                     "FollowKilometres", "FollowMiles" })
                EXPECT_TRUE(s.count(u16(key))) << key;
            for (const char* word : { "StraightAhead", "SlightLeft", "Left", "HardLeft", "SlightRight",
                     "Right", "HardRight", "UTurn" }) {
                // Each direction word is needed twice, plain and with "Priority" in front, as in
                // Left and PriorityLeft.
                EXPECT_TRUE(s.count(u16(word))) << word;
                EXPECT_TRUE(s.count(u"Priority" + u16(word))) << word;
            }
            EXPECT_NE(platform::toUtf8(s.at(u"Arrive.A3")).find('@'), std::string::npos);
            // The at sign ends the leg where it is spoken: the announcements
            // before the destination must not carry it.
            for (const char* phase : { "Arrive.A1", "Arrive.A2a", "Arrive.A2b" })
                EXPECT_EQ(platform::toUtf8(s.at(u16(phase))).find('@'), std::string::npos) << phase;
        }
}

// Checks for each variant and guidance kind that the distances of a manoeuvre do not grow from d1
// to d3, and that the rounded text of a distance is itself a key of the sentence table. Odd kinds
// are imperial and use language column 1.
TEST_F(GuidanceContentTest, DistancesAndSpokenDistances)
{
    for (const char* variant : kVariants)
        for (std::uint32_t kind = 0; kind < 6; ++kind) {
            SCOPED_TRACE(std::string(variant) + " kind " + std::to_string(kind));
            const AdvisorTablesPtr t = load(variant, kind % 2, kind);
            ASSERT_TRUE(t);
            const AdvisorTextMap& d = t->distances();
            const bool imperial = kind % 2 == 1;
            // An absent key gives -1, so the order check on the three distances fails for it too.
            // An empty value reads as 0 but is reported here.
            auto value = [&](const std::string& key) {
                const auto it = d.find(u16(key));
                EXPECT_TRUE(it != d.end() && !it->second.empty()) << key;
                return it == d.end() ? -1 : std::atoi(platform::toUtf8(it->second).c_str());
            };
            auto spoken = [&](int metres) {
                const std::u16string text = formatDistanceRounded(metres, imperial, false);
                EXPECT_TRUE(t->sentences().count(text)) << platform::toUtf8(text);
            };
            for (const std::string& m : kManoeuvres)
                for (const std::string& type : kStreetTypes) {
                    const std::string key = "SOD." + m + "." + type;
                    const int d1 = value(key + ".d1");
                    const int d2 = value(key + ".d2");
                    const int d3 = value(key + ".d3");
                    EXPECT_TRUE(d1 >= d2 && d2 >= d3 && d3 >= 0) << key;
                    spoken(d1);
                    // Tries each metre from d3 to d2, since any of them may round to a text the
                    // table lacks, whereas d1 is tried only at its own value. If d3 were above d2
                    // the loop would not run, but the order check has reported that by then.
                    for (int m2 = d3; m2 <= d2; ++m2)
                        spoken(m2);
                }
            for (char a : std::string("ABS"))
                for (char b : std::string("ABS")) {
                    const std::string pair = std::string(1, a) + "2" + b;
                    EXPECT_LE(value(pair + ".ShortDBA"), value(pair + ".NormalDBA")) << pair;
                }
        }
    // Kinds 2 and 3 repeat kinds 0 and 1.
    const std::string sod = readHost(kData + "/config/SOD.csv");
    std::istringstream in(sod);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        // getline stops at the LF and leaves the CR, which is cut here. The empty-line test above
        // keeps the subtraction from wrapping.
        std::istringstream fields(line.substr(0, line.size() - 1));
        for (std::string v; std::getline(fields, v, ';');)
            f.push_back(v);
        // Field 0 is the key and field n + 1 belongs to kind n. Splitting this way yields no last
        // field when a row ends in a semicolon, so an empty seventh value shows up as a count of
        // 6.
        ASSERT_EQ(f.size(), 7U) << line;
        EXPECT_EQ(f[3], f[1]) << line;
        EXPECT_EQ(f[4], f[2]) << line;
    }
}

// Gathers the keys from the brackets in the sentences, from the number markers and from the fixed
// list. It then holds them against the keys the wave tool collects and against the phrase list of
// the language. Keys are pooled over all variants, because one phrase list per language serves
// them all.
TEST_F(GuidanceContentTest, EveryKeyHasItsPhrase)
{
    for (std::uint32_t column : { 0U, 1U }) {
        const std::map<std::string, std::string> list = phrases(column == 0 ? "german.txt" : "english.txt");
        std::set<std::string> keys;
        for (const char* variant : kVariants) {
            const AdvisorTablesPtr t = load(variant, column, 0);
            ASSERT_TRUE(t);
            for (const auto& [key, value] : t->sentences()) {
                // Number patterns are spoken only through the markers below.
                if (key.find_first_not_of(u"xz0") == std::u16string::npos)
                    continue;
                const std::string v = platform::toUtf8(value);
                // Takes each bracketed key in turn: "[a] [b]" gives a, then b. A bracket left open
                // ends the test with the sentence in the message.
                for (std::size_t open = v.find('['); open != std::string::npos;
                     open = v.find('[', open + 1)) {
                    const std::size_t close = v.find(']', open);
                    ASSERT_NE(close, std::string::npos) << v;
                    keys.insert(v.substr(open + 1, close - open - 1));
                }
            }
            // Speaks each number from 0 to 9999 in both marker forms, with and without the letter,
            // last in the sentence and with more speech behind it. That makes 80,000 texts per
            // variant, so added suffixes or tails lengthen the test noticeably.
            for (int n = 0; n <= 9999; ++n)
                for (const char* suffix : { "", "a" })
                    for (const char* tail : { "", " [x]" }) {
                        for (const std::string& marker :
                            { "#AB" + std::to_string(n) + suffix + "#", "(" + std::to_string(n) + ")" }) {
                            // The x on either side only gives the number neighbours. It comes out
                            // as a key of its own and is removed after the loops.
                            std::u16string text = u"[x] " + u16(marker) + u16(tail);
                            SpokenAdviceText(t->sentences(), text);
                            // The last four characters are the ".wav" ending, so what remains is
                            // the key.
                            for (const std::u16string& name : sentenceWaveNames(text))
                                keys.insert(platform::toUtf8(name.substr(0, name.size() - 4)));
                        }
                    }
        }
        keys.erase("x");
        keys.insert(kFixedKeys.begin(), kFixedKeys.end());
        // The keys mkwaves --keys lists (and speaks) are these, no fewer.
        std::set<std::string> listed;
        // The set collects over all three variants. The loaded tables are a temporary that lives
        // until the call returns, so the reference to their sentences holds just long enough.
        for (const char* variant : kVariants)
            mkguidance::collectWaveKeys(load(variant, column, 0)->sentences(), listed);
        for (const std::string& key : keys)
            EXPECT_TRUE(listed.count(key)) << "column " << column << ": mkwaves misses " << key;
        // After the one-way comparison the tool's own keys join in, so a key that only the tool
        // lists also needs a valid file name and a phrase.
        keys.insert(listed.begin(), listed.end());
        for (const std::string& key : keys) {
            EXPECT_TRUE(isPlainWaveName(u16(key + ".wav"))) << key;
            // A key doubles as the name of a wave file, hence the narrow set of characters.
            EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '-';
            })) << key;
            EXPECT_TRUE(spokenFromKey(key) || list.count(key))
                << "column " << column << ": no phrase for " << key;
        }
        for (const std::string& key : kFixedKeys)
            EXPECT_TRUE(list.count(key)) << key;
    }
}

// The sentences of every advice kind and street type while approaching, as
// the player would hear them: every key is known and the phases come in order.
TEST_F(GuidanceContentTest, SentenceWalk)
{
    // Thirteen kinds times six street types give 78 walks for each loaded configuration. A kind
    // added to the decision tables is walked only once it is listed here.
    const std::set<std::string> kinds
        = { "Turn", "TStreet", "KeepLeft", "KeepRight", "HighwayKeepLeft", "HighwayKeepRight", "ExitLeft",
              "ExitRight", "Roundabout", "TurnAround", "TurnAroundDeadEnd", "Arrive", "PriorityTurn" };
    for (std::uint32_t column : { 0U, 1U }) {
        const std::map<std::string, std::string> list = phrases(column == 0 ? "german.txt" : "english.txt");
        for (const char* variant : kVariants)
            for (std::uint32_t kind : { 0U, 1U }) {
                const AdvisorTablesPtr t = load(variant, column, kind);
                ASSERT_TRUE(t);
                int spokenSentences = 0;
                for (const std::string& adviceKind : kinds)
                    for (const std::string& type : kStreetTypes) {
                        SCOPED_TRACE(std::string(variant) + " " + adviceKind + " " + type + " column "
                            + std::to_string(column) + " kind " + std::to_string(kind));
                        // Arrivals use the distances of Destination; the other kinds all borrow
                        // those of T_Street.
                        const std::string manoeuvre = adviceKind == "Arrive" ? "Destination" : "T_Street";
                        const int d1 = std::atoi(
                            platform::toUtf8(t->distances().at(u16("SOD." + manoeuvre + "." + type + ".d1")))
                                .c_str());
                        SentenceBuilder builder;
                        builder.setConfig(t);
                        SpeechOptions options;
                        options.languageCode = column;
                        options.guidanceKind = kind;
                        builder.setOptions(options);
                        AdviceEntry r;
                        r.setAdviceText(u16(adviceKind));
                        copyAdviceText(r.textBlock.manoeuvreName, u16(manoeuvre));
                        copyAdviceText(r.textBlock.streetType, u16(type));
                        copyAdviceText(r.textBlock.nextDirection, u"Left");
                        // Ahead and before carry the same number, so the walk describes a road
                        // that keeps its number.
                        copyAdviceText(r.textBlock.routeNumberAhead, u"B27");
                        copyAdviceText(r.textBlock.previousRouteNumber, u"B27");
                        r.textBlock.exitNumber = 3;
                        r.textBlock.itemIndex = 1;
                        r.textBlock.lengthSinceAdvice = static_cast<std::uint32_t>(d1 + 100);
                        int lastPhase = -1;
                        // Starts 100 above d1 and comes down in steps of 10, so with d1 at 500
                        // there are 61 positions, 600 to 0. The counter is signed because the loop
                        // ends by falling below zero.
                        for (int dist = d1 + 100; dist >= 0; dist -= 10) {
                            // Each position works on a fresh copy of the template, because build
                            // puts its sentence into the entry and the next step would otherwise
                            // start from that text.
                            AdviceEntry e = r;
                            e.distanceToManoeuvre = static_cast<std::uint32_t>(dist);
                            AdviceEntryList entries;
                            entries.append(e);
                            builder.build(entries, false);
                            AdviceEntry out;
                            entries.get(0, out);
                            std::u16string text = out.adviceText;
                            if (text.empty())
                                continue;
                            ++spokenSentences;
                            // The at sign ends what is spoken.
                            const std::size_t at = text.find(u'@');
                            if (at != std::u16string::npos)
                                text.resize(at);
                            // Rewrites the text in place and has to run before the wave names are
                            // taken, since number markers become keys only here.
                            SpokenAdviceText(t->sentences(), text);
                            const std::string said = platform::toUtf8(text);
                            // Within d3 the phase is 2. Farther out the text decides: "in " in
                            // front of a distance gives 1, anything else 0. A sentence without a
                            // distance after one with it would drop from 1 to 0 and fail the
                            // comparison below.
                            const int phase
                                = dist <= std::atoi(platform::toUtf8(
                                      t->distances().at(u16("SOD." + manoeuvre + "." + type + ".d3")))
                                                        .c_str())
                                ? 2
                                : (said.find("in ") != std::string::npos ? 1 : 0);
                            EXPECT_GE(phase, lastPhase) << said;
                            lastPhase = phase;
                            const std::vector<std::u16string> names = sentenceWaveNames(text);
                            EXPECT_FALSE(names.empty()) << said;
                            for (const std::u16string& name : names) {
                                const std::string key = platform::toUtf8(name.substr(0, name.size() - 4));
                                EXPECT_TRUE(spokenFromKey(key) || list.count(key)) << key << " in " << said;
                            }
                        }
                        // lastPhase stays at -1 if the whole walk was silent, so this also catches
                        // a kind that is never spoken.
                        EXPECT_EQ(lastPhase, 2) << "no sentence at the manoeuvre";
                    }
                EXPECT_GT(spokenSentences, 0);
            }
    }
}

} // namespace
