// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/Find3rdPartyCacheChannelsEnum.cpp
/// @brief Grid names of foreign files through the plug-ins.
#include "cacheio/Find3rdPartyCacheChannelsEnum.h"

#include "cacheio/ThirdPartyChannelList.h"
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

// Appends the entries of found whose names held does not have, and notes
// them in held. @return false at the first entry that could not be appended
// (the callers then drop the whole list).
bool appendNewNames(const CacheIO::AvailableChannelsArray& found, CacheIO::AvailableChannelsArray& to,
                    std::unordered_set<std::string>& held)
{
    for (const CacheIO::AvailableChannels& entry : found) {
        if (held.insert(entry.name.c_str()).second && !to.Append(entry)) return false;
    }
    return true;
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
    if (!foreign) return 0;
    const PluginGetAvailableChannelsFn list = listerFor(extension);
    try {
        VisitedForeignFile visited;
        visited.name = fileName;
        visited.known = platform::fileIdentity(fileName, visited.identity);
        visited.lister = list;
        files.push_back(std::move(visited));
    } catch (...) {
        complete = false;
    }
    if (!list || !channels) return 1;

    CacheIO::AvailableChannelsArray found;
    try {
        if (list(fileName, &found) != 0) complete = false;
    } catch (...) {
        // A plug-in failure must not cross into the host: the file is taken
        // as holding no names.
        complete = false;
        return 1;
    }
    if (!heldFilled_) {
        for (const CacheIO::AvailableChannels& entry : *channels) held_.insert(entry.name.c_str());
        heldFilled_ = true;
    }
    // A name left out would move every later one down by one.
    if (!appendNewNames(found, *channels, held_)) throw std::bad_alloc();
    return 1;
}

void listThirdPartyCacheChannels(const char* path, CacheIO::AvailableChannelsArray* out)
{
    if (!out) return;
    const std::shared_ptr<const CacheIO::AvailableChannelsArray> names = thirdPartyChannelList(path);
    std::unordered_set<std::string> held;
    for (const CacheIO::AvailableChannels& entry : *out) held.insert(entry.name.c_str());
    if (!appendNewNames(*names, *out, held)) throw std::bad_alloc();
}
