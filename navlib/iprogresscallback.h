// The progress of a route calculation as a progress popup shows it. Routing
// hands the popup's callback straight to the route server, so it is the
// route server's progress interface too.
#pragma once

#include "routecalc/search/searchrecords.h"

#include <cstdint>

class IProgressCallback : public IRouteProgress {
public:
    bool isCancelled() override { return checkCancel(); }
    // The progress of the current part and the total over the parts done.
    // Nothing before the part count and the current part are set; a part
    // count of 0 (no parts) leaves the total alone rather than divide by it.
    void setProgress(std::int32_t percent) override
    {
        if (partCount == -1 || currentPart == -1)
            return;
        setPartProgress(percent);
        if (partCount != 0)
            setTotalProgress(((currentPart - 1) * 100 + percent) / partCount);
    }
    virtual bool checkCancel() = 0;
    virtual void setPartCount(std::int32_t count) { partCount = count; }
    virtual void setCurrentPart(std::int32_t part) { currentPart = part; }
    virtual void setTotalProgress(std::int32_t percent) = 0;
    virtual void setPartProgress(std::int32_t percent) = 0;
    // to may be null.
    virtual void setRouteText(const char16_t* from, const char16_t* to) = 0;

    std::int32_t partCount = -1;
    std::int32_t currentPart = -1;

protected:
    ~IProgressCallback() = default;
};
