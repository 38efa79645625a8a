// SPDX-License-Identifier: Apache-2.0
/// @file mistport/FrameImport.h
/// @brief Importing a Field3D file into a frame, and listing its channels:
///        the work behind the plug-in's exports.
#pragma once

#include "cache/ImportResult.h"
#include "cacheio/MappingRecords.h"

class TarvelFrameData;

namespace mistport {

/// Fills the frame (reset by the caller) from the Field3D file: gathers the
/// layers that feed the mappings, finds one grid covering them, and either
/// resamples every layer into its channels or, with @p infoOnly, only sets
/// the channels' mask bits; then writes the resolution and the transform.
/// Nothing throws out of it.
/// @return 0; 5 for a null path or frame, a file that does not open or read,
///         no layer matching a mapping, no layer with a matrix mapping, a
///         grid without a finite voxel size or of 2^31 voxels or more, a
///         layer with an empty data window, or a transform that cannot be
///         inverted; 6 when memory runs out. A failure prints one line to
///         standard output when reading or allocating failed.
int importFrameF3D(const char* path, TarvelFrameData* frame, int infoOnly, const CacheIO::GridMapping* mappings,
                   int count);

/// Appends the channel names of the file to @p out: each scalar layer's
/// name (flag 0), then for each vector layer its name with "(x)", "(y)" and
/// "(z)" (flag 1), in the order of the header reads. An element the array
/// cannot take is dropped. Nothing throws out of it.
/// @return 0; 5, @p out untouched, when the file does not open or its layers
///         cannot be read.
int listAvailableChannels(const char* path, CacheIO::AvailableChannelsArray* out);

} // namespace mistport
