// SPDX-License-Identifier: Apache-2.0
/// @file core/HeapCheck.cpp
/// @brief The heap check, which Linux cannot perform.
#include "core/HeapCheck.h"

namespace KUtils {

// The C library of Linux has no walk over its heap's free blocks, so the
// check cannot look for writes into them: it reports the end of a walk that
// found nothing. (The allocator's own checks, MALLOC_CHECK_, and the
// sanitizer builds catch such writes instead.)
int checkHeap() { return kHeapWalkEnd; }

} // namespace KUtils
