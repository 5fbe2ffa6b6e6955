/*
 * Collects text labels while a map is painted, keeps them from covering one another and draws the
 * survivors in one go. An offered label passes the cheap tests of canAdd, then FontSet checks that
 * its font can be made and measures the text, a turned box is built from that extent, and insert
 * settles conflicts with the labels already held. FontRegistry is a single table of descriptions
 * and colours shared by the layers. LabelLayer::prepare or setBaseFont has to run before labels
 * are offered, because without the measuring DC text extents come out as zero.
 */
#include "mapdisplay/maplabels.h"

#include "platform/kernel/diagnostics.h"
#include "platform/kernel/neverdestroyed.h"
#include "platform/text/wprintf.h"
#include "platform/ui/winuser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr double kPointsPerPixelFactor = 0.013888888888888888; // 1/72
// The resolution the pixel heights of the styles' fonts are meant for.
constexpr int kStyleDpi = 96;
// 1800 divided by pi: radians to the tenths of a degree that LOGFONTW uses. A quarter turn of
// 1.5708 gives 900.
constexpr double kTenthsPerRadian = 572.9582790879778;
// Longer polylines are judged by their first 100 points only, which bounds the work per label.
constexpr std::size_t kMaxLinePoints = 100;
constexpr std::int32_t kSimplifyTolerance = 4;
// DT_VCENTER takes effect only together with DT_SINGLELINE, and DT_NOCLIP lets a number wider than
// its area run past the edges instead of being cut.
constexpr UINT kShieldTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP;

// Copied whole, terminator included, into lfFaceName by ensureDefaults. A replacement must
// therefore fit in LF_FACESIZE characters; this one takes 21 of the 32.
const char16_t kDefaultFace[] = u"Microsoft Sans Serif";

// Returns 0 when no screen DC is to be had, so a caller must test the result before dividing by
// it.
int screenDpiY()
{
    HDC screen = GetDC(nullptr);
    if (!screen) {
        return 0;
    }
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// Douglas-Peucker: marks the points of [first, last] that stay.
void simplify(const POINT* points, std::size_t first, std::size_t last, std::vector<bool>& keep)
{
    struct Run {
        std::size_t s;
        std::size_t e;
    };
    // A stack of index ranges stands in for recursion, so a long polyline cannot exhaust the call
    // stack.
    std::vector<Run> runs { Run { first, last } };
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        // Fewer than two steps between the ends means there is no inner point left to judge.
        if (run.e < run.s + 2) {
            continue;
        }
        std::int32_t farthest = -1;
        std::size_t at = run.s;
        for (std::size_t i = run.s + 1; i < run.e; ++i) {
            const std::int32_t d = distanceToSegment(points[i], points[run.s], points[run.e]);
            if (d > farthest) {
                farthest = d;
                at = i;
            }
        }
        // The comparison is strict: a point exactly 4 away is dropped. A kept point becomes an end
        // of both halves, which are then judged against their own, shorter chords.
        if (farthest > kSimplifyTolerance) {
            keep[at] = true;
            runs.push_back(Run { run.s, at });
            runs.push_back(Run { at, run.e });
        }
    }
}

// The shield text: from the first digit up to the next "/" after it; empty
// without a digit.
std::u16string shieldText(const std::u16string& text)
{
    // "A9/E35" gives "9": the first digit is at index 1 and the slash at index 2. "B 27" has no
    // slash, so everything from the digit on is taken, "27".
    const std::size_t first = text.find_first_of(u"1234567890");
    if (first == std::u16string::npos) {
        return std::u16string();
    }
    const std::size_t slash = text.find(u'/', first);
    return text.substr(first, slash == std::u16string::npos ? std::u16string::npos : slash - first);
}

} // namespace

// Orders descriptions by their raw bytes, which means nothing typographically but is a strict
// order, as the map needs. It is sound only for keys built from normalisedFont, since stray
// characters behind a face name's terminator would make equal fonts look different.
bool FontRegistry::Bytes::operator<(const Bytes& other) const
{
    return std::memcmp(b, other.b, sizeof b) < 0;
}

