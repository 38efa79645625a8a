// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/TestPlugins.cpp
/// @brief Test plug-in folders and the loader reset.
#include "tests/support/TestPlugins.h"

#include "cacheio/DllHandle.h"
#include "cacheio/PluginEntryPoints.h"

namespace trxtest {

namespace {

void resetPlugins()
{
    // A module may stay resident after unloading; its record starts over.
    for (DllHandle* module : {&field3dModule(), &vdbModule()}) {
        if (TestPluginCalls* calls = testPluginCalls(*module)) *calls = TestPluginCalls{};
    }
    field3dEntryPoints.clear();
    vdbEntryPoints.clear();
    field3dModule().unload();
    vdbModule().unload();
}

} // namespace

std::string testPluginFolder(const char* variant)
{
    return std::string(TRX_TEST_PLUGIN_ROOT) + "/" + variant;
}

PluginReset::PluginReset() { resetPlugins(); }

PluginReset::~PluginReset() { resetPlugins(); }

TestPluginCalls* testPluginCalls(const DllHandle& module)
{
    const auto calls = reinterpret_cast<TestPluginCallsFn>(module.getProc("TestPluginCallsOf"));
    return calls ? calls() : nullptr;
}

} // namespace trxtest
