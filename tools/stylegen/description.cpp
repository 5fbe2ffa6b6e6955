/*
 * Turns the text of a style description into a Description and reports faults as "file:line:
 * message" strings, going on to the next line after each. parseDescription() cuts the text into
 * lines, tokenize() cuts a line into words and quoted texts, and Parser checks the result as one
 * statement. The styleset statement has to come before the others. A line, area, icon or text
 * statement is built in a local record and added to the result only when its head, options and
 * required parts have passed. The first fault in a statement ends it, so a bad line gives one
 * message.
 */
#include "tools/stylegen/description.h"

#include "platform/text/codepage.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

namespace stylegen {
namespace {

// The quote marks are not part of text, so the flag is what remains of them: names refuse a quoted
// token, while glyph and face demand one.
struct Token {
    std::string text;
    bool quoted = false;
};

// Valid UTF-8 without overlong forms or surrogates.
bool validUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int more = 0;
        std::uint32_t cp = 0;
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0xF5 and up would pass
        // 0x10FFFF. Both fall through to the last branch, as does a continuation byte with no lead
        // byte.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c < 0xE0) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c < 0xF0) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c < 0xF5) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + more is the index of the sequence's last byte, so a value equal to the size already
        // means that the text is cut off.
        if (i + std::size_t(more) >= s.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The lead byte alone does not rule these out. E0 80 AF decodes to 0x2F, which has a
        // one-byte form, and ED A0 80 decodes to 0xD800, a surrogate.
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000)))
            || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += std::size_t(more) + 1;
    }
    return true;
}

// Splits a line into words and quoted texts. A "#" that begins the line or
// stands alone before a blank starts a comment; "#RRGGBB" is a word.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& fault)
{
    // out must come in empty, since the comment test takes an empty list to mean that nothing
    // precedes the "#". A line that opens with #FF0000 is thus a comment, while in "colour #FF0000
    // # red" the first "#" belongs to a word and the second ends the line.
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#' && (out.empty() || i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t'))
            return true;
        Token t;
        if (c == '"') {
            // There is no escape: the text runs to the next quote mark and so cannot hold one.
            // Blanks and "#" inside it are kept.
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                fault = "unterminated quoted text";
                return false;
            }
            t.text = std::string(line.substr(i + 1, end - i - 1));
            t.quoted = true;
            i = end + 1;
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                fault = "a blank must follow quoted text";
                return false;
            }
        } else {
            // Only a blank ends a word, so a quote mark or "#" in the middle of one is an ordinary
            // character.
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
                ++end;
            t.text = std::string(line.substr(i, end - i));
            i = end;
        }
        out.push_back(std::move(t));
    }
    return true;
}

// Takes exactly "#" and six digits, in either case, and leaves out untouched on failure. #123456
// is gathered as 0x123456 and stored as 0x563412, with red in the lowest byte.
bool parseHexColour(std::string_view s, std::uint32_t& out)
{
    if (s.size() != 7 || s[0] != '#')
        return false;
    std::uint32_t rgb = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const char c = s[i];
        int v = 0;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            return false;
        rgb = (rgb << 4) | std::uint32_t(v);
    }
    // #RRGGBB to 0x00BBGGRR.
    out = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    return true;
}

// A colour without a slash serves for both day and night. In #FFFFFF/#000000 the first is the day;
// it may already be written when the night part fails, so out counts only after a true result.
bool parseColourPair(std::string_view s, ColourPair& out)
{
    const std::size_t slash = s.find('/');
    if (slash == std::string_view::npos) {
        if (!parseHexColour(s, out.day))
            return false;
        out.night = out.day;
        return true;
    }
    return parseHexColour(s.substr(0, slash), out.day) && parseHexColour(s.substr(slash + 1), out.night);
}

