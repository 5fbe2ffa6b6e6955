/*
 * Turns the text of a manifest into checked Statement records. Each line runs through one Parser,
 * which takes it apart word by word, checks its source against the host disk and expands its
 * device path from the variables that earlier lines set. Order in the text therefore matters: a
 * line sees just what stands above it. The parser also keeps the set of device paths already
 * written, so that a clash is found here and not while building. The first bad line ends the
 * parse. The free functions below the class hold the path rules that the parser leans on.
 */
#include "tools/mkdevice/manifest.h"

#include "platform/text/codepage.h"
#include "platform/text/wtext.h"
#include "tools/mkdevice/hash.h"
#include "tools/osmimport/osmimport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace mkdevice {

// Zero padding gives a fixed width of 16 digits: a hash of 255 becomes "00000000000000ff". The
// buffer has one more place for the closing NUL.
std::string ContentHash::hex() const
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(m_hash));
    return text;
}

namespace {

// Counting '\r' as a blank lets manifests with CRLF line ends parse, since the file is read in
// binary mode and getline cuts at '\n' alone.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trim(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// Splits off the first word of `rest`; the rest keeps its inner blanks.
std::string takeWord(std::string& rest)
{
    // For "copy a/b  $CARD\My Files" the first call returns "copy" and the second "a/b", which
    // leaves "$CARD\My Files". So a device path, taken as the whole rest, may hold blanks, while a
    // source may not. When nothing is left, the word is empty, and callers test for that.
    rest = trim(rest);
    std::size_t end = 0;
    while (end < rest.size() && !isSpace(rest[end]))
        ++end;
    std::string word = rest.substr(0, end);
    rest = trim(std::string_view(rest).substr(end));
    return word;
}

// Must accept the same characters as the scan after '$' in destination(); a name with a digit,
// say, could be defined but never be found again.
bool isVariableName(const std::string& name)
{
    if (name.empty())
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

// Good for one manifest: the claimed paths and the variables build up from line to line. The
// Manifest belongs to the caller and must outlive the parser.
class Parser {
public:
    Parser(const std::string& name, const std::string& dataDir, Manifest& manifest)
        : m_name(name)
        , m_dataDir(dataDir)
        , m_manifest(manifest)
    {
    }

    bool parse(const std::string& text, std::string& error)
    {
        m_manifest.fileName = m_name;
        std::istringstream lines(text);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            // Blank and comment lines count too, so that the number in a message is the one an
            // editor shows. A '#' starts a comment only as the first character after the indent;
            // further on it belongs to the statement.
            ++number;
            std::string body = trim(line);
            if (body.empty() || body[0] == '#')
                continue;
            if (!statement(body, number)) {
                error = m_name + ":" + std::to_string(number) + ": " + m_error;
                return false;
            }
        }
        return true;
    }

private:
    // Returns false so that a check can end with "return fail(...)". The text has no position yet;
    // parse() puts file and line in front.
    bool fail(std::string message)
    {
        m_error = std::move(message);
        return false;
    }

    // Takes the line by value because takeWord() eats it from the front. The record joins the
    // manifest only at the end, once every check of its branch has passed.
    bool statement(std::string rest, int line)
    {
        Statement s;
        s.line = line;
        const std::string keyword = takeWord(rest);
        if (keyword == "folder") {
            s.kind = Statement::Kind::Folder;
            s.name = takeWord(rest);
            if (!isVariableName(s.name))
                return fail("a folder variable is written in capitals: \"" + s.name + "\"");
            if (m_manifest.variables.count(s.name))
                return fail("the variable $" + s.name + " is defined twice");
            // The variable is stored after its own path is expanded, so it can build on earlier
            // ones but not on itself. With CARD as "\Card", "folder MAPS $CARD\Maps" stores
            // "\Card\Maps".
            if (!destination(rest, s.destination))
                return false;
            m_manifest.variables[s.name] = s.destination;
        } else if (keyword == "program") {
            s.kind = Statement::Kind::Program;
            s.name = takeWord(rest);
            if (s.name.empty())
                return fail("program needs a name and a device path");
            if (!destination(rest, s.destination))
                return false;
            if (!claim(s.destination))
                return false;
            m_manifest.programs[s.name] = s.destination;
        } else if (keyword == "mkdir") {
            // A folder is not claimed: several lines may name it, and other statements may write
            // files into it.
            s.kind = Statement::Kind::Mkdir;
            if (!destination(rest, s.destination))
                return false;
        } else if (keyword == "copy" || keyword == "seed") {
            s.kind = keyword == "copy" ? Statement::Kind::Copy : Statement::Kind::Seed;
            // The order of these tests counts: takeWord() must remove the source before
            // destination() reads what remains as the device path, and claim() needs the finished
            // path.
            if (!source(takeWord(rest), s.source, false) || !destination(rest, s.destination)
                || !claim(s.destination))
                return false;
        } else if (keyword == "tree") {
            s.kind = Statement::Kind::Tree;
            if (!source(takeWord(rest), s.source, true) || !destination(rest, s.destination))
                return false;
            // The files are claimed one by one, not the folder, so two trees may share a
            // destination as long as no file coincides. With the destination "\Card", the file
            // "a/b.txt" claims "\Card\a\b.txt".
            for (const std::string& file : listFilesBelow(m_dataDir + "/" + s.source)) {
                std::u16string target = s.destination + u"\\" + platform::fromUtf8(file);
                std::replace(target.begin(), target.end(), u'/', u'\\');
                if (!claim(target))
                    return false;
            }
        } else if (keyword == "registry") {
            s.kind = Statement::Kind::Registry;
            if (!source(takeWord(rest), s.source, false))
                return false;
            if (!rest.empty())
                return fail("registry takes one source");
        } else if (keyword == "dataset") {
            s.kind = Statement::Kind::Dataset;
            s.name = takeWord(rest);
            s.datasetKind = takeWord(rest);
            const std::string src = takeWord(rest);
            if (s.name.empty() || s.datasetKind.empty() || src.empty())
                return fail("dataset needs a name, a kind and a source");
            // The name is later appended to $CARD without going through normaliseDevicePath(), so
            // separators and dot names have to be refused here to keep the result directly below
            // that folder.
            if (s.name.find_first_of("\\/") != std::string::npos || s.name == "." || s.name == "..")
                return fail("a data set name is one folder name: \"" + s.name + "\"");
            // Only "osm" reads options. After "mapgen" a word such as --bbox reaches the form
            // check below and is refused there.
            if (s.datasetKind == "osm") {
                if (!importOptions(rest, s))
                    return false;
            } else if (s.datasetKind != "mapgen") {
                return fail("unknown data set kind \"" + s.datasetKind + "\"");
            }
            // The form may be left out; sfs then keeps its default of true.
            const std::string form = takeWord(rest);
            if (form == "plain")
                s.sfs = false;
            else if (!form.empty() && form != "sfs")
                return fail("a data set form is plain or sfs, not \"" + form + "\"");
            if (!rest.empty())
                return fail("unexpected text after the data set: \"" + rest + "\"");
            // An "osm" source is only checked for its shape, whereas a "mapgen" source must be an
            // existing file in the data folder.
            if (s.datasetKind == "osm" ? !sharedSource(src, s.source) : !source(src, s.source, false))
                return false;
            auto card = m_manifest.variables.find("CARD");
            if (card == m_manifest.variables.end())
                return fail("a data set needs the folder variable $CARD");
            s.destination = card->second + u"\\" + platform::fromUtf8(s.name);
            if (!claim(s.destination))
                return false;
        } else if (keyword == "step") {
            s.kind = Statement::Kind::Step;
            s.name = takeWord(rest);
            if (s.name.empty())
                return fail("step needs a name");
            // Arguments are kept as written: no variable is expanded and the step name is not
            // looked up at this point.
            while (!rest.empty())
                s.args.push_back(takeWord(rest));
        } else {
            return fail("unknown statement \"" + keyword + "\"");
        }
        m_manifest.statements.push_back(std::move(s));
        return true;
    }

    // A source below the data folder: relative, without ".." that leaves it,
    // existing, and not a link that leads out of it.
    bool source(const std::string& text, std::string& result, bool folder)
    {
        if (text.empty())
            return fail("a source is missing");
        // The colon test catches drive paths such as "C:x", which the ".." test below would let
        // pass.
        if (text[0] == '/' || text[0] == '\\' || text.find(':') != std::string::npos)
            return fail("the source \"" + text + "\" leaves the data folder: it must be relative");
        // Works on the text alone: "a/../b" becomes "b" and is accepted, "a/../../b" becomes
        // "../b" and is refused, and "a/.." becomes ".", the data folder itself, which is refused
        // as well.
        fs::path normal = fs::path(text).lexically_normal();
        if (normal.empty() || *normal.begin() == ".." || normal == ".")
            return fail("the source \"" + text + "\" leaves the data folder");
        const fs::path host = fs::path(m_dataDir) / normal;
        std::error_code ec;
        // status() follows links, so a link counts as what it points to. Where it leads is tested
        // further down.
        const fs::file_status status = fs::status(host, ec);
        if (ec || !fs::exists(status))
            return fail("the source \"" + text + "\" does not exist in " + m_dataDir);
        if (folder != fs::is_directory(status))
            return fail("the source \"" + text + "\" is " + (folder ? "not a folder" : "a folder"));
        const fs::path base = fs::weakly_canonical(m_dataDir, ec);
        const fs::path real = fs::weakly_canonical(host, ec);
        // Both paths have their links resolved before the comparison. The closing "/" keeps a
        // sibling out: "/x/data2/f" begins with "/x/data" but not with "/x/data/".
        const std::string baseText = base.string() + "/";
        if (ec || real.string().compare(0, baseText.size(), baseText) != 0)
            return fail("the source \"" + text + "\" leads out of the data folder");
        result = normal.generic_string();
        return true;
    }

    // The options of an imported data set: --bbox, --country and --state,
    // each at most once, before the form. The data set's name names the map,
    // so it must be a plain map name.
    bool importOptions(std::string& rest, Statement& s)
    {
        // Checked before the options are read, so a bad name is reported even when an option is
        // wrong too.
        if (!osmimport::isPlainName(s.name))
            return fail(
                "an osm data set's name is its map's name: letters, digits, - and _, not \"" + s.name + "\"");
        while (!rest.empty() && rest[0] == '-') {
            const std::string option = takeWord(rest);
            // The value is taken whatever it starts with, so a box with a negative first longitude
            // is not mistaken for another option.
            const std::string value = takeWord(rest);
            // The pointer picks the field to fill and also shows whether the option was given
            // before. That works because an empty value is refused and never stored.
            std::string* target = option == "--bbox" ? &s.bbox
                : option == "--country"              ? &s.country
                : option == "--state"                ? &s.state
                                                     : nullptr;
            if (!target)
                return fail("unknown data set option \"" + option + "\"");
            if (!target->empty())
                return fail(option + " is given twice");
            if (value.empty())
                return fail(option + " needs a value");
            // These three only receive the results of the check. The statement keeps the value as
            // text.
            osmimport::Box box;
            std::string name;
            std::string code;
            if (target == &s.bbox ? !osmimport::parseBox(value, box) : !splitAreaOption(value, name, code))
                return fail("bad " + option + " \"" + value + "\"");
            *target = value;
        }
        return true;
    }

    // A source below the shared-data folder: relative and without ".." that
    // leaves it. It need not exist: a data set whose file is missing is
    // skipped when the device is built.
    bool sharedSource(const std::string& text, std::string& result)
    {
        // Reads text[0] without a test for empty text; statement() has already refused an empty
        // source.
        if (text[0] == '/' || text[0] == '\\' || text.find(':') != std::string::npos)
            return fail("the source \"" + text + "\" leaves the shared-data folder: it must be relative");
        fs::path normal = fs::path(text).lexically_normal();
        // An empty file name means a trailing slash, as in "maps/", which names a folder and not a
        // file.
        if (normal.empty() || *normal.begin() == ".." || normal == "." || normal.filename().empty())
            return fail("the source \"" + text + "\" leaves the shared-data folder");
        result = normal.generic_string();
        return true;
    }

    // A device path with $VARIABLES expanded, inside the root.
    bool destination(const std::string& text, std::u16string& result)
    {
        if (text.empty())
            return fail("a device path is missing");
        std::u16string expanded;
        std::size_t i = 0;
        while (i < text.size()) {
            // Plain text is copied up to the next '$' or the end in one piece.
            if (text[i] != '$') {
                std::size_t next = text.find('$', i);
                if (next == std::string::npos)
                    next = text.size();
                expanded += platform::fromUtf8(text.substr(i, next - i));
                i = next;
                continue;
            }
            // The name is the longest run of capitals and underscores: "$CARDmaps" expands CARD
            // and appends "maps", but "$CARDMAPS" looks for CARDMAPS. A lone '$' gives an empty
            // name, which is never defined.
            std::size_t end = i + 1;
            while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_'))
                ++end;
            const std::string name = text.substr(i + 1, end - i - 1);
            auto it = m_manifest.variables.find(name);
            if (it == m_manifest.variables.end())
                return fail("unknown variable $" + name);
            expanded += it->second;
            i = end;
        }
        // Normalising comes after the expansion, so that a ".." behind a variable is resolved
        // against the variable's folders too.
        if (!normaliseDevicePath(expanded, result))
            return fail("the device path \"" + text + "\" leaves the device root");
        if (result == u"\\")
            return fail("the device path \"" + text + "\" names the root itself");
        return true;
    }

    // Records that a statement writes this path; a second one is an error.
    bool claim(const std::u16string& devicePath)
    {
        if (!m_claimed.insert(devicePathKey(devicePath)).second)
            return fail("\"" + platform::toUtf8(devicePath) + "\" is written by another statement");
        return true;
    }

    std::string m_name;
    std::string m_dataDir;
    Manifest& m_manifest;
    std::string m_error;
    // Holds devicePathKey() forms, so "\Card\A.txt" and "\card\a.TXT" clash.
    std::set<std::u16string> m_claimed;
};

} // namespace

