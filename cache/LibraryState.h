// SPDX-License-Identifier: Apache-2.0
/// @file cache/LibraryState.h
/// @brief The library's process-wide state in one owner whose members are
///        built and torn down in a fixed order.
///
/// Each module that links the library (the converter, the loader SDK, a
/// plug-in) has one instance, made before the module's entry point runs.
/// Members are constructed in declaration order and destroyed in reverse:
/// the open-file registry and the global lock go first, then the frame cache
/// deletes the frames it still holds, and the plug-in modules are unloaded
/// last, so a frame never outlives the plug-in that filled it.
#pragma once

#include "cache/FrameCache.h"
#include "cache/OpenFileRegistry.h"
#include "cacheio/DllHandle.h"
#include "threads/CriticalSection.h"

/// The module's library state. The accessors field3dModule(), vdbModule(),
/// KUtils::globalLock() and TarvelFrame::openFileRegistry() reach its members.
struct LibraryState {
    LibraryState();
    ~LibraryState();
    LibraryState(const LibraryState&) = delete;
    LibraryState& operator=(const LibraryState&) = delete;

    DllHandle field3dModule;  ///< the Field3D import plug-in ("mistport")
    DllHandle vdbModule;      ///< the VDB import plug-in ("cloudport")
    /// Guards the frame cache, the unshared list and the frames' counts.
    KUtils::CriticalSection frameCacheLock;
    TarvelFrame::FrameDataArray frameCache;  ///< deletes what it holds at exit
    /// The file each cached frame was loaded from, for the frames whose file
    /// was known at the load (the frame has no field for it).
    TRXUtils::TrxArray<TarvelFrame::CachedFrameFile, int> frameFiles;
    /// Frames handed out without caching (a voxel limit or header-only),
    /// kept so that their release deletes them. Not deleted here at exit:
    /// a host may have deleted one itself.
    TRXUtils::TrxArray<TarvelFrameData*, int> unsharedFrames;
    KUtils::CriticalSection globalLock;
    TarvelFrame::OpenFileRegistry openFileRegistry;
};

/// The module's instance.
LibraryState& libraryState();
