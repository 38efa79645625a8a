// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/MappingRecords.h
/// @brief The two records that cross the boundary between the loader SDK and
///        an import plug-in: a grid mapping and a grid name found in a file.
///
/// Both live in `TrxArray<..., int>` arrays that the SDK and the plug-in
/// read and grow with their own copies of the array code on one shared heap,
/// so field order and widths are a layout contract.
#pragma once

#include "core/HeapString.h"
#include "core/TrxArray.h"

#include <cstddef>
#include <cstdint>

namespace CacheIO {

/// Ties a foreign grid name to a channel id.
struct GridMapping {
    KUtils::HeapString name;  ///< foreign grid or layer name, matched exactly
    int32_t channel = -1;     ///< grid channel id; -1: no channel
    float scale = 1.0f;       ///< factor an importer applies to the values
};

/// One grid name that a plug-in found in a file.
struct AvailableChannels {
    KUtils::HeapString name;        ///< name as the plug-in reports it
    uint8_t isVectorComponent = 0;  ///< nonzero: "(x)", "(y)" or "(z)" of a vector layer
};

using GridMappingArray = TRXUtils::TrxArray<GridMapping, int>;
using AvailableChannelsArray = TRXUtils::TrxArray<AvailableChannels, int>;

static_assert(sizeof(KUtils::HeapString) == sizeof(void*), "HeapString is one pointer");
static_assert(offsetof(GridMapping, name) == 0 && offsetof(GridMapping, channel) == 8 &&
                  offsetof(GridMapping, scale) == 12 && sizeof(GridMapping) == 16,
              "GridMapping layout: name, int32 channel, float scale");
static_assert(offsetof(AvailableChannels, name) == 0 &&
                  offsetof(AvailableChannels, isVectorComponent) == 8 &&
                  sizeof(AvailableChannels) == 16,
              "AvailableChannels layout: name, one flag byte");

} // namespace CacheIO
