// The advice list's cursor, its clones, and the advices it makes.
#include "guidance/advicelist.h"

#include "platform/text/codepage.h"
#include "testsupport/routecalc/routefixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Makes the texts comparable by content; two char16_t pointers would be compared as addresses.
std::string utf8(const char16_t* text) { return platform::toUtf8(std::u16string(text)); }

// Only the sentence map has content; the other two are empty maps, not null pointers, whereas the
// decision tables are null.
AdvisorTablesPtr tablesWith(AdvisorTextMap sentences)
{
    auto text = [](AdvisorTextMap map) { return AdvisorTextMapPtr(new AdvisorTextMap(std::move(map))); };
    return AdvisorTablesPtr(
        new AdvisorTables(text({}), text(std::move(sentences)), text({}), DecisionTableSetPtr()));
}

AdviceEntryList listOf(std::initializer_list<const char16_t*> texts)
{
    AdviceEntryList list;
    std::int32_t n = 0;
    for (const char16_t* text : texts) {
        AdviceEntry e;
        e.setAdviceText(text);
        // Gives 100, 200, 300 and so on, which lets a test tell from the distance which entry the
        // cursor is on.
        e.distanceToManoeuvre = std::uint32_t(100 * ++n);
        list.append(e);
    }
    return list;
}

TEST(AdviceListTest, EmptyList)
{
    const AdviceListPtr list = AdviceList::create(AdviceEntryList(), AdvisorTablesPtr());
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->hasCurrent());
    // An empty list still yields an advice, with code -1, empty texts and an empty pictogram list,
    // so a caller can use the result without a null check. The route position is the exception and
    // is null.
    const AdvicePtr advice = list->current();
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->getManoeuvreCode(), -1);
    EXPECT_EQ(utf8(advice->getFromStreet()), "");
    EXPECT_EQ(utf8(advice->getSentence()), "");
    EXPECT_EQ(utf8(advice->getDisplayText()), "");
    EXPECT_FALSE(advice->getRoutePosition());
    ASSERT_TRUE(advice->getPictograms());
    EXPECT_TRUE(advice->getPictograms()->records.empty());
    EXPECT_FALSE(list->next());
    EXPECT_FALSE(list->hasCurrent());
}

TEST(AdviceListTest, CursorPastTheEndAndClones)
{
    const AdviceListPtr list = AdviceList::create(listOf({ u"a", u"b", u"c" }), AdvisorTablesPtr());
    ASSERT_TRUE(list->hasCurrent());
    EXPECT_EQ(list->current()->getDistanceToManoeuvre(), 100U);
    EXPECT_TRUE(list->next());
    EXPECT_TRUE(list->next());
    // Taken on the third entry: the clone starts at the cursor's place, not at the beginning, and
    // moves on its own afterwards.
    const AdviceListPtr clone = list->clone();
    ASSERT_TRUE(clone);
    EXPECT_TRUE(clone->hasCurrent());
    EXPECT_EQ(utf8(clone->current()->getDisplayText()), "c");

    EXPECT_FALSE(list->next()); // past the last: the last entry stays current
    // This is what can end a loop; current() can't, as it goes on returning the last entry.
    EXPECT_FALSE(list->hasCurrent());
    EXPECT_EQ(utf8(list->current()->getDisplayText()), "c");
    EXPECT_FALSE(list->next());
    EXPECT_EQ(list->current()->getDistanceToManoeuvre(), 300U);

    EXPECT_TRUE(clone->hasCurrent()); // the clone did not move with it
    EXPECT_EQ(clone->current()->getDistanceToManoeuvre(), 300U);
}

TEST(AdviceListTest, SentenceAndDisplayText)
{
    struct Case {
        const char16_t* text;
        const char* display;
    };
    // Square and round brackets, $ and # are dropped wherever they stand, paired or not; braces,
    // angle brackets and @ stay.
    const Case cases[] = {
        { u"[a]", "a" },
        { u"x]y", "xy" },
        { u"$1", "1" },
        { u"#A1#", "A1" },
        { u"(12)", "12" },
        { u"[in 200 m] (B12) $right$ #A3# ", "in 200 m B12 right A3" }, // no blank at the end
        { u"{kept} <kept> @ kept", "{kept} <kept> @ kept" },
    };
    for (const Case& c : cases) {
        const AdviceListPtr list = AdviceList::create(listOf({ c.text }), AdvisorTablesPtr());
        EXPECT_EQ(utf8(list->current()->getDisplayText()), c.display) << utf8(c.text);
    }

    // The sentence is expanded against the list's own snapshot.
    const AdviceListPtr list
        = AdviceList::create(listOf({ u"[turn] #A12#" }), tablesWith({ { u"xx", u"[xx]" } }));
    const AdvicePtr advice = list->current();
    // The sentence keeps its brackets and has #A12# expanded to [A][12 geschlossen], while the
    // display text made from the same entry merely loses the marks.
    EXPECT_EQ(utf8(advice->getSentence()), "[turn] [A][12 geschlossen]");
    EXPECT_EQ(utf8(advice->getDisplayText()), "turn A12");
}

