// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/DefaultMappings.h
/// @brief The default channel-mapping string of a file path or frame pattern.
///
/// The grid names of Field3D and VDB files are listed by the import plug-ins.
/// The plug-in loader installs the lister that asks them (one file or each
/// file of a frame pattern); without one, as in the converter, no names are
/// found and every path gets the fixed default string.
#pragma once

#include "cacheio/MappingRecords.h"

namespace CacheIO {

/// Appends to *out the grid names of the files that path names (each name
/// once, in order of first appearance); appends nothing when it cannot list.
using ForeignChannelLister = void (*)(const char* path, AvailableChannelsArray* out);

/// Installs the lister (null removes it). @return the previous one.
ForeignChannelLister setForeignChannelLister(ForeignChannelLister lister);

/// The default mapping string of path: the fixed default for a null or empty
/// path or when no names are listed (cache files, missing files, unbound
/// plug-ins); otherwise, by the lower-cased extension, the VDB ("vdb") or
/// Field3D ("f3d") mapping of the names, and "" for any other extension.
KUtils::HeapString getDefaultChannelMappings(const char* path);

} // namespace CacheIO
