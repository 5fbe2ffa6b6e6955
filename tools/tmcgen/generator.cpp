/*
 * Turns a text description of traffic locations and events into a folder of table files. The text
 * is cut into lines and the lines into tokens; the parser takes one statement per line and fills a
 * Description, and references between locations are checked after the last line, so a statement
 * may name a location that follows later. A table-set writer is then filled from the Description,
 * and its tables are written as plain files or packed into containers. Output goes to a hidden
 * sibling folder that is renamed to the target at the end. Errors travel as a Failure, whose io
 * flag decides whether the Result counts as refused.
 */
#include "tools/tmcgen/generator.h"

#include "platform/text/codepage.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/sfswriter.h"
#include "testsupport/traffic/tmctablesetwriter.h"
#include "traffic/tmcmessage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <unistd.h>

namespace tmcgen {
namespace fs = std::filesystem;
namespace {

constexpr unsigned kCodePage = 1252; // the code page of the table texts

struct Failure {
    // 0 means that no single line is to blame; failed() then leaves the number out of the message.
    std::size_t line = 0;
    std::string message;
    bool io = false; // a read or write problem rather than a refused description
};

struct Token {
    // Keeps the text "area" in quotes apart from the keyword area, and lets an empty quoted text
    // still count as a token.
    bool quoted = false;
    std::string text;
};

struct Language {
    const char* name;
    int number;
};

constexpr Language kLanguages[]
    = { { "Eng", 1 }, { "Ger", 2 }, { "Fre", 3 }, { "Spa", 4 }, { "Ita", 5 }, { "Dut", 6 }, { "Dnk", 9 } };

struct InlineEvent {
    std::uint16_t code = 0;
    // The event row's property bytes. event() sets [0] to 1 for "cancels", [1] to the update class
    // and [2] to 1 for "oneway"; the rest stay 0.
    std::array<std::uint8_t, 8> bytes {};
    std::map<std::string, std::string> texts; // language name -> text in the code page
    std::size_t line = 0;
};

struct Description {
    // Stays 0 until the "table" statement is read. As that statement accepts 1..F, 0 doubles as
    // the mark for "no table yet".
    int country = 0;
    int table = 0;
    std::vector<std::string> languages;
    int typeLayout = 0;
    int cookieLayout = 0;
    std::map<std::uint32_t, testsupport::TmcLocationRow> locations; // by code
    // Where each location was declared. The reference check runs after parsing, when the parser's
    // own line number is gone, and takes the line for its message from here.
    std::map<std::uint32_t, std::size_t> locationLines;
    std::vector<testsupport::TmcCookieRow> cookies; // location codes, not ids
    // Runs parallel to `cookies`: entry i is the line of cookies[i], so the two must grow
    // together.
    std::vector<std::size_t> cookieLines;
    std::map<std::uint8_t, std::string> classNames;
    std::map<std::uint16_t, InlineEvent> events;
};

// Splits one line into bare words and quoted texts and appends them to `out`. A blank or comment
// line succeeds with no tokens. On failure `why` holds the reason without a line number, which
// parse() adds.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& why)
{
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Starts a comment, though not inside a quoted text, where the inner loop has already
        // taken the character.
        if (c == '#')
            break;
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    // A backslash may stand before a quote or another backslash, so "a\"b" in the
                    // description yields a"b. A backslash as the last character of the line is
                    // refused here too, before line[i] is read past the end.
                    if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) {
                        why = "unknown escape in a quoted text";
                        return false;
                    }
                    t.text += line[i++];
                    continue;
                }
                t.text += d;
            }
            if (!closed) {
                why = "unterminated quoted text";
                return false;
            }
        } else {
            // A bare word also ends at a quote or a '#': name"A" gives the word name and the text
            // A, and 5#x gives 5. The first character is none of these stops, so at least one
            // character is consumed and the outer loop moves on.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"'
                && line[i] != '#')
                t.text += line[i++];
        }
        out.push_back(std::move(t));
    }
    return true;
}

