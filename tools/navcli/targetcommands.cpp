// navcli address | store | resolve | list: targets built as the address
// screen builds them, written as stored-target lines, and such lines looked
// up again on the map, over a minimal navigation core that gives the language
// and the engine.
#include "tools/navcli/targetcommands.h"

#include "foundation/signals.h"
#include "mapdata/tables/collation.h"
#include "navlib/adresssearchimpl.h"
#include "navlib/inavlibcore.h"
#include "navlib/irouting.h"
#include "navlib/storedtarget.h"
#include "navlib/targetimpl.h"
#include "navlib/targetstorageimpl.h"
#include "onboard/server/ionboardserver.h"
#include "platform/files/deviceroot.h"
#include "platform/kernel/diagnostics.h"
#include "platform/text/codepage.h"
#include "routecalc/calc/routepoint.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"
#include "tools/navcli/clicore.h"
#include "tools/navcli/mapfolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace navcli {
namespace {

// Printed to stdout by --help and handed to tools::usageError by targetMisuse, so both show the
// same text. A command word or option added to the parser below has to be added here by hand.
const char* const kTargetUsage
    = "usage: navcli (--data DIR | --root DIR [--dataset NAME]) [--language N] address --country NAME --city "
      "NAME --street NAME [--number "
      "N]\n"
      "       navcli --data DIR [--language N] store --country NAME --city NAME --street NAME [--number N]\n"
      "              [--name TEXT]\n"
      "       navcli --data DIR [--language N] resolve [--prefer-position] [--ask N] LINE\n"
      "       navcli list FILE\n"
      "address prints the target an address gives (TARGET lon lat country city street\n"
      "number); store prints it as a stored-target line; resolve looks such a line up\n"
      "on the map (STATUS n, then country, city, street, number or object, lon, lat),\n"
      "answering each question with index N; list prints the lines of a target list.\n"
      "Exit 0 when resolved or found, 1 when not, 2 on an error.\n";

// The fault goes through "%s" because it can hold text typed by the user; a percent sign in it
// would otherwise be read as a format.
int targetMisuse(const std::string& fault)
{
    return tools::usageError("navcli", kTargetUsage, "%s", fault.c_str());
}

std::string targetUtf8(const std::u16string& s) { return platform::toUtf8(s); }
// A null pointer becomes the empty string, so an option that was not given can be converted
// without a check.
std::u16string wide(const char* s) { return platform::fromUtf8(s ? s : ""); }

// Accepts decimal text only when strtol consumes it to the end: "12" gives 12, while "12x" stops
// at the x and "" fails on the first test. out is written even when the result is false, so use it
// only after true.
bool number(const char* text, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return *text && end && *end == 0;
}

// Prints each question and answers it with a fixed index.
class Asker : public SignalReceiver {
public:
    explicit Asker(std::int32_t answer)
        : m_answer(answer)
    {
    }
    // The answer goes back through the request's chosenIndex pointer, so it must be written before
    // returning. Several questions in one run get the same index.
    void onCandidates(CandidateRequest& request)
    {
        std::printf("ASK\t%u\n", request.kind);
        for (const AddressRecord& r : *request.candidates)
            std::printf("CANDIDATE\t%s\t%s\t%s\n", targetUtf8(r.name).c_str(),
                targetUtf8(r.postalCode).c_str(), targetUtf8(r.areaName2).c_str());
        *request.chosenIndex = m_answer;
    }

private:
    std::int32_t m_answer;
};

struct TargetOptions {
    const char* data = nullptr;
    long language = 2;
    const char* country = nullptr;
    const char* city = nullptr;
    const char* street = nullptr;
    const char* number = nullptr;
    const char* name = nullptr;
    bool preferPosition = false;
    bool ask = false;
    // Only matters together with ask: the receiver that would give this index is connected only
    // when --ask was typed.
    long answer = -1;
    // Arguments that are neither options nor option values, in the order typed; the first is taken
    // as the command word and the rest as its operands.
    std::vector<const char*> words;
};

bool isTargetCommand(const std::string& word)
{
    return word == "address" || word == "store" || word == "resolve" || word == "list";
}

} // namespace

