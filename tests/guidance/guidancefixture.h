// What the guidance tests share: a temporary device root with the container
// module registered, and the configuration returned to its start state
// afterwards.
#pragma once

#include "guidance/advisorconfig.h"
#include "mapdata/storage/sfslibrary.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "testsupport/guidance/advisorconfigwriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <string>

class GuidanceFixture : public ::testing::Test {
protected:
    GuidanceFixture() { platform::cesfs::registerModule(); }
    ~GuidanceFixture() override
    {
        AdvisorConfig::resetForTests();
        SfsLibrary::resetForTests();
        platform::cesfs::resetForTests();
    }

    std::string host(std::u16string_view devicePath) const { return root.hostPath(devicePath); }

    // A small configuration: one general key, a sentence and a distance in
    // two columns, one decision table.
    static testsupport::AdvisorConfigWriter smallConfig(const std::string& tag = "")
    {
        testsupport::AdvisorConfigWriter w;
        w.general = testsupport::AdvisorConfigWriter::Table { { "MaxDist", { "500" + tag } } };
        w.sentences
            = testsupport::AdvisorConfigWriter::Table { { "Hello", { "Hallo" + tag, "Hello" + tag } } };
        w.distances = testsupport::AdvisorConfigWriter::Table { { "D1", { "100" + tag, "200" + tag } } };
        w.decisionTables = std::vector<testsupport::AdvisorConfigWriter::Decision> { { "T_Street",
            { "Relative_Direction_Of_TS" }, { { "Left", "left" + tag } } } };
        return w;
    }

    testsupport::TempDeviceRoot root;
};

inline std::string utf8(const std::u16string& text) { return platform::toUtf8(text); }
