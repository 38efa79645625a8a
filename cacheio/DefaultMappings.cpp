// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/DefaultMappings.cpp
/// @brief Default channel mappings of a path.
#include "cacheio/DefaultMappings.h"

#include "cacheio/ChannelMapping.h"
#include "cacheio/ForeignNameTables.h"
#include "core/FrameFileName.h"

#include <atomic>

namespace CacheIO {

namespace {

// Read once per getDefaultChannelMappings call; atomic so an install on another thread swaps the
// pointer whole.
std::atomic<ForeignChannelLister> g_lister{nullptr};

} // namespace

ForeignChannelLister setForeignChannelLister(ForeignChannelLister lister)
{
    return g_lister.exchange(lister);
}

KUtils::HeapString getDefaultChannelMappings(const char* path)
{
    if (!path || !*path) return makeDefaultMappingString();

    AvailableChannelsArray names;
    // One load, so the null test and the call see the same lister even if it is swapped meanwhile.
    if (const ForeignChannelLister lister = g_lister.load()) lister(path, &names);
    if (names.count == 0) return makeDefaultMappingString();

    const KUtils::HeapString extension = KUtils::getLowerExtension(path);
    if (extension.equals("vdb")) return makeVdbMappingString(names);
    if (extension.equals("f3d")) return makeField3DMappingString(names);
    // Names were listed but the extension is neither: the empty string, not the fixed default.
    return KUtils::HeapString();
}

} // namespace CacheIO
