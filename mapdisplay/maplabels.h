// Map labels: names laid along streets, point names and road-number shields.
//
// While a view is painted, the label primitives of the paint pass offer
// labels to the view's LabelLayer instead of drawing them. The layer measures
// each label, places it as a rotated box, refuses duplicates and labels that
// would cover one of higher priority (smaller kind), evicts the labels of
// lower priority the new one covers, and draws all of them after the map so
// that names stay on top. Labels live from the start of one paint to the
// next.
//
// Fonts: FontRegistry is the program's table of font descriptions (id 0 the
// regular label font, 1 the bold shield font, 3 and up registered by the
// text styles). Each layer's FontSet makes the fonts it needs, rotated in
// steps of 2 degrees, through a font cache of 90 (gdiobjectcache.h).
//
// Threads: the registry, the layers and their fonts are used on the
// user-interface thread only and take no lock.
#pragma once

#include "mapdisplay/gdiobjectcache.h"
#include "mapdisplay/labelbox.h"
#include "mapdisplay/stylerecords.h"
#include "platform/ui/gditext.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The program-wide font descriptions and label colours.
class FontRegistry {
public:
    static FontRegistry& instance();
    // Back to the state at program start; also run by
    // platform::ui::resetForTests.
    static void resetForTests();

    // The id of a description, registering it when new. Descriptions are
    // compared over all 92 bytes; the face name's unused characters are
    // taken as zero.
    std::uint32_t addFont(const LOGFONTW& font);
    // Description 0, 1 or a registered one; false for an unknown id.
    bool description(std::uint32_t id, LOGFONTW& out) const;
    void setDescription(std::uint32_t id, const LOGFONTW& font);
    // Gives descriptions 0 and 1 their default faces when still unnamed.
    void ensureDefaults();

    COLORREF textColour = 0x3C3C3C;
    COLORREF haloColour = 0xDCDCDC;

private:
    struct Bytes {
        unsigned char b[sizeof(LOGFONTW)];
        bool operator<(const Bytes& other) const;
    };

    std::map<Bytes, std::uint32_t> m_byDescription;
    std::map<std::uint32_t, LOGFONTW> m_byId;
    std::uint32_t m_nextId = 2;
    LOGFONTW m_regular {};
    LOGFONTW m_bold {};
};

// A copy of the description with everything outside its fields and its
// face name's characters up to the terminator zeroed.
LOGFONTW normalisedFont(const LOGFONTW& font);

// The registry's description for the key's id, turned to the key's angle
// (tenths of a degree; a negative angle is taken plus 3600); null when the
// id is unknown or the font cannot be made.
HFONT createFont(const FontKey& key);

struct MapLabel {
    enum : std::uint32_t { Boxed = 1 };

    LabelBox box;
    std::uint32_t flags = 0;
    // Element type code; the smaller kind has the higher priority.
    std::uint32_t kind = 0;
    std::uint32_t fontId = 0;
    COLORREF textColour = 0;
    COLORREF haloColour = 0;
    COLORREF boxColour = 0;
    COLORREF lineColour = 0;
    // Boxed labels; owned by the style set, which outlives the paint.
    const IconRecord* icon = nullptr;
    std::u16string text;
};

// The fonts of one label layer: the regular and bold fonts at angle 0 held
// apart, every other {id, angle} from the cache, and a memory DC in which
// labels are measured.
class FontSet {
public:
    FontSet();
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // Makes the regular and bold fonts afresh and a measuring DC compatible
    // with `dc`.
    void prepare(HDC dc);
    bool isPrepared() const { return m_measureDc != nullptr; }
    // Id 1 the bold font whatever the angle, {0, 0} the regular font, any
    // other key the cached font. Empty when it cannot be made.
    GdiObjectHolder fontFor(const FontKey& key);
    // Whether the font of an id can be made. A font that cannot (its face
    // is missing, its description unknown) is tried once more after the
    // cache let go of its unused fonts, then remembered as refused and
    // reported once by a debug line naming its face; its labels are left
    // out, so that no paint waits on a font that never comes. The regular
    // and bold fonts are judged when they are made. Always true before the
    // set is prepared.
    bool usable(std::uint32_t id);
    // The label's text extent in its font at angle 0; (0, 0) when it cannot
    // be measured.
    SIZE textExtent(const MapLabel& label);

