// One point of the route on the route manager screen: a borderless button
// that shows the point's number and, on one line, what the point is (its
// name, or its city with the street, point of interest or position). The
// detailed form, for the selected point, shows the full address word-wrapped
// instead of the first line and, in the bottom-right corner, the distance
// and duration of the leg that ends at the point.
//
// setTarget fills the texts; the caption the window holds is the number
// text, so a cleared button draws nothing. User-interface thread only.
#pragma once

#include "controls/linkedbutton.h"
#include "foundation/intfptr.h"

#include <cstdint>
#include <string>

class ITarget;

class CRouteSummaryButton : public CLinkedButton {
    DECLARE_DYNAMIC(CRouteSummaryButton)
public:
    // Width kept free for the texts right of the number, the indent of the
    // texts past the number, the least room between the number and its
    // text, and the room right of the leg's distance and time: in the
    // design's pixels, scaled to the screen.
    static constexpr int kNumberRightGap = 111;
    static constexpr int kTextIndent = 19;
    static constexpr int kNumberTextGap = 3;
    static constexpr int kLegRightGap = 3;

    CRouteSummaryButton(std::u16string key, bool detailed);

    // Shows `point` under `number`. An empty point clears the number, the
    // first line, the address and the distance.
    void setTarget(const zeb::IntfPtr<ITarget>& point, int number);

    void drawText(CDC* dc, const std::u16string& caption, RECT& rect, bool pressed, bool disabled) override;

    bool detailed() const { return m_detailed; }
    const std::u16string& numberText() const { return m_number; }
    const std::u16string& firstLine() const { return m_firstLine; }
    const std::u16string& addressText() const { return m_address; }
    const std::u16string& distanceText() const { return m_distance; }
    const std::u16string& durationText() const { return m_duration; }

    // The texts of a point, as setTarget shows them.
    static std::u16string firstLineOf(ITarget& point);
    static std::u16string addressOf(ITarget& point);
    // A leg's distance (metres) and duration (seconds); values below 1,
    // which mean "no leg", show as 0.
    static std::u16string legDistanceText(std::int32_t metres);
    static std::u16string legDurationText(std::int32_t seconds);

private:
    COLORREF textColour(bool pressed, bool disabled) const;

    std::u16string m_number;
    std::u16string m_firstLine;
    std::u16string m_address;
    std::u16string m_distance;
    std::u16string m_duration;
    bool m_detailed;
};
