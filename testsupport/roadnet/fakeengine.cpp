/*
 * Looks up shape points by element id; an unknown id returns false and leaves the output
 * untouched.
 */
#include "testsupport/roadnet/fakeengine.h"

namespace testsupport {

bool FakeEngineLink::shapePoints(std::uint32_t elementId, std::vector<FloatPoint>& points)
{
    const auto found = m_shapes.find(elementId);
    if (found == m_shapes.end())
        return false;
    points = found->second;
    return true;
}

} // namespace testsupport
