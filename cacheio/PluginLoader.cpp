// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/PluginLoader.cpp
/// @brief Plug-in file names, loading and binding, and the thread manager.
#include "cacheio/PluginLoader.h"

#include "cacheio/DefaultMappings.h"
#include "cacheio/DllHandle.h"
#include "cacheio/Find3rdPartyCacheChannelsEnum.h"
#include "cacheio/ThirdPartyChannelList.h"
#include "cacheio/PluginEntryPoints.h"
#include "core/ListTokenizer.h"
#include "core/Log.h"
#include "core/NoThrowCall.h"
#include "platform/SharedLibrary.h"
#include "platform/PathSeparator.h"

#include <atomic>

Field3DEntryPoints field3dEntryPoints;
VdbEntryPoints vdbEntryPoints;

namespace {

constexpr const char* kPluginExtension = ".so";
constexpr int kPluginPathSize = 1024;

// Kept from loadPlugins for the host; nothing reads it.
std::atomic<int> g_pluginValue{0};

// Binds every entry of table by name; exportName is null when the plug-in
// has no optional ExportFrame.
template <class Table>
void bindEntryPoints(Table& table, const DllHandle& module, const char* importName,
                     const char* exportName)
{
    using ImportFn = decltype(table.ImportFrame);
    table.Initialize = reinterpret_cast<PluginInitializeFn>(module.getProc("Initialize"));
    table.SetThreadManager =
        reinterpret_cast<PluginSetThreadManagerFn>(module.getProc("SetThreadManager"));
    table.ReleaseThreadManager =
        reinterpret_cast<PluginReleaseThreadManagerFn>(module.getProc("ReleaseThreadManager"));
    table.ImportFrame = reinterpret_cast<ImportFn>(module.getProc(importName));
    table.GetAvailableChannels =
        reinterpret_cast<PluginGetAvailableChannelsFn>(module.getProc("GetAvailableChannels"));
    if (exportName) {
        table.ExportFrame = reinterpret_cast<PluginExportFrameFn>(module.getProc(exportName));
    }
}

template <class Table>
int loadPlugin(DllHandle& module, Table& table, const char* base, const char* importName,
               const char* exportName, const char* pluginDirs, const char* suffix)
{
    // A module held from an earlier call is not bound again; it is ready only
    // if that binding succeeded.
    if (module.isLoaded()) return table.isBound() ? 1 : 0;

    char path[kPluginPathSize] = {};
    if (!buildPluginPath(path, kPluginPathSize, base, pluginDirs, suffix)) return 0;
    if (!module.load(path)) return 0;

    // Names listed through an earlier plug-in are not this one's.
    forgetThirdPartyChannelLists();
    bindEntryPoints(table, module, importName, exportName);
    // An Initialize that throws has not initialised the plug-in: it fails as
    // one that returns non-zero, and the exception goes no further.
    if (table.isBound() && KUtils::resultOrOnThrow(1, [&] { return table.Initialize(); }) == 0) {
        return 1;
    }
    // Initialize is not called when an entry is missing. The module stays
    // loaded; its table stays null so no caller uses it.
    table.clear();
    return 0;
}

} // namespace

bool buildPluginPath(char* buffer, int size, const char* base, const char* pluginDirs,
                     const char* suffix)
{
    if (!buffer || size <= 0) return false;
    if (!base) base = "";
    const bool haveSuffix = suffix && *suffix;
    const bool haveDirs = pluginDirs && *pluginDirs;

    if (!haveSuffix) {
        return KUtils::safeSnprintf(buffer, size, "%s%s%s", "", base, kPluginExtension) >= 0;
    }
    if (!haveDirs) {
        return KUtils::safeSnprintf(buffer, size, "%s%s_%s%s", "", base, suffix,
                                    kPluginExtension) >= 0;
    }

    KUtils::ListTokenizer dirs;
    for (const char* dir = dirs.first(pluginDirs); dir; dir = dirs.next()) {
        // An entry cut by the tokenizer's limits names a folder the host
        // never named: it is not tried.
        if (dirs.cut) continue;
        const int length = KUtils::boundedLength(dir, kPluginPathSize);
        const bool endsInSeparator =
            length > 0 && platform::isPathSeparator(dir[length - 1]);
        const char* format = endsInSeparator ? "%s%s%s_%s%s" : "%s/%s%s_%s%s";
        // A cut candidate names another file, which may exist: skip it.
        if (KUtils::safeSnprintf(buffer, size, format, dir, "", base, suffix,
                                 kPluginExtension) < 0) {
            continue;
        }
        if (platform::fileExists(buffer)) return true;
    }
    buffer[0] = 0;
    return false;
}

int loadField3DPlugin(const char* pluginDirs, const char* suffix)
{
    return loadPlugin(field3dModule(), field3dEntryPoints, "mistport", "ImportFrameF3D", nullptr,
                      pluginDirs, suffix);
}

int loadVdbPlugin(const char* pluginDirs, const char* suffix)
{
    return loadPlugin(vdbModule(), vdbEntryPoints, "cloudport", "ImportFrameVDB", "ExportFrame",
                      pluginDirs, suffix);
}

int loadPlugins(int which, const char* pluginDirs, const char* suffix, int value)
{
    g_pluginValue.store(value);
    // Default mappings of foreign files come from the plug-ins from now on.
    CacheIO::setForeignChannelLister(listThirdPartyCacheChannels);
    int ready = 0;
    if ((which & kField3DPlugin) && loadField3DPlugin(pluginDirs, suffix)) ready |= kField3DPlugin;
    if ((which & kVdbPlugin) && loadVdbPlugin(pluginDirs, suffix)) ready |= kVdbPlugin;
    return ready;
}

int setPluginsThreadManager(KUtils::ThreadManager* manager)
{
    int asked = 0;
    int accepted = 0;
    if (field3dEntryPoints.isBound()) {
        ++asked;
        if (field3dEntryPoints.SetThreadManager(manager) == 0) ++accepted;
    }
    if (vdbEntryPoints.isBound()) {
        ++asked;
        if (vdbEntryPoints.SetThreadManager(manager) == 0) ++accepted;
    }
    return asked > 0 && accepted == asked ? 1 : 0;
}

void releasePluginsThreadManager()
{
    if (field3dEntryPoints.isBound()) field3dEntryPoints.ReleaseThreadManager();
    if (vdbEntryPoints.isBound()) vdbEntryPoints.ReleaseThreadManager();
}
