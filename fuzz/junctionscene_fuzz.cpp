// A junction description (the text advisorcfg --junction reads): the route
// and its map are read, then every item is analysed in route order under the
// angle limits of the sample configuration and every condition is asked for,
// as the tool does.
#include "fuzz/fuzzroot.h"

#include "guidance/junctionanalyzer.h"
#include "testsupport/guidance/junctionscene.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

const AdvisorTextMap& generalParameters()
{
    // Built on the first call and shared by later inputs. Neighbouring ranges meet without
    // overlapping: straight ahead ends at 10, slight right runs from 11 to 44, and the next starts
    // at 45. On the left, "min" is the limit nearer zero (-11 to -44), while the GS2 pair runs in
    // numeric order, -70 to -20.
    static const AdvisorTextMap general = {
        { u"minAngleStraightAhead", u"-10" },
        { u"maxAngleStraightAhead", u"10" },
        { u"minAngleSlightRight", u"11" },
        { u"maxAngleSlightRight", u"44" },
        { u"minAngleToTheRight", u"45" },
        { u"maxAngleToTheRight", u"135" },
        { u"minAngleHardRight", u"136" },
        { u"maxAngleHardRight", u"170" },
        { u"minAngleReturn", u"-171" },
        { u"maxAngleReturn", u"171" },
        { u"minAngleHardLeft", u"-136" },
        { u"maxAngleHardLeft", u"-170" },
        { u"minAngleToTheLeft", u"-45" },
        { u"maxAngleToTheLeft", u"-135" },
        { u"minAngleSlightLeft", u"-11" },
        { u"maxAngleSlightLeft", u"-44" },
        { u"minAngleGS1", u"20" },
        { u"maxAngleGS1", u"70" },
        { u"minAngleGS2", u"-70" },
        { u"maxAngleGS2", u"-20" },
        { u"SignPostInfo", u"yes" },
    };
    return general;
}

constexpr const char16_t* kConditions[] = { u"Relative_Direction_Of_TS", u"ForkType", u"Bifurcation",
    u"Kind_Of_TS", u"General_Direction_Of_TS", u"SI_Of_TS_Compared_To_Other_Streets",
    u"TS_Has_Bigger_Angle_To_SAD", u"More_Than_4Exits", u"TS_Is_Part_Of_Roundabout", u"TS_Is_DeadEndStreet",
    u"DrivingSide_Of_Road", u"Kind_Of_Approaching_Destination", u"Angle_Of_TS_Is_Within_GS1Range",
    u"Angle_Of_TS_Is_Within_GS2Range", u"Absolute_Direction_Of_TS_Is_StraightAhead", u"StreetType",
    u"TS_Is_PriorityStreet" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    testsupport::JunctionScene scene;
    std::string fault;
    // Text that does not parse ends the run here, uncounted, and the fault message is dropped.
    if (!testsupport::readJunctionScene(
            std::string_view(reinterpret_cast<const char*>(data), size), scene, fault))
        return 0;
    fuzz::reachedOpen();
    // A new analyzer for each input, declared after the scene, so it is destroyed first, while the
    // map and route it was given still exist.
    JunctionAnalyzer analyzer;
    analyzer.readParameters(generalParameters());
    analyzer.setMapAccess(EngineIntfPtr(static_cast<RetrievalEngine::EngineBase*>(scene.map.get())));
    analyzer.setRoute(scene.result());
    // Parameters, map and route are all set before the first item is analysed. The conditions are
    // asked for after each analysis, not once at the end, so a scene of 3 elements makes 3
    // analyses and 51 condition queries. The results are discarded, as no particular answer is
    // expected of arbitrary input.
    for (const testsupport::RouteFixtureElement& e : scene.elements) {
        static_cast<void>(analyzer.analyze(junctionItemOf(e.element)));
        for (const char16_t* condition : kConditions)
            static_cast<void>(analyzer.conditionValue(condition));
    }
    return 0;
}
