// mapshot's route files: the input is the file's text. When it reads, every
// leg holds route points, every point's coordinates lie on the globe (or the
// longitude is the marker of a point the route does not carry), and every
// shape point lies on the globe; when it is refused, the fault names a line
// of the text.
#include "fuzz/fuzzroot.h"

#include "tools/mapshot/routefile.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

bool onGlobe(float lon, float lat) { return std::fabs(lon) <= 180.0F && std::fabs(lat) <= 90.0F; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<RouteElementVector> legs;
    std::size_t faultLine = 0;
    std::string fault;
    if (!mapshot::parseRouteFile(text, legs, faultLine, fault)) {
        std::size_t lines = 1;
        for (char c : text)
            lines += c == '\n' ? 1 : 0;
        if (fault.empty() || faultLine < 1 || faultLine > lines)
            std::abort(); // a refusal names its line
        return 0;
    }
    if (legs.empty())
        std::abort();
    fuzz::reachedOpen();
    for (const RouteElementVector& leg : legs) {
        if (leg.empty())
            std::abort(); // empty lines separate legs, they make none
        for (const RouteElement& e : leg) {
            const bool missing = e.x == std::numeric_limits<float>::max();
            if (!onGlobe(missing ? 0.0F : e.x, e.y))
                std::abort();
            for (const FloatPoint& p : e.shape)
                if (!onGlobe(p.x, p.y))
                    std::abort();
        }
    }
    return 0;
}
