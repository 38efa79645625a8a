// SPDX-License-Identifier: Apache-2.0
/// @file ulvgate/MappingExports.cpp
/// @brief The SDK's channel-mapping string functions.
#include "ulvgate/ulvgate.h"

#include "cacheio/ChannelMapping.h"
#include "cacheio/DefaultMappings.h"
#include "cacheio/ThirdPartyChannelList.h"
#include "ulvgate/CallerBuffer.h"

int32_t ulvComposeChannelMappingsString(char* const out, int32_t outSize, int32_t* const ids,
                                        const char* const* names, int32_t count)
{
    // Pairs that are not there cannot be composed: nothing is written.
    if (count > 0 && (!ids || !names)) return 0;
    CacheIO::GridMappingArray mappings;
    for (int32_t k = 0; k < count; ++k) {
        CacheIO::GridMapping mapping;
        mapping.name.assign(names[k]);
        mapping.channel = ids[k];
        mappings.Append(mapping);
    }
    return ulvgate::copyToCallerBuffer(out, outSize, CacheIO::composeChannelMappings(mappings));
}

int32_t ulvDecomposeChannelMappingsString(int32_t* outId, char* outName, int32_t outNameSize,
                                          const char* const mappings, int32_t index)
{
    CacheIO::GridMappingArray records;
    CacheIO::parseChannelMappings(mappings, &records);
    if (index < 0 || index >= records.count) return -1;
    if (outId) *outId = records[index].channel;
    return ulvgate::copyToCallerBuffer(outName, outNameSize, records[index].name);
}

int32_t ulvGenerateDefaultChannelMappings(char* const out, int32_t outSize,
                                          const char* const path)
{
    return ulvgate::copyToCallerBuffer(out, outSize, CacheIO::getDefaultChannelMappings(path));
}

int32_t ulvGet3rdPartyChannelName(char* const outName, int32_t outSize,
                                  int32_t* const outIsVectorComponent, const char* path,
                                  int32_t index)
{
    // The names are kept for the file as it is: listing them all by index
    // reads the file's headers once, not once per index.
    const std::shared_ptr<const CacheIO::AvailableChannelsArray> list = thirdPartyChannelList(path);
    const CacheIO::AvailableChannelsArray& names = *list;
    if (index < 0 || index >= names.count) return -1;
    if (outIsVectorComponent) *outIsVectorComponent = names[index].isVectorComponent != 0 ? 1 : 0;
    return ulvgate::copyToCallerBuffer(outName, outSize, names[index].name);
}