// Reads a whole token as a decimal number within lo..hi. A quoted number is refused. `out` is
// already overwritten when the range test fails, so use it only after a true result.
bool number(const Token& t, long long lo, long long hi, long long& out)
{
    // At most ten characters keep the sum below 10^10, far inside long long, so the loop below
    // cannot overflow.
    if (t.quoted || t.text.empty() || t.text.size() > 10)
        return false;
    long long v = 0;
    std::size_t i = 0;
    const bool negative = t.text[0] == '-';
    // Steps over the sign, and refuses a '-' with no digit after it.
    if (negative && (++i == t.text.size()))
        return false;
    for (; i < t.text.size(); ++i) {
        if (t.text[i] < '0' || t.text[i] > '9')
            return false;
        v = v * 10 + (t.text[i] - '0');
    }
    out = negative ? -v : v;
    return out >= lo && out <= hi;
}

// UTF-8 text to the tables' code page; false when it is no valid UTF-8, does
// not fit the code page or is longer than `width` bytes.
bool narrow(const std::string& utf8, std::size_t width, std::string& out, std::string& why)
{
    const std::u16string wide = platform::fromUtf8(utf8);
    // Validity is tested by a round trip: decoding and encoding again must give back the same
    // bytes.
    if (platform::toUtf8(wide) != utf8) {
        why = "text is not valid UTF-8";
        return false;
    }
    out = platform::toNarrow(wide, kCodePage);
    // The same trick on the way to the code page: a character that has no place in it does not
    // come back as it was, so a replaced character is caught instead of being written.
    if (platform::toWide(out, kCodePage) != wide) {
        why = "text does not fit code page 1252";
        return false;
    }
    // Measured after conversion, so a letter such as ü counts as one byte here although it takes
    // two in UTF-8.
    if (out.size() > width) {
        why = "text longer than " + std::to_string(width) + " bytes";
        return false;
    }
    return true;
}

// Reads one statement at a time into the Description. The helpers word(), num() and text() look at
// the token at m_at and step past it only when it matches, so a failed word() leaves the token for
// the next alternative.
class Parser {
public:
    Parser(Description& d, Failure& f)
        : m_d(d)
        , m_f(f)
    {
    }

