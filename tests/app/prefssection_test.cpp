#include "app/prefs/prefssection.h"
#include "tests/app/prefsfixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One key of each kind, with an update over all four.
class ProbeSection : public PrefsSection {
public:
    ProbeSection()
        : PrefsSection(u"Probe")
    {
    }
    using PrefsSection::assign;

    void load() override
    {
        number = getInt(u"n", 7);
        flag = getBool(u"b", false);
        ratio = getFloat(u"f", 0.5F);
        text = getString(u"t", u"default");
    }
    void save() override
    {
        setInt(u"n", number);
        setBool(u"b", flag);
        setFloat(u"f", ratio);
        setString(u"t", text);
    }
    bool update(const ProbeSection& other)
    {
        bool changed = false;
        changed |= updateInt(u"n", number, other.number);
        changed |= updateBool(u"b", flag, other.flag);
        changed |= updateFloat(u"f", ratio, other.ratio);
        changed |= updateString(u"t", text, other.text);
        return changed;
    }

    std::int32_t number = 0;
    bool flag = false;
    float ratio = 0;
    std::u16string text;
};

using PrefsSectionTest = PrefsFileTest;

TEST_F(PrefsSectionTest, ValuesReadAsTheirKindsAndWriteInTheirForms)
{
    struct Case {
        const char* file; // the [Probe] entries
        std::int32_t number;
        bool flag;
        float ratio;
        const char16_t* text;
    };
    const Case cases[] = {
        { "", 7, false, 0.5F, u"default" },
        { "n=12abc\nb=2\nf=0.650000\nt=\n", 12, true, 0.65F, u"" }, // a present empty text is empty
        { "n=abc\nb=x\nf=\nt=a b\n", 7, false, 0.5F, u"a b" }, // numbers that do not convert
        { "n=-3\nb=-1\nf=2\n", -3, true, 2.0F, u"default" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PrefStore::resetForTests();
        ASSERT_TRUE(root.writeFile(kPrefs, std::string("[Probe]\n") + c.file));
        ProbeSection section;
        section.attach(kPrefs);
        section.load();
        EXPECT_EQ(section.number, c.number);
        EXPECT_EQ(section.flag, c.flag);
        EXPECT_EQ(section.ratio, c.ratio);
        EXPECT_EQ(section.text, c.text);
    }

    // A bool read from "2" is written back as 1; a float with six decimals.
    PrefStore::resetForTests();
    ASSERT_TRUE(root.writeFile(kPrefs, "[Probe]\nb=2\n"));
    ProbeSection section;
    section.attach(kPrefs);
    section.load();
    section.ratio = 0.65F;
    section.save();
    const std::vector<testsupport::IniEntry> expected
        = { { "b", "1" }, { "n", "7" }, { "f", "0.650000" }, { "t", "default" } };
    EXPECT_EQ(testsupport::iniEntries(flushed(), "Probe"), expected);
}

TEST_F(PrefsSectionTest, AnUnattachedSectionReadsDefaultsAndWritesNothing)
{
    ASSERT_TRUE(root.writeFile(kPrefs, "[Probe]\nn=1\n"));
    ProbeSection section;
    section.load();
    EXPECT_EQ(section.number, 7);
    EXPECT_EQ(section.text, u"default");
    section.number = 99;
    section.save();
    EXPECT_TRUE(section.filePath().empty());
    EXPECT_EQ(flushed(), "[Probe]\nn=1\n");

    // A path whose file does not exist is kept, and the file is not made.
    const char16_t* missing = u"\\My Flash Disk\\missing.ini";
    section.attach(missing);
    EXPECT_EQ(section.filePath(), missing);
    section.save();
    section.load();
    EXPECT_EQ(section.number, 7);
    EXPECT_EQ(onDisk(missing), "<missing>");
}

TEST_F(PrefsSectionTest, OneStoreReferencePerSectionAndNoneForACopy)
{
    const char16_t* other = u"\\My Flash Disk\\other.ini";
    ASSERT_TRUE(root.writeFile(other, ""));
    PrefStore& store = PrefStore::instance();

    ProbeSection section;
    section.attach(kPrefs);
    section.attach(kPrefs); // the same path again takes no second reference
    ProbeSection copy(section); // shares the file and takes none either
    EXPECT_EQ(copy.filePath(), kPrefs);
    EXPECT_EQ(copy.name(), u"Probe");
    copy.setInt(u"n", 5);
    EXPECT_EQ(section.getInt(u"n", 0), 5);
    store.close(kPrefs); // the one reference: written and dropped
    EXPECT_EQ(
        testsupport::iniEntries(onDisk(), "Probe"), (std::vector<testsupport::IniEntry> { { "n", "5" } }));
    EXPECT_EQ(section.getInt(u"n", 0), 0);

    // Moving to another file gives the old reference back first.
    ProbeSection mover;
    mover.attach(kPrefs);
    ASSERT_TRUE(store.open(kPrefs)); // a second holder
    mover.attach(other);
    mover.setInt(u"n", 6);
    EXPECT_EQ(store.readInt(kPrefs, u"Probe", u"n", -1), 5);
    store.close(kPrefs); // the second holder's close is now the last one
    EXPECT_EQ(store.readInt(kPrefs, u"Probe", u"n", -1), -1);
    store.close(other);
    EXPECT_EQ(testsupport::iniEntries(onDisk(other), "Probe"),
        (std::vector<testsupport::IniEntry> { { "n", "6" } }));

    // The base assign takes the name and attaches to the other's file.
    ProbeSection moved;
    moved.assign(static_cast<const PrefsSection&>(copy));
    EXPECT_EQ(moved.filePath(), kPrefs);
    EXPECT_EQ(moved.getInt(u"n", 0), 5); // read back from the file written above
}

TEST_F(PrefsSectionTest, UpdateWritesTheChangedKeysOnlyAndTheDiskWaitsForTheFlush)
{
    ASSERT_TRUE(root.writeFile(kPrefs, "[Probe]\nn=1\nb=1\nf=1.5\nt=x\n"));
    ProbeSection section;
    section.attach(kPrefs);
    section.load();

    ProbeSection edited(section);
    edited.number = 1;
    EXPECT_FALSE(section.update(edited));
    EXPECT_EQ(flushed(), "[Probe]\nn=1\nb=1\nf=1.5\nt=x\n");

    edited.text = u"X"; // texts compare with case
    EXPECT_TRUE(section.update(edited));
    EXPECT_EQ(section.text, u"X");
    EXPECT_EQ(section.getString(u"t", u""), u"X");
    EXPECT_EQ(onDisk(), "[Probe]\nn=1\nb=1\nf=1.5\nt=x\n");
    EXPECT_EQ(testsupport::iniEntries(flushed(), "Probe"),
        (std::vector<testsupport::IniEntry> { { "n", "1" }, { "b", "1" }, { "f", "1.5" }, { "t", "X" } }));
}

} // namespace
