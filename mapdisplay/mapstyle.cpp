/*
 * Turns a parsed style library into GDI pens, brushes, icon bitmaps and font records looked up by
 * style id, and draws lines, road bands and the background with them. Loading builds four tables
 * aside, swaps them in once all have succeeded, then fills one scale table from the icons, lines
 * and areas. Drawing asks that scale table whether a style is coarse at the pass's scale, which
 * decides between a thin pen and the detailed, possibly widened ones. The casing and centre-line
 * methods leave their pen selected in the pass's DC and note its style in cachedStyleId, so code
 * that selects another pen there must zero that id.
 */
#include "mapdisplay/mapstyle.h"

#include "mapdisplay/mappaintpass.h"
#include "mapdisplay/screenlines.h"
#include "mapdisplay/stylelibrary.h"
#include "platform/ui/winuser.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>

namespace {

// Stands in for ids beyond the scale table. Its labelScale of 0 makes coarseAt true at every
// positive scale, so such a line gets the thin pen and is never widened.
constexpr StyleScaleEntry kNoStyle { FLT_MAX, 0.0f, 0.0f };
// Pixels of this colour are transparent in an icon without a mask.
constexpr COLORREF kIconKey = RGB(128, 128, 0);
// Bounds the size before makeText casts it to LONG, so a huge value from a style file never
// reaches the conversion.
constexpr float kMaxFontHeight = 32767.0f;

// Takes the handle by reference and nulls it, so a second release of the same record does nothing.
template <class T> void deleteGdi(T& handle)
{
    if (handle) {
        DeleteObject(handle);
        handle = nullptr;
    }
}

void freeIcon(IconRecord& icon)
{
    deleteGdi(icon.bitmap);
    deleteGdi(icon.mask);
}

// Must run before an icon table is replaced or dropped: reset calls it for the current set,
// loadFrom for a half-built one.
void freeIcons(StyleTable<IconRecord>& table)
{
    if (table.m_default) {
        freeIcon(*table.m_default);
    }
    for (auto& icon : table.m_records) {
        if (icon) {
            freeIcon(*icon);
        }
    }
}

// An inner width of 0 marks a single-pass style, which gets no innerPen; innerBrush is made
// regardless, because drawRoadShape fills with it. A pen of width 0 is one pixel wide under any
// mapping, which is what thinPen relies on.
void makeLine(const LineStyleEntry& s, LineStyle& out)
{
    out.outerWidth = s.outerWidth;
    out.innerWidth = s.innerWidth;
    out.outerColour = s.outerColour;
    out.innerColour = s.innerColour;
    out.outerPen = CreatePen(PS_SOLID, s.outerWidth, s.outerColour);
    out.thinPen = CreatePen(PS_SOLID, 0, s.outerColour);
    out.twoPass = s.innerWidth != 0;
    if (out.twoPass) {
        out.innerPen = CreatePen(PS_SOLID, s.innerWidth, s.innerColour);
    }
    out.innerBrush = CreateSolidBrush(s.innerColour);
    out.innerPen2 = CreatePen(PS_SOLID, s.innerWidth, s.innerColour);
}

// An entry without a bitmap, or one whose section cannot be created, leaves the record without
// handles, and the load still succeeds.
void makeIcon(const IconStyleEntry& s, IconRecord& out)
{
    if (s.bitmap.empty()) {
        return;
    }
    HDC screen = GetDC(nullptr);
    out.bitmap = s.bitmap.createSection(screen);
    if (!out.bitmap) {
        ReleaseDC(nullptr, screen);
        return;
    }
    out.width = s.bitmap.width();
    out.height = s.bitmap.height();
    if (!s.mask.empty()) {
        out.mask = s.mask.createSection(screen);
    } else {
        // Key-coloured pixels copy as set bits; inverted, they are the
        // clear (transparent) ones.
        out.mask = CreateBitmap(out.width, out.height, 1, 1, nullptr);
        HDC from = CreateCompatibleDC(screen);
        HDC to = CreateCompatibleDC(screen);
        if (out.mask && from && to) {
            HGDIOBJ oldFrom = SelectObject(from, out.bitmap);
            HGDIOBJ oldTo = SelectObject(to, out.mask);
            SetBkColor(from, kIconKey);
            SetTextColor(to, 0);
            SetBkColor(to, RGB(255, 255, 255));
            // Copying colour to monochrome sets the bits whose source pixel equals the source DC's
            // background colour, hence the key colour set on that DC above.
            BitBlt(to, 0, 0, out.width, out.height, from, 0, 0, SRCCOPY);
            BitBlt(to, 0, 0, out.width, out.height, nullptr, 0, 0, DSTINVERT);
            // Both bitmaps must leave their DCs before the record hands them on, since a bitmap
            // can be selected into only one DC at a time.
            SelectObject(from, oldFrom);
            SelectObject(to, oldTo);
        }
        if (from) {
            DeleteDC(from);
        }
        if (to) {
            DeleteDC(to);
        }
    }
    ReleaseDC(nullptr, screen);
}

void makeText(const TextStyleEntry& s, TextStyleRecord& out)
{
    out.textColour = s.textColour;
    out.secondColour = s.secondColour;
    // The face name field holds 32 characters; a longer name is cut to 31 to leave room for the
    // terminator.
    const std::size_t n = std::min<std::size_t>(s.faceName.size(), 31);
    std::memcpy(out.font.lfFaceName, s.faceName.data(), n * sizeof(char16_t));
    out.font.lfFaceName[n] = 0;
    // A positive size leaves the height to the font's default; so does a
    // size that is no number or too large for a font height.
    out.font.lfHeight = s.size > 0.0f || !(s.size >= -kMaxFontHeight) ? 0 : LONG(s.size);
    out.font.lfWeight = (s.flags & 1) ? 700 : 400;
    out.font.lfItalic = (s.flags & 2) ? 1 : 0;
}

void makeArea(const AreaStyleEntry& s, AreaStyle& out)
{
    out.colour = s.colour;
    out.brush = s.patternBitmap ? CreatePatternBrush(s.patternBitmap) : CreateSolidBrush(s.colour);
}

// Fills the records in collection order, then an index covering the whole id range. Ids 40, 42 and
// 45 give six slots, of which 41, 43 and 44 point at the default record. On false the table may be
// partly filled, and the caller must release what it holds.
template <class Record, class Entry, class Make>
bool buildTable(StyleTable<Record>& table, const StyleCollection<Entry>& collection, Make make)
{
    std::unique_ptr<Record> def(new (std::nothrow) Record);
    if (!def) {
        return false;
    }
    make(collection.defaultRecord(), *def);
    table.m_default = std::move(def);
    table.m_records.clear();
    // Reversed limits, so that the first id sets both; an empty collection keeps them reversed.
    table.m_smallest = 0xFFFFFFFF;
    table.m_largest = 0;
    for (std::size_t i = 0; i < collection.count(); ++i) {
        std::unique_ptr<Record> record(new (std::nothrow) Record);
        if (!record) {
            return false;
        }
        make(collection.entryAt(i), *record);
        table.m_records.push_back(std::move(record));
        table.m_smallest = std::min<std::uint32_t>(table.m_smallest, collection.entryAt(i).id);
        table.m_largest = std::max<std::uint32_t>(table.m_largest, collection.entryAt(i).id);
    }
    table.m_index.clear();
    if (!table.m_records.empty()) {
        // The index holds plain pointers into records owned by the table. They survive moving the
        // table because each record has its own heap allocation, but replacing m_default or a
        // record afterwards would leave them dangling.
        table.m_index.assign(table.m_largest - table.m_smallest + 1, table.m_default.get());
        for (std::size_t i = 0; i < collection.count(); ++i) {
            // If an id occurs twice, the later record wins here, though both stay in m_records.
            table.m_index[collection.entryAt(i).id - table.m_smallest] = table.m_records[i].get();
        }
    }
    return true;
}

template <class Entry>
void fillScales(std::vector<StyleScaleEntry>& table, const StyleCollection<Entry>& collection)
{
    for (std::size_t i = 0; i < collection.count(); ++i) {
        const Entry& e = collection.entryAt(i);
        if (e.id < table.size()) {
            // A maxScale of 0 means no upper limit.
            const float maxScale = e.maxScale == 0.0f ? FLT_MAX : e.maxScale;
            table[e.id] = StyleScaleEntry { maxScale, e.labelScale, 2.0f * e.labelScale };
        }
    }
}

template <class Entry> std::size_t neededScaleSize(const StyleCollection<Entry>& collection)
{
    // An empty collection takes no part.
    return collection.count() ? std::size_t(collection.smallestId()) + collection.indexLength() : 0;
}

} // namespace

