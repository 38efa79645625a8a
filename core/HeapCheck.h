// SPDX-License-Identifier: Apache-2.0
/// @file core/HeapCheck.h
/// @brief The debug check of the run-time heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KUtils {

/// Status of a heap walk that reached the end without finding damage.
constexpr int kHeapWalkEnd = -5;

/// Looks for freed heap blocks written after they were freed. The Linux C
/// library offers no walk over its heap, so nothing can be examined: the
/// result is always kHeapWalkEnd and nothing is reported. AddressSanitizer
/// builds find such writes instead.
int checkHeap();

} // namespace KUtils