TEST(AdviceListTest, AdviceFieldsAndTimes)
{
    AdviceEntry e;
    copyAdviceText(e.fromStreet, u"Alte Gasse");
    copyAdviceText(e.toStreet, u"Neue Gasse");
    copyAdviceText(e.elementText, u"element");
    copyAdviceText(e.placeName, u"Ort");
    e.distanceToDestination = 5000;
    e.manoeuvreCode = 12;
    e.junctionPoint = { 10.5F, 50.25F };
    e.routePosition = testsupport::RouteFixture::fromElements({ RouteElement(4, 100.0, 0, { 1, 2 }, 50.0) });
    e.progressPercent = 40;
    e.followingManoeuvre = 1;
    e.rightHandTraffic = 0;
    auto* pictograms = new JunctionPictogramList;
    pictograms->records.push_back(JunctionPictogramPtr(new JunctionPictogram { 2, 90.0F, { 1.0F }, {} }));
    e.pictograms = JunctionPictogramListPtr(pictograms);
    e.setAdviceText(u"x");
    AdviceEntryList entries;
    entries.append(e);
    // The list pointer is a temporary and gone after this statement, so the getters below also
    // show that an advice stays usable without it.
    const AdvicePtr advice = AdviceList::create(entries, AdvisorTablesPtr())->current();
    EXPECT_EQ(utf8(advice->getFromStreet()), "Alte Gasse");
    EXPECT_EQ(utf8(advice->getToStreet()), "Neue Gasse");
    EXPECT_EQ(utf8(advice->getElementText()), "element");
    EXPECT_EQ(utf8(advice->getPlaceName()), "Ort");
    EXPECT_EQ(advice->getDistanceToDestination(), 5000U);
    EXPECT_EQ(advice->getManoeuvreCode(), 12);
    EXPECT_EQ(advice->getJunctionPoint().x, 10.5F);
    EXPECT_EQ(advice->getJunctionPoint().y, 50.25F);
    // The same pointer, not just equal content: the advice shares the route position with the
    // entry.
    EXPECT_EQ(advice->getRoutePosition().get(), e.routePosition.get());
    EXPECT_EQ(advice->getProgressPercent(), 40);
    EXPECT_EQ(advice->hasFollowingManoeuvre(), 1);
    EXPECT_EQ(advice->isRightHandTraffic(), 0);
    ASSERT_EQ(advice->getPictograms()->records.size(), 1U);
    EXPECT_EQ(advice->getPictograms()->records[0]->angle, 90.0F);

    const float inf = std::numeric_limits<float>::infinity();
    // Seconds are cut to whole ones and kept within 32 bits, since converting a float outside that
    // range is undefined in C++. Negative values, NaN and both infinities give 0, whereas a finite
    // 5e9 gives the maximum. 4294967040 is the largest float below 2^32 and passes unchanged.
    const struct {
        float seconds;
        std::uint32_t whole;
    } times[] = { { 59.9F, 59 }, { 0.0F, 0 }, { 0.99F, 0 }, { -3.5F, 0 }, { -inf, 0 }, { std::nanf(""), 0 },
        { inf, 0 }, { 5e9F, 4294967295U }, { 4294967040.0F, 4294967040U } };
    for (const auto& t : times) {
        AdviceEntry timed;
        // Both times get the same value, as the two getters must follow the same rule.
        timed.timeToManoeuvre = t.seconds;
        timed.timeToDestination = t.seconds;
        AdviceEntryList one;
        one.append(timed);
        const AdvicePtr a = AdviceList::create(one, AdvisorTablesPtr())->current();
        EXPECT_EQ(a->getTimeToManoeuvre(), t.whole) << t.seconds;
        EXPECT_EQ(a->getTimeToDestination(), t.whole) << t.seconds;
    }
}

} // namespace
