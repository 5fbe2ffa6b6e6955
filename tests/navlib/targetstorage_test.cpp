/*
 * Checks the stored target list: adding with its limit and its duplicate rules, removing, and
 * loading from and saving to a text file with one entry per line. The tests write a file below a
 * temporary device root, let a storage load it, change the list and compare the names or the
 * file's bytes. Saving happens through save() or in the storage's destructor, so several tests end
 * a storage's block before they read the file.
 */
#include "navlib/targetstorageimpl.h"

#include "navlib/storedtarget.h"
#include "plaintarget.h"
#include "platform/files/atomicfile.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char16_t* kFile = u"\\favorites.txt";

// Builds a line as the storage writes it: fifteen fields, each closed by a bar, with a dash for an
// empty one. Name, country and city are filled, so lineFor(1) has 38 characters, line end
// included.
std::string lineFor(int i)
{
    return "T" + std::to_string(i) + "|-|49|-|-|City" + std::to_string(i) + "|-|-|-|-|-|-|-|-|-|\r\n";
}

// The target has no position unless the caller sets one, which matters when the storage compares
// places.
PlainTarget targetIn(const std::u16string& name, const std::u16string& city)
{
    PlainTarget t;
    t.name_ = name;
    t.country = 49;
    t.city = city;
    return t;
}

// Returns the names in list order, oldest first, so that tests can check both content and order.
std::vector<std::u16string> storedNames(TargetStorageImpl& storage)
{
    std::vector<zeb::IntfPtr<IStoredTarget>> entries;
    storage.getEntries(entries);
    std::vector<std::u16string> out;
    for (const auto& e : entries) {
        out.push_back(e->m_Name);
    }
    return out;
}

TEST(TargetStorage, CapacityEvictsTheOldestOnePerAddition)
{
    testsupport::TempDeviceRoot root;
    std::string file;
    for (int i = 0; i < 120; ++i) {
        file += lineFor(i);
    }
    ASSERT_TRUE(root.writeFile(kFile, file));
    {
        TargetStorageImpl storage(nullptr, kFile);
        storage.load();
        // 120 entries are above the limit of 100 that the second half of this test shows.
        ASSERT_EQ(storedNames(storage).size(), 120u); // loading does not apply the capacity
        PlainTarget t = targetIn(u"New", u"Elsewhere");
        EXPECT_EQ(storage.addTarget(zeb::IntfPtr<ITarget>(&t), false), 1);
        auto list = storedNames(storage);
        // One addition drops one entry, here T0, so the list stays at 120 and is not cut down to
        // its limit.
        ASSERT_EQ(list.size(), 120u);
        EXPECT_EQ(list.front(), u"T1");
        EXPECT_EQ(list.back(), u"New");
        storage.clear();
    }
    TargetStorageImpl storage(nullptr, u"\\recent.txt");
    for (int i = 0; i < 100; ++i) {
        // Digit and letter make the names unique: 0 gives N0a, 1 gives N1a and 99 gives N9j. With
        // a different position for each as well, no addition is refused as a duplicate. The target
        // ends with each pass, yet its name is still read from the list later.
        PlainTarget t
            = targetIn(u"N" + std::u16string(1, char16_t(u'0' + i % 10)) + char16_t(u'a' + i / 10), u"C");
        t.positionSet = true;
        t.position = { float(i + 1), 1.0f };
        ASSERT_EQ(storage.addTarget(zeb::IntfPtr<ITarget>(&t), false), 1);
    }
    PlainTarget extra = targetIn(u"Extra", u"C");
    EXPECT_EQ(storage.addTarget(zeb::IntfPtr<ITarget>(&extra), false), 1);
    auto list = storedNames(storage);
    ASSERT_EQ(list.size(), 100u);
    // The 101st entry pushed out N0a.
    EXPECT_EQ(list.front(), u"N1a");
    EXPECT_EQ(list.back(), u"Extra");

    storage.setCapacity(30);
    storage.clear();
    for (int i = 0; i < 31; ++i) {
        StoredTarget* s = new StoredTarget(nullptr);
        zeb::IntfPtr<IStoredTarget> holder(zeb::adopt<zeb::RefCntPtr<StoredTarget, STModel>>(s));
        // The names run from SA upwards; the last, for i = 30, is 'A' + 30 = 95, the underscore.
        // With a capacity of 30 the 31st addition drops SA, which leaves SB to S_.
        s->m_Name = u"S" + std::u16string(1, char16_t(u'A' + i));
        s->m_CityName = u"C";
        s->m_Longitude = s->m_Latitude = float(i + 1);
        ASSERT_EQ(storage.addStoredTarget(holder, false), 1);
    }
    list = storedNames(storage);
    ASSERT_EQ(list.size(), 30u);
    EXPECT_EQ(list.front(), u"SB");
    EXPECT_EQ(list.back(), u"S_");
    storage.clear();
}

