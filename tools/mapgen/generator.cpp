/*
 * Turns a map description into a folder of data files, or into a one-line failure that names where
 * it went wrong. The entry points that generate all end in generate(), which parses the text,
 * composes the elements, builds the styles and only then touches the disk. It writes into a hidden
 * staging folder next to the output folder and renames it into place as the last step, so a failed
 * write does not leave a half-filled output folder. One Failure is passed through the steps, and
 * failed() turns it into the Result that the caller sees.
 */
#include "tools/mapgen/generator.h"

#include "tools/mapgen/compose.h"
#include "tools/mapgen/description.h"
#include "tools/mapgen/writer.h"
#include "tools/stylegen/styleset.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace mapgen {

namespace {

namespace fs = std::filesystem;

// The files below a folder, by relative path in byte order.
std::vector<FileLine> listFiles(const fs::path& root)
{
    std::vector<FileLine> out;
    std::error_code error;
    // A folder that cannot be opened yields the end iterator, so the list comes back empty. The
    // loop tests the error only after increment() has set it anew, so one unreadable entry does
    // not end the walk.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const std::uint64_t size = it->file_size(error);
        // On error file_size() returns the largest possible value, so 0 is listed instead.
        out.push_back({ it->path().lexically_relative(root).generic_string(), error ? 0 : size });
    }
    // The directory iterator gives no fixed order; sorting makes the list the same from run to
    // run.
    std::sort(out.begin(), out.end(),
        [](const FileLine& a, const FileLine& b) { return a.relativePath < b.relativePath; });
    return out;
}

std::string summaryOf(const Description& d, const Composed& c, const WriteCounts& counts)
{
    const std::size_t elements = c.elements.size();
    std::string s = "streets " + std::to_string(d.streets.size()) + ", elements " + std::to_string(elements)
        + ", points of interest " + std::to_string(d.pois.size());
    if (!d.areas.empty() || !d.waterways.empty() || !d.raster.empty())
        s += ", areas " + std::to_string(d.areas.size()) + ", waterways " + std::to_string(d.waterways.size())
            + ", raster polygons " + std::to_string(d.raster.size());
    s += ", level 0: crossings " + std::to_string(counts.crossings[0]) + " links "
        + std::to_string(counts.links[0]);
    // Level 0 has no optimized count. For the others chains is indexed by level, so it must hold
    // at least counts.levels entries.
    for (std::size_t k = 1; k < counts.levels; ++k)
        s += ", level " + std::to_string(k) + ": crossings " + std::to_string(counts.crossings[k]) + " links "
            + std::to_string(counts.links[k]) + " (optimized " + std::to_string(c.chains[k].size()) + ")";
    return s;
}

// The style files of a description: those of its style description, read
// relative to the description, or of the built-in default set.
bool buildStyles(const Description& d, std::string_view descriptionName, StyleFiles& out, Failure& failure)
{
    std::string text(defaultStyleText());
    std::string styleName = "default.txt";
    if (!d.style.empty()) {
        // For "maps/a.txt" and style "s.txt" this gives "maps/s.txt"; an absolute style path
        // replaces the folder altogether.
        const fs::path path = fs::path(descriptionName).parent_path() / d.style;
        styleName = path.string();
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            failure = { d.styleLine, "style description " + styleName + ": no such file", true };
            return false;
        }
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A stream that failed to open has its fail bit set without the end-of-file bit.
        if (!in && !in.eof()) {
            failure = { d.styleLine, "style description " + styleName + ": cannot be read", true };
            return false;
        }
    }
    stylegen::StyleSet set;
    std::vector<std::string> errors;
    if (!stylegen::buildStyleSet(text, styleName, set, errors)) {
        failure = { d.styleLine, errors.empty() ? "the style set cannot be built" : errors.front() };
        return false;
    }
    out = { set.dayFile, set.nightFile, std::move(set.dayBytes), std::move(set.nightBytes) };
    return true;
}

Result failed(std::string_view name, const Failure& failure)
{
    Result r;
    r.error = std::string(name) + (failure.line > 0 ? ":" + std::to_string(failure.line) : "") + ": "
        + failure.message + (failure.error != 0 ? ": " + std::string(std::strerror(failure.error)) : "");
    r.refused = !failure.io;
    r.writeError = failure.error;
    return r;
}

