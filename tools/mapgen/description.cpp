/*
 * Turns the text of a map description into a Description model, one statement per line.
 * parseDescription cuts the text at line feeds and hands each line to one Parser, which splits it
 * into tokens, picks a statement method by the first word and lets that method append to or set
 * fields of the model. The dataset statement has to come first because it fixes the code page
 * against which later names are checked; the other statements may follow in any order. Rules that
 * need the whole text, such as references to cities or street ids, wait for finish(), which runs
 * after the last line. The first failure ends the parse and is reported with its line number, or
 * with 0 when it belongs to no single line.
 */
#include "tools/mapgen/description.h"

#include "platform/text/codepage.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mapgen {

namespace {

// Word and Text are kept apart so that a quoted "box" or "id" is read as a name and not as a
// keyword. Text holds the content without its quotes and with escapes resolved, so a colon or
// comma inside quotes does not act as a separator.
struct Token {
    enum class Kind { Word, Text, Colon, Comma };
    Kind kind = Kind::Word;
    std::string text;
};

// The carriage return counts as blank because lines are cut at the line feed alone; a file with CR
// LF line ends would otherwise carry a stray character in its last word.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits one line into tokens; false with a message on a broken quote.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& message)
{
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (isSpace(c)) {
            ++i;
        } else if (c == '#') {
            // Drops the rest of the line as a comment. A word also stops at this character, so a
            // comment may follow it without a blank, while inside quotes the character is ordinary
            // text.
            break;
        } else if (c == ':' || c == ',') {
            out.push_back({ c == ':' ? Token::Kind::Colon : Token::Kind::Comma, std::string(1, c) });
            ++i;
        } else if (c == '"') {
            std::string text;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // The character after the backslash is taken here and not by the next round, so an
                // escaped quote does not close the text. A backslash at the end of the line fails
                // as an unknown escape.
                if (d == '\\') {
                    if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) {
                        message = "unknown escape in a quoted text (only \\\" and \\\\)";
                        return false;
                    }
                    text += line[i++];
                } else {
                    text += d;
                }
            }
            if (!closed) {
                message = "quoted text not closed";
                return false;
            }
            out.push_back({ Token::Kind::Text, std::move(text) });
        } else {
            std::string word;
            // Only these separators end a word, so minus signs, dots and dashes stay inside:
            // "-8.5" and "2-14" are one token each. The branches above have already ruled out a
            // separator at this position, so the word gets at least one character and the outer
            // loop moves on.
            while (i < line.size() && !isSpace(line[i]) && line[i] != ':' && line[i] != ',' && line[i] != '"'
                && line[i] != '#')
                word += line[i++];
            out.push_back({ Token::Kind::Word, std::move(word) });
        }
    }
    return true;
}

// Takes plain decimal digits only, without sign or blanks, and leaves out untouched on failure.
// The limit must fit in 32 bits for the final conversion to keep the value.
bool parseUnsigned(std::string_view text, std::uint64_t limit, std::uint32_t& out)
{
    // Ten digits are enough for any 32-bit value, and the largest such number, 9999999999, still
    // fits the 64-bit sum. The comparison with the limit therefore sees the true value; leading
    // zeros count as digits here.
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + std::uint64_t(c - '0');
    }
    if (value > limit)
        return false;
    out = std::uint32_t(value);
    return true;
}