// Collects the components on a stack and joins them again: "/a//b/../c/" gives "\a\c", and "\a\.."
// gives "\". A ".." with nothing left to remove fails, and `normal` is then unchanged.
bool normaliseDevicePath(const std::u16string& path, std::u16string& normal)
{
    if (path.empty() || (path[0] != u'\\' && path[0] != u'/'))
        return false;
    std::vector<std::u16string> parts;
    std::u16string part;
    auto flush = [&]() -> bool {
        if (part == u"..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        part.clear();
        return true;
    };
    for (char16_t c : path) {
        if (c == u'\\' || c == u'/') {
            if (!flush())
                return false;
        } else {
            part += c;
        }
    }
    // The last component has no separator behind it, so it needs its own flush. After a trailing
    // separator it is empty and adds nothing.
    if (!flush())
        return false;
    normal.clear();
    for (const std::u16string& p : parts)
        normal += u"\\" + p;
    if (normal.empty())
        normal = u"\\";
    return true;
}

// Splits at the first '=': "Nord=12" gives "Nord" and "12", while "=12" and "Nord" fail. Both
// results are already set when the code is refused, so use them only on true.
bool splitAreaOption(const std::string& text, std::string& name, std::string& code)
{
    const std::size_t equals = text.find('=');
    if (equals == 0 || equals == std::string::npos)
        return false;
    name = text.substr(0, equals);
    code = text.substr(equals + 1);
    return osmimport::isAreaCode(code);
}

// CharLowerW changes the buffer in place, hence the copy. The key serves comparison only; the
// manifest keeps paths in the case they were written in.
std::u16string devicePathKey(const std::u16string& devicePath)
{
    std::u16string key = devicePath;
    CharLowerW(key.data());
    return key;
}

std::vector<std::string> listFilesBelow(const std::string& hostFolder)
{
    std::vector<std::string> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(hostFolder, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        // is_regular_file() looks through a link, so linked files need the second test to stay
        // out. Linked folders are not entered because no directory option asks for it.
        if (it->is_regular_file(typeError) && !it->is_symlink(typeError))
            files.push_back(it->path().lexically_relative(hostFolder).generic_string());
    }
    // Directory order differs between file systems; sorting makes the list the same for the same
    // files.
    std::sort(files.begin(), files.end());
    return files;
}

bool parseManifest(const std::string& text, const std::string& manifestName, const std::string& dataDir,
    Manifest& manifest, std::string& error)
{
    // Drops what an earlier parse left. After a failure the manifest holds the statements before
    // the bad line, so the caller must go by the result.
    manifest = Manifest();
    Parser parser(manifestName, dataDir, manifest);
    return parser.parse(text, error);
}

bool readManifest(
    const std::string& manifestPath, const std::string& dataDir, Manifest& manifest, std::string& error)
{
    // If the file can't be opened, `manifest` is left as it was and the message has no line
    // number.
    std::FILE* file = std::fopen(manifestPath.c_str(), "rb");
    if (!file) {
        error = manifestPath + ": cannot be read";
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return parseManifest(text, manifestPath, dataDir, manifest, error);
}

} // namespace mkdevice