namespace {

// A function-local static is built on the first call, so the registry is ready even for code that
// runs during static initialisation.
platform::NeverDestroyed<FontRegistry>& registryStorage()
{
    static platform::NeverDestroyed<FontRegistry> registry;
    return registry;
}

} // namespace

FontRegistry& FontRegistry::instance() { return *registryStorage(); }

// Assigns over the existing object, so references from instance() stay valid. Font ids handed out
// before are unknown afterwards, and descriptions 0 and 1 are unnamed until ensureDefaults runs
// again.
void FontRegistry::resetForTests() { instance() = FontRegistry(); }

LOGFONTW normalisedFont(const LOGFONTW& font)
{
    LOGFONTW out;
    std::memset(&out, 0, sizeof out);
    out.lfHeight = font.lfHeight;
    out.lfWidth = font.lfWidth;
    out.lfEscapement = font.lfEscapement;
    out.lfOrientation = font.lfOrientation;
    out.lfWeight = font.lfWeight;
    out.lfItalic = font.lfItalic;
    out.lfUnderline = font.lfUnderline;
    out.lfStrikeOut = font.lfStrikeOut;
    out.lfCharSet = font.lfCharSet;
    out.lfOutPrecision = font.lfOutPrecision;
    out.lfClipPrecision = font.lfClipPrecision;
    out.lfQuality = font.lfQuality;
    out.lfPitchAndFamily = font.lfPitchAndFamily;
    // Copies at most 31 characters. The last one is never written and stays zero from the memset,
    // so the result is terminated even when the source name fills its array.
    for (std::size_t i = 0; i + 1 < LF_FACESIZE && font.lfFaceName[i] != 0; ++i) {
        out.lfFaceName[i] = font.lfFaceName[i];
    }
    return out;
}

// Looks the cleaned bytes up first, so styles with the same font share one id and with it the
// cached fonts. Entries are never removed or changed, which keeps an id stored in a label
// meaningful for as long as the registry is not reset.
std::uint32_t FontRegistry::addFont(const LOGFONTW& font)
{
    const LOGFONTW clean = normalisedFont(font);
    Bytes key;
    std::memcpy(key.b, &clean, sizeof key.b);
    const auto found = m_byDescription.find(key);
    if (found != m_byDescription.end()) {
        return found->second;
    }
    // The counter starts at 2 and is raised before use, so the first registered id is 3 and id 2
    // is never handed out.
    const std::uint32_t id = ++m_nextId;
    m_byDescription.emplace(key, id);
    m_byId.emplace(id, clean);
    return id;
}

bool FontRegistry::description(std::uint32_t id, LOGFONTW& out) const
{
    if (id == 0) {
        out = m_regular;
        return true;
    }
    if (id == 1) {
        out = m_bold;
        return true;
    }
    // For an unknown id `out` is left untouched, so callers either test the result or clear the
    // structure beforehand.
    const auto found = m_byId.find(id);
    if (found == m_byId.end()) {
        return false;
    }
    out = found->second;
    return true;
}

// Other ids are ignored on purpose of the table's rule: a registered description is also a key in
// m_byDescription, and changing one side alone would part the two maps.
void FontRegistry::setDescription(std::uint32_t id, const LOGFONTW& font)
{
    if (id == 0) {
        m_regular = normalisedFont(font);
    } else if (id == 1) {
        m_bold = normalisedFont(font);
    }
}

void FontRegistry::ensureDefaults()
{
    // An empty face name is the sign of a description not set yet. Height stays 0 here;
    // LabelLayer::prepare fills it in from the resolution.
    auto makeDefault = [](LOGFONTW& font, LONG weight) {
        if (font.lfFaceName[0] != 0) {
            return;
        }
        std::memset(&font, 0, sizeof font);
        font.lfWeight = weight;
        std::copy(std::begin(kDefaultFace), std::end(kDefaultFace), font.lfFaceName);
    };
    makeDefault(m_regular, FW_NORMAL);
    makeDefault(m_bold, FW_BOLD);
}

