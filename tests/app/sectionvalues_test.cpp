// The values of the general, display, routing and format groups that the
// key tables do not show: constructor values, colours, the receiver kinds.
#include "app/prefs/displaysections.h"
#include "app/prefs/generalsection.h"
#include "app/prefs/routingsections.h"
#include "tests/app/prefsfixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using SectionValuesTest = PrefsFileTest;

// Needs no fixture, because nothing here is attached, loaded or saved.
TEST(SectionConstruction, ValuesBeforeTheFirstLoad)
{
    const GeneralSection general;
    EXPECT_EQ(general.name(), u"Trekko");
    // The load default has no blank, so this path changes with the first load from a file without
    // the key.
    EXPECT_EQ(general.skinPath, u"\\Programme\\Quorvel\\Pathvane 4\\Skins"); // with the blank
    EXPECT_EQ(general.homeTarget, u"");
    EXPECT_EQ(general.lastVisibleArea, u"-|-|-|-|");
    EXPECT_TRUE(general.useSipPanel);

    const DisplaySection display;
    EXPECT_EQ(display.lastSkin, u"Default");
    EXPECT_EQ(display.brightness.value, 0);
    EXPECT_FALSE(display.brightness.readAtStart);
    EXPECT_FALSE(display.onOff.value);

    const MapviewSection mapview;
    EXPECT_EQ(mapview.arrowNavigation, 255);
    // 65280 is 0x00FF00, the same colour that a load without the key gives.
    EXPECT_EQ(mapview.rawGPS, 65280);
}

TEST_F(SectionValuesTest, ColoursAreHexadecimalTexts)
{
    ASSERT_TRUE(root.writeFile(kPrefs, "[Mapview]\narrowMovingMap=FF0000\narrowNavigation=zz\n"));
    MapviewSection mapview;
    mapview.attach(kPrefs);
    mapview.load();
    // 0xFF0000 is 255 * 65536 = 16711680. A text that is present but unreadable gives 0, not the
    // default; the default is for a missing key.
    EXPECT_EQ(mapview.arrowMovingMap, 16711680);
    EXPECT_EQ(mapview.arrowNavigation, 0); // no hexadecimal number: black
    EXPECT_EQ(mapview.rawGPS, 0x00FF00); // missing: the default text
}

// The mapping happens in load, so a save afterwards replaces a 1 or 2 in the file with 0, while 3
// passes through unchanged.
TEST_F(SectionValuesTest, ReceiversOneAndTwoLoadAsZero)
{
    const struct {
        const char* file;
        std::int32_t receiver;
    } cases[] = {
        { "[gps]\nreceiver=1\n", 0 },
        { "[gps]\nreceiver=2\n", 0 },
        { "[gps]\nreceiver=3\n", 3 },
        { "[gps]\ncomport=4\n", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        PrefStore::resetForTests();
        ASSERT_TRUE(root.writeFile(kPrefs, c.file));
        GpsSection gps;
        gps.attach(kPrefs);
        gps.load();
        EXPECT_EQ(gps.receiver, c.receiver);
        gps.save();
        // Read from the store, so no flush is needed; the fallback of -1 would show that save had
        // not written the key.
        EXPECT_EQ(PrefStore::instance().readInt(kPrefs, u"gps", u"receiver", -1), c.receiver);
    }
}

TEST(SectionCopies, GpsEqualityIgnoresTheNameAndFormatKeepsItsLanguage)
{
    GpsSection a;
    GpsSection other;
    other.comPort = 3;
    EXPECT_FALSE(a == other);
    other.assign(a);
    EXPECT_TRUE(a == other);

    // Only the name differs.
    struct Renamed : GpsSection {
        // The name is set from inside a derived class, which leaves the other values as
        // constructed.
        Renamed() { m_name = u"gps2"; }
    } renamed;
    EXPECT_TRUE(a == renamed);
    // Unlike the comparison, assign does carry the name over.
    a.assign(static_cast<const GpsSection&>(renamed));
    EXPECT_EQ(a.name(), u"gps2");

    FormatSection format;
    FormatSection edited;
    edited.language = 21;
    edited.meters = false;
    format.assign(edited);
    EXPECT_FALSE(format.meters);
    // assign took meters from edited but left the language at its constructed 2; the copy
    // constructor below takes 21.
    EXPECT_EQ(format.language, 2);
    EXPECT_EQ(FormatSection(edited).language, 21); // a copy takes it
}

// Without a path load ignores the file's values, although the section is there.
TEST_F(SectionValuesTest, AnUnattachedTmcSectionKeepsItsDefaults)
{
    ASSERT_TRUE(root.writeFile(kPrefs, "[tmc]\nTMCModeAuto=0\nKeptStationName=SWR3\n"));
    TmcSection tmc;
    tmc.load();
    EXPECT_TRUE(tmc.tmcModeAuto);
    EXPECT_EQ(tmc.keptStationName, u"");
    tmc.keptStationName = u"NDR2";
    TmcSection edited(tmc);
    edited.freqSearchModeAuto = false;
    // True means that a value differed, not that anything reached the store.
    EXPECT_TRUE(tmc.update(edited)); // a changed value, written nowhere
    tmc.save();
    EXPECT_EQ(flushed(), "[tmc]\nTMCModeAuto=0\nKeptStationName=SWR3\n");
}

} // namespace