// Both bounds are inclusive, and out is written only on success. The whole text has to be used up:
// "12x" stops strtol at the x and is refused.
bool parseInt(std::string_view s, long lo, long hi, long& out)
{
    if (s.empty() || s.size() > 12)
        return false;
    const std::string text(s);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno != 0 || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// A leading sign is refused before strtod sees it. Exponents are allowed, so 2.5e4 reads as 25000,
// and the finite test turns away inf and nan.
bool parseScale(std::string_view s, float& out)
{
    if (s.empty() || s.size() > 20 || s[0] == '-' || s[0] == '+')
        return false;
    const std::string text(s);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(v) || v < 0.0 || v > 1e9)
        return false;
    out = float(v);
    return true;
}

// An empty name is never valid. Parser relies on this, because it takes an empty m_out.name to
// mean that no styleset has been accepted yet.
bool validName(std::string_view s)
{
    if (s.empty() || s.size() > 40)
        return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                || c == '-'))
            return false;
    return true;
}

// Keeps what has to outlast a single line: the ids already taken and whether a background was
// given. One Parser serves one text: statement() for each line that has tokens, in order, then
// finish() once. Results and messages go straight into the caller's objects, which are held by
// reference and have to outlive it.
class Parser {
public:
    Parser(std::string_view fileName, Description& out, std::vector<std::string>& errors)
        : m_file(fileName)
        , m_out(out)
        , m_errors(errors)
    {
    }

    // t must hold at least one token. It is kept by pointer, so tokens() is good only while this
    // call runs. The styleset test has to stay ahead of the empty name test, or no first statement
    // could be accepted.
    void statement(int line, const std::vector<Token>& t)
    {
        m_line = line;
        m_tokens = &t;
        const std::string& word = t[0].text;
        if (t[0].quoted)
            return fail("a statement begins with a word, not quoted text");
        if (word == "styleset")
            return styleset();
        if (m_out.name.empty())
            return fail("the first statement must be \"styleset NAME\"");
        if (word == "background")
            return background();
        if (word == "line")
            return lineStyle();
        if (word == "area")
            return areaStyle();
        if (word == "icon")
            return iconStyle();
        if (word == "text")
            return textStyle();
        fail("unknown statement \"" + word + "\"");
    }

    // A text of blank lines and comments reaches no statement, so its missing name is found here.
    // A statement that came before any styleset has already been reported, and then nothing is
    // added.
    void finish(int lastLine)
    {
        m_line = lastLine;
        if (m_out.name.empty() && m_errors.empty())
            fail("no \"styleset NAME\" statement");
    }

private:
    void fail(const std::string& message)
    {
        m_errors.push_back(m_file + ":" + std::to_string(m_line) + ": " + message);
    }

    const std::vector<Token>& tokens() const { return *m_tokens; }

    void styleset()
    {
        if (!m_out.name.empty())
            return fail("a second styleset statement");
        if (tokens().size() != 2 || tokens()[1].quoted || !validName(tokens()[1].text))
            return fail("expected \"styleset NAME\" (NAME of letters, digits, '_' and '-')");
        m_out.name = tokens()[1].text;
    }

    void background()
    {
        if (m_haveBackground)
            return fail("a second background statement");
        if (tokens().size() != 2 || !parseColourPair(tokens()[1].text, m_out.background))
            return fail("expected \"background #RRGGBB[/#RRGGBB]\"");
        // Set only after a good parse, so a faulty background does not make a later one count as
        // the second. The fault still fails the whole description.
        m_haveBackground = true;
    }

    // "KIND ID NAME" and the id's uniqueness within its collection.
    bool head(StyleHead& h, std::set<std::uint16_t>& ids, std::size_t& next)
    {
        const std::string& kind = tokens()[0].text;
        if (tokens().size() < 3) {
            fail(kind + ": expected \"" + kind + " ID NAME ...\"");
            return false;
        }
        long id = 0;
        if (!parseInt(tokens()[1].text, 1, 65534, id)) {
            fail(kind + ": bad id \"" + tokens()[1].text + "\" (1 to 65534)");
            return false;
        }
        if (tokens()[2].quoted || !validName(tokens()[2].text)) {
            fail(kind + " " + std::to_string(id) + ": bad name \"" + tokens()[2].text + "\"");
            return false;
        }
        h.id = std::uint16_t(id);
        h.name = tokens()[2].text;
        h.line = m_line;
        // The id is taken as soon as the head passes. If this statement's options fail afterwards
        // it stays taken, and a later statement with the same id is reported as well.
        if (!ids.insert(h.id).second) {
            fail(kind + " " + std::to_string(id) + ": the id is given twice");
            return false;
        }
        // The first token after KIND ID NAME: an option, or the shape in an icon statement.
        next = 3;
        return true;
    }

