/*
 * Tests the progress arithmetic that IProgressCallback brings along, using a recorder that
 * implements the abstract methods. The caller reports through IRouteProgress, and the part count
 * and current part decide what reaches the recorder.
 */
#include "navlib/igpsmanager.h"
#include "navlib/ilogfacility.h"
#include "navlib/inavlibcore.h"
#include "navlib/iprogresscallback.h"
#include "navlib/irouting.h"
#include "navlib/isoundplayer.h"
#include "navlib/itmcmanager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RecordingProgress final : IProgressCallback {
    bool cancel = false;
    std::vector<std::int32_t> part, total;
    bool checkCancel() override { return cancel; }
    void setTotalProgress(std::int32_t p) override { total.push_back(p); }
    void setPartProgress(std::int32_t p) override { part.push_back(p); }
    void setRouteText(const char16_t*, const char16_t*) override { }
};

TEST(ProgressCallback, ProgressNeedsPartsAndComputesTotal)
{
    RecordingProgress progress;
    IRouteProgress& route = progress;
    route.setProgress(50); // nothing set yet
    EXPECT_TRUE(progress.part.empty());
    progress.setPartCount(4);
    route.setProgress(50);
    EXPECT_TRUE(progress.part.empty());
    // Parts count from 1, so part 3 means that two are finished and stand for 200. Until both the
    // count and the current part are set, a report is dropped silently.
    progress.setCurrentPart(3);
    route.setProgress(50);
    EXPECT_EQ(progress.part, std::vector<std::int32_t>({ 50 }));
    EXPECT_EQ(progress.total, std::vector<std::int32_t>({ 62 })); // (200 + 50) / 4, truncated
    progress.setPartCount(0); // no parts: no division
    route.setProgress(10);
    EXPECT_EQ(progress.total.size(), 1u);
    EXPECT_FALSE(route.isCancelled());
    // The flag is asked for on each call, so a cancel set later is seen at once.
    progress.cancel = true;
    EXPECT_TRUE(route.isCancelled());
}

} // namespace