    // Dispatches on the first token, with m_at set behind it. `t` must hold at least one token,
    // and m_t points into it, so it is of use only during this call. After a false result the
    // Description may be half filled and parsing must stop.
    bool statement(std::size_t line, const std::vector<Token>& t)
    {
        m_line = line;
        m_t = &t;
        m_at = 1;
        const std::string& word = t[0].text;
        if (t[0].quoted)
            return fail("a statement starts with a keyword");
        // The table number and country come first, so the other handlers can count on them being
        // set.
        if (word != "table" && m_d.country == 0)
            return fail("the first statement is \"table COUNTRY NUMBER\"");
        if (word == "table")
            return table();
        if (word == "languages")
            return languages();
        if (word == "layout")
            return layout();
        if (word == "location")
            return location();
        if (word == "element")
            return element();
        if (word == "class")
            return className();
        if (word == "event")
            return event();
        return fail("unknown statement \"" + word + "\"");
    }

private:
    bool fail(const std::string& message)
    {
        // Returns false so that a handler can write "return fail(...)". A later call replaces an
        // earlier message, which event() makes use of.
        m_f = { m_line, message, false };
        return false;
    }
    bool more() const { return m_at < m_t->size(); }
    bool word(const char* w)
    {
        if (more() && !(*m_t)[m_at].quoted && (*m_t)[m_at].text == w) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool num(long long lo, long long hi, long long& out, const char* what)
    {
        if (!more() || !number((*m_t)[m_at], lo, hi, out))
            return fail(std::string("expected ") + what + " (" + std::to_string(lo) + ".."
                + std::to_string(hi) + ")");
        ++m_at;
        return true;
    }
    bool text(std::size_t width, std::string& out, const char* what)
    {
        if (!more() || !(*m_t)[m_at].quoted)
            return fail(std::string("expected ") + what + " as a quoted text");
        std::string why;
        if (!narrow((*m_t)[m_at].text, width, out, why))
            return fail(std::string(what) + ": " + why);
        ++m_at;
        return true;
    }
    // Refuses leftover tokens, so that a misspelt or surplus word at the end of a statement is
    // reported and not dropped.
    bool end()
    {
        if (more())
            return fail("unexpected \"" + (*m_t)[m_at].text + "\"");
        return true;
    }

    bool table()
    {
        if (m_d.country != 0)
            return fail("\"table\" given twice");
        // One unquoted hexadecimal digit other than 0. The test runs before std::stoi, which would
        // throw on a text that is no number; D or d becomes 13.
        if (!more() || (*m_t)[m_at].quoted || (*m_t)[m_at].text.size() != 1
            || !std::isxdigit(static_cast<unsigned char>((*m_t)[m_at].text[0]))
            || (*m_t)[m_at].text[0] == '0')
            return fail("expected the country code as a hexadecimal digit 1..F");
        m_d.country = std::stoi((*m_t)[m_at++].text, nullptr, 16);
        long long n = 0;
        if (!num(1, 63, n, "the table number"))
            return false;
        m_d.table = int(n);
        return end();
    }

    bool languages()
    {
        if (!m_d.languages.empty())
            return fail("\"languages\" given twice");
        if (!m_d.events.empty())
            return fail("\"languages\" comes before the first event");
        if (!more())
            return fail("expected at least one language");
        // The names are matched with their exact case. They later serve as keywords of the event
        // statement and as part of the container names, such as Events_Ger.SFS. The order matters
        // as well: the first language supplies the event texts of the plain tables.
        for (; more(); ++m_at) {
            const Token& t = (*m_t)[m_at];
            const bool known = std::any_of(std::begin(kLanguages), std::end(kLanguages),
                [&](const Language& l) { return !t.quoted && t.text == l.name; });
            if (!known)
                return fail("unknown language \"" + t.text + "\" (Eng, Ger, Fre, Spa, Ita, Dut, Dnk)");
            if (std::find(m_d.languages.begin(), m_d.languages.end(), t.text) != m_d.languages.end())
                return fail("language \"" + t.text + "\" given twice");
            m_d.languages.push_back(t.text);
        }
        return true;
    }

    // Sets a number for the table set as a whole. It is read when the tables are written, so the
    // statement may stand before or after the rows it affects.
    bool layout()
    {
        long long n = 0;
        if (word("types")) {
            if (!num(0, 1, n, "the type table's layout"))
                return false;
            m_d.typeLayout = int(n);
        } else if (word("elements")) {
            if (!num(0, 2, n, "the element table's layout"))
                return false;
            m_d.cookieLayout = int(n);
        } else {
            return fail("expected \"layout types N\" or \"layout elements N\"");
        }
        return end();
    }

    // Reads the code, the class and then named attributes in free order. The row is stored once
    // the whole statement has been accepted.
    bool location()
    {
        long long code = 0;
        if (!num(1, 65535, code, "the location code"))
            return false;
        if (m_d.locations.count(std::uint32_t(code)))
            return fail("location " + std::to_string(code) + " given twice");
        testsupport::TmcLocationRow row;
        // The bare code for now, as are area, line and the neighbours below; writerFor() turns
        // them into full ids.
        row.id = std::uint32_t(code);
        if (word("point"))
            row.locationClass = 0;
        else if (word("linear"))
            row.locationClass = 1;
        else if (word("area"))
            row.locationClass = 2;
        else
            return fail("expected the location class: point, linear or area");
        long long n = 0;
        std::set<std::string> seen;
        while (more()) {
            // Taken before word() moves m_at. `seen` then refuses a repeated attribute, as in
            // "type 1 type 2", where the second value would otherwise replace the first silently.
            const std::string key = (*m_t)[m_at].quoted ? "" : (*m_t)[m_at].text;
            if (!seen.insert(key).second)
                return fail("\"" + key + "\" given twice");
            if (word("type")) {
                if (!num(0, 255, n, "the type"))
                    return false;
                row.type = std::uint8_t(n);
            } else if (word("sub")) {
                if (!num(0, 255, n, "the subtype"))
                    return false;
                row.subtype = std::uint8_t(n);
            } else if (word("name")) {
                if (!text(64, row.firstName, "the name"))
                    return false;
            } else if (word("second")) {
                if (!text(64, row.secondName, "the second name"))
                    return false;
            } else if (word("road")) {
                if (!text(64, row.roadName, "the road name"))
                    return false;
            } else if (word("number")) {
                if (!text(8, row.roadNumber, "the road number"))
                    return false;
            } else if (word("area")) {
                if (!num(1, 65535, n, "the area's location code"))
                    return false;
                row.area = std::uint32_t(n);
            } else if (word("line")) {
                if (!num(1, 65535, n, "the line's location code"))
                    return false;
                row.line = std::uint32_t(n);
            } else if (word("chain")) {
                // Set apart from the neighbours, so that "chain 0 0", a chain with no neighbour on
                // either side, differs from a location without the attribute.
                row.hasChain = true;
                if (!num(0, 65535, n, "the negative neighbour (0 for none)"))
                    return false;
                row.negative = std::uint32_t(n);
                if (!num(0, 65535, n, "the positive neighbour (0 for none)"))
                    return false;
                row.positive = std::uint32_t(n);
            } else {
                return fail("unexpected \"" + (*m_t)[m_at].text + "\"");
            }
        }
        // The references are not looked up here, since the locations they name may be declared
        // further down; parse() checks them at the end.
        m_d.locations[row.id] = row;
        m_d.locationLines[row.id] = m_line;
        return true;
    }

    // Ties a location to an element. "flags" and "values" may be left out, but when both are given
    // the flags come first, as they are tried in that order.
    bool element()
    {
        long long location = 0, element = 0, n = 0;
        if (!num(1, 65535, location, "the location code")
            || !num(0, 2147483647, element, "the element number"))
            return false;
        testsupport::TmcCookieRow row;
        row.location = std::uint32_t(location);
        row.element = std::uint32_t(element);
        if (word("flags")) {
            if (!num(-32768, 32767, n, "the flags"))
                return false;
            row.flags = std::int16_t(n);
        }
        if (word("values")) {
            // Once "values" is given, the whole array has to follow: a missing number fails in
            // num(), and one too many is left over for end().
            for (std::int32_t& v : row.values) {
                if (!num(-2147483647, 2147483647, n, "a value"))
                    return false;
                v = std::int32_t(n);
            }
        }
        if (!end())
            return false;
        m_d.cookies.push_back(row);
        m_d.cookieLines.push_back(m_line);
        return true;
    }

    bool className()
    {
        long long n = 0;
        std::string name;
        if (!num(0, 255, n, "the update class") || !text(64, name, "the class name") || !end())
            return false;
        // Checked after the statement is complete, so a malformed line is reported as such before
        // it is reported as a repeat.
        if (m_d.classNames.count(std::uint8_t(n)))
            return fail("update class " + std::to_string(n) + " given twice");
        m_d.classNames[std::uint8_t(n)] = name;
        return true;
    }

    // Reads the code, the update class, then the options and one text per declared language. The
    // event is stored only if no declared language lacks its text.
    bool event()
    {
        // The first event fixes the language set, as its texts are checked against that set.
        // Without a "languages" statement it becomes Eng alone, and a "languages" statement after
        // this point is refused.
        if (m_d.languages.empty())
            m_d.languages.push_back("Eng");
        long long code = 0, n = 0;
        if (!num(1, 2047, code, "the event code"))
            return false;
        if (m_d.events.count(std::uint16_t(code)))
            return fail("event " + std::to_string(code) + " given twice");
        InlineEvent e;
        e.code = std::uint16_t(code);
        e.line = m_line;
        // The general message replaces the one num() has just left in the Failure, so a missing
        // "class" and a bad number read the same to the user.
        if (!word("class") || !num(0, 255, n, "the update class after \"class\""))
            return fail("expected \"class N\" after the event code");
        e.bytes[1] = std::uint8_t(n);
        while (more() && !(*m_t)[m_at].quoted) {
            // A copy of the word, kept because word() may step past it while the language test and
            // the messages still need it.
            const std::string w = (*m_t)[m_at].text;
            if (word("cancels"))
                e.bytes[0] = 1;
            else if (word("oneway"))
                e.bytes[2] = 1;
            else if (std::find(m_d.languages.begin(), m_d.languages.end(), w) != m_d.languages.end()) {
                // Steps over the language name, so that text() finds the quoted token behind it.
                ++m_at;
                if (e.texts.count(w))
                    return fail("text of " + w + " given twice");
                std::string t;
                if (!text(128, t, "the event text"))
                    return false;
                e.texts[w] = t;
            } else
                return fail("unexpected \"" + w + "\" (cancels, oneway or a declared language)");
        }
        if (!end())
            return false;
        // writerFor() fetches the text with at(), which throws for a missing language; this check
        // makes sure that it finds one.
        for (const std::string& l : m_d.languages)
            if (!e.texts.count(l))
                return fail("event " + std::to_string(code) + " has no text for " + l);
        m_d.events[e.code] = e;
        return true;
    }

    Description& m_d;
    Failure& m_f;
    std::size_t m_line = 0;
    const std::vector<Token>* m_t = nullptr;
    std::size_t m_at = 0;
};

// Runs the statements in order and stops at the first error, then checks what can be judged only
// with the whole description at hand: that there is a table, and that references have a target.
bool parse(std::string_view text, Description& d, Failure& f)
{
    Parser parser(d, f);
    std::size_t line = 0;
    // The bound includes text.size(), so the last line is read even without a newline. A text that
    // ends in a newline gets one more, empty line, which yields no tokens and does nothing.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string_view::npos)
            stop = text.size();
        // Counted before the line is looked at, so numbers start at 1, and blank and comment lines
        // count as well.
        ++line;
        std::vector<Token> tokens;
        std::string why;
        if (!tokenize(text.substr(start, stop - start), tokens, why)) {
            f = { line, why, false };
            return false;
        }
        if (!tokens.empty() && !parser.statement(line, tokens))
            return false;
        start = stop + 1;
    }
    if (d.country == 0) {
        f = { 0, "no \"table COUNTRY NUMBER\" statement", false };
        return false;
    }
    // A description without events still needs a language, because writeTables() takes the front
    // of this list.
    if (d.languages.empty())
        d.languages.push_back("Eng");
    // Every reference names a location of the description.
    for (const auto& entry : d.locations) {
        // Plain names, not a structured binding: the lambdas below capture them, which
        // clang before 16 refuses for a binding.
        const std::uint32_t code = entry.first;
        const testsupport::TmcLocationRow& row = entry.second;
        auto refuse = [&](const std::string& m) {
            f = { d.locationLines[code], m, false };
            return false;
        };
        // Checks one reference of the row. 0 means "none" and passes; wantClass is 1 for linear, 2
        // for area, or -1 where the class does not matter, as with neighbours. An "area 7" that
        // names a point is refused this way.
        auto check = [&](std::uint32_t ref, const char* what, int wantClass) {
            if (ref == 0)
                return true;
            const auto it = d.locations.find(ref);
            if (it == d.locations.end())
                return refuse(std::string(what) + " " + std::to_string(ref) + " is not a location");
            if (wantClass >= 0 && it->second.locationClass != wantClass)
                return refuse(std::string(what) + " " + std::to_string(ref) + " is not of class "
                    + (wantClass == 1 ? "linear" : "area"));
            return true;
        };
        if (!check(row.area, "area", 2) || !check(row.line, "line", 1)
            || !check(row.negative, "neighbour", -1) || !check(row.positive, "neighbour", -1))
            return false;
    }
    // Elements may stand before their location in the text, so they too are checked only now, with
    // the line kept beside them.
    for (std::size_t i = 0; i < d.cookies.size(); ++i)
        if (!d.locations.count(d.cookies[i].location)) {
            f = { d.cookieLines[i],
                "location " + std::to_string(d.cookies[i].location) + " is not a location", false };
            return false;
        }
    return true;
}

