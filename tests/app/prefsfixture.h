// The fixture the preference-section tests share: a fresh device root with an
// empty "prefs.ini" (the store never creates a file) and a clean program-wide
// store before and after each test.
#pragma once

#include "foundation/prefstore.h"
#include "testsupport/app/inientries.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char16_t* kPrefs = u"\\My Flash Disk\\prefs.ini";

class PrefsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefStore::resetForTests();
        ASSERT_TRUE(root.writeFile(kPrefs, ""));
    }
    void TearDown() override { PrefStore::resetForTests(); }

    std::string onDisk(const char16_t* path = kPrefs) { return root.readFile(path).value_or("<missing>"); }
    // The file after the store has written its pending edits.
    std::string flushed(const char16_t* path = kPrefs)
    {
        EXPECT_TRUE(PrefStore::instance().flushAll());
        return onDisk(path);
    }

    testsupport::TempDeviceRoot root;
};

} // namespace
