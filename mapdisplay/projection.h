// What a map view shows and how world points become pixels.
//
// World points are 32-bit integers in 1e-5 degree (x = longitude, y =
// latitude); screen points are pixels of the map window, y downwards, origin
// at the top left. A Projection maps one to the other for one view: the plan
// projection (below) and the perspective wrapper (tiltedprojection.h).
// The view models own their projection and replace it whole; a projection
// has no lock of its own and is used under its view model's lock, or as a
// private clone.
//
// Every conversion is defined for every input: a result beyond the 32-bit
// range saturates and NaN gives 0, so a far-off point or a huge scale never
// reaches an undefined float-to-integer conversion. Inside the range the
// integer arithmetic below is exact, because the painter's one-pixel filter,
// the labels and the hit tests compare its results.
#pragma once

#include "mapdata/storage/coordinates.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <optional>

namespace mapdisplay {

// Float to 32-bit integer by truncation, saturating; NaN gives 0.
std::int32_t saturateToInt(double value);
// A 64-bit integer clamped to the 32-bit range.
std::int32_t saturateToInt(std::int64_t value);

// A converted point is a screen point only while both coordinates lie within
// this many pixels of the window: a point at or behind the eye of a tilted
// view comes back at y = 2147483647, and a far-off one saturates. Neither is
// a place on the screen, and a sum on either may leave the int range, so
// callers that add margins or offsets ask first (see Projection::screenPoint).
inline constexpr std::int32_t kScreenPointLimit = 1 << 30;
inline bool isScreenPoint(const POINT& p)
{
    return p.x >= -kScreenPointLimit && p.x <= kScreenPointLimit && p.y >= -kScreenPointLimit
        && p.y <= kScreenPointLimit;
}

} // namespace mapdisplay

// The world-to-screen interface of a map view. The virtual functions are
// declared in slot order; the defaults serve projections without tilt.
class Projection {
public:
    Projection() = default;
    Projection(const Projection&) = default;
    Projection& operator=(const Projection&) = delete;

    // A new projection with the same state, owned by the caller; null when
    // memory runs out.
    virtual Projection* clone() const = 0;
    virtual POINT worldToScreen(const IntPoint& world) const = 0;
    // worldToScreen for callers that go on to do sums with the result: empty
    // for a point that is not a screen point (at or behind the eye, or
    // saturated).
    std::optional<POINT> screenPoint(const IntPoint& world) const
    {
        const POINT p = worldToScreen(world);
        return mapdisplay::isScreenPoint(p) ? std::optional<POINT>(p) : std::nullopt;
    }
    virtual IntPoint screenToWorld(const POINT& screen) const = 0;
    // Both ends to the screen; 1 when the segment is visible, 0 when not.
    virtual int projectSegment(const IntPoint& a, const IntPoint& b, POINT& outA, POINT& outB) const = 0;
    // The world box the projection was built over, ordered.
    virtual IntBox getBox() const = 0;
    // Metres per pixel.
    virtual void setScale(double metresPerPixel) = 0;
    virtual double getScale() const = 0;
    virtual void setCentre(const IntPoint& centre) = 0;
    virtual IntPoint getCentre() const = 0;
    virtual void setSize(int width, int height) = 0;
    virtual SIZE getSize() const = 0;
    // Tilt in degrees; false when refused. The default has no tilt.
    virtual bool setTilt(int degrees);
    virtual int getTilt() const;
    virtual double depthLimit() const;
    // The screen row below which a style with the given depth fraction is
    // drawn.
    virtual double rowForDepth(float fraction) const;
    // Degrees, about the window centre.
    virtual void setRotation(double degrees) = 0;
    virtual double getRotation() const = 0;
    virtual bool tiltUp();
    virtual bool tiltDown();
    // Plan screen point to the shown one and back; the default leaves points
    // unchanged.
    virtual POINT toTilted(const POINT& plan) const;
    virtual POINT fromTilted(const POINT& shown) const;
    // Clips and tilts a segment of plan screen points; 1 when visible.
    virtual int tiltSegment(const POINT& a, const POINT& b, POINT& outA, POINT& outB) const;
    virtual bool isOnScreen(const POINT& p) const = 0;
    // The first screen row below the horizon (0 without tilt).
    virtual int horizonRow() const;
    virtual ~Projection() = default;
};

// The plan view: north up unless rotated, a fixed number of world units per
// pixel on each axis. The x and y units are world units per pixel with 8
// fraction bits; the x units grow with the latitude of the centre, so a
// pixel covers more degrees of longitude away from the equator. The mapping
// is ready once centre, size and scale have each been set (a view model
// sets all three before using a projection).
class PlanProjection final : public Projection {
public:
    explicit PlanProjection(const IntBox& box);

    Projection* clone() const override;
    POINT worldToScreen(const IntPoint& world) const override;
    IntPoint screenToWorld(const POINT& screen) const override;
    int projectSegment(const IntPoint& a, const IntPoint& b, POINT& outA, POINT& outB) const override;
    IntBox getBox() const override;
    // A scale that is not positive is ignored (but counts as set).
    void setScale(double metresPerPixel) override;
    double getScale() const override;
    void setCentre(const IntPoint& centre) override;
    IntPoint getCentre() const override;
    void setSize(int width, int height) override;
    SIZE getSize() const override;
    void setRotation(double degrees) override;
    double getRotation() const override;
    bool isOnScreen(const POINT& p) const override;

    // The centre, in whole world units, at which worldToScreen shows the
    // world point nearest to the screen point (x, y), given in fractions of
    // a pixel: worldToScreen turned back in doubles, and then the whole
    // pixels around that place tried with worldToScreen's own truncations.
    // What is left lies within a world unit's span, or within a pixel
    // where a unit spans less; a perspective view shifts its plan by it.
    IntPoint centreShowing(const IntPoint& world, double x, double y) const;

    // The fixed-point units (for tests and the painter's filters).
    std::int32_t xUnits() const { return m_xUnits; }
    std::int32_t yUnits() const { return m_yUnits; }

private:
    PlanProjection(const PlanProjection&) = default;
    void recompute();
    // Rotation about the window centre, forward or inverse, in place.
    void rotate(std::int64_t& x, std::int64_t& y, bool inverse) const;

    double m_rotation = 0.0;
    // 1e-5 degree per pixel.
    double m_scale = 0.0;
    IntPoint m_centre { 0, 0 };
    IntBox m_box;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    bool m_centreSet = false;
    bool m_sizeSet = false;
    bool m_scaleSet = false;
    float m_cos = 1.0f;
    float m_sin = 0.0f;
    std::int32_t m_xUnits = 1;
    std::int32_t m_yUnits = 1;
};
