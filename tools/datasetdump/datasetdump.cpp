// datasetdump FOLDER [--language N] [--element ID [--word HEX]] [--postal PREFIX]
// Opens the dataset tables of a map folder and prints what they hold.
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/datasettables.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

const char* const kUsage
    = "usage: datasetdump FOLDER [--language N] [--element ID [--word HEX]] [--postal PREFIX]\n";

std::string utf8(const std::u16string& text) { return platform::toUtf8(text); }

// Accepts the text only when strtoull consumes all of it and the value fits 32 bits; on failure
// out keeps its old value. With base 0 the prefix picks the radix, so "0x1F" gives 31 and "010"
// gives 8, while base 16 reads "1F" with or without the 0x.
bool parseNumber(const char* text, int base, std::uint32_t& out)
{
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, base);
    // strtoull takes a minus sign and wraps the result: "-18446744073709551615" comes back as 1
    // and would pass the range test, hence the separate check for '-'.
    if (!*text || *end || errno || v > 0xFFFFFFFFull || *text == '-')
        return false;
    out = std::uint32_t(v);
    return true;
}

// A negative layout means the table has none to show. A closed table prints 0 records without
// being asked for its count, and no layout either.
void tableLine(const char* name, const FsrTable& table, int layout = -1)
{
    std::printf("%s\t%s\t%" PRIu32, name, table.isOpen() ? "open" : "closed",
        table.isOpen() ? table.recordCount() : 0);
    if (layout >= 0 && table.isOpen())
        std::printf("\tlayout %d", layout);
    std::printf("\n");
}

void fileLine(const char* name, bool open) { std::printf("%s\t%s\n", name, open ? "open" : "closed"); }

// Coordinates from the tables print with five decimals, the map's own
// resolution (1e-5 degree), so two points a metre apart print apart.
void printBox(const FloatBox& b)
{
    std::printf(
        "%.5f,%.5f,%.5f,%.5f", double(b.lowerX), double(b.lowerY), double(b.upperX), double(b.upperY));
}

void members(const DatasetTables& t)
{
    tableLine("Cookie2AreaId.fsr", t.areaCookies());
    tableLine("Cookie2Plz.fsr", t.plzCookies());
    tableLine("EAreaI.fsr", t.areaIndex(), int(t.areaIndexLayout()));
    fileLine("EAreaP.fsr", t.areaPointsLoaded());
    tableLine("ETypeI.fsr", t.typeIndex());
    fileLine("ETypeP.fsr", t.typePointsLoaded());
    tableLine("EntryPoints.fsr", t.entryPoints());
    tableLine("HouseNumbers.fsr", t.houseNumbers());
    tableLine("Countries.fsr", t.countries());
    tableLine("FederalStates.fsr", t.federalStates());
    tableLine("AllCitiesByName.fsr", t.allCitiesByName());
    tableLine("CitiesByName.fsr", t.citiesByName());
    tableLine("AllCitiesByCountry.fsr", t.allCitiesByCountry());
    tableLine("CitiesByCountry.fsr", t.citiesByCountry());
    tableLine("CitiesByCountryFederalStates.fsr", t.citiesByCountryState());
    tableLine("GlobalPois.fsr", t.globalPois());
    tableLine("PLZes.fsr", t.postalCodes(), int(t.postalCodeLayout()));
    // tableLine takes an FsrTable, so the two .fsx tables write the same name, state and count
    // columns by hand; keep the formats in step.
    std::printf("SignpostInfo.fsx\t%s\t%" PRIu32 "\n", t.signpostInfo().isOpen() ? "open" : "closed",
        t.signpostInfo().isOpen() ? t.signpostInfo().recordCount() : 0);
    fileLine("EAreaI.tre", t.areaTree().isOpen());
    fileLine("NAreaI.tre", t.nameAreaTree().isOpen());
    std::printf("ADAS.fsx\t%s\t%" PRIu32 "\n", t.adas().isOpen() ? "open" : "closed",
        t.adas().isOpen() ? t.adas().recordCount() : 0);
    tableLine("Cookie2Country.fsr", t.countryCookies());
    fileLine("house-number index", t.houseNumberIndex().isOpen());
    fileLine("map.aid", t.areaIdsLoaded());
}

// Joins one side of a street with commas, a nonzero suffix directly behind its number: 12 with
// suffix 'a' followed by a plain 14 gives "12a,14". An empty side gives "-", so the output column
// is not left blank.
std::string numbers(const HouseNumberArray& side)
{
    std::string out;
    for (const HouseNumber& h : side) {
        if (!out.empty())
            out += ",";
        out += std::to_string(h.number);
        if (h.suffix)
            out += char(h.suffix);
    }
    return out.empty() ? "-" : out;
}

