// Every part of the platform can be used together in one source file.
#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

TEST(Umbrella, SharedDefinitionsAgree)
{
    EXPECT_EQ(PAGE_READWRITE, 0x04u);
    SECURITY_ATTRIBUTES attributes {};
    EXPECT_EQ(attributes.bInheritHandle, FALSE);
}