    GdiObjectCache<FontKey>& cache() { return m_cache; }

private:
    void releaseMeasureDc();

    // Marks the id as refused; the first time with the debug line.
    void refuse(std::uint32_t id);

    GdiObjectCache<FontKey> m_cache;
    std::set<std::uint32_t> m_made; // ids of 2 and up made once
    std::set<std::uint32_t> m_refused;
    HDC m_measureDc = nullptr;
    HGDIOBJ m_measureOld = nullptr;
    GdiObjectHolder m_regular;
    GdiObjectHolder m_bold;
};

class LabelLayer {
public:
    static constexpr std::uint32_t kMaxLabels = 200;

    LabelLayer();
    LabelLayer(const LabelLayer&) = delete;
    LabelLayer& operator=(const LabelLayer&) = delete;

    // At the start of a paint: sizes the label fonts for the DC's
    // resolution and prepares the fonts when that changed.
    void prepare(HDC dc);
    // Empties the layer and lets it take labels again.
    void clear();
    // While held, the layer takes no new label and keeps the ones it has: a
    // paint of an unchanged view (often of a small part, such as the area
    // under a control) then draws the names exactly as the full paint
    // before it placed them.
    void hold(bool on) { m_held = on; }
    // Screen rectangles that the view draws over the map after it (the
    // destination flags): labels keep out of them. A point's name that
    // meets one stands at the left of it instead, beside the flag's pole;
    // other labels that meet one are refused. Set before each paint offers
    // its labels.
    void setTaken(std::vector<RECT> boxes) { m_taken = std::move(boxes); }
    const std::vector<RECT>& taken() const { return m_taken; }
    // Screen rectangles of the view's controls over the map (its buttons,
    // the zoom bar): a point's name set aside for a flag does not stand
    // under one where the flag's other side is free.
    void setControls(std::vector<RECT> boxes) { m_controls = std::move(boxes); }

    // A name at a point, laid on the segment a-b. Kinds below 1000 are
    // placed even when a label with the same text and font exists. A text
    // style's pixel height is that of a 96-dpi screen: on a denser one
    // (as prepared) the font grows in proportion, as the icons do.
    bool addPointLabel(POINT a, POINT b, const std::u16string& text, std::uint32_t kind,
        const TextStyleRecord* style, COLORREF textColour, COLORREF haloColour);
    // A name along a polyline of screen points, on its longest straight
    // piece.
    bool addLineLabel(const POINT* points, std::size_t count, const std::u16string& text, std::uint32_t kind);
    // A road-number shield at the middle of a polyline of at least two
    // points; fewer are refused.
    bool addShieldLabel(const POINT* points, std::size_t count, const std::u16string& text,
        COLORREF fillColour, COLORREF lineColour, std::uint32_t kind, const IconRecord* icon);

    // Draws every label (with halos when `halo` is set); keeps them.
    void drawAll(HDC dc, bool halo);

    // True: dark text on a light halo; false: the reverse. A change clears
    // the labels.
    void setVariant(bool dark);
    void setBaseFont(const LOGFONTW& font, COLORREF textColour, COLORREF haloColour);
    void baseFont(LOGFONTW& font, COLORREF& textColour, COLORREF& haloColour) const;

    struct Order {
        bool operator()(const MapLabel& a, const MapLabel& b) const;
    };
    // Ordered by font id, then text; equal keys in the order placed.
    using Labels = std::multiset<MapLabel, Order>;
    const Labels& labels() const { return m_labels; }
    FontSet& fonts() { return m_fonts; }
    std::int32_t baseSize() const { return m_baseSize; }

private:
    bool canAdd(const std::u16string& text, std::uint32_t fontId, bool forced) const;
    bool m_held = false;
    bool insert(MapLabel&& label);
    bool addSegmentLabel(POINT a, POINT b, MapLabel&& label, bool point = false);
    // The first taken rectangle the box meets, or null.
    const RECT* takenUnder(const LabelBox& box) const;
    bool underControl(const LabelBox& box) const;
    void drawLabel(HDC dc, const MapLabel& label, bool halo);

    FontSet m_fonts;
    std::int32_t m_baseSize = 10;
    int m_dpiY = 96; // of the DC prepared last
    Labels m_labels;
    std::vector<RECT> m_taken;
    std::vector<RECT> m_controls;
    bool m_variant = true;
};