TEST(TargetStorage, SameNameOrPlaceAddsOnlyWhenForced)
{
    // The root is declared before the storage and so destroyed after it. A storage may still write
    // its file in its destructor, and the root has to exist then.
    testsupport::TempDeviceRoot root;
    TargetStorageImpl storage(nullptr, kFile);
    PlainTarget home = targetIn(u"Home", u"Kelpstadt");
    ASSERT_EQ(storage.addTarget(zeb::IntfPtr<ITarget>(&home), false), 1);
    PlainTarget again = targetIn(u"Home", u"Elsewhere");
    // The same name is enough for a refusal with 2, although the city differs. Forcing adds the
    // entry a second time.
    EXPECT_EQ(storage.addTarget(zeb::IntfPtr<ITarget>(&again), false), 2);
    EXPECT_EQ(storedNames(storage).size(), 1u);
    EXPECT_EQ(storage.addTarget(zeb::IntfPtr<ITarget>(&again), true), 1);
    PlainTarget noCity = targetIn(u"Other", u"");
    // The name is new, but without a city the target is refused with 3.
    EXPECT_EQ(storage.addTarget(zeb::IntfPtr<ITarget>(&noCity), false), 3);
    PlainTarget noCountry = targetIn(u"Lost", u"X");
    noCountry.countrySet = false;
    // Forcing does not help a target without a country: the result is 0 and the list stays as it
    // was.
    EXPECT_EQ(storage.addTarget(zeb::IntfPtr<ITarget>(&noCountry), true), 0);
    EXPECT_EQ(storedNames(storage), (std::vector<std::u16string> { u"Home", u"Home" }));
    storage.clear();
}

TEST(TargetStorage, DestructorSavesOnlyAModifiedList)
{
    testsupport::TempDeviceRoot root;
    // The last two lines are no valid entries. They show whether the file was rewritten, since a
    // save writes only what was loaded.
    const std::string file = lineFor(1) + lineFor(2) + "short\r\n\r\n";
    ASSERT_TRUE(root.writeFile(kFile, file));
    {
        TargetStorageImpl storage(nullptr, kFile);
        storage.load();
        storage.clear(); // the flag stays clear: nothing is written
    }
    EXPECT_EQ(root.readFile(kFile), file);
    {
        TargetStorageImpl storage(nullptr, kFile);
        storage.load();
        PlainTarget first = targetIn(u"", u"City1");
        EXPECT_FALSE(storage.removeTarget(zeb::IntfPtr<ITarget>(&first))); // no position: another place
        StoredTarget second(nullptr);
        second.m_Name = u"T2";
        // The name alone finds the entry. The second call returns false because the entry is
        // already gone.
        EXPECT_TRUE(storage.removeStoredTarget(zeb::IntfPtr<IStoredTarget>(&second)));
        EXPECT_FALSE(storage.removeStoredTarget(zeb::IntfPtr<IStoredTarget>(&second)));
    }
    // The removal marked the list as modified, so the destructor wrote it. T2 and the two invalid
    // lines are gone.
    EXPECT_EQ(root.readFile(kFile), "T1|-|49|-|-|City1|-|-|-|-|-|-|-|-|-|\r\n");
}

