// SPDX-License-Identifier: Apache-2.0
/// @file ulvgate/LoaderExports.cpp
/// @brief Initialising and finalising the SDK: the import plug-ins and the
///        thread manager a host lends.
#include "ulvgate/ulvgate.h"

#include "cacheio/PluginLoader.h"
#include "core/NoThrowCall.h"
// The pool's own declarations beside the public ones: the compiler checks
// that both say the same.
#include "threads/DefaultThreadManager.h"
#include "threads/ThreadManagerRegistry.h"

int32_t initalizeUlvoLoader(const char* pluginDirs, const char* suffix, int32_t value)
{
    return KUtils::resultOrOnThrow<int32_t>(
        0, [&] { return loadPlugins(kField3DPlugin | kVdbPlugin, pluginDirs, suffix, value); });
}

int32_t initalizeUlvoLoader(const char* pluginDirs, const char* suffix, int32_t value,
                            KUtils::ThreadManager* manager)
{
    const int32_t ready = initalizeUlvoLoader(pluginDirs, suffix, value);
    if (ready == 0 || !manager) return ready;
    return KUtils::resultOrOnThrow<int32_t>(0, [&] {
        // Registered whatever the plug-ins answer: finalizeUlvoLoader pops it.
        // A registry that cannot grow registers nothing, and says so: a
        // later finalize would otherwise take an earlier manager away.
        if (!pushThreadManager(manager)) return 0;
        return setPluginsThreadManager(manager) ? ready : 0;
    });
}

void finalizeUlvoLoader()
{
    KUtils::runWithoutThrowing([] {
        popThreadManager();
        releasePluginsThreadManager();
    });
}