// Builds the message, such as "a.txt:12: unknown statement ..." with a line and "a.txt: no output
// folder" without one. Whatever is not marked as io counts as refused, and the command's exit code
// follows from that.
Result failed(const std::string& name, const Failure& f)
{
    Result r;
    r.error = name + (f.line ? ":" + std::to_string(f.line) : std::string()) + ": " + f.message;
    r.refused = !f.io;
    return r;
}

std::vector<FileLine> listFiles(const fs::path& root)
{
    std::vector<FileLine> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        // A size that cannot be read is listed as 0. That alone does not end the walk, since
        // increment() sets `error` anew.
        const std::uint64_t size = it->file_size(error);
        out.push_back({ it->path().lexically_relative(root).generic_string(), error ? 0 : size });
    }
    // Folder iteration has no fixed order; sorting makes the list the same from run to run.
    std::sort(out.begin(), out.end(),
        [](const FileLine& a, const FileLine& b) { return a.relativePath < b.relativePath; });
    return out;
}

// The table writer for one language's event texts.
testsupport::TmcTableSetWriter writerFor(
    const Description& d, const std::vector<testsupport::TmcEventRow>& listed, const std::string& language)
{
    // Keyed by the country as messages carry it (D, 13, counts as 1), so that a
    // message of the described country finds these locations.
    const std::uint32_t base
        = (std::uint32_t(TmcCountryOfCode(d.country)) * 100 + std::uint32_t(d.table)) * 100000;
    // Adds the table's base to a code but keeps 0 as 0, since 0 means "no reference" and must not
    // turn into an id. With country 1 and table 1 the base is 10100000 and code 5 becomes
    // 10100005. A code is at most 65535 and a table number at most 63, so neither spills into the
    // digits above it.
    auto id = [&](std::uint32_t code) { return code ? base + code : 0; };
    testsupport::TmcTableSetWriter w;
    w.typeLayout = d.typeLayout;
    w.cookieLayout = d.cookieLayout;
    // The map is ordered by code and the base is the same throughout, so the rows reach the writer
    // in ascending id.
    for (const auto& [code, row] : d.locations) {
        testsupport::TmcLocationRow r = row;
        r.id = id(code);
        r.area = id(row.area);
        r.line = id(row.line);
        r.negative = id(row.negative);
        r.positive = id(row.positive);
        w.locations.push_back(r);
    }
    for (testsupport::TmcCookieRow c : d.cookies) {
        c.location = id(c.location);
        w.cookies.push_back(c);
    }
    // Orders the rows by location. The sort is stable, so the elements of one location keep the
    // order they have in the description, and equal input gives equal bytes.
    std::stable_sort(w.cookies.begin(), w.cookies.end(),
        [](const testsupport::TmcCookieRow& a, const testsupport::TmcCookieRow& b) {
            return a.location < b.location;
        });
    for (const auto& [n, name] : d.classNames)
        w.classNames.push_back({ n, name });
    // Merges both sources of events by code, which also hands them to the writer in ascending
    // order.
    std::map<std::uint16_t, testsupport::TmcEventRow> events;
    for (const testsupport::TmcEventRow& e : listed)
        if (!events.count(e.code)) // the list's first row of a code
            events[e.code] = e;
    // Runs after the list so that an event of the description replaces the listed row of its code
    // as a whole, text and bytes alike.
    for (const auto& [code, e] : d.events)
        events[code] = { code, e.texts.at(language), e.bytes };
    for (const auto& [code, e] : events)
        w.events.push_back(e);
    return w;
}