// Narrows step by step: the country limits the city search, the city gives the street group, and
// the street's name and the city's area give the house number. The search and the target hold
// their state separately, so the country is set on both. On a failure the target keeps the parts
// set so far, so use it only when 0 is returned.
int findAddress(const AddressQuery& q, IAdressSearch& search, ITarget& target)
{
    std::vector<CountryEntry> countries;
    search.getCountries(countries);
    std::uint32_t country = 0;
    // The loop runs to the end, so of several entries with this name the last one counts. Id 0 is
    // kept to mean that none matched.
    for (const CountryEntry& c : countries)
        if (c.name == wide(q.country))
            country = c.id;
    if (country == 0) {
        std::fprintf(stderr, "navcli: %s: no such country\n", q.country);
        return 1;
    }
    search.setCountry(country);
    target.setCountry(std::int32_t(country));
    AddressRecord city;
    bool found = false;
    // The first city whose name equals the typed text exactly is taken and later ones of the same
    // name are not looked at. Unlike the street below, this comparison does no folding, so upper
    // and lower case must match.
    if (search.findCities(wide(q.city).c_str())) {
        AddressRecord r;
        while (!found && search.nextCity(r)) {
            if (r.name == wide(q.city)) {
                city = r;
                found = true;
            }
        }
    }
    if (!found) {
        std::fprintf(stderr, "navcli: %s: no such city\n", q.city);
        return 1;
    }
    target.setCity(city.elementId, u"");
    // The prefix search gives a street group; only a street whose name equals
    // the one given (in the search's folding) is the street asked for.
    const std::u16string street = wide(q.street);
    target.setStreetName(street.c_str());
    std::vector<std::uint32_t> ids;
    if (target.hasStreetGroup())
        target.getStreetGroupIds(ids);
    // The match has its own flag, so the value of the id does not decide whether a street was
    // found.
    std::uint32_t exact = 0;
    bool matched = false;
    // A street's name can be read only through the target, so the loop sets one id after another
    // on it and reads the name back. It stops with the matching street still set, which the house
    // number branch relies on.
    for (const std::uint32_t id : ids) {
        target.setStreet(id, u"");
        if (target.hasStreet() && collateCompare(target.getStreetName().c_str(), street.c_str()) == 0) {
            exact = id;
            matched = true;
            break;
        }
    }
    if (!matched) {
        std::fprintf(stderr, "navcli: no street \"%s\" in %s\n", q.street, q.city);
        return 1;
    }
    // The house number is looked up under the street name read back from the target, which is the
    // map's spelling and may differ from the typed one in case or accents. The first entry found
    // supplies the molecule id; the number's text stays as typed.
    if (q.number) {
        const std::u16string name = target.getStreetName();
        SearchEntry entry;
        if (!search.findHouseNumber(name.c_str(), city.areaId, wide(q.number).c_str())
            || !search.nextHouseNumberEntry(entry)) {
            std::fprintf(stderr, "navcli: %s: no such house number in %s\n", q.number, q.street);
            return 1;
        }
        target.setHouseNumber(wide(q.number).c_str(), entry.moleculeId);
    } else {
        target.setStreet(exact, u"");
    }
    search.releaseResult();
    return 0;
}

void printTargetLine(ITarget& target)
{
    FloatPoint at { 0, 0 };
    target.getPosition(at);
    std::printf("TARGET\t%.5f\t%.5f\t%s\t%s\t%s\t%s\n", at.x, at.y,
        targetUtf8(target.getCountryName()).c_str(), targetUtf8(target.getCityName()).c_str(),
        targetUtf8(target.getStreetName()).c_str(), targetUtf8(target.getHouseNumberText()).c_str());
}

namespace {

// The fourth column holds the object's name when the target has an object, otherwise the house
// number. The position comes last here, while the TARGET line has it before the names.
void printTarget(TargetImpl& target)
{
    FloatPoint at { 0, 0 };
    target.getPosition(at);
    const std::u16string last = target.hasObject() ? target.getObjectName() : target.getHouseNumberText();
    std::printf("%s\t%s\t%s\t%s\t%.5f\t%.5f\n", targetUtf8(target.getCountryName()).c_str(),
        targetUtf8(target.getCityName()).c_str(), targetUtf8(target.getStreetName()).c_str(),
        targetUtf8(last).c_str(), at.x, at.y);
}

// The storage reads device paths, so the file's own folder becomes the device root: for
// /tmp/a/list.txt the root is /tmp/a and the list is \list.txt. The root is set for the whole
// process, which is fine here because the command ends after listing.
int listFile(const char* file)
{
    std::error_code ec;
    // Made absolute first, since a bare file name has an empty parent path and would give no
    // folder for the device root.
    const std::filesystem::path path = std::filesystem::absolute(file, ec);
    if (ec || tools::hostKind(path.string()) != tools::HostKind::Regular) {
        std::fprintf(stderr, "navcli: %s: not a file\n", file);
        return 2;
    }
    platform::setDeviceRoot(path.parent_path().string());
    // An empty sink drops the diagnostic text, and must be in place before the list is loaded.
    platform::setDebugSink([](std::u16string_view) {});
    TargetStorageImpl list(nullptr, u"\\" + platform::fromUtf8(path.filename().string()));
    list.load();
    std::vector<zeb::IntfPtr<IStoredTarget>> entries;
    list.getEntries(entries);
    for (const zeb::IntfPtr<IStoredTarget>& e : entries)
        std::printf("%s\n", targetUtf8(e->formatLine()).c_str());
    if (entries.empty()) {
        std::fprintf(stderr, "navcli: %s: no stored-target lines\n", file);
        return 1;
    }
    return 0;
}

} // namespace