LineStyle::~LineStyle()
{
    deleteGdi(outerPen);
    deleteGdi(innerPen);
    deleteGdi(widenedInnerPen);
    deleteGdi(widenedOuterPen);
    deleteGdi(thinPen);
    deleteGdi(innerBrush);
    deleteGdi(innerPen2);
}

AreaStyle::~AreaStyle() { deleteGdi(brush); }

template <class Record> const Record& StyleTable<Record>::lookup(std::uint32_t id) const
{
    const Record* found = find(id);
    return found ? *found : *m_default;
}

// A gap inside the id range holds the default record's address, so comparing with it tells a
// missing style from a real one.
template <class Record> const Record* StyleTable<Record>::find(std::uint32_t id) const
{
    if (m_records.empty() || id < m_smallest || id > m_largest) {
        return nullptr;
    }
    const Record* r = m_index[id - m_smallest];
    return r == m_default.get() ? nullptr : r;
}

// The member templates are defined in this source file only, so a table of another record type
// needs its own instantiation here before other sources can link against it.
template class StyleTable<LineStyle>;
template class StyleTable<IconRecord>;
template class StyleTable<TextStyleRecord>;
template class StyleTable<AreaStyle>;

MapStyle::MapStyle() = default;

MapStyle::~MapStyle() { reset(); }

