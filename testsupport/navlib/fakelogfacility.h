// A trip log for tests: records what it is asked, answers from values a test
// sets, and fires its signals when the test asks.
#pragma once

#include "navlib/ilogfacility.h"

#include <string>
#include <vector>

class FakeLogFacility final : public ILogFacility {
public:
    // What the next start, point and stop answer.
    bool startAnswer = true;
    bool pointAnswer = true;
    bool stopAnswer = true;
    bool columnsAnswer = true;
    bool logging = false;
    bool fix = false;
    bool navigating = false;
    bool imperial = false;
    TripLogColumns columns;
    std::u16string file;
    std::int32_t startMode = -1;
    bool addPoints = false;
    // One entry per start, point and stop: the comment given with it.
    std::vector<std::u16string> comments;
    std::vector<GpsPositionInfo> positions;
    int intermediateReached = 0;
    int destinationReached = 0;

    bool startLog(const char16_t* path, const char16_t* comment, const char16_t*, const char16_t*,
        std::int32_t mode, bool points) override
    {
        file = path ? path : u"";
        startMode = mode;
        addPoints = points;
        comments.push_back(comment ? comment : u"");
        logging = startAnswer;
        return startAnswer;
    }
    bool addPoint(const char16_t* comment, const char16_t*, const char16_t*) override
    {
        comments.push_back(comment ? comment : u"");
        return logging && pointAnswer;
    }
    bool stopLog(const char16_t* comment, const char16_t*, const char16_t*) override
    {
        comments.push_back(comment ? comment : u"");
        const bool was = logging;
        logging = false;
        return was && stopAnswer;
    }
    bool setColumns(const TripLogColumns& wanted) override
    {
        if (columnsAnswer)
            columns = wanted;
        return columnsAnswer;
    }
    bool isLogging() override { return logging; }
    bool hasFix() override { return fix; }

    // Fixes follow the positions: status 2 is a fix; a change fires
    // fixStateChanged as the real log does.
    void onPosition(const GpsPositionInfo& position) override
    {
        positions.push_back(position);
        const bool now = position.status == 2;
        if (now != fix) {
            fix = now;
            bool value = now;
            fixStateChanged.fire(value);
        }
    }
    void onNavigationState(bool state) override { navigating = state; }
    void onIntermediateReached() override { ++intermediateReached; }
    void onDestinationReached() override { ++destinationReached; }
    void setImperial(bool flag) override { imperial = flag; }

    // Asks the receivers of confirmStart as a deferred start does; their answer.
    std::uint8_t askConfirmStart()
    {
        std::uint8_t answer = 0;
        confirmStart.fire(answer);
        return answer;
    }
};
