// Parsing "DecisionTables.csv" and deciding junctions.
#include "guidancefixture.h"

#include "guidance/decisiontables.h"

namespace {

// Decision tables are written as text, parsed from the file and then asked for results. A lookup
// finds the table by module name, joins the values of its conditions with dots in the order of the
// Condition record, and searches the rows for that key.
class DecisionTablesTest : public GuidanceFixture {
protected:
    DecisionTableSet parse(const std::string& text)
    {
        // The checks here are EXPECT and not ASSERT, because ASSERT returns without a value and so
        // cannot stand in a function that returns a set.
        EXPECT_TRUE(root.writeFile(u"\\cfg\\DecisionTables.csv", text));
        DecisionTableSet set;
        EXPECT_EQ(AdvisorConfig::readDecisionTables(set, u"\\cfg\\"), 1);
        return set;
    }
};

// The values are given by condition name, so their order does not matter here. An empty result
// stands for no decision.
struct Lookup {
    const char16_t* module;
    std::map<std::u16string, std::u16string> values;
    const char16_t* result;
};

struct DecisionCase {
    const char* name;
    std::string file;
    std::vector<Lookup> lookups;
};

TEST_F(DecisionTablesTest, FilesAndLookups)
{
    const std::string tStreet
        = "Module;T_Street\r\nCondition;Relative_Direction_Of_TS\r\nValue;Left;turn_left\r\n";
    // With conditions a and b, "Value;1;2;r12;extra" has the key "1.2" and the result "r12". A
    // missing value leaves its place empty: b = 2 alone asks for ".2", which the row
    // "Value;;2;no_a" holds. A dot inside a value is not escaped, so 1.5 and x give "1.5.x".
    // Without conditions the key is empty, and the first field after "Value" is already the
    // result.
    const DecisionCase cases[] = {
        { "a row matches; another value has none", tStreet,
            { { u"T_Street", { { u"Relative_Direction_Of_TS", u"Left" } }, u"turn_left" },
                { u"t_street", { { u"Relative_Direction_Of_TS", u"Left" } }, u"turn_left" },
                { u"T_Street", { { u"Relative_Direction_Of_TS", u"Right" } }, u"" },
                { u"Roundabouts", { { u"Relative_Direction_Of_TS", u"Left" } }, u"" } } },
        { "of two tables differing in case only the first counts",
            "Module;Roundabouts\r\nCondition;a\r\nValue;1;first\r\n"
            "Module;ROUNDABOUTS\r\nCondition;a\r\nValue;1;second\r\nValue;2;second\r\n",
            { { u"ROUNDABOUTS", { { u"a", u"1" } }, u"first" },
                { u"Roundabouts", { { u"a", u"2" } }, u"" } } },
        { "extra fields are ignored, missing ones read as empty",
            "Module;M\r\nCondition;a;b\r\nValue;1;2;r12;extra\r\nValue;3\r\n",
            { { u"M", { { u"a", u"1" }, { u"b", u"2" } }, u"r12" }, { u"M", { { u"a", u"3" } }, u"" } } },
        { "the first row of a key wins", "Module;M\r\nCondition;a\r\nValue;1;first\r\nValue;1;second\r\n",
            { { u"M", { { u"a", u"1" } }, u"first" } } },
        { "condition names end at the first empty field", "Module;M\r\nCondition;a;;b\r\nValue;1;r1\r\n",
            { { u"M", { { u"a", u"1" }, { u"b", u"2" } }, u"r1" } } },
        { "a record beginning with Module ends the rows and is skipped",
            "Module;M\r\nCondition;a\r\nValue;1;r1\r\nModules;x\r\nValue;2;r2\r\n",
            { { u"M", { { u"a", u"1" } }, u"r1" }, { u"M", { { u"a", u"2" } }, u"" } } },
        { "a value holding a dot joins unchanged", "Module;M\r\nCondition;a;b\r\nValue;1.5;x;dotted\r\n",
            { { u"M", { { u"a", u"1.5" }, { u"b", u"x" } }, u"dotted" } } },
        { "rows of a table without conditions go under the empty key",
            "Module;M\r\nCondition\r\nValue;always\r\n",
            { { u"M", {}, u"always" }, { u"M", { { u"a", u"1" } }, u"always" } } },
        { "a missing value joins as empty", "Module;M\r\nCondition;a;b\r\nValue;;2;no_a\r\nValue;1;;no_b\r\n",
            { { u"M", { { u"b", u"2" } }, u"no_a" }, { u"M", { { u"a", u"1" } }, u"no_b" } } },
        { "a table without its Condition record is dropped, the next one kept",
            "Module;Broken\r\nValue;1;lost\r\n" + tStreet,
            { { u"Broken", { { u"a", u"1" } }, u"" },
                { u"T_Street", { { u"Relative_Direction_Of_TS", u"Left" } }, u"turn_left" } } },
        { "a Module record right after a Module record starts the table", "Module;Broken\r\n" + tStreet,
            { { u"T_Street", { { u"Relative_Direction_Of_TS", u"Left" } }, u"turn_left" } } },
        { "a table without rows answers nothing; stray records are skipped",
            "Value;1;stray\r\nModule;M\r\nCondition;a\r\nOther;1\r\n",
            { { u"M", { { u"a", u"1" } }, u"" } } },
        { "the file ends after a Module record", "Module;M\r\n", { { u"M", {}, u"" } } },
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so the set has to be parsed anew before its lookups.
        const DecisionTableSet set = parse(c.file);
        for (const Lookup& l : c.lookups) {
            SCOPED_TRACE(utf8(l.module));
            EXPECT_EQ(utf8(DecisionTable::evaluate(set, { l.module, l.values })), utf8(l.result));
        }
    }
}

// Module names that differ only in case both stay in the set, but a search by name stops at the
// first, so the order of the file decides which one answers.
TEST_F(DecisionTablesTest, SetKeepsTablesInFileOrder)
{
    const DecisionTableSet set = parse("# tables\r\n"
                                       "Module;B\r\nCondition;x;y\r\nValue;1;2;r\r\n"
                                       "Module;A\r\nCondition;z\r\n"
                                       "Module;b\r\nCondition;w\r\nValue;1;r\r\n");
    ASSERT_EQ(set.size(), 3U);
    EXPECT_EQ(set[0].module(), u"B");
    EXPECT_EQ(set[1].module(), u"A");
    // A table read from the file is kept even if it has no rows, so its conditions can still be
    // found.
    EXPECT_TRUE(set[1].rows().empty());
    // "b" finds table B with x and y, not the later table b with w.
    EXPECT_EQ(FindDecisionRules(set, u"b"), (std::vector<std::u16string> { u"x", u"y" }));
    EXPECT_EQ(FindDecisionRules(set, u"A"), std::vector<std::u16string> { u"z" });
    // An unknown module gives an empty list, the same answer as a table without conditions.
    EXPECT_TRUE(FindDecisionRules(set, u"C").empty());
    EXPECT_EQ(set[0].lookup(u"1.2"), u"r");
    // Dots stand between the values and not after the last one, so the key with a closing dot
    // matches nothing.
    EXPECT_EQ(set[0].lookup(u"1.2."), u"");

    DecisionTable table;
    // Called directly, set() answers false when there are no rows, although the parser keeps such
    // a table in its set.
    EXPECT_FALSE(table.set(u"M", { u"a" }, {}, {}));
    // The third argument holds the row keys and the fourth their results, paired by position. A
    // repeated key is accepted and the first result stays.
    EXPECT_TRUE(table.set(u"M", { u"a" }, { u"k", u"k" }, { u"first", u"second" }));
    EXPECT_EQ(table.lookup(u"k"), u"first");
}

TEST_F(DecisionTablesTest, AMissingFileAnswersZero)
{
    DecisionTableSet set;
    // 0 tells a missing file from one that was read, which gives 1, and the set passed in stays
    // empty.
    EXPECT_EQ(AdvisorConfig::readDecisionTables(set, u"\\nowhere\\"), 0);
    EXPECT_TRUE(set.empty());
}

} // namespace
