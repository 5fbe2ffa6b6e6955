// A stored target for tests: keeps the line it is given, answers toTarget
// with a scripted status and, when the test scripts candidates, first asks
// the receivers of m_CandidateSignal to choose among them.
#pragma once

#include "navlib/istoredtarget.h"
#include "navlib/itarget.h"

#include <string>
#include <vector>

class FakeStoredTarget final : public IStoredTarget {
public:
    std::u16string line;
    bool parseAnswer = true;
    bool fromTargetAnswer = true;
    std::int32_t toTargetStatus = kResolved;
    // Asked of m_CandidateSignal's receivers during toTarget (kind 1 cities,
    // 0 streets) unless non-interactive; empty: no question.
    std::vector<AddressRecord> candidates;
    std::uint32_t candidateKind = 1;
    // What the receivers chose on the last question (-1 none).
    std::int32_t chosenIndex = -1;
    int toTargetCalls = 0;
    int fromTargetCalls = 0;
    int resets = 0;

    bool fromTarget(ITarget& target) override
    {
        ++fromTargetCalls;
        if (!fromTargetAnswer)
            return false;
        m_Name = target.getName();
        m_Info = target.getInfo();
        m_CountryCode = target.getCountryCode();
        m_CityName = target.getCityName();
        m_StreetName = target.getStreetName();
        return true;
    }
    std::int32_t toTarget(const zeb::IntfPtr<ITarget>& target, bool nonInteractive, bool) override
    {
        ++toTargetCalls;
        chosenIndex = -1;
        if (!target.isEmpty()) {
            target->reset();
            target->setName(m_Name.c_str());
        }
        if (!candidates.empty() && !nonInteractive) {
            CandidateRequest request;
            request.kind = candidateKind;
            request.candidates = &candidates;
            request.chosenIndex = &chosenIndex;
            m_CandidateSignal.fire(request);
        }
        return toTargetStatus;
    }
    bool parseLine(const char16_t* text) override
    {
        if (!parseAnswer || !text)
            return false;
        line = text;
        return true;
    }
    std::u16string formatLine() override { return line; }
    void reset() override
    {
        ++resets;
        line.clear();
        m_Name.clear();
        m_Info.clear();
        m_CountryCode = 0;
        m_CityName.clear();
        m_StreetName.clear();
    }
    // Same when the lines are: the fake knows no more of a target.
    bool isSame(const IStoredTarget& other) override
    {
        const auto* fake = dynamic_cast<const FakeStoredTarget*>(&other);
        return fake && fake->line == line;
    }
};