HFONT createFont(const FontKey& key)
{
    LOGFONTW font;
    if (!FontRegistry::instance().description(key.id, font)) {
        return nullptr;
    }
    // A tilt of -450 becomes 3150. One addition is enough because label angles lie within a
    // quarter turn either way.
    const std::int32_t angle = key.angle < 0 ? key.angle + 3600 : key.angle;
    // GDI's default graphics mode expects escapement and orientation to be equal, so both get the
    // same angle.
    font.lfEscapement = angle;
    font.lfOrientation = angle;
    return CreateFontIndirectW(&font);
}

namespace {

// Returns the general handle type: a pointer to createFont itself, which returns HFONT, would not
// convert to a pointer to a function returning HGDIOBJ.
HGDIOBJ createCachedFont(const FontKey& key) { return createFont(key); }

} // namespace

FontSet::FontSet()
    : m_cache(90, &createCachedFont)
{
}

// The body of a destructor runs before the members go, so the DC has let go of the regular font by
// the time m_regular releases it.
FontSet::~FontSet() { releaseMeasureDc(); }

void FontSet::releaseMeasureDc()
{
    if (m_measureDc) {
        // The DC's original font goes back first, so that the regular font is no longer selected
        // anywhere when its holder drops it.
        SelectObject(m_measureDc, m_measureOld);
        DeleteDC(m_measureDc);
        m_measureDc = nullptr;
        m_measureOld = nullptr;
    }
}

void FontSet::prepare(HDC dc)
{
    // Has to come first: the old measuring DC still has the old regular font selected, and that
    // font is replaced on the next line.
    releaseMeasureDc();
    m_regular = holdGdiObject(createFont(FontKey { 0, 0 }));
    m_bold = holdGdiObject(createFont(FontKey { 1, 0 }));
    // If no DC can be made, isPrepared stays false and LabelLayer::prepare tries again at the next
    // paint, even when the size has not changed.
    m_measureDc = CreateCompatibleDC(dc);
    if (m_measureDc && m_regular) {
        m_measureOld = SelectObject(m_measureDc, m_regular->handle());
    }
    // The regular and bold fonts are judged afresh at every size.
    for (std::uint32_t id : { 0u, 1u }) {
        if (id == 0 ? bool(m_regular) : bool(m_bold)) {
            // Clearing an earlier refusal also means that a later failure is reported again, since
            // refuse speaks up only when the id is newly entered.
            m_refused.erase(id);
        } else {
            refuse(id);
        }
    }
}

void FontSet::refuse(std::uint32_t id)
{
    if (!m_refused.insert(id).second) {
        return;
    }
    LOGFONTW font {};
    const bool known = FontRegistry::instance().description(id, font);
    std::u16string face;
    // With an unknown id the loop does not run and the message shows an empty face name beside the
    // id.
    for (std::size_t i = 0; known && i < std::size_t(LF_FACESIZE) && font.lfFaceName[i] != 0; ++i) {
        face += font.lfFaceName[i];
    }
    const std::u16string text = u"FontSet: the font \"" + face + u"\" (id "
        + platform::formatW(u"%u", unsigned(id)) + u") cannot be made; its labels are left out\r\n";
    OutputDebugStringW(text.c_str());
}

// Answers from m_refused and m_made where it can, so an id is probed once and not for each label.
// m_made outlives prepare because descriptions of registered ids do not change; ids 0 and 1, whose
// descriptions do, are judged in prepare instead.
bool FontSet::usable(std::uint32_t id)
{
    if (m_refused.count(id) != 0) {
        return false;
    }
    if (!m_measureDc || id <= 1 || m_made.count(id) != 0) {
        return true;
    }
    // Made once here, outside the cache, whose retries are meant for
    // memory that other objects give back, not for a face that is missing.
    HFONT probe = createFont(FontKey { id, 0 });
    if (!probe) {
        m_cache.flushUnused();
        probe = createFont(FontKey { id, 0 });
    }
    if (!probe) {
        refuse(id);
        return false;
    }
    // The probe only proves that the font can be made. Fonts for drawing are made through the
    // cache, one for each angle.
    DeleteObject(probe);
    m_made.insert(id);
    return true;
}

