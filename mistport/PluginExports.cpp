// SPDX-License-Identifier: Apache-2.0
/// @file mistport/PluginExports.cpp
/// @brief The five exports of the Field3D import plug-in.
///
/// The loader binds these by their plain names. The plug-in keeps no state:
/// each call opens the file, reads it and closes it on the caller's thread.
#include "cacheio/PluginEntryPoints.h"
#include "mistport/FrameImport.h"

#include <type_traits>

#define MISTPORT_EXPORT extern "C" __attribute__((visibility("default")))

/// Ready at once: the reader needs no registration.
MISTPORT_EXPORT int Initialize() { return 0; }

/// Accepts any manager, null included; the plug-in runs on the caller's thread.
MISTPORT_EXPORT int SetThreadManager(KUtils::ThreadManager* /*manager*/) { return 0; }

/// Nothing to give back.
MISTPORT_EXPORT int ReleaseThreadManager() { return 0; }

MISTPORT_EXPORT int ImportFrameF3D(const char* path, TarvelFrameData* frame, int infoOnly,
                                   const CacheIO::GridMapping* mappings, int count)
{
    return mistport::importFrameF3D(path, frame, infoOnly, mappings, count);
}

MISTPORT_EXPORT int GetAvailableChannels(const char* path, CacheIO::AvailableChannelsArray* out)
{
    return mistport::listAvailableChannels(path, out);
}

// The exports have exactly the types the loader calls them through.
static_assert(std::is_same<decltype(&Initialize), PluginInitializeFn>::value, "Initialize");
static_assert(std::is_same<decltype(&SetThreadManager), PluginSetThreadManagerFn>::value, "SetThreadManager");
static_assert(std::is_same<decltype(&ReleaseThreadManager), PluginReleaseThreadManagerFn>::value,
              "ReleaseThreadManager");
static_assert(std::is_same<decltype(&ImportFrameF3D), PluginImportFrameF3DFn>::value, "ImportFrameF3D");
static_assert(std::is_same<decltype(&GetAvailableChannels), PluginGetAvailableChannelsFn>::value,
              "GetAvailableChannels");