// Generates from the text; `extra` files go into the output folder beside
// the data folder's.
Result generate(std::string_view text, std::string_view descriptionName, const fs::path& outDir,
    const Options& options, const std::vector<std::pair<std::string, std::string>>& extra)
{
    Description description;
    Failure failure;
    if (!parseDescription(text, description, failure))
        return failed(descriptionName, failure);
    Composed composed;
    if (!compose(description, composed, failure))
        return failed(descriptionName, failure);
    StyleFiles styles;
    if (!buildStyles(description, descriptionName, styles, failure))
        return failed(descriptionName, failure);

    std::error_code error;
    const fs::path out = outDir.lexically_normal();
    // "maps/x/" has an empty last component, so its parent "maps/x" is taken; otherwise the
    // staging folder would land inside the target.
    const fs::path target = out.has_filename() ? out : out.parent_path();
    if (target.empty())
        return failed(descriptionName, { 0, "no output folder", true });
    const bool exists = fs::exists(target, error);
    // An existing folder is accepted only while empty, so earlier output is not overwritten.
    if (exists && (!fs::is_directory(target, error) || !fs::is_empty(target, error)))
        return failed(descriptionName, { 0, target.string() + " exists and is not an empty folder" });
    // A sibling of the target, because a rename cannot cross file systems. With process 42,
    // "maps/x" is staged in "maps/.x.mapgen-42".
    const fs::path staging
        = target.parent_path() / ("." + target.filename().string() + ".mapgen-" + std::to_string(::getpid()));
    fs::remove_all(staging, error);
    // Creates missing parents too. A false return without an error means that the folder already
    // exists, hence EEXIST.
    if (!fs::create_directories(staging, error) || error)
        return failed(target.string(), { 0, "cannot be written", true, error ? error.value() : EEXIST });

    WriteCounts counts;
    testsupport::RoadGraph graph;
    bool written = writeDataFolder(description, composed, staging, options.sfs, styles, counts, failure,
        options.graph ? &graph : nullptr);
    for (const auto& [name, bytes] : extra)
        if (written) {
            std::ofstream file(staging / name, std::ios::binary);
            file.write(bytes.data(), std::streamsize(bytes.size()));
            // Closing flushes the buffer, so a write that fails only at that point is still seen
            // by the check below.
            file.close();
            if (!file) {
                failure = { 0, "cannot write " + name, true, errno };
                written = false;
            }
        }
    if (!written) {
        // Nothing of a failed write (a full card, a file size limit) stays,
        // and the line names the output folder, not the hidden one.
        fs::remove_all(staging, error);
        // A failure that has a line, or is not an I/O one, keeps the description's name.
        return failed(
            failure.io && failure.line == 0 ? target.string() : std::string(descriptionName), failure);
    }
    // Removes only an empty folder, so files that have appeared in it since the check are kept.
    if (exists)
        fs::remove(target, error);
    fs::rename(staging, target, error);
    if (error) {
        // Saved first, since remove_all() overwrites the error.
        const int err = error.value();
        fs::remove_all(staging, error);
        return failed(target.string(), { 0, "cannot be put in place", true, err });
    }
    Result result;
    result.ok = true;
    result.files = listFiles(target);
    result.summary = summaryOf(description, composed, counts);
    result.graph = std::move(graph);
    return result;
}

} // namespace

Result generateFromFile(const fs::path& description, const fs::path& outDir, const Options& options)
{
    // A folder opens as a stream whose first read throws (and aborts without
    // exceptions), so only a regular file is read.
    std::error_code ec;
    const fs::file_status status = fs::status(description, ec);
    if (!fs::is_regular_file(status)) {
        // A missing file may also set ec, so not_found is tested first; otherwise it would be
        // reported as "cannot be read".
        const char* why = status.type() == fs::file_type::not_found ? "no such file"
            : fs::is_directory(status)                              ? "is a folder"
            : ec                                                    ? "cannot be read"
                                                                    : "not a regular file";
        return failed(description.string(), { 0, why, true });
    }
    std::ifstream in(description, std::ios::binary);
    if (!in)
        return failed(description.string(), { 0, "cannot be read", true });
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return failed(description.string(), { 0, "cannot be read", true });
    return generateFromText(text, description.string(), outDir, options);
}

// Joins the path as buildStyles() does, without checking that the style file exists. Empty when
// the description cannot be read or parsed, or names no style.
fs::path styleDescriptionOf(const fs::path& description)
{
    std::error_code ec;
    if (!fs::is_regular_file(description, ec))
        return {};
    std::ifstream in(description, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Description d;
    Failure failure;
    if (in.bad() || !parseDescription(text, d, failure) || d.style.empty())
        return {};
    return description.parent_path() / d.style;
}

Result generateFromText(
    std::string_view text, std::string_view descriptionName, const fs::path& outDir, const Options& options)
{
    return generate(text, descriptionName, outDir, options, {});
}

Result generateGrid(const GridShape& shape, const fs::path& outDir, const Options& options)
{
    const std::string text = gridDescription(shape);
    // The text that is parsed is also saved as grid.txt in the output, so the grid can be
    // generated again from that file.
    return generate(text, "grid.txt", outDir, options, { { "grid.txt", text } });
}

} // namespace mapgen
