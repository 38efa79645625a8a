// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/PluginImport.h
/// @brief Import of Field3D and VDB frames through the bound plug-ins, and
///        the header-only import by extension.
///
/// Results are `ImportResult` values (cache/ImportResult.h): 1, 2, 3 and 9
/// come from here, every other value from the plug-in or the cache reader.
#pragma once

#include <cstdint>

class TarvelFrameData;

/// Header-only import by the lower-cased extension of path: "ulv" through
/// the cache reader (one attempt, header only), "f3d" and "vdb" through
/// their plug-ins with infoOnly. @return 1 without a frame, 3 for any other
/// extension, else the import's result.
int importFrameInfo(const char* path, TarvelFrameData* frame, const char* mappings,
                    int64_t maxVox);

/// Resets frame for an import, then, when the Field3D plug-in is bound and
/// mappings holds at least one pair, lets the plug-in fill it. On success
/// an incomplete velocity is dropped and the frame gets a one-word grid
/// blob. @return 2 when the plug-in is not bound, 9 (logged) without
/// mappings, else the plug-in's result.
int importF3DFrame(const char* path, TarvelFrameData* frame, const char* mappings,
                   bool infoOnly);

/// As importF3DFrame through the VDB plug-in; maxVox goes to the plug-in.
int importVDBFrame(const char* path, TarvelFrameData* frame, const char* mappings, bool infoOnly,
                   int64_t maxVox);