// Icon handles are released before their records are replaced. Each fresh table brings its own
// default record, so lookups stay valid afterwards.
void MapStyle::reset()
{
    freeIcons(m_icons);
    m_lines = StyleTable<LineStyle>();
    m_icons = StyleTable<IconRecord>();
    m_texts = StyleTable<TextStyleRecord>();
    m_areas = StyleTable<AreaStyle>();
    m_background = 0xFFFFFF;
    cachedStyleId = 0;
}

bool MapStyle::load(const std::u16string& path)
{
    std::unique_ptr<StyleLibrary> library(new (std::nothrow) StyleLibrary);
    if (!library || !library->load(path)) {
        return false;
    }
    // The library dies when this returns, so no record may keep a pointer into it.
    return loadFrom(*library);
}

bool MapStyle::loadFrom(const StyleLibrary& library)
{
    // The new tables are built aside, so that a failure keeps the old ones.
    StyleTable<LineStyle> lines;
    StyleTable<IconRecord> icons;
    StyleTable<TextStyleRecord> texts;
    StyleTable<AreaStyle> areas;
    // The chain stops at the first table that fails. Icons already made are then freed explicitly,
    // while lines and areas release theirs in their destructors.
    const bool built = buildTable(lines, library.lines(), makeLine)
        && buildTable(icons, library.icons(), makeIcon) && buildTable(texts, library.texts(), makeText)
        && buildTable(areas, library.areas(), makeArea);
    if (!built) {
        freeIcons(icons);
        return false;
    }
    // Only now may the old set go, and it must go before the assignments below overwrite the icon
    // records and their handles.
    reset();
    m_lines = std::move(lines);
    m_icons = std::move(icons);
    m_texts = std::move(texts);
    m_areas = std::move(areas);
    // Text styles take no part in the scale table.
    const std::size_t needed = std::max({ neededScaleSize(library.icons()), neededScaleSize(library.lines()),
        neededScaleSize(library.areas()) });
    if (needed > m_scaleTable.size()) {
        m_scaleTable.assign(needed, kNoStyle);
    }
    // An id present in several collections ends up with the values of the last one filled: areas
    // over lines, lines over icons.
    fillScales(m_scaleTable, library.icons());
    fillScales(m_scaleTable, library.lines());
    fillScales(m_scaleTable, library.areas());
    m_background = library.background();
    return true;
}