    // Options after the head: each handler takes its values; `show` and
    // `label` are common to every kind.
    template <typename Handler> bool options(StyleHead& h, std::size_t from, Handler&& handler)
    {
        std::set<std::string> seen;
        const std::string what = tokens()[0].text + " " + std::to_string(h.id);
        for (std::size_t i = from; i < tokens().size();) {
            const Token& t = tokens()[i];
            if (t.quoted) {
                fail(what + ": unexpected quoted text \"" + t.text + "\"");
                return false;
            }
            if (!seen.insert(t.text).second) {
                fail(what + ": " + t.text + " given twice");
                return false;
            }
            const std::string* value = i + 1 < tokens().size() ? &tokens()[i + 1].text : nullptr;
            if (t.text == "show" || t.text == "label") {
                float& target = t.text == "show" ? h.scales.show : h.scales.label;
                if (!value || !parseScale(*value, target)) {
                    fail(what + ": " + t.text + ": expected a scale of 0 or more");
                    return false;
                }
                i += 2;
                continue;
            }
            std::string fault;
            const int used = handler(t.text, i, fault);
            // A negative result means failure, and an empty fault then means that the word is
            // unknown. A handler that knows the word has to fill in fault before it returns -1.
            if (used < 0) {
                fail(what + ": " + (fault.empty() ? "unknown option \"" + t.text + "\"" : fault));
                return false;
            }
            i += std::size_t(used);
        }
        return true;
    }

    // A width and a colour pair after tokens()[i].
    bool widthAndColour(std::size_t i, long lo, std::uint16_t& width, ColourPair& colour, std::string& fault)
    {
        long w = 0;
        const std::string& opt = tokens()[i].text;
        // i + 2 is the last token needed, so this one bound covers the reads of both the width and
        // the colour.
        if (i + 2 >= tokens().size() || !parseInt(tokens()[i + 1].text, lo, 64, w)) {
            fault = opt + ": expected a width of " + std::to_string(lo) + " to 64 and a colour";
            return false;
        }
        if (!parseColourPair(tokens()[i + 2].text, colour)) {
            fault = opt + ": bad colour \"" + tokens()[i + 2].text + "\"";
            return false;
        }
        width = std::uint16_t(w);
        return true;
    }

    bool colourAfter(std::size_t i, ColourPair& colour, std::string& fault)
    {
        // A missing value is reported like a bad one, with nothing between the quotes of the
        // message.
        if (i + 1 >= tokens().size() || !parseColourPair(tokens()[i + 1].text, colour)) {
            fault = tokens()[i].text + ": bad colour \""
                + (i + 1 < tokens().size() ? tokens()[i + 1].text : std::string()) + "\"";
            return false;
        }
        return true;
    }

    void lineStyle()
    {
        LineStyle s;
        std::size_t next = 0;
        if (!head(s, m_lineIds, next))
            return;
        bool haveOuter = false;
        const bool ok = options(s, next, [&](const std::string& opt, std::size_t i, std::string& fault) {
            // The 3 stands for the option word, its width and its colour.
            if (opt == "outer") {
                haveOuter = true;
                return widthAndColour(i, 1, s.outerWidth, s.outer, fault) ? 3 : -1;
            }
            if (opt == "inner")
                return widthAndColour(i, 1, s.innerWidth, s.inner, fault) ? 3 : -1;
            return -1;
        });
        if (!ok)
            return;
        if (!haveOuter)
            return fail("line " + std::to_string(s.id) + ": needs \"outer WIDTH COLOUR\"");
        // Compared after the options are read, because inner may stand before outer in the line.
        // Equal widths are refused too: with an outer width of 5, inner can be 4 at most.
        if (s.innerWidth >= s.outerWidth)
            return fail("line " + std::to_string(s.id) + ": the inner width must be below the outer width");
        m_out.lines.push_back(std::move(s));
    }