GdiObjectHolder FontSet::fontFor(const FontKey& key)
{
    // Shields are built at angle 0, so the bold font is never needed turned and the key's angle is
    // disregarded.
    if (key.id == 1) {
        return m_bold;
    }
    if (key.id == 0 && key.angle == 0) {
        return m_regular;
    }
    return m_cache.get(key);
}

SIZE FontSet::textExtent(const MapLabel& label)
{
    SIZE size { 0, 0 };
    if (!m_measureDc) {
        return size;
    }
    // Measured unturned whatever the label's slope; LabelBox::build applies the angle to the
    // extent afterwards. A font that cannot be had is replaced by the regular one, as drawAll does
    // too, so that the box roughly fits what gets drawn.
    GdiObjectHolder font = fontFor(FontKey { label.fontId, 0 });
    if (!font) {
        font = m_regular;
    }
    if (!font) {
        return size;
    }
    HGDIOBJ old = SelectObject(m_measureDc, font->handle());
    if (!GetTextExtentExPointW(
            m_measureDc, label.text.c_str(), int(label.text.size()), 0, nullptr, nullptr, &size)) {
        size = SIZE { 0, 0 };
    }
    // Deselects the font before the local holder gives it up.
    SelectObject(m_measureDc, old);
    return size;
}

// Compares only font id and text, not kind or place. That is what lets canAdd find a duplicate
// with a label that has nothing else filled in.
bool LabelLayer::Order::operator()(const MapLabel& a, const MapLabel& b) const
{
    if (a.fontId != b.fontId) {
        return a.fontId < b.fontId;
    }
    return a.text < b.text;
}

LabelLayer::LabelLayer() { FontRegistry::instance().ensureDefaults(); }

void LabelLayer::prepare(HDC dc)
{
    FontRegistry& registry = FontRegistry::instance();
    const int dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    if (dpiY > 0) {
        m_dpiY = dpiY;
    }
    // A negative lfHeight asks for character height rather than cell height. With the base size of
    // 10 at 96 dpi this is -(960)/72 = -13.33, cut to -13; at 192 dpi it is -26.
    const LONG height = LONG(-(m_baseSize * dpiY) * kPointsPerPixelFactor);
    LOGFONTW regular;
    registry.description(0, regular);
    // The regular height stands for both fonts, since the bold one depends on the same resolution.
    // Without this early return the fonts would be made again at every paint.
    if (m_fonts.isPrepared() && regular.lfHeight == height) {
        return;
    }
    regular.lfHeight = height;
    registry.setDescription(0, regular);
    LOGFONTW bold;
    registry.description(1, bold);
    bold.lfHeight = LONG(-(9 * dpiY) * kPointsPerPixelFactor);
    registry.setDescription(1, bold);
    // Comes last because the fonts are made from the registry's descriptions, which must hold the
    // new heights by then.
    m_fonts.prepare(dc);
}

void LabelLayer::clear()
{
    m_labels.clear();
    m_held = false;
}

// Being held or full turns a label away even when forced; `forced` waives the duplicate test only.
// The limit is tested before insert could evict anything, so a full layer refuses high-priority
// labels as well.
bool LabelLayer::canAdd(const std::u16string& text, std::uint32_t fontId, bool forced) const
{
    if (m_held || m_labels.size() >= kMaxLabels) {
        return false;
    }
    if (forced) {
        return true;
    }
    MapLabel probe;
    probe.fontId = fontId;
    probe.text = text;
    return m_labels.find(probe) == m_labels.end();
}

