// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/TestPlugin.h
/// @brief What the test import plug-ins record of the calls they receive.
///
/// The test suite builds one source (TestPlugin.cpp) into several plug-ins,
/// each lacking or breaking one thing; each exports `TestPluginCalls` so a
/// test can see what the host asked of it.
#pragma once

#include <cstdint>

struct TestPluginCalls {
    int initialize = 0;
    int setThreadManager = 0;
    int releaseThreadManager = 0;
    int import = 0;
    int listing = 0;
    void* lastManager = nullptr;
    int lastInfoOnly = -1;
    int lastMappingCount = -1;
    int64_t lastMaxVoxels = 0;
    char lastMappings[256] = {};  ///< "%d,%s;" of the records received
};

extern "C" {
typedef TestPluginCalls* (*TestPluginCallsFn)();
}
