// SPDX-License-Identifier: Apache-2.0
/// @file ulvgate/FrameExports.cpp
/// @brief The SDK's open functions that take a mapping string or a voxel
///        limit (newIUlv and deleteIUlv are the frame cache's own).
#include "ulvgate/ulvgate.h"

#include "cache/FrameCache.h"
// The library's own declarations of the exports it defines, beside the
// public ones: the compiler checks that both say the same.
#include "cache/SdkEntries.h"
#include "cache/TarvelFrameData.h"
#include "cacheio/DefaultMappings.h"
#include "core/NoThrowCall.h"

// Memory that runs out in an open (the frame, its strings) gives null.

IUlv* newIUlvMaxVox(const char* path, int64_t maxVoxels, bool infoOnly)
{
    return KUtils::resultOrOnThrow<IUlv*>(nullptr, [&] {
        const KUtils::HeapString mappings = CacheIO::getDefaultChannelMappings(path);
        return openFrame(path, mappings.c_str(), maxVoxels, infoOnly);
    });
}

IUlv* newIUlvWithChannelsMapping(const char* path, const char* mappings)
{
    return newIUlvWithChannelsMappingMaxVox(path, mappings, -1, false);
}

IUlv* newIUlvWithChannelsMappingMaxVox(const char* path, const char* mappings,
                                       int64_t maxVoxels, bool infoOnly)
{
    return KUtils::resultOrOnThrow<IUlv*>(
        nullptr, [&] { return openFrame(path, mappings, maxVoxels, infoOnly); });
}
