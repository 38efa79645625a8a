// SPDX-License-Identifier: Apache-2.0
/// @file threads/GlobalLock.h
/// @brief The module's global lock.
///
/// One plain critical section per module (each deliverable links its own
/// copy of the library), made before the module's entry point runs and
/// destroyed at exit; it lives in the library state (cache/LibraryState.h).
/// The open-file registry serialises its changes and lookups with it.
#pragma once

#include "threads/CriticalSection.h"

namespace KUtils {

/// The module's global lock.
CriticalSection& globalLock();

} // namespace KUtils
