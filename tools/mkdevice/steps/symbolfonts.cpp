// The symbol-fonts step: the program's three symbol fonts, built by fontforge
// with tools/symbolfont/build.py (compiled into mkdevice) from the SVG glyphs
// of data/fonts/symbols, written into the program folder. The fonts are kept
// in mkdevice's cache folder under a key of the script, the glyphs and the
// DejaVu face the digits come from, so a rebuilt mkdevice reruns the step
// without running fontforge again.
#include "tools/common/runprogram.h"
#include "tools/mkdevice/hash.h"
#include "tools/mkdevice/manifest.h"
#include "tools/mkdevice/steps/steps.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace mkdevice {

namespace {

const char* const kSymbolFontFiles[] = { "quorvel_gross.ttf", "quorvel_klein.ttf", "quorvel_mini.ttf" };
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool readBytes(const std::filesystem::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// The last line fontforge's script wrote on stderr ("symbolfont: ..."), or
// its last line of any kind.
std::string lastErrorLine(const std::filesystem::path& log)
{
    std::ifstream in(log);
    std::string line;
    std::string last;
    std::string own;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        last = line;
        if (line.rfind("symbolfont: ", 0) == 0)
            own = line;
    }
    return own.empty() ? last : own;
}

// Runs fontforge into `out`; false with `error` when it cannot be run or fails.
bool buildFonts(const std::string& glyphs, const std::filesystem::path& scratch,
    const std::filesystem::path& out, std::string& error)
{
    const std::filesystem::path script = scratch / "build.py";
    if (!writeBytes(script, symbolFontScript())) {
        error = script.string() + ": cannot write";
        return false;
    }
    const std::filesystem::path log = scratch / "fontforge.log";
    const int status
        = tools::runProgram({ "fontforge", "-quiet", "-script", script.string(), glyphs, out.string() },
            "/dev/null", log.string());
    if (status == -1) {
        error = "cannot run fontforge: scripts/setup installs it (Debian's fontforge-nox)";
        return false;
    }
    if (status != 0) {
        error = "fontforge failed (exit status " + std::to_string(status) + "): " + lastErrorLine(log);
        return false;
    }
    return true;
}

} // namespace

bool symbolFontsInputs(const std::vector<std::string>& args, StepInputs& inputs, std::string& error)
{
    if (!args.empty()) {
        error = "symbol-fonts takes no arguments";
        return false;
    }
    inputs.dataPaths = { "fonts/symbols" };
    return true;
}

bool symbolFontsRun(StepContext& context, const std::vector<std::string>&, std::string& error)
{
    const std::string glyphs = context.dataDir() + "/fonts/symbols";
    ContentHash key;
    key.addText(symbolFontScript());
    for (const std::string& file : listFilesBelow(glyphs)) {
        std::string bytes;
        if (!readBytes(glyphs + "/" + file, bytes)) {
            error = glyphs + "/" + file + ": cannot read";
            return false;
        }
        key.addText(file);
        key.addText(bytes);
    }
    std::string dejavu;
    if (readBytes(kDejaVuSans, dejavu))
        key.addText(dejavu);

    std::error_code ec;
    const std::filesystem::path cached
        = std::filesystem::path(context.cacheDir()) / "symbol-fonts" / key.hex();
    bool haveAll = true;
    for (const char* file : kSymbolFontFiles)
        haveAll = haveAll && std::filesystem::is_regular_file(cached / file, ec);
    if (!haveAll) {
        // A scratch folder of this process and this run: several builds may run at once.
        static std::atomic<unsigned> s_run { 0 };
        const std::filesystem::path scratch = std::filesystem::temp_directory_path(ec)
            / ("mkdevice-fonts-" + std::to_string(::getpid()) + "-" + std::to_string(++s_run));
        std::filesystem::remove_all(scratch, ec);
        std::filesystem::create_directories(scratch / "out", ec);
        if (ec) {
            error = scratch.string() + ": cannot make the folder: " + ec.message();
            return false;
        }
        bool ok = buildFonts(glyphs, scratch, scratch / "out", error);
        // Into the cache in one step: a folder complete or none.
        if (ok) {
            std::filesystem::create_directories(cached.parent_path(), ec);
            std::filesystem::remove_all(cached, ec);
            std::filesystem::rename(scratch / "out", cached, ec);
            if (ec) {
                error = cached.string() + ": cannot fill the cache: " + ec.message();
                ok = false;
            }
        }
        std::filesystem::remove_all(scratch, ec);
        if (!ok)
            return false;
    }
    const std::u16string program = context.variable("PROGRAM");
    for (const char* file : kSymbolFontFiles) {
        std::string bytes;
        if (!readBytes(cached / file, bytes)) {
            error = (cached / file).string() + ": cannot read";
            return false;
        }
        const std::string name(file);
        if (!context.writeFile(program + u"\\" + std::u16string(name.begin(), name.end()), bytes))
            return false;
    }
    return true;
}

} // namespace mkdevice
