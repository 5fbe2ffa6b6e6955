// The map view's display widgets: the distance to the next manoeuvre with its
// approach bar, arrival time with remaining time and distance, the three-cell
// information bar, the street line, the schematic junction picture and the
// zoom bar. Each holds only what it shows; the map view feeds the values,
// often from notification threads, so every setter, every measurement and
// every painting step takes the widget's lock. Setters only store: the map
// view invalidates the widget afterwards.
//
// All but the bitmap widget and the zoom bar draw their content into the
// blend buffer over the background that captureBackground kept, then begin
// painting, whose erase copies the buffer to the screen. With no picture in
// the buffer yet nothing is drawn and the paint is completed.
#pragma once

#include "controls/skinwidget.h"
#include "foundation/intfptr.h"
#include "platform/wintypes.h"

#include <array>
#include <cstdint>
#include <string>

class ISchematicViewDrawer;
class IMapControl;

// The widgets that paint their content into the blend buffer.
class CBufferedWidget : public CSkinWidget {
public:
    using CSkinWidget::CSkinWidget;

protected:
    void OnPaint() override;
    // Called under the lock with the buffer's DC, transparent background
    // mode set; the client rectangle is given.
    virtual void drawContent(CDC& dc, const RECT& client) = 0;
};

class CDigitWidget : public CBufferedWidget {
public:
    explicit CDigitWidget(std::u16string key);
    ~CDigitWidget() override;

    // Also remakes the bar and line brushes and takes the number, unit and
    // arrow fonts of the skin.
    void applySkin(CSkin* skin) override;
    // 1 or more: the approach bar; 0 or less: the distance text.
    void setValue(std::int16_t value);
    // The distance in metres for the text mode.
    void setValue2(std::int32_t metres);
    std::int16_t value();
    std::int32_t value2();

    // A ">" glyph left of the distance. Threads other than the painting one
    // set it through setArrow, under the lock.
    bool arrow = false;
    void setArrow(bool on);
    bool hasArrow();

    // The approach bar in the inner rectangle: s the height of one of nine
    // segments, rest what is left at the bottom, fillTop where the bar starts.
    struct Bar {
        int s = 0;
        int rest = 0;
        int fillTop = 0;
    };
    static Bar barGeometry(const RECT& inner, int frameWidth, int value);
    // Splits after the last digit: "850m" gives "850" and "m"; without a
    // digit everything is unit.
    static void splitNumber(const std::u16string& text, std::u16string& number, std::u16string& unit);

    // Where the distance text is drawn in the inner rectangle: the arrow
    // (empty without it), the number and the unit, with the widths the
    // number and the unit need in their fonts. The arrow keeps a strip at
    // the left while the distance fits beside it; in a box too narrow for
    // that it stands in a line above the distance, which keeps the width.
    struct TextPlaces {
        RECT arrow {};
        RECT number {};
        RECT unit {};
        int numberWidth = 0;
        int unitWidth = 0;
    };
    TextPlaces textPlaces(HDC dc, const RECT& inner);

protected:
    void drawContent(CDC& dc, const RECT& client) override;

private:
    void makeBrushes();

    std::int16_t m_value = 0;
    std::int32_t m_distance = 0;
    std::u16string m_arrowText = u">";
    HBRUSH m_barBrush {};
    HBRUSH m_lineBrush {};
    HFONT m_numberFont {};
    HFONT m_unitFont {};
    HFONT m_arrowFont {};
};

class CTimeDistanceWidget : public CBufferedWidget {
public:
    explicit CTimeDistanceWidget(std::u16string key);

    bool showClock = false;
    bool showDistance = true;
    bool showDuration = false;
    bool twelveHours = false;
    // Set by the map view to have the next setTime format anew; setTime
    // clears it. Both setters format on every call anyway, so the arrival
    // clock moves on while the remaining time stands still.
    bool force = false;

    void setFont(HFONT font);
    void setSecondFont(HFONT font);
    void setText(const std::u16string& caption);
    std::u16string caption();
    // The distance line, in the program's units when it is drawn (a change
    // of units shows at the next paint).
    void setDistance(std::int32_t metres);
    // The remaining time as "<hours>h<minutes>'" in whole minutes (at least
    // one when above zero), the hours counted in full (a day and more
    // shows 25h and up), and the arrival clock: now, from the device clock,
    // plus the remaining time, in 24 hours or am/pm.
    void setTime(std::int32_t seconds);
    // The height the widget needs for the lines shown and the caption.
    int measure();

    std::u16string distanceText();
    std::u16string durationText();
    std::u16string clockText();

protected:
    void drawContent(CDC& dc, const RECT& client) override;

private:
    std::int32_t m_distance = 0;
    bool m_hasDistance = false;
    std::u16string m_durationText;
    std::u16string m_clockText;
    std::u16string m_caption;
    HFONT m_valueFont {};
    HFONT m_captionFont {};
};

