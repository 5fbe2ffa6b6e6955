// navcli: the navigation core's searches on a data folder as the map
// generator writes it. One result per line, tab-separated.
#include "mapdata/engine/retrievalengineimpl.h"
#include "navlib/adresssearchimpl.h"
#include "platform/text/codepage.h"
#include "tools/common/filesizelimit.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"
#include "tools/navcli/mapfolder.h"
#include "tools/navcli/mapview.h"
#include "tools/navcli/routecommands.h"
#include "tools/navcli/targetcommands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs one search of the map data per call and prints each hit as a tab-separated row. Arguments
// pass through stages: the root options are taken first, then init, the route commands, mapview
// and the target commands each get a chance to claim the command line, and what remains must be a
// search. The search branch parses its options, opens the map folder, sets language, engine,
// country and state on one search object, and then calls a find method and pulls rows from the
// matching next method until it returns false. The count of printed rows decides the exit status.
const char* const kUsage
    = "usage: navcli (--data DIR | --root DIR [--program PATH] [--dataset NAME]) [--language N] [--cat "
      "FILE]\n"
      "              search WHAT [OPTIONS] [ARGS]\n"
      "       search countries | states --country ID | cities [--country ID] [--state ID] PREFIX\n"
      "       search postal --country ID CODE | streets --country ID CITYAREA PREFIX\n"
      "       search numbers --country ID CITYAREA STREET [NUMBER]\n"
      "       search crossings --country ID CITYAREA STREET\n"
      "       search pois (--city AREA | --near LON LAT RADIUS | --country ID) [--category NAME] [PREFIX]\n"
      "       (address, store, resolve, list, mapview, init, route, drive: COMMAND --help)\n"
      "The navigation core's address and point-of-interest search over the first\n"
      "map list of DIR/maps (DIR's parent is the device root), or with --root over\n"
      "the navigation core on the device root's data set in use (or --dataset\n"
      "NAME: its device folder or last folder name). Exit 0 when\n"
      "something was found, 1 when nothing was, 2 on an error.\n";

// The fault text goes in as an argument of "%s", so a percent sign typed by the user is printed
// and not read as a format.
int misuse(const std::string& fault) { return tools::usageError("navcli", kUsage, "%s", fault.c_str()); }

std::string utf8(const std::u16string& s) { return platform::toUtf8(s); }

// Base 0 lets strtol take decimal, 0x and leading-zero octal: "0x10" gives 16 and "010" gives 8.
// The whole text must be consumed, so "12a" is refused, and so is an empty text. The out value is
// overwritten even when the result is false.
bool number(const char* text, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, 0);
    return *text && end && *end == 0;
}

