// SPDX-License-Identifier: Apache-2.0
/// @file threads/GlobalLock.cpp
/// @brief The module's global lock, a static of this module.
#include "threads/GlobalLock.h"

namespace KUtils {

namespace {

// A namespace-scope object, so it exists before the module's entry point
// runs, like the other library globals.
CriticalSection gGlobalLock;

} // namespace

CriticalSection& globalLock() { return gGlobalLock; }

} // namespace KUtils