// Works in two passes: one finds the command word, the other reads all options. The checks then
// run before the map is opened, so a misuse is reported without touching the data.
int runTargetCommand(int argc, char** argv)
{
    // Find the command word first: the other commands parse their own options.
    std::string command;
    // Values of the options named here are skipped so that a folder or number is not taken for the
    // command. An argument with "|" counts as a word even when it begins with "-".
    for (int i = 1; i < argc && command.empty(); ++i) {
        const std::string a = argv[i];
        if (a == "--data" || a == "--language" || a == "--cat")
            ++i;
        else if (a.empty() || a[0] != '-' || a.find('|') != std::string::npos)
            command = a;
    }
    // Returned before anything is printed, which leaves the caller free to try its other commands.
    if (!isTargetCommand(command))
        return kNotATargetCommand;

    TargetOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        // Points at the field that takes the value, or is null for other arguments. When an option
        // is repeated the last value stays, and a value may itself begin with "-".
        const char** text = a == "--data" ? &o.data
            : a == "--country"            ? &o.country
            : a == "--city"               ? &o.city
            : a == "--street"             ? &o.street
            : a == "--number"             ? &o.number
            : a == "--name"               ? &o.name
                                          : nullptr;
        if (a == "--help") {
            std::fputs(kTargetUsage, stdout);
            return 0;
        } else if (text) {
            if (!more)
                return targetMisuse(a + ": needs a value");
            *text = argv[++i];
        } else if (a == "--language" || a == "--ask") {
            if (!more)
                return targetMisuse(a + ": needs a value");
            if (!number(argv[++i], a == "--ask" ? o.answer : o.language))
                return targetMisuse(a + ": bad value \"" + argv[i] + "\"");
            o.ask = o.ask || a == "--ask";
        } else if (a == "--prefer-position") {
            o.preferPosition = true;
        } else if (a.size() > 1 && a[0] == '-' && a.find('|') == std::string::npos) {
            // A stored-target line may begin with "-" (an empty name).
            return targetMisuse("unknown option " + a);
        } else {
            o.words.push_back(argv[i]);
        }
    }
    const std::vector<const char*> args(o.words.begin() + 1, o.words.end());
    // Handled ahead of the data check because a target list is read without a map.
    if (command == "list") {
        if (args.size() != 1)
            return targetMisuse("list: expected FILE");
        return listFile(args[0]);
    }
    if (!o.data && !rootMode())
        return targetMisuse("missing --data DIR or --root DIR");
    const bool addressCommand = command == "address" || command == "store";
    if (addressCommand && (!o.country || !o.city || !o.street || !args.empty()))
        return targetMisuse(command + ": needs --country, --city and --street");
    if (addressCommand && !*o.street)
        return targetMisuse("--street: empty name");
    if (command == "address" && o.name)
        return targetMisuse("address: --name belongs to store");
    if (command == "resolve" && args.size() != 1)
        return targetMisuse("resolve: expected LINE");
    if (!addressCommand && command != "resolve")
        return targetMisuse(command + ": wrong options");

    MapFolder folder;
    if (const int status = openMapFolder(o.data, folder))
        return status;
    CliCore cliCore(folder.view, std::int32_t(o.language));
    // The core that came with the folder is preferred; otherwise the minimal one over the folder's
    // view serves. The cast gives both branches one type. Both cores are declared before the
    // targets that point to them, so they are destroyed after them.
    INavLibCore& core = folder.core ? *folder.core : static_cast<INavLibCore&>(cliCore);
    core.setLanguage(std::int32_t(o.language));
    TargetImpl target(&core);
    if (addressCommand) {
        AdressSearchImpl search;
        // The search does not take its settings from the core, so it gets the language and the
        // engine itself, before findAddress uses it.
        search.setLanguage(std::int32_t(o.language));
        search.setEngine(folder.view);
        if (const int status = findAddress({ o.country, o.city, o.street, o.number }, search, target))
            return status;
        if (command == "address") {
            printTargetLine(target);
            return 0;
        }
        // Has to come before fromTarget, which builds the stored line from the target as it is
        // then.
        if (o.name)
            target.setName(wide(o.name).c_str());
        StoredTarget stored(&core);
        if (!stored.fromTarget(target)) {
            std::fprintf(stderr, "navcli: store: the target has no country\n");
            return 1;
        }
        std::printf("%s\n", targetUtf8(stored.formatLine()).c_str());
        return 0;
    }

    StoredTarget stored(&core);
    if (!stored.parseLine(wide(args[0]))) {
        std::fprintf(stderr, "navcli: resolve: not a stored-target line\n");
        return 1;
    }
    Asker asker(std::int32_t(o.answer));
    if (o.ask)
        stored.m_CandidateSignal.connect(&asker, &Asker::onCandidates);
    // Without --ask the second argument is true and no receiver is connected; with it, questions
    // reach the Asker during this call, so the connection must be made first.
    const std::int32_t status = stored.toTarget(zeb::IntfPtr<ITarget>(&target), !o.ask, o.preferPosition);
    // Asker is declared after stored and is destroyed before it, so the link is cut while both
    // exist.
    stored.m_CandidateSignal.disconnect(&asker);
    std::printf("STATUS %d\n", int(status));
    printTarget(target);
    // Finding just the city also counts as success; the STATUS line tells the two apart. The
    // target is printed in either case, even when the exit status is 1.
    return status == kResolved || status == kResolvedToCity ? 0 : 1;
}

} // namespace navcli