// A house number with an optional letter: "12", "12a", "12B".
bool parseHouseNumber(std::string_view text, HouseNumberValue& out)
{
    out = {};
    if (!text.empty()) {
        const char last = text.back();
        if ((last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z')) {
            // Letters are stored in upper case, so "12b" and "12B" give the same value: 'b' - 'a'
            // + 'A' is 'B'. Only one letter is removed, which makes "12ab" fail on the 'a' below,
            // and a lone "a" fail on the empty rest.
            out.letter = char(last >= 'a' ? last - 'a' + 'A' : last);
            text.remove_suffix(1);
        }
    }
    return parseUnsigned(text, 0xFFFFFFFFu, out.number) && out.number != 0;
}

// Holds the state of one parse: line() is called for the lines in ascending order, then finish()
// once. A statement method starts with m_at just past its keyword and reads tokens from left to
// right through the small helpers below. Each helper that returns false has already stored the
// failure, so callers simply pass the false on.
class Parser {
public:
    Parser(Description& out, Failure& failure)
        : m_out(out)
        , m_failure(failure)
    {
    }

    bool line(int number, std::string_view text)
    {
        // Set before anything can fail, because fail() takes the line number from here.
        m_line = number;
        m_tokens.clear();
        m_at = 0;
        std::string message;
        if (!tokenize(text, m_tokens, message))
            return fail(message);
        // Blank lines and lines holding just a comment yield no tokens and are accepted, even
        // ahead of the dataset statement.
        if (m_tokens.empty())
            return true;
        if (m_tokens[0].kind != Token::Kind::Word)
            return fail("a statement begins with a keyword");
        const std::string keyword = m_tokens[m_at++].text;
        if (keyword == "dataset")
            return dataset();
        // Names are tested against the data set's code page as they are read, so no statement that
        // may hold one is let through before the code page is known.
        if (!m_haveDataset)
            return fail("the description must begin with \"dataset\"");
        if (keyword == "country")
            return area(m_out.countryCode, m_out.countryName, "country");
        if (keyword == "state")
            return area(m_out.stateCode, m_out.stateName, "state");
        if (keyword == "housenumbers")
            return houseNumbers();
        if (keyword == "packed")
            return packed();
        if (keyword == "city")
            return city();
        if (keyword == "postal")
            return postal();
        if (keyword == "street")
            return street();
        if (keyword == "poi")
            return poi();
        if (keyword == "turn")
            return turn();
        if (keyword == "signpost")
            return signpost();
        if (keyword == "fork")
            return fork();
        if (keyword == "place")
            return place();
        if (keyword == "area")
            return surface(true);
        if (keyword == "waterway")
            return surface(false);
        if (keyword == "raster")
            return raster();
        if (keyword == "style")
            return style();
        if (keyword == "parking")
            return parking();
        return fail("unknown statement \"" + keyword + "\"");
    }

    // Every roundabout street is closed, or a piece of one ring of roundabout
    // streets: from its end the roundabout street that begins there, and so
    // on, leads back to it.
    bool roundaboutRingsClose()
    {
        // Indexes the roundabout streets by their first point, so that the walk below can look up
        // the piece that continues from an end point. Keeping a list per point shows when two
        // pieces begin at the same place and the way on would be ambiguous.
        std::map<std::pair<std::int32_t, std::int32_t>, std::vector<const Street*>> byStart;
        for (const Street& s : m_out.streets)
            if (s.roundabout)
                byStart[{ s.points.front().x, s.points.front().y }].push_back(&s);
        for (const Street& s : m_out.streets) {
            if (!s.roundabout)
                continue;
            // The walk runs after the last line was read, so the line is put back to that of the
            // street under test for the failure message.
            m_line = s.line;
            const Street* at = &s;
            // Follows the ring from s until an end meets the start of s. Pieces A-B, B-C and C-A
            // close after two lookups, and a street closed in itself stops before the first one.
            // The step limit is needed for a piece that leads into a ring it is not part of: P-Q
            // followed by Q-R and R-Q would circle for ever without returning to P.
            for (std::size_t steps = 0;; ++steps) {
                const IntPoint& end = at->points.back();
                if (end.x == s.points.front().x && end.y == s.points.front().y)
                    break;
                const auto next = byStart.find({ end.x, end.y });
                if (next == byStart.end() || next->second.size() != 1 || steps > m_out.streets.size())
                    return fail(
                        "a roundabout is a closed street or a piece of a closed ring of roundabout streets");
                at = next->second.front();
            }
        }
        return true;
    }

    // Runs the checks that depend on more than one statement, which is why a street may name a
    // city, or a car park a street id, that is given further down. Turns, signposts and forks are
    // not matched to streets here.
    bool finish()
    {
        m_line = 0;
        if (!m_haveDataset)
            return fail("no \"dataset\" statement");
        if (m_out.countryCode == 0)
            return fail("no \"country\" statement");
        if (m_out.stateCode == 0)
            return fail("no \"state\" statement");
        if (m_out.streets.empty())
            return fail("no streets");
        // Tested here and not in street(), since the housenumbers statement may come after the
        // streets it affects.
        if (m_out.houseNumberIndex)
            for (const Street& s : m_out.streets)
                if (s.left.form == HouseSide::Form::List || s.right.form == HouseSide::Form::List) {
                    m_line = s.line;
                    return fail("a house-number list needs the house-number table (\"housenumbers table\")");
                }
        // Checks the city and postal code named by one street or point of interest; an empty name
        // means none was given and passes. The comparison is exact, including upper and lower
        // case. It sets m_line itself so that the message points at the statement making the
        // reference.
        auto areasExist = [&](int line, const std::string& city, const std::string& postal) {
            m_line = line;
            if (!city.empty() && std::none_of(m_out.cities.begin(), m_out.cities.end(), [&](const City& c) {
                    return c.name == city;
                }))
                return fail("no city \"" + city + "\"");
            if (!postal.empty()
                && std::none_of(m_out.postalAreas.begin(), m_out.postalAreas.end(),
                    [&](const PostalArea& p) { return p.code == postal; }))
                return fail("no postal area \"" + postal + "\"");
            return true;
        };
        for (const Street& s : m_out.streets)
            if (!areasExist(s.line, s.city, s.postal))
                return false;
        for (const Poi& p : m_out.pois)
            if (!areasExist(p.line, p.city, p.postal))
                return false;
        if (!roundaboutRingsClose())
            return false;
        // Uniqueness is asked of the car park's key, not of its parking id.
        std::set<std::uint32_t> keys;
        for (const CarPark& park : m_out.carParks) {
            m_line = park.line;
            if (!keys.insert(park.key).second)
                return fail("car park " + std::to_string(park.key) + " given twice");
            // m_streetIds holds the ids given with the "id" option of a street, so a car park can
            // refer only to streets that carry one.
            for (const CarParkStreet& street : park.streets)
                if (m_streetIds.count(street.streetId) == 0)
                    return fail("unknown street id " + std::to_string(street.streetId) + " in a car park");
        }
        m_line = 0;
        return true;
    }

private:
    // Returns false so that a caller can store the failure and leave in one statement. The line
    // reported is whatever m_line holds at that moment; checks made after reading must set it
    // first.
    bool fail(const std::string& message)
    {
        m_failure = { m_line, message };
        return false;
    }

    bool atEnd() const { return m_at >= m_tokens.size(); }
    // Gives null at the end of the line, so callers test it before looking at the kind. The
    // pointer stays valid until the next call of line() clears the tokens.
    const Token* peek() const { return atEnd() ? nullptr : &m_tokens[m_at]; }
    // Matches unquoted words only: a quoted text with the same letters is a name and does not
    // match.
    bool peekWord(std::string_view word) const
    {
        const Token* t = peek();
        return t && t->kind == Token::Kind::Word && t->text == word;
    }

    // The text in what completes the message "expected ...". On a mismatch the position does not
    // move, so the token is still there to be read.
    bool word(std::string& out, const char* what)
    {
        const Token* t = peek();
        if (!t || t->kind != Token::Kind::Word)
            return fail(std::string("expected ") + what);
        out = t->text;
        ++m_at;
        return true;
    }

    bool number(std::uint32_t& out, std::uint64_t limit, const char* what)
    {
        std::string text;
        if (!word(text, what))
            return false;
        if (!parseUnsigned(text, limit, out))
            return fail("bad " + std::string(what) + " \"" + text + "\"");
        return true;
    }

    // A quoted name that the data set's code page can hold.
    bool name(std::string& out, const char* what)
    {
        // Only quoted text counts as a name, which keeps names and option keywords apart wherever
        // both may follow.
        const Token* t = peek();
        if (!t || t->kind != Token::Kind::Text)
            return fail(std::string("expected ") + what + " in quotes");
        if (t->text.empty())
            return fail(std::string("empty ") + what);
        std::string encoded;
        if (!encodeName(t->text, m_out.codePage, encoded))
            return fail(
                "\"" + t->text + "\" cannot be written in code page " + std::to_string(m_out.codePage));
        // The limit applies to the bytes in the data set's code page, not to the UTF-8 text. In
        // code page 1252 a "ü" counts as one byte, though it takes two in UTF-8. The encoded form
        // is used for the checks only; the model keeps the UTF-8 text.
        if (encoded.size() > 63)
            return fail("\"" + t->text + "\" is longer than 63 bytes");
        out = t->text;
        ++m_at;
        return true;
    }

    bool coordinate(std::int32_t& out)
    {
        std::string text;
        if (!word(text, "a coordinate"))
            return false;
        if (!parseCoordinate(text, out))
            return fail("bad coordinate \"" + text + "\" (decimal degrees, at most five decimals)");
        return true;
    }

    // Reads longitude, then latitude, in units of 0.00001 degree, so 180 degrees is 18000000 and
    // 90 degrees is 9000000. The range test is needed because parseCoordinate accepts any three
    // whole digits, up to 999.99999.
    bool point(IntPoint& out)
    {
        if (!coordinate(out.x) || !coordinate(out.y))
            return false;
        if (out.x < -18000000 || out.x > 18000000 || out.y < -9000000 || out.y > 9000000)
            return fail("coordinate out of range");
        return true;
    }

    bool box(IntBox& out)
    {
        IntPoint a {}, b {};
        if (!point(a) || !point(b))
            return false;
        out = { a.x, a.y, b.x, b.y };
        // Both sides must have a positive extent, so a box reduced to a line or a point is
        // refused, and so is one whose left edge lies east of its right edge, as a box across the
        // 180-degree meridian would.
        if (a.x >= b.x || a.y >= b.y)
            return fail("a box is given by its lower left and upper right corner");
        return true;
    }

    // Closes statements whose last part has a fixed length, so that leftover tokens are reported
    // instead of ignored. Statements ending in a point list do not need it, because points()
    // itself reads to the end of the line.
    bool end()
    {
        if (!atEnd())
            return fail("unexpected \"" + peek()->text + "\"");
        return true;
    }

    bool dataset()
    {
        if (m_haveDataset)
            return fail("\"dataset\" given twice");
        // The default, kept when no "codepage" follows the name.
        m_out.codePage = 1252;
        const Token* t = peek();
        if (!t || t->kind != Token::Kind::Text || t->text.empty())
            return fail("expected the data set's name in quotes");
        // The test goes byte by byte, so a letter outside ASCII, which takes several bytes in
        // UTF-8, fails as well.
        for (char c : t->text)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                    || c == '_'))
                return fail("a data set's name holds letters, digits, \"-\" and \"_\" only");
        m_out.name = t->text;
        ++m_at;
        if (peekWord("codepage")) {
            ++m_at;
            if (!number(m_out.codePage, 65535, "code page"))
                return false;
            // 65001 is UTF-8 and is refused whatever the platform supports; the other code pages
            // depend on the platform's conversion tables.
            if (m_out.codePage == 65001 || !platform::isCodePageSupported(m_out.codePage))
                return fail("code page " + std::to_string(m_out.codePage) + " is not supported");
        }
        m_haveDataset = true;
        return end();
    }

    // Shared by "country" and "state"; the "area" statement goes to surface() instead. A code of 0
    // means not given yet, both for the test for repeats here and for the tests in finish(), which
    // is why 0 itself cannot be used as a code.
    bool area(std::uint16_t& code, std::string& areaName, const char* what)
    {
        if (code != 0)
            return fail(std::string("\"") + what + "\" given twice");
        std::uint32_t value = 0;
        if (!number(value, 255, "code") || !name(areaName, "name"))
            return false;
        if (value == 0)
            return fail("a code of 0 is reserved");
        code = std::uint16_t(value);
        return end();
    }

    // A repeated statement is accepted and the last one holds.
    bool houseNumbers()
    {
        std::string source;
        if (!word(source, "\"table\" or \"index\""))
            return false;
        if (source != "table" && source != "index")
            return fail("house numbers come from \"table\" or \"index\"");
        m_out.houseNumberIndex = source == "index";
        return end();
    }

    bool packed()
    {
        m_out.packed = true;
        return end();
    }

    bool city()
    {
        City c;
        c.line = m_line;
        if (!name(c.name, "the city's name"))
            return false;
        if (!peekWord("box"))
            return fail("expected \"box\"");
        ++m_at;
        if (!box(c.box))
            return false;
        if (peekWord("postal")) {
            ++m_at;
            // Takes every remaining token as a quoted code, so the postal list can only stand at
            // the end of the statement.
            while (!atEnd()) {
                std::string code;
                if (!name(code, "a postal code"))
                    return false;
                c.postalCodes.push_back(code);
            }
            if (c.postalCodes.empty())
                return fail("expected a postal code in quotes");
        }
        m_out.cities.push_back(std::move(c));
        return end();
    }

    bool postal()
    {
        PostalArea p;
        p.line = m_line;
        if (!name(p.code, "the postal code"))
            return false;
        if (p.code.size() > 15)
            return fail("a postal code has at most 15 characters");
        if (!peekWord("box"))
            return fail("expected \"box\"");
        ++m_at;
        if (!box(p.box))
            return false;
        m_out.postalAreas.push_back(std::move(p));
        return end();
    }

    // Reads what follows "left" or "right". A form other than None shows that the side was filled
    // before, which also catches a repeat in a second "houses" option of the same street.
    bool houseSide(HouseSide& side)
    {
        if (side.form != HouseSide::Form::None)
            return fail("house numbers given twice for one side");
        std::string form;
        if (!word(form, "\"odd\", \"even\", \"all\" or \"list\""))
            return false;
        if (form == "list") {
            side.form = HouseSide::Form::List;
            // A list has no end mark: it stops at the first token that does not start with a digit
            // and leaves that token to street(). In "houses left list 1 3a right even 2-8" the
            // left side gets 1 and 3A, and "right" begins the next side. A token such as "12x3"
            // does start with a digit and is reported as a bad number instead of ending the list.
            while (const Token* t = peek()) {
                if (t->kind != Token::Kind::Word || t->text == "left" || t->text == "right")
                    break;
                bool isNumber = !t->text.empty() && t->text[0] >= '0' && t->text[0] <= '9';
                if (!isNumber)
                    break;
                HouseNumberValue value;
                if (!parseHouseNumber(t->text, value))
                    return fail("bad house number \"" + t->text + "\"");
                side.list.push_back(value);
                ++m_at;
            }
            if (side.list.empty())
                return fail("a house-number list needs at least one number");
            return true;
        }
        if (form == "odd")
            side.form = HouseSide::Form::Odd;
        else if (form == "even")
            side.form = HouseSide::Form::Even;
        else if (form == "all")
            side.form = HouseSide::Form::All;
        else
            return fail("unknown house-number form \"" + form + "\"");
        std::string range;
        if (!word(range, "a range A-B"))
            return false;
        // The range is one token, split at its first dash; in "1-15-20" the second part "15-20"
        // then fails as a number. The first number may be larger than the second, so a range can
        // run downwards.
        const std::size_t dash = range.find('-');
        if (dash == std::string::npos || !parseUnsigned(range.substr(0, dash), 0xFFFFFF, side.from)
            || !parseUnsigned(range.substr(dash + 1), 0xFFFFFF, side.to) || side.from == 0 || side.to == 0)
            return fail("bad house-number range \"" + range + "\"");
        // Both ends must have the parity of the form: "odd 1-15" passes and "odd 1-14" does not.
        // The form "all" takes any ends.
        if (side.form == HouseSide::Form::Odd && (side.from % 2 == 0 || side.to % 2 == 0))
            return fail("an odd range has odd ends");
        if (side.form == HouseSide::Form::Even && (side.from % 2 != 0 || side.to % 2 != 0))
            return fail("an even range has even ends");
        return true;
    }

    bool street()
    {
        Street s;
        s.line = m_line;
        if (peekWord("unnamed"))
            ++m_at;
        else if (!name(s.name, "the street's name"))
            return false;
        bool haveDirection = false;
        // Options come in any order until the colon that opens the point list. Rules that combine
        // several options are therefore tested after the loop, when the order no longer matters.
        while (!atEnd() && peek()->kind != Token::Kind::Colon) {
            std::string option;
            if (!word(option, "a street option or \":\""))
                return false;
            if (option == "alt") {
                std::string alternative;
                if (!name(alternative, "an alternative name"))
                    return false;
                s.alternatives.push_back(alternative);
            } else if (option == "class") {
                std::string className;
                if (!word(className, "a road class"))
                    return false;
                s.roadClass = roadClassNamed(className);
                if (!s.roadClass)
                    return fail("unknown road class \"" + className + "\"");
            } else if (option == "both" || option == "oneway" || option == "against"
                || option == "direction") {
                // One flag covers all four direction words, so "oneway" followed by "direction 1"
                // is refused as well as a plain repeat.
                if (haveDirection)
                    return fail("direction given twice");
                haveDirection = true;
                if (option == "both")
                    s.direction = kBothWays;
                else if (option == "oneway")
                    s.direction = kAlongDrawing;
                else if (option == "against")
                    s.direction = kAgainstDrawing;
                else {
                    std::string code;
                    if (!word(code, "a direction code"))
                        return false;
                    if (code != "1" && code != "2" && code != "3")
                        return fail("direction code \"" + code + "\": only 1, 2 and 3 are allowed");
                    // The test above leaves a single digit from 1 to 3, so "2" becomes the number
                    // 2.
                    s.direction = std::uint32_t(code[0] - '0');
                }
            } else if (option == "id") {
                // 0 marks a street without an id, so it serves to detect a repeated option and is
                // refused as a value below.
                if (s.id != 0)
                    return fail("id given twice");
                if (!number(s.id, 0xFFFFFFFFu, "street id"))
                    return false;
                if (s.id == 0)
                    return fail("a street id of 0 is reserved");
                // Besides finding duplicates, this records the id for the car park check in
                // finish().
                if (!m_streetIds.insert(s.id).second)
                    return fail("street id " + std::to_string(s.id) + " given twice");
            } else if (option == "city") {
                if (!name(s.city, "the street's city"))
                    return false;
            } else if (option == "postal") {
                if (!name(s.postal, "the street's postal code"))
                    return false;
            } else if (option == "number") {
                std::string number;
                if (!name(number, "a route number"))
                    return false;
                if (number.find_first_of("/\\~") != std::string::npos)
                    return fail("a route number holds no \"/\", \"\\\" or \"~\"");
                s.numbers.push_back(number);
            } else if (option == "roundabout") {
                s.roundabout = true;
            } else if (option == "ramp") {
                s.ramp = true;
            } else if (option == "connecting") {
                s.connecting = true;
            } else if (option == "link") {
                s.link = true;
            } else if (option == "priority") {
                s.priority = true;
            } else if (option == "placename") {
                s.placeName = true;
            } else if (option == "houses") {
                bool any = false;
                // One "houses" option may describe both sides, each introduced by its own word.
                // The loop ends at the first other token, which is then read as the next street
                // option or the colon.
                while (peekWord("left") || peekWord("right")) {
                    const bool left = peek()->text == "left";
                    ++m_at;
                    if (!houseSide(left ? s.left : s.right))
                        return false;
                    any = true;
                }
                if (!any)
                    return fail("expected \"left\" or \"right\" after \"houses\"");
            } else {
                return fail("unknown street option \"" + option + "\"");
            }
        }
        if (!s.roadClass)
            return fail("a street needs a class");
        if (!points(s.points))
            return false;
        if (s.points.size() < 2)
            return fail("a street needs at least two points");
        for (std::size_t i = 1; i < s.points.size(); ++i)
            if (s.points[i].x == s.points[i - 1].x && s.points[i].y == s.points[i - 1].y)
                return fail("a street repeats a point");
        // Points A, B, A pass the neighbour test above but run out and back without enclosing
        // anything. The shortest closed street accepted is A, B, C, A with four points.
        if (s.points.size() == 3 && s.points[0].x == s.points[2].x && s.points[0].y == s.points[2].y)
            return fail("a closed street needs at least three different points");
        if (s.roundabout) {
            // A roundabout that is not closed is a piece of a ring drawn as
            // several streets, checked once every street is read.
            if (haveDirection && s.direction != kAlongDrawing)
                return fail("a roundabout is one way along the drawing");
            // Fills in the direction when none was given; one that was given has just been found
            // equal. The walk in roundaboutRingsClose() also goes from first to last point, so the
            // ring is followed in the direction of travel.
            s.direction = kAlongDrawing;
        }
        if (s.ramp && s.connecting)
            return fail("a street is a ramp or a connecting road, not both");
        if ((s.roundabout && (s.ramp || s.connecting)))
            return fail("a roundabout is neither a ramp nor a connecting road");
        m_out.streets.push_back(std::move(s));
        return true;
    }

    // ": X Y, X Y, ..." up to the end of the line.
    bool points(std::vector<IntPoint>& out)
    {
        if (atEnd() || peek()->kind != Token::Kind::Colon)
            return fail("expected \":\" and the points");
        ++m_at;
        // Reads at least one point and ends only when the line does. A comma at the very end
        // fails, because another point must follow it. How many points a statement needs is left
        // to the caller.
        for (;;) {
            IntPoint p {};
            if (!point(p))
                return false;
            out.push_back(p);
            if (atEnd())
                return true;
            if (peek()->kind != Token::Kind::Comma)
                return fail("expected \",\" between points");
            ++m_at;
        }
    }

    bool poi()
    {
        Poi p;
        p.line = m_line;
        if (!name(p.name, "the name"))
            return false;
        while (!atEnd() && peek()->kind != Token::Kind::Colon) {
            std::string option;
            if (!word(option, "\"category\", \"sub\", \"city\", \"postal\" or \":\""))
                return false;
            if (option == "category") {
                std::string category;
                if (!word(category, "a category"))
                    return false;
                p.category = poiCategoryNamed(category);
                if (!p.category)
                    return fail("unknown category \"" + category + "\"");
            } else if (option == "sub") {
                std::uint32_t sub = 0;
                if (!number(sub, 65535, "sub-code"))
                    return false;
                p.subcode = std::uint16_t(sub);
            } else if (option == "city") {
                if (!name(p.city, "the point's city"))
                    return false;
            } else if (option == "postal") {
                if (!name(p.postal, "the point's postal code"))
                    return false;
            } else {
                return fail("unknown option \"" + option + "\"");
            }
        }
        if (!p.category)
            return fail("a point of interest needs a category");
        std::vector<IntPoint> at;
        if (!points(at))
            return false;
        // points() accepts any number of points, so the single point is enforced here.
        if (at.size() != 1)
            return fail("a point of interest has one point");
        p.point = at[0];
        m_out.pois.push_back(std::move(p));
        return true;
    }

    bool turn()
    {
        Turn t;
        t.line = m_line;
        std::string kind;
        if (!word(kind, "\"forbidden\" or \"only\""))
            return false;
        if (kind != "forbidden" && kind != "only")
            return fail("a turn is \"forbidden\" or \"only\"");
        t.mandatory = kind == "only";
        // Each street is given by name or by id, and the order is fixed, as in: turn only "A" id 5
        // at 8.5 47.25. The first is the street arrived on, the second the one left by.
        if (!turnStreet(t.from, t.fromId, "the street arrived on")
            || !turnStreet(t.to, t.toId, "the street left by"))
            return false;
        if (!peekWord("at"))
            return fail("expected \"at\"");
        ++m_at;
        if (!point(t.at))
            return false;
        m_out.turns.push_back(std::move(t));
        return end();
    }

    bool signpost()
    {
        Signpost sign;
        sign.line = m_line;
        if (!turnStreet(sign.from, sign.fromId, "the street arrived on")
            || !turnStreet(sign.to, sign.toId, "the street the sign points to"))
            return false;
        if (!peekWord("at"))
            return fail("expected \"at\"");
        ++m_at;
        if (!point(sign.at))
            return false;
        if (!peekWord("code"))
            return fail("expected \"code\"");
        ++m_at;
        if (!name(sign.code, "the signpost's code"))
            return false;
        // Stricter than the 63 bytes that name() allows, and counted on the UTF-8 text.
        if (sign.code.size() > 6)
            return fail("a signpost's code has at most 6 bytes");
        if (!peekWord("text"))
            return fail("expected \"text\"");
        ++m_at;
        if (!name(sign.text, "the signpost's text"))
            return false;
        m_out.signposts.push_back(std::move(sign));
        return end();
    }

    // Names only the street arrived on and the place; unlike a turn or a signpost, a fork gives no
    // street to leave by.
    bool fork()
    {
        Fork f;
        f.line = m_line;
        if (!turnStreet(f.from, f.fromId, "the street arrived on"))
            return false;
        if (!peekWord("at"))
            return fail("expected \"at\"");
        ++m_at;
        if (!point(f.at))
            return false;
        m_out.forks.push_back(std::move(f));
        return end();
    }

    // Stores the place in the same list as the points of interest. This method sets placeType and
    // leaves the category alone, while poi() does the opposite, so code walking the list has to
    // allow for both.
    bool place()
    {
        Poi p;
        p.line = m_line;
        if (!name(p.name, "the place's name"))
            return false;
        if (!peekWord("type"))
            return fail("expected \"type\"");
        ++m_at;
        std::uint32_t type = 0;
        if (!number(type, 65535, "place type"))
            return false;
        // 1 to 19: a settlement's point; 920 to 923: other named places.
        if ((type < 1 || type > 19) && (type < 920 || type > 923))
            return fail("a place's type is 1 to 19 or 920 to 923");
        // The largest type accepted is 923, so the value fits 16 bits.
        p.placeType = std::uint16_t(type);
        while (!atEnd() && peek()->kind != Token::Kind::Colon) {
            std::string option;
            if (!word(option, "\"city\", \"postal\" or \":\""))
                return false;
            if (option == "city") {
                if (!name(p.city, "the place's city"))
                    return false;
            } else if (option == "postal") {
                if (!name(p.postal, "the place's postal code"))
                    return false;
            } else {
                return fail("unknown option \"" + option + "\"");
            }
        }
        std::vector<IntPoint> at;
        if (!points(at))
            return false;
        if (at.size() != 1)
            return fail("a place has one point");
        p.point = at[0];
        m_out.pois.push_back(std::move(p));
        return true;
    }

    // "area KIND ["NAME"] : X Y, ..." or "waterway KIND ["NAME"] : X Y, ...".
    bool surface(bool isArea)
    {
        // Serves both statements; they differ in the table of kinds, the rules for the points and
        // the list the result goes to.
        Surface s;
        s.line = m_line;
        std::string kind;
        if (!word(kind, isArea ? "a kind of area" : "a kind of waterway"))
            return false;
        s.kind = isArea ? areaKindNamed(kind) : waterwayKindNamed(kind);
        if (!s.kind)
            return fail(std::string(isArea ? "unknown kind of area \"" : "unknown kind of waterway \"") + kind
                + "\"");
        // The name is optional: a quoted token must be a valid name, and anything else is left to
        // points(), which insists on the colon.
        const Token* t = peek();
        if (t && t->kind == Token::Kind::Text && !name(s.name, "the name"))
            return false;
        if (!points(s.points))
            return false;
        if (isArea) {
            // ring() may remove the last point, so an area is stored as an open ring. A waterway
            // is a line and keeps its points as drawn, even when it ends where it began.
            if (!ring(s.points, "an area"))
                return false;
            m_out.areas.push_back(std::move(s));
        } else {
            if (!distinctNeighbours(s.points, "a waterway"))
                return false;
            if (s.points.size() < 2)
                return fail("a waterway needs at least two points");
            m_out.waterways.push_back(std::move(s));
        }
        return true;
    }

    // "raster land|water : X Y, ...": a polygon of the background raster.
    // The style description the map set's style files are made from, a path
    // relative to this description.
    bool style()
    {
        // An empty path is refused below, which lets an empty field mean that no style was given.
        // The path does not go through name(), so neither the code page nor the 63-byte limit
        // applies to it.
        if (!m_out.style.empty())
            return fail("\"style\" given twice");
        const Token* t = peek();
        if (!t || t->kind != Token::Kind::Text || t->text.empty())
            return fail("expected the style description's path in quotes");
        m_out.style = t->text;
        m_out.styleLine = m_line;
        ++m_at;
        return end();
    }

    bool raster()
    {
        RasterPolygon r;
        r.line = m_line;
        std::string kind;
        if (!word(kind, "\"land\" or \"water\""))
            return false;
        if (kind != "land" && kind != "water")
            return fail("a raster polygon is \"land\" or \"water\"");
        r.water = kind == "water";
        // The ring rules are those of an area, so a raster polygon too is stored without its
        // closing point.
        if (!points(r.points) || !ring(r.points, "a raster polygon"))
            return false;
        m_out.raster.push_back(std::move(r));
        return true;
    }

    // Compares each point with the one before it. The last and the first are not compared, as
    // equal ends are how a closed line is drawn; ring() deals with them.
    bool distinctNeighbours(const std::vector<IntPoint>& pts, const char* what)
    {
        for (std::size_t i = 1; i < pts.size(); ++i)
            if (pts[i].x == pts[i - 1].x && pts[i].y == pts[i - 1].y)
                return fail(std::string(what) + " repeats a point");
        return true;
    }

    // A polygon's ring, closed or not; kept without its closing point.
    bool ring(std::vector<IntPoint>& pts, const char* what)
    {
        if (!distinctNeighbours(pts, what))
            return false;
        // Runs after the neighbour test, so once the closing point is gone the new last point
        // still differs from the first. A, B, C, A is kept as A, B, C, while A, B, A shrinks to A,
        // B and is refused for having too few points.
        if (pts.size() > 1 && pts.front().x == pts.back().x && pts.front().y == pts.back().y)
            pts.pop_back();
        if (pts.size() < 3)
            return fail(std::string(what) + " needs at least three different points");
        return true;
    }

    // A street of a turn: its name in quotes, or "id N".
    // "parking ID carpark KEY : id N [FROM-TO], id N [FROM-TO], ...".
    bool parking()
    {
        CarPark park;
        park.line = m_line;
        if (!number(park.id, 0xFFFFFFFFu, "parking id"))
            return false;
        if (!peekWord("carpark"))
            return fail("expected \"carpark\"");
        ++m_at;
        if (!number(park.key, 0xFFFFFFFFu, "car park key"))
            return false;
        // Only the key must differ from 0; the parking id may be 0.
        if (park.key == 0)
            return fail("a car park key of 0 is reserved");
        if (atEnd() || peek()->kind != Token::Kind::Colon)
            return fail("expected \":\"");
        ++m_at;
        for (;;) {
            CarParkStreet street;
            if (!peekWord("id"))
                return fail("expected \"id\"");
            ++m_at;
            if (!number(street.streetId, 0xFFFFFFFFu, "street id"))
                return false;
            if (street.streetId == 0)
                return fail("a street id of 0 is reserved");
            // The part of the street is optional: "id 5 0-50, id 9" gives percentages for street
            // 5, and street 9 keeps the defaults of CarParkStreet. A comma or the end of the line
            // shows that no part was given.
            if (!atEnd() && peek()->kind == Token::Kind::Word) {
                const std::string part = peek()->text;
                const std::size_t dash = part.find('-');
                std::uint32_t from = 0;
                std::uint32_t to = 0;
                // Both ends are limited to 100, so they fit the 8-bit fields, and an empty part
                // such as "50-50" is refused.
                if (dash == std::string::npos
                    || !parseUnsigned(std::string_view(part).substr(0, dash), 100, from)
                    || !parseUnsigned(std::string_view(part).substr(dash + 1), 100, to) || from >= to)
                    return fail("bad part \"" + part + "\" (FROM-TO in percent, 0 <= FROM < TO <= 100)");
                street.from = std::uint8_t(from);
                street.to = std::uint8_t(to);
                ++m_at;
            }
            park.streets.push_back(street);
            if (atEnd())
                break;
            if (peek()->kind != Token::Kind::Comma)
                return fail("expected \",\" between streets");
            ++m_at;
        }
        m_out.carParks.push_back(std::move(park));
        return true;
    }

    // Fills either the name or the id and leaves the other as it was. The unquoted word id selects
    // the second form, so a street whose quoted name is "id" can still be given by name.
    bool turnStreet(std::string& streetName, std::uint32_t& id, const char* what)
    {
        if (!peekWord("id"))
            return name(streetName, what);
        ++m_at;
        if (!number(id, 0xFFFFFFFFu, "street id"))
            return false;
        if (id == 0)
            return fail("a street id of 0 is reserved");
        return true;
    }

    // The model and the failure belong to the caller and must outlive the parser. Statements read
    // before a failure stay in the model.
    Description& m_out;
    Failure& m_failure;
    // Filled by street() and read by finish() for the car parks.
    std::set<std::uint32_t> m_streetIds;
    // The line of the statement being read or checked, or 0 when a failure concerns the whole
    // description.
    int m_line = 0;
    std::vector<Token> m_tokens;
    // Index of the next unread token; it equals the number of tokens at the end of the line.
    std::size_t m_at = 0;
    bool m_haveDataset = false;
};

} // namespace

