/*
 * Converts speed profiles and route factors to and from one line of text: a name, then the
 * numbers, with "|" between them. Both parse methods pull fields in order from a Tokens cursor and
 * set valid only once the last array slot is filled. The format methods write the same order,
 * which parse recovers only if the name is non-empty and holds no "|".
 */
#include "routecalc/calc/routeoptions.h"

#include "platform/text/wprintf.h"
#include "platform/text/wtext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Splits on "|" as wcstok does: empty fields are skipped.
class Tokens {
public:
    // Keeps a reference, so the text must outlive the cursor; parse meets this with its by-value
    // parameter.
    explicit Tokens(const std::u16string& text)
        : m_text(text)
    {
    }

    // Leaves token untouched when it returns false. "a||7" gives "a" then "7", so an empty field
    // shifts later values one slot forward.
    bool next(std::u16string& token)
    {
        while (m_at < m_text.size() && m_text[m_at] == u'|')
            ++m_at;
        if (m_at >= m_text.size())
            return false;
        // For the last field find returns npos, which min cuts to the text's length.
        const std::size_t end = std::min(m_text.find(u'|', m_at), m_text.size());
        token.assign(m_text, m_at, end - m_at);
        m_at = end;
        return true;
    }

private:
    const std::u16string& m_text;
    std::size_t m_at = 0;
};

// Room for "%.3f" of any float: the largest is 39 digits, the point and three
// decimals, 44 characters with a sign.
constexpr std::size_t kNumberRoom = 64;

} // namespace

RouteOptions::RouteOptions(std::int32_t mode, std::int32_t kind)
    : routeMode(mode)
    , vehicleKind(kind)
{
    std::fill(std::begin(routeFactors), std::end(routeFactors), 1.0F);
}

bool SpeedProfileRecord::parse(std::u16string text)
{
    // A failed parse leaves valid false, yet the name and numbers read before the failure stay
    // overwritten.
    valid = false;
    Tokens tokens(text);
    std::u16string token;
    if (!tokens.next(token))
        return false;
    name = token;
    for (std::int32_t& speed : speeds) {
        if (!tokens.next(token))
            return false;
        // Text that is no number becomes 0 rather than failing the parse.
        speed = std::int32_t(_wtol(token.c_str()));
    }
    valid = true;
    return true;
}

std::u16string SpeedProfileRecord::format() const
{
    std::u16string text = name;
    WCHAR number[kNumberRoom];
    for (const std::int32_t speed : speeds) {
        text += u'|';
        if (swprintf(number, kNumberRoom, u"%d", int(speed)) >= 0)
            text += number;
    }
    return text;
}

RouteFactorRecord::RouteFactorRecord() { std::fill(std::begin(factors), std::end(factors), 1.0F); }

bool RouteFactorRecord::parse(std::u16string text)
{
    valid = false;
    Tokens tokens(text);
    std::u16string token;
    if (!tokens.next(token))
        return false;
    name = token;
    for (float& factor : factors) {
        if (!tokens.next(token))
            return false;
        // The negated comparison below also rejects NaN, for which every ordering test is false.
        const double value = wcstod(token.c_str(), nullptr);
        // From the largest float plus half its step on, the value rounds to
        // infinity as a float.
        if (!(value >= 0.0) || value >= double(std::numeric_limits<float>::max()) + 0x1p103)
            return false;
        const float stored = float(value);
        if (!std::isfinite(stored))
            return false;
        factor = stored;
    }
    valid = true;
    return true;
}

std::u16string RouteFactorRecord::format() const
{
    std::u16string text = name;
    WCHAR number[kNumberRoom];
    for (const float factor : factors) {
        text += u'|';
        // Three decimals are kept, so 1.23456 is written as 1.235 and parses back as that.
        if (swprintf(number, kNumberRoom, u"%.3f", double(factor)) >= 0)
            text += number;
    }
    return text;
}