void printCity(const AddressRecord& r)
{
    std::printf("%u\t%u\t%s\t%s\t%s\n", r.elementId, r.areaId, utf8(r.name).c_str(),
        utf8(r.postalCode).c_str(), utf8(r.areaName2).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    tools::takeFileSizeLimitAsFullCard();
    // The search parser below has no case for --root, --program or --dataset and would report them
    // as unknown, so this call must come first.
    if (const int status = navcli::takeRootOptions(argc, argv))
        return status;
    // Looks for init as the command word. The values of --data, --language and --cat are stepped
    // over, so in "--cat init search" the word init is a file name and the scan ends at search.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "init") == 0)
            return navcli::runInit(argc, argv);
        if (std::strcmp(argv[i], "--data") == 0 || std::strcmp(argv[i], "--language") == 0
            || std::strcmp(argv[i], "--cat") == 0)
            ++i;
        else if (argv[i][0] != '-')
            break;
    }
    // These commands are tried before the search options are parsed, because that loop would
    // answer their --help with the search usage and refuse options it does not know.
    if (navcli::isRouteCommand(argc, argv))
        return navcli::runRouteCommand(argc, argv);
    if (navcli::isMapViewCommand(argc, argv))
        return navcli::runMapView(argc, argv);
    // A status of 0 is a finished command too, so it is compared with the special value and not
    // tested for being nonzero.
    if (const int status = navcli::runTargetCommand(argc, argv); status != navcli::kNotATargetCommand)
        return status;
    const char* data = nullptr;
    const char* cat = nullptr;
    long language = 2;
    long country = 0;
    long state = 0;
    // Kept apart from the number, so that "--country 0" still counts as a country given.
    bool hasCountry = false;
    const char* city = nullptr;
    const char* category = nullptr;
    double nearLon = 0, nearLat = 0;
    long radius = 0;
    bool near = false;
    std::vector<const char*> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // True when n more arguments follow. What they look like is not checked, which lets --near
        // take a negative longitude. When too few follow, the option falls through to the "needs a
        // value" message.
        auto value = [&](int n) { return i + n < argc; };
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--data" && value(1)) {
            data = argv[++i];
        } else if (a == "--cat" && value(1)) {
            cat = argv[++i];
        } else if (a == "--language" && value(1)) {
            // The index moves onto the value before it is parsed, so the message quotes the value
            // and not the option.
            if (!number(argv[++i], language))
                return misuse(std::string("--language: bad value \"") + argv[i] + "\"");
        } else if (a == "--country" && value(1)) {
            if (!number(argv[++i], country))
                return misuse(std::string("--country: bad value \"") + argv[i] + "\"");
            hasCountry = true;
        } else if (a == "--state" && value(1)) {
            if (!number(argv[++i], state))
                return misuse(std::string("--state: bad value \"") + argv[i] + "\"");
        } else if (a == "--city" && value(1)) {
            city = argv[++i];
        } else if (a == "--category" && value(1)) {
            category = argv[++i];
        } else if (a == "--near" && value(3)) {
            char* e1 = nullptr;
            char* e2 = nullptr;
            nearLon = std::strtod(argv[i + 1], &e1);
            nearLat = std::strtod(argv[i + 2], &e2);
            if (*e1 || *e2 || !number(argv[i + 3], radius))
                return misuse("--near: bad value");
            near = true;
            // Steps over the three values; the loop's own increment then reaches the next
            // argument.
            i += 3;
        } else if (a.size() > 1 && a[0] == '-') {
            return misuse(a == "--data" || a == "--cat" || a == "--language" || a == "--country"
                        || a == "--state" || a == "--city" || a == "--category" || a == "--near"
                    ? a + ": needs a value"
                    : "unknown option " + a);
        } else {
            // A lone "-" and an empty argument also land here, so "" can be given as an empty
            // prefix.
            words.push_back(argv[i]);
        }
    }
    if (!data && !navcli::rootMode())
        return misuse("missing --data DIR or --root DIR");
    // Also guarantees the two words that the next lines index and skip.
    if (words.size() < 2 || std::strcmp(words[0], "search") != 0)
        return misuse("expected search WHAT");
    const std::string what = words[1];
    const std::vector<const char*> args(words.begin() + 2, words.end());

    // Declared before the search object and so destroyed after it, since the search works on this
    // folder's view.
    navcli::MapFolder folder;
    if (const int status = navcli::openMapFolder(data, folder))
        return status;
    const std::filesystem::path& top = folder.top;
    AdressSearchImpl search;
    search.setLanguage(std::int32_t(language));
    search.setEngine(folder.view);
    search.setCountry(std::uint32_t(country));
    search.setFederalState(std::uint16_t(state));
    // Reads the same number forms as number(), but text without digits yields 0 instead of an
    // error.
    auto area = [](const char* text) { return std::uint32_t(std::strtoul(text, nullptr, 0)); };
    auto wide = [](const char* text) { return platform::fromUtf8(text ? text : ""); };
    // Each branch below accepts an exact set of options and argument count. Anything else, such as
    // states without --country, reaches the final usage error and not an empty result.
    int found = 0;
    AddressRecord r;
    if (what == "countries" && args.empty()) {
        std::vector<CountryEntry> out;
        search.getCountries(out);
        // The comma joins the print and the count into one loop body; the other branches do the
        // same.
        for (const CountryEntry& c : out)
            std::printf("%u\t%s\n", c.id, utf8(c.name).c_str()), ++found;
    } else if (what == "states" && hasCountry && args.empty()) {
        std::vector<FederalStateEntry> out;
        search.getFederalStates(out);
        for (const FederalStateEntry& s : out)
            std::printf("%u\t%s\n", unsigned(s.id), utf8(s.name).c_str()), ++found;
    } else if (what == "cities" && args.size() == 1) {
        if (search.findCities(wide(args[0]).c_str()))
            while (search.nextCity(r))
                printCity(r), ++found;
    } else if (what == "postal" && hasCountry && args.size() == 1) {
        if (search.findCitiesByPostalCode(wide(args[0]).c_str()))
            while (search.nextCity(r))
                printCity(r), ++found;
    } else if (what == "streets" && hasCountry && args.size() == 2) {
        std::u16string prefix = wide(args[1]);
        if (search.findStreetGroups(prefix, area(args[0])))
            while (search.nextStreetGroup(r))
                std::printf("%s\t%u\t%u\t%s\n", utf8(r.name).c_str(), r.elementId, r.areaId,
                    utf8(r.postalCode).c_str()),
                    ++found;
    } else if (what == "numbers" && hasCountry && (args.size() == 2 || args.size() == 3)) {
        const std::u16string street = wide(args[1]);
        // Both calls feed the same nextHouseNumberEntry loop; the third argument only narrows the
        // search to one number.
        const bool ok = args.size() == 3
            ? search.findHouseNumber(street.c_str(), area(args[0]), wide(args[2]).c_str())
            : search.findHouseNumbers(street.c_str(), area(args[0]));
        SearchEntry e;
        if (ok)
            while (search.nextHouseNumberEntry(e))
                std::printf("%s\t%s\t%u\t%u\n", utf8(e.text).c_str(), utf8(e.name).c_str(), e.moleculeId,
                    e.elementId),
                    ++found;
    } else if (what == "crossings" && hasCountry && args.size() == 2) {
        if (search.findCrossings(wide(args[1]).c_str(), area(args[0])))
            while (search.nextCrossing(r))
                std::printf("%u\t%u\t%s\t%s\t%s\n", r.elementId, r.crossElementId, utf8(r.name).c_str(),
                    utf8(r.crossName).c_str(), utf8(r.areaName2).c_str()),
                    ++found;
    } else if (what == "pois" && args.size() <= 1 && (city != nullptr) + near + hasCountry == 1) {
        // The condition above adds up three flags, so exactly one of --city, --near and --country
        // must be given: --city with --country makes 2 and is a usage error. The key counts as
        // unset until a category name matches.
        PoiCategoryKey key;
        if (category) {
            if (!cat)
                return misuse("--category: needs --cat FILE");
            std::error_code cec;
            const std::filesystem::path file = std::filesystem::absolute(cat, cec);
            // The comparison is made on the path text. With the top folder /dev1, the file
            // /dev1/maps/a.cat becomes maps/a.cat, while /other/a.cat becomes ../other/a.cat and
            // is refused.
            const std::string inside = file.lexically_relative(top).generic_string();
            if (cec || tools::hostKind(file.string()) != tools::HostKind::Regular
                || inside.starts_with("..")) {
                std::fprintf(stderr, "navcli: %s: not a file inside the device root\n", cat);
                return 2;
            }
            // The category file is loaded by its device path, so maps/a.cat turns into
            // \maps\a.cat.
            std::u16string path = u"\\" + platform::fromUtf8(inside);
            for (char16_t& c : path)
                if (c == u'/')
                    c = u'\\';
            search.loadCategoryFile(path.c_str());
            // A top-level name match always sets the key, while a subcategory sets it only when
            // none is set yet. A top-level category therefore wins over a subcategory of the same
            // name, whichever comes first in the file.
            for (const PoiCategory& c : search.categories()) {
                if (c.key.name == wide(category))
                    key = c.key;
                for (const PoiCategoryKey& s : c.subCategories)
                    if (!key.isValid() && s.name == wide(category))
                        key = s;
            }
            if (!key.isValid()) {
                std::fprintf(stderr, "navcli: %s: no such category in %s\n", category, cat);
                // An unknown category counts as nothing found, unlike the unusable file above,
                // which exits with 2.
                return 1;
            }
        } else {
            key = PoiCategoryKey(u"", 1, 999);
        }
        const std::u16string prefix = wide(args.empty() ? "" : args[0]);
        bool ok = false;
        // Exactly one area option was given, so the last case is --country, whose number was
        // already handed over by setCountry.
        if (city)
            ok = search.findPoisInCity(prefix.c_str(), area(city), key);
        else if (near)
            ok = search.findPoisNear(
                prefix.c_str(), float(nearLon), float(nearLat), std::int32_t(radius), key);
        else
            ok = search.findPoisInCountry(prefix.c_str(), key);
        if (ok)
            while (search.nextPoi(r))
                std::printf("%u\t%s\t%u\t%s\n", r.elementId, utf8(r.name).c_str(), r.distance,
                    utf8(r.areaName2).c_str()),
                    ++found;
    } else {
        return misuse("search " + what + ": wrong options or arguments");
    }
    // The returns inside the branches above all come before a find call, so every search that ran
    // gets here.
    search.releaseResult();
    return found ? 0 : 1;
}
