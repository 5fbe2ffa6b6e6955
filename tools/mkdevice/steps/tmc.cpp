// The tmc step: the demo town's traffic tables, generated in-process from the
// description in data/tmc, with the static tables and the event lists in the
// program's tmc folder and the location-to-element table in the data set's,
// and a replay file of a few messages on those locations in My Documents,
// once under its own name and once as the file the tuner module replays.
#include "testsupport/platform/rdsgroupwriter.h"
#include "tools/common/hostfile.h"
#include "tools/mkdevice/steps/steps.h"
#include "tools/tmcgen/generator.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

namespace mkdevice {

namespace {

constexpr std::uint16_t kPi = 0xD3A1;

// The replay: the system group, then single- and multi-group messages on
// the three points of the Hauptstraße, the first one blocking.
std::string demoReplay()
{
    using testsupport::RdsGroupWriter;
    RdsGroupWriter w;
    w.tmcSystemGroup(kPi, 1);
    w.singleGroupMessage({ .pi = kPi, .extent = 1, .event = 101, .location = 2002, .duration = 2 });
    w.singleGroupMessage({ .pi = kPi, .event = 401, .location = 2001, .duration = 3 });
    w.multiGroupMessage(
        { .pi = kPi, .direction = true, .event = 701, .location = 2003, .continuity = 3 }, { { 1, 6 } });
    w.tmcSystemGroup(kPi, 1);
    return w.text();
}

} // namespace

bool tmcInputs(const std::vector<std::string>& args, StepInputs& inputs, std::string& error)
{
    if (!args.empty()) {
        error = "tmc takes no arguments";
        return false;
    }
    inputs.dataPaths = { "tmc" };
    return true;
}

bool tmcRun(StepContext& context, const std::vector<std::string>&, std::string& error)
{
    // A scratch folder of this process and this run: several builds may run at once.
    static std::atomic<unsigned> s_run { 0 };
    std::error_code ec;
    const std::filesystem::path scratch = std::filesystem::temp_directory_path(ec)
        / ("mkdevice-tmc-" + std::to_string(::getpid()) + "-" + std::to_string(++s_run));
    if (ec) {
        error = "no temporary folder: " + ec.message();
        return false;
    }
    std::filesystem::remove_all(scratch, ec);
    tmcgen::Options options;
    options.sfs = true;
    const tmcgen::Result r
        = tmcgen::generateFromFile(context.dataDir() + "/tmc/demo-town.tmcgen", scratch, options);
    bool ok = r.ok;
    if (!ok)
        error = r.error;
    const std::u16string program = context.variable("PROGRAM");
    const std::u16string card = context.variable("CARD");
    for (std::size_t i = 0; ok && i < r.files.size(); ++i) {
        const std::string& name = r.files[i].relativePath;
        std::string bytes;
        if (!tools::readHostFile(scratch / name, bytes)) {
            error = name + ": cannot read the generated table";
            ok = false;
            break;
        }
        const std::u16string wide(name.begin(), name.end());
        const std::u16string path
            = name == "Loc2Cookie.fsr" ? card + u"\\demo-town\\tmc\\" + wide : program + u"\\tmc\\" + wide;
        ok = context.writeFile(path, bytes);
    }
    std::filesystem::remove_all(scratch, ec);
    if (!ok)
        return false;
    const std::u16string docs = context.variable("DOCS");
    const std::string replay = demoReplay();
    return context.writeFile(docs + u"\\demo-town.rds", replay)
        && context.writeFile(docs + u"\\SIMULATE.RDS", replay);
}

} // namespace mkdevice
