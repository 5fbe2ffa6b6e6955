// The controls' host as the tests install it, and the string tables the demo
// device ships for the popups.
#include "controls/controlshost.h"
#include "platform/modules/modules.h"
#include "testsupport/controls/controlsfixture.h"
#include "testsupport/platform/uifixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that the controls fixture installs a host which controlsHost() then returns, with its
// core, cancel signal and key table in place, and that a fake host unregisters when destroyed. The
// string helper reads one entry of a language library, and the table test uses it to compare
// English and German entries by id.
std::u16string loadString(HINSTANCE library, UINT id)
{
    WCHAR buffer[256] {};
    // LoadStringW returns the number of characters copied, 0 for an id the library lacks, so a
    // missing entry comes back as an empty string.
    const int length = LoadStringW(library, id, buffer, 256);
    return std::u16string(buffer, static_cast<std::size_t>(length));
}

TEST(ControlsHost, FixtureRegistersTheFakeHostWithTheEnglishTable)
{
    testsupport::ControlsFixture fixture;
    ASSERT_TRUE(fixture.ok()) << fixture.error();
    EXPECT_EQ(controlsHost(), &fixture.host());
    ASSERT_TRUE(fixture.host().languageLibrary());
    ASSERT_TRUE(controlsHost()->navCore());
    EXPECT_NE(controlsHost()->frameCancelSignal(), nullptr);
    EXPECT_EQ(controlsHost()->hardwareKeys().at(u"Up"), 38);
}

TEST(ControlsHost, ShippedTablesHoldThePopupStringsInBothLanguages)
{
    testsupport::ControlsFixture fixture;
    ASSERT_TRUE(fixture.ok()) << fixture.error();
    const std::u16string program = fixture.host().config;
    HINSTANCE english = fixture.host().languageLibrary();
    HINSTANCE german = LoadLibraryW((program + u"\\langGER.dll").c_str());
    ASSERT_TRUE(english);
    ASSERT_TRUE(german);
    for (UINT id : { 48u, 49u, 102u, 103u, 292u, 293u, 294u, 295u, 309u, 310u }) {
        EXPECT_FALSE(loadString(english, id).empty()) << id;
        EXPECT_FALSE(loadString(german, id).empty()) << id;
    }
    // Ids 102, 103 and 295 are left out here: they must be present but may read alike in both
    // languages.
    for (UINT id : { 48u, 49u, 292u, 293u, 294u, 309u, 310u })
        EXPECT_NE(loadString(english, id), loadString(german, id)) << id;
    FreeLibrary(german);
}

TEST(ControlsHost, FakeHostUnregistersItself)
{
    testsupport::UiFixture ui;
    {
        testsupport::FakeControlsHost host;
        EXPECT_EQ(controlsHost(), &host);
    }
    EXPECT_EQ(controlsHost(), nullptr);
}

} // namespace
