// A progress popup for tests: records what it is told and cancels when the
// test says so.
#pragma once

#include "navlib/iprogresscallback.h"

#include <string>
#include <vector>

class FakeProgressCallback final : public IProgressCallback {
public:
    bool cancel = false;
    int cancelChecks = 0;
    std::vector<std::int32_t> totals;
    std::vector<std::int32_t> parts;
    std::u16string from;
    std::u16string to;
    int routeTexts = 0;

    bool checkCancel() override
    {
        ++cancelChecks;
        return cancel;
    }
    void setTotalProgress(std::int32_t percent) override { totals.push_back(percent); }
    void setPartProgress(std::int32_t percent) override { parts.push_back(percent); }
    void setRouteText(const char16_t* fromText, const char16_t* toText) override
    {
        ++routeTexts;
        from = fromText ? fromText : u"";
        to = toText ? toText : u"";
    }
};