void MapStyle::fillBackground(mapdisplay::MapPaintPass& pass) const
{
    HBRUSH brush = CreateSolidBrush(m_background);
    if (!brush) {
        return;
    }
    FillRect(pass.dc(), &pass.clientRect(), brush);
    DeleteObject(brush);
}

// Unlike the table's find, an id in a gap of the range yields the default icon. With icons 20 and
// 25 alone, 22 gives the default and 26 gives null.
const IconRecord* MapStyle::iconInRange(std::uint32_t id) const
{
    if (m_icons.m_records.empty() || id < m_icons.m_smallest || id > m_icons.m_largest) {
        return nullptr;
    }
    return m_icons.m_index[id - m_icons.m_smallest];
}

const StyleScaleEntry& MapStyle::scaleEntry(std::uint32_t typeCode) const
{
    return typeCode < m_scaleTable.size() ? m_scaleTable[typeCode] : kNoStyle;
}

int MapStyle::wideningFactor(mapdisplay::MapPaintPass& pass, std::uint32_t id) const
{
    const mapdisplay::MapDrawContext& context = pass.context();
    if (!context.scaleWidths || pass.scale() > context.referenceScale || coarseAt(id, pass.scale())) {
        return 0;
    }
    // Rounds to the nearest whole factor: reference scale 4 at scale 1.5 gives 2.67, so 3. As
    // larger scales were turned away above, the result is at least 1 and cannot be confused with
    // the 0 for unwidened.
    return int(context.referenceScale / pass.scale() + 0.5f);
}

void MapStyle::drawCasing(
    mapdisplay::MapPaintPass& pass, std::uint32_t id, const POINT* points, std::size_t count)
{
    HDC dc = pass.dc();
    // A run of lines in one style selects its pen once. drawCentreLine shares this id, so between
    // the casing and the centre line of the same style the id must change or be zeroed, or the pen
    // already selected is used again.
    if (id != cachedStyleId) {
        LineStyle& style = const_cast<LineStyle&>(m_lines.lookup(id));
        HPEN pen = coarseAt(id, pass.scale()) ? style.thinPen : style.outerPen;
        const int f = wideningFactor(pass, id);
        if (f > 0) {
            LOGPEN lp {};
            if (style.outerPen && GetObjectW(style.outerPen, sizeof lp, &lp)) {
                lp.lopnWidth.x
                    = style.twoPass ? style.outerWidth + (f - 1) * style.innerWidth : f * style.outerWidth;
                HPEN widened = CreatePenIndirect(&lp);
                // The new pen exists before the old one is deleted; if it cannot be made, the line
                // is drawn with the unwidened pen.
                if (widened) {
                    deleteGdi(style.widenedOuterPen);
                    style.widenedOuterPen = widened;
                    pen = widened;
                }
            }
        }
        SelectObject(dc, pen);
        cachedStyleId = std::uint16_t(id);
    }
    Polyline(dc, points, int(count));
}

