// SPDX-License-Identifier: Apache-2.0
/// @file cache/LibraryState.h
/// @brief The library's process-wide state in one owner whose members are
///        built and torn down in a fixed order.
///
/// Each module that links the library (the converter, the loader SDK, a
/// plug-in) has one instance, made before the module's entry point runs.
/// Members are constructed in declaration order and destroyed in reverse:
/// the plug-in module holders first, so that they go last, after the frames
/// that their plug-ins filled have been deleted.
#pragma once

#include "cacheio/DllHandle.h"

/// The module's library state.
struct LibraryState {
    LibraryState();
    ~LibraryState();
    LibraryState(const LibraryState&) = delete;
    LibraryState& operator=(const LibraryState&) = delete;

    DllHandle field3dModule;  ///< the Field3D import plug-in ("mistport")
    DllHandle vdbModule;      ///< the VDB import plug-in ("cloudport")
};

/// The module's instance.
LibraryState& libraryState();
