// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/PluginEntryPoints.h
/// @brief The import plug-in contract: entry-point types and the two
///        process-wide tables that hold the bound entry points.
///
/// A plug-in is a shared library exporting, under plain C names,
/// "Initialize", "SetThreadManager", "ReleaseThreadManager", its import
/// ("ImportFrameF3D" or "ImportFrameVDB") and "GetAvailableChannels"; the
/// VDB plug-in may also export "ExportFrame", which nothing calls. The
/// tables are written only by the loader (cacheio/PluginLoader.h) and read
/// without a lock by the imports and the channel listing.
#pragma once

#include "cacheio/MappingRecords.h"

#include <cstdint>

class TarvelFrameData;

namespace KUtils {
class ThreadManager;
}

extern "C" {

/// Prepares the plug-in. @return 0 when it is ready.
typedef int (*PluginInitializeFn)();
/// Lends the host's thread manager. @return 0 when accepted.
typedef int (*PluginSetThreadManagerFn)(KUtils::ThreadManager* manager);
/// Gives the thread manager back; the result is not used.
typedef int (*PluginReleaseThreadManagerFn)();
/// Fills frame (reset by the caller) from the Field3D file path.
/// @return 0 on success, else an import status.
typedef int (*PluginImportFrameF3DFn)(const char* path, TarvelFrameData* frame, int infoOnly,
                                      const CacheIO::GridMapping* mappings, int count);
/// Fills frame from the VDB file path; scratch points to 8 bytes of the
/// caller that it neither sets nor reads. @return 0 on success.
typedef int (*PluginImportFrameVDBFn)(const char* path, TarvelFrameData* frame, void* scratch,
                                      int infoOnly, const CacheIO::GridMapping* mappings,
                                      int count, int64_t maxVoxels);
/// Appends the grid names of the file path to *out. @return 0 when every
/// name was appended: only such a listing is kept for the file as it is
/// (anything else is listed again on the next request).
typedef int (*PluginGetAvailableChannelsFn)(const char* path,
                                            CacheIO::AvailableChannelsArray* out);
/// Bound when present, never called; its arguments are not fixed.
typedef int (*PluginExportFrameFn)();

} // extern "C"

/// One plug-in's entry points, each null while unbound. ImportFn is the
/// plug-in's import type; ExportFrame is bound only for the VDB plug-in.
template <class ImportFn>
struct PluginEntryPoints {
    PluginInitializeFn Initialize;
    PluginSetThreadManagerFn SetThreadManager;
    PluginReleaseThreadManagerFn ReleaseThreadManager;
    ImportFn ImportFrame;
    PluginGetAvailableChannelsFn GetAvailableChannels;
    PluginExportFrameFn ExportFrame;

    /// The five required entries (all but ExportFrame) are set.
    bool isBound() const
    {
        return Initialize && SetThreadManager && ReleaseThreadManager && ImportFrame &&
               GetAvailableChannels;
    }

    /// Every entry null.
    void clear() { *this = PluginEntryPoints{}; }
};

using Field3DEntryPoints = PluginEntryPoints<PluginImportFrameF3DFn>;
using VdbEntryPoints = PluginEntryPoints<PluginImportFrameVDBFn>;

/// The Field3D plug-in's table ("ImportFrameF3D"); all null at load.
extern Field3DEntryPoints field3dEntryPoints;
/// The VDB plug-in's table ("ImportFrameVDB", optional "ExportFrame").
extern VdbEntryPoints vdbEntryPoints;
