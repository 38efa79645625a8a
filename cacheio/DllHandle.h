// SPDX-License-Identifier: Apache-2.0
/// @file cacheio/DllHandle.h
/// @brief `DllHandle`: holds one loaded plug-in module and unloads it when
///        it goes.
#pragma once

/// Holder of one shared-library module; empty (null) when nothing is loaded.
class DllHandle {
public:
    DllHandle() = default;
    /// Unloads the held module.
    ~DllHandle();
    DllHandle(const DllHandle&) = delete;
    DllHandle& operator=(const DllHandle&) = delete;

    /// Loads fileName, used unchanged.
    /// @return false when a module is already held or the load fails.
    bool load(const char* fileName);
    /// The exported symbol name of the held module; null when none is held.
    void* getProc(const char* name) const;
    /// Unloads the held module, if any (a failure is ignored); empty after.
    void unload();

    bool isLoaded() const { return module != nullptr; }

    void* module = nullptr;  ///< the module handle, null when empty
};

/// The module holders of the two import plug-ins. They live in the library
/// state (cache/LibraryState.h), which unloads them only after the frame
/// cache has deleted its frames.
DllHandle& field3dModule();
DllHandle& vdbModule();
