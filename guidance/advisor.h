// The advice generator: for a calculated route it walks the route's items,
// analyses each junction (guidance/junctionanalyzer.h), takes the decision
// from the decision tables and stores the advices (guidance/advicerecords.h);
// for a position on the route it answers the next two advices with their
// distances, times, sentences and junction drawings (guidance/advicelist.h).
//
// CreateAdvisor is the only way in: the route server, the routing facade and
// the tools call it directly after each route calculation.
//
// A generator keeps the configuration snapshot it loaded for its whole life
// and hands it to its sentence builder, its analyzer and every list it
// returns. It takes no lock: its owner calls it from one thread at a time
// (the route server under its recalculation lock).
#pragma once

#include "foundation/geometry.h"
#include "foundation/refcntptr.h"
#include "guidance/advicelist.h"
#include "guidance/advicerecords.h"
#include "guidance/advisorconfig.h"
#include "guidance/junctionanalyzer.h"
#include "guidance/sentencebuilder.h"
#include "positionrecords/positionrecords.h"
#include "roadnet/mapenginelink.h"
#include "routecalc/calc/routecalcresult.h"
#include "routecalc/calc/routecursor.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

class IAdvisor {
public:
    virtual ~IAdvisor() = default;
    // The next two advices ahead of the vehicle standing at `position` on the
    // element of `routeCursor`; empty when there is none. `request`: the
    // driver asked for the advice.
    virtual AdviceListPtr getAdvices(
        const PositionRecord& position, const RouteCursorPtr& routeCursor, bool request)
        = 0;
    // Walks on and answers a list over every stored advice, at the first;
    // empty for a route that was not found.
    virtual AdviceListPtr nextAdvice() = 0;
    // Writes the next stored advice not yet written into `buffer` (at least
    // kMaxEncodedAdviceBytes); the bytes written, 0 when every one was.
    virtual std::int32_t encodeNextAdvice(std::uint8_t* buffer) = 0;
    // Appends the advices of `length` bytes to the stored ones; answers 1.
    virtual std::int32_t decodeAdvices(const std::uint8_t* bytes, std::size_t length) = 0;
    // False when the generator found no guidance configuration: it will never
    // answer an advice, so nobody should wait for one.
    virtual bool hasConfiguration() { return true; }
};
using AdvisorPtr = zeb::RefCntPtr<IAdvisor, zeb::MTModel>;

// A generator for the route of `result` (a status other than 8 gives one
// that never answers an advice), with the configuration at `location`.
// Empty when memory runs out.
AdvisorPtr CreateAdvisor(const EngineIntfPtr& mapAccess, const RouteCalcResult& result,
    const char16_t* location, SpeechOptions options);

// The shape segment nearest to `point` (a later segment wins a tie; 0 when
// the first point is nearest or there are fewer than two points).
std::size_t nearestShapeSegment(const FloatPoint& point, std::span<const FloatPoint> shape);
// Metres along the shape from the point nearest to `point` to its end.
double remainingShapeDistance(const FloatPoint& point, std::span<const FloatPoint> shape);

class Advisor final : public IAdvisor {
public:
    Advisor(const EngineIntfPtr& mapAccess, const RouteCalcResult& result, const char16_t* location,
        const SpeechOptions& options);
    Advisor(const Advisor&) = delete;
    Advisor& operator=(const Advisor&) = delete;
    ~Advisor() override = default;

    AdviceListPtr getAdvices(
        const PositionRecord& position, const RouteCursorPtr& routeCursor, bool request) override;
    AdviceListPtr nextAdvice() override;
    std::int32_t encodeNextAdvice(std::uint8_t* buffer) override;
    std::int32_t decodeAdvices(const std::uint8_t* bytes, std::size_t length) override;
    bool hasConfiguration() override { return m_configured; }

    // One run of the walk over the route items.
    void runItemLoop();
    // Fills the condition values for the condition names of a decision table.
    void evaluateConditions(const std::vector<std::u16string>& rules);
    void appendPending(const std::u16string& name, const std::map<std::u16string, std::u16string>& values);
    // Accounts the current item and stores its advice when the decision (or
    // the destination street after it) calls for one.
    void createAdviceRecord(std::int32_t index);
    // The manoeuvre code of a decision; cuts the shape word ("+...") off
    // `result`.
    std::int32_t manoeuvreCode(std::u16string& result, const AdviceTextBlock& block);