// Runs the lookups for one element id and prints "-" where a lookup reports nothing, so a missing
// answer still has its line. Only the area cookie and the postal code use the word as well; the
// others go by id alone. Without --word the word is 0.
void element(DatasetTables& t, std::uint32_t id, std::uint32_t word)
{
    std::printf("element\t0x%08X\tword 0x%X\n", id, word);
    std::printf("areaCookie\t%" PRId32 "\n", t.areaCookieOf(id, word));
    std::u16string postal;
    // The condition of ?: is evaluated first, so postal is filled before utf8 reads it, and the
    // temporary string lives until printf returns.
    std::printf("postalCode\t%s\n", t.postalCodeOf(id, word, postal) ? utf8(postal).c_str() : "-");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> points;
    std::printf("entryPoints");
    // The pairs arrive as raw integers, so a value of 0x41480000 prints as 12.50000; converting it
    // as a number instead would print about a billion.
    if (t.entryPointsOf(id, points)) {
        // Each value holds the bits of a float in degrees.
        for (const auto& [a, b] : points)
            std::printf("\t%.5f,%.5f", double(std::bit_cast<float>(a)), double(std::bit_cast<float>(b)));
    } else {
        std::printf("\t-");
    }
    std::printf("\n");
    HouseNumberInfo info;
    if (t.houseNumbersOf(id, info))
        std::printf("houseNumbers\t%" PRIu32 ":%s\t%" PRIu32 ":%s\n", info.schemeSide1,
            numbers(info.side1).c_str(), info.schemeSide2, numbers(info.side2).c_str());
    else
        std::printf("houseNumbers\t-\n");
    std::printf("countryCode\t%u\n", unsigned(t.countryCodeOf(id)));
    std::vector<SignpostEntry> signs;
    if (t.signpostsOf(id, signs)) {
        for (const SignpostEntry& s : signs)
            std::printf("signpost\t%" PRIu32 "\t%s\t%s\n", s.value, s.code.c_str(), utf8(s.text).c_str());
    } else {
        std::printf("signpost\t-\n");
    }
}