    void areaStyle()
    {
        AreaStyle s;
        std::size_t next = 0;
        if (!head(s, m_areaIds, next))
            return;
        bool haveColour = false;
        const bool ok = options(s, next, [&](const std::string& opt, std::size_t i, std::string& fault) {
            if (opt == "colour") {
                haveColour = true;
                return colourAfter(i, s.colour, fault) ? 2 : -1;
            }
            if (opt == "pattern") {
                // A missing value becomes an empty string, which fails the length test below.
                const std::string v = i + 1 < tokens().size() ? tokens()[i + 1].text : std::string();
                std::array<std::uint8_t, 8> rows {};
                bool good = v.size() == 16;
                // Two digits make one row, the first being the high half: "A5" turns rows[0] into
                // 0x0A and then 0xA5. Testing good before each step keeps v[k] from being read
                // when the length is wrong and stops at the first bad digit.
                for (std::size_t k = 0; good && k < 16; ++k) {
                    const char c = v[k];
                    const int d = c >= '0' && c <= '9' ? c - '0'
                        : c >= 'A' && c <= 'F'         ? c - 'A' + 10
                        : c >= 'a' && c <= 'f'         ? c - 'a' + 10
                                                       : -1;
                    good = d >= 0;
                    if (good)
                        rows[k / 2] = std::uint8_t((rows[k / 2] << 4) | d);
                }
                if (!good) {
                    fault = "pattern: expected 16 hexadecimal digits (8 rows)";
                    return -1;
                }
                s.pattern = rows;
                return 2;
            }
            return -1;
        });
        if (!ok)
            return;
        // Only the colour is required; an area may go without a pattern.
        if (!haveColour)
            return fail("area " + std::to_string(s.id) + ": needs \"colour COLOUR\"");
        m_out.areas.push_back(std::move(s));
    }

    void iconStyle()
    {
        IconStyle s;
        std::size_t next = 0;
        if (!head(s, m_iconIds, next))
            return;
        const std::string what = "icon " + std::to_string(s.id);
        if (next >= tokens().size())
            return fail(what + ": needs a shape (circle, rounded, diamond)");
        // The shape has a fixed place after the name and no option word, so the options begin one
        // token later than in the other kinds.
        const std::string& shape = tokens()[next].text;
        if (shape == "circle")
            s.shape = IconShape::Circle;
        else if (shape == "rounded")
            s.shape = IconShape::Rounded;
        else if (shape == "diamond")
            s.shape = IconShape::Diamond;
        else
            return fail(what + ": unknown shape \"" + shape + "\"");
        bool haveFill = false, haveBorder = false;
        const bool ok = options(s, next + 1, [&](const std::string& opt, std::size_t i, std::string& fault) {
            if (opt == "fill") {
                haveFill = true;
                return colourAfter(i, s.fill, fault) ? 2 : -1;
            }
            if (opt == "border") {
                haveBorder = true;
                return colourAfter(i, s.border, fault) ? 2 : -1;
            }
            if (opt == "glyph") {
                if (i + 1 >= tokens().size() || !tokens()[i + 1].quoted || !validUtf8(tokens()[i + 1].text)) {
                    fault = "glyph: expected quoted text";
                    return -1;
                }
                s.glyph = platform::fromUtf8(tokens()[i + 1].text);
                // Counts UTF-16 units, so a character above 0xFFFF, being a surrogate pair, fills
                // both places by itself.
                if (s.glyph.empty() || s.glyph.size() > 2) {
                    fault = "glyph: one or two characters";
                    return -1;
                }
                return 2;
            }
            if (opt == "size") {
                long v = 0;
                if (i + 1 >= tokens().size() || !parseInt(tokens()[i + 1].text, 8, 32, v)) {
                    fault = "size: expected 8 to 32 pixels";
                    return -1;
                }
                s.size = int(v);
                return 2;
            }
            return -1;
        });
        if (!ok)
            return;
        // glyph and size may be left out, and s then keeps the values it was created with.
        if (!haveFill || !haveBorder)
            return fail(what + ": needs \"fill COLOUR\" and \"border COLOUR\"");
        m_out.icons.push_back(std::move(s));
    }