TEST(TargetStorage, ShortLinesLoadAsAnEmptyList)
{
    testsupport::TempDeviceRoot root;
    // All three lines have fewer fields than an entry needs. Skipping them does not mark the list
    // as modified, so the file would not be rewritten.
    ASSERT_TRUE(root.writeFile(kFile, "-|-|-|\r\na|b|c|d|\r\n|||||||||\r\n"));
    TargetStorageImpl storage(nullptr, kFile);
    storage.load();
    EXPECT_TRUE(storedNames(storage).empty());
    EXPECT_FALSE(storage.isModified());
}

TEST(TargetStorage, OverLongLineIsSkippedWhole)
{
    testsupport::TempDeviceRoot root;
    std::string tail = lineFor(7);
    tail.resize(tail.size() - 2); // without its line end
    // The line has 2964 letters and then a complete entry of 36 characters, 3000 in all. A reader
    // that took it in pieces could find an entry in the rest, so the whole line must be dropped up
    // to its end.
    std::string longLine = std::string(3000 - tail.size(), 'x') + tail + "\r\n";
    ASSERT_TRUE(root.writeFile(kFile, lineFor(1) + longLine + lineFor(2)));
    TargetStorageImpl storage(nullptr, kFile);
    storage.load();
    EXPECT_EQ(storedNames(storage), (std::vector<std::u16string> { u"T1", u"T2" }));

    // A line of 1022 characters is still read, also as the file's last line
    // without a line end.
    std::string fits = "Fit" + std::string(1022 - 3 - (lineFor(3).size() - 4), ' ') + lineFor(3).substr(2);
    // Without T3 and the line end the entry has 34 characters; with Fit and 985 spaces that makes
    // 1022.
    fits.resize(fits.size() - 2);
    ASSERT_EQ(fits.size(), 1022u);
    ASSERT_TRUE(root.writeFile(kFile, fits + "\r\n" + fits));
    storage.load();
    // Two, not four: load() replaces the T1 and T2 from before. It also keeps both equal lines, as
    // the duplicate rules apply to additions only.
    EXPECT_EQ(storedNames(storage).size(), 2u);
    storage.clear();
}

TEST(TargetStorage, FailedSaveKeepsTheOldFileAndTheChanges)
{
    testsupport::TempDeviceRoot root;
    const std::string file = lineFor(1);
    ASSERT_TRUE(root.writeFile(kFile, file));
    TargetStorageImpl storage(nullptr, kFile);
    storage.load();
    PlainTarget t = targetIn(u"New", u"Elsewhere");
    ASSERT_EQ(storage.addTarget(zeb::IntfPtr<ITarget>(&t), false), 1);
    // The failure hits the step that puts the new file in place of the old one, and only the next
    // save.
    platform::failNextReplaces();
    EXPECT_FALSE(storage.save());
    EXPECT_EQ(root.readFile(kFile), file);
    // The flag must survive the failure, or the destructor would not write the change later.
    EXPECT_TRUE(storage.isModified());
    EXPECT_TRUE(storage.save());
    EXPECT_FALSE(storage.isModified());
    EXPECT_EQ(root.readFile(kFile), file + "New|-|49|-|-|Elsewhere|-|-|-|-|-|-|-|-|-|\r\n");
}

