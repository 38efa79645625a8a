// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/Find3rdPartyCacheChannelsEnum.cpp
/// @brief Grid names of foreign files through the plug-ins.
#include "cacheio/Find3rdPartyCacheChannelsEnum.h"

#include "cacheio/PluginEntryPoints.h"
#include "core/FrameFileName.h"

#include <new>

namespace {

// The listing entry of the plug-in for this extension, null when that
// plug-in is not fully bound or the extension is not a foreign frame.
PluginGetAvailableChannelsFn listerFor(const KUtils::HeapString& extension)
{
    if (extension.equals("f3d")) {
        return field3dEntryPoints.isBound() ? field3dEntryPoints.GetAvailableChannels : nullptr;
    }
    if (extension.equals("vdb")) {
        return vdbEntryPoints.isBound() ? vdbEntryPoints.GetAvailableChannels : nullptr;
    }
    return nullptr;
}

bool holdsName(const CacheIO::AvailableChannelsArray& list, const char* name)
{
    for (const CacheIO::AvailableChannels& entry : list) {
        if (entry.name.equals(name)) return true;
    }
    return false;
}

} // namespace

Find3rdPartyCacheChannelsEnum::Find3rdPartyCacheChannelsEnum(
    CacheIO::AvailableChannelsArray* list)
    : channels(list)
{
}

Find3rdPartyCacheChannelsEnum::~Find3rdPartyCacheChannelsEnum() = default;

int Find3rdPartyCacheChannelsEnum::OnFile(int /*frame*/, const char* fileName)
{
    const KUtils::HeapString extension = KUtils::getLowerExtension(fileName);
    const bool foreign = extension.equals("f3d") || extension.equals("vdb");
    const PluginGetAvailableChannelsFn list = listerFor(extension);
    if (!list || !channels) return foreign ? 1 : 0;

    CacheIO::AvailableChannelsArray found;
    try {
        list(fileName, &found);
    } catch (...) {
        // A plug-in failure must not cross into the host: the file is taken
        // as holding no names.
        return 1;
    }
    for (const CacheIO::AvailableChannels& entry : found) {
        // A name left out would move every later one down by one.
        if (!holdsName(*channels, entry.name.c_str()) && !channels->Append(entry)) {
            throw std::bad_alloc();
        }
    }
    return 1;
}

void listThirdPartyCacheChannels(const char* path, CacheIO::AvailableChannelsArray* out)
{
    Find3rdPartyCacheChannelsEnum enumerator(out);
    enumerator.Enumerate(path, -1);
}