bool writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Closed before the state is read: buffered data may reach the disk only here, and an error at
    // that moment would otherwise go unseen. A file that did not open ends in a failed state too.
    file.close();
    return bool(file);
}

std::string asString(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Writes the table files into `out`, which must exist. "Loc2Cookie.fsr" is a plain file in both
// forms; `sfs` affects the other tables.
bool writeTables(const Description& d, const std::vector<testsupport::TmcEventRow>& listed,
    const fs::path& out, bool sfs, Failure& f)
{
    // Built with the first language. Only the event texts depend on the language, so this one
    // writer serves for the remaining tables whatever languages are declared.
    const testsupport::TmcTableSetWriter first = writerFor(d, listed, d.languages.front());
    auto put = [&](const std::string& name, const std::string& bytes) {
        // An empty table counts as a failure, just like a write that fails.
        if (bytes.empty() || !writeFile(out / name, bytes)) {
            f = { 0, "cannot write " + name, true };
            return false;
        }
        return true;
    };
    if (!put("Loc2Cookie.fsr", asString(first.table("Loc2Cookie.fsr"))))
        return false;
    // As plain files there is one set of names, so the event list holds the texts of the first
    // declared language.
    if (!sfs) {
        for (const std::string& name : testsupport::TmcTableSetWriter::tmcTableNames())
            if (!put(name, asString(first.table(name))))
                return false;
        return true;
    }
    testsupport::SfsWriter statics;
    // The event list stays out of the static container, because it differs by language and gets
    // containers of its own below.
    for (const std::string& name : testsupport::TmcTableSetWriter::tmcTableNames())
        if (name != "Events.fsr")
            statics.add(name, asString(first.table(name)));
    std::string bytes;
    if (!statics.build(bytes) || !put("tmcstatic.SFS", bytes))
        return false;
    for (const std::string& language : d.languages) {
        testsupport::SfsWriter events;
        // A fresh writer for this language, of which just the event table is used.
        events.add("Events.fsr", asString(writerFor(d, listed, language).table("Events.fsr")));
        if (!events.build(bytes) || !put("Events_" + language + ".SFS", bytes))
            return false;
    }
    return true;
}

} // namespace

