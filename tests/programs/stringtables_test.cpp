// The shipped language tables against the code of both programs. The code
// names every string number as a constant (IDS_… or k…String, k…Strings);
// the numbers are read from those declarations in the sources, so a text
// the code asks for cannot be missing from a table, a table cannot keep a
// text that nothing shows, and the English and German tables hold the same
// numbers with the same conversions.
#include "app/programtexts.h"
#include "testsupport/platform/sourcedir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// number -> text; a line that is not "number<TAB>text" or repeats a number
// is reported.
std::map<int, std::string> readTable(const fs::path& path)
{
    std::map<int, std::string> table;
    std::istringstream in(readFile(path));
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        const std::size_t tab = line.find('\t');
        const bool numbered
            = tab != std::string::npos && tab > 0 && line.find_first_not_of("0123456789") == tab;
        EXPECT_TRUE(numbered) << path.filename() << ":" << lineNumber << ": " << line;
        if (!numbered)
            continue;
        const int number = std::stoi(line.substr(0, tab));
        EXPECT_TRUE(table.emplace(number, line.substr(tab + 1)).second)
            << path.filename() << ": string " << number << " twice";
    }
    return table;
}

// The string numbers declared in the sources below `folders`, each with the
// file that names it. A bare number handed to a loader is reported: it
// would escape this check.
std::map<int, std::string> namedStringNumbers(const std::vector<std::string>& folders)
{
    static const std::regex declaration(
        R"(constexpr[^;={}()]*\bUINT\b[^;={}()]*\b(IDS_\w+|k\w*Strings?)\s*(\[[^\]]*\])?\s*=?\s*([^;]*);)");
    static const std::regex number(R"(\b\d+\b)");
    static const std::regex bareNumber(
        R"(loadLanguageString\(\s*\d|LoadStringW\([^,;]+,\s*\d|CMsgBoxMin\s+\w+\s*\([^,;]*,[^,;]*\b\d{2,}\b)");
    std::map<int, std::string> numbers;
    for (const std::string& folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(testsupport::sourceDir() + "/" + folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".h" && extension != ".cpp")
                continue;
            const std::string source = readFile(entry.path());
            const std::string shown = folder + "/" + entry.path().filename().string();
            EXPECT_FALSE(std::regex_search(source, bareNumber))
                << shown << " hands a loader a bare string number";
            for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it) {
                const std::string initialiser = (*it)[3];
                for (std::sregex_iterator n(initialiser.begin(), initialiser.end(), number); n != end; ++n)
                    numbers.emplace(std::stoi(n->str()), shown + " " + (*it)[1].str());
            }
        }
    }
    return numbers;
}

// Characters of a UTF-8 text.
std::size_t characters(const std::string& text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The printf conversions of a text, "%%" left out.
std::vector<std::string> conversions(const std::string& text)
{
    static const std::regex conversion(R"(%(%|[-+ #0]*\d*(\.\d+)?(hh|h|ll|l|I64)?[a-zA-Z]))");
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), conversion), end; it != end; ++it)
        if (it->str() != "%%")
            found.push_back(it->str());
    return found;
}

// A leftover identifier rather than a text: one word that runs a lower-case
// letter into an upper-case one ("BatteryState") or has an underscore.
bool looksLikeIdentifier(const std::string& text)
{
    static const std::regex identifier(R"(^[A-Za-z0-9]*([a-z][A-Z]|_)[A-Za-z0-9_]*$)");
    return std::regex_match(text, identifier);
}

struct Program {
    const char* name;
    std::vector<std::string> folders;
    const char* englishTable;
    const char* germanTable;
};

const Program kPrograms[] = {
    { "trekko", { "app", "controls", "views", "programs/trekko" }, "langENG.lng", "langGER.lng" },
    { "setting", { "setting", "programs/setting" }, "settingLangENG.lng", "settingLangGER.lng" },
};

} // namespace

TEST(StringTables, HoldEveryTextTheProgramsShowInBothLanguages)
{
    const fs::path device = testsupport::sourceDir() + "/data/device";
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const std::map<int, std::string> used = namedStringNumbers(program.folders);
        const std::map<int, std::string> english = readTable(device / program.englishTable);
        const std::map<int, std::string> german = readTable(device / program.germanTable);
        ASSERT_FALSE(used.empty());

        for (const auto& [number, where] : used) {
            EXPECT_TRUE(english.count(number) != 0)
                << where << ": string " << number << " missing in English";
            EXPECT_TRUE(german.count(number) != 0) << where << ": string " << number << " missing in German";
        }
        for (const auto& [number, text] : english) {
            EXPECT_TRUE(used.count(number) != 0)
                << "string " << number << " \"" << text << "\": nothing shows it";
            const auto other = german.find(number);
            if (other == german.end()) {
                ADD_FAILURE() << "string " << number << " is English only";
                continue;
            }
            EXPECT_EQ(conversions(text), conversions(other->second)) << "string " << number;
        }
        for (const auto& [number, text] : german)
            EXPECT_TRUE(english.count(number) != 0) << "string " << number << " is German only";

        for (const auto* table : { &english, &german }) {
            for (const auto& [number, text] : *table) {
                EXPECT_FALSE(text.empty()) << "string " << number;
                EXPECT_FALSE(looksLikeIdentifier(text)) << "string " << number << " \"" << text << "\"";
                // Loaded into buffers of 256 characters.
                EXPECT_LE(characters(text), 255u) << "string " << number;
            }
        }
    }
}

// The program counts at its start the texts its table lacks against its own
// list of them, which is the list the sources declare.
TEST(StringTables, TheNavigationProgramListsEveryTextItShows)
{
    std::set<int> named;
    for (const auto& [number, where] : namedStringNumbers(kPrograms[0].folders))
        named.insert(number);
    const std::set<int> listed(std::begin(kProgramTextNumbers), std::end(kProgramTextNumbers));
    EXPECT_EQ(listed, named);
    EXPECT_EQ(listed.size(), std::size(kProgramTextNumbers));
}

// The rules of the check itself on texts that break them.
TEST(StringTables, ConversionsAndPlaceholdersAreRecognised)
{
    EXPECT_EQ(conversions("Leg %d of %5.1f%% (%ls)"), (std::vector<std::string> { "%d", "%5.1f", "%ls" }));
    EXPECT_NE(conversions("Akku %d %%"), conversions("Battery %s %%"));
    for (const char* placeholder : { "BatteryState", "IDS_START", "poiName" })
        EXPECT_TRUE(looksLikeIdentifier(placeholder)) << placeholder;
    for (const char* text : { "GPS-Status", "3D view", "HDOP: %.1f", "OK", "<Please choose>", "1.0" })
        EXPECT_FALSE(looksLikeIdentifier(text)) << text;
}
