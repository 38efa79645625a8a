// SPDX-License-Identifier: Apache-2.0
/// @file platform/SharedLibrary.h
/// @brief Loading shared libraries at run time and finding their symbols.
#pragma once

namespace platform {

/// Loads the shared library fileName, the name used unchanged (a name without
/// a folder goes through the system's library search). Symbols are resolved
/// at once and kept local to the library.
/// @return the module handle, or null when it cannot be loaded (the system's
///         error text is read and dropped).
void* loadSharedLibrary(const char* fileName);

/// The address of the exported symbol name of module; null when module or
/// name is null or the symbol is not there.
void* findSymbol(void* module, const char* name);

/// Unloads a module from loadSharedLibrary; null is ignored, a failure too.
void unloadSharedLibrary(void* module);

/// True when a file or folder of that name exists.
bool fileExists(const char* path);

} // namespace platform
