// The schematic junction picture: draws the pictograms of one advice into the
// main view and the secondary view of the junction views
// (mapdisplay/schematicview.h).
//
// Angles are compass degrees on the screen: 0 up, 90 right, 180 down, 270
// (or -90) left; the driver always enters from the bottom. A pictogram's
// `angle` is the route's exit, `sideAngles` the other arms and
// `otherSideAngles` the for-arms, drawn with pens of their own. Kinds:
//   0, 3    junction of the item's route, arms and for-arms
//   1, 2    the view's first or second picture stretched over it (no view
//           has a picture here, so they draw nothing)
//   4, 6    fork: route -35, one arm at 35;   5, 7: route 35, one arm at -35
//   8       route -45, one arm at 0;           9: route 45, one arm at 0
//   10      roundabout of the item's route and arms, turning over the right
//           below 181 degrees, else with the angles taken between 0 and 360
//   11      straight on
//   12      U-turn, to the left for a route angle below 0
//   13 on   nothing
// The first pictogram goes into the main view, every later one into the
// secondary view; with only one, the secondary view is painted black.
//
// A drawer lives for one drawing, on the thread that delivers the advice,
// inside the junction views' bitmap lock; it has no lock of its own and
// touches only its own pens and the two contexts it is handed.
#pragma once

#include "foundation/refcntptr.h"
#include "guidance/advicelist.h"
#include "platform/ui/gdi.h"

#include <array>
#include <cstdint>

// One view's settings, in this order: arrowsize, radius, raradius,
// routewidth, allwidth, forwidth, borderwidth, background, bordercolor,
// routecolor, allcolor, forcolor; then the view's two picture slots.
struct SchematicViewSettings {
    enum : std::size_t {
        kArrowSize,
        kRadius,
        kRaRadius,
        kRouteWidth,
        kAllWidth,
        kForWidth,
        kBorderWidth,
        kBackground,
        kBorderColor,
        kRouteColor,
        kAllColor,
        kForColor,
        kValueCount
    };
    std::array<std::int32_t, kValueCount> values {};
    std::array<HBITMAP, 2> pictures { nullptr, nullptr };
};

// The point at `angle` compass degrees and `radius` pixels from `centre`,
// each coordinate rounded half away from zero.
POINT pointOnCircle(POINT centre, float angle, int radius);

class JunctionDrawer {
public:
    explicit JunctionDrawer(const AdvicePtr& advice);
    // Deletes the pens that exist.
    virtual ~JunctionDrawer();
    JunctionDrawer(const JunctionDrawer&) = delete;
    JunctionDrawer& operator=(const JunctionDrawer&) = delete;

    // Draws the advice's pictograms; returns how many there are (0 leaves
    // both views as they were). A null context is a view without a picture:
    // nothing is drawn into it.
    virtual int draw(
        HDC mainDc, int mainWidth, int mainHeight, HDC secondDc, int secondWidth, int secondHeight);
    // Copies both settings and makes the six pens of each view.
    virtual void setStyles(const SchematicViewSettings& main, const SchematicViewSettings& second);

private:
    struct Pens {
        HPEN route = nullptr;
        HPEN routeBorder = nullptr;
        HPEN arm = nullptr;
        HPEN armBorder = nullptr;
        HPEN forArm = nullptr;
        HPEN forArmBorder = nullptr;
    };
    void drawItem(HDC dc, const RECT& rect, const JunctionPictogram& item, const SchematicViewSettings& s,
        const Pens& pens);

    AdvicePtr m_advice;
    SchematicViewSettings m_main;
    SchematicViewSettings m_second;
    JunctionPictogramListPtr m_items;
    Pens m_mainPens;
    Pens m_secondPens;
};
using JunctionDrawerPtr = zeb::RefCntPtr<JunctionDrawer, zeb::MTModel>;
