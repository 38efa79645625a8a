// SPDX-License-Identifier: Apache-2.0
/// @file cache/LibraryState.cpp
/// @brief The module's library state, a namespace-scope object of this module.
#include "cache/LibraryState.h"

#include "core/Log.h"
#include "threads/GlobalLock.h"

namespace {

// Made before the module's entry point runs, destroyed at exit or unload.
LibraryState g_libraryState;

} // namespace

LibraryState::LibraryState()
{
    // The teardown logs; make the log's own statics first so they outlive us.
    (void)KUtils::logSettings();
}

LibraryState::~LibraryState() = default;

LibraryState& libraryState() { return g_libraryState; }

DllHandle& field3dModule() { return g_libraryState.field3dModule; }
DllHandle& vdbModule() { return g_libraryState.vdbModule; }

KUtils::CriticalSection& KUtils::globalLock() { return g_libraryState.globalLock; }

TarvelFrame::OpenFileRegistry& TarvelFrame::openFileRegistry()
{
    return g_libraryState.openFileRegistry;
}