namespace {

// Whether the turned box and the rectangle share pixels: neither has an axis
// (the rectangle's two, the box's two edge directions) along which the two
// lie apart.
bool labelBoxMeetsRect(const LabelBox& box, const RECT& rect)
{
    const std::array<POINT, 4> corners { box.a, box.b, box.c, box.d };
    const std::array<POINT, 4> rectCorners { POINT { rect.left, rect.top }, POINT { rect.right, rect.top },
        POINT { rect.right, rect.bottom }, POINT { rect.left, rect.bottom } };
    const std::array<POINT, 4> axes { POINT { 1, 0 }, POINT { 0, 1 },
        POINT { box.b.x - box.a.x, box.b.y - box.a.y }, POINT { box.d.x - box.a.x, box.d.y - box.a.y } };
    for (const POINT& axis : axes) {
        // A box without width or height yields a zero axis. Everything would project to 0 on it,
        // and the test below would wrongly report a gap.
        if (axis.x == 0 && axis.y == 0) {
            continue;
        }
        // Products of two 32-bit coordinates can exceed 32 bits. The axes are not scaled to unit
        // length; that does no harm, as values are compared along the same axis only.
        const auto along
            = [&axis](const POINT& p) { return std::int64_t(p.x) * axis.x + std::int64_t(p.y) * axis.y; };
        std::int64_t boxLow = along(corners[0]);
        std::int64_t boxHigh = boxLow;
        for (const POINT& p : corners) {
            boxLow = std::min(boxLow, along(p));
            boxHigh = std::max(boxHigh, along(p));
        }
        std::int64_t rectLow = along(rectCorners[0]);
        std::int64_t rectHigh = rectLow;
        for (const POINT& p : rectCorners) {
            rectLow = std::min(rectLow, along(p));
            rectHigh = std::max(rectHigh, along(p));
        }
        // Touching counts as apart: a box spanning 40 to 100 does not meet a rectangle starting at
        // 100. addSegmentLabel relies on this when it sets a name flush against a flag.
        if (boxHigh <= rectLow || rectHigh <= boxLow) {
            return false;
        }
    }
    return true;
}

void moveLabelBox(LabelBox& box, POINT by)
{
    for (POINT* p : { &box.a, &box.b, &box.c, &box.d }) {
        p->x += by.x;
        p->y += by.y;
    }
    // The upright bounds travel with the corners; later placing and icon drawing read them and
    // would otherwise use the old position.
    box.bounds.left += by.x;
    box.bounds.right += by.x;
    box.bounds.top += by.y;
    box.bounds.bottom += by.y;
}

} // namespace

// The result points into m_taken and is valid only until setTaken replaces the list. Empty
// rectangles are passed over, because one lying inside the box would otherwise count as met.
const RECT* LabelLayer::takenUnder(const LabelBox& box) const
{
    for (const RECT& rect : m_taken) {
        if (rect.right > rect.left && rect.bottom > rect.top && labelBoxMeetsRect(box, rect)) {
            return &rect;
        }
    }
    return nullptr;
}

bool LabelLayer::underControl(const LabelBox& box) const
{
    return std::any_of(m_controls.begin(), m_controls.end(), [&box](const RECT& rect) {
        return rect.right > rect.left && rect.bottom > rect.top && labelBoxMeetsRect(box, rect);
    });
}

// Conflicts are gathered over the whole set before anything is erased, so a refused label leaves
// the layer unchanged. For example, a new kind 1010 over labels of kind 1500 and 900 is refused
// because of the 900, and the 1500 stays.
bool LabelLayer::insert(MapLabel&& label)
{
    if (takenUnder(label.box)) {
        return false;
    }
    std::vector<Labels::iterator> covered;
    for (auto it = m_labels.begin(); it != m_labels.end(); ++it) {
        if (!it->box.overlaps(label.box)) {
            continue;
        }
        // On equal kind the label placed earlier wins, so names offered first keep their place.
        if (label.kind >= it->kind) {
            return false;
        }
        covered.push_back(it);
    }
    for (const auto& it : covered) {
        // Erasing from a multiset leaves iterators to other elements valid, so the gathered list
        // can be worked off one by one.
        m_labels.erase(it);
    }
    m_labels.insert(std::move(label));
    return true;
}