TEST(TargetStorage, FavouriteRoundTripsThroughTheFile)
{
    testsupport::TempDeviceRoot root;
    StoredTarget fav(nullptr);
    // A bar would split the field, so it is stored as a broken bar; the line break in the info
    // becomes a single space. Both changes are permanent and show up again after loading.
    fav.m_Name = u"A|B";
    fav.m_Info = u"M\u00FCller\r\nnext line";
    fav.m_CountryCode = 49;
    fav.m_StateId = 9;
    fav.m_CityCode = u"K1";
    fav.m_CityName = u"K\u00F6ln";
    fav.m_StreetPostalCode = u"50667";
    fav.m_StreetName = u"Stra\u00DFe|2";
    fav.m_CrossingPostalCode = u"50668";
    fav.m_CrossingName = u"Quer";
    fav.m_Longitude = 6.95f;
    fav.m_Latitude = 50.9375f;
    fav.m_StreetGroupName = u"Gruppe\u20AC\u4E00"; // the last has no byte in the code page
    {
        TargetStorageImpl storage(nullptr, kFile);
        ASSERT_EQ(storage.addStoredTarget(zeb::IntfPtr<IStoredTarget>(&fav), false), 1);
        ASSERT_TRUE(storage.save());
        storage.clear();
    }
    const auto bytes = root.readFile(kFile);
    ASSERT_TRUE(bytes);
    // The literal is split after some hex escapes because an escape takes in all hex digits that
    // follow: \xA6 directly before B would be read as one longer number.
    const std::string expected = "A\xA6"
                                 "B|M\xFCller next line|49|9|K1|K\xF6ln|50667|Stra\xDF"
                                 "e\xA6"
                                 "2|-|50668|Quer|6.95000|50.93750|-|Gruppe\x80?|\r\n";
    EXPECT_EQ(*bytes, expected);

    TargetStorageImpl reloaded(nullptr, kFile);
    reloaded.load();
    std::vector<zeb::IntfPtr<IStoredTarget>> entries;
    reloaded.getEntries(entries);
    ASSERT_EQ(entries.size(), 1u);
    const IStoredTarget& e = *entries[0];
    EXPECT_EQ(e.m_Name, u"A\u00A6B");
    EXPECT_EQ(e.m_Info, u"M\u00FCller next line");
    EXPECT_EQ(e.m_CountryCode, 49);
    EXPECT_EQ(e.m_StateId, 9);
    EXPECT_EQ(e.m_CityCode, u"K1");
    EXPECT_EQ(e.m_CityName, u"K\u00F6ln");
    EXPECT_EQ(e.m_StreetPostalCode, u"50667");
    EXPECT_EQ(e.m_StreetName, u"Stra\u00DFe\u00A62");
    // The dash in the file comes back as an empty text, not as a dash.
    EXPECT_TRUE(e.m_HouseNumberText.empty());
    EXPECT_EQ(e.m_CrossingPostalCode, u"50668");
    EXPECT_EQ(e.m_CrossingName, u"Quer");
    EXPECT_TRUE(e.m_ObjectName.empty());
    // Five decimals are enough here to get the same float back.
    EXPECT_EQ(e.m_Longitude, 6.95f);
    EXPECT_EQ(e.m_Latitude, 50.9375f);
    EXPECT_EQ(e.m_StreetGroupName, u"Gruppe\u20AC?");
}

} // namespace

// The entries handed out are copies: a caller that renames one and drops it
// changes neither the list nor its file, in every list.
TEST(TargetStorage, EntriesHandedOutAreCopies)
{
    // Three paths with one to three entries each, as the rule must hold whichever file a list
    // belongs to.
    const struct {
        const char16_t* path;
        std::string lines;
    } lists[] = {
        { u"\\favorites.txt", lineFor(1) + lineFor(2) },
        { u"\\recent.txt", lineFor(3) },
        { u"\\route.txt", lineFor(4) + lineFor(5) + lineFor(6) },
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(std::string(l.lines, 0, 6));
        testsupport::TempDeviceRoot root;
        ASSERT_TRUE(root.writeFile(l.path, l.lines));
        TargetStorageImpl storage(nullptr, l.path);
        storage.load();
        const std::vector<std::u16string> before = storedNames(storage);
        {
            std::vector<zeb::IntfPtr<IStoredTarget>> entries;
            storage.getEntries(entries);
            ASSERT_EQ(entries.size(), before.size());
            // Name and city are changed through the pointers handed out, and these are then
            // released at the end of the block.
            for (const auto& e : entries) {
                e->m_Name = u"Renamed";
                e->m_CityName = u"Elsewhere";
            }
        }
        EXPECT_EQ(storedNames(storage), before);
        // Saving by hand is needed because the list is unmodified and its destructor would write
        // nothing. The comparison would then pass without testing the entries.
        ASSERT_TRUE(storage.save());
        const auto bytes = root.readFile(l.path);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, l.lines);
    }
}
