// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/ForeignNameTables.cpp
/// @brief Mapping strings from the grid names of a foreign file.
#include "cacheio/ForeignNameTables.h"

#include "cacheio/ChannelMapping.h"

namespace CacheIO {

namespace {

constexpr int32_t kSmokeChannel = 2;

template <std::size_t N>
KUtils::HeapString mapNames(const AvailableChannelsArray& names,
                            const std::array<ChannelNameEntry, N>& table)
{
    if (names.count == 0) return KUtils::HeapString();
    GridMappingArray mappings;
    const AvailableChannels* firstScalarLeftover = nullptr;
    for (const AvailableChannels& entry : names) {
        const ChannelNameEntry* row = nullptr;
        for (const ChannelNameEntry& candidate : table) {
            if (entry.name.equals(candidate.name)) {
                row = &candidate;
                break;
            }
        }
        if (row) {
            GridMapping mapping;
            mapping.name = entry.name;
            mapping.channel = row->channel;
            appendMapping(mappings, mapping);
        } else if (!firstScalarLeftover && entry.isVectorComponent == 0) {
            firstScalarLeftover = &entry;
        }
    }

    // A file whose density grid has an unknown name still shows smoke: the
    // first unmatched scalar grid becomes Smoke unless a row already gave one.
    bool haveSmoke = false;
    for (const GridMapping& mapping : mappings) haveSmoke = haveSmoke || mapping.channel == kSmokeChannel;
    if (firstScalarLeftover && !haveSmoke) {
        GridMapping smoke;
        smoke.name = firstScalarLeftover->name;
        smoke.channel = kSmokeChannel;
        appendMapping(mappings, smoke);
    }
    return composeChannelMappings(mappings);
}

} // namespace

KUtils::HeapString makeField3DMappingString(const AvailableChannelsArray& names)
{
    return mapNames(names, Field3DChannelNames);
}

KUtils::HeapString makeVdbMappingString(const AvailableChannelsArray& names)
{
    return mapNames(names, VdbChannelNames);
}

} // namespace CacheIO