bool LabelLayer::addSegmentLabel(POINT a, POINT b, MapLabel&& label, bool point)
{
    const SIZE extent = m_fonts.textExtent(label);
    // With a.x not above b.x the angle lies between -90 and 90 degrees, and the text never stands
    // on its head.
    if (a.x > b.x) {
        std::swap(a, b);
    }
    const POINT centre { (a.x + b.x) / 2, (a.y + b.y) / 2 };
    // Screen y grows downwards while font angles count anticlockwise, hence the minus sign. From
    // (0, 0) to (100, 100) the angle is -0.785, a text sloping down to the right.
    const double angle = -std::atan2(double(b.y) - a.y, double(b.x) - a.x);
    label.box.build(centre, extent, angle);
    // Beside the segment rather than across it: half the box height along
    // the side from D to A.
    moveLabelBox(
        label.box, POINT { (label.box.a.x - label.box.d.x) / 2, (label.box.a.y - label.box.d.y) / 2 });
    // A destination flag rises to the right of its point: a point's name
    // that it would cover stands at its left, ending before the flag.
    // Where a control over the map would cover it there, it stands past
    // the flag's right edge instead, or over the flag, the first of them
    // that is free.
    if (const RECT* flag = point ? takenUnder(label.box) : nullptr) {
        const RECT mark = *flag;
        // Each alternative is measured from this first position, not from a box already shifted.
        const LabelBox placed = label.box;
        const RECT& bounds = placed.bounds;
        // Shifts to the left, to the right and above. With bounds from 90 to 150 and a flag from
        // 100 to 120 they are -50, 30 and -10, giving 40 to 100, 120 to 180 and, centred over the
        // flag, 80 to 140.
        const POINT besides[] = {
            { mark.left - bounds.right, 0 },
            { mark.right - bounds.left, 0 },
            { (mark.left + mark.right - bounds.left - bounds.right) / 2, mark.top - bounds.bottom },
        };
        moveLabelBox(label.box, besides[0]);
        // Runs on only while the current place is under a control, so the first free alternative
        // ends it. If none is free the left place stays, and insert below still has the last word.
        for (std::size_t i = 1; i < std::size(besides) && underControl(label.box); ++i) {
            LabelBox box = placed;
            moveLabelBox(box, besides[i]);
            if (!underControl(box) && !takenUnder(box)) {
                label.box = box;
            }
        }
    }
    return insert(std::move(label));
}

bool LabelLayer::addPointLabel(POINT a, POINT b, const std::u16string& text, std::uint32_t kind,
    const TextStyleRecord* style, COLORREF textColour, COLORREF haloColour)
{
    std::uint32_t fontId = 0;
    if (style) {
        LOGFONTW font = style->font;
        if (m_dpiY > kStyleDpi) {
            // A height of -16 on a 192-dpi DC becomes -32. The scaled description is registered
            // under its own id, apart from the unscaled one. The product is taken in 64 bits to
            // rule out overflow.
            font.lfHeight = LONG(std::int64_t(font.lfHeight) * m_dpiY / kStyleDpi);
        }
        fontId = FontRegistry::instance().addFont(font);
    }
    // The duplicate test stands first, so no font is probed for a label that would be turned away
    // anyway.
    if (!canAdd(text, fontId, kind < 1000) || !m_fonts.usable(fontId)) {
        return false;
    }
    MapLabel label;
    label.kind = kind;
    label.fontId = fontId;
    label.textColour = textColour;
    label.haloColour = haloColour;
    label.text = text;
    return addSegmentLabel(a, b, std::move(label), true);
}

