// SPDX-License-Identifier: Apache-2.0
/// @file tests/support/TestPlugins.h
/// @brief Where the test import plug-ins are, and putting the loader back to
///        its start state between tests.
#pragma once

#include "tests/support/TestPlugin.h"

#include <string>

class DllHandle;

namespace trxtest {

/// The folder of one test plug-in variant ("full", "no_listing",
/// "init_fails", "listing_throws", "refuses"), without a trailing '/'.
std::string testPluginFolder(const char* variant);

/// Clears both entry-point tables and unloads both plug-in modules, as at
/// start-up; the destructor does it again.
class PluginReset {
public:
    PluginReset();
    ~PluginReset();
    PluginReset(const PluginReset&) = delete;
    PluginReset& operator=(const PluginReset&) = delete;
};

/// The call record of the plug-in held by module; null when none is held.
TestPluginCalls* testPluginCalls(const DllHandle& module);

} // namespace trxtest