class CTextBlockWidget : public CBufferedWidget {
public:
    explicit CTextBlockWidget(std::u16string key);

    // DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_WORDBREAK.
    UINT format = 0x834;
    // 0: three columns side by side; anything else: three rows.
    std::uint8_t layoutMode = 0;
    // The cell (1 to 3) shown in each row.
    std::array<int, 3> rowOrder { 1, 2, 3 };

    void setFont(HFONT font);
    // Forgets the line height.
    void setSecondFont(HFONT font);
    // cell 1 to 3; others are ignored.
    void setValueText(int cell, const std::u16string& text);
    void setSymbolText(int cell, const std::u16string& text);
    // What cell 1 to 3 holds (empty for other cells).
    std::u16string valueText(int cell);
    std::u16string symbolText(int cell);
    void setLine1(const std::u16string& text) { setValueText(1, text); }
    // Forgets the line height.
    void setSymbol1(const std::u16string& text) { setSymbolText(1, text); }
    // The height of cell 1's symbol text in the symbol font at the client
    // width, measured once until that font or text changes.
    int lineHeight();

    // The column positions, scaled at construction.
    const std::array<int, 3>& columns() const { return m_columns; }
    // Where cell 1 to 3's text starts, relative to its column line.
    int cellIndent(int cell) const;

protected:
    void drawContent(CDC& dc, const RECT& client) override;

private:
    void drawCell(CDC& dc, int cell, RECT r, bool centred);

    std::array<std::u16string, 3> m_values;
    std::array<std::u16string, 3> m_symbols;
    std::array<int, 3> m_columns { 0, 108, 132 };
    HFONT m_valueFont {};
    HFONT m_symbolFont {};
    int m_lineHeight = -1;
};

class CTextLineWidget : public CBufferedWidget {
public:
    explicit CTextLineWidget(std::u16string key);

    UINT format = 0x834;
    void setCaption(const std::u16string& text);
    std::u16string caption();
    void setFont(HFONT font);

protected:
    void drawContent(CDC& dc, const RECT& client) override;

private:
    std::u16string m_text;
    HFONT m_font {};
};

// The schematic junction picture: the drawer paints its view into a DIB
// section of the widget's size, and that picture is drawn into the blend
// buffer with its grey 0x7D7D7D transparent, so the map shows through.
class CBitmapWidget : public CSkinWidget {
public:
    static constexpr COLORREF kKeyColour = 0x7D7D7D;

    // secondary: false for the main schematic view, true for the secondary one.
    CBitmapWidget(std::u16string key, bool secondary);
    ~CBitmapWidget() override;

    void setDrawer(const zeb::IntfPtr<ISchematicViewDrawer>& drawer);
    bool secondary() const { return m_secondary; }

protected:
    void OnSize(UINT type, int cx, int cy) override;
    BOOL OnEraseBkgnd(CDC* dc) override;

private:
    void deleteSection();

    bool m_secondary;
    zeb::IntfPtr<ISchematicViewDrawer> m_drawer;
    HBITMAP m_section {};
    BYTE* m_bits = nullptr;
};

// The zoom bar: one of 15 map scales, chosen by tapping its segment.
class CZoomBarWidget : public CSkinWidget {
public:
    static constexpr std::array<double, 15> kScales { 6400, 3200, 1600, 800, 400, 200, 100, 50, 24, 12, 6, 3,
        1.5, 0.75, 0.55 };

    explicit CZoomBarWidget(std::u16string key);
    ~CZoomBarWidget() override;

    // Also remakes the fill and frame brushes.
    void applySkin(CSkin* skin) override;
    void setMapControl(const zeb::IntfPtr<IMapControl>& control, std::uint16_t segments);
    // With apply, the map control's scale becomes the level's.
    void setLevel(std::int16_t level, bool apply);
    std::int16_t level();
    // The segment height of the last paint.
    int segmentHeight();

    // The bar's geometry for a height (client bottom less the frame width)
    // and n segments; all zero without segments.
    struct Geometry {
        int h = 0;
        int rest = 0;
        int d = 0;
    };
    static Geometry geometry(int height, int segments);
    // The rows the level fills, top to bottom (exclusive).
    static void levelSpan(const Geometry& g, int level, int frameWidth, int height, int& top, int& bottom);

protected:
    void OnPaint() override;
    void OnLButtonDown(UINT flags, CPoint point) override;

private:
    void makeBrushes();

    std::uint16_t m_segments = 0;
    int m_segmentHeight = 0;
    std::int16_t m_level = 0;
    RECT m_client {};
    zeb::IntfPtr<IMapControl> m_mapControl;
    HBRUSH m_fillBrush {};
    HBRUSH m_frameBrush {};
};
