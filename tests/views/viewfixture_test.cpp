// What the view tests' fixture answers for them: the choice popups by entry
// text or id, and prefs.ini keys set before the start.
#include "testviews.h"

#include "controls/simplepopup.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewFixture, AnswersChoicePopupsByTextAndById)
{
    TestViews views;
    ASSERT_TRUE(views.ok()) << views.error();
    ASSERT_TRUE(views.setPref("volume", "volume", "30"));
    ASSERT_TRUE(views.setPref("NoSuchSection", "key", "1"));
    ASSERT_TRUE(views.start());
    views.driver().runUntilIdle();
    ASSERT_NE(views.a(), nullptr);
    EXPECT_EQ(views.doc()->volume().volume, 30);

    // Runs one popup round: fills the popup with ids 10, 11 and 12, lets answer arm the reply, and
    // returns DoModal's result with the chosen text, or (none) when getResult is null.
    const auto choose = [&](const std::function<void()>& answer) {
        CSimplePopup popup(views.a());
        int id = 10;
        for (const char16_t* text : { u"Alpha", u"Beta", u"Gamma" }) {
            auto* entry = new ListEntry(text);
            entry->id = id++;
            popup.addEntry(entry);
        }
        // Must come before DoModal, which returns only once the popup has been closed.
        answer();
        const INT_PTR result = popup.DoModal();
        const ListEntry* chosen = popup.getResult();
        return std::make_pair(result, chosen ? chosen->text : std::u16string(u"(none)"));
    };
    EXPECT_EQ(choose([&] { views.answerChoice(u"Gamma"); }),
        std::make_pair(INT_PTR(IDOK), std::u16string(u"Gamma")));
    // The ids count up from 10 in the order added, so 11 is the second entry, Beta.
    EXPECT_EQ(
        choose([&] { views.answerChoiceById(11); }), std::make_pair(INT_PTR(IDOK), std::u16string(u"Beta")));
    EXPECT_EQ(views.close(), 0);
}

} // namespace
