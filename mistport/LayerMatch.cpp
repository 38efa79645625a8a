// SPDX-License-Identifier: Apache-2.0
/// @file mistport/LayerMatch.cpp
/// @brief The name test between layers and mappings.
#include "mistport/LayerMatch.h"

#include <cstring>

namespace mistport {

namespace {

// Decides by name which mappings a layer writes: layerMatchesMapping does the substring test,
// mappingComponent reads a vector mapping's trailing "(c)", and layerFeedsMapping joins both with
// a bound on the channel. The constant is the frame's number of channel slots.
constexpr int kFrameChannels = 32;

} // namespace

bool layerMatchesMapping(const char* layerName, const char* mappingName)
{
    if (!layerName || !mappingName) return false;
    if (!std::strstr(mappingName, layerName)) return false;
    if (std::strcmp(mappingName, layerName) == 0) return true;
    const size_t length = std::strlen(mappingName);
    if (length < 4) return false;
    // For "a(x)" (length 4) this is mappingName[2], 'x'.
    const char component = mappingName[length - 2];
    return component == 'x' || component == 'y' || component == 'z';
}

int mappingComponent(const char* mappingName)
{
    const size_t length = mappingName ? std::strlen(mappingName) : 0;
    // For "vel(z)" (length 6), index 3 is '(' and 'z' - 'w' gives 3.
    if (length < 3 || mappingName[length - 3] != '(') return 1;
    return mappingName[length - 2] - 'w';
}

bool layerFeedsMapping(const char* layerName, F3DLayerKind kind, const CacheIO::GridMapping& mapping)
{
    if (mapping.channel < 0 || mapping.channel >= kFrameChannels) return false;
    if (!layerMatchesMapping(layerName, mapping.name.c_str())) return false;
    if (kind == F3DLayerKind::Scalar) return true;
    const int component = mappingComponent(mapping.name.c_str());
    return component >= 1 && component <= 3;
}

} // namespace mistport
