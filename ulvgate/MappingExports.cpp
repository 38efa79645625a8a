// SPDX-License-Identifier: Apache-2.0
/// @file ulvgate/MappingExports.cpp
/// @brief The SDK's channel-mapping string functions.
#include "ulvgate/ulvgate.h"

#include "cacheio/ChannelMapping.h"
#include "cacheio/DefaultMappings.h"
#include "cacheio/ThirdPartyChannelList.h"
#include "core/NoThrowCall.h"
#include "ulvgate/CallerBuffer.h"

#include <cstring>

// Memory that runs out gives 0 (nothing copied), never an exception.

namespace {

// The mapping string has no escape: a ';' in a name would end its pair early
// and the rest would read as pairs of their own.
bool carriesName(const char* name) { return name && !std::strchr(name, ';'); }

} // namespace

int32_t ulvComposeChannelMappingsString(char* const out, int32_t outSize, int32_t* const ids,
                                        const char* const* names, int32_t count)
{
    // Pairs that are not there, or that the text cannot hold, are not
    // composed: nothing is written.
    if (count > 0 && (!ids || !names)) return 0;
    for (int32_t k = 0; k < count; ++k) {
        if (!carriesName(names[k])) return 0;
    }
    return KUtils::resultOrOnThrow<int32_t>(0, [&]() -> int32_t {
        CacheIO::GridMappingArray mappings;
        for (int32_t k = 0; k < count; ++k) {
            CacheIO::GridMapping mapping;
            mapping.name.assign(names[k]);
            mapping.channel = ids[k];
            CacheIO::appendMapping(mappings, mapping);
        }
        const KUtils::HeapString text = CacheIO::composeChannelMappings(mappings);
        return ulvgate::copyToCallerBuffer(out, outSize, text);
    });
}

int32_t ulvDecomposeChannelMappingsString(int32_t* outId, char* outName, int32_t outNameSize,
                                          const char* const mappings, int32_t index)
{
    return KUtils::resultOrOnThrow<int32_t>(0, [&]() -> int32_t {
        CacheIO::GridMappingArray records;
        // A pair dropped on the way would move every later one down by one.
        if (!CacheIO::parseEveryChannelMapping(mappings, &records)) return 0;
        if (index < 0 || index >= records.count) return -1;
        if (outId) *outId = records[index].channel;
        return ulvgate::copyToCallerBuffer(outName, outNameSize, records[index].name);
    });
}

int32_t ulvGenerateDefaultChannelMappings(char* const out, int32_t outSize,
                                          const char* const path)
{
    return KUtils::resultOrOnThrow<int32_t>(0, [&] {
        return ulvgate::copyToCallerBuffer(out, outSize, CacheIO::getDefaultChannelMappings(path));
    });
}

int32_t ulvGet3rdPartyChannelName(char* const outName, int32_t outSize,
                                  int32_t* const outIsVectorComponent, const char* path,
                                  int32_t index)
{
    return KUtils::resultOrOnThrow<int32_t>(0, [&]() -> int32_t {
        // The names are kept for the file as it is: listing them all by
        // index reads the file's headers once, not once per index.
        const std::shared_ptr<const CacheIO::AvailableChannelsArray> list = thirdPartyChannelList(path);
        const CacheIO::AvailableChannelsArray& names = *list;
        if (index < 0 || index >= names.count) return -1;
        if (outIsVectorComponent) *outIsVectorComponent = names[index].isVectorComponent != 0 ? 1 : 0;
        return ulvgate::copyToCallerBuffer(outName, outSize, names[index].name);
    });
}