// Works in whole numbers throughout, so no rounding enters: "-8.5" becomes -850000 in units of
// 0.00001 degree. On failure out is left untouched. Geographic limits are not applied here but in
// Parser::point().
bool parseCoordinate(std::string_view text, std::int32_t& out)
{
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction
        = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Requires one to three digits before the dot and, if there is a dot, one to five after it, so
    // ".5" and "8." are refused. Eight digits give at most 99999999, which fits 32 bits with
    // either sign.
    if (whole.empty() || whole.size() > 3 || fraction.size() > 5
        || (dot != std::string_view::npos && fraction.empty()))
        return false;
    std::int64_t value = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    // Runs five times whatever the length of the fraction and supplies zeros for absent digits,
    // which brings every value to the same scale: "7.25" goes from 7 through 72 and 725 to 725000.
    for (std::size_t i = 0; i < 5; ++i) {
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = std::int32_t(negative ? -value : value);
    return true;
}

// Succeeds only if the name survives both conversions without change; an empty name fails. The
// contents of out are meaningful only when the result is true.
bool encodeName(const std::string& utf8, std::uint32_t codePage, std::string& out)
{
    const std::u16string wide = platform::fromUtf8(utf8);
    if (wide.empty() || platform::toUtf8(wide) != utf8)
        return false; // not valid UTF-8
    out = platform::toNarrow(wide, codePage);
    // Converting back reveals a character the code page lacks: if it was dropped or replaced by
    // another on the way, the result differs from the original.
    return !out.empty() && platform::toWide(out, codePage) == wide;
}

// Clears the model and the failure first, so nothing from an earlier call remains. When the result
// is false, the model holds just the part read so far.
bool parseDescription(std::string_view text, Description& out, Failure& failure)
{
    out = {};
    failure = {};
    Parser parser(out, failure);
    int number = 0;
    std::size_t at = 0;
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first keyword and
    // make it unknown.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        at = 3;
    // The comparison includes the end of the text, so an empty text or one ending in a line feed
    // yields a last empty line, which line() accepts. After the final line, at becomes size + 1
    // and the loop ends.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        ++number;
        if (!parser.line(number, text.substr(at, end - at)))
            return false;
        at = end + 1;
    }
    return parser.finish();
}

} // namespace mapgen
