// SPDX-License-Identifier: Apache-2.0
/// @file mistport/LayerMatch.h
/// @brief Which mappings a Field3D layer feeds: the name test and the
///        vector component a mapping asks for.
#pragma once

#include "cacheio/MappingRecords.h"
#include "mistport/F3DTypes.h"

namespace mistport {

/// True when the layer feeds the mapping: the names are equal, or the
/// mapping name contains the layer name, is at least 4 characters long and
/// its second-to-last character is 'x', 'y' or 'z' ("vel" feeds "vel(y)" and
/// "fluid_vel(z)"). Case-sensitive; a null name matches nothing.
bool layerMatchesMapping(const char* layerName, const char* mappingName);

/// The vector component a mapping name asks for: when its third character
/// from the end is '(', its second-to-last character minus 'w' ("(x)" 1,
/// "(y)" 2, "(z)" 3, other letters a number outside 1 to 3); otherwise 1.
int mappingComponent(const char* mappingName);

/// True when a layer of @p kind named @p layerName writes the mapping's
/// channel: the names match, the channel is one of the frame's slots 0 to 31
/// and, for a vector layer, the component is x, y or z. A mapping that fails
/// the last two tests names nothing the import could fill completely, so it
/// is skipped rather than given a grid it would leave unwritten.
bool layerFeedsMapping(const char* layerName, F3DLayerKind kind, const CacheIO::GridMapping& mapping);

} // namespace mistport
