// A stored target whose parsing and resolution a test scripts; ask() puts
// the candidate question to the receivers as a real one does when several
// places fit.
#pragma once

#include "navlib/istoredtarget.h"
#include "navlib/itarget.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class ScriptedStoredTarget final : public IStoredTarget {
public:
    bool parseAnswer = true;
    std::function<std::int32_t(const zeb::IntfPtr<ITarget>&, ScriptedStoredTarget&)> resolve;
    std::u16string parsed;

    bool fromTarget(ITarget& target) override
    {
        m_Name = target.getName();
        return true;
    }
    std::int32_t toTarget(const zeb::IntfPtr<ITarget>& target, bool nonInteractive, bool) override
    {
        EXPECT_FALSE(nonInteractive);
        return resolve ? resolve(target, *this) : kResolved;
    }
    bool parseLine(const char16_t* line) override
    {
        parsed = line ? line : u"";
        return parseAnswer;
    }
    std::u16string formatLine() override { return parsed; }
    void reset() override { }
    bool isSame(const IStoredTarget&) override { return false; }

    // Asks the receivers, as the real one does when several places fit.
    std::int32_t ask(std::uint32_t kind, const std::vector<AddressRecord>& candidates)
    {
        std::int32_t chosen = -1;
        CandidateRequest request;
        request.kind = kind;
        request.candidates = &candidates;
        request.chosenIndex = &chosen;
        m_CandidateSignal.fire(request);
        return chosen;
    }
};