bool LabelLayer::addLineLabel(
    const POINT* points, std::size_t count, const std::u16string& text, std::uint32_t kind)
{
    if (!points || count < 2 || !canAdd(text, 0, false) || !m_fonts.usable(0)) {
        return false;
    }
    const FontRegistry& registry = FontRegistry::instance();
    MapLabel label;
    label.kind = kind;
    label.textColour = registry.textColour;
    label.haloColour = registry.haloColour;
    label.text = text;
    if (count == 2) {
        return addSegmentLabel(points[0], points[1], std::move(label));
    }
    count = std::min(count, kMaxLinePoints);
    std::vector<bool> keep(count, false);
    // simplify marks inner points only; the ends are set here so that the search below sees the
    // polyline's full extent.
    keep.front() = true;
    keep.back() = true;
    simplify(points, 0, count - 1, keep);

    std::size_t previous = 0;
    // Starts below any distance, so a piece is chosen even when all the points coincide. Among
    // pieces of equal length the first wins.
    std::int32_t longest = -1;
    std::size_t from = 0;
    std::size_t to = 1;
    for (std::size_t i = 1; i < count; ++i) {
        if (!keep[i]) {
            continue;
        }
        const std::int32_t d
            = approxDistance(points[previous].x, points[previous].y, points[i].x, points[i].y);
        if (d > longest) {
            longest = d;
            from = previous;
            to = i;
        }
        previous = i;
    }
    return addSegmentLabel(points[from], points[to], std::move(label));
}

bool LabelLayer::addShieldLabel(const POINT* points, std::size_t count, const std::u16string& text,
    COLORREF fillColour, COLORREF lineColour, std::uint32_t kind, const IconRecord* icon)
{
    if (!points || count < 2 || !canAdd(text, 1, false) || !m_fonts.usable(1)) {
        return false;
    }
    count = std::min(count, kMaxLinePoints);
    std::int64_t total = 0;
    for (std::size_t i = 1; i < count; ++i) {
        total += approxDistance(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    }
    // Finds the segment in which half the length is reached and uses that segment's middle, not
    // the exact halfway point. With lengths 10, 30 and 10 the half is 25, the running sums are 10
    // and 40, and the second segment is taken.
    const std::int64_t half = total / 2;
    std::int64_t sum = 0;
    std::size_t segment = count - 1;
    for (std::size_t i = 1; i < count; ++i) {
        sum += approxDistance(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
        if (sum >= half) {
            segment = i;
            break;
        }
    }
    const POINT at { (points[segment - 1].x + points[segment].x) / 2,
        (points[segment - 1].y + points[segment].y) / 2 };

    MapLabel label;
    label.flags = MapLabel::Boxed;
    label.kind = kind;
    label.fontId = 1;
    label.boxColour = fillColour;
    label.lineColour = lineColour;
    label.icon = icon;
    label.text = text;
    const SIZE extent = m_fonts.textExtent(label);
    // The margin matches drawLabel, which starts the text 3 pixels in and 1 down: 3 pixels are
    // left on either side, 1 above and 2 below.
    label.box.build(at, SIZE { extent.cx + 6, extent.cy + 3 }, 0.0);
    return insert(std::move(label));
}

void LabelLayer::drawAll(HDC dc, bool halo)
{
    // An opaque background would fill the cell behind the glyphs, and the final text pass would
    // wipe out its own halo.
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
    for (const MapLabel& label : m_labels) {
        std::int32_t tenths = std::int32_t(label.box.angle * kTenthsPerRadian);
        // The remainder has the sign of the dividend, so angles are cut towards zero to steps of
        // 20: 457 gives 440 and -457 gives -440. Fewer distinct angles mean fewer fonts in the
        // cache.
        tenths -= tenths % 20;
        GdiObjectHolder font = m_fonts.fontFor(FontKey { label.fontId, tenths });
        if (!font) {
            font = m_fonts.fontFor(FontKey { 0, 0 });
        }
        if (!font) {
            continue;
        }
        HGDIOBJ oldFont = SelectObject(dc, font->handle());
        drawLabel(dc, label, halo);
        SelectObject(dc, oldFont);
    }
    SelectObject(dc, oldPen);
}

void LabelLayer::drawLabel(HDC dc, const MapLabel& label, bool halo)
{
    const POINT a = label.box.a;
    if (!(label.flags & MapLabel::Boxed)) {
        const UINT length = UINT(label.text.size());
        if (halo) {
            SetTextColor(dc, label.haloColour);
            // The halo is the text drawn eight times, one pixel off in each direction. The text
            // proper must follow, as it covers the middle.
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx != 0 || dy != 0) {
                        ExtTextOutW(dc, a.x + dx, a.y + dy, 0, nullptr, label.text.c_str(), length, nullptr);
                    }
                }
            }
        }
        SetTextColor(dc, label.textColour);
        ExtTextOutW(dc, a.x, a.y, 0, nullptr, label.text.c_str(), length, nullptr);
        return;
    }

    GdiObjectHolder brush = BrushCache::instance().get(label.boxColour);
    HPEN pen = CreatePen(PS_SOLID, 1, label.lineColour);
    HGDIOBJ oldBrush = brush ? SelectObject(dc, brush->handle()) : nullptr;
    HGDIOBJ oldPen = pen ? SelectObject(dc, pen) : nullptr;
    SetTextColor(dc, label.lineColour);
    // Shields are built at angle 0, so A and C are opposite corners of an upright rectangle.
    const POINT c = label.box.c;
    if (label.icon) {
        const RECT& r = label.box.bounds;
        drawIconAt(*label.icon, dc, POINT { (r.left + r.right) / 2, (r.top + r.bottom) / 2 });
        const std::u16string shown = shieldText(label.text);
        if (!shown.empty()) {
            RECT area { a.x, a.y, c.x, c.y };
            DrawTextW(dc, shown.c_str(), int(shown.size()), &area, kShieldTextFormat);
        }
    } else {
        RoundRect(dc, a.x, a.y, c.x, c.y, 5, 5);
        ExtTextOutW(dc, a.x + 3, a.y + 1, 0, nullptr, label.text.c_str(), UINT(label.text.size()), nullptr);
    }
    // Pen and brush leave the DC before the pen is deleted and the brush holder goes out of scope,
    // as GDI objects should not be released while selected.
    if (oldBrush) {
        SelectObject(dc, oldBrush);
    }
    if (oldPen) {
        SelectObject(dc, oldPen);
    }
    if (pen) {
        DeleteObject(pen);
    }
}

