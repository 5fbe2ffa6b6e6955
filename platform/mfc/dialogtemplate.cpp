/*
 * Converts dialog layouts between DialogTemplate and the byte form of a Windows dialog resource,
 * and registers dialogs and bitmaps as program resources. Writing appends little-endian fields to
 * a growing buffer; parsing moves a bounds-checked cursor over the given bytes and stops at the
 * first field that does not fit. Both directions must agree on the field order, on the 4-byte
 * alignment before an item and on the table of class ordinals, so a change to one side needs the
 * same change on the other.
 */
#include <cstring>

#include "platform/mfc/winctl.h"

namespace platform::mfc {

namespace {

// Classes the layout names by ordinal.
struct Ordinal {
    WORD value;
    const char16_t* name;
};
// Used both ways: a listed class name is written as its ordinal, and parsing rejects an item whose
// nonzero class ordinal is not listed.
constexpr Ordinal kOrdinals[] = { { 0x80, u"BUTTON" }, { 0x81, u"EDIT" }, { 0x82, u"STATIC" } };

// Folds a to z only, so "Edit" matches "EDIT", while letters outside ASCII must match exactly.
bool sameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Alignment counts from the start of m_bytes, so a whole template has to go through one Writer.
class Writer {
public:
    void word(WORD w)
    {
        // Low byte first: 0x1234 is stored as 34 12.
        m_bytes.push_back(BYTE(w & 0xFF));
        m_bytes.push_back(BYTE(w >> 8));
    }
    void dword(DWORD d)
    {
        word(WORD(d & 0xFFFF));
        word(WORD(d >> 16));
    }
    void text(std::u16string_view t)
    {
        for (char16_t c : t)
            word(c);
        // The terminating zero is written even for empty text, which thus takes two bytes.
        word(0);
    }
    void alignDword()
    {
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
    }
    std::vector<BYTE> m_bytes;
};

// Views the caller's bytes without copying them, so they must outlive the Reader. A failed read
// may already have moved the cursor or filled part of its output.
class Reader {
public:
    explicit Reader(std::span<const BYTE> bytes)
        : m_bytes(bytes)
    {
    }
    bool word(WORD& w)
    {
        if (m_pos + 2 > m_bytes.size())
            return false;
        w = WORD(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
        m_pos += 2;
        return true;
    }
    bool dword(DWORD& d)
    {
        WORD lo = 0, hi = 0;
        if (!word(lo) || !word(hi))
            return false;
        d = DWORD(lo) | (DWORD(hi) << 16);
        return true;
    }
    bool shortValue(short& s)
    {
        WORD w = 0;
        if (!word(w))
            return false;
        // Restores the sign of a coordinate: 0xFFFF becomes -1.
        s = static_cast<short>(w);
        return true;
    }
    bool text(std::u16string& out)
    {
        out.clear();
        for (;;) {
            WORD w = 0;
            if (!word(w))
                return false;
            if (w == 0)
                return true;
            out += char16_t(w);
        }
    }
    // A name field: 0 (none), 0xFFFF and an ordinal, or a text.
    bool nameField(std::u16string& out, WORD& ordinal)
    {
        ordinal = 0;
        out.clear();
        WORD first = 0;
        // Looks at the first word without consuming it, because unless it is 0xFFFF it is already
        // the first character, or the terminator, that text() must read.
        if (m_pos + 2 > m_bytes.size())
            return false;
        first = WORD(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
        if (first == 0xFFFF) {
            m_pos += 2;
            return word(ordinal);
        }
        return text(out);
    }
    // Rounds up to a multiple of 4, so 30 becomes 32. This can pass the end of the data; the next
    // word read then fails.
    void alignDword() { m_pos = (m_pos + 3) & ~std::size_t(3); }
    bool skip(std::size_t n)
    {
        if (m_pos + n > m_bytes.size())
            return false;
        m_pos += n;
        return true;
    }

private:
    std::span<const BYTE> m_bytes;
    std::size_t m_pos = 0;
};

} // namespace

std::vector<BYTE> DialogTemplate::toBytes() const
{
    Writer w;
    // The style bit follows fontFace, because it tells the reader whether a point size and a face
    // name come after the title.
    const DWORD s = fontFace.empty() ? (style & ~DS_SETFONT) : (style | DS_SETFONT);
    w.dword(s);
    w.dword(exStyle);
    w.word(WORD(items.size()));
    w.word(WORD(x));
    w.word(WORD(y));
    w.word(WORD(cx));
    w.word(WORD(cy));
    w.word(0); // no menu
    w.word(0); // the dialog class
    w.text(title);
    if (s & DS_SETFONT) {
        w.word(pointSize);
        w.text(fontFace);
    }
    for (const DialogItem& item : items) {
        w.alignDword();
        w.dword(item.style);
        w.dword(item.exStyle);
        w.word(WORD(item.x));
        w.word(WORD(item.y));
        w.word(WORD(item.cx));
        w.word(WORD(item.cy));
        w.word(item.id);
        // Zero means that no table entry matched, and the class is then written by name.
        WORD ordinal = 0;
        for (const Ordinal& o : kOrdinals)
            if (sameName(item.className, o.name))
                ordinal = o.value;
        if (ordinal) {
            w.word(0xFFFF);
            w.word(ordinal);
        } else {
            w.text(item.className);
        }
        w.text(item.text);
        w.word(0); // no creation data
    }
    // The move is needed: a member of a local object is not moved implicitly on return and would
    // be copied.
    return std::move(w.m_bytes);
}

bool parseDialogTemplate(std::span<const BYTE> bytes, DialogTemplate& out)
{
    Reader r(bytes);
    // Clears earlier contents first. On failure the caller is left with whatever was parsed up to
    // that point.
    out = DialogTemplate {};
    WORD count = 0;
    std::u16string name;
    WORD ordinal = 0;
    if (!r.dword(out.style) || !r.dword(out.exStyle) || !r.word(count) || !r.shortValue(out.x)
        || !r.shortValue(out.y) || !r.shortValue(out.cx) || !r.shortValue(out.cy))
        return false;
    // The menu and the dialog class are read just to get past them; the title is what is kept.
    if (!r.nameField(name, ordinal) || !r.nameField(name, ordinal) || !r.text(out.title))
        return false;
    if (out.style & DS_SETFONT) {
        if (!r.word(out.pointSize) || !r.text(out.fontFace))
            return false;
    }
    for (WORD i = 0; i < count; ++i) {
        r.alignDword();
        DialogItem item;
        if (!r.dword(item.style) || !r.dword(item.exStyle) || !r.shortValue(item.x) || !r.shortValue(item.y)
            || !r.shortValue(item.cx) || !r.shortValue(item.cy) || !r.word(item.id))
            return false;
        if (!r.nameField(item.className, ordinal))
            return false;
        if (ordinal) {
            for (const Ordinal& o : kOrdinals)
                if (o.value == ordinal)
                    item.className = o.name;
            if (item.className.empty())
                return false;
        }
        // An ordinal in the text field is accepted but not kept, which leaves the item's text
        // empty.
        if (!r.nameField(item.text, ordinal))
            return false;
        WORD extra = 0;
        if (!r.word(extra) || !r.skip(extra))
            return false;
        out.items.push_back(std::move(item));
    }
    return true;
}

void registerDialog(WORD id, const DialogTemplate& dialogTemplate)
{
    const std::vector<BYTE> bytes = dialogTemplate.toBytes();
    platform::modules::registerProgramResource(RT_DIALOG, MAKEINTRESOURCEW(id), bytes);
}

void registerBitmap(WORD id, std::span<const BYTE> bmpBytes)
{
    platform::modules::registerProgramResource(RT_BITMAP, MAKEINTRESOURCEW(id), bmpBytes);
}

} // namespace platform::mfc
