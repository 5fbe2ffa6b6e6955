// A fresh device root for each test of a fixture, removed afterwards.
#pragma once

#include "platform/files/deviceroot.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Gives each test a new directory under /tmp as the device root and reloads the registry once the
// root is switched; teardown reloads again before deleting the tree and ignores errors from that
// deletion.
class ScratchRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/trekko-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        platform::setDeviceRoot(root);
        platform::registry::reload();
    }
    void TearDown() override
    {
        platform::registry::reload();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};