void LabelLayer::setVariant(bool dark)
{
    if (dark == m_variant) {
        return;
    }
    m_variant = dark;
    // Labels carry the colours they were created with, so those already placed would keep the old
    // variant's look.
    clear();
    const COLORREF text = dark ? 0x3C3C3C : 0xDCDCDC;
    const COLORREF halo = dark ? 0xDCDCDC : 0x3C3C3C;
    LOGFONTW regular;
    FontRegistry::instance().description(0, regular);
    setBaseFont(regular, text, halo);
}

void LabelLayer::setBaseFont(const LOGFONTW& font, COLORREF textColour, COLORREF haloColour)
{
    FontRegistry& registry = FontRegistry::instance();
    registry.textColour = textColour;
    registry.haloColour = haloColour;
    // A description without a face name changes the colours only; the current font and its size
    // stay.
    if (font.lfFaceName[0] == 0) {
        return;
    }
    // Cached fonts are keyed by id and angle, not by face, so turned regular fonts of the old
    // description have to go before id 0 gets a new meaning.
    m_fonts.cache().flushUnused();
    registry.setDescription(0, font);
    const int dpiY = screenDpiY();
    if (dpiY > 0) {
        // Turns the pixel height back into points: -16 at 96 dpi gives 12. LabelLayer::prepare
        // derives the height for each DC from this value.
        m_baseSize = std::int32_t(-(std::int64_t(font.lfHeight) * 72) / dpiY);
    }
    HDC screen = GetDC(nullptr);
    if (screen) {
        m_fonts.prepare(screen);
        ReleaseDC(nullptr, screen);
    }
}

void LabelLayer::baseFont(LOGFONTW& font, COLORREF& textColour, COLORREF& haloColour) const
{
    const FontRegistry& registry = FontRegistry::instance();
    registry.description(0, font);
    textColour = registry.textColour;
    haloColour = registry.haloColour;
}
