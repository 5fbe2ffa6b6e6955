// Copies of one advice list, its advices and their pictograms, taken and
// released on two threads at once, as the position thread and the
// user-interface thread do.
#include "guidance/advicelist.h"

#include "testsupport/routecalc/routefixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(AdviceListThreads, CopiesReleasedOnTwoThreads)
{
    AdviceEntryList entries;
    for (int i = 0; i < 3; ++i) {
        AdviceEntry e;
        e.setAdviceText(u"[x]");
        e.routePosition
            = testsupport::RouteFixture::fromElements({ RouteElement(i, 10.0, 0, { 1, 2 }, 50.0) });
        auto* pictograms = new JunctionPictogramList;
        pictograms->records.push_back(JunctionPictogramPtr(new JunctionPictogram));
        e.pictograms = JunctionPictogramListPtr(pictograms);
        entries.append(e);
    }
    for (int round = 0; round < 50; ++round) {
        AdviceListPtr list = AdviceList::create(entries, AdvisorTablesPtr());
        AdvicePtr advice = list->current();
        ASSERT_TRUE(list && advice);
        auto work = [](AdviceListPtr mine, AdvicePtr shared) {
            for (int i = 0; i < 200; ++i) {
                AdviceListPtr copy = mine;
                AdvicePtr another = shared;
                JunctionPictogramListPtr pictograms = another->getPictograms();
                RouteCursorPtr position = another->getRoutePosition();
            }
        };
        std::thread a(work, list, advice);
        std::thread b(work, list, advice);
        // Both threads hold the last copies once these are gone.
        list = AdviceListPtr();
        advice = AdvicePtr();
        a.join();
        b.join();
    }
}

} // namespace