bool MapStyle::drawCentreLine(
    mapdisplay::MapPaintPass& pass, std::uint32_t id, const POINT* points, std::size_t count)
{
    LineStyle& style = const_cast<LineStyle&>(m_lines.lookup(id));
    // Returns before touching the DC or the cached id, so the selected casing pen remains valid.
    if (!style.twoPass || coarseAt(id, pass.scale())) {
        return false;
    }
    HDC dc = pass.dc();
    if (id != cachedStyleId) {
        HPEN pen = style.innerPen;
        const int f = wideningFactor(pass, id);
        if (f > 0) {
            LOGPEN lp {};
            if (style.innerPen && GetObjectW(style.innerPen, sizeof lp, &lp)) {
                lp.lopnWidth.x = f * style.innerWidth;
                HPEN widened = CreatePenIndirect(&lp);
                if (widened) {
                    deleteGdi(style.widenedInnerPen);
                    style.widenedInnerPen = widened;
                    pen = widened;
                }
            }
        }
        SelectObject(dc, pen);
        cachedStyleId = std::uint16_t(id);
    }
    Polyline(dc, points, int(count));
    return true;
}

// In detail, draws one polygon, with the inner brush when filled and the outer colour otherwise.
// When coarse, the sides are ignored and the world points are projected instead.
void MapStyle::drawRoadShape(mapdisplay::MapPaintPass& pass, bool filled, std::uint32_t id,
    const std::vector<POINT>& sideA, const std::vector<POINT>& sideB, const std::vector<IntPoint>& world)
{
    const LineStyle& style = m_lines.lookup(id);
    HDC dc = pass.dc();
    if (!coarseAt(id, pass.scale())) {
        if (sideA.empty() || sideB.empty()) {
            return;
        }
        std::vector<POINT> band(sideA);
        // The second side is appended backwards so that the outline runs round the band: sides a0,
        // a1 and b0, b1 become a0, a1, b1, b0. In forward order the edges would cross.
        band.insert(band.end(), sideB.rbegin(), sideB.rend());
        // A null pen keeps the polygon from getting an outline of its own.
        LOGPEN nullPen { UINT(PS_NULL), POINT { 0, 0 }, 0 };
        HPEN pen = CreatePenIndirect(&nullPen);
        HBRUSH solid = filled ? nullptr : CreateSolidBrush(style.outerColour);
        HGDIOBJ oldPen = pen ? SelectObject(dc, pen) : nullptr;
        HGDIOBJ oldBrush = SelectObject(dc, filled ? style.innerBrush : solid);
        Polygon(dc, band.data(), int(band.size()));
        // The brush must be out of the DC before it is deleted below.
        SelectObject(dc, oldBrush);
        if (pen) {
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
        if (solid) {
            DeleteObject(solid);
        }
        cachedStyleId = 0;
        return;
    }
    if (world.size() < 2) {
        return;
    }
    // One thin polyline per part in front of the eye.
    for (const std::vector<POINT>& line : mapdisplay::screenLines(pass.view(), world.data(), world.size())) {
        if (line.size() >= 2) {
            SelectObject(dc, style.thinPen);
            Polyline(dc, line.data(), int(line.size()));
        }
    }
    // The thin pen stays selected without being noted, so the next casing or centre line has to
    // select its own.
    cachedStyleId = 0;
}

// True means the line is done, the opposite sense to the element drawers' answer. Fewer than two
// points also count as done, and the answer is the same when the pass has no shape drawer.
bool MapStyle::drawPolylineWithStyle(mapdisplay::MapPaintPass& pass, const POINT* points, std::size_t count,
    std::uint32_t id, std::uint32_t phase)
{
    if (count < 2) {
        return true;
    }
    const bool coarse = coarseAt(id, pass.scale());
    const LineStyle& style = m_lines.lookup(id);
    if (ShapeDrawer* drawer = pass.shapeDrawer()) {
        drawer->drawPolyline(points, count, pass, phase * 4, coarse, id, &style);
    }
    return phase == 1 || coarse || !style.twoPass;
}

// Null when the object cannot be allocated; otherwise an empty set that answers with default
// records until a load succeeds.
IMapStyle* MapStyleFactory::createStyle() { return new (std::nothrow) MapStyle; }