// Collects the groups to ask, then walks one cursor per group and prints each code with its value
// and box. The set drops duplicates and yields the groups in ascending order, so the output comes
// group by group, starting with group 0, which is asked under every layout.
void postal(DatasetTables& t, const std::string& prefix)
{
    // Layouts 2 and 3 key the text by its group: ask each group the table holds.
    std::set<std::uint16_t> groups { 0 };
    // Below layout 2 only group 0 is asked. From layout 2 on this reads the whole table once, and
    // a record that does not decode adds no group.
    if (t.postalCodeLayout() >= 2 && t.postalCodes().isOpen()) {
        for (FsrCursor c = t.postalCodes().recordAt(0); c.valid(); c.next()) {
            PostalCodeRecord r;
            if (PostalCodeRecord::decode(c.record(), t.postalCodeLayout(), r))
                groups.insert(r.group);
        }
    }
    for (std::uint16_t group : groups) {
        PostalCodeCursorPtr cursor = t.postalCodeCursor(platform::toWide(prefix), group);
        // A null or empty cursor ends the loop before its first pass. The step sits in the loop
        // header, so the continue for a null entry below still advances the cursor.
        for (bool more = cursor && cursor->isValid(); more; more = cursor->next()) {
            PostalCodeInfoPtr info = cursor->current();
            if (!info)
                continue;
            std::printf("postal\t%s\t0x%08X\t", utf8(info->text).c_str(), info->value);
            printBox(info->box);
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Looked for ahead of all other parsing, so --help wins even beside a faulty argument, and
    // nothing is registered or opened for it.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs("  opens the dataset tables of a map folder as a map does (the folder's parent\n"
                       "  is the device root) and prints one line per table or file (name, open or\n"
                       "  closed, records), the countries of language N with their states, and the\n"
                       "  element types; --element ID adds the answers of the element lookups for\n"
                       "  that id and the stored word HEX, --postal the postal codes starting with\n"
                       "  PREFIX.\n"
                       "Exit status: 0 printed, 2 usage error or FOLDER is not a folder.\n",
                stdout);
            return 0;
        }
    }
    platform::cesfs::registerModule();
    const char* folder = nullptr;
    std::uint32_t language = 0;
    // These flags make a repeated option an error. hasLanguage serves nothing else: without
    // --language the queries below simply run with language 0.
    bool hasLanguage = false, hasElement = false, hasWord = false, hasPostal = false;
    std::uint32_t id = 0, word = 0;
    std::string prefix;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool value = i + 1 < argc;
        // The number is parsed inside the condition, so a missing, repeated or unreadable value
        // falls through to the usage error at the end of the chain. The limit of 0xFFFF keeps the
        // later cast to uint16_t from cutting the number: 65536 would otherwise turn into language
        // 0.
        if (arg == "--language" && value && !hasLanguage && parseNumber(argv[i + 1], 10, language)
            && language <= 0xFFFF) {
            hasLanguage = true;
            ++i;
        } else if (arg == "--element" && value && !hasElement && parseNumber(argv[i + 1], 0, id)) {
            hasElement = true;
            ++i;
        } else if (arg == "--word" && value && !hasWord && parseNumber(argv[i + 1], 16, word)) {
            hasWord = true;
            ++i;
        } else if (arg == "--postal" && value && !hasPostal) {
            hasPostal = true;
            prefix = argv[++i];
        } else if (!folder && !arg.starts_with("--")) {
            // Only the first argument without leading dashes becomes the folder; a second one ends
            // in the usage error.
            folder = argv[i];
        } else {
            return tools::usageError("datasetdump", kUsage, "%s",
                tools::argumentFault(argc, argv, i,
                    { { "--language", 1 }, { "--element", 1 }, { "--word", 1 }, { "--postal", 1 } })
                    .c_str());
        }
    }
    if (!folder)
        return tools::usageError("datasetdump", kUsage, "missing FOLDER");
    if (hasWord && !hasElement)
        return tools::usageError("datasetdump", kUsage, "--word: needs --element");
    std::error_code ec;
    const std::filesystem::path host = std::filesystem::absolute(folder, ec);
    // A path that cannot be made absolute counts as Unreadable and is reported as "not a folder",
    // as is a plain file; only Missing has its own message.
    const tools::HostKind kind = ec ? tools::HostKind::Unreadable : tools::hostKind(host.string());
    if (kind != tools::HostKind::Folder) {
        std::fprintf(stderr, "datasetdump: %s: %s\n", folder,
            kind == tools::HostKind::Missing ? "no such folder" : "not a folder");
        return 2;
    }
    // Makes the folder's parent the device root and receives the folder's device path, which the
    // tables need below; it has to succeed before anything is opened.
    std::u16string device;
    if (!tools::useFileFolderAsRoot(host.string(), device)) {
        std::fprintf(stderr, "datasetdump: %s: the name cannot be used on the device\n", folder);
        return 2;
    }

    BlockCacheHandle cache = BlockCache::create(1024);
    DatasetTables tables(cache);
    // The path handed over is the base name "map" inside the folder, not the folder itself. Tables
    // that stay closed do not stop the run: members prints them as closed and the exit status is
    // still 0.
    tables.open(device + u"\\map", true);
    members(tables);
    std::printf("oldLayout\t%d\n", tables.oldLayout() ? 1 : 0);
    std::printf("signpostsLoaded\t%d\n", tables.signpostsLoaded() ? 1 : 0);
    std::printf("houseNumberSource\t%u\n", unsigned(tables.houseNumberSource()));
    // States are asked for by the code of the country just printed, so each country line is
    // followed directly by its own states, in the same language.
    for (const CountryInfoPtr& country : tables.queryCountries(nullptr, std::uint16_t(language))) {
        std::printf("country\t%u\t%s\t%s\n", unsigned(country->code()), utf8(country->name()).c_str(),
            utf8(country->nativeName()).c_str());
        for (const FederalStateInfoPtr& state :
            tables.queryFederalStates(nullptr, country->code(), std::uint16_t(language)))
            std::printf("state\t0x%04X\t%s\t%s\n", unsigned(state->code()), utf8(state->name()).c_str(),
                utf8(state->nativeName()).c_str());
    }
    // A null list prints no type lines and is not an error.
    if (ElementTypeListPtr types = tables.listElementTypes()) {
        for (bool more = types->isValid(); more; more = types->next())
            std::printf("type\t%" PRId32 "\t%s\n", types->current(),
                utf8(tables.typeName(std::uint16_t(types->current()))).c_str());
    }
    // The optional answers come last, so the lines before them are the same with or without
    // --element and --postal.
    if (hasElement)
        element(tables, id, word);
    if (hasPostal)
        postal(tables, prefix);
    tables.close();
    std::fflush(stdout);
    return 0;
}