    JunctionPictogramListPtr computePictograms(const AdviceEntry& first, const AdviceEntry& second);
    bool computePictogram(const AdviceEntry& entry, JunctionPictogram& out);
    bool tJunctionPictogram(const JunctionItem& item, const RouteCursorPtr& walker, JunctionPictogram& out);
    bool roundaboutPictogram(const RouteCursorPtr& walker, JunctionPictogram& out);
    bool complexJunctionPictogram(
        const JunctionItem& item, const RouteCursorPtr& walker, JunctionPictogram& out);
    bool plainJunctionPictogram(
        const JunctionItem& item, const RouteCursorPtr& walker, JunctionPictogram& out);

    // For tests and tools.
    const AdviceEntryList& entries() const { return m_entries; }
    const PendingJunctionList& pending() const { return m_pending; }
    std::int32_t wantedCount() const { return m_wantedCount; }
    const std::u16string& configLocation() const { return m_configLocation; }
    const AdvisorTablesPtr& tables() const { return m_tables; }
    bool restartFlag() const { return m_restart; }
    std::int32_t itemIndex() const { return m_itemIndex; }
    std::int32_t skippedLength() const { return m_skippedLength; }

private:
    // The angle of `target` turned into from `start`, measured along
    // `walker`; false when it cannot be measured.
    bool angleOf(
        const JunctionItem& start, const JunctionItem& target, const RouteCursorPtr& walker, float& angle);
    // The angles of the arms whose bits 9 and 10 hold 1 or 2.
    bool collectArmAngles(const JunctionItem& start, const std::vector<JunctionArm>& arms,
        const RouteCursorPtr& walker, std::vector<float>& angles);
    std::u16string fieldValue(std::u16string_view name);

    // Declared in this order so that they are released in the reverse one.
    EngineIntfPtr m_mapAccess;
    RouteCalcResult m_route { 0 };
    std::u16string m_configLocation;
    JunctionAnalyzer m_analyzer;
    std::u16string m_currentName;
    AdviceEntryList m_entries;
    SentenceBuilder m_sentenceBuilder;
    RouteCursorPtr m_itemCursor;
    std::int32_t m_lengthSinceAdvice = 0;
    std::int32_t m_durationSinceAdvice = 0;
    std::int32_t m_totalLength = 0;
    std::int32_t m_totalDuration = 0;
    std::int32_t m_skippedLength = 0;
    std::int32_t m_encodeCursor = 0;
    PendingJunctionList m_pending;
    std::u16string m_streetType;
    std::map<std::u16string, std::u16string> m_conditionValues;
    bool m_restart = true;
    bool m_configured = true;
    // getAdvices has given a sentence for this route. Until it has, an
    // advice that no phase would speak yet is given in the form the driver
    // hears on request, so the first advice of a route is heard at once, at
    // whatever distance it lies.
    bool m_sentenceGiven = false;
    std::int32_t m_itemIndex = 0;
    std::int32_t m_wantedCount = 0;
    SpeechOptions m_options;
    // Beside the pending list, one flag each: the junction's name has
    // decision rules (a placeholder junction never has a decision).
    std::vector<bool> m_decided;
    AdvisorTablesPtr m_tables;
};

// Forwards every call to the generator it holds.
class AdvisorProxy final : public IAdvisor {
public:
    explicit AdvisorProxy(AdvisorPtr advisor)
        : m_advisor(std::move(advisor))
    {
    }
    AdviceListPtr getAdvices(
        const PositionRecord& position, const RouteCursorPtr& routeCursor, bool request) override
    {
        return m_advisor->getAdvices(position, routeCursor, request);
    }
    AdviceListPtr nextAdvice() override { return m_advisor->nextAdvice(); }
    std::int32_t encodeNextAdvice(std::uint8_t* buffer) override
    {
        return m_advisor->encodeNextAdvice(buffer);
    }
    std::int32_t decodeAdvices(const std::uint8_t* bytes, std::size_t length) override
    {
        return m_advisor->decodeAdvices(bytes, length);
    }
    bool hasConfiguration() override { return m_advisor->hasConfiguration(); }
    // The generator behind the proxy, for tests and tools.
    Advisor& advisor() const { return static_cast<Advisor&>(*m_advisor); }

private:
    AdvisorPtr m_advisor;
};