    void textStyle()
    {
        TextStyle s;
        std::size_t next = 0;
        if (!head(s, m_textIds, next))
            return;
        const std::string what = "text " + std::to_string(s.id);
        bool haveFace = false, haveSize = false, haveColour = false;
        const bool ok = options(s, next, [&](const std::string& opt, std::size_t i, std::string& fault) {
            if (opt == "face") {
                if (i + 1 >= tokens().size() || !tokens()[i + 1].quoted || !validUtf8(tokens()[i + 1].text)) {
                    fault = "face: expected a quoted face name";
                    return -1;
                }
                s.face = platform::fromUtf8(tokens()[i + 1].text);
                // The limit applies after conversion, in UTF-16 units and not bytes: 31 letters of
                // two UTF-8 bytes each still fit.
                if (s.face.empty() || s.face.size() > 31) {
                    fault = "face: 1 to 31 characters";
                    return -1;
                }
                haveFace = true;
                return 2;
            }
            if (opt == "size") {
                long v = 0;
                // Both bounds are below zero, so "12" is refused and "-12" is stored as -12.0.
                if (i + 1 >= tokens().size() || !parseInt(tokens()[i + 1].text, -99, -1, v)) {
                    fault = "size: expected a pixel height, written negative (-1 to -99)";
                    return -1;
                }
                s.size = float(v);
                haveSize = true;
                return 2;
            }
            // bold and italic take no value. Returning 2 here would swallow the option that
            // follows.
            if (opt == "bold") {
                s.bold = true;
                return 1;
            }
            if (opt == "italic") {
                s.italic = true;
                return 1;
            }
            if (opt == "colour") {
                haveColour = true;
                return colourAfter(i, s.colour, fault) ? 2 : -1;
            }
            if (opt == "second")
                return colourAfter(i, s.second, fault) ? 2 : -1;
            return -1;
        });
        if (!ok)
            return;
        // second, bold and italic are optional. This check waits until the loop is done because
        // options may come in any order.
        if (!haveFace || !haveSize || !haveColour)
            return fail(what + ": needs face, size and colour");
        m_out.texts.push_back(std::move(s));
    }

    std::string m_file;
    Description& m_out;
    std::vector<std::string>& m_errors;
    int m_line = 0;
    const std::vector<Token>* m_tokens = nullptr;
    bool m_haveBackground = false;
    std::set<std::uint16_t> m_lineIds, m_areaIds, m_iconIds, m_textIds;
};

} // namespace

// out is emptied first, but errors is only added to: the result is true when this call added no
// message, whatever the list held before. After false, out may still hold the statements that
// passed.
bool parseDescription(
    std::string_view text, std::string_view fileName, Description& out, std::vector<std::string>& errors)
{
    out = Description {};
    const std::size_t before = errors.size();
    Parser parser(fileName, out, errors);
    int line = 0;
    std::size_t pos = 0;
    // A UTF-8 byte order mark is skipped, since it would otherwise become part of the first word.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view raw = text.substr(pos, end - pos);
        // If the last line has no line end, end is the text size and pos lands one past it, which
        // ends the loop. A final line end does not produce an extra empty line.
        pos = end + 1;
        // Counted ahead of the checks, so that blank and faulty lines keep later numbers right.
        ++line;
        if (!validUtf8(raw)) {
            errors.push_back(std::string(fileName) + ":" + std::to_string(line) + ": not UTF-8 text");
            continue;
        }
        // A new list for each line gives tokenize() the empty one it needs, and it lives until
        // statement(), which keeps a pointer to it, has returned.
        std::vector<Token> tokens;
        std::string fault;
        if (!tokenize(raw, tokens, fault)) {
            errors.push_back(std::string(fileName) + ":" + std::to_string(line) + ": " + fault);
            continue;
        }
        if (!tokens.empty())
            parser.statement(line, tokens);
    }
    parser.finish(line);
    return errors.size() == before;
}

} // namespace stylegen
