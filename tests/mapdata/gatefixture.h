// The fixtures that gate_test.cpp and gate_threads_test.cpp share.
#pragma once

#include "mapdata/engine/dataaccessgate.h"
#include "mapdata/engine/maplock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class Gate : public ::testing::Test {
protected:
    void TearDown() override { DataAccessGate::resetForTests(); }
    DataAccessGate::Sides sides;
};

} // namespace
