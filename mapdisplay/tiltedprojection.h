// The perspective view: the map seen from above and behind the centre,
// tilted towards the horizon. It wraps another projection (the plan
// projection in practice), which it owns: world points become plan screen
// points through the inner projection, which are then tilted about the
// horizontal axis through the window centre and divided by their depth.
//
// Depth f of a plan point dy pixels above the centre is (dy * sin(tilt) +
// d * cos(tilt)) / e + 1, with e the eye distance (200 until set) and d the
// eye offset (0 until set): the smaller e, the more the near ground widens
// and the lower the horizon; d lifts the eye and moves the picture down.
// The follow may shift the plan by a fraction of a world unit (or of a
// pixel, where a unit spans less) before it is tilted (holdAt), so that the
// vehicle's plan point, whole pixels on a grid of world units, shows exactly
// at the anchor however much the ground near the eye is magnified: the
// centre takes the whole units (the plan point nearest to exactPlanPoint of
// the anchor), the shift only what is left. toTilted and tiltSegment add the
// shift, fromTilted takes it off, so plan points stay the inner
// projection's.
// Points whose depth is 0.001 or less lie at or
// behind the eye: toTilted puts them at (centre column, 2147483647), below
// the window, so isOnScreen refuses them and screenPoint gives none.
// tiltSegment cuts a segment at the near limit, the plan row where the
// ground's depth is 0.01: dy = (e * (0.01 - 1) - d * cos) / sin, whatever the
// eye, so the cut is shown far below the window and a line through it
// reaches the bottom row. Where an eye low and close to the plane would show
// that row inside the window, the cut moves on towards the eye until it is
// shown a window's height below the bottom (but never to a depth toTilted
// refuses); a far eye's cut is shown no more than 2^24 rows down.
// fromTilted maps rows at or above the horizon to the far edge of the plane,
// so no conversion divides by zero or leaves the integer range.
#pragma once

#include "mapdisplay/projection.h"

class PerspectiveProjection final : public Projection {
public:
    // Takes ownership of inner (which must not be null) and its size.
    explicit PerspectiveProjection(Projection* inner);
    ~PerspectiveProjection() override;
    PerspectiveProjection(const PerspectiveProjection&) = delete;

    Projection* clone() const override;
    POINT worldToScreen(const IntPoint& world) const override;
    IntPoint screenToWorld(const POINT& screen) const override;
    int projectSegment(const IntPoint& a, const IntPoint& b, POINT& outA, POINT& outB) const override;
    IntBox getBox() const override;
    void setScale(double metresPerPixel) override;
    double getScale() const override;
    void setCentre(const IntPoint& centre) override;
    IntPoint getCentre() const override;
    void setSize(int width, int height) override;
    SIZE getSize() const override;
    // Accepts 1 ... 84 degrees; the tilt steps reach 0 and 85.
    bool setTilt(int degrees) override;
    int getTilt() const override;
    double depthLimit() const override;
    double rowForDepth(float fraction) const override;
    void setRotation(double degrees) override;
    double getRotation() const override;
    // Five degrees up while below 85, down while above 0; a tilt off the
    // five-degree steps (set by setTilt) stops at 85 and 0, never beyond.
    bool tiltUp() override;
    bool tiltDown() override;
    POINT toTilted(const POINT& plan) const override;
    POINT fromTilted(const POINT& shown) const override;
    int tiltSegment(const POINT& a, const POINT& b, POINT& outA, POINT& outB) const override;
    bool isOnScreen(const POINT& p) const override;
    // The first row of the plane: every row above it is sky. It follows from
    // the eye and the tilt alone and lies within 0 ... the own height.
    int horizonRow() const override;

    // The plan screen point of a world point, before tilting: what the
    // inner projection gives. Finite wherever the eye is.
    POINT planPoint(const IntPoint& world) const;
    // Shifts the plan (by up to 64 pixels each way) so that the plan point
    // shows exactly at the screen point; false, with no shift, without a
    // tilt, for a screen point off the plane or a shift larger than that.
    // The shift stays until the next holdAt, also when the view moves, and
    // ends with a change of tilt or eye; a clone keeps it.
    bool holdAt(const POINT& plan, const POINT& shown);
    // The plan point shown at the screen point, in fractions of a pixel and
    // without the shift (x right, y down): where a plan point must stand to
    // be shown there with no shift at all. A row at or above the horizon
    // gives the far edge of the plane, as fromTilted does.
    void exactPlanPoint(const POINT& shown, double& x, double& y) const;
    // The shift holdAt left, in plan pixels (x right, y down).
    double shiftX() const { return m_shiftX; }
    double shiftY() const { return m_shiftY; }
    // The projection it wraps.
    const Projection& inner() const { return *m_inner; }

    unsigned getEyeDistance() const;
    unsigned getEyeOffset() const;
    // The eye's distance (pixels, above 0) and offset (pixels, 0 or more),
    // and the depth limit of rowForDepth (above 0); each recomputes the view.
    // A value outside its range, or not finite, is refused (false) and
    // changes nothing.
    bool setEyeDistance(double distance);
    bool setEyeOffset(double offset);
    bool setDepthLimit(double limit);

private:
    struct CopyTag { };
    PerspectiveProjection(const PerspectiveProjection& other, Projection* inner, CopyTag);
    void recompute();
    // recompute after a change of tilt or eye, which ends the shift.
    void recomputeTilt();
    // The unrounded plan offset from the centre (dx right, dy up) that
    // shows at a screen offset from the centre (x right, y up), without the
    // shift.
    void exactPlan(double shownX, double shownY, double& dx, double& dy) const;
    // Plan offsets up from the centre (negative below it): where the ground
    // has the depth, where it is shown so many rows below the centre, and
    // the near limit tiltSegment cuts at (kept by recompute).
    double dyAtDepth(double depth) const;
    double dyAtRow(double rowsBelowCentre) const;
    double nearLimit() const;

    Projection* m_inner;
    std::int32_t m_minTilt = 0;
    std::int32_t m_maxTilt = 85;
    std::int32_t m_tiltStep = 5;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_reserved = 0;
    double m_cos = 1.0;
    double m_sin = 0.0;
    double m_eyeDistance = 200.0;
    double m_eyeOffset = 0.0;
    double m_offsetSin = 0.0;
    double m_offsetCos = 0.0;
    double m_depthBase = 1.0;
    double m_depthLimit = 1.0;
    std::int32_t m_centreX = 0;
    std::int32_t m_centreY = 0;
    double m_radians = 0.0;
    std::int32_t m_tilt = 0;
    double m_nearLimit = 0.0;
    // Plan pixels added before tilting (x right, y down).
    double m_shiftX = 0.0;
    double m_shiftY = 0.0;
};