Result generateFromFile(const fs::path& description, const fs::path& outDir, const Options& options)
{
    // A folder opens as a stream whose first read fails badly, so only a
    // regular file is read.
    std::error_code ec;
    const fs::file_status status = fs::status(description, ec);
    if (!fs::is_regular_file(status)) {
        // The reason is chosen from the status already fetched, so the file system is not asked
        // again.
        const char* why = status.type() == fs::file_type::not_found ? "no such file"
            : fs::is_directory(status)                              ? "is a folder"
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

// Reads all input before it touches the output: a bad description or event list leaves the file
// system as it was. Then it checks the target, writes into the staging folder and renames that.
Result generateFromText(
    std::string_view text, const std::string& descriptionName, const fs::path& outDir, const Options& options)
{
    Description description;
    Failure failure;
    if (!parse(text, description, failure))
        return failed(descriptionName, failure);
    std::vector<testsupport::TmcEventRow> listed;
    if (!options.events.empty()) {
        std::error_code ec;
        // Reported under the event list's own path, not the description's, as that is the file to
        // look at.
        if (!fs::is_regular_file(options.events, ec) || !testsupport::LoadEventList(options.events, listed))
            return failed(options.events, { 0, "cannot be read", true });
    }

    std::error_code error;
    const fs::path out = outDir.lexically_normal();
    // A path with a trailing separator, such as "out/", has an empty file name; its parent "out"
    // is the same folder with a name, which the staging name below is built from.
    const fs::path target = out.has_filename() ? out : out.parent_path();
    if (target.empty())
        return failed(descriptionName, { 0, "no output folder", true });
    const bool exists = fs::exists(target, error);
    // A file at that path or a folder with content is refused without the io flag, so it ends up
    // in the same class as a bad description. An existing empty folder is accepted.
    if (exists && (!fs::is_directory(target, error) || !fs::is_empty(target, error)))
        return failed(descriptionName, { 0, target.string() + " exists and is not an empty folder" });
    // For /a/out and process 42 this is /a/.out.tmcgen-42. It lies next to the target, so the
    // final step is a rename inside one folder, and the process number keeps parallel runs apart.
    const fs::path staging
        = target.parent_path() / ("." + target.filename().string() + ".tmcgen-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process number may have left. If that does not
    // work, create_directories() returns false for the folder that still exists, and the run stops
    // instead of mixing old and new files.
    fs::remove_all(staging, error);
    if (!fs::create_directories(staging, error) || error)
        return failed(descriptionName, { 0, "cannot create " + staging.string(), true });
    if (!writeTables(description, listed, staging, options.sfs, failure)) {
        // Nothing of a failed write (a full card, a file size limit) stays;
        // the line names the output folder, not the hidden one.
        fs::remove_all(staging, error);
        return failed(target.string(), failure);
    }
    // The target was empty when checked. remove() does not delete a folder with content, so files
    // that have appeared since then survive, and the rename fails instead.
    if (exists)
        fs::remove(target, error);
    fs::rename(staging, target, error);
    if (error) {
        // The text is put together before the cleanup, because remove_all() overwrites the same
        // error code.
        const std::string message = "cannot rename " + staging.string() + ": " + error.message();
        fs::remove_all(staging, error);
        return failed(descriptionName, { 0, message, true });
    }
    Result result;
    result.ok = true;
    // Listed after the rename, so the sizes are those of the files in their final place.
    result.files = listFiles(target);
    return result;
}

} // namespace tmcgen
